// The data-access protocol's schema and the data-selection schema.
#include "dap/dap.h"
#include "meta/meta.h"
#include "sys/sys.h"

namespace {

// Pairs a value's name with its protocol number. The tables give each value its number explicitly
// and add values in table order, so the order need not follow the numbers: GetSPF is sixth in its
// table but numbered 122.
struct EnumValue {
  const char *name;
  uint32_t number;
};

// Values in the order they are added.
constexpr EnumValue kCommands[] = {
    {"IdentifyServer", 0},
    {"GetDataSet", 1},
    {"QueryDataSets", 2},
    {"DescribeDataSet", 3},
    {"RequestDocument", 6},
    {"GetSPF", 122},
    {"GetSPE", 123},
    {"AddDataSetReference", 100},
    {"AddDataSetReferenceCompleted", 101},
    {"RemoveDataSetReference", 102},
    {"RemoveDataSetReferenceCompleted", 103},
    {"GetLog", 4},
    {"GetLogCompleted", 104},
    {"ClearLog", 5},
    {"ClerLogCompleted", 105},
    {"RequestConfig", 106},
    {"RequestConfigCompleted", 107},
    {"UpdateConfig", 108},
    {"UpdateConfigCompleted", 109},
    {"SetServerStatus", 110},
    {"SetServerStatusCompleted", 111},
    {"RequestServerStatus", 112},
    {"ServerStatus", 113},
    {"UpdateDataSetList", 114},
    {"UpdateDataSetListCompleted", 115},
    {"GetDataSetList", 116},
    {"GetDataSetListCompleted", 117},
    {"RequestServerMessages", 118},
    {"ServerMessages", 119},
    {"ClearServerMessages", 120},
    {"ServerMessagesCleared", 121},
    {"ChangeBrowserMap", 124},
    {"ChangeBrowserMapCompleted", 125},
    {"XMLRequest", 126},
    {"XMLRequestCompleted", 127},
};
// Ties the command table to exactly 35 entries, so adding or removing a command without updating
// this count stops the build.
static_assert(sizeof kCommands / sizeof kCommands[0] == 35);

constexpr EnumValue kServerStatus[] = {{"on-line", 0}, {"off-line", 1}, {"user disabled", 2}};
constexpr EnumValue kDataSetForms[] = {{"Grid", 0},    {"Point", 1},    {"Picture", 2},
                                       {"Map", 3},     {"Database", 4}, {"Document", 5},
                                       {"Generic", 6}, {"SPF", 7},      {"SPE", 8}};
// Values are added in listed order, so Bool (12) is added before Binary (11); their numbers come
// from the table, not from their positions.
constexpr EnumValue kDataTypes[] = {{"I1", 0},  {"U1", 1},  {"I2", 2},      {"U2", 3},     {"I4", 4},
                                    {"U4", 5},  {"I8", 6},  {"U8", 7},      {"R4", 8},     {"R8", 9},
                                    {"String", 10}, {"Bool", 12}, {"Binary", 11}, {"Color", 13}};
constexpr EnumValue kByteOrders[] = {{"Intel", 0}, {"Motarola", 1}};
constexpr EnumValue kCompressionTypes[] = {{"LossLess", 0}, {"SemiLossy", 1}, {"Lossy", 2}, {"Native", 3},
                                           {"ECW", 4},      {"JPG", 5},       {"PNG", 6},   {"BMP", 7},
                                           {"PCX", 8},      {"TIF", 9},       {"TGA", 10},  {"IMG", 11}};

// Stores the token even when it is -1, so a failed step leaves -1 in its own slot. The false
// result then ends the caller's && chain, leaving later slots as they were before the chain.
bool Keep(int32_t *entry, int32_t token) {
  *entry = token;
  return token != -1;
}

// Stops at the first value that sAddEnumValue_META refuses with a non-zero status; values added
// before it stay in the store.
template <size_t N>
bool AddValues(META *meta, int32_t type, const EnumValue (&values)[N]) {
  for (const EnumValue &v : values)
    if (sAddEnumValue_META(meta, type, v.name, v.number) != 0) return false;
  return true;
}

// An enumeration in the class, followed at once by its values.
template <size_t N>
bool Enumeration(META *meta, int32_t *entry, const char *name, int32_t cls, const EnumValue (&values)[N]) {
  // The enumeration's token is kept first, so a failed enumeration adds no values. AddValues then
  // reads the token back through *entry.
  return Keep(entry, hCreateEnum_META(meta, name, cls, meta->tokens[kPdEnum])) && AddValues(meta, *entry, values);
}

}  // namespace

