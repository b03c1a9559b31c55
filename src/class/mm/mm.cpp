// The memory manager: creation and sizing, blob allocation with the
// sections behind the blobs, freeing and destruction.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "ap/ap.h"
#include "gs/gs.h"
#include "mm/mm_local.h"
#include "mm/mm_seam.h"
#include "port/port_error.h"
#include "port/port_file.h"
#include "port/port_vm.h"
#include "sync/sync.h"
#include "sys/sys.h"

namespace {

constexpr uint64_t kSectionBytes = uint64_t{kBlobSize_MM} * kBlobsPerSection_MM;
constexpr uint32_t kMaxMemoryMegs = 512;

constexpr char kNoTables[] = "[MM] Unable to Allocate Tables.";

// A zeroed table.
template <typename T>
T *Table(size_t count) {
  return static_cast<T *>(std::calloc(count ? count : 1, sizeof(T)));
}

// A table whose words are set as they come into use; nothing is written
// into it here, so its pages cost nothing until then.
template <typename T>
T *UnsetTable(size_t count) {
  return static_cast<T *>(std::malloc((count ? count : 1) * sizeof(T)));
}

void FreeTables(MM *mm) {
  if (mm->chunks)
    for (uint32_t c = 0; c < mm->chunkCount; ++c) std::free(mm->chunks[c]);
  std::free(mm->chunks);
  std::free(mm->memoryState);
  std::free(mm->memoryStamp);
  std::free(mm->memorySpin);
  std::free(mm->views);
}

// Memory size in megabytes: 80% of the physical memory (or of the figure
// set for the process), at most 512; "QUARLEX_RSIZE" from 4 to 1024
// replaces it.
uint32_t MemoryMegs() {
  MEMORYSTATUS_SYS status{};
  GetMemoryStatus_SYS(&status);
  uint64_t physical = status.totalPhysical / 1024 / 1024;
  if (int16_t figure = PhysicalMegs_MM(); figure > 0) physical = static_cast<uint64_t>(figure);
  auto megs = static_cast<uint64_t>(static_cast<double>(physical) * 0.8);
  if (megs > kMaxMemoryMegs) megs = kMaxMemoryMegs;
  if (bEnvExist_SYS("QUARLEX_RSIZE") == 1) {
    char text[kEnvTextSize_SYS] = "";
    if (sGetEnv_SYS("QUARLEX_RSIZE", text, sizeof text) == 0) {
      char *end = nullptr;
      long long value = std::strtoll(text, &end, 10);
      if (end != text && value >= 4 && value <= 1024) megs = static_cast<uint64_t>(value);
    }
  }
  return static_cast<uint32_t>(megs);
}

std::string TempFolder() {
  char text[kEnvTextSize_SYS] = "";
  if (bEnvExist_SYS("VEVUZID") != 1 || sGetEnv_SYS("VEVUZID", text, sizeof text) != 0) return std::string();
  return port::PrivateTempFolder(text);
}

void RegisterSystemError(MM *mm, int32_t number, int32_t error) {
  RegistErr_AP(mm->ap, static_cast<int16_t>(number), "X_sAlloc_MM");
  SetParmS_AP(mm->ap, "%1", port::SystemErrorText(error).c_str());
}

// Makes the section's file: section 0 in memory the system may swap out,
// the others in the swap file "QUARLEX_<s>.SWP" of the private temporary
// folder, else in a unique temporary file there, else in memory too.
// False with an error record on failure.
bool CreateSection(MM *mm, uint32_t s, port::VmSection **made) {
  int32_t error = 0;
  port::VmSection *section = nullptr;
  if (s > 0) {
    std::string folder = TempFolder();
    std::string path;
    if (!folder.empty()) {
      char name[32];
      snprintf_GS(name, sizeof name, "QUARLEX_%lu.SWP", s);
      path = folder + "/" + name;
      if (port::OpenSwapFile(path, true, &section, &error) != port::SwapOpen::Opened) {
        char unique[kEnvTextSize_SYS];
        strcpy_GS(unique, folder.c_str(), sizeof unique);
        if (folder.size() < sizeof unique - 1 && sMakeTempNameDir_SYS(unique, sizeof unique, "quarlex_swp") == 0) {
          path = unique;
          port::OpenSwapFile(path, false, &section, &error);
        }
      }
    }
    if (section && !port::SizeSwapFile(section, kSectionBytes, &error)) {
      port::CloseSection(section);
      // The size of the swap space so far, and the file that could not grow.
      char size[32];
      snprintf_GS(size, sizeof size, "%I64u MB", uint64_t{mm->swapFiles.load()} * (kSectionBytes >> 20));
      RegistErr_AP(mm->ap, 20052, "X_sAlloc_MM");
      SetParmS_AP(mm->ap, "%1", size);
      SetParmS_AP(mm->ap, "%2", path.c_str());
      return false;
    }
    if (section) mm->swapFiles.fetch_add(1);
  }
  if (!section) section = port::CreateMemorySection(kSectionBytes, &error);
  if (!section) {
    RegisterSystemError(mm, 20054, error);
    return false;
  }
  *made = section;
  return true;
}

// The chunk, made when it is not there yet.  Only allocation makes chunks,
// under the manager's lock, and publishes them after their words (readers
// load the pointer with acquire); the compare-and-swap keeps a chunk from
// ever being replaced should another path make them one day.
BlobChunk_MM *ReachChunk(MM *mm, uint32_t chunk) {
  if (BlobChunk_MM *existing = FindChunk_MM(mm, chunk)) return existing;
  auto *made = static_cast<BlobChunk_MM *>(std::malloc(sizeof(BlobChunk_MM)));
  if (!made) FatalError_SYS(0, kNoTables);
  // Each blob never handed out, on the free list in order: its next is the
  // following blob, and the last blob ends the list.
  const uint32_t first = chunk * kBlobsPerChunk_MM;
  for (uint32_t i = 0; i < kBlobsPerChunk_MM; ++i) {
    const uint32_t next = first + i + 1;
    made->slots[i] = {kNeverUsed_MM + (next < mm->maxBlobs ? next : kEndOfList_MM), 0, 0};
  }
  made->section = nullptr;
  made->sectionSpin = 0;
  BlobChunk_MM *expected = nullptr;
  if (std::atomic_ref<BlobChunk_MM *>(mm->chunks[chunk])
          .compare_exchange_strong(expected, made, std::memory_order_acq_rel, std::memory_order_acquire))
    return made;
  std::free(made);
  return expected;
}

// Keeps the view of a freed blob, cleared, for the blob's next owner; when
// the kept views are at their limit the oldest is unmapped.
void KeepFreedView(MM *mm, uint32_t handle, void *view) {
  void *dropped = nullptr;
  SpinLock_MM(mm, &mm->freedSpin);
  if (mm->freedLimit == 0) {
    dropped = view;
  } else {
    if (mm->freedCount == mm->freedLimit) {
      dropped = mm->freedViews[0].view;
      std::memmove(mm->freedViews, mm->freedViews + 1, (mm->freedCount - 1) * sizeof(FreedView_MM));
      --mm->freedCount;
    }
    mm->freedViews[mm->freedCount++] = {handle, view};
  }
  SpinUnlock_MM(mm, &mm->freedSpin);
  port::UnmapView(dropped, kBlobSize_MM);
}

// Clears the blocks of a freed blob locked since its bytes were last all
// zero (touched, see BlobSlot_MM), so that nothing of them reaches its next
// owner: through its view when it has one (the view keeps its pages; the
// blocks never locked are zeros already and stay as they are), else the
// whole blob in its section's file.  Should the file refuse, its bytes are
// written through a view of their own.
void ClearFreedBlob(MM *mm, uint32_t handle, void *view, uint32_t touched) {
  if (view) {
    auto *bytes = static_cast<unsigned char *>(view);
    for (uint32_t b = 0; b < mm->blocksPerBlob;) {
      if ((touched >> b & 1u) == 0) {
        ++b;
        continue;
      }
      uint32_t end = b + 1;
      while (end < mm->blocksPerBlob && (touched >> end & 1u) != 0) ++end;
      std::memset(bytes + size_t{b} * kBlockSize_MM, 0, size_t{end - b} * kBlockSize_MM);
      b = end;
    }
    return;
  }
  port::VmSection *section = FindChunk_MM(mm, handle / kBlobsPerChunk_MM)->section;
  const uint64_t offset = uint64_t{handle % mm->blobsPerSection} * mm->blobSize;
  int32_t error = 0;
  if (port::ClearSection(section, offset, mm->blobSize, &error)) return;
  void *own = MapBlob_MM(mm, handle);
  std::memset(own, 0, mm->blobSize);
  port::UnmapView(own, mm->blobSize);
}

}  // namespace

