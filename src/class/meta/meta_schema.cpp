// Classes, types, attributes, items and enumerations of a metadata store.
#include "enum/enum.h"
#include "gs/gs.h"
#include "meta/meta_local.h"

namespace {

// Adds a named node under an owner (find-or-create unless always is set).
int32_t CreateNamed(META *meta, const char *name, int32_t owner, MetaObjectType kind, int32_t reference,
                    bool always) {
  // When always is false, a node of the same name and kind already under the owner is returned
  // instead of a second one. Items pass true, so each call makes a new node even for a name
  // already present.
  if (!always) {
    int32_t found = hFindNodeMETA(meta, name, owner, kind);
    if (found != -1) return found;
  }
  int32_t token = hAddNodeMETA(meta);
  if (token == -1) return -1;
  // The node is named before it names its owner: until then it is in no
  // list, and naming it changes no list's names.
  METANODE &n = meta->nodes[token];
  n.kind = kind;
  // Every link is reset, so the node starts unlinked whatever the slot held before.
  n.parent = n.next = n.child = n.ref = n.nextRef = n.data = -1;
  n.converted = nullptr;
  if (name && sSetNodeStringDataMETA(meta, token, name) != 0) {
    // The node is in no list yet, so deleting it here touches no owner's or referenced node's
    // list.
    DelNodeMETA(meta, token);
    return -1;
  }
  n.parent = owner;
  n.next = meta->nodes[owner].child;
  // A type or attribute also joins a second list headed by the referenced node's child field and
  // chained through nextRef. This is how a parent type or value type reaches the nodes that refer
  // to it.
  if (reference != -1) {
    n.ref = reference;
    n.nextRef = meta->nodes[reference].child;
  }
  meta->nodes[owner].child = token;
  if (reference != -1) meta->nodes[reference].child = token;
  // Per-kind counters are bumped only on a real creation, not when an existing node was found.
  ++meta->counts[KindCounter(kind)];
  return token;
}

}  // namespace

int32_t hCreateClass_META(META *meta, const char *name, int32_t parent) {
  AssertMeta(meta);
  Assert_SYS(name != nullptr);
  // The parent must already be a class; anything else is a programming error and yields -1.
  if (!IsKind(meta, parent, kMetaClass)) {
    META_PROGRAMMING_ERROR();
    return -1;
  }
  // Find-or-create: two calls with the same name and parent return the same token.
  return CreateNamed(meta, name, parent, kMetaClass, -1, false);
}

int32_t hCreateType_META(META *meta, const char *name, int32_t cls, int32_t parentType) {
  AssertMeta(meta);
  Assert_SYS(name != nullptr);
  if (!IsKind(meta, cls, kMetaClass) || !IsKind(meta, parentType, kMetaType)) {
    META_PROGRAMMING_ERROR();
    return -1;
  }
  // The type is owned by cls, and its ref points to parentType, which later walks such as
  // hQueryCoreType_META follow.
  return CreateNamed(meta, name, cls, kMetaType, parentType, false);
}

int32_t hCreateAttribute_META(META *meta, const char *name, int32_t cls, int32_t type) {
  AssertMeta(meta);
  Assert_SYS(name != nullptr);
  if (!IsKind(meta, cls, kMetaClass) || !IsKind(meta, type, kMetaType)) {
    META_PROGRAMMING_ERROR();
    return -1;
  }
  // An attribute's ref is its value type; sSetAttribValue_META reads it back to convert values.
  return CreateNamed(meta, name, cls, kMetaAttrib, type, false);
}

int32_t hCreateItem_META(META *meta, const char *name, int32_t owner) {
  AssertMeta(meta);
  // Items hang under a class or under another item. name is not asserted here, so an unnamed item
  // is possible and CreateNamed then skips naming it.
  if (!IsKind(meta, owner, kMetaClass) && !IsKind(meta, owner, kMetaItem)) {
    META_PROGRAMMING_ERROR();
    return -1;
  }
  return CreateNamed(meta, name, owner, kMetaItem, -1, true);
}