// Builds nodes in dependency order. DAP goes under core.Core; Data, Command and Types go under
// DAP; Objects goes under Types and DSEL under Objects. The enumerations come next, and the three
// attributes come last, because the Command attribute's type is the token of the Command
// enumeration.
int16_t sDAP_SCHEMA(META *meta, DAP_SCHEMA *schema) {
  TRACE_FRAME();
  Assert_SYS(meta != nullptr && schema != nullptr);
  // Initialises all 15 slots (60 bytes) before the core schema is built, so an early return still
  // leaves defined values in every slot.
  InitTokens_META(&schema->DAP, static_cast<int32_t>(sizeof *schema));
  QUARLEX_SCHEMA core;
  if (sQuarlex_SCHEMA(meta, &core) != 0) return 1;
  DAP_SCHEMA &s = *schema;
  const int32_t *t = meta->tokens;
  // The && chain short-circuits: if Types fails, for example, Objects, DSEL and every enumeration
  // and attribute after it are never created.
  const bool ok =
      Keep(&s.DAP, hCreateClass_SCHEMA(meta, core.Core, "DAP", "Data Access Protocol", nullptr, nullptr)) &&
      Keep(&s.Data, hCreateClass_SCHEMA(meta, s.DAP, "Data", "DAP Data", nullptr, nullptr)) &&
      Keep(&s.CommandClass, hCreateClass_SCHEMA(meta, s.DAP, "Command", "DAP control commands", nullptr, nullptr)) &&
      Keep(&s.Types, hCreateClass_SCHEMA(meta, s.DAP, "Types", "DAP Types", nullptr, nullptr)) &&
      Keep(&s.Objects, hCreateClass_SCHEMA(meta, s.Types, "Objects", "DAP Objects", nullptr, nullptr)) &&
      Keep(&s.DSEL, hCreateObjectType_SCHEMA(meta, s.Objects, "DSEL", "DSEL Class", nullptr, "DSEL")) &&
      Keep(&s.ID, core.ID) && Enumeration(meta, &s.Command, "Command", s.CommandClass, kCommands) &&
      Enumeration(meta, &s.ServerStatus, "ServerStatus", s.Types, kServerStatus) &&
      Enumeration(meta, &s.DataSetForm, "DataSetForm", s.Types, kDataSetForms) &&
      Enumeration(meta, &s.DataType, "DataType", s.Types, kDataTypes) &&
      Enumeration(meta, &s.ByteOrder, "ByteOrder", s.Types, kByteOrders) &&
      Keep(&s.CommandAttribute, hCreateAttribute_META(meta, "Command", s.CommandClass, s.Command)) &&
      Keep(&s.Identification, hCreateAttribute_META(meta, "Identification", s.CommandClass, s.ID)) &&
      Keep(&s.Password, hCreateAttribute_META(meta, "Password", s.CommandClass, t[kPdString]));
  return ok ? 0 : 1;
}

// Builds the core and DAP schemas itself, so it needs no earlier call. The selection class hangs
// under dap.DAP.
int16_t sDAP_Selection_SCHEMA(META *meta, DAP_SELECTION_SCHEMA *schema) {
  TRACE_FRAME();
  Assert_SYS(meta != nullptr && schema != nullptr);
  // 23 slots, 92 bytes.
  InitTokens_META(schema->tokens, static_cast<int32_t>(sizeof *schema));
  QUARLEX_SCHEMA core;
  DAP_SCHEMA dap;
  if (sQuarlex_SCHEMA(meta, &core) != 0 || sDAP_SCHEMA(meta, &dap) != 0) return 1;
  int32_t *e = schema->tokens;
  const int32_t *t = meta->tokens;
  // The Selection class and the compression enumeration must exist before the attribute table
  // below. Its initialiser copies e[kSelIPJType], e[kSelPLYType] and e[kSelCompressionType] when
  // it is built, so those slots must already hold real tokens.
  if (!Keep(&e[kSelSelection],
            hCreateClass_SCHEMA(meta, dap.DAP, "Selection", "Data selection requirements", nullptr, nullptr)) ||
      !Keep(&e[kSelIPJType], core.IPJ) || !Keep(&e[kSelPLYType], core.PLY) ||
      !Enumeration(meta, &e[kSelCompressionType], "CompressionType", e[kSelSelection], kCompressionTypes))
    return 1;
  // The attributes in the order they are made.
  const struct {
    // Picks the slot the token goes to, so creation order can differ from slot order: kSelIPJ is
    // slot 4 but is the tenth attribute made.
    DapSelectionEntry entry;
    const char *name;
    int32_t type;
  } attributes[] = {
      {kSelResolution, "Resolution", t[kPdR8]},
      {kSelSpatialAccuracy, "SpatialAccuracy", t[kPdR8]},
      {kSelDataSignificantFigures, "DataSignificantFigures", t[kPdR8]},
      {kSelWidth, "Width", t[kPdI4]},
      {kSelHeight, "Height", t[kPdI4]},
      {kSelWindowMinX, "WindowMinX", t[kPdR8]},
      {kSelWindowMinY, "WindowMinY", t[kPdR8]},
      {kSelWindowMaxX, "WindowMaxX", t[kPdR8]},
      {kSelWindowMaxY, "WindowMaxY", t[kPdR8]},
      {kSelIPJ, "IPJ", e[kSelIPJType]},
      {kSelArea, "Area", e[kSelPLYType]},
      {kSelRequireResolution, "RequireResolution", t[kPdBool]},
      {kSelRequireProjection, "RequireProjection", t[kPdBool]},
      {kSelRequestExtraInfo, "RequestExtraInfo", t[kPdBool]},
      {kSelMetaQuery, "MetaQuery", t[kPdString]},
      {kSelPictureQuality, "PictureQuality", e[kSelCompressionType]},
      {kSelQueryMaximum, "QueryMaximum", t[kPdI4]},
      {kSelVerticalMin, "VerticalMin", t[kPdR8]},
      {kSelVerticalMax, "VerticalMax", t[kPdR8]},
  };
  // Returns at the first attribute that cannot be made; the attributes before it stay in the store
  // and in their slots.
  for (const auto &a : attributes)
    if (!Keep(&e[a.entry], hCreateAttribute_META(meta, a.name, e[kSelSelection], a.type))) return 1;
  // Reached only when the class, the compression enumeration and all 19 attributes were found or
  // created.
  return 0;
}
