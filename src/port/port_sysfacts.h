// Portability layer: facts of the running computer in the shape of the
// system-information and memory-status records the platform keeps.
//
// Processors are those the process may run on (its affinity); the
// processor level, revision, architecture and type follow the x86 family,
// model and stepping of /proc/cpuinfo; memory counts come from sysinfo().
// Every value is 64-bit here: callers that keep 32-bit values saturate.
#pragma once
#include <cstdint>

namespace port {

struct SystemFacts {
  uint64_t processors = 0;     // CPUs in the process's affinity
  uint64_t activeMask = 0;     // affinity bits of CPUs 0..63
  uint32_t level = 0;          // "cpu family"
  uint32_t revision = 0;       // model << 8 | stepping
  uint32_t architecture = 0;   // 0 x86, 9 x86-64, 12 ARM64, 0xFFFF other
  uint32_t type = 0;           // 386, 486, 586 or 8664 (x86-64); 0 other
  uint64_t pageSize = 0;
  uint64_t granularity = 0;    // the unit of mappings: the page size
  uint64_t minAddress = 0;     // the lowest address a mapping may take
  uint64_t maxAddress = 0;     // the highest user address
  uint64_t physical = 0;       // bytes of RAM
  uint64_t paging = 0;         // RAM and swap, the most that can be committed
  uint64_t virtualBytes = 0;   // the user address space
};

// The facts; fields that cannot be read stay 0.
SystemFacts QuerySystemFacts();

}  // namespace port
