// Data values of a metadata store: the value of one attribute for one
// object, kept in a DATA node linked into the object's data list and the
// attribute's value list.
#include <cmath>

#include "meta/meta_local.h"

namespace {

// An object here is any class, type, attribute or item node, and the attribute must be an
// attribute node; lookup and every create check this pair first.
bool PairOk(META *meta, int32_t object, int32_t attribute) {
  return IsObject(meta, object) && IsKind(meta, attribute, kMetaAttrib);
}

// Takes a data node out of both lists and frees it.
void RemoveData(META *meta, int32_t data) {
  METANODE &n = meta->nodes[data];
  int32_t owner = n.parent, attribute = n.ref;
  Assert_SYS(IsObject(meta, owner) && IsKind(meta, attribute, kMetaAttrib));
  // Both unlinks come before DelNodeMETA, so no list is left pointing at a freed node; the
  // object's data list runs along next and the attribute's value list along nextRef.
  Assert_SYS(UnlinkMETA(meta, &meta->nodes[owner].data, data, &METANODE::next));
  Assert_SYS(UnlinkMETA(meta, &meta->nodes[attribute].child, data, &METANODE::nextRef));
  DelNodeMETA(meta, data);
  --meta->counts[KindCounter(kMetaData)];
}

// The node comes back set up but outside both lists and not yet counted; -1 when no node could be
// added.
int32_t NewDataNode(META *meta, int32_t object, int32_t attribute) {
  int32_t token = hAddNodeMETA(meta);
  if (token != -1) InitDataNodeMETA(meta, token, object, attribute);
  return token;
}

}  // namespace

int32_t hFindRawData_META(META *meta, int32_t object, int32_t attribute) {
  AssertMeta(meta);
  if (!PairOk(meta, object, attribute)) {
    META_PROGRAMMING_ERROR();
    return -1;
  }
  // Walks the object's data list and answers the first node whose ref is the attribute; an empty
  // node (flag 0) is answered too.
  int32_t at = meta->nodes[object].data;
  for (int32_t steps = 0; at != -1; ++steps) {
    // A walk longer than the node table can only be a cycle, so it stops with an error instead of
    // looping forever.
    if (!IsKind(meta, at, kMetaData) || steps > meta->nodeCount) {
      META_PROGRAMMING_ERROR();
      return -1;
    }
    if (meta->nodes[at].ref == attribute) return at;
    at = meta->nodes[at].next;
  }
  return -1;
}

int32_t hFindData_META(META *meta, int32_t object, int32_t attribute) {
  int32_t data = hFindRawData_META(meta, object, attribute);
  // An empty node counts as no value here: callers that must reuse the node go through
  // hFindRawData_META instead.
  return data != -1 && meta->nodes[data].flag == 0 ? -1 : data;
}

int32_t hIterateData_META(META *meta, int32_t previous, int32_t object) {
  AssertMeta(meta);
  if (!IsObject(meta, object)) {
    META_PROGRAMMING_ERROR();
    return -1;
  }
  int32_t at;
  // With -1 the walk starts at the object's first data node; otherwise previous must be a valid
  // token owned by object, and its next link gives the answer, -1 at the list's end.
  if (previous == -1) {
    at = meta->nodes[object].data;
  } else {
    if (!ValidToken(meta, previous) || meta->nodes[previous].parent != object) {
      META_PROGRAMMING_ERROR();
      return -1;
    }
    at = meta->nodes[previous].next;
  }
  if (at != -1 && !IsKind(meta, at, kMetaData)) {
    META_PROGRAMMING_ERROR();
    return -1;
  }
  return at;
}

int16_t bIsEmptyData_META(META *meta, int32_t data) {
  AssertMeta(meta);
  Assert_SYS(IsKind(meta, data, kMetaData));
  // Flag 0 is the empty value: 1 for empty, 0 for a stored one.
  return meta->nodes[data].flag == 0 ? 1 : 0;
}
int32_t hQueryDataParent_META(META *meta, int32_t data) {
  AssertMeta(meta);
  Assert_SYS(IsKind(meta, data, kMetaData));
  return meta->nodes[data].parent;
}
int32_t hQueryDataAttribute_META(META *meta, int32_t data) {
  AssertMeta(meta);
  Assert_SYS(IsKind(meta, data, kMetaData));
  return meta->nodes[data].ref;
}
int32_t hQueryDataType_META(META *meta, int32_t data) {
  int32_t attribute = hQueryDataAttribute_META(meta, data);
  Assert_SYS(IsKind(meta, attribute, kMetaAttrib));
  // A data node's ref is its attribute, and an attribute's ref is its type.
  return meta->nodes[attribute].ref;
}
int32_t hQueryCoreDataType_META(META *meta, int32_t data) {
  return hQueryCoreType_META(meta, hQueryDataType_META(meta, data));
}
int16_t bVisibleData_META(META *meta, int32_t data) {
  return bVisibleAttribute_META(meta, hQueryDataAttribute_META(meta, data));
}

