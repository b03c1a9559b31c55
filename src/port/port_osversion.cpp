/*
 * Answers version queries from the kernel release that uname reports, or from a record and failure
 * flag installed through the seam; one mutex guards both.
 */
#include "port/port_osversion.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <mutex>
#include <optional>

#include "port/port_seam.h"

namespace port {
namespace {

std::mutex g_lock;
std::optional<OsVersion> g_injected;
bool g_fails = false;

OsVersion HostVersion() {
  OsVersion v;
  struct utsname name;
  if (uname(&name) == 0) {
    char *end = nullptr;
    // A release such as "6.1.0-rc2" gives major 6, minor 1, build 0; parsing stops at the first
    // number not followed by a dot.
    v.major = static_cast<uint32_t>(std::strtoul(name.release, &end, 10));
    if (end && *end == '.') v.minor = static_cast<uint32_t>(std::strtoul(end + 1, &end, 10));
    if (end && *end == '.') v.build = static_cast<uint32_t>(std::strtoul(end + 1, &end, 10));
  }
  // The host is the newest system there is: an old kernel's numbers must not
  // make it look like an old Windows release.
  if (v.major < 6) {
    v.major = 6;
    v.minor = 0;
  }
  return v;
}

}  // namespace

bool QueryOsVersion(bool extended, OsVersion *version) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_fails) return false;
  OsVersion v = g_injected ? *g_injected : HostVersion();
  // A record marked without its extended form fails only extended queries.
  if (extended && !v.extendedAvailable) return false;
  *version = v;
  return true;
}

void SetOsVersionOverride(std::optional<OsVersion> version, bool queryFails) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_injected = std::move(version);
  g_fails = queryFails;
}

std::string OsDescription() {
  struct utsname name;
  // A failed uname still gives a name, with no release.
  if (uname(&name) != 0) return "Linux";
  return std::string(name.sysname) + " " + name.release;
}

}  // namespace port
