// Objects kept as metadata values: the table of object classes and their
// nine functions, binding them through the static module registry, turning
// stored bytes into live objects and back, and the object value accessors.
//
// Binding never loads anything: the library names of the table (and any
// "library.dll:@name@N" text a store carries) are only keys.  A class that
// the table or the registry does not know leaves its types unusable, which
// the accessors report as error 29903.
#include <string>
#include <vector>

#include "bf/bf.h"
#include "gs/gs.h"
#include "meta/meta_local.h"

namespace {

// One class of the table: its name, the suffix of its decorated function
// names and the library of each slot ("" when the class has no such
// function).
struct ObjectClassRecord {
  const char *name;
  const char *suffix;
  const char *library[kObjSlotCount];
};

constexpr ObjectClassRecord kObjectClasses[] = {
    {"IPJ", "IPJ", {"zovcore", "zovcore", "zovcore", "zovcore", "zovcore", "zovcore", "c_meta", "zovcore", "c_meta"}},
    {"ITR", "ITR", {"zovgraph", "zovgraph", "zovgraph", "zovgraph", "zovgraph", "zovgraph", "c_meta", "zovgraph", "c_meta"}},
    {"DSEL", "DSEL", {"zovtask", "zovtask", "zovtask", "zovtask", "zovtask", "zovtask", "", "", ""}},
    {"DOCU", "DOCU", {"zovcore", "zovcore", "zovcore", "zovcore", "zovcore", "zovcore", "c_meta", "zovcore", "c_meta"}},
    {"ID", "ID", {"zovcore", "zovcore", "zovcore", "zovcore", "zovcore", "zovcore", "c_meta", "zovcore", ""}},
    {"META", "META", {"zovap", "zovap", "zovap", "zovap", "zovap", "zovap", "c_meta", "", "c_meta"}},
    {"PLY", "PPLY", {"zovcore", "zovcore", "zovcore", "zovcore", "zovcore", "zovcore", "c_meta", "zovcore", "c_meta"}},
    {"PIC", "PIC", {"zovgraph", "zovgraph", "zovgraph", "zovgraph", "zovgraph", "zovgraph", "c_meta", "zovgraph", "c_meta"}},
    {"TPAT", "TPAT", {"zovlib", "zovlib", "zovlib", "zovlib", "zovlib", "zovlib", "", "", ""}},
    {"PRINTER", "PRINTER", {"zovcore", "zovcore", "zovcore", "zovcore", "zovcore", "zovcore", "zovcore", "zovcore", "zovcore"}},
    {"", "", {}},
};

// Function prefixes and argument byte counts, in slot order.
constexpr const char *kPrefixes[kObjSlotCount] = {"hCreatS_", "sSerial_", "Destr_", "sCopy_", "hCreat_",
                                                  "fTestHandle_", "sGenImage_", "sGenDisplayText_", "sActivate_"};
constexpr int32_t kArgumentBytes[kObjSlotCount] = {4, 8, 4, 8, 4, 4, 8, 12, 8};

const ObjectClassRecord *FindClassRecord(const char *name) {
  for (const ObjectClassRecord *r = kObjectClasses; r->name[0]; ++r)
    if (stricmp_SYS(r->name, name) == 0) return r;
  return nullptr;
}

bool HasSlot(const ObjectClassRecord &r, int32_t slot) { return r.library[slot][0] != 0; }

// "@" prefix suffix "@" bytes.
std::string DecoratedName(const ObjectClassRecord &r, int32_t slot) {
  return std::string("@") + kPrefixes[slot] + r.suffix + "@" + std::to_string(kArgumentBytes[slot]);
}

bool OwnerAndAttribute(META *meta, int32_t owner, int32_t attribute) {
  return IsObject(meta, owner) && IsKind(meta, attribute, kMetaAttrib);
}

// Error 29903: the attribute's type is not a usable object type.
void NotAnObject(META *meta, const char *function, int32_t attribute) {
  RegistErr_AP(meta->ap, 29903, function);
  SetParmS_AP(meta->ap, "%1", NameOf(meta, attribute));
  SetParmS_AP(meta->ap, "%2", NameOf(meta, meta->nodes[attribute].ref));
}

// The usable entry of an object-valued attribute, or null: missing (1
// without a record) or unusable (29903).
METACACHE *UsableEntry(META *meta, const char *function, int32_t attribute) {
  METACACHE *entry = pGetLoadedTypeCacheMETA(meta, attribute);
  if (!entry) return nullptr;
  if (!entry->usable) {
    NotAnObject(meta, function, attribute);
    return nullptr;
  }
  return entry;
}

// Writes the object through its class's write function and stores the
// bytes as the owner's value of the attribute.  0 or 1; a failure leaves
// the previous value as it was.
int16_t StoreObjectBytes(META *meta, int32_t owner, int32_t attribute, MetaSerialFn serial, void *object) {
  IBF *file = IBF::ipCreateMP(nullptr, kWriteNew_BF);
  if (!file) return 1;
  file->SetCloseMode(1);
  int16_t status = 1;
  if (serial(object, file) == 0 && file->sFlush() == 0) {
    int64_t count = file->xTell();
    const void *block = file->pGetMPBlock();
    if (count >= 1 && count <= INT32_MAX && block &&
        hCreateData_META(meta, owner, attribute, block, static_cast<int32_t>(count)) != -1)
      status = 0;
  }
  file->Destroy();
  return status;
}

// A stored object value made live when it is not already.
bool EnsureLive(META *meta, int32_t data) {
  return meta->nodes[data].flag == kMetaLiveObject || sLoadObjectMETA(meta, data) == 0;
}

}  // namespace

