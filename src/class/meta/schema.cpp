// Builders of module schemas.  Each finds the node of its name and kind
// under the parent before it makes one, so that a schema built again into
// the same store, or over a store read from a file, only collects its
// tokens and adds what is missing; a node found keeps its own descriptive
// values.
#include <initializer_list>
#include <utility>

#include "meta/meta_local.h"

namespace {

// Stores each text that is given as the node's value of the attribute at
// the same position; false at the first that cannot be stored.
bool Describe(META *meta, int32_t node, std::initializer_list<std::pair<int32_t, const char *>> values) {
  for (const auto &[attribute, text] : values)
    if (text && sSetDataTextMETA(meta, node, attribute, text) != 0) return false;
  return true;
}

void AssertBuilder(META *meta, int32_t parent, const char *name) {
  AssertMeta(meta);
  Assert_SYS(name != nullptr);
  Assert_SYS(IsKind(meta, parent, kMetaClass));
}

}  // namespace

int32_t hCreateClass_SCHEMA(META *meta, int32_t parent, const char *name, const char *description,
                            const char *application, const char *referenceURL) {
  TRACE_FRAME();
  AssertBuilder(meta, parent, name);
  const int32_t found = hFindClass_META(meta, name, parent);
  if (found != -1) return found;
  const int32_t cls = hCreateClass_META(meta, name, parent);
  if (cls == -1) return -1;
  const int32_t *t = meta->tokens;
  if (!Describe(meta, cls,
                {{t[kPdClassDescription], description},
                 {t[kPdClassApplication], application},
                 {t[kPdClassReferenceURL], referenceURL}}))
    return -1;
  return cls;
}

int32_t hCreateTable_SCHEMA(META *meta, int32_t parent, const char *name, const char *description,
                            const char *application, const char *referenceURL) {
  TRACE_FRAME();
  AssertBuilder(meta, parent, name);
  const int32_t found = hFindClass_META(meta, name, parent);
  if (found != -1) return found;
  const int32_t cls = hCreateClass_SCHEMA(meta, parent, name, description, application, referenceURL);
  if (cls == -1) return -1;
  const uint32_t table = 2;
  if (sSetAttribValue_META(meta, cls, meta->tokens[kPdClassType], meta->tokens[kPdClassTypeType], &table) != 0)
    return -1;
  return cls;
}

int32_t hCreateType_SCHEMA(META *meta, int32_t parent, int32_t baseType, const char *name, const char *description,
                           const char *referenceURL) {
  TRACE_FRAME();
  AssertBuilder(meta, parent, name);
  const int32_t found = hFindType_META(meta, name, parent);
  if (found != -1) return found;
  const int32_t type = hCreateType_META(meta, name, parent, baseType);
  if (type == -1) return -1;
  const int32_t *t = meta->tokens;
  if (!Describe(meta, type, {{t[kPdTypeDescription], description}, {t[kPdTypeReferenceURL], referenceURL}}))
    return -1;
  return type;
}

int32_t hCreateObjectType_SCHEMA(META *meta, int32_t parent, const char *name, const char *description,
                                 const char *referenceURL, const char *objectClass) {
  TRACE_FRAME();
  AssertBuilder(meta, parent, name);
  Assert_SYS(objectClass != nullptr);
  const int32_t type = hCreateType_SCHEMA(meta, parent, meta->tokens[kPdObject], name, description, referenceURL);
  if (type == -1) return -1;
  if (sSetDataTextMETA(meta, type, meta->tokens[kPdObjectClass], objectClass) != 0) return -1;
  if (sSupportOldObjectsMETA(meta, type, objectClass) != 0) return -1;
  return type;
}

int16_t sCreateDataHolder_SCHEMA(META *meta, int32_t object, int32_t attribute) {
  TRACE_FRAME();
  AssertMeta(meta);
  if (hFindData_META(meta, object, attribute) != -1) return 0;
  return sSetEmptyAttrib_META(meta, object, attribute) != 0 ? 1 : 0;
}