void *TakeFreedView_MM(MM *mm, uint32_t handle) {
  void *view = nullptr;
  SpinLock_MM(mm, &mm->freedSpin);
  // The newest first: freed blobs come back last freed first.
  for (uint32_t i = mm->freedCount; i-- > 0;) {
    if (mm->freedViews[i].handle != handle) continue;
    view = mm->freedViews[i].view;
    std::memmove(mm->freedViews + i, mm->freedViews + i + 1, (mm->freedCount - i - 1) * sizeof(FreedView_MM));
    --mm->freedCount;
    break;
  }
  SpinUnlock_MM(mm, &mm->freedSpin);
  return view;
}

void CheckMM(MM *mm) { AssertTag_SYS(mm, kTag_MM); }

MM *X_hCreat_MM(AP *ap, int32_t) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  MM *mm = new (std::nothrow) MM{};
  if (!mm) return nullptr;
  mm->ap = ap;
  int16_t kind = 0, count = 0;
  GetProcessorInfo_SYS(&kind, &count);
  mm->multiprocessor = count != 1;

  mm->memoryMegs = MemoryMegs();
  mm->blocksPerBlob = kBlocksPerBlob_MM;
  mm->blobsPerSection = kBlobsPerSection_MM;
  mm->blobSize = kBlobSize_MM;
  mm->memoryBlobs = mm->memoryMegs * 1024 / 64;
  mm->maxBlobs = mm->memoryBlobs * 256;
  mm->limit = mm->maxBlobs;
  mm->lru = 0;
  mm->freedLimit = mm->memoryBlobs < kFreedViews_MM ? mm->memoryBlobs : kFreedViews_MM;
  // With no blob at all (a memory figure under 2 MB) the list starts empty.
  mm->freeHead = mm->maxBlobs ? 0 : kEndOfList_MM;

  // Nothing is filled here: blob chunks are made and memory blobs set up as
  // they are first used.
  mm->chunkCount = (mm->maxBlobs + kBlobsPerChunk_MM - 1) / kBlobsPerChunk_MM;
  mm->chunks = Table<BlobChunk_MM *>(mm->chunkCount);
  mm->memoryState = UnsetTable<uint64_t>(mm->memoryBlobs);
  mm->memoryStamp = UnsetTable<uint32_t>(mm->memoryBlobs);
  mm->memorySpin = UnsetTable<uint32_t>(mm->memoryBlobs);
  mm->views = UnsetTable<void *>(mm->memoryBlobs);
  if (!mm->chunks || !mm->memoryState || !mm->memoryStamp || !mm->memorySpin || !mm->views) {
    FreeTables(mm);
    delete mm;
    FatalError_SYS(0, kNoTables);
  }
  mm->sync = hCreat_SYNC();
  mm->tag = kTag_MM;
  return mm;
}