int32_t hFindItem_META(META *meta, const char *name, int32_t parent) {
  AssertMeta(meta);
  Assert_SYS(IsKind(meta, parent, kMetaClass) || IsKind(meta, parent, kMetaItem));
  return hFindNodeMETA(meta, name, parent, kMetaItem);
}

int16_t sGetData_META(META *meta, int32_t data, void *buffer, int32_t size) {
  AssertMeta(meta);
  Assert_SYS(buffer != nullptr);
  // Empty values and live objects are refused because neither has stored bytes; pGetData_META and
  // lQueryDataSize_META write a live object back first. Answers 0 on success and 1 on failure.
  if (!IsKind(meta, data, kMetaData) || meta->nodes[data].flag == 0 || meta->nodes[data].flag == kMetaLiveObject) {
    META_PROGRAMMING_ERROR();
    return 1;
  }
  METANODE &n = meta->nodes[data];
  int32_t length = StoredLengthMETA(n);
  // The buffer may be larger than the value; only the stored length is copied and the rest of the
  // buffer is left untouched.
  if (size < length) {
    META_PROGRAMMING_ERROR();
    return 1;
  }
  // Bucket values live outside the node and are bounds-checked before the copy; other values sit
  // in the node itself, with the length in the flag's low four bits, so flag bits ending in 8 mean
  // 8 bytes.
  if (IsBucketFlag(n.flag)) {
    uint8_t *bytes = BucketBytesMETA(meta, data);
    if (!bytes) return 1;
    std::memcpy(buffer, bytes, length);
  } else {
    std::memcpy(buffer, n.value.bytes, length);
  }
  return 0;
}

void *pGetData_META(META *meta, int32_t data) {
  AssertMeta(meta);
  if (!IsKind(meta, data, kMetaData) || meta->nodes[data].flag == 0) {
    META_PROGRAMMING_ERROR();
    return nullptr;
  }
  // The bytes of a live object are those it writes, not its handle.
  if (meta->nodes[data].flag == kMetaLiveObject && sFlushObjectMETA(meta, data) != 0) return nullptr;
  int32_t attribute = meta->nodes[data].ref;
  // For an attribute whose type has the string core type, the answer is the node's text; for all
  // other types it is the raw stored bytes.
  if (IsKind(meta, attribute, kMetaAttrib) && IsKind(meta, meta->nodes[attribute].ref, kMetaType) &&
      hQueryCoreType_META(meta, meta->nodes[attribute].ref) == meta->tokens[kPdString])
    return const_cast<char *>(pGetNodeStringMETA(meta, data));
  return pGetNodeDataMETA(meta, data);
}

int32_t lQueryDataSize_META(META *meta, int32_t data) {
  AssertMeta(meta);
  if (!IsKind(meta, data, kMetaData) || meta->nodes[data].flag == 0) {
    META_PROGRAMMING_ERROR();
    return 0;
  }
  // A live object is written back into bytes first: its size is theirs.
  if (meta->nodes[data].flag == kMetaLiveObject && sFlushObjectMETA(meta, data) != 0) return 0;
  // Errors answer 0, so a size of 0 cannot tell an empty value apart from a failure.
  return StoredLengthMETA(meta->nodes[data]);
}

int16_t sGetValueCacheMETA(META *meta, int32_t object, int32_t attribute, void *buffer, int32_t size) {
  AssertMeta(meta);
  int32_t data = hFindData_META(meta, object, attribute);
  // A missing or empty value answers 1 with no error record.
  if (data == -1) return 1;
  // Copy only a value of exactly the asked size: never past its end.
  if (lQueryDataSize_META(meta, data) != size) {
    RegistErr_AP(meta->ap, 29919, "sGetValueCacheMETA");
    SetParmS_AP(meta->ap, "%1", NameOf(meta, attribute));
    return 1;
  }
  return sGetData_META(meta, data, buffer, size);
}

