// The manager's dump file and its fatal errors.
#include <string>

#include "gs/gs.h"
#include "mm/mm_local.h"
#include "port/port_file.h"
#include "sys/sys.h"

namespace {

// Set while this thread writes a dump: a fatal error inside the dump does
// not start another one.
thread_local bool t_dumping = false;

void Line(std::string &text, const char *format, uint32_t value) {
  char line[64];
  snprintfNoTraceGS(line, sizeof line, format, value);
  text += line;
}

void MemoryBlobRow(std::string &text, MM *mm, uint32_t m) {
  char index[32], state[64], stamp[32], row[160];
  snprintfNoTraceGS(index, sizeof index, "%4lu(%1ld)", m, static_cast<int32_t>(Load_MM(mm->memorySpin[m])));
  uint64_t word = Load_MM(mm->memoryState[m]);
  if (!StateInUse_MM(word)) {
    strcpy_GS(state, "NOT-USED", sizeof state);
  } else {
    char locks[32];
    uint32_t count = LockCount_MM(word);
    if (count == 0)
      strcpy_GS(locks, "NOT-LOCKED", sizeof locks);
    else
      snprintfNoTraceGS(locks, sizeof locks, "LOCKED[%ld]", static_cast<int32_t>(count));
    snprintfNoTraceGS(state, sizeof state, "%10s {%6ld}%s", locks, static_cast<int32_t>(StateBlob_MM(word)),
                      (word & kStateModified_MM) ? "*" : " ");
  }
  uint32_t value = Load_MM(mm->memoryStamp[m]);
  if (value == kStampLocked_MM)
    strcpy_GS(stamp, "LRU-INVALID", sizeof stamp);
  else if (value == kStampEmpty_MM)
    strcpy_GS(stamp, "LRU-UNUSED", sizeof stamp);
  else
    snprintfNoTraceGS(stamp, sizeof stamp, "LRU[%ld]", static_cast<int32_t>(value));
  snprintfNoTraceGS(row, sizeof row, "%s %s %s\n", index, state, stamp);
  text += row;
}

void BlobRow(std::string &text, MM *mm, uint32_t h) {
  char index[32], state[32], row[80];
  snprintfNoTraceGS(index, sizeof index, "%4lu(%1ld)", h, static_cast<int32_t>(Load_MM(mm->blobSpin[h])));
  uint32_t word = Load_MM(mm->blobTable[h]);
  switch (word & kFlagMask_MM) {
    case kReleased_MM: strcpy_GS(state, "NOT-USED", sizeof state); break;
    case kNeverUsed_MM: strcpy_GS(state, "NOT-ALLOC", sizeof state); break;
    case kMapped_MM:
      snprintfNoTraceGS(state, sizeof state, "MEM [%ld]", static_cast<int32_t>(word & kValueMask_MM));
      break;
    default: strcpy_GS(state, "FREE", sizeof state); break;
  }
  snprintfNoTraceGS(row, sizeof row, "%s %s\n", index, state);
  text += row;
}

}  // namespace

void X_Dump_MM(MM *mm) {
  CheckMM(mm);
  char base[1040];
  sGetAbortFileName_SYS(base);
  std::string name = std::string(base) + ".mmdump";
  // The text is read while the other threads are parked, into room taken
  // before: a parked thread may hold the allocator's lock.  The rows are
  // at most 160 and 80 characters.
  std::string text;
  text.reserve(2048 + static_cast<size_t>(mm->memoryBlobs) * 160 + static_cast<size_t>(mm->maxBlobs) * 80);
  SuspendOtherThreads_SYS();
  text += "MM DUMP\n\n";
  Line(text, "Free VM Blob     :%lu\n", mm->freeHead);
  Line(text, "Memory Megs      :%lu\n", mm->memoryMegs);
  Line(text, "Blocks per Blob  :%lu\n", mm->blocksPerBlob);
  Line(text, "Blob Size        :%lu\n", mm->blobSize);
  Line(text, "Memory Blobs     :%lu\n", mm->memoryBlobs);
  Line(text, "Max Blobs        :%lu\n", mm->maxBlobs);
  Line(text, "Virtual Mem Limit:%lu\n", mm->limit);
  Line(text, "Current LRU Value:%lu\n", mm->lru.load());
  text += "\nMemory Blobs\n";
  for (uint32_t m = 0; m < mm->memoryBlobs; ++m) MemoryBlobRow(text, mm, m);
  text += "\n\nVM Blobs\n";
  for (uint32_t h = 0; h < mm->maxBlobs; ++h) BlobRow(text, mm, h);
  ResumeOtherThreads_SYS();
  // A new file, never written through a symbolic link.
  port::WriteNewFile(name, text.data(), text.size());
}

void FatalMM(MM *mm, int32_t code, const char *text) {
  if (mm && !t_dumping) {
    t_dumping = true;
    Dump_MM(mm);
  }
  FatalError_SYS(code, text);
}