void X_Destr_MM(MM *mm) {
  TRACE_FRAME();
  CheckMM(mm);
  for (uint32_t m = 0, used = mm->memoryUsed.load(); m < used; ++m) port::UnmapView(mm->views[m], kBlobSize_MM);
  for (uint32_t i = 0; i < mm->freedCount; ++i) port::UnmapView(mm->freedViews[i].view, kBlobSize_MM);
  for (uint32_t s = 0; s < mm->chunkCount; ++s)
    if (BlobChunk_MM *chunk = FindChunk_MM(mm, s)) port::CloseSection(chunk->section);
  Destr_SYNC(mm->sync);
  FreeTables(mm);
  mm->tag = 0;
  delete mm;
}

int16_t X_sAlloc_MM(MM *mm, uint32_t *handle) {
  TRACE_FRAME();
  CheckMM(mm);
  Assert_SYS(handle != nullptr);
  *handle = 0;
  Lock_SYNC(mm->sync);
  uint32_t h = mm->freeHead;
  if (h == kEndOfList_MM) {
    Unlock_SYNC(mm->sync);
    RegistErr_AP(mm->ap, 20049, "X_sAlloc_MM");
    SetParmL_AP(mm->ap, "%1", static_cast<int32_t>(uint64_t{mm->blobSize} / 1024 * mm->limit / 1024));
    SetParmL_AP(mm->ap, "%2", static_cast<int32_t>(mm->blobSize / 1024));
    return 1;
  }
  BlobChunk_MM *chunk = ReachChunk(mm, h / kBlobsPerChunk_MM);
  BlobSlot_MM &blob = chunk->slots[h % kBlobsPerChunk_MM];
  SpinLock_MM(mm, &blob.spin);
  uint32_t word = Load_MM(blob.word);
  if ((word & (kNeverUsed_MM | kReleased_MM)) == 0) FatalMM(mm, 1, "[MM] Free List Invalid");
  mm->freeHead = word & kValueMask_MM;
  Unlock_SYNC(mm->sync);

  if (word & kNeverUsed_MM) {
    uint32_t s = h / mm->blobsPerSection;
    SpinLock_MM(mm, &chunk->sectionSpin);
    bool ready = chunk->section != nullptr || CreateSection(mm, s, &chunk->section);
    SpinUnlock_MM(mm, &chunk->sectionSpin);
    if (!ready) {
      // The blob goes back to the head of the list, still never handed out,
      // so that a later call can try its section again.
      SpinUnlock_MM(mm, &blob.spin);
      Lock_SYNC(mm->sync);
      Store_MM(blob.word, kNeverUsed_MM + mm->freeHead);
      mm->freeHead = h;
      Unlock_SYNC(mm->sync);
      return 1;
    }
  }
  Store_MM(blob.word, kAllocated_MM);
  SpinUnlock_MM(mm, &blob.spin);
  mm->allocated.fetch_add(1);
  *handle = h;
  return 0;
}

