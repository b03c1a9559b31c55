// The type cache of a metadata store: the rules of a type or attribute,
// built by inheritance from its parent's entry and its own values.
#include <cinttypes>
#include <cmath>

#include "enum/enum.h"
#include "gs/gs.h"
#include "gs/gs_format_value.h"
#include "meta/meta_local.h"

namespace {

// Zeroes every field, then sets key to -1, which marks the entry as free for reuse by
// usAddCacheMETA, and sets every binding to -1, which DelCacheMETA reads as "no library binding to
// release".
void ClearEntry(METACACHE &e) {
  std::memset(&e, 0, sizeof e);
  e.key = -1;
  for (intptr_t &b : e.bindings) b = -1;
}

// A value of exactly size bytes of the node, read without error records.
bool ReadExact(META *meta, int32_t node, int32_t attribute, void *out, int32_t size) {
  // A missing attribute or a value of any other byte count gives false without an error record.
  // For example, a 2-byte FixedSize value is ignored, and the entry keeps the size it inherited.
  if (!IsKind(meta, attribute, kMetaAttrib)) return false;
  int32_t data = hFindData_META(meta, node, attribute);
  if (data == -1 || lQueryDataSize_META(meta, data) != size) return false;
  return sGetData_META(meta, data, out, size) == 0;
}

void ReadBounds(META *meta, int32_t node, METACACHE &e) {
  // minimum and maximum hold 8 bytes each, so bounds are read only for fixed sizes 1 to 8. A
  // variable-sized entry (kMetaLongDummy) keeps the bound flags it inherited.
  if (e.fixedSize == kMetaLongDummy || e.fixedSize < 1 || e.fixedSize > 8) return;
  if (ReadExact(meta, node, meta->tokens[kPdMinValue], e.minimum, e.fixedSize)) e.minSet = 1;
  if (ReadExact(meta, node, meta->tokens[kPdMaxValue], e.maximum, e.fixedSize)) e.maxSet = 1;
}

}  // namespace

uint16_t usAddCacheMETA(META *meta) {
  AssertMeta(meta);
  // Released entries are reused first, so the index never reaches the
  // "none" value while entries are being dropped and rebuilt.
  for (int32_t i = 0; i < meta->cacheCount; ++i)
    if (meta->cache[i].key == -1) {
      ClearEntry(meta->cache[i]);
      return static_cast<uint16_t>(i);
    }
  // kMetaNoCache is also the "none" result, so the table never holds an entry at that index. A
  // full table answers "none" rather than growing.
  if (meta->cacheCount >= kMetaNoCache) return kMetaNoCache;
  if (meta->cacheCount == meta->cacheCapacity) {
    // Reallocates through a local pointer, so a failed growth leaves cache and cacheCapacity as
    // they were. After a successful growth, earlier pointers into the table are stale; callers
    // must hold indices instead.
    void *table = meta->cache;
    int32_t capacity = meta->cacheCapacity + 32;
    if (IRealloc_MP(meta->pool, &table, capacity * static_cast<int32_t>(sizeof(METACACHE)), 0) != 0)
      return kMetaNoCache;
    meta->cache = static_cast<METACACHE *>(table);
    meta->cacheCapacity = capacity;
  }
  // A fresh entry is appended only when no released entry exists.
  int32_t index = meta->cacheCount++;
  ClearEntry(meta->cache[index]);
  return static_cast<uint16_t>(index);
}

void DelCacheMETA(META *meta, uint16_t entry) {
  AssertMeta(meta);
  Assert_SYS(entry != kMetaNoCache && entry < meta->cacheCount);
  METACACHE &e = meta->cache[entry];
  // Only a function that was found in a library holds a binding; those of
  // the static registry keep -1.
  for (int32_t slot = 0; slot < kObjSlotCount; ++slot)
    if (e.functions[slot] && e.bindings[slot] != -1)
      UnBindDynamic_SYS(meta->ap, static_cast<int32_t>(e.bindings[slot]));
  // The enumeration and the object class text belong to this entry alone, because
  // sDuplicateTypeCacheMETA deep-copies both. They are released here before the entry is marked
  // free.
  if (e.enumeration) Destr_ENUM(e.enumeration);
  if (e.objectClass) Free_MP(meta->pool, e.objectClass);
  ClearEntry(e);
}

void DropObjectCacheMETA(META *meta, int32_t token) {
  AssertMeta(meta);
  METANODE &n = Node(meta, token);
  if (n.cache == kMetaNoCache) return;
  // The entry is deleted only while its key still names this token; a slot already reused for
  // another token is left alone. Either way the node loses its link, so the next lookup rebuilds
  // the entry.
  if (n.cache < meta->cacheCount && meta->cache[n.cache].key == token) DelCacheMETA(meta, n.cache);
  n.cache = kMetaNoCache;
}

