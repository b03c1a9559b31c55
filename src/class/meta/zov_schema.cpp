// The two shared schemas on which the module schemas hang: the core schema
// of the platform's object types and the spatial-data schema.
#include <string>

#include "meta/meta_local.h"

namespace {

// Only the class Quarlex carries a reference address: a host and the
// schema's path, without a scheme.
constexpr const char *kQuarlexReference = "schemas.quarlex.example/schemas/quarlex.schema";

// Each name serves both as the type's name and as its object class, in the order of the schema's
// consecutive members from IPJ.
constexpr const char *kObjectTypes[] = {"IPJ", "ITR", "DOCU", "ID", "META", "PLY", "PIC", "TPAT"};

// Stores a token in its entry before it is tested, as the callers' tables
// must show how far a failing build came.
bool Keep(int32_t *entry, int32_t token) {
  *entry = token;
  // A builder's -1 means it failed, and the chains below stop there.
  return token != -1;
}

}  // namespace

int16_t sQuarlex_SCHEMA(META *meta, QUARLEX_SCHEMA *schema) {
  TRACE_FRAME();
  AssertMeta(meta);
  Assert_SYS(schema != nullptr);
  // Every entry is set first, so entries that a failing build never reaches still hold defined
  // values.
  InitTokens_META(&schema->Quarlex, static_cast<int32_t>(sizeof *schema));
  QUARLEX_SCHEMA &s = *schema;
  // Each class is built after its parent, and the short-circuit stops at the first failure.
  // Because the builders find an existing node first, running this again over the same store
  // returns the same tokens.
  if (!Keep(&s.Quarlex, hCreateClass_SCHEMA(meta, meta->tokens[kPdBase], "Quarlex", "QUARLEX metadata objects",
                                            nullptr, kQuarlexReference)) ||
      !Keep(&s.Core, hCreateClass_SCHEMA(meta, s.Quarlex, "Core", "Quarlex core development objects", nullptr,
                                         nullptr)) ||
      !Keep(&s.CS, hCreateClass_SCHEMA(meta, s.Quarlex, "CS", "Quarlex Custom Services objects", nullptr,
                                       nullptr)) ||
      !Keep(&s.Types, hCreateClass_SCHEMA(meta, s.Core, "Types", "Quarlex Standard Types", nullptr, nullptr)) ||
      !Keep(&s.Objects,
            hCreateClass_SCHEMA(meta, s.Types, "Objects", "Quarlex Standard Objects", nullptr, nullptr)))
    return 1;
  // IPJ and the seven members after it are treated as an array of eight, in kObjectTypes order.
  // For example, entry 0 becomes type IPJ, described as "IPJ Class", with object class IPJ.
  int32_t *objectTypes = &s.IPJ;
  for (int32_t i = 0; i < 8; ++i) {
    const std::string description = std::string(kObjectTypes[i]) + " Class";
    if (!Keep(&objectTypes[i], hCreateObjectType_SCHEMA(meta, s.Objects, kObjectTypes[i], description.c_str(),
                                                        nullptr, kObjectTypes[i])))
      return 1;
  }
  // Angle, Time and Date all derive from the predefined R8 type and hang under Types, not Objects.
  const int32_t r8 = meta->tokens[kPdR8];
  if (!Keep(&s.Angle, hCreateType_SCHEMA(meta, s.Types, r8, "Angle", "Angles in Degrees", nullptr)) ||
      !Keep(&s.Time, hCreateType_SCHEMA(meta, s.Types, r8, "Time", "Time Type", nullptr)) ||
      !Keep(&s.Date, hCreateType_SCHEMA(meta, s.Types, r8, "Date", "Date Type", nullptr)))
    return 1;
  return 0;
}

int16_t sData_SCHEMA(META *meta, DATA_SCHEMA *schema) {
  TRACE_FRAME();
  AssertMeta(meta);
  Assert_SYS(schema != nullptr);
  int32_t *e = schema->tokens;
  InitTokens_META(e, static_cast<int32_t>(sizeof schema->tokens));
  QUARLEX_SCHEMA core;
  // The core schema is found or built first, because the Data class hangs under its Quarlex class.
  if (sQuarlex_SCHEMA(meta, &core) != 0) return 1;
  if (!Keep(&e[0], hCreateClass_SCHEMA(meta, core.Quarlex, "Data", "Spatial Data", nullptr, nullptr)) ||
      !Keep(&e[1], hCreateTable_SCHEMA(meta, e[0], "Document Links", "Linked Documents", nullptr, nullptr)))
    return 1;
  // Entries 2 to 5 copy core object types so that the attribute table can name them by index. For
  // example, type 5 is e[5], PIC, the type of Picture.
  e[2] = core.IPJ;
  e[3] = core.DOCU;
  e[4] = core.PLY;
  e[5] = core.PIC;
  const int32_t *t = meta->tokens;
  enum Extra : uint8_t { kPlain, kHolder, kFixed };
  // The attributes in the order they are made, with their table entries.
  static constexpr struct {
    int32_t entry;
    const char *name;
    // A negative type encodes a predefined slot: -1 - kPdR8 decodes at the lookup below as
    // t[kPdR8].
    int32_t type;  // an entry of the table, or -1 - a predefined slot
    Extra extra;
  } kAttributes[] = {
      {6, "Picture", 5, kPlain},
      {7, "Name", -1 - kPdString, kHolder},
      {8, "Description", -1 - kPdString, kHolder},
      {9, "Version", -1 - kPdString, kHolder},
      {10, "Keywords", -1 - kPdString, kHolder},
      {11, "Document", 3, kPlain},
      {13, "CoordinateSystem", 2, kHolder},
      {15, "Boundary", 4, kPlain},
      {14, "SurveyBoundary", 4, kPlain},
      {16, "CentreX", -1 - kPdR8, kPlain},
      {17, "CentreY", -1 - kPdR8, kPlain},
      {18, "CentreZ", -1 - kPdR8, kPlain},
      {19, "BoundingMinX", -1 - kPdR8, kFixed},
      {20, "BoundingMinY", -1 - kPdR8, kFixed},
      {21, "BoundingMinZ", -1 - kPdR8, kFixed},
      {22, "BoundingMaxX", -1 - kPdR8, kFixed},
      {23, "BoundingMaxY", -1 - kPdR8, kFixed},
      {24, "BoundingMaxZ", -1 - kPdR8, kFixed},
      {25, "SpatialResolution", -1 - kPdR8, kPlain},
      {26, "EstimatedSize", -1 - kPdI8, kPlain},
  };
  // Attributes are made in table order, not entry order: Boundary (15) comes before SurveyBoundary
  // (14).
  for (const auto &a : kAttributes) {
    const int32_t type = a.type >= 0 ? e[a.type] : t[-1 - a.type];
    if (!Keep(&e[a.entry], hCreateAttribute_META(meta, a.name, e[0], type))) return 1;
    // Holder attributes also get an empty value on the Data class, unless one is already there.
    if (a.extra == kHolder && sCreateDataHolder_SCHEMA(meta, e[0], e[a.entry]) != 0) return 1;
    const uint32_t no = 0;
    // Fixed attributes, such as the six bounding values, are marked not editable with a Bool
    // false.
    if (a.extra == kFixed && sSetAttribValue_META(meta, e[a.entry], t[kPdEditable], t[kPdBool], &no) != 0)
      return 1;
  }
  return 0;
}