int32_t hCreateEnum_META(META *meta, const char *name, int32_t parent, int32_t baseType) {
  AssertMeta(meta);
  Assert_SYS(name != nullptr);
  if (!IsKind(meta, parent, kMetaClass) || !IsKind(meta, baseType, kMetaType)) {
    META_PROGRAMMING_ERROR();
    return -1;
  }
  // Always the type: a class that merely bears the enumeration's name is
  // not an enumeration type, and callers pass the result on as one.
  char className[1040];
  // For example, name "Color" gives the class "Enum_Color", which will own both the type and its
  // value items.
  snprintf_GS(className, sizeof className, "Enum_%s", name);
  // hCreateClass_META finds an existing class of that name, so repeating the call reuses it.
  int32_t cls = hCreateClass_META(meta, className, parent);
  if (cls == -1) return -1;
  uint32_t one = 1;
  // Marks the class with ClassType 1 through the general setter, which also drops the class's
  // cached data, since ClassType is one of the dependent attributes.
  if (sSetAttribValue_META(meta, cls, meta->tokens[kPdClassType], meta->tokens[kPdClassTypeType], &one) != 0)
    return -1;
  // The type's owner is the Enum_ class; sAddEnumValue_META, pcEnumName_META and ulEnumValue_META
  // find the value items through that owner.
  return hCreateType_META(meta, name, cls, baseType);
}

// Returns 0 on success or when the name already exists, and 1 on any failure.
int16_t sAddEnumValue_META(META *meta, int32_t type, const char *name, uint32_t value) {
  AssertMeta(meta);
  Assert_SYS(name != nullptr);
  if (!IsKind(meta, type, kMetaType)) {
    META_PROGRAMMING_ERROR();
    return 1;
  }
  int32_t cls = meta->nodes[type].parent;
  if (!IsKind(meta, cls, kMetaClass)) return 1;
  // An existing name keeps its old number: adding "Red" as 1 and then "Red" as 2 leaves 1 stored
  // and still returns 0.
  if (hFindItem_META(meta, name, cls) != -1) return 0;
  int32_t item = hCreateItem_META(meta, name, cls);
  if (item == -1) return 1;
  // The number is stored on the item as the EnumValue attribute, typed U4.
  return sSetAttribValue_META(meta, item, meta->tokens[kPdEnumValue], meta->tokens[kPdU4], &value);
}

int32_t hIterateClass_META(META *meta, int32_t previous, int32_t cls) {
  AssertMeta(meta);
  Assert_SYS(IsKind(meta, cls, kMetaClass));
  // Passing -1 as previous starts the walk; only children of kind class are returned.
  return hIterateNodeMETA(meta, previous, cls, kMetaClass);
}
int32_t hIterateClassChild_META(META *meta, int32_t previous, int32_t cls) {
  AssertMeta(meta);
  Assert_SYS(IsKind(meta, cls, kMetaClass));
  // Same walk as hIterateClass_META but with no kind filter, so types, attributes and items come
  // back too.
  return hIterateNodeMETA(meta, previous, cls, kMetaAnyKind);
}
int32_t hIterateItem_META(META *meta, int32_t previous, int32_t owner) {
  AssertMeta(meta);
  Assert_SYS(IsKind(meta, owner, kMetaClass) || IsKind(meta, owner, kMetaItem));
  return hIterateNodeMETA(meta, previous, owner, kMetaItem);
}

META_OBJECT_TYPE eMetaObjectType_META(META *meta, int32_t token) {
  AssertMeta(meta);
  MetaObjectType k = Node(meta, token).kind;
  Assert_SYS(k > kMetaFree && k <= kMetaData);
  // The public value is the offset from kMetaClass, so a class maps to 0 and each later kind to
  // the next number.
  return static_cast<META_OBJECT_TYPE>(k - kMetaClass);
}

int32_t hGetClass_META(META *meta, int32_t token) {
  AssertMeta(meta);
  Assert_SYS(IsObject(meta, token));
  // The owner link: a type's or attribute's class, or an item's class or parent item.
  return meta->nodes[token].parent;
}

