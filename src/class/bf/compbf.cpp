/*
 * The compression layer's calls: sQuery keys switch the layer between bypass, compressing and
 * decompressing through sMode, which always ends the running stream first, finishing a compressed
 * one into the child, before starting the next. In bypass every call goes straight to the child.
 * While a stream runs, seek, size change, commit and discard are refused with an error, and xTell
 * reports the stream's start plus the uncompressed bytes moved since. Writes feed the caller's
 * bytes to the GS compression record and send each filled part of buffer_ to the child. Reads
 * refill buffer_ from the child, taking no more than compressedLeft_ bytes, and decompress into
 * the caller's buffer; buffer_ and record_ are allocated once and serve both directions.
 */
#include "bf/compbf.h"

#include <algorithm>
#include <cstring>

#include "ap/ap.h"
#include "gs/comp/zipgs.h"
#include "gs/gs.h"
#include "mp/mp.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

constexpr ClassId_BF kCompId = {0x21CB1917, 0x2C6C, 0x43FA, {0xB4, 0x80, 0x5E, 0x8B, 0x79, 0x1E, 0x5B, 0x29}};
// The values of mode_ and of sMode's first argument; bypass is also where the layer stays after
// any failed switch.
constexpr int32_t kBypass = 0, kDecompressing = 1, kCompressing = 2;

}  // namespace

CompBF::CompBF(const IBFInterfacePtr &child) : ZovBase("CompBF"), child_(child), id_(kCompId) {
  TRACE_FRAME();
  buffer_ = static_cast<unsigned char *>(IAlloc_MP(mp_, kBufferSize, "CompBF::CompBF", __FILE__, __LINE__, 0));
  record_ = static_cast<GSCOMPSTREAM *>(
      IAlloc_MP(mp_, static_cast<int32_t>(sizeof(GSCOMPSTREAM)), "CompBF::CompBF", __FILE__, __LINE__, 0));
  // A failed allocation leaves word_ at 1 for iStatus to report; the destructor still frees
  // whichever of the two was obtained.
  if (!buffer_ || !record_) {
    word_ = 1;
    return;
  }
  std::memset(record_, 0, sizeof *record_);
  record_->ap = ap_;
  sDeCompStreamInit_GS(record_);
  // mode_ starts as bypass, so this call has no stream to end and returns 0.
  if (sMode(kBypass, 0, 0) != 0) word_ = 1;
}

CompBF::~CompBF() {
  TRACE_FRAME();
  CheckId();
  // Ending any running stream here writes the tail of an open compressed stream into the child
  // before child_ is released.
  if (record_) sMode(kBypass, 0, 0);
  if (buffer_) Free_MP(mp_, buffer_);
  if (record_) Free_MP(mp_, record_);
  child_.reset();
}

void CompBF::CheckId() const { Assert_SYS(id_ == kCompId); }
void CompBF::Destroy() { delete this; }
void CompBF::SetCloseMode(int32_t mode) { child_->SetCloseMode(mode); }
const char *CompBF::pcCoreName() { return child_->pcCoreName(); }
const char *CompBF::pcName() { return child_->pcName(); }
IBFInterfacePtr CompBF::ipGetChild() { return child_; }
int16_t CompBF::bQueryWrite() { return child_->bQueryWrite(); }
int16_t CompBF::bQueryRead() { return child_->bQueryRead(); }
int16_t CompBF::sFlush() { return child_->sFlush(); }

// Registers error 20613 with the child's name and the refused operation and returns 1, which
// callers negate to -1 where they return a count or a position.
int16_t CompBF::sRefused(const char *function, const char *operation) {
  RegistErr_AP(ap_, 20613, function);
  SetParmS_AP(ap_, "%1", child_->pcName());
  SetParmS_AP(ap_, "%2", operation);
  return 1;
}

int16_t CompBF::sChSize(int64_t size) {
  CheckId();
  return mode_ == kBypass ? child_->sChSize(size) : sRefused("CompBF::sChSize", "ChSize_BF");
}

int64_t CompBF::xSeek(int64_t offset, int32_t origin) {
  CheckId();
  return mode_ == kBypass ? child_->xSeek(offset, origin) : -sRefused("CompBF::xSeek", "Seek_BF");
}

int16_t CompBF::sCommit() {
  CheckId();
  return mode_ == kBypass ? child_->sCommit() : sRefused("CompBF::sCommit", "Commit_BF");
}

