// Locking blobs: the spin locks, the LRU clock, and the choice of a memory
// blob for a blob that is not mapped.
#include <string>

#include "mm/mm_local.h"
#include "port/port_error.h"
#include "port/port_thread.h"
#include "port/port_vm.h"
#include "sys/sys.h"

namespace {

constexpr uint32_t kLRUWrap = 0xFFFF0000u;
constexpr uint32_t kLRUAfterReset = 0x20000u;
constexpr int32_t kBusyRounds = 64;

std::atomic_ref<uint32_t> Word(uint32_t *word) { return std::atomic_ref<uint32_t>(*word); }

// Divides every stamp that it can reach at once by 65536, so that the
// clock can start again above all of them.
void ResetLRU_MM(MM *mm) {
  for (uint32_t m = 0, used = mm->memoryUsed.load(std::memory_order_acquire); m < used; ++m) {
    if (!SpinTry_MM(&mm->memorySpin[m])) continue;
    uint32_t stamp = Load_MM(mm->memoryStamp[m]);
    if (stamp < kLRUWrap) Store_MM(mm->memoryStamp[m], stamp / 65536);
    SpinUnlock_MM(mm, &mm->memorySpin[m]);
  }
  mm->lru.store(kLRUAfterReset);
}

uint32_t NextLRU_MM(MM *mm) {
  uint32_t value = mm->lru.fetch_add(1) + 1;
  if (value < kLRUWrap) return value;
  if (value == kLRUWrap) {
    ResetLRU_MM(mm);
    return 0x10000u;
  }
  return 0x10000u + (value & 0xFFFFu);
}

// The blob's word when it is allocated; a bad handle is fatal.
uint32_t AllocatedWord(MM *mm, const BlobSlot_MM &blob) {
  uint32_t word = Load_MM(blob.word);
  if (word != kAllocated_MM && (word & kFlagMask_MM) != kMapped_MM)
    FatalMM(mm, 0, "[MM] Invalid blob handle detected.");
  return word;
}

// The slot of a blob held by a memory blob: it was handed out, so its chunk
// is made.
BlobSlot_MM &MappedBlob(MM *mm, uint32_t handle) {
  BlobSlot_MM *blob = FindBlob_MM(mm, handle);
  Assert_SYS(blob != nullptr);
  return *blob;
}

// Unmaps the victim blob from memory blob m (both spin locks held).
void DiscardBlob_MM(MM *mm, uint32_t m, uint32_t victim) {
  uint64_t state = Load_MM(mm->memoryState[m]);
  Assert_SYS(StateInUse_MM(state) && StateBlob_MM(state) == victim);
  Store_MM(MappedBlob(mm, victim).word, kAllocated_MM);
  port::UnmapView(mm->views[m], kBlobSize_MM);
  mm->views[m] = nullptr;
}

// Maps the blob into memory blob m (both spin locks held): the view kept
// from its last free when there is one, else a new one.
void ReadBlob_MM(MM *mm, uint32_t handle, uint32_t m) {
  void *view = TakeFreedView_MM(mm, handle);
  mm->views[m] = view ? view : MapBlob_MM(mm, handle);
  Store_MM(mm->memoryState[m], uint64_t{handle});
  Store_MM(MappedBlob(mm, handle).word, kMapped_MM + m);
}

// Memory blob m (its spin lock held) becomes the blob's; a victim's spin
// lock, when there is a victim, is released here.
void Claim(MM *mm, uint32_t m, uint32_t handle, bool hasVictim, uint32_t victim) {
  Store_MM(mm->memoryStamp[m], kStampLocked_MM);
  if (hasVictim) {
    DiscardBlob_MM(mm, m, victim);
    SpinUnlock_MM(mm, &MappedBlob(mm, victim).spin);
  }
  ReadBlob_MM(mm, handle, m);
}

// Takes the first memory blob never used, when one is left: its words are
// set before it counts as used, and it is returned with its spin lock held.
bool TakeUnused_MM(MM *mm, uint32_t *m) {
  SpinLock_MM(mm, &mm->memoryGrowth);
  const uint32_t next = mm->memoryUsed.load(std::memory_order_relaxed);
  const bool taken = next < mm->memoryBlobs;
  if (taken) {
    Store_MM(mm->memoryState[next], kStateNeverUsed_MM);
    Store_MM(mm->memoryStamp[next], kStampEmpty_MM);
    Store_MM(mm->memorySpin[next], 1u);
    mm->views[next] = nullptr;
    mm->memoryUsed.store(next + 1, std::memory_order_release);
    *m = next;
  }
  SpinUnlock_MM(mm, &mm->memoryGrowth);
  return taken;
}

// Chooses a memory blob for a blob that is not mapped (its spin lock held)
// and maps it there; returns the memory blob with its spin lock held.
uint32_t SlowLock_MM(MM *mm, uint32_t handle) {
  // Pass 1: nothing waited for; an empty memory blob at once (one never
  // used comes after every one used so far), else the oldest stamp seen,
  // when it can still be had.
  const uint32_t used = mm->memoryUsed.load(std::memory_order_acquire);
  uint32_t best = used;
  uint32_t bestStamp = kStampEmpty_MM;
  for (uint32_t m = 0; m < used; ++m) {
    uint32_t stamp = Load_MM(mm->memoryStamp[m]);
    if (stamp == kStampEmpty_MM) {
      if (!SpinTry_MM(&mm->memorySpin[m])) continue;
      if (Load_MM(mm->memoryStamp[m]) == kStampEmpty_MM) {
        Claim(mm, m, handle, false, 0);
        return m;
      }
      SpinUnlock_MM(mm, &mm->memorySpin[m]);
    } else if (stamp != kStampLocked_MM && stamp < bestStamp) {
      best = m;
      bestStamp = stamp;
    }
  }
  if (uint32_t m; TakeUnused_MM(mm, &m)) {
    Claim(mm, m, handle, false, 0);
    return m;
  }
  if (best < used && SpinTry_MM(&mm->memorySpin[best])) {
    if (Load_MM(mm->memoryStamp[best]) == bestStamp) {
      uint32_t victim = StateBlob_MM(Load_MM(mm->memoryState[best]));
      if (SpinTry_MM(&MappedBlob(mm, victim).spin)) {
        Claim(mm, best, handle, true, victim);
        return best;
      }
    }
    SpinUnlock_MM(mm, &mm->memorySpin[best]);
  }

  // Pass 2 without waiting, pass 3 waiting for each memory blob in index
  // order; the best candidate so far is kept locked.  The blob of a
  // candidate is only ever tried.  Every memory blob has been used by now.
  const uint32_t count = mm->memoryBlobs;
  for (int32_t pass = 2; pass <= 3; ++pass) {
    uint32_t candidate = count, victim = 0, candidateStamp = 0;
    auto dropCandidate = [&] {
      if (candidate == count) return;
      SpinUnlock_MM(mm, &MappedBlob(mm, victim).spin);
      SpinUnlock_MM(mm, &mm->memorySpin[candidate]);
      candidate = count;
    };
    for (uint32_t m = 0; m < count; ++m) {
      if (pass == 2) {
        if (!SpinTry_MM(&mm->memorySpin[m])) continue;
      } else {
        SpinLock_MM(mm, &mm->memorySpin[m]);
      }
      uint32_t stamp = Load_MM(mm->memoryStamp[m]);
      if (stamp == kStampEmpty_MM) {
        dropCandidate();
        Claim(mm, m, handle, false, 0);
        return m;
      }
      if (stamp != kStampLocked_MM && (candidate == count || stamp < candidateStamp)) {
        uint32_t blob = StateBlob_MM(Load_MM(mm->memoryState[m]));
        if (SpinTry_MM(&MappedBlob(mm, blob).spin)) {
          dropCandidate();
          candidate = m;
          victim = blob;
          candidateStamp = stamp;
          continue;
        }
      }
      SpinUnlock_MM(mm, &mm->memorySpin[m]);
    }
    if (candidate < count) {
      Claim(mm, candidate, handle, true, victim);
      return candidate;
    }
  }
  FatalMM(mm, 0, "[MM] Out of Swap Pages");
}

}  // namespace

