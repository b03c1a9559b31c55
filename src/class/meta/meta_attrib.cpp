// Reads of an object's attribute values as typed values and texts, the
// test for content beyond the predefined schema, and drawing and opening
// object-typed values.
#include <vector>

#include "gs/gs.h"
#include "meta/meta_local.h"

namespace {

// Error 29919: the object has no usable value of the attribute.
void EmptyValue(META *meta, const char *function, int32_t attribute) {
  RegistErr_AP(meta->ap, 29919, function);
  SetParmS_AP(meta->ap, "%1", NameOf(meta, attribute));
}

bool IsEnumClass(META *meta, int32_t cls) {
  int32_t classType = meta->tokens[kPdClassType];
  if (hFindData_META(meta, cls, classType) == -1) return false;
  uint32_t value = 0;
  return sGetAttribValue_META(meta, cls, classType, meta->tokens[kPdClassTypeType], &value) == 0 && value == 1;
}

// Calls the image or activate function of a data node's object type.
int16_t CallObjectFunction(META *meta, int32_t data, MetaObjectSlot slot, void *argument) {
  int32_t type = hQueryDataType_META(meta, data);
  METACACHE *entry = pGetLoadedTypeCacheMETA(meta, type);
  if (!entry) return 1;
  if (!entry->usable || !entry->functions[slot]) return 0;
  if (meta->nodes[data].flag != kMetaLiveObject && sLoadObjectMETA(meta, data) != 0) return 1;
  entry = pGetLoadedTypeCacheMETA(meta, type);  // loading may have moved the table
  if (!entry) return 1;
  void *object = meta->nodes[data].value.live.object;
  if (slot == kObjImage) return ObjectFunctionMETA<MetaImageFn>(entry, slot)(object, argument) == 0 ? 0 : 1;
  return ObjectFunctionMETA<MetaActivateFn>(entry, slot)(object, argument);
}

}  // namespace

int16_t sGetAttribValue_META(META *meta, int32_t object, int32_t attribute, int32_t type, void *buffer) {
  AssertMeta(meta);
  Assert_SYS(buffer != nullptr);
  if (!IsObject(meta, object) || !IsKind(meta, attribute, kMetaAttrib) || !IsKind(meta, type, kMetaType)) {
    META_PROGRAMMING_ERROR();
    return 1;
  }
  int32_t attributeType = hQueryAttributeType_META(meta, attribute);
  if (attributeType != type) {
    RegistErr_AP(meta->ap, 29901, "sGetAttribValue_META");
    SetParmS_AP(meta->ap, "%1", NameOf(meta, type));
    SetParmS_AP(meta->ap, "%2", NameOf(meta, attribute));
    SetParmS_AP(meta->ap, "%3", NameOf(meta, attributeType));
    return 1;
  }
  METACACHE *entry = pGetTypeCacheMETA(meta, attribute);
  if (!entry) return 1;
  Assert_SYS(entry->fixedSize != kMetaLongDummy && entry->fixedSize >= 1);
  int32_t size = entry->fixedSize;
  // The fixed size is a value of the store: for a numeric type it must be
  // the width the caller's buffer has for that type.
  int32_t width = CoreWidthMETA(meta, entry->coreType);
  if (width > 0 && width != size) {
    CorruptMETA(meta, "sGetAttribValue_META", "FixedSize", type, size, width);
    return 1;
  }
  int32_t data = hFindData_META(meta, object, attribute);
  // A value of another size than the type's would be read short or past
  // its end: it is no value of the type.
  if (data == -1 || lQueryDataSize_META(meta, data) != size) {
    EmptyValue(meta, "sGetAttribValue_META", attribute);
    return 1;
  }
  return sGetData_META(meta, data, buffer, size);
}

int16_t sGetAttribString_META(META *meta, int32_t object, int32_t attribute, char *buffer, int32_t size) {
  AssertMeta(meta);
  Assert_SYS(buffer != nullptr && size >= 1);
  if (!IsObject(meta, object) || !IsKind(meta, attribute, kMetaAttrib)) {
    META_PROGRAMMING_ERROR();
    return 1;
  }
  METACACHE *entry = pGetTypeCacheMETA(meta, attribute);
  if (!entry) return 1;
  Assert_SYS(entry->type == meta->tokens[kPdString] || entry->coreType == meta->tokens[kPdString]);
  int32_t data = hFindData_META(meta, object, attribute);
  if (data == -1) {
    EmptyValue(meta, "sGetAttribString_META", attribute);
    return 1;
  }
  const char *text = static_cast<const char *>(pGetData_META(meta, data));
  if (!text) return 1;
  strcpy_GS(buffer, text, size);
  return 0;
}