int16_t CompBF::sDiscard() {
  CheckId();
  return mode_ == kBypass ? child_->sDiscard() : sRefused("CompBF::sDiscard", "Discard_BF");
}

// For example, a stream started at child position 100 that has taken 5000 uncompressed bytes
// reports 5100, whatever the compressed size is.
int64_t CompBF::xTell() { return mode_ == kBypass ? child_->xTell() : start_ + count_; }

int16_t CompBF::sQuery(const char *key, void *argument) {
  CheckId();
  Assert_SYS(key != nullptr);
  // Lets a caller find this layer in a chain; keys not handled here go on to the child at the end.
  if (stricmp_SYS(key, bf_keys::kExistComp) == 0) return 1;
  if (stricmp_SYS(key, "BFCOMP_WRITE_MODE") == 0) return sMode(kCompressing, 0, 0);
  if (stricmp_SYS(key, "BFCOMP_READ_MODE") == 0) {
    const auto *counts = static_cast<const int32_t *>(argument);
    Assert_SYS(counts != nullptr);
    // The argument is two int32 values, the compressed length and then the uncompressed length;
    // the _X key takes the same pair as int64.
    return sMode(kDecompressing, counts[0], counts[1]);
  }
  if (stricmp_SYS(key, "BFCOMP_READ_MODE_X") == 0) {
    const auto *counts = static_cast<const int64_t *>(argument);
    Assert_SYS(counts != nullptr);
    return sMode(kDecompressing, counts[0], counts[1]);
  }
  if (stricmp_SYS(key, "BFCOMP_BYPASS") == 0) return sMode(kBypass, 0, 0);
  if (stricmp_SYS(key, "BFCOMP_SET_LEVEL") == 0) {
    Assert_SYS(argument != nullptr);
    uint32_t level = *static_cast<const uint32_t *>(argument);
    // A level of 10 or more is ignored and still returns 0.
    if (level < 10) level_ = static_cast<int32_t>(level);
    return 0;
  }
  return child_->sQuery(key, argument);
}

int16_t CompBF::sMode(int32_t mode, int64_t compressed, int64_t uncompressed) {
  TRACE_FRAME();
  CheckId();
  int16_t status = 0;
  // Whatever runs ends first, so that no stream is left half made.
  if (mode_ == kCompressing) {
    status = sFlushWrite();
    sCompStreamEnd_GS(record_);
  } else if (mode_ == kDecompressing) {
    sDeCompStreamEnd_GS(record_);
  }
  mode_ = kBypass;
  if (mode == kBypass) return status;
  if (status != 0) return 1;

  // The child's position when the stream starts; xTell counts from it.
  start_ = child_->xTell();
  count_ = 0;
  ended_ = 0;
  // Clears the record's windows so that no pointer from an earlier transfer is used.
  record_->in = nullptr;
  record_->inCount = 0;
  record_->out = nullptr;
  record_->outCount = 0;
  if (mode == kDecompressing) {
    // compressedLeft_ caps how much lRead takes from the child; uncompressedLeft_ decides when the
    // final call can be made.
    compressedLeft_ = compressed;
    uncompressedLeft_ = uncompressed;
    if (sDeCompStreamInit_GS(record_) != 0) return 1;
  } else {
    // Levels 5 to 9 are stored by the level key but name no method.
    if (level_ < 0 || level_ > 4) {
      RegistErr_AP(ap_, 10000, "CompBF::sMode");
      SetParmS_AP(ap_, "%1", "Starting compression");
      char text[64];
      snprintf_GS(text, sizeof text, "level %d is not one of 0 to 4", level_);
      SetParmS_AP(ap_, "%2", text);
      return 1;
    }
    if (sCompStreamInit_GS(record_, level_) != 0) return 1;
  }
  // mode_ is set only once the stream has started, so any failure above leaves the layer in
  // bypass.
  mode_ = mode;
  return 0;
}

// Sends the produced bytes of buffer_ to the child and resets the output window to the whole
// buffer; a short write from the child fails the call, and zero produced skips the write.
bool CompBF::bWriteOut(int32_t produced) {
  if (produced > 0 && child_->lWrite(buffer_, produced) != produced) return false;
  record_->out = buffer_;
  record_->outCount = kBufferSize;
  return true;
}