void *MapBlob_MM(MM *mm, uint32_t handle) {
  port::VmSection *section = FindChunk_MM(mm, handle / kBlobsPerChunk_MM)->section;
  Assert_SYS(section != nullptr);
  int32_t error = 0;
  uint64_t offset = uint64_t{handle % mm->blobsPerSection} * mm->blobSize;
  void *view = port::MapView(section, offset, mm->blobSize, &error);
  if (!view) {
    std::string text = "[MM] Unable to page virtual memory: " + port::SystemErrorText(error);
    FatalMM(mm, 0, text.c_str());
  }
  return view;
}

void SpinLock_MM(MM *mm, uint32_t *word) {
  std::atomic_ref<uint32_t> lock = Word(word);
  if (!mm->multiprocessor) {
    while (lock.exchange(1, std::memory_order_acquire) != 0) port::Sleep(0);
    return;
  }
  for (;;) {
    if (lock.load(std::memory_order_relaxed) != 0) {
      for (int32_t round = 0; round < kBusyRounds && lock.load(std::memory_order_relaxed) != 0; ++round) {
      }
      port::Sleep(0);
      continue;
    }
    if (lock.exchange(1, std::memory_order_acquire) == 0) return;
    port::Sleep(0);
  }
}

void SpinUnlock_MM(MM *mm, uint32_t *word) {
  if (Word(word).exchange(0, std::memory_order_release) == 0) FatalMM(mm, 1, "[MM] Invalid spin lock");
}

