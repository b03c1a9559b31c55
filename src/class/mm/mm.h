// mm: the virtual memory manager.
//
// The manager hands out blobs, 64 KiB units of memory, by handle.  A blob
// lives in a section (a 64 MiB file: section 0 in memory the system may
// swap out, the others in swap files of the temporary folder) and is mapped
// into the address space only while it is locked, through a bounded set of
// memory blobs (mapping slots) recycled in least-recently-used order.  The
// entry points forward through a table of 13 entries bound once per process
// at process attach; the one implementation carries the prefix X_.
//
// The maximum blobs bound what may be managed, but a manager's tables grow
// as blobs and memory blobs come into use: creation only clears a directory
// of one pointer per section the maximum needs.
//
// Misuse (a bad handle, freeing a locked blob, more than 255 locks, every
// memory blob locked) is fatal, after the manager's state has been written
// to "abortfile.mmdump"; exhausted virtual memory and failed swap files are
// error records on the calling thread.
#pragma once
#include <cstdint>

struct AP;
struct MM;

constexpr uint32_t kTag_MM = 0x4D532020;
constexpr int32_t kBlockSize_MM = 4096;
constexpr int32_t kBlocksPerBlob_MM = 16;
constexpr int32_t kBlobSize_MM = 65536;
constexpr int32_t kBlobsPerSection_MM = 1024;
constexpr int32_t kSections_MM = 4096;

// Binds the entry table (once per process); called by process attach.
void InitMM_SYS();
void BindMM_SYS();

// Entry 0: the process-wide memory figure in megabytes that replaces the
// physical memory when positive.
void SetPhysicalMegs_MM(int16_t megabytes);
// Entry 1: a new manager, or null when its control block cannot be made.
// The application object passes 1 as the second value, which is not read.
MM *hCreat_MM(AP *ap, int32_t reserved = 0);
// Entry 2.
void Destr_MM(MM *mm);
// Entry 3: 0 with a blob handle, 1 with an error record (20049 no free
// blob, 20052 swap file cannot be sized, 20054 section cannot be made).
int16_t sAlloc_MM(MM *mm, uint32_t *handle);
// Entry 4: the blob's bytes are cleared, so that it reads as zeros when it
// is handed out again, as a blob never used does.
void Free_MM(MM *mm, uint32_t handle);
// Entry 5: maps and locks the blob; the address of its 4096-byte block
// (0 to 15).  The blob stays mapped until every lock is undone.
void *Lock_MM(MM *mm, uint32_t handle, int16_t block);
// Entry 6: modified is 0 or 1; the block is not read.
void UnLock_MM(MM *mm, uint32_t handle, int16_t block, int16_t modified);
// Entry 7: a mapped, unlocked blob counts as just used.
void Refresh_MM(MM *mm, uint32_t handle);
// Entry 8: bytes of the allocated blobs (64-bit: the count of blobs of the
// largest memory size times the blob size does not fit 32 bits).
uint64_t ulSize_MM(MM *mm);
// Entry 9: 65536.
uint32_t ulBlobSize_MM(MM *mm);
// Entry 12: writes the manager's state to "abortfile.mmdump" in the current
// folder, with the other threads parked while it is written.  It allocates
// nothing, so that it can run on the fatal path.
void Dump_MM(MM *mm);

// The machine queries the manager is sized from.
// kind: 4 on x86-64, else 0 (386), 1 (486), 2 (586) or -1.
void GetProcessorInfo_SYS(int16_t *kind, int16_t *count);
struct MEMORYSTATUS_SYS {
  int16_t load;
  uint64_t totalPhysical;
  uint64_t availablePhysical;
  uint64_t totalVirtual;
  uint64_t availableVirtual;
  uint64_t totalPageFile;
  uint64_t availablePageFile;
};
void GetMemoryStatus_SYS(MEMORYSTATUS_SYS *status);
// Whether the processor has MMX; asked once per process (process slot 101).
int16_t bMMX_SYS();
// Test hook: bMMX_SYS answers value (0 or 1) from now on, so that both
// colour-blend paths can run on one machine; -1 asks the processor again.
void OverrideMMX_SYS(int16_t value);