int32_t CompBF::lWrite(const void *buffer, int32_t count) {
  if (mode_ == kBypass) return child_->lWrite(buffer, count);
  if (mode_ != kCompressing) return -sRefused("CompBF::lWrite", "Write_BF");
  // The compressor runs with no finish flag until all input is consumed, emptying buffer_ after
  // each call; on failure -1 is returned and compressed bytes already written stay in the child.
  record_->in = static_cast<const unsigned char *>(buffer);
  record_->inCount = count;
  record_->out = buffer_;
  record_->outCount = kBufferSize;
  int16_t done = 0;
  while (record_->inCount > 0) {
    if (sCompStreamWork_GS(record_, 0, &done) != 0) return -1;
    if (!bWriteOut(kBufferSize - record_->outCount)) return -1;
  }
  count_ += count;
  return count;
}

int16_t CompBF::sFlushWrite() {
  TRACE_FRAME();
  CheckId();
  record_->in = nullptr;
  record_->inCount = 0;
  record_->out = buffer_;
  record_->outCount = kBufferSize;
  for (;;) {
    int16_t done = 0;
    // Runs with the finish flag and no input until the stream reports done; done is checked before
    // the zero-progress test, so a last call that produces nothing but ends still succeeds.
    if (sCompStreamWork_GS(record_, 1, &done) != 0) return 1;
    int32_t produced = kBufferSize - record_->outCount;
    if (!bWriteOut(produced)) return 1;
    if (done) return 0;
    if (produced == 0) {
      // A stream that neither ends nor moves would hold this loop forever.
      RegistErr_AP(ap_, 20614, "CompBF::sFlushWrite");
      SetParmS_AP(ap_, "%1", "Compression");
      SetParmL_AP(ap_, "%2", Z_BUF_ERROR);
      return 1;
    }
  }
}

int32_t CompBF::lRead(void *buffer, int32_t count) {
  if (mode_ == kBypass) return child_->lRead(buffer, count);
  if (mode_ != kDecompressing) return -sRefused("CompBF::lRead", "Read_BF");
  // An ended stream or a non-positive count returns 0 without touching the record.
  if (ended_ || count <= 0) return 0;
  record_->out = static_cast<unsigned char *>(buffer);
  record_->outCount = count;
  while (record_->outCount > 0) {
    if (record_->inCount <= 0 && compressedLeft_ > 0) {
      // For example, 70000 compressed bytes left are fetched as 32767, 32767 and 4466.
      int32_t chunk = static_cast<int32_t>(std::min<int64_t>(compressedLeft_, kBufferSize));
      int32_t got = child_->lRead(buffer_, chunk);
      // compressedLeft_ promised these bytes, so a short read from the child is an error.
      if (got != chunk) {
        RegistErr_AP(ap_, 20670, "lRead_CompBF");
        SetParmS_AP(ap_, "%1", child_->pcName());
        SetParmX_AP(ap_, "%2", compressedLeft_);
        SetParmL_AP(ap_, "%3", got);
        SetParmX_AP(ap_, "%4", child_->xTell());
        return -1;
      }
      record_->in = buffer_;
      record_->inCount = chunk;
      compressedLeft_ -= chunk;
    }
    // The final flag is set once all compressed input is in and what remains uncompressed fits the
    // caller's remaining room, e.g. 1000 left against 4096 of room.
    int16_t final = compressedLeft_ <= 0 && uncompressedLeft_ <= record_->outCount ? 1 : 0;
    int32_t inBefore = record_->inCount, outBefore = record_->outCount;
    int16_t done = 0;
    if (sDeCompStreamWork_GS(record_, final, &done) != 0) return -1;
    if (done) {
      ended_ = 1;
      break;
    }
    // When nothing moved but the record is empty and compressed bytes remain, the loop goes round
    // and refills instead of stopping.
    bool stuck = record_->inCount == inBefore && record_->outCount == outBefore;
    if (stuck && (compressedLeft_ <= 0 || record_->inCount > 0)) {
      // Every compressed byte is in and nothing more comes out: the stream
      // is cut short.  The read ends with what it has.
      RegistErr_AP(ap_, 20616, "lRead_CompBF");
      SetParmS_AP(ap_, "%1", "DecompModule");
      ended_ = 1;
      break;
    }
  }
  // For example, count 4096 with 1096 still unfilled gives 3000; bytes delivered before an end are
  // returned, and later reads return 0 because ended_ is set.
  int32_t got = count - record_->outCount;
  uncompressedLeft_ -= got;
  count_ += got;
  return got;
}