bool SpinTry_MM(uint32_t *word) {
  std::atomic_ref<uint32_t> lock = Word(word);
  return lock.load(std::memory_order_relaxed) == 0 && lock.exchange(1, std::memory_order_acquire) == 0;
}

BlobSlot_MM &CheckedBlob_MM(MM *mm, uint32_t handle) {
  CheckMM(mm);
  BlobSlot_MM *blob = handle < mm->maxBlobs ? FindBlob_MM(mm, handle) : nullptr;
  if (!blob) FatalMM(mm, 0, "[MM] Invalid blob handle detected.");
  return *blob;
}

void *X_Lock_MM(MM *mm, uint32_t handle, int16_t block) {
  BlobSlot_MM &blob = CheckedBlob_MM(mm, handle);
  Assert_SYS(block >= 0 && block < static_cast<int16_t>(mm->blocksPerBlob));
  SpinLock_MM(mm, &blob.spin);
  uint32_t word = AllocatedWord(mm, blob);
  // Whatever the caller does with the block, freeing clears it.
  blob.touched |= 1u << block;
  uint32_t m;
  if ((word & kFlagMask_MM) == kMapped_MM) {
    m = word & kValueMask_MM;
    SpinLock_MM(mm, &mm->memorySpin[m]);
  } else {
    m = SlowLock_MM(mm, handle);
  }
  uint64_t state = Load_MM(mm->memoryState[m]);
  uint32_t locks = LockCount_MM(state);
  if (locks == 0) Store_MM(mm->memoryStamp[m], kStampLocked_MM);
  else if (locks == kMaxLocks_MM) FatalMM(mm, static_cast<int32_t>(handle), "[MM] Attemp to lock a blob more than MAX_LOCKS");
  Store_MM(mm->memoryState[m], state + kStateLockOne_MM);
  void *view = mm->views[m];
  SpinUnlock_MM(mm, &mm->memorySpin[m]);
  SpinUnlock_MM(mm, &blob.spin);
  return static_cast<unsigned char *>(view) + static_cast<size_t>(block) * kBlockSize_MM;
}

void X_UnLock_MM(MM *mm, uint32_t handle, int16_t, int16_t modified) {
  BlobSlot_MM &blob = CheckedBlob_MM(mm, handle);
  Assert_SYS(modified == 0 || modified == 1);
  SpinLock_MM(mm, &blob.spin);
  uint32_t word = AllocatedWord(mm, blob);
  // A blob that is not mapped is not locked either.
  Assert_SYS((word & kFlagMask_MM) == kMapped_MM);
  uint32_t m = word & kValueMask_MM;
  SpinLock_MM(mm, &mm->memorySpin[m]);
  uint64_t state = Load_MM(mm->memoryState[m]);
  Assert_SYS(LockCount_MM(state) > 0);
  state -= kStateLockOne_MM;
  if (modified) state |= kStateModified_MM;
  Store_MM(mm->memoryState[m], state);
  if (LockCount_MM(state) == 0) Store_MM(mm->memoryStamp[m], NextLRU_MM(mm));
  SpinUnlock_MM(mm, &mm->memorySpin[m]);
  SpinUnlock_MM(mm, &blob.spin);
}

void X_Refresh_MM(MM *mm, uint32_t handle) {
  CheckMM(mm);
  if (handle >= mm->maxBlobs) FatalMM(mm, 0, "[MM] Invalid blob handle detected.");
  // A blob whose chunk is not made was never handed out: nothing to do.
  BlobSlot_MM *blob = FindBlob_MM(mm, handle);
  if (!blob) return;
  SpinLock_MM(mm, &blob->spin);
  uint32_t word = Load_MM(blob->word);
  if ((word & kFlagMask_MM) == kMapped_MM) {
    uint32_t m = word & kValueMask_MM;
    SpinLock_MM(mm, &mm->memorySpin[m]);
    if (LockCount_MM(Load_MM(mm->memoryState[m])) == 0) Store_MM(mm->memoryStamp[m], NextLRU_MM(mm));
    SpinUnlock_MM(mm, &mm->memorySpin[m]);
  }
  SpinUnlock_MM(mm, &blob->spin);
}