int32_t hCreateData_META(META *meta, int32_t object, int32_t attribute, const void *value, int32_t bytes) {
  AssertMeta(meta);
  Assert_SYS(bytes >= 1 && value != nullptr);
  if (!PairOk(meta, object, attribute)) {
    META_PROGRAMMING_ERROR();
    return -1;
  }
  // An existing node for the pair, empty or not, gets its value replaced; only when none exists is
  // a new, still unlinked node made.
  int32_t token = hFindRawData_META(meta, object, attribute);
  bool fresh = token == -1;
  if (fresh) {
    token = NewDataNode(meta, object, attribute);
    if (token == -1) return -1;
  }
  METACACHE *entry = pGetTypeCacheMETA(meta, attribute);
  int16_t status = 1;
  // Without a type cache entry the status stays 1 and the create fails.
  if (entry) {
    if (entry->isString) {
      // A text must end inside the bytes given.
      if (std::memchr(value, 0, bytes)) status = sSetNodeStringDataMETA(meta, token, static_cast<const char *>(value));
    } else {
      // Only widths of 1, 2, 4 or 8 bytes on a type with byte order are stored as numbers; a
      // 3-byte value of such a type is stored as plain bytes.
      bool number = entry->byteOrder && (bytes == 1 || bytes == 2 || bytes == 4 || bytes == 8);
      status = sSetNodeDataMETA(meta, token, value, bytes, number ? 1 : 0, 0);
    }
  }
  if (status != 0) {
    // A replacement that fails leaves the old value and its node as they
    // were: the stores below release nothing before the new value fits.
    if (fresh) DelNodeMETA(meta, token);
    return -1;
  }
  if (fresh) LinkDataNodeMETA(meta, token);
  return token;
}

int32_t hCreateValidData_META(META *meta, int32_t object, int32_t attribute, const void *value,
                              int32_t bytes) {
  AssertMeta(meta);
  if (!PairOk(meta, object, attribute)) {
    META_PROGRAMMING_ERROR();
    return -1;
  }
  // Checks the value against the attribute's bounds and size limit, with an error record, before
  // anything is stored.
  if (!bValidData_META(meta, attribute, value, bytes, 1)) return -1;
  return hCreateData_META(meta, object, attribute, value, bytes);
}

namespace {
// Compares a value with a bound of the same core type: -1, 0, 1, or 2 when
// they do not compare (a NaN).
int Compare(META *meta, int32_t core, const void *a, const void *b) {
  const int32_t *t = meta->tokens;
  // For floats, 2 comes out only when none of <, > and == holds, which is the NaN case.
  auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : (x == y ? 0 : 2)); };
  // Reads through memcpy, so the bytes need no alignment.
  auto get = [](auto zero, const void *p) {
    decltype(zero) v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  if (core == t[kPdI1]) return cmp(get(int8_t{}, a), get(int8_t{}, b));
  if (core == t[kPdU1]) return cmp(get(uint8_t{}, a), get(uint8_t{}, b));
  if (core == t[kPdI2]) return cmp(get(int16_t{}, a), get(int16_t{}, b));
  if (core == t[kPdU2]) return cmp(get(uint16_t{}, a), get(uint16_t{}, b));
  if (core == t[kPdI4]) return cmp(get(int32_t{}, a), get(int32_t{}, b));
  if (core == t[kPdU4]) return cmp(get(uint32_t{}, a), get(uint32_t{}, b));
  if (core == t[kPdI8]) return cmp(get(int64_t{}, a), get(int64_t{}, b));
  if (core == t[kPdU8]) return cmp(get(uint64_t{}, a), get(uint64_t{}, b));
  if (core == t[kPdR4]) return cmp(get(float{}, a), get(float{}, b));
  if (core == t[kPdR8]) return cmp(get(double{}, a), get(double{}, b));
  // A core type that is not numeric compares as equal, so it always passes both bounds.
  return 0;
}
}  // namespace

