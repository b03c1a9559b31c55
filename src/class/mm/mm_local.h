// The memory manager's control block and the helpers its files share.
#pragma once
#include <atomic>
#include <cstdint>

#include "mm/mm.h"

struct SYNC;
namespace port {
struct VmSection;
}

// Blob table words: the top four bits say what the blob is.
constexpr uint32_t kFlagMask_MM = 0xF0000000u;
constexpr uint32_t kValueMask_MM = 0x0FFFFFFFu;
constexpr uint32_t kNeverUsed_MM = 0x20000000u;  // + next free blob
constexpr uint32_t kReleased_MM = 0x40000000u;   // + next free blob
constexpr uint32_t kAllocated_MM = 0x80000000u;  // allocated, not mapped
constexpr uint32_t kMapped_MM = 0x10000000u;     // + memory blob
constexpr uint32_t kEndOfList_MM = 0x0FFFFFFFu;

// Memory-blob state.  The mapped blob's handle needs 22 bits with the
// largest memory size, more than the 20 bits below the lock count of a
// 32-bit word, so the state is a 64-bit word: the high half is the 32-bit
// layout (lock count in bits 20 to 27, modified 0x40000000, not in use
// 0x80000000) with an empty handle field, the low half the whole handle.
constexpr uint64_t kStateHigh_MM = uint64_t{1} << 32;
constexpr uint64_t kStateNeverUsed_MM = 0x80000000u * kStateHigh_MM + 2;
constexpr uint64_t kStateEmptied_MM = 0x80000000u * kStateHigh_MM + 1;
constexpr uint64_t kStateNotInUse_MM = 0x80000000u * kStateHigh_MM;
constexpr uint64_t kStateModified_MM = 0x40000000u * kStateHigh_MM;
constexpr uint64_t kStateLockOne_MM = 0x00100000u * kStateHigh_MM;
constexpr uint64_t kStateLockMask_MM = 0x2FF00000u * kStateHigh_MM;
constexpr int32_t kStateLockShift_MM = 52;
constexpr uint32_t kMaxLocks_MM = 255;

// Memory-blob stamps.
constexpr uint32_t kStampEmpty_MM = 0xFFFFFFFEu;
constexpr uint32_t kStampLocked_MM = 0xFFFFFFFFu;

// The blob table grows with use, one chunk at a time: a chunk holds what
// the manager keeps for one section, its file and the spin lock of its
// creation, and the words and spin locks of its 1024 blobs side by side.
// Only allocation makes chunks: the free list reaches the blobs never
// handed out in order, and a chunk is made, under the manager's lock, when
// the list first reaches one of its blobs.  A blob of a chunk not made is
// free and never handed out, with the word creation would have given it,
// and its section is not made either, so every other reader treats its
// handle as a bad one and makes nothing.  A chunk, once published, stays
// until the manager is destroyed.
constexpr uint32_t kBlobsPerChunk_MM = kBlobsPerSection_MM;
// A blob's touched word has bit b set once block b has been locked since
// the blob's bytes were last all zero (never used, or cleared when freed);
// it is read and written under the blob's spin lock.  Freeing clears just
// those blocks: the others still read as zeros.
struct BlobSlot_MM {
  uint32_t word;
  uint32_t spin;
  uint32_t touched;
};
struct BlobChunk_MM {
  port::VmSection *section;
  uint32_t sectionSpin;
  BlobSlot_MM slots[kBlobsPerChunk_MM];
};

// The views of the last freed blobs stay mapped, cleared, for the next
// owner of their blob: taking the pages out of a view and faulting them in
// again for the next owner cost far more than clearing them.  Freed blobs
// are handed out again last freed first, so the newest views are the ones
// wanted; at most this many are kept (and never more than the memory blobs),
// the oldest unmapped when a newer one comes.  They hold no memory of their
// own: a freed blob's pages belong to its section either way.
constexpr uint32_t kFreedViews_MM = 64;
struct FreedView_MM {
  uint32_t handle;
  void *view;
};

