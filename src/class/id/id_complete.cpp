// Completing the live identity: the older per-user settings it lacks are
// taken over from the application object's user settings registry (and the
// name and e-mail address from the user's first mail account), and the
// running computer's facts are recorded.  The registry is changed in
// memory only; its file is never written, so no file loses an entry.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "ap/ap.h"
#include "ap/ap_services.h"
#include "gs/gs.h"
#include "id/id.h"
#include "id/id_local.h"
#include "port/port_osversion.h"
#include "port/port_sysfacts.h"
#include "reg/reg.h"
#include "sync/sync.h"
#include "sys/sys.h"

namespace {

constexpr int32_t kTextBytes = 1040;
constexpr const char *kMailAccount = "Software\\Microsoft\\Internet Account Manager\\Accounts\\00000001";
constexpr const char *kServerPrefix = "Server_Authorization_";
// This is the length of kServerPrefix.
constexpr size_t kServerPrefixLength = 21;

// An area's index in this list is its stored Area Of Interest value; "Marine", for example, stores
// 4.
constexpr const char *kAreas[] = {"Agriculture",
                                  "Archeology",
                                  "Environmental",
                                  "Exploration Geology or Geochemistry",
                                  "Marine",
                                  "Mineral Exploration Geophysics",
                                  "Oil and Gas Exploration",
                                  "Remote Sensing",
                                  "UXO Detection",
                                  "Other"};
// An empty text or one that names no area is stored as "Other".
constexpr int32_t kOtherArea = 9;

// The older entry as text; false when the registry cannot be read.
bool Read(REG *reg, const char *key, std::string *text) {
  char buffer[kTextBytes];
  buffer[0] = 0;
  // An entry that cannot be read counts as a failure, not as an empty default.
  if (sGet_REG(reg, key, buffer, static_cast<int16_t>(sizeof buffer)) != 0) return false;
  *text = buffer;
  return true;
}

// A null value removes the entry. Returns true on success.
bool Remove(REG *reg, const char *key) { return sSet_REG(reg, key, nullptr) == 0; }

// A string value of the user's first mail account, empty when missing.
std::string MailValue(const char *name) {
  // Reads the current user's system registry. Any failure gives an empty text.
  char buffer[kTextBytes];
  if (sRegistryGetVal_SYS(kRegCurrentUser_SYS, kMailAccount, name, kRegString_SYS, buffer, sizeof buffer) != 0)
    return {};
  return buffer;
}

// A decimal integer as the older settings wrote it: leading white space and
// one sign, digits up to the first other character; no digits give 0.
int64_t Decimal(const std::string &text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  // Digits stop once the value reaches 2^40, so the int64 cannot overflow. " -2000x" gives -2000
  // and "abc" gives 0.
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && value < (int64_t{1} << 40); ++i)
    value = value * 10 + (text[i] - '0');
  return negative ? -value : value;
}

// Older values 1000, 2000 and 3000 become deny, verify and trust, and 4000 becomes unknown.
// Anything else gives -1, and that server is skipped.
int32_t TrustLevel(int64_t older) {
  switch (older) {
    case 1000: return 1;
    case 2000: return 2;
    case 3000: return 3;
    case 4000: return 0;
    default: return -1;
  }
}

// Clamps instead of wrapping; for example, 5,000,000,000 bytes of RAM stores INT32_MAX.
int32_t Saturate32(uint64_t value) {
  return static_cast<int32_t>(value > INT32_MAX ? INT32_MAX : value);
}
int16_t Saturate16(uint64_t value) {
  return static_cast<int16_t>(value > INT16_MAX ? INT16_MAX : value);
}
uint32_t SaturateU32(uint64_t value) {
  return static_cast<uint32_t>(value > UINT32_MAX ? UINT32_MAX : value);
}

}  // namespace

