// Portability layer: the operating system's version record.
//
// The running Linux host answers as the newest system of the NT platform,
// with the kernel's major and minor version and no service pack.  The seam
// (port_seam.h) puts any record in its place.
#pragma once
#include <cstdint>
#include <string>

namespace port {

constexpr uint32_t kPlatformWin32s = 0;
constexpr uint32_t kPlatformWindows9x = 1;
constexpr uint32_t kPlatformNT = 2;

struct OsVersion {
  uint32_t platform = kPlatformNT;
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t build = 0;
  std::string servicePack;  // e.g. "Service Pack 6", or " C" on the 9x platform
  uint16_t servicePackMajor = 0;
  uint16_t servicePackMinor = 0;
  bool extendedAvailable = true;  // false: only the plain record can be read
};

// The version record; false when none can be read.
bool QueryOsVersion(bool extended, OsVersion *version);
// The host's own name and release, e.g. "Linux 6.1.0".
std::string OsDescription();

}  // namespace port
