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

// A memory blob's row from its spin-lock word, state and stamp.
void MemoryBlobRow(std::string &text, uint32_t m, uint32_t spin, uint64_t state, uint32_t stamp) {
  Number(text, m, 4);
  Put(text, "(");
  Number(text, static_cast<int32_t>(spin), 1);
  Put(text, ") ");
  if (!StateInUse_MM(state)) {
    Put(text, "NOT-USED");
  } else {
    uint32_t count = LockCount_MM(state);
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
    Number(text, static_cast<int32_t>(StateBlob_MM(state)), 6);
    Put(text, "}");
    Put(text, (state & kStateModified_MM) ? "*" : " ");
  }
  Put(text, " ");
  if (stamp == kStampLocked_MM) {
    Put(text, "LRU-INVALID");
  } else if (stamp == kStampEmpty_MM) {
    Put(text, "LRU-UNUSED");
  } else {
    Put(text, "LRU[");
    Number(text, static_cast<int32_t>(stamp));
    Put(text, "]");
  }
  Put(text, "\n");
}

// A blob's row from its spin-lock word and table word.
void BlobRow(std::string &text, uint32_t h, uint32_t spin, uint32_t word) {
  Number(text, h, 4);
  Put(text, "(");
  Number(text, static_cast<int32_t>(spin), 1);
  Put(text, ") ");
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
  // Memory blobs never used and blobs of chunks not made yet are shown as
  // they would be had every table been filled at creation.
  const uint32_t used = mm->memoryUsed.load(std::memory_order_acquire);
  for (uint32_t m = 0; m < mm->memoryBlobs; ++m) {
    if (m < used)
      MemoryBlobRow(text, m, Load_MM(mm->memorySpin[m]), Load_MM(mm->memoryState[m]), Load_MM(mm->memoryStamp[m]));
    else
      MemoryBlobRow(text, m, 0, kStateNeverUsed_MM, kStampEmpty_MM);
  }
  text += "\n\nVM Blobs\n";
  for (uint32_t h = 0; h < mm->maxBlobs; ++h) {
    const BlobSlot_MM *blob = FindBlob_MM(mm, h);
    if (blob)
      BlobRow(text, h, Load_MM(blob->spin), Load_MM(blob->word));
    else
      BlobRow(text, h, 0, kNeverUsed_MM);
  }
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