void X_Free_MM(MM *mm, uint32_t handle) {
  BlobSlot_MM &blob = CheckedBlob_MM(mm, handle);
  SpinLock_MM(mm, &blob.spin);
  uint32_t word = Load_MM(blob.word);
  uint32_t flags = word & kFlagMask_MM;
  if (word != kAllocated_MM && flags != kMapped_MM) FatalMM(mm, 0, "[MM] Invalid blob handle detected.");
  // The memory blob is emptied at once, but its view is kept for the blob's
  // next owner (see kFreedViews_MM) rather than unmapped.  The blob is
  // cleared and its view kept before it goes on the free list, so that
  // whoever takes it next finds both done.  A blob none of whose blocks was
  // locked since it was last cleared needs no clearing at all.
  const uint32_t touched = blob.touched;
  blob.touched = 0;
  if (flags == kMapped_MM) {
    uint32_t m = word & kValueMask_MM;
    SpinLock_MM(mm, &mm->memorySpin[m]);
    if (LockCount_MM(Load_MM(mm->memoryState[m])) != 0) FatalMM(mm, 0, "[MM] Attempt to free a locked blob.");
    void *view = mm->views[m];
    mm->views[m] = nullptr;
    Store_MM(mm->memoryState[m], kStateEmptied_MM);
    Store_MM(mm->memoryStamp[m], kStampEmpty_MM);
    SpinUnlock_MM(mm, &mm->memorySpin[m]);
    ClearFreedBlob(mm, handle, view, touched);
    KeepFreedView(mm, handle, view);
  } else if (void *kept = TakeFreedView_MM(mm, handle)) {
    // Not locked since it was last freed: still cleared.
    KeepFreedView(mm, handle, kept);
  } else if (touched != 0) {
    ClearFreedBlob(mm, handle, nullptr, touched);
  }
  Lock_SYNC(mm->sync);
  Store_MM(blob.word, kReleased_MM + mm->freeHead);
  mm->freeHead = handle;
  Unlock_SYNC(mm->sync);
  SpinUnlock_MM(mm, &blob.spin);
  mm->allocated.fetch_sub(1);
}

uint64_t X_ulSize_MM(MM *mm) {
  CheckMM(mm);
  return uint64_t{mm->allocated.load()} * mm->blobSize;
}

uint32_t X_ulBlobSize_MM(MM *mm) {
  CheckMM(mm);
  return mm->blobSize;
}

void GetSizes_MM(MM *mm, MMSIZES_MM *sizes) {
  CheckMM(mm);
  sizes->memoryMegs = mm->memoryMegs;
  sizes->memoryBlobs = mm->memoryBlobs;
  sizes->maxBlobs = mm->maxBlobs;
  sizes->allocated = mm->allocated.load();
  sizes->lru = mm->lru.load();
  sizes->blobChunks = 0;
  for (uint32_t c = 0; c < mm->chunkCount; ++c) sizes->blobChunks += FindChunk_MM(mm, c) != nullptr;
  sizes->memoryUsed = mm->memoryUsed.load();
  SpinLock_MM(mm, &mm->freedSpin);
  sizes->freedViews = mm->freedCount;
  SpinUnlock_MM(mm, &mm->freedSpin);
}

void SetLRUClock_MM(MM *mm, uint32_t value) {
  CheckMM(mm);
  mm->lru.store(value);
}
