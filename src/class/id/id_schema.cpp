// The identity schema: the class ID under the core schema's Core, its five
// classes, the enumeration AuthLevel and the attributes of the identity's
// values.  Every builder finds what a stored identity holds already, so
// the schema is built again over every store an identity gets and only
// what is missing is added.
#include "id/id.h"
#include "meta/meta.h"
#include "sys/sys.h"

namespace {

// An attribute's owner indexes owners[] in sID_SCHEMA, so this order must match that array.
enum Owner : uint8_t { kIdentification, kPreferences, kConfiguration, kAuthorization };

struct Attribute {
  Owner owner;
  const char *name;
  int32_t type;  // a predefined slot, or -1 for AuthLevel
  bool editable;
};

// Entry i becomes schema.attributes[i]: 0..9 are Identification (info codes 4..14, without 9),
// 10..12 are preferences 0..2, 13..34 are configuration codes 0..21, and 35 is the authorization
// level.
constexpr Attribute kAttributes[kIdAttributeCount] = {
    {kIdentification, "First Name", kPdString, true},
    {kIdentification, "Middle Name", kPdString, true},
    {kIdentification, "Last Name", kPdString, true},
    {kIdentification, "Email Address", kPdString, true},
    {kIdentification, "Company Name", kPdString, true},
    {kIdentification, "City", kPdString, true},
    {kIdentification, "Country", kPdString, true},
    {kIdentification, "Password", kPdString, true},
    {kIdentification, "SecureToken", kPdString, true},
    {kIdentification, "Current Version", kPdString, false},
    {kPreferences, "Area Of Interest", kPdI4, true},
    {kPreferences, "Receive Marketing Material", kPdBool, true},
    {kPreferences, "Receive Technical Information", kPdBool, true},
    {kConfiguration, "CPU Number", kPdI4, false},
    {kConfiguration, "CPU Level", kPdI2, false},
    {kConfiguration, "CPU Revision", kPdI2, false},
    {kConfiguration, "CPU Mask", kPdI4, false},
    {kConfiguration, "CPU Architecture", kPdI2, false},
    {kConfiguration, "CPU Type", kPdI4, false},
    {kConfiguration, "RAM Page Size", kPdI4, false},
    {kConfiguration, "RAM Page Granularity", kPdI4, false},
    {kConfiguration, "RAM Min Address", kPdU4, false},
    {kConfiguration, "RAM Max Address", kPdU4, false},
    {kConfiguration, "Total Physical RAM", kPdI4, false},
    {kConfiguration, "Total Paging RAM", kPdI4, false},
    {kConfiguration, "Total Virtual RAM", kPdI4, false},
    {kConfiguration, "OS Major Version", kPdI4, false},
    {kConfiguration, "OS Minor Version", kPdI4, false},
    {kConfiguration, "OS Build Number", kPdI4, false},
    {kConfiguration, "OS Platform", kPdI4, false},
    {kConfiguration, "OS Service Pack", kPdString, false},
    {kConfiguration, "OS SP Major Version", kPdI2, false},
    {kConfiguration, "OS SP Minor Version", kPdI2, false},
    {kConfiguration, "OS Suite", kPdI2, false},
    {kConfiguration, "OS Product", kPdI2, false},
    {kAuthorization, "Authorization Level", -1, true},
};

// Each name's enumeration value is its index 0..3, the range sGetUserAuth_ID accepts.
constexpr const char *kLevels[] = {"Unknown", "Deny", "Verify", "Trust"};

// The token is stored even when it is -1, so a failed node shows in the table.
bool Keep(int32_t *entry, int32_t token) {
  *entry = token;
  return token != -1;
}

}  // namespace

int16_t sID_SCHEMA(META *meta, ID_SCHEMA *schema) {
  TRACE_FRAME();
  Assert_SYS(meta != nullptr && schema != nullptr);
  // Resets every token from ID through the attribute table. The size covers the whole struct.
  InitTokens_META(&schema->ID, static_cast<int32_t>(sizeof *schema));
  QUARLEX_SCHEMA core;
  if (sQuarlex_SCHEMA(meta, &core) != 0) return 1;
  ID_SCHEMA &s = *schema;
  // The builders run in order and stop at the first failure. Authorization is made as a table so
  // that it holds one item per server.
  if (!Keep(&s.ID, hCreateClass_SCHEMA(meta, core.Core, "ID", "ID Object", nullptr, nullptr)) ||
      !Keep(&s.Types, hCreateClass_SCHEMA(meta, s.ID, "Types", "ID Types", nullptr, nullptr)) ||
      !Keep(&s.Identification,
            hCreateClass_SCHEMA(meta, s.ID, "Identification", "User Identification", nullptr, nullptr)) ||
      !Keep(&s.Preferences, hCreateClass_SCHEMA(meta, s.ID, "Preferences", "User Preferences", nullptr, nullptr)) ||
      !Keep(&s.Configuration,
            hCreateClass_SCHEMA(meta, s.ID, "Configuration", "User Configuration", nullptr, nullptr)) ||
      !Keep(&s.Authorization,
            hCreateTable_SCHEMA(meta, s.ID, "Authorization", "Internet Authorization Level", nullptr, nullptr)))
    return 1;
  const int32_t *t = meta->tokens;
  // AuthLevel lives under Types and is based on the predefined enumeration type.
  if (!Keep(&s.AuthLevel, hCreateEnum_META(meta, "AuthLevel", s.Types, t[kPdEnum]))) return 1;
  for (uint32_t value = 0; value < 4; ++value)
    if (sAddEnumValue_META(meta, s.AuthLevel, kLevels[value], value) != 0) return 1;
  const int32_t owners[] = {s.Identification, s.Preferences, s.Configuration, s.Authorization};
  for (int32_t i = 0; i < kIdAttributeCount; ++i) {
    const Attribute &a = kAttributes[i];
    // A type of -1 selects the AuthLevel enumeration built above.
    const int32_t type = a.type == -1 ? s.AuthLevel : t[a.type];
    if (!Keep(&s.attributes[i], hCreateAttribute_META(meta, a.name, owners[a.owner], type))) return 1;
    const uint32_t no = 0;
    // Read-only attributes get Editable set to false; editable ones keep the store's default.
    if (!a.editable && sSetAttribValue_META(meta, s.attributes[i], t[kPdEditable], t[kPdBool], &no) != 0) return 1;
  }
  return 0;
}