char *pcGetDataString_META(META *meta, int32_t data) {
  AssertMeta(meta);
  if (!IsKind(meta, data, kMetaData) || bIsEmptyData_META(meta, data)) {
    META_PROGRAMMING_ERROR();
    return nullptr;
  }
  int32_t core = hQueryCoreDataType_META(meta, data);
  if (core != meta->tokens[kPdString]) {
    RegistErr_AP(meta->ap, 29900, "pcGetDataString_META");
    SetParmS_AP(meta->ap, "%1", NameOf(meta, core));
    return nullptr;
  }
  const char *text = static_cast<const char *>(pGetData_META(meta, data));
  if (!text) return nullptr;
  // The text as handed out (UTF-8, possibly converted from the stored
  // form) decides the size, not the stored byte count.
  size_t n = std::strlen(text) + 1;
  if (n > static_cast<size_t>(INT32_MAX)) return nullptr;
  auto *copy = static_cast<char *>(META_ALLOC(meta, static_cast<int32_t>(n)));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

int16_t bHasTextMETA(META *meta, int32_t node) {
  AssertMeta(meta);
  // A work list instead of recursion: deep or damaged trees cannot exhaust
  // the stack, and the walk never visits more nodes than the store has.
  std::vector<int32_t> pending{node};
  for (int32_t visited = 0; !pending.empty() && visited <= meta->nodeCount; ++visited) {
    int32_t at = pending.back();
    pending.pop_back();
    for (int32_t d = hIterateData_META(meta, -1, at); d != -1; d = hIterateData_META(meta, d, at))
      if (!bPredefined_META(meta, hQueryDataAttribute_META(meta, d))) return 1;
    if (!IsKind(meta, at, kMetaClass)) continue;
    for (int32_t c = hIterateNodeMETA(meta, -1, at, kMetaAnyKind); c != -1;
         c = hIterateNodeMETA(meta, c, at, kMetaAnyKind)) {
      if (meta->nodes[c].kind == kMetaItem) return 1;
      if (meta->nodes[c].kind == kMetaClass && !IsEnumClass(meta, c)) pending.push_back(c);
    }
  }
  return 0;
}

int16_t sLoadDataImage_META(META *meta, int32_t data, void *image) {
  AssertMeta(meta);
  Assert_SYS(image != nullptr && IsKind(meta, data, kMetaData));
  return CallObjectFunction(meta, data, kObjImage, image);
}

int16_t sActivateData_META(META *meta, int32_t data, void *context) {
  AssertMeta(meta);
  Assert_SYS(IsKind(meta, data, kMetaData));
  return CallObjectFunction(meta, data, kObjActivate, context);
}

int16_t sActivateAttribute_META(META *meta, int32_t object, int32_t attribute, void *context) {
  AssertMeta(meta);
  Assert_SYS(context != nullptr);
  if (!IsObject(meta, object) || !IsKind(meta, attribute, kMetaAttrib)) {
    META_PROGRAMMING_ERROR();
    return 1;
  }
  METACACHE *entry = pGetLoadedTypeCacheMETA(meta, hQueryAttributeType_META(meta, attribute));
  if (!entry) return 1;
  if (!entry->usable || !entry->functions[kObjActivate]) return 0;
  int32_t data = hFindData_META(meta, object, attribute);
  if (data != -1) return sActivateData_META(meta, data, context);
  auto create = ObjectFunctionMETA<MetaCreateFn>(entry, kObjCreate);
  auto destroy = ObjectFunctionMETA<MetaDestroyFn>(entry, kObjDestroy);
  void *made = create(meta->ap);
  if (!made) return 1;
  if (sSetObject_META(meta, object, attribute, made) == 0) {
    data = hFindData_META(meta, object, attribute);
    Assert_SYS(data != -1);
    if (sActivateData_META(meta, data, context) == 0) {
      destroy(made);  // the value keeps its own copy
      return 0;
    }
  }
  // A value made for the purpose goes again, so that the object keeps none.
  data = hFindData_META(meta, object, attribute);
  if (data != -1) sDeleteData_META(meta, data);
  destroy(made);
  return 1;
}
