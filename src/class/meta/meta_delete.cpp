// Deleting schema objects of a metadata store: attributes, types, items and
// classes with everything that hangs on them.  A node's content always goes
// first and the node leaves its lists last, so a delete that stops half way
// leaves a smaller but whole store: every remaining node is still linked
// where it belongs and no link points at a freed node.
#include "meta/meta_local.h"

namespace {

// Takes a node out of one of its lists.  A node missing from the list it
// must be in means the store's books are wrong, which nothing here can
// repair.
void Unlink(META *meta, int32_t *head, int32_t token, int32_t METANODE::*link) {
  Assert_SYS(UnlinkMETA(meta, head, token, link));
}

// Frees a schema node that is out of every list.
void Free(META *meta, int32_t token, MetaObjectType kind) {
  METANODE &n = meta->nodes[token];
  n.parent = n.next = n.ref = n.nextRef = n.child = n.data = -1;
  DelNodeMETA(meta, token);
  --meta->counts[KindCounter(kind)];
}

}  // namespace

int16_t RefusePredefinedMETA(META *meta, const char *function, const char *kind, int32_t token) {
  RegistErr_AP(meta->ap, 29920, function);
  SetParmS_AP(meta->ap, "%1", kind);
  SetParmS_AP(meta->ap, "%2", NameOf(meta, token));
  return 1;
}

int16_t sDeleteAttribute_META(META *meta, int32_t attribute) {
  AssertMeta(meta);
  if (!IsKind(meta, attribute, kMetaAttrib)) {
    META_PROGRAMMING_ERROR();
    return 1;
  }
  if (bIsPredefinedObject_META(meta, attribute))
    return RefusePredefinedMETA(meta, "sDeleteAttribute_META", "attribute", attribute);
  // Every value of the attribute on any object, then its own values, then
  // the node itself out of its class's and its type's lists.
  for (int32_t steps = 0; meta->nodes[attribute].child != -1; ++steps) {
    int32_t data = meta->nodes[attribute].child;
    if (!IsKind(meta, data, kMetaData) || steps > meta->nodeCount) return 1;
    sDeleteData_META(meta, data);
  }
  sDeleteMetaObjData_META(meta, attribute);
  const METANODE &n = meta->nodes[attribute];
  if (!IsKind(meta, n.parent, kMetaClass) ||
      !UnlinkMETA(meta, &meta->nodes[n.parent].child, attribute, &METANODE::next))
    return 1;
  if (IsKind(meta, n.ref, kMetaType)) UnlinkMETA(meta, &meta->nodes[n.ref].child, attribute, &METANODE::nextRef);
  Free(meta, attribute, kMetaAttrib);
  return 0;
}

int16_t sDeleteType_META(META *meta, int32_t type) {
  AssertMeta(meta);
  if (!IsKind(meta, type, kMetaType)) {
    META_PROGRAMMING_ERROR();
    return 1;
  }
  if (bIsPredefinedObject_META(meta, type)) return RefusePredefinedMETA(meta, "sDeleteType_META", "type", type);
  int32_t owner = meta->nodes[type].parent, parentType = meta->nodes[type].ref;
  if (!IsKind(meta, owner, kMetaClass) || (parentType != -1 && !IsKind(meta, parentType, kMetaType))) {
    META_PROGRAMMING_ERROR();
    return 1;
  }
  if (sDeleteMetaObjData_META(meta, type) != 0) return 1;
  // Every type derived from it and every attribute of it, in any class.
  // Each delete takes its node out of this list, so the head is always the
  // next one to go.
  for (int32_t steps = 0; meta->nodes[type].child != -1; ++steps) {
    int32_t referrer = meta->nodes[type].child;
    if (steps > meta->nodeCount) return 1;
    int16_t status;
    if (IsKind(meta, referrer, kMetaType)) {
      status = sDeleteType_META(meta, referrer);
    } else if (IsKind(meta, referrer, kMetaAttrib)) {
      status = sDeleteAttribute_META(meta, referrer);
    } else {
      META_PROGRAMMING_ERROR();
      status = 1;
    }
    if (status != 0) return 1;
  }
  Unlink(meta, &meta->nodes[owner].child, type, &METANODE::next);
  if (parentType != -1) Unlink(meta, &meta->nodes[parentType].child, type, &METANODE::nextRef);
  Free(meta, type, kMetaType);
  return 0;
}