int16_t sDuplicateTypeCacheMETA(META *meta, int32_t token, int32_t type, int32_t coreType,
                                const METACACHE *source, METACACHE *destination) {
  AssertMeta(meta);
  Assert_SYS(source != nullptr && destination != nullptr);
  // Taking a copy first keeps the source fields readable even when source and destination are the
  // same entry, which ClearEntry would otherwise wipe.
  METACACHE copy = *source;
  ClearEntry(*destination);
  // key, type and coreType come from the arguments rather than the source. pGetTypeCacheMETA
  // passes the parent token and the parent's core type.
  destination->key = token;
  destination->type = type;
  destination->coreType = coreType;
  destination->byteOrder = copy.byteOrder;
  destination->isString = copy.isString;
  destination->fixedSize = copy.fixedSize;
  destination->maxSize = copy.maxSize;
  destination->minSet = copy.minSet;
  destination->maxSet = copy.maxSet;
  std::memcpy(destination->minimum, copy.minimum, 8);
  std::memcpy(destination->maximum, copy.maximum, 8);
  // functions, bindings, usable and resolved are not copied. They stay as ClearEntry left them, so
  // each entry binds its own functions in pGetLoadedTypeCacheMETA.
  destination->visible = copy.visible;
  destination->editable = copy.editable;
  if (copy.objectClass) {
    size_t n = std::strlen(copy.objectClass) + 1;
    destination->objectClass = static_cast<char *>(META_ALLOC(meta, static_cast<int32_t>(n)));
    // On a failed allocation or enumeration copy, 1 is returned with the destination partly
    // filled. The caller is expected to DelCacheMETA it, as pGetTypeCacheMETA does.
    if (!destination->objectClass) return 1;
    std::memcpy(destination->objectClass, copy.objectClass, n);
  }
  if (copy.enumeration) {
    destination->enumeration = hCreat_ENUM(meta->ap);
    if (!destination->enumeration || sCopy_ENUM(destination->enumeration, copy.enumeration) != 0) return 1;
  }
  return 0;
}

int16_t sGetStringCacheMETA(META *meta, int32_t owner, int32_t attribute, char **text) {
  AssertMeta(meta);
  // A missing attribute or value returns 0 and leaves *text untouched, so an inherited string
  // survives. Only a value that exists but cannot be read or copied returns 1.
  if (!IsKind(meta, attribute, kMetaAttrib)) return 0;
  int32_t data = hFindData_META(meta, owner, attribute);
  if (data == -1) return 0;
  const char *value = pGetNodeStringMETA(meta, data);
  if (!value) return 1;
  size_t n = std::strlen(value) + 1;
  auto *copy = static_cast<char *>(META_ALLOC(meta, static_cast<int32_t>(n)));
  if (!copy) return 1;
  std::memcpy(copy, value, n);
  // The old string is freed only after the new copy exists, so a failed allocation keeps the
  // previous text.
  if (*text) Free_MP(meta->pool, *text);
  *text = copy;
  return 0;
}

