/*
 * Gathers the machine facts from Linux sources, each read on its own: the calling thread's CPU
 * affinity, uname's machine string, the x86 fields of /proc/cpuinfo, the page size, the lowest
 * mapping address and sysinfo memory counts. A failed read mostly leaves its fields at the
 * struct's zero defaults, but a failed uname gives the unknown architecture.
 */
#include "port/port_sysfacts.h"

#include <sched.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace port {
namespace {

// The value of the first "key : value" line of /proc/cpuinfo, -1 when none.
long CpuInfo(const char *key) {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  const size_t length = std::strlen(key);
  while (std::getline(in, line)) {
    if (line.compare(0, length, key) != 0) continue;
    const size_t colon = line.find(':');
    // The key may be followed only by blanks before the colon, so "model" skips a "model name :
    // ..." line, whose first non-blank after the key is 'n'.
    if (colon == std::string::npos || line.find_first_not_of(" \t", length) != colon) continue;
    return std::strtol(line.c_str() + colon + 1, nullptr, 10);
  }
  return -1;
}

uint64_t MinimumMapAddress() {
  std::ifstream in("/proc/sys/vm/mmap_min_addr");
  uint64_t value = 0;
  if (in >> value) return value;
  return 0;
}

}  // namespace

SystemFacts QuerySystemFacts() {
  SystemFacts f;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    f.processors = static_cast<uint64_t>(CPU_COUNT(&set));
    for (int cpu = 0; cpu < 64; ++cpu)
      if (CPU_ISSET(cpu, &set)) f.activeMask |= uint64_t{1} << cpu;
  }
  struct utsname name;
  const std::string machine = uname(&name) == 0 ? name.machine : "";
  const bool x86 = machine == "x86_64" || (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86");
  if (machine == "x86_64") {
    f.architecture = 9;
    f.type = 8664;
  } else if (x86) {
    f.architecture = 0;
    // The digit after 'i' picks the type: "i386" gives 386, "i486" 486, and "i586" or "i686" fall
    // to 586.
    f.type = machine[1] == '3' ? 386 : machine[1] == '4' ? 486 : 586;
  } else if (machine == "aarch64") {
    f.architecture = 12;
  } else {
    f.architecture = 0xFFFF;
  }
  if (x86) {
    const long family = CpuInfo("cpu family"), model = CpuInfo("model"), stepping = CpuInfo("stepping");
    if (family >= 0) f.level = static_cast<uint32_t>(family);
    if (model >= 0 && stepping >= 0) f.revision = static_cast<uint32_t>((model & 0xFF) << 8 | (stepping & 0xFF));
  }
  // Must run before maxAddress, which subtracts the page size; with 4096-byte pages on 64-bit,
  // maxAddress is 2^47 - 1 - 4096 = 0x7FFFFFFFEFFF.
  const long page = sysconf(_SC_PAGESIZE);
  if (page > 0) f.pageSize = f.granularity = static_cast<uint64_t>(page);
  f.minAddress = MinimumMapAddress();
  // The top of the user half of a 48-bit address space on 64-bit systems.
  f.maxAddress = sizeof(void *) == 8 ? (uint64_t{1} << 47) - 1 - f.pageSize : 0xBFFFFFFFu;
  f.virtualBytes = f.maxAddress + 1 - f.minAddress;
  struct sysinfo info;
  if (sysinfo(&info) == 0) {
    // sysinfo counts in units of mem_unit bytes; a zero unit is taken as 1.
    const uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    f.physical = static_cast<uint64_t>(info.totalram) * unit;
    f.paging = f.physical + static_cast<uint64_t>(info.totalswap) * unit;
  }
  return f;
}

}  // namespace port