namespace {

// A store kept as an object value: the store's own functions behind the
// signatures the binder calls object functions by.
void *CreateStoreFromStream(IBF *file) { return hCreatS_META(file); }
int16_t WriteStore(void *store, IBF *file) { return sSerial_META(static_cast<META *>(store), file); }
void DestroyStore(void *store) { Destr_META(static_cast<META *>(store)); }
int16_t CopyStore(void *destination, void *source) {
  return sCopy_META(static_cast<META *>(destination), static_cast<META *>(source));
}
void *CreateStore(AP *ap) { return hCreat_META(ap); }

}  // namespace

void (*pObjectFunction_META(int32_t slot))() {
  // No image, display text or activate yet.
  return SlotOf_META({&CreateStoreFromStream, &WriteStore, &DestroyStore, &CopyStore, &CreateStore,
                      static_cast<MetaTestFn>(&fTestHandle_META)},
                     slot);
}

const StaticLinkEntry *pLinkTable_META() {
  // The decorated names of the table's "META" record, slot for slot.
  static const StaticLinkEntry table[] = {
      {"@hCreatS_META@4", pObjectFunction_META(kObjCreateS)},
      {"@sSerial_META@8", pObjectFunction_META(kObjSerial)},
      {"@Destr_META@4", pObjectFunction_META(kObjDestroy)},
      {"@sCopy_META@8", pObjectFunction_META(kObjCopy)},
      {"@hCreat_META@4", pObjectFunction_META(kObjCreate)},
      {"@fTestHandle_META@4", pObjectFunction_META(kObjTest)},
      {nullptr, nullptr},
  };
  return table;
}

void ResolveObjectMETA(META *meta, const char *objectClass, void **functions, intptr_t *bindings) {
  AssertMeta(meta);
  Assert_SYS(objectClass != nullptr && functions != nullptr && bindings != nullptr);
  for (int32_t slot = 0; slot < kObjSlotCount; ++slot) {
    functions[slot] = nullptr;
    bindings[slot] = -1;
  }
  const ObjectClassRecord *record = FindClassRecord(objectClass);
  if (!record) return;
  for (int32_t slot = 0; slot < kObjSlotCount; ++slot) {
    if (!HasSlot(*record, slot)) continue;
    char library[1040];
    strcpy_GS(library, record->library[slot], sizeof library);
    strcat_GS(library, ".dll", sizeof library);
    std::string name = DecoratedName(*record, slot);
    int32_t index = -1;
    void (*found)() = nullptr;
    // Flags 0: the static registry only, no record for a name it lacks.
    if (sBindFuncDynamic_SYS(meta->ap, library, name.c_str(), &index, &found, 0) == 0 && found) {
      functions[slot] = reinterpret_cast<void *>(found);
      bindings[slot] = index;
    }
  }
}