METACACHE *pGetTypeCacheMETA(META *meta, int32_t token) {
  AssertMeta(meta);
  Assert_SYS(IsKind(meta, token, kMetaType) || IsKind(meta, token, kMetaAttrib));
  uint16_t slot = meta->nodes[token].cache;
  if (slot != kMetaNoCache) {
    // A slot counts only if the entry's key still names this token.
    if (slot < meta->cacheCount && meta->cache[slot].key == token) return &meta->cache[slot];
    meta->nodes[token].cache = kMetaNoCache;  // a stale slot: build afresh
  }
  // Type chains deeper than the table are cycles of a damaged store.
  static thread_local int32_t depth = 0;
  // depth counts nested parent lookups on this thread. A chain longer than the node count, or than
  // 4096, can only be a cycle, and it yields no entry.
  if (depth > meta->nodeCount || depth > 4096) return nullptr;
  bool isType = meta->nodes[token].kind == kMetaType;
  int32_t parent = meta->nodes[token].ref;
  uint16_t index;
  // Bytes, and any type without a parent, are roots. They get a base entry with no type or core,
  // visible and editable set, and both sizes unbounded.
  if (isType && (token == meta->tokens[kPdBytes] || parent == -1)) {
    index = usAddCacheMETA(meta);
    if (index == kMetaNoCache) return nullptr;
    METACACHE &e = meta->cache[index];
    e.key = token;
    e.type = e.coreType = -1;
    e.visible = e.editable = 1;
    e.fixedSize = e.maxSize = kMetaLongDummy;
    meta->nodes[token].cache = index;
    return &e;
  }
  // For both types and attributes, ref names the parent type whose entry this one is derived from.
  if (!IsKind(meta, parent, kMetaType)) return nullptr;
  int32_t core = hQueryCoreType_META(meta, parent);
  ++depth;
  METACACHE *source = pGetTypeCacheMETA(meta, parent);
  --depth;
  if (!source) return nullptr;
  // The source is kept as an index because usAddCacheMETA may move the table. The pointer is
  // re-derived from the index afterwards.
  int32_t sourceIndex = static_cast<int32_t>(source - meta->cache);
  index = usAddCacheMETA(meta);  // may move the table
  if (index == kMetaNoCache) return nullptr;
  source = &meta->cache[sourceIndex];
  METACACHE &e = meta->cache[index];
  if (sDuplicateTypeCacheMETA(meta, token, parent, core, source, &e) != 0) {
    DelCacheMETA(meta, index);
    return nullptr;
  }
  e.key = token;
  if (isType) {
    // Only the string type itself sets isString; types derived from it inherit the flag through
    // the copy.
    if (token == meta->tokens[kPdString]) e.isString = 1;
    if (sGetStringCacheMETA(meta, token, meta->tokens[kPdObjectClass], &e.objectClass) != 0) {
      DelCacheMETA(meta, index);
      return nullptr;
    }
    // Without an ObjectClass value, the class is taken from the CreateS function name: the text
    // between "hCreatS_" (8 characters) and the next '@'. For example, "hCreatS_Shape@8" gives
    // "Shape". If no '@' follows, or the allocation fails, the entry has no class.
    if (!e.objectClass) {
      char *func = nullptr;
      if (sGetStringCacheMETA(meta, token, meta->tokens[kPdCreateSFunc], &func) == 0 && func) {
        const char *at = std::strstr(func, "hCreatS_");
        const char *end = at ? std::strchr(at + 8, '@') : nullptr;
        if (end) {
          int32_t n = static_cast<int32_t>(end - (at + 8));
          e.objectClass = static_cast<char *>(META_ALLOC(meta, n + 1));
          if (e.objectClass) {
            std::memcpy(e.objectClass, at + 8, n);
            e.objectClass[n] = 0;
          }
        }
      }
      if (func) Free_MP(meta->pool, func);
    }
    // While predefined types are loading, stored values are not read. I4 and U4 alone get 4 bytes
    // and byte order 1; other types keep what they inherited.
    if (!meta->loadingPredefined) {
      int32_t v;
      if (ReadExact(meta, token, meta->tokens[kPdFixedSize], &v, 4)) e.fixedSize = v;
      if (ReadExact(meta, token, meta->tokens[kPdMaxSize], &v, 4)) e.maxSize = v;
      if (ReadExact(meta, token, meta->tokens[kPdByteOrder], &v, 4)) e.byteOrder = v == 1;
      ReadBounds(meta, token, e);
    } else if (token == meta->tokens[kPdI4] || token == meta->tokens[kPdU4]) {
      e.fixedSize = 4;
      e.byteOrder = 1;
    }
    int32_t ownCore = hQueryCoreType_META(meta, token);
    // An enumeration is filled with the items of the class or item that holds the type, and
    // extends any inherited one. Items without a 4-byte EnumValue are skipped, and an item without
    // a name is added with an empty name.
    if (core == meta->tokens[kPdEnum] || ownCore == meta->tokens[kPdEnum]) {
      if (!e.enumeration) e.enumeration = hCreat_ENUM(meta->ap);
      int32_t cls = meta->nodes[token].parent;
      bool ok = e.enumeration != nullptr;
      if (ok && (IsKind(meta, cls, kMetaClass) || IsKind(meta, cls, kMetaItem))) {
        for (int32_t item = hIterateItem_META(meta, -1, cls); ok && item != -1;
             item = hIterateItem_META(meta, item, cls)) {
          uint32_t number;
          if (!ReadExact(meta, item, meta->tokens[kPdEnumValue], &number, 4)) continue;
          const char *name = pGetNodeStringMETA(meta, item);
          ok = sAdd_ENUM(e.enumeration, name ? name : "", static_cast<int32_t>(number)) == 0;
        }
      }
      if (!ok) {
        DelCacheMETA(meta, index);
        return nullptr;
      }
    }
  } else {
    int32_t v;
    // On an attribute, a missing 4-byte value means 1, and any stored value other than 1 turns the
    // flag off, replacing what was copied from the type.
    e.visible = !ReadExact(meta, token, meta->tokens[kPdVisible], &v, 4) || v == 1;
    e.editable = !ReadExact(meta, token, meta->tokens[kPdEditable], &v, 4) || v == 1;
    ReadBounds(meta, token, e);
  }
  // The node is linked only once the entry is complete, so every failure path above leaves the
  // node without a cache.
  meta->nodes[token].cache = index;
  return &meta->cache[index];
}

