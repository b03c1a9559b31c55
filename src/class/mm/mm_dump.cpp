// The manager's dump file and its fatal errors.
//
// The dump runs on the fatal path, where the heap may be exhausted or its
// lock held by a thread that is parked: it allocates nothing, calls no
// formatter and takes no lock.  Its rows go through a buffer on the stack
// straight to a file made before the other threads are parked, with
// async-signal-safe calls only, and it reads only what the manager has
// made: the memory blobs taken so far and the blob chunks published so far.
// What was never made is written as creation would have left it.
#include <cstring>

#include "mm/mm_local.h"
#include "port/port_fatal.h"
#include "port/port_fdio.h"
#include "sys/sys.h"

namespace {

// Set while this thread writes a dump: a fatal error inside the dump does
// not start another one.
thread_local bool t_dumping = false;

// The room of sGetAbortFileName_SYS's name and of ".mmdump" after it.
constexpr size_t kBaseNameRoom = 1040;
constexpr char kSuffix[] = ".mmdump";

// The longest row (a memory blob's, about 60 characters) fits many times
// over; the buffer is small because the thread that dies may have a small
// stack.
constexpr size_t kBufferSize = 4096;
constexpr size_t kRowRoom = 128;

// Rows written through a fixed buffer to a descriptor.  A failed write
// drops the rest: the fatal report that follows matters more.
class DumpWriter {
public:
  explicit DumpWriter(int fd) : fd_(fd) {}
  DumpWriter(const DumpWriter &) = delete;
  DumpWriter &operator=(const DumpWriter &) = delete;

  // Makes room for one more row.
  void Row() {
    if (kBufferSize - used_ < kRowRoom) Flush();
  }
  void Put(const char *text) { Put(text, std::strlen(text)); }
  void Put(const char *text, size_t length) {
    if (length > kBufferSize - used_) length = kBufferSize - used_;
    std::memcpy(buffer_ + used_, text, length);
    used_ += length;
  }
  void Spaces(int count) {
    for (; count > 0 && used_ < kBufferSize; --count) buffer_[used_++] = ' ';
  }
  // A number right-aligned to a width, as "%*ld" writes it.
  void Number(int64_t value, int width = 0) {
    char digits[24];
    DecimalText_SYS(value, digits);
    const size_t length = std::strlen(digits);
    Spaces(width - static_cast<int>(length));
    Put(digits, length);
  }
  void Line(const char *label, uint32_t value) {
    Row();
    Put(label);
    Number(value);
    Put("\n", 1);
  }
  void Flush() {
    if (used_ && ok_) ok_ = port::WriteAll(fd_, buffer_, used_);
    used_ = 0;
  }

private:
  int fd_;
  bool ok_ = true;
  size_t used_ = 0;
  char buffer_[kBufferSize];
};

// A memory blob's row, "%4lu(%1ld) %s %s", from its spin-lock word, state
// and stamp.
void MemoryBlobRow(DumpWriter &out, uint32_t m, uint32_t spin, uint64_t state, uint32_t stamp) {
  out.Row();
  out.Number(m, 4);
  out.Put("(");
  out.Number(static_cast<int32_t>(spin), 1);
  out.Put(") ");
  if (!StateInUse_MM(state)) {
    out.Put("NOT-USED");
  } else {
    uint32_t count = LockCount_MM(state);
    if (count == 0) {
      out.Put("NOT-LOCKED");
    } else {
      // "LOCKED[n]" right-aligned to ten characters.
      char digits[24];
      DecimalText_SYS(static_cast<int32_t>(count), digits);
      out.Spaces(10 - 8 - static_cast<int>(std::strlen(digits)));
      out.Put("LOCKED[");
      out.Put(digits);
      out.Put("]");
    }
    out.Put(" {");
    out.Number(static_cast<int32_t>(StateBlob_MM(state)), 6);
    out.Put("}");
    out.Put((state & kStateModified_MM) ? "*" : " ");
  }
  out.Put(" ");
  if (stamp == kStampLocked_MM) {
    out.Put("LRU-INVALID");
  } else if (stamp == kStampEmpty_MM) {
    out.Put("LRU-UNUSED");
  } else {
    out.Put("LRU[");
    out.Number(static_cast<int32_t>(stamp));
    out.Put("]");
  }
  out.Put("\n");
}

// A blob's row, "%4lu(%1ld) %s", from its spin-lock word and table word.
void BlobRow(DumpWriter &out, uint32_t h, uint32_t spin, uint32_t word) {
  out.Row();
  out.Number(h, 4);
  out.Put("(");
  out.Number(static_cast<int32_t>(spin), 1);
  out.Put(") ");
  switch (word & kFlagMask_MM) {
    case kReleased_MM: out.Put("NOT-USED"); break;
    case kNeverUsed_MM: out.Put("NOT-ALLOC"); break;
    case kMapped_MM:
      out.Put("MEM [");
      out.Number(static_cast<int32_t>(word & kValueMask_MM));
      out.Put("]");
      break;
    default: out.Put("FREE"); break;
  }
  out.Put("\n");
}

// The dump file's name as the operating system takes it: the report base
// name with ".mmdump", backslashes turned into slashes.  False when it does
// not fit.
bool DumpFileName(char (&name)[kBaseNameRoom + sizeof kSuffix]) {
  char base[kBaseNameRoom] = "";
  sGetAbortFileName_SYS(base);
  const size_t length = strnlen(base, sizeof base);
  if (length == 0 || length == sizeof base) return false;
  for (size_t i = 0; i < length; ++i) name[i] = base[i] == '\\' ? '/' : base[i];
  std::memcpy(name + length, kSuffix, sizeof kSuffix);
  return true;
}

}  // namespace