int16_t sLoadObjectMETA(META *meta, int32_t data) {
  AssertMeta(meta);
  if (!IsKind(meta, data, kMetaData)) {
    META_PROGRAMMING_ERROR();
    return 1;
  }
  int32_t attribute = hQueryDataAttribute_META(meta, data);
  METACACHE *entry = pGetLoadedTypeCacheMETA(meta, attribute);
  if (!entry) return 1;
  Assert_SYS(entry->usable);
  auto createS = ObjectFunctionMETA<MetaCreateSFn>(entry, kObjCreateS);
  auto destroy = ObjectFunctionMETA<MetaDestroyFn>(entry, kObjDestroy);
  METANODE &n = meta->nodes[data];
  if (n.flag == 0 || n.flag == kMetaLiveObject) return 1;  // no stored bytes
  // A write function that gives only a few bytes has its value kept inline
  // by the store, which loads from there as from a bucket.
  const bool inlineValue = !IsBucketFlag(n.flag);
  uint8_t inlineBytes[sizeof n.value] = {};
  const uint8_t *bytes = inlineBytes;
  int32_t length = 0;
  METABUCKETREF ref{};
  if (inlineValue) {
    length = StoredLengthMETA(n);
    std::memcpy(inlineBytes, n.value.bytes, static_cast<size_t>(length));
  } else {
    bytes = BucketBytesMETA(meta, data);  // decompresses, checks bounds
    if (!bytes) return 1;
    ref = n.value.ref;
    length = ref.length;
  }
  // The object reads from a copy of exactly its own bytes: it can neither
  // run into its neighbours in the bucket nor past them.
  IBF *file = IBF::ipCreateMP(nullptr, kWriteNew_BF);
  if (!file) return 1;
  file->SetCloseMode(1);
  void *object = nullptr;
  if (file->sWrite(bytes, length) == 0 && file->xSeek(static_cast<int64_t>(0), 0) == 0)
    object = createS(file);
  file->Destroy();
  if (!object) return 1;
  METANODE &m = meta->nodes[data];
  if (!inlineValue) DelDataMETA(meta, ref.bucket, static_cast<int32_t>(ref.offset), ref.length);
  if (m.converted) Free_MP(meta->pool, m.converted);
  m.converted = nullptr;
  std::memset(&m.value, 0, sizeof m.value);
  m.value.live.object = object;
  m.value.live.destroy = destroy;
  m.flag = kMetaLiveObject;
  ++meta->liveObjects;
  return 0;
}

int16_t sFlushObjectMETA(META *meta, int32_t data) {
  AssertMeta(meta);
  if (!IsKind(meta, data, kMetaData)) {
    META_PROGRAMMING_ERROR();
    return 1;
  }
  if (meta->nodes[data].flag != kMetaLiveObject) return 0;  // already bytes
  int32_t attribute = hQueryDataAttribute_META(meta, data);
  METACACHE *entry = pGetLoadedTypeCacheMETA(meta, attribute);
  if (!entry) return 1;
  if (!entry->usable) {
    META_PROGRAMMING_ERROR();
    return 1;
  }
  auto serial = ObjectFunctionMETA<MetaSerialFn>(entry, kObjSerial);
  // Storing the bytes over the live value destroys the live object.
  return StoreObjectBytes(meta, hQueryDataParent_META(meta, data), attribute, serial,
                          meta->nodes[data].value.live.object);
}

int16_t sFlushObjects_META(META *meta) {
  AssertMeta(meta);
  // The walk ends once no live object is left: a store without any (the
  // common case before a save, copy or merge) is not walked at all.
  for (int32_t t = 0; meta->liveObjects > 0 && t < meta->nodeCount; ++t)
    if (meta->nodes[t].kind == kMetaData && meta->nodes[t].flag == kMetaLiveObject &&
        sFlushObjectMETA(meta, t) != 0)
      return 1;
  return 0;
}

int16_t sGetObject_META(META *meta, int32_t owner, int32_t attribute, void *destination) {
  AssertMeta(meta);
  Assert_SYS(destination != nullptr);
  if (!OwnerAndAttribute(meta, owner, attribute)) {
    META_PROGRAMMING_ERROR();
    return 1;
  }
  METACACHE *entry = UsableEntry(meta, "sGetObject_META", attribute);
  if (!entry) return 1;
  auto copy = ObjectFunctionMETA<MetaCopyFn>(entry, kObjCopy);
  int32_t data = hFindData_META(meta, owner, attribute);
  if (data == -1) {
    RegistErr_AP(meta->ap, 29919, "sGetObject_META");
    SetParmS_AP(meta->ap, "%1", NameOf(meta, attribute));
    return 1;
  }
  if (!EnsureLive(meta, data)) return 1;
  return copy(destination, meta->nodes[data].value.live.object);
}

void *hAccessObject_META(META *meta, int32_t owner, int32_t attribute) {
  AssertMeta(meta);
  if (!OwnerAndAttribute(meta, owner, attribute)) {
    META_PROGRAMMING_ERROR();
    return nullptr;
  }
  if (!UsableEntry(meta, "hAccessObject_META", attribute)) return nullptr;
  int32_t data = hFindData_META(meta, owner, attribute);
  if (data == -1 || !EnsureLive(meta, data)) return nullptr;
  return meta->nodes[data].value.live.object;
}

int16_t sSetObject_META(META *meta, int32_t owner, int32_t attribute, void *object) {
  AssertMeta(meta);
  Assert_SYS(object != nullptr);
  if (!OwnerAndAttribute(meta, owner, attribute)) {
    META_PROGRAMMING_ERROR();
    return 1;
  }
  METACACHE *entry = UsableEntry(meta, "sSetObject_META", attribute);
  if (!entry) return 1;
  auto test = ObjectFunctionMETA<MetaTestFn>(entry, kObjTest);
  auto copy = ObjectFunctionMETA<MetaCopyFn>(entry, kObjCopy);
  auto serial = ObjectFunctionMETA<MetaSerialFn>(entry, kObjSerial);
  if (!test(object)) {
    RegistErr_AP(meta->ap, 29917, "sSetObject_META");
    SetParmS_AP(meta->ap, "%1", NameOf(meta, attribute));
    SetParmS_AP(meta->ap, "%2", NameOf(meta, meta->nodes[attribute].ref));
    return 1;
  }
  int32_t data = hFindData_META(meta, owner, attribute);
  if (data != -1 && meta->nodes[data].flag == kMetaLiveObject)
    return copy(meta->nodes[data].value.live.object, object);
  return StoreObjectBytes(meta, owner, attribute, serial, object);
}

