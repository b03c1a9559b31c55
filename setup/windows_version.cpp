/*
 * Maps the system's version record onto the setup program's version ids and names. GetOSId prefers
 * the extended record, falls back to the plain one, and hands the record to the 9x or NT table by
 * platform; NT 4 with service pack 6 also looks for the hotfix key in the registry. GetOSName and
 * IsOSSupported are built on that id, so each call reads the record again.
 */
#include "windows_version.h"

#include "port/port_osversion.h"
#include "port/port_process.h"
#include "setup_registry.h"

namespace {

// The hotfix that turns NT 4 service pack 6 into 6a.
constexpr char16_t kHotfixKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Hotfix\\Q246009";

// The 9x tables judge the service-pack text by this one character; '\0' when the text is shorter.
char SecondCharacter(const std::string &text) { return text.size() > 1 ? text[1] : '\0'; }

bool EqualsIgnoringAsciiCase(const std::string &text, const char *other) {
  size_t i = 0;
  for (; i < text.size() && other[i] != '\0'; ++i) {
    char c = text[i];
    char d = other[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (d >= 'A' && d <= 'Z') d = static_cast<char>(d - 'A' + 'a');
    if (c != d) return false;
  }
  return i == text.size() && other[i] == '\0';
}

int32_t Windows9xId(const port::OsVersion &v) {
  if (v.major == 4 && v.minor == 0) {
    const char c = SecondCharacter(v.servicePack);
    // Version 4.0 with "B" or "C" in that place is 10 ("Windows 95 osr2"), otherwise 5.
    return c == 'C' || c == 'B' ? 10 : 5;
  }
  if (v.major == 4 && v.minor == 10) return SecondCharacter(v.servicePack) == 'A' ? 20 : 15;
  if (v.major == 4 && v.minor == 90) return 25;
  // Example: 4.95 or 5.0 on this platform gives 100; anything below 4.0 gives 0.
  if (v.major > 4 || (v.major == 4 && v.minor > 90)) return 100;
  return 0;
}

int32_t NtId(const port::OsVersion &v) {
  if (v.major < 4) return 0;
  if (v.major == 4) {
    // The whole text must match, ignoring ASCII case: "service pack 6" matches, "Service Pack 5"
    // gives 30.
    if (!EqualsIgnoringAsciiCase(v.servicePack, "Service Pack 6")) return 30;
    // Only whether the key opens counts; it is opened through the seam's registry.
    return setup::OpenKey(kHotfixKey) != nullptr ? 40 : 35;
  }
  if (v.major > 5) return 100;
  switch (v.minor) {
    case 0:
      // Example: 5.0 with service pack 2 gives 45 + 10 = 55, "Windows 2000 Sp2"; 4 or more gives
      // 65.
      return v.servicePackMajor >= 4 ? 65 : 45 + 5 * v.servicePackMajor;
    case 1:
      // Example: 5.1 with service pack 1 gives 80, "Windows XP Sp1".
      return v.servicePackMajor >= 2 ? 85 : 75 + 5 * v.servicePackMajor;
    case 2:
      return 90;
    default:
      return 100;
  }
}

}  // namespace

int32_t GetOSId() {
  port::OsVersion version;
  if (!port::QueryOsVersion(true, &version)) {
    if (!port::QueryOsVersion(false, &version)) return 0;
    // The plain record has no service-pack numbers.
    version.servicePackMajor = 0;
    version.servicePackMinor = 0;
  }
  switch (version.platform) {
    case port::kPlatformWindows9x:
      return Windows9xId(version);
    case port::kPlatformNT:
      return NtId(version);
    default:  // Win32s, and any platform we do not know
      return 0;
  }
}

std::u16string OSNameOf(int32_t id) {
  switch (id) {
    case 0: return u"Not Valid Operating System";
    case 5: return u"Windows 95";
    case 10: return u"Windows 95 osr2";
    case 15: return u"Windows 98";
    case 20: return u"Windows 98 Second Edition";
    case 25: return u"Windows ME";
    case 30: return u"Windows NT 4";
    case 35: return u"Windows NT 4 Sp6";
    case 40: return u"Windows NT 4 Sp6a";
    case 45: return u"Windows 2000";
    case 50: return u"Windows 2000 Sp1";
    case 55: return u"Windows 2000 Sp2";
    case 60: return u"Windows 2000 Sp3";
    case 65: return u"Windows 2000 Sp4";
    case 75: return u"Windows XP";
    case 80: return u"Windows XP Sp1";
    case 85: return u"Windows XP Sp2";
    case 90: return u"Windows Server 2003";
    case 100: return u"Unknown Windows version";
    default: return u"Error";
  }
}

std::u16string GetOSName() { return OSNameOf(GetOSId()); }

bool IsOSSupported() {
  const int32_t id = GetOSId();
  // 80, 85, 90 and 100: XP with service pack 1 or 2, Server 2003, and any newer version.
  return id == 80 || id == 85 || id == 90 || id == 100;
}

void RebootSystem() {
  try {
    // Any exception is swallowed so that the caller carries on.
    port::RequestRestart();
  } catch (...) {
  }
}