METACACHE *pGetLoadedTypeCacheMETA(META *meta, int32_t token) {
  METACACHE *e = pGetTypeCacheMETA(meta, token);
  // Binding happens once per entry. The entry is usable only if every slot from kObjCreateS to
  // kObjTest got a function, so a type without an object class is never usable.
  if (e && !e->resolved) {
    // Bound once per entry; a type without an object class gets no
    // functions and is not usable.
    if (e->objectClass) ResolveObjectMETA(meta, e->objectClass, e->functions, e->bindings);
    e->usable = 1;
    for (int32_t slot = kObjCreateS; slot <= kObjTest; ++slot)
      if (!e->functions[slot]) e->usable = 0;
    e->resolved = 1;
  }
  return e;
}

int16_t sProduceMetaStringMETA(META *meta, int32_t core, const void *value, char *buffer, int32_t size) {
  AssertMeta(meta);
  Assert_SYS(buffer != nullptr && size >= 1);
  const int32_t *t = meta->tokens;
  char text[1040];
  text[0] = 0;
  // The value is read by memcpy into a local of the matching type, so the source needs no
  // particular alignment.
  auto get = [value](auto zero) {
    decltype(zero) v;
    std::memcpy(&v, value, sizeof v);
    return v;
  };
  if (core == t[kPdI1] || core == t[kPdU1] || core == t[kPdI2] || core == t[kPdU2] || core == t[kPdI4]) {
    int32_t v;
    if (core == t[kPdI1]) {
      int8_t c = get(int8_t{});
      v = lConvert_GS(&c, kChar_GS);
    } else if (core == t[kPdU1]) {
      uint8_t c = get(uint8_t{});
      // 255 is passed on as kMetaLongDummy rather than as 255.
      v = c == 255 ? kMetaLongDummy : c;
    } else if (core == t[kPdI2]) {
      int16_t c = get(int16_t{});
      v = lConvert_GS(&c, kShort_GS);
    } else if (core == t[kPdU2]) {
      uint16_t c = get(uint16_t{});
      v = lConvert_GS(&c, kUShort_GS);
    } else {
      v = get(int32_t{});
    }
    sFormatStr_GS(text, sizeof text, &v, kLong_GS, 0, 0);
  } else if (core == t[kPdR4] || core == t[kPdR8]) {
    double d;
    if (core == t[kPdR4]) {
      float f = get(float{});
      d = dConvert_GS(&f, kFloat_GS);
    } else {
      d = get(double{});
    }
    sFormatStr_GS(text, sizeof text, &d, kDouble_GS, 5, 18);
  } else if (core == t[kPdU4]) {
    uint32_t v = get(uint32_t{});
    // An all-ones U4, INT64_MIN and UINT64_MAX are each shown as "*".
    if (v == 0xFFFFFFFFu) strcpy_GS(text, "*", sizeof text);
    else snprintf_GS(text, sizeof text, "%lu", static_cast<unsigned long>(v));
  } else if (core == t[kPdI8]) {
    int64_t v = get(int64_t{});
    if (v == INT64_MIN) strcpy_GS(text, "*", sizeof text);
    else snprintf_GS(text, sizeof text, "%I64d", v);
  } else if (core == t[kPdU8]) {
    uint64_t v = get(uint64_t{});
    if (v == UINT64_MAX) strcpy_GS(text, "*", sizeof text);
    else snprintf_GS(text, sizeof text, "%I64u", v);
  } else if (core == t[kPdString]) {
    // A string is copied straight into the buffer, truncated to size.
    strcpy_GS(buffer, static_cast<const char *>(value), size);
    return 0;
  } else {
    // Any other core type returns 1 and leaves the buffer as it was.
    return 1;
  }
  strcpy_GS(buffer, text, size);
  return 0;
}

// Returns the byte width of a numeric core, with enum counted as 4. It returns 0 for everything
// else, including strings, and sGetAttribValue_META skips its width check when it gets 0.
int32_t CoreWidthMETA(META *meta, int32_t core) {
  const int32_t *t = meta->tokens;
  if (core == t[kPdI1] || core == t[kPdU1]) return 1;
  if (core == t[kPdI2] || core == t[kPdU2]) return 2;
  if (core == t[kPdI4] || core == t[kPdU4] || core == t[kPdR4] || core == t[kPdEnum]) return 4;
  if (core == t[kPdI8] || core == t[kPdU8] || core == t[kPdR8]) return 8;
  return 0;
}