int32_t hFindRootClass_META(META *meta, int32_t a, int32_t b) {
  AssertMeta(meta);
  Assert_SYS(IsKind(meta, a, kMetaClass) && IsKind(meta, b, kMetaClass));
  int32_t root = meta->tokens[kPdBase];
  // Nearest common ancestor: each ancestor of b, from b itself upward, is tested against a's whole
  // parent chain. For a under X, b under X, and X under the root, b is not on a's chain, so b
  // moves to X, which is found on it and returned. Both loops stop after nodeCount steps, so a
  // cyclic chain still ends at the root.
  for (int32_t guard = 0; guard <= meta->nodeCount; ++guard) {
    if (b == root) return b;
    int32_t up = a;
    for (int32_t steps = 0; up != -1 && ValidToken(meta, up) && steps <= meta->nodeCount; ++steps) {
      if (up == b) return b;
      up = meta->nodes[up].parent;
    }
    b = meta->nodes[b].parent;
    if (!ValidToken(meta, b) || b == root) return root;
  }
  return root;
}

int16_t bPredefined_META(META *meta, int32_t token) {
  AssertMeta(meta);
  Assert_SYS(IsObject(meta, token));
  // Walks up the parent chain; the result is 1 when the token is the Predefined node or lies
  // anywhere beneath it.
  for (int32_t steps = 0; ValidToken(meta, token) && steps <= meta->nodeCount; ++steps) {
    if (token == meta->tokens[kPdPredefined]) return 1;
    token = meta->nodes[token].parent;
  }
  return 0;
}

int16_t bIsPredefinedObject_META(META *meta, int32_t token) {
  AssertMeta(meta);
  // A linear scan of the whole table of predefined tokens.
  for (int32_t t : meta->tokens)
    if (t == token) return 1;
  return 0;
}

int16_t bIsPredefinedType_META(META *meta, int32_t type) {
  AssertMeta(meta);
  Assert_SYS(IsKind(meta, type, kMetaType));
  // Bytes plus every token from kPdI1 through kPdEnum in table order count as predefined types.
  if (type == meta->tokens[kPdBytes]) return 1;
  for (int32_t i = kPdI1; i <= kPdEnum; ++i)
    if (meta->tokens[i] == type) return 1;
  return 0;
}

int32_t hQueryCoreType_META(META *meta, int32_t type) {
  AssertMeta(meta);
  // Follows ref links toward a predefined type. A type built on one built on I4 returns I4 after
  // two steps. A chain that ends without one, or runs past nodeCount steps, yields Bytes.
  for (int32_t steps = 0; steps <= meta->nodeCount; ++steps) {
    Assert_SYS(IsKind(meta, type, kMetaType));
    if (bIsPredefinedType_META(meta, type)) return type;
    int32_t parent = meta->nodes[type].ref;
    if (parent == -1) break;
    type = parent;
  }
  return meta->tokens[kPdBytes];
}

int32_t hQueryParentType_META(META *meta, int32_t type) {
  AssertMeta(meta);
  Assert_SYS(IsKind(meta, type, kMetaType));
  return meta->nodes[type].ref;
}

int32_t hQueryAttributeParentType_META(META *meta, int32_t attribute) {
  AssertMeta(meta);
  Assert_SYS(IsKind(meta, attribute, kMetaAttrib));
  return meta->nodes[attribute].ref;
}

int32_t hQueryAttributeType_META(META *meta, int32_t attribute) {
  int32_t type = hQueryAttributeParentType_META(meta, attribute);
  Assert_SYS(IsKind(meta, type, kMetaType));
  return type;
}

int16_t bVisibleAttribute_META(META *meta, int32_t attribute) {
  AssertMeta(meta);
  Assert_SYS(IsKind(meta, attribute, kMetaAttrib));
  METACACHE *c = pGetTypeCacheMETA(meta, attribute);
  // With no cache entry an attribute counts as visible (and, below, editable).
  return c ? c->visible : 1;
}

int16_t bEditableAttribute_META(META *meta, int32_t attribute) {
  AssertMeta(meta);
  Assert_SYS(IsKind(meta, attribute, kMetaAttrib));
  METACACHE *c = pGetTypeCacheMETA(meta, attribute);
  return c ? c->editable : 1;
}