int16_t bValidData_META(META *meta, int32_t attribute, const void *value, int32_t bytes, int16_t report) {
  AssertMeta(meta);
  Assert_SYS(bytes >= 1 && value != nullptr);
  METACACHE *entry = pGetLoadedTypeCacheMETA(meta, attribute);
  // An attribute with no loaded type cache entry passes every check.
  if (!entry) return 1;
  int32_t core = entry->coreType;
  int32_t width = CoreWidthMETA(meta, core);
  uint8_t number[8] = {};
  // The value is copied into a zeroed eight-byte buffer, at most width bytes of it; for example, 2
  // bytes given for a 4-byte integer are read with their upper 2 bytes as zero.
  if (width > 0) std::memcpy(number, value, std::min(width, bytes));
  // Pass 0 checks the minimum and pass 1 the maximum; a NaN fails whichever bound is set.
  // Non-numeric types (width 0) skip both passes.
  for (int which = 0; which < 2 && width > 0; ++which) {
    bool set = which == 0 ? entry->minSet : entry->maxSet;
    if (!set) continue;
    const uint8_t *bound = which == 0 ? entry->minimum : entry->maximum;
    int c = Compare(meta, core, number, bound);
    bool bad = c == 2 || (which == 0 ? c < 0 : c > 0);
    if (!bad) continue;
    if (report) {
      char text[1040], limit[1040];
      // Both texts start empty before being filled.
      text[0] = limit[0] = 0;
      sProduceMetaStringMETA(meta, core, number, text, sizeof text);
      sProduceMetaStringMETA(meta, core, bound, limit, sizeof limit);
      RegistErr_AP(meta->ap, 29909, "bValidData_META");
      SetParmS_AP(meta->ap, "%1", NameOf(meta, attribute));
      SetParmS_AP(meta->ap, "%2", NameOf(meta, core));
      SetParmS_AP(meta->ap, "%3", text);
      SetParmS_AP(meta->ap, "%4", which == 0 ? "Minimum" : "Maximum");
      SetParmS_AP(meta->ap, "%5", limit);
    }
    return 0;
  }
  // kMetaLongDummy means no size limit; otherwise, with a maxSize of 10, an 11-byte value fails
  // with error 29910.
  if (entry->maxSize != kMetaLongDummy && bytes > entry->maxSize) {
    if (report) {
      RegistErr_AP(meta->ap, 29910, "bValidData_META");
      SetParmS_AP(meta->ap, "%1", NameOf(meta, attribute));
      SetParmS_AP(meta->ap, "%2", NameOf(meta, core));
      SetParmL_AP(meta->ap, "%3", bytes);
      SetParmL_AP(meta->ap, "%4", entry->maxSize);
    }
    return 0;
  }
  return 1;
}

int32_t hCreateEmptyData_META(META *meta, int32_t object, int32_t attribute) {
  AssertMeta(meta);
  if (!PairOk(meta, object, attribute)) {
    META_PROGRAMMING_ERROR();
    return -1;
  }
  int32_t token = hFindRawData_META(meta, object, attribute);
  if (token != -1) {
    // An existing node is cleared in place and stays linked; the result of the clear is not
    // checked.
    sSetNodeDataMETA(meta, token, nullptr, 0, 0, 0);
    return token;
  }
  token = NewDataNode(meta, object, attribute);
  if (token == -1) return -1;
  // The flag is set to 0 explicitly so the new node holds the empty value.
  meta->nodes[token].flag = 0;
  LinkDataNodeMETA(meta, token);
  return token;
}

int16_t sSetEmptyAttrib_META(META *meta, int32_t object, int32_t attribute) {
  return hCreateEmptyData_META(meta, object, attribute) == -1 ? 1 : 0;
}

int16_t sSetDataTextMETA(META *meta, int32_t node, int32_t attribute, const char *text) {
  // The length counts the terminating zero, so hCreateData_META's check for an end inside the
  // bytes passes.
  return hCreateData_META(meta, node, attribute, text, static_cast<int32_t>(std::strlen(text)) + 1) == -1 ? 1 : 0;
}

int16_t sSetTypeSizeMETA(META *meta, int32_t type, int32_t size) {
  int32_t one = 1;
  // Both values go on the type node as 4-byte integers; if the size is stored but the byte order
  // fails, the size is kept.
  if (hCreateData_META(meta, type, meta->tokens[kPdFixedSize], &size, 4) == -1) return 1;
  return hCreateData_META(meta, type, meta->tokens[kPdByteOrder], &one, 4) == -1 ? 1 : 0;
}

int16_t sSetClassTypeMETA(META *meta, int32_t cls, int32_t value) {
  return hCreateData_META(meta, cls, meta->tokens[kPdClassType], &value, 4) == -1 ? 1 : 0;
}

int16_t sDeleteData_META(META *meta, int32_t data) {
  AssertMeta(meta);
  Assert_SYS(IsKind(meta, data, kMetaData));
  // Always answers 0; a broken node is caught by RemoveData's assertions.
  RemoveData(meta, data);
  return 0;
}

int16_t sDeleteMetaObjData_META(META *meta, int32_t object) {
  AssertMeta(meta);
  Assert_SYS(IsObject(meta, object));
  // RemoveData takes the head out each time, so the loop keeps taking the current head; the step
  // cap stops a cyclic list.
  for (int32_t steps = 0; meta->nodes[object].data != -1 && steps <= meta->nodeCount; ++steps) {
    int32_t data = meta->nodes[object].data;
    Assert_SYS(IsKind(meta, data, kMetaData));
    RemoveData(meta, data);
  }
  // The head is set to -1 even when the step cap ended the loop early.
  meta->nodes[object].data = -1;
  return 0;
}
