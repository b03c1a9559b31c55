// The manager's dump file and its fatal errors.
#include <cstring>
#include <string>

#include "gs/gs.h"
#include "mm/mm_local.h"
#include "port/port_file.h"
#include "sys/sys.h"

namespace {

// Set while this thread writes a dump: a fatal error inside the dump does
// not start another one.
thread_local bool t_dumping = false;

// The text is built while the other threads are parked, into room taken
// before: no formatter, no trace frame, no allocation.
void Put(std::string &text, const char *piece) { text.append(piece); }

// A number, right-aligned to a width.
void Number(std::string &text, int64_t value, int width = 0) {
  char digits[24];
  DecimalText_SYS(value, digits);
  for (int pad = width - static_cast<int>(std::strlen(digits)); pad > 0; --pad) text.push_back(' ');
  text.append(digits);
}

void Line(std::string &text, const char *label, uint32_t value) {
  Put(text, label);
  Number(text, value);
  Put(text, "\n");
}

void MemoryBlobRow(std::string &text, MM *mm, uint32_t m) {
  Number(text, m, 4);
  Put(text, "(");
  Number(text, static_cast<int32_t>(Load_MM(mm->memorySpin[m])), 1);
  Put(text, ") ");
  uint64_t word = Load_MM(mm->memoryState[m]);
  if (!StateInUse_MM(word)) {
    Put(text, "NOT-USED");
  } else {
    uint32_t count = LockCount_MM(word);
    if (count == 0) {
      Put(text, "NOT-LOCKED");
    } else {
      // "LOCKED[n]" right-aligned to ten characters.
      char digits[24];
      DecimalText_SYS(static_cast<int32_t>(count), digits);
      for (int pad = 10 - 8 - static_cast<int>(std::strlen(digits)); pad > 0; --pad) text.push_back(' ');
      Put(text, "LOCKED[");
      Put(text, digits);
      Put(text, "]");
    }
    Put(text, " {");
    Number(text, static_cast<int32_t>(StateBlob_MM(word)), 6);
    Put(text, "}");
    Put(text, (word & kStateModified_MM) ? "*" : " ");
  }
  Put(text, " ");
  uint32_t value = Load_MM(mm->memoryStamp[m]);
  if (value == kStampLocked_MM) {
    Put(text, "LRU-INVALID");
  } else if (value == kStampEmpty_MM) {
    Put(text, "LRU-UNUSED");
  } else {
    Put(text, "LRU[");
    Number(text, static_cast<int32_t>(value));
    Put(text, "]");
  }
  Put(text, "\n");
}

void BlobRow(std::string &text, MM *mm, uint32_t h) {
  Number(text, h, 4);
  Put(text, "(");
  Number(text, static_cast<int32_t>(Load_MM(mm->blobSpin[h])), 1);
  Put(text, ") ");
  uint32_t word = Load_MM(mm->blobTable[h]);
  switch (word & kFlagMask_MM) {
    case kReleased_MM: Put(text, "NOT-USED"); break;
    case kNeverUsed_MM: Put(text, "NOT-ALLOC"); break;
    case kMapped_MM:
      Put(text, "MEM [");
      Number(text, static_cast<int32_t>(word & kValueMask_MM));
      Put(text, "]");
      break;
    default: Put(text, "FREE"); break;
  }
  Put(text, "\n");
}

}  // namespace

void X_Dump_MM(MM *mm) {
  CheckMM(mm);
  char base[1040];
  sGetAbortFileName_SYS(base);
  std::string name = std::string(base) + ".mmdump";
  // The text is read while the other threads are parked, into room taken
  // before: a parked thread may hold the allocator's lock.  The rows are
  // well under 160 and 80 characters.
  std::string text;
  text.reserve(2048 + static_cast<size_t>(mm->memoryBlobs) * 160 + static_cast<size_t>(mm->maxBlobs) * 80);
  SuspendOtherThreads_SYS();
  text += "MM DUMP\n\n";
  Line(text, "Free VM Blob     :", mm->freeHead);
  Line(text, "Memory Megs      :", mm->memoryMegs);
  Line(text, "Blocks per Blob  :", mm->blocksPerBlob);
  Line(text, "Blob Size        :", mm->blobSize);
  Line(text, "Memory Blobs     :", mm->memoryBlobs);
  Line(text, "Max Blobs        :", mm->maxBlobs);
  Line(text, "Virtual Mem Limit:", mm->limit);
  Line(text, "Current LRU Value:", mm->lru.load());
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