namespace {
// The item's "EnumValue"; false when it has none of 4 bytes.
bool EnumNumber(META *meta, int32_t item, uint32_t *value) {
  int32_t data = hFindData_META(meta, item, meta->tokens[kPdEnumValue]);
  // Only a 4-byte value counts; any other size is treated as no number.
  if (data == -1 || lQueryDataSize_META(meta, data) != 4) return false;
  return sGetData_META(meta, data, value, 4) == 0;
}
}  // namespace

const char *pcEnumName_META(META *meta, int32_t type, uint32_t value) {
  AssertMeta(meta);
  if (!IsKind(meta, type, kMetaType)) {
    META_PROGRAMMING_ERROR();
    return nullptr;
  }
  int32_t cls = meta->nodes[type].parent;
  if (!IsKind(meta, cls, kMetaClass)) return nullptr;
  for (int32_t item = hIterateItem_META(meta, -1, cls); item != -1; item = hIterateItem_META(meta, item, cls)) {
    uint32_t number;
    // An item without a 4-byte number ends the search with null, even if a later item holds the
    // value.
    if (!EnumNumber(meta, item, &number)) return nullptr;
    if (number == value) return pGetNodeStringMETA(meta, item);
  }
  return nullptr;
}

uint32_t ulEnumValue_META(META *meta, int32_t type, const char *name) {
  AssertMeta(meta);
  Assert_SYS(name != nullptr);
  if (!IsKind(meta, type, kMetaType)) {
    META_PROGRAMMING_ERROR();
    // Every failure returns 0xFFFFFFFF.
    return 0xFFFFFFFFu;
  }
  int32_t cls = meta->nodes[type].parent;
  if (!IsKind(meta, cls, kMetaClass)) return 0xFFFFFFFFu;
  int32_t item = hFindItem_META(meta, name, cls);
  uint32_t number;
  if (item == -1 || !EnumNumber(meta, item, &number)) return 0xFFFFFFFFu;
  return number;
}