struct MM {
  AP *ap;
  std::atomic<uint32_t> allocated;
  uint32_t freeHead;
  uint32_t memoryMegs;
  uint32_t blocksPerBlob;
  uint32_t blobsPerSection;
  uint32_t blobSize;
  uint32_t memoryBlobs;
  uint32_t maxBlobs;
  uint32_t limit;
  std::atomic<uint32_t> lru;
  // One chunk pointer per section the maximum blobs need, null until made.
  BlobChunk_MM **chunks;
  uint32_t chunkCount;
  // Memory blobs are taken in index order, so the ones ever used are the
  // first memoryUsed; their words are set when they are first taken, and
  // the words beyond are not read (those memory blobs are never used,
  // empty and unlocked).  memoryGrowth guards the taking of the next one.
  std::atomic<uint32_t> memoryUsed;
  uint32_t memoryGrowth;
  uint64_t *memoryState;
  uint32_t *memoryStamp;
  uint32_t *memorySpin;
  int16_t multiprocessor;
  void **views;
  SYNC *sync;
  std::atomic<uint32_t> swapFiles;  // sections in swap files, for error texts
  // Views of freed blobs, oldest first, with the spin lock that guards them
  // (taken last, after any other).
  FreedView_MM freedViews[kFreedViews_MM];
  uint32_t freedCount;
  uint32_t freedLimit;
  uint32_t freedSpin;
  uint32_t tag;
};

// The words of the tables are read and written atomically: the scans that
// choose a memory blob read stamps without holding their spin locks.
inline uint32_t Load_MM(const uint32_t &word) {
  return std::atomic_ref<const uint32_t>(word).load(std::memory_order_relaxed);
}
inline void Store_MM(uint32_t &word, uint32_t value) {
  std::atomic_ref<uint32_t>(word).store(value, std::memory_order_relaxed);
}
inline uint64_t Load_MM(const uint64_t &word) {
  return std::atomic_ref<const uint64_t>(word).load(std::memory_order_relaxed);
}
inline void Store_MM(uint64_t &word, uint64_t value) {
  std::atomic_ref<uint64_t>(word).store(value, std::memory_order_relaxed);
}

inline uint32_t LockCount_MM(uint64_t state) {
  return static_cast<uint32_t>((state & kStateLockMask_MM) >> kStateLockShift_MM);
}
inline uint32_t StateBlob_MM(uint64_t state) { return static_cast<uint32_t>(state); }
inline bool StateInUse_MM(uint64_t state) { return (state & kStateNotInUse_MM) == 0; }

// The chunk when it is made, else null; never makes one.
inline BlobChunk_MM *FindChunk_MM(const MM *mm, uint32_t chunk) {
  return std::atomic_ref<BlobChunk_MM *>(mm->chunks[chunk]).load(std::memory_order_acquire);
}
// The blob's slot (the handle below the maximum) when its chunk is made,
// else null: the blob was never handed out.
inline BlobSlot_MM *FindBlob_MM(const MM *mm, uint32_t handle) {
  BlobChunk_MM *made = FindChunk_MM(mm, handle / kBlobsPerChunk_MM);
  return made ? &made->slots[handle % kBlobsPerChunk_MM] : nullptr;
}
// The slot of a handle given back by a caller: a handle beyond the maximum
// or into a chunk not made (a blob never handed out) is fatal, and nothing
// is made for it.  The caller checks the word under the blob's spin lock.
BlobSlot_MM &CheckedBlob_MM(MM *mm, uint32_t handle);

// A new view of the blob's bytes; failing to map them is fatal.
void *MapBlob_MM(MM *mm, uint32_t handle);
// The kept view of a freed blob, taken out of the kept ones, else null.
// Its bytes are zeros: nothing reaches them but a lock, which takes the view.
void *TakeFreedView_MM(MM *mm, uint32_t handle);

// Spin locks: 32-bit words, 0 free.
void SpinLock_MM(MM *mm, uint32_t *word);
void SpinUnlock_MM(MM *mm, uint32_t *word);
bool SpinTry_MM(uint32_t *word);

// Fatal errors of the manager: the dump first (when there is a manager),
// then the fatal report.
[[noreturn]] void FatalMM(MM *mm, int32_t code, const char *text);
// Asserts a manager and its tag.
void CheckMM(MM *mm);

// The implementations bound to the entry table.
void X_SetPhysicalMegs_MM(int16_t megabytes);
MM *X_hCreat_MM(AP *ap, int32_t reserved);
void X_Destr_MM(MM *mm);
int16_t X_sAlloc_MM(MM *mm, uint32_t *handle);
void X_Free_MM(MM *mm, uint32_t handle);
void *X_Lock_MM(MM *mm, uint32_t handle, int16_t block);
void X_UnLock_MM(MM *mm, uint32_t handle, int16_t block, int16_t modified);
void X_Refresh_MM(MM *mm, uint32_t handle);
uint64_t X_ulSize_MM(MM *mm);
uint32_t X_ulBlobSize_MM(MM *mm);
void X_Dump_MM(MM *mm);

// The process-wide memory figure of entry 0.
int16_t PhysicalMegs_MM();
