// The predefined schema every metadata store carries: built into a new
// store, and bound again (every step a find-or-create) into a store read
// from its stored form.
#include "meta/meta_local.h"

namespace {

// One class to make: the token slot it fills and the slot of its parent, which must already hold a
// token when the step runs, so parents come before their children in the list.
struct ClassStep {
  int32_t slot, parent;
  const char *name;
};
// One attribute to make: the slot it fills, then the slots of its owning class and its value type,
// both read when the step runs.
struct AttribStep {
  int32_t slot, cls, type;
  const char *name;
};
// One description: the slots of the node it is set on and of the attribute that holds it.
struct TextStep {
  int32_t object, attribute;
  const char *text;
};

// Fills meta->tokens slot by slot, in an order where every slot a step reads was written by an
// earlier step; only kPdBase is read without being written here. Returns 0, or 1 at the first
// failing step, with whatever earlier steps made left in the store.
int16_t Build(META *meta) {
  int32_t *t = meta->tokens;
  static const ClassStep classes[] = {
      {kPdPredefined, kPdBase, "Predefined"},
      {kPdAttributes, kPdPredefined, "Attributes"},
      {kPdTypes, kPdPredefined, "Types"},
      {kPdEnums, kPdTypes, "Enums"},
      {kPdClassAttributes, kPdAttributes, "ClassAttributes"},
      {kPdTypeAttributes, kPdAttributes, "TypeAttributes"},
      {kPdObjectAttributes, kPdAttributes, "ObjectAttributes"},
      {kPdEnumAttributes, kPdAttributes, "EnumAttributes"},
      {kPdAttributeAttributes, kPdAttributes, "AttributeAttributes"},
      {kPdItemAttributes, kPdAttributes, "ItemAttributes"},
  };
  // A failing create leaves -1 in its slot as well as ending the build.
  for (const ClassStep &c : classes)
    if ((t[c.slot] = hCreateClass_META(meta, c.name, t[c.parent])) == -1) return 1;
  // "Bytes" has no parent type, so it is made by hand.
  t[kPdBytes] = hFindType_META(meta, "Bytes", t[kPdPredefined]);
  if (t[kPdBytes] == -1) {
    int32_t token = hAddNodeMETA(meta);
    if (token == -1) return 1;
    METANODE &n = meta->nodes[token];
    n.kind = kMetaType;
    n.parent = t[kPdPredefined];
    // The new type goes to the head of the Predefined class's child list: it takes the old head as
    // its next, then becomes the head below.
    n.next = meta->nodes[t[kPdPredefined]].child;
    // No children, base type, reference chain or values yet; -1 is the empty link.
    n.child = n.ref = n.nextRef = n.data = -1;
    n.converted = nullptr;
    meta->nodes[t[kPdPredefined]].child = token;
    // The type count is raised to match the node just linked in, because the stored-table check
    // compares each kind's counter with the nodes it finds.
    ++meta->counts[KindCounter(kMetaType)];
    t[kPdBytes] = token;
    if (sSetNodeStringDataMETA(meta, token, "Bytes") != 0) return 1;
  }
  static const struct {
    int32_t slot;
    const char *name;
  } cores[] = {{kPdI1, "I1"}, {kPdU1, "U1"}, {kPdI2, "I2"}, {kPdU2, "U2"}, {kPdI4, "I4"},   {kPdU4, "U4"},
               {kPdI8, "I8"}, {kPdU8, "U8"}, {kPdR4, "R4"}, {kPdR8, "R8"}, {kPdString, "String"}, {kPdObject, "Object"}};
  // Core types come first: Enum below is based on U4, and later steps read these tokens.
  for (const auto &c : cores)
    if (sPredefTypeMETA(meta, c.name, &t[c.slot]) != 0) return 1;
  // Enum takes U4 as its base; Bool and ClassType then take Enum as theirs, each inside its own
  // class under Enums.
  if ((t[kPdEnum] = hCreateType_META(meta, "Enum", t[kPdTypes], t[kPdU4])) == -1) return 1;
  if ((t[kPdEnumBool] = hCreateClass_META(meta, "Enum_Bool", t[kPdEnums])) == -1) return 1;
  if ((t[kPdBool] = hCreateType_META(meta, "Bool", t[kPdEnumBool], t[kPdEnum])) == -1) return 1;
  if ((t[kPdEnumClassType] = hCreateClass_META(meta, "Enum_ClassType", t[kPdEnums])) == -1) return 1;
  if ((t[kPdClassTypeType] = hCreateType_META(meta, "ClassType", t[kPdEnumClassType], t[kPdEnum])) == -1) return 1;
  static const AttribStep attributes[] = {
      {kPdClassDescription, kPdClassAttributes, kPdString, "Description"},
      {kPdClassApplication, kPdClassAttributes, kPdString, "Application"},
      {kPdClassReferenceURL, kPdClassAttributes, kPdString, "ReferenceURL"},
      {kPdClassType, kPdClassAttributes, kPdClassTypeType, "Type"},
      {kPdTypeDescription, kPdTypeAttributes, kPdString, "Description"},
      {kPdTypeReferenceURL, kPdTypeAttributes, kPdString, "ReferenceURL"},
      {kPdFixedSize, kPdTypeAttributes, kPdI4, "FixedSize"},
      {kPdMaxSize, kPdTypeAttributes, kPdI4, "MaxSize"},
      {kPdByteOrder, kPdTypeAttributes, kPdI4, "ByteOrder"},
      {kPdMinValue, kPdTypeAttributes, kPdBool, "MinValue"},
      {kPdMaxValue, kPdTypeAttributes, kPdBool, "MaxValue"},
      {kPdObjectClass, kPdObjectAttributes, kPdString, "ObjectClass"},
      {kPdCreateSFunc, kPdObjectAttributes, kPdString, "hCreateS_Func"},
      {kPdSerialFunc, kPdObjectAttributes, kPdString, "sSerial_Func"},
      {kPdEnumValue, kPdEnumAttributes, kPdU4, "EnumValue"},
      {kPdVisible, kPdAttributeAttributes, kPdBool, "Visible"},
      {kPdEditable, kPdAttributeAttributes, kPdBool, "Editable"},
      {kPdFlatName, kPdAttributeAttributes, kPdString, "FlatName"},
  };
  // Runs after Bool and ClassType exist, since Type takes ClassType and MinValue, MaxValue,
  // Visible and Editable take Bool.
  for (const AttribStep &a : attributes)
    if (sPredefAttribMETA(meta, a.name, t[a.cls], t[a.type], &t[a.slot]) != 0) return 1;
  static const TextStep texts[] = {
      {kPdBase, kPdClassDescription, "Base Class"},
      {kPdPredefined, kPdClassDescription, "Predefine Classes used by the META"},
      {kPdAttributes, kPdClassDescription, "All Predefined Attributes"},
      {kPdTypes, kPdClassDescription, "Predefined Types"},
      {kPdEnums, kPdClassDescription, "Predefined Enum Types"},
      {kPdClassAttributes, kPdClassDescription, "Predefined Attributes for Classes"},
      {kPdTypeAttributes, kPdClassDescription, "Predefined Attributes for Types"},
      {kPdObjectAttributes, kPdClassDescription, "Predefined Attributes for Object Types"},
      {kPdEnumAttributes, kPdClassDescription, "Predefined Attributes for Enum Types"},
      {kPdAttributeAttributes, kPdClassDescription, "Predefined Attributes for Attributes"},
      {kPdItemAttributes, kPdClassDescription, "Predefined Attributes for Items"},
      {kPdEnumBool, kPdClassDescription, "Predefined Bool Enum Class"},
      {kPdEnumClassType, kPdClassDescription, "Predefined Class Enum Class"},
      {kPdBool, kPdTypeDescription, "Predefined Boolean Enum"},
      {kPdEnum, kPdTypeDescription, "Predefined Enum Base Type"},
  };
  // Texts come after the attributes, because each one is stored as a value of the class or type
  // Description attribute.
  for (const TextStep &s : texts)
    if (sSetDataTextMETA(meta, t[s.object], t[s.attribute], s.text) != 0) return 1;
  static const struct {
    int32_t slot, size;
  } sizes[] = {{kPdI1, 1}, {kPdU1, 1}, {kPdI2, 2}, {kPdU2, 2}, {kPdI4, 4},
               {kPdU4, 4}, {kPdI8, 8}, {kPdU8, 8}, {kPdR4, 4}, {kPdR8, 8}};
  // Byte sizes of the ten numeric core types; String and Object get none.
  for (const auto &s : sizes)
    if (sSetTypeSizeMETA(meta, t[s.slot], s.size) != 0) return 1;
  // The || chain stops at the first failing add, so the values after it are not added.
  if (sAddEnumValue_META(meta, t[kPdBool], "False", 0) != 0 || sAddEnumValue_META(meta, t[kPdBool], "True", 1) != 0 ||
      sAddEnumValue_META(meta, t[kPdClassTypeType], "None", 0) != 0 ||
      sAddEnumValue_META(meta, t[kPdClassTypeType], "Enum", 1) != 0 ||
      sAddEnumValue_META(meta, t[kPdClassTypeType], "Table", 2) != 0)
    return 1;
  // 1 is the value named Enum in the ClassType enum filled just above (None 0, Enum 1, Table 2).
  if (sSetClassTypeMETA(meta, t[kPdEnumBool], 1) != 0 || sSetClassTypeMETA(meta, t[kPdEnumClassType], 1) != 0) return 1;
  return 0;
}

}  // namespace

int16_t sLoadPredefined_META(META *meta) {
  AssertMeta(meta);
  // The flag covers only the build and is cleared whether it succeeds or fails, since the status
  // is kept until afterwards.
  meta->loadingPredefined = 1;
  int16_t status = Build(meta);
  meta->loadingPredefined = 0;
  // Entries built while the schema had no rules yet are rebuilt on use.
  for (int32_t i = 0; i < meta->cacheCount; ++i) {
    // Slots keyed -1 are skipped; every other entry is dropped, even when the build failed.
    int32_t key = meta->cache[i].key;
    if (key != -1) DropObjectCacheMETA(meta, key);
  }
  return status;
}