int16_t sSetAttribValue_META(META *meta, int32_t object, int32_t attribute, int32_t valueType,
                             const void *value) {
  AssertMeta(meta);
  Assert_SYS(value != nullptr);
  if (!IsObject(meta, object) || !IsKind(meta, attribute, kMetaAttrib) || !IsKind(meta, valueType, kMetaType)) {
    META_PROGRAMMING_ERROR();
    return 1;
  }
  int32_t attrType = meta->nodes[attribute].ref;
  if (!IsKind(meta, attrType, kMetaType)) return 1;
  // These attributes feed an object's cached data, so setting one drops that cache after the write
  // succeeds.
  const bool dependent = attribute == meta->tokens[kPdFixedSize] || attribute == meta->tokens[kPdByteOrder] ||
                         attribute == meta->tokens[kPdMaxSize] || attribute == meta->tokens[kPdVisible] ||
                         attribute == meta->tokens[kPdEditable] || attribute == meta->tokens[kPdClassType];
  // A string given for a non-string attribute goes through sSetString_META, which parses it into
  // the attribute's type.
  if (valueType == meta->tokens[kPdString] && attrType != valueType) {
    // A text is parsed into the attribute's type.
    if (sSetString_META(meta, object, attribute, static_cast<const char *>(value)) != 0) return 1;
    if (dependent) DropObjectCacheMETA(meta, object);
    return 0;
  }
  uint8_t converted[1024];
  // Other mismatched types are converted into the 1024-byte buffer. Two types that both rest on
  // String keep the caller's pointer unchanged.
  if (valueType != attrType) {
    int32_t from = hQueryCoreType_META(meta, valueType), to = hQueryCoreType_META(meta, attrType);
    bool text = from == meta->tokens[kPdString] && to == meta->tokens[kPdString];
    if (!text) {
      if (sConvertMETA(meta, valueType, value, attrType, converted, sizeof converted) != 0) {
        // Error 29901 names the source type, the attribute and the target type.
        RegistErr_AP(meta->ap, 29901, "sSetAttribValue_META");
        SetParmS_AP(meta->ap, "%1", NameOf(meta, valueType));
        SetParmS_AP(meta->ap, "%2", NameOf(meta, attribute));
        SetParmS_AP(meta->ap, "%3", NameOf(meta, attrType));
        return 1;
      }
      value = converted;
      valueType = attrType;
    }
  }
  METACACHE *entry = pGetTypeCacheMETA(meta, attribute);
  if (!entry) return 1;
  // For enumeration attributes, the first 4 bytes are read as a number, which must name a value of
  // the type's enumeration; otherwise error 29904 is raised.
  if (entry->coreType == meta->tokens[kPdEnum] || hQueryCoreType_META(meta, attrType) == meta->tokens[kPdEnum]) {
    int32_t number;
    std::memcpy(&number, value, 4);
    METACACHE *typeEntry = pGetTypeCacheMETA(meta, attrType);
    if (!typeEntry) return 1;
    if (!typeEntry->enumeration || !pcName_ENUM(typeEntry->enumeration, number)) {
      RegistErr_AP(meta->ap, 29904, "sSetAttribValue_META");
      SetParmL_AP(meta->ap, "%1", number);
      SetParmS_AP(meta->ap, "%2", NameOf(meta, attrType));
      return 1;
    }
    entry = pGetTypeCacheMETA(meta, attribute);
    if (!entry) return 1;
  }
  int32_t bytes;
  // kMetaLongDummy marks a variable-length attribute. Only text is accepted there, stored with its
  // terminator, so "abc" takes 4 bytes.
  if (entry->fixedSize == kMetaLongDummy) {
    if (hQueryCoreType_META(meta, valueType) != meta->tokens[kPdString]) {
      RegistErr_AP(meta->ap, 29902, "sSetAttribValue_META");
      SetParmS_AP(meta->ap, "%1", NameOf(meta, attribute));
      SetParmS_AP(meta->ap, "%2", NameOf(meta, hQueryCoreType_META(meta, valueType)));
      return 1;
    }
    size_t n = std::strlen(static_cast<const char *>(value));
    if (n >= INT32_MAX) return 1;
    bytes = static_cast<int32_t>(n) + 1;
  } else {
    bytes = entry->fixedSize;
  }
  // Any other type stores exactly the cached fixedSize bytes from value.
  if (hCreateValidData_META(meta, object, attribute, value, bytes) == -1) return 1;
  if (dependent) DropObjectCacheMETA(meta, object);
  return 0;
}

int16_t sSetValidation_META(META *meta, int32_t object, int32_t bound, const void *value, int32_t bytes) {
  AssertMeta(meta);
  Assert_SYS(bytes >= 1 && value != nullptr);
  if ((!IsKind(meta, object, kMetaAttrib) && !IsKind(meta, object, kMetaType)) || !IsKind(meta, bound, kMetaAttrib)) {
    META_PROGRAMMING_ERROR();
    return 1;
  }
  // A validation on an attribute is checked against the attribute's value type; a validation on a
  // type is checked against the type itself.
  int32_t type = meta->nodes[object].kind == kMetaType ? object : meta->nodes[object].ref;
  if (!IsKind(meta, type, kMetaType)) return 1;
  METACACHE *entry = pGetTypeCacheMETA(meta, type);
  if (!entry) return 1;
  // Only fixed-size types take bounds, and bytes must match that size: a 4-byte type needs bytes
  // == 4.
  if (entry->fixedSize == kMetaLongDummy || entry->fixedSize != bytes) {
    META_PROGRAMMING_ERROR();
    return 1;
  }
  if (hCreateValidData_META(meta, object, bound, value, bytes) == -1) return 1;
  // The object's cache is dropped after every successful write, since bounds may be cached with
  // it.
  DropObjectCacheMETA(meta, object);
  return 0;
}

int16_t sSetMinValidation_META(META *meta, int32_t object, const void *value, int32_t bytes) {
  // The bound is stored as the object's MinValue attribute; MaxValue follows the same path.
  return sSetValidation_META(meta, object, meta->tokens[kPdMinValue], value, bytes);
}
int16_t sSetMaxValidation_META(META *meta, int32_t object, const void *value, int32_t bytes) {
  return sSetValidation_META(meta, object, meta->tokens[kPdMaxValue], value, bytes);
}
