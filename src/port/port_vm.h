// Portability layer: memory sections for the memory manager, and the
// machine facts it is sized from.
//
// A section is a file whose pieces are mapped into the address space one
// view at a time.  Sections are never reachable by name: an anonymous
// memory file stands for the system paging file, and a swap file is
// unlinked as soon as it is open, so that it disappears with the process at
// the latest.  Failures are plain results with the system's error code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace port {

struct VmSection;

// An anonymous section of size bytes in memory the system may swap out;
// null (with *error) on failure.
VmSection *CreateMemorySection(uint64_t size, int32_t *error);

enum class SwapOpen { Opened, Exists, Failed };
// Opens a swap file for a section.  create: the file is made exclusively
// (mode 0600, never through a symbolic link); otherwise it must be an
// existing empty regular file of this user (a name reserved by the
// temporary-name service).  Either way the name is removed at once.
SwapOpen OpenSwapFile(const std::string &path, bool create, VmSection **section, int32_t *error);
// Reserves size bytes of disk for the swap file, so that writing through a
// view never finds the disk full.  False (with *error) on failure.
bool SizeSwapFile(VmSection *section, uint64_t size, int32_t *error);
void CloseSection(VmSection *section);

// A read-write view of size bytes of the section from offset (a multiple of
// the page size); null (with *error) on failure.
void *MapView(VmSection *section, uint64_t offset, size_t size, int32_t *error);
void UnmapView(void *view, size_t size);
// Makes the size bytes of the section from offset (multiples of the page
// size) read as zeros in the file, a swap file keeping its disk reserved;
// views of them see the zeros.  False (with *error) when the file cannot be
// cleared.
bool ClearSection(VmSection *section, uint64_t offset, size_t size, int32_t *error);

// The machine: the memory status as the Windows extended memory status
// gives it (load in percent; total and available physical memory, address
// space and commit limit, in bytes).
struct MemoryStatus {
  uint32_t load;
  uint64_t totalPhysical;
  uint64_t availablePhysical;
  uint64_t totalVirtual;
  uint64_t availableVirtual;
  uint64_t totalPageFile;
  uint64_t availablePageFile;
};
bool GetMemoryStatus(MemoryStatus *status);
// Processors that are on line (at least 1).
int32_t ProcessorCount();
// The processor architecture as Windows numbers it (9 x86-64, 0 x86, 0xFFFF
// unknown) and, for x86, the processor type (386, 486, 586).
void ProcessorKind(int32_t *architecture, int32_t *type);
// The standard feature flags (EDX of processor-identification leaf 1);
// false when the processor cannot be asked.
bool ProcessorFeatures(uint32_t *edx);

}  // namespace port