int16_t sSupportOldObjectsMETA(META *meta, int32_t type, const char *objectClass) {
  AssertMeta(meta);
  Assert_SYS(objectClass != nullptr);
  if (!IsKind(meta, type, kMetaType)) {
    META_PROGRAMMING_ERROR();
    return 1;
  }
  const ObjectClassRecord *record = FindClassRecord(objectClass);
  Assert_SYS(record != nullptr && HasSlot(*record, kObjCreateS) && HasSlot(*record, kObjSerial));
  const int32_t attributes[2] = {meta->tokens[kPdCreateSFunc], meta->tokens[kPdSerialFunc]};
  for (int32_t slot = kObjCreateS; slot <= kObjSerial; ++slot) {
    char text[1040];
    strcpy_GS(text, record->library[slot], sizeof text);
    strcat_GS(text, ".dll:", sizeof text);
    strcat_GS(text, DecoratedName(*record, slot).c_str(), sizeof text);
    if (hCreateData_META(meta, type, attributes[slot], text, static_cast<int32_t>(std::strlen(text)) + 1) == -1)
      return 1;
  }
  return 0;
}

namespace {

bool UserAttribute(META *meta, int32_t data) { return !bPredefined_META(meta, hQueryDataAttribute_META(meta, data)); }

// A visible, non-empty value of a user attribute among the node's own.
bool HasOwnUserValue(META *meta, int32_t node) {
  for (int32_t d = hIterateData_META(meta, -1, node); d != -1; d = hIterateData_META(meta, d, node))
    if (bVisibleData_META(meta, d) && !bIsEmptyData_META(meta, d) && UserAttribute(meta, d)) return true;
  return false;
}

// A visible value of a user attribute on an item, empty or not.
bool ItemHasUserValue(META *meta, int32_t item) {
  for (int32_t d = hIterateData_META(meta, -1, item); d != -1; d = hIterateData_META(meta, d, item))
    if (bVisibleData_META(meta, d) && UserAttribute(meta, d)) return true;
  return false;
}

}  // namespace

int16_t bHasDataValuesMETA(META *meta, int32_t node, int16_t recurse) {
  AssertMeta(meta);
  if (HasOwnUserValue(meta, node)) return 1;
  if (!recurse) return 0;
  Assert_SYS(IsKind(meta, node, kMetaClass));
  // The class tree is walked with a work list rather than recursion, so a
  // deep or damaged tree cannot exhaust the stack; a store never holds more
  // classes than nodes, which bounds the walk.
  std::vector<int32_t> pending{node};
  for (int32_t visited = 0; !pending.empty() && visited <= meta->nodeCount; ++visited) {
    int32_t cls = pending.back();
    pending.pop_back();
    if (cls != node && HasOwnUserValue(meta, cls)) return 1;
    for (int32_t c = hIterateNodeMETA(meta, -1, cls, kMetaAnyKind); c != -1;
         c = hIterateNodeMETA(meta, c, cls, kMetaAnyKind)) {
      if (meta->nodes[c].kind == kMetaClass) pending.push_back(c);
      else if (meta->nodes[c].kind == kMetaItem && ItemHasUserValue(meta, c)) return 1;
    }
  }
  return 0;
}

int32_t hFindSubClassMETA(META *meta, int32_t cls) {
  AssertMeta(meta);
  Assert_SYS(IsKind(meta, cls, kMetaClass));
  int32_t found = -1;
  for (int32_t c = hIterateNodeMETA(meta, -1, cls, kMetaClass); c != -1;
       c = hIterateNodeMETA(meta, c, cls, kMetaClass)) {
    if (!bHasDataValuesMETA(meta, c, 1)) continue;
    if (found != -1) return -1;
    found = c;
  }
  return found;
}

int32_t hFindBestRootClass_META(META *meta, int32_t cls) {
  AssertMeta(meta);
  Assert_SYS(IsKind(meta, cls, kMetaClass));
  int32_t at = cls;
  for (int32_t steps = 0; steps <= meta->nodeCount && !bHasDataValuesMETA(meta, at, 0); ++steps) {
    int32_t sub = hFindSubClassMETA(meta, at);
    if (sub == -1) break;
    at = sub;
  }
  return at;
}