// Each value is filled only when the identity lacks it. The older entry is read, removed and
// stored. The first failure returns 1, and the values already moved stay moved.
int16_t sMigrationID(ID *id) {
  TRACE_FRAME();
  AssertTag_SYS(id, kTag_ID);
  IdGuard guard(id);
  REG *reg = hGethREG_AP(id->ap);
  if (!reg) return 1;
  static constexpr struct {
    const char *key;
    int32_t code;
    const char *mail;
  } kInfo[] = {{"USERINFO_NAME", kIdFullName, "SMTP Display Name"},
               {"USERINFO_EMAIL", kIdEmail, "SMTP Email Address"},
               {"USERINFO_CITY", kIdCity, nullptr},
               {"USERINFO_COUNTRY", kIdCountry, nullptr},
               {"USERINFO_PASSWORD", kIdPassword, nullptr},
               {"TIS_UPDATE_VALUE", kIdCurrentVersion, nullptr}};
  for (const auto &row : kInfo) {
    // The getter writes up to 1040 bytes.
    char held[kTextBytes];
    // A value already held is skipped, so running this again overwrites nothing. For the full
    // name, any stored part counts as held.
    if (sGetUserInfo_ID(id, row.code, held) == 0) continue;
    std::string value;
    if (!Read(reg, row.key, &value) || !Remove(reg, row.key)) return 1;
    // Only the name and the e-mail address fall back to the mail account, and only when the older
    // entry is empty.
    if (value.empty() && row.mail) value = MailValue(row.mail);
    if (sSetUserInfo_ID(id, row.code, value.c_str()) != 0) return 1;
  }
  int32_t area = 0;
  if (sGetUserPref_ID(id, kIdAreaOfInterest, &area) != 0) {
    std::string text;
    if (!Read(reg, "USERINFO_INTEREST", &text) || !Remove(reg, "USERINFO_INTEREST")) return 1;
    // The match is exact and case-sensitive; an empty text or one matching no area stores 9.
    area = kOtherArea;
    for (int32_t i = 0; i < 10; ++i)
      if (text == kAreas[i]) area = i;
    if (sSetUserPref_ID(id, kIdAreaOfInterest, &area) != 0) return 1;
  }
  static constexpr struct {
    const char *key;
    int32_t code;
  } kFlags[] = {{"USERINFO_MARKET", kIdMarketing}, {"USERINFO_TECHINFO", kIdTechnical}};
  for (const auto &row : kFlags) {
    int16_t flag = 0;
    if (sGetUserPref_ID(id, row.code, &flag) == 0) continue;
    std::string text;
    if (!Read(reg, row.key, &text) || !Remove(reg, row.key)) return 1;
    // Any non-empty text, even "0", sets the flag.
    flag = text.empty() ? 0 : 1;
    if (sSetUserPref_ID(id, row.code, &flag) != 0) return 1;
  }
  SREG *entries = hCreat_SREG(reg);
  if (!entries) return 1;
  int16_t status = 0;
  for (HASHENTRY *entry = hNext_SREG(entries); entry && status == 0; entry = hNext_SREG(entries)) {
    const char *key = szGetKey_REG(entry);
    // The prefix is compared ignoring case. A key that is only the prefix yields an empty server
    // name.
    if (!key || std::strlen(key) < kServerPrefixLength || strnicmp_SYS(key, kServerPrefix, kServerPrefixLength) != 0)
      continue;
    std::string server(key + kServerPrefixLength);
    // ASCII is lowercased, so "Server_Authorization_Host.Example" = "3000" stores level 3 under
    // "host.example".
    for (char &c : server)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const char *value = szGetValue_REG(entry);
    // A missing value reads as an empty text, which gives 0 and then -1, so it is skipped.
    const int32_t level = TrustLevel(Decimal(value ? value : ""));
    // A failure ends the loop at its next test, and the iterator is still destroyed.
    if (level != -1 && sSetUserAuth_ID(id, server.c_str(), level) != 0) status = 1;
  }
  Destr_SREG(entries);
  return status;
}

// Rewrites the version and the computer's facts on every call. The lock is held throughout.
int16_t sSnapshotID(ID *id) {
  TRACE_FRAME();
  AssertTag_SYS(id, kTag_ID);
  IdGuard guard(id);
  if (sSetUserInfo_ID(id, kIdCurrentVersion, "7.0 (J7)") != 0) return 1;
  const port::SystemFacts f = port::QuerySystemFacts();
  // Values wider than their attributes saturate rather than wrap.
  const int32_t processors = Saturate32(f.processors), mask = Saturate32(f.activeMask);
  const int16_t level = Saturate16(f.level), revision = Saturate16(f.revision),
                architecture = Saturate16(f.architecture);
  const int32_t type = Saturate32(f.type), page = Saturate32(f.pageSize), granularity = Saturate32(f.granularity);
  const uint32_t low = SaturateU32(f.minAddress), high = SaturateU32(f.maxAddress);
  const int32_t physical = Saturate32(f.physical), paging = Saturate32(f.paging),
                virtualBytes = Saturate32(f.virtualBytes);
  // The order and widths match configuration codes 0..12: int32 for I4, int16 for I2, and uint32
  // for the two U4 addresses.
  const void *system[] = {&processors, &level, &revision, &mask, &architecture, &type, &page,
                          &granularity, &low,  &high,     &physical, &paging, &virtualBytes};
  for (int32_t code = 0; code <= 12; ++code)
    if (sSetUserConfig_ID(id, code, system[code]) != 0) return 1;
  port::OsVersion version;
  // The extended query is tried first and the basic one second. If both fail, zeros and an empty
  // service pack are stored.
  const bool extended = port::QueryOsVersion(true, &version);
  if (!extended && !port::QueryOsVersion(false, &version)) version = port::OsVersion{0, 0, 0, 0, "", 0, 0, false};
  const int32_t major = Saturate32(version.major), minor = Saturate32(version.minor),
                build = Saturate32(version.build), platform = Saturate32(version.platform);
  char servicePack[kTextBytes];
  strcpy_GS(servicePack, version.servicePack.c_str(), sizeof servicePack);
  // Codes 13..17 are major, minor, build, platform and the service pack text.
  const void *os[] = {&major, &minor, &build, &platform, servicePack};
  for (int32_t code = 13; code <= 17; ++code)
    if (sSetUserConfig_ID(id, code, os[code - 13]) != 0) return 1;
  // Service pack versions come only from the extended query. Codes 20 and 21 are never written
  // here.
  if (extended) {
    const int16_t spMajor = Saturate16(version.servicePackMajor), spMinor = Saturate16(version.servicePackMinor);
    if (sSetUserConfig_ID(id, 18, &spMajor) != 0 || sSetUserConfig_ID(id, 19, &spMinor) != 0) return 1;
  }
  return 0;
}