int16_t sDeleteItem_META(META *meta, int32_t item) {
  AssertMeta(meta);
  if (!IsKind(meta, item, kMetaItem)) {
    META_PROGRAMMING_ERROR();
    return 1;
  }
  int32_t owner = meta->nodes[item].parent;
  if (!IsKind(meta, owner, kMetaClass) && !IsKind(meta, owner, kMetaItem)) {
    META_PROGRAMMING_ERROR();
    return 1;
  }
  if (sDeleteMetaObjData_META(meta, item) != 0 || sDeleteAllItems_META(meta, item) != 0) return 1;
  Unlink(meta, &meta->nodes[owner].child, item, &METANODE::next);
  Free(meta, item, kMetaItem);
  return 0;
}

int16_t sDeleteAllItems_META(META *meta, int32_t owner) {
  AssertMeta(meta);
  if (!IsKind(meta, owner, kMetaClass) && !IsKind(meta, owner, kMetaItem)) {
    META_PROGRAMMING_ERROR();
    return 1;
  }
  int32_t at = meta->nodes[owner].child;
  for (int32_t steps = 0; at != -1; ++steps) {
    if (!ValidToken(meta, at) || steps > meta->nodeCount) return 1;
    int32_t next = meta->nodes[at].next;
    if (meta->nodes[at].kind == kMetaItem && sDeleteItem_META(meta, at) != 0) return 1;
    at = next;
  }
  return 0;
}

int16_t sDeleteAllClassObjs_META(META *meta, int32_t cls) {
  AssertMeta(meta);
  if (!IsKind(meta, cls, kMetaClass)) {
    META_PROGRAMMING_ERROR();
    return 1;
  }
  if (bIsPredefinedObject_META(meta, cls))
    return RefusePredefinedMETA(meta, "sDeleteAllClassObjs_META", "class", cls);
  if (sDeleteMetaObjData_META(meta, cls) != 0) return 1;
  // Deleting a type also deletes attributes of it that may come later in
  // this list, so the walk always takes the list's current head.
  for (int32_t steps = 0; meta->nodes[cls].child != -1; ++steps) {
    int32_t child = meta->nodes[cls].child;
    if (!ValidToken(meta, child) || steps > meta->nodeCount) return 1;
    int16_t status;
    switch (meta->nodes[child].kind) {
      case kMetaType: status = sDeleteType_META(meta, child); break;
      case kMetaAttrib: status = sDeleteAttribute_META(meta, child); break;
      case kMetaItem: status = sDeleteItem_META(meta, child); break;
      case kMetaClass: status = sDeleteClass_META(meta, child); break;
      default:
        META_PROGRAMMING_ERROR();
        status = 1;
        break;
    }
    if (status != 0) return 1;
  }
  return 0;
}

int16_t sDeleteClass_META(META *meta, int32_t cls) {
  AssertMeta(meta);
  if (!IsKind(meta, cls, kMetaClass)) {
    META_PROGRAMMING_ERROR();
    return 1;
  }
  if (bIsPredefinedObject_META(meta, cls)) return RefusePredefinedMETA(meta, "sDeleteClass_META", "class", cls);
  int32_t parent = meta->nodes[cls].parent;
  if (!IsKind(meta, parent, kMetaClass)) {
    META_PROGRAMMING_ERROR();
    return 1;
  }
  // The content first: when it cannot all go, the class stays where it is
  // with what is left of it.
  if (sDeleteAllClassObjs_META(meta, cls) != 0) return 1;
  Unlink(meta, &meta->nodes[parent].child, cls, &METANODE::next);
  Free(meta, cls, kMetaClass);
  return 0;
}