void X_Dump_MM(MM *mm) {
  CheckMM(mm);
  // The file is made before any thread is parked; without it there is no
  // dump and nothing is parked.  A stale file of the name is replaced, and
  // no link is followed.
  char name[kBaseNameRoom + sizeof kSuffix];
  if (!DumpFileName(name)) return;
  const int fd = port::CreateReportFile(name);
  if (fd < 0) return;
  DumpWriter out(fd);
  SuspendOtherThreads_SYS();
  out.Row();
  out.Put("MM DUMP\n\n");
  out.Line("Free VM Blob     :", mm->freeHead);
  out.Line("Memory Megs      :", mm->memoryMegs);
  out.Line("Blocks per Blob  :", mm->blocksPerBlob);
  out.Line("Blob Size        :", mm->blobSize);
  out.Line("Memory Blobs     :", mm->memoryBlobs);
  out.Line("Max Blobs        :", mm->maxBlobs);
  out.Line("Virtual Mem Limit:", mm->limit);
  out.Line("Current LRU Value:", mm->lru.load());
  out.Put("\nMemory Blobs\n");
  // Only the memory blobs taken so far have words; the others were never
  // used, empty and unlocked.
  const uint32_t used = mm->memoryUsed.load(std::memory_order_acquire);
  for (uint32_t m = 0; m < mm->memoryBlobs; ++m) {
    if (m < used)
      MemoryBlobRow(out, m, Load_MM(mm->memorySpin[m]), Load_MM(mm->memoryState[m]), Load_MM(mm->memoryStamp[m]));
    else
      MemoryBlobRow(out, m, 0, kStateNeverUsed_MM, kStampEmpty_MM);
  }
  out.Row();
  out.Put("\n\nVM Blobs\n");
  // A chunk not made holds blobs never handed out, each with the next one
  // as its successor on the free list, and no lock held.
  for (uint32_t c = 0; c < mm->chunkCount; ++c) {
    const BlobChunk_MM *chunk = FindChunk_MM(mm, c);
    const uint32_t first = c * kBlobsPerChunk_MM;
    const uint32_t end = first + kBlobsPerChunk_MM < mm->maxBlobs ? first + kBlobsPerChunk_MM : mm->maxBlobs;
    for (uint32_t h = first; h < end; ++h) {
      if (chunk) {
        const BlobSlot_MM &blob = chunk->slots[h - first];
        BlobRow(out, h, Load_MM(blob.spin), Load_MM(blob.word));
      } else {
        BlobRow(out, h, 0, kNeverUsed_MM);
      }
    }
  }
  out.Flush();
  port::CloseReportFile(fd);
  ResumeOtherThreads_SYS();
}

void FatalMM(MM *mm, int32_t code, const char *text) {
  if (mm && !t_dumping) {
    t_dumping = true;
    Dump_MM(mm);
  }
  FatalError_SYS(code, text);
}
