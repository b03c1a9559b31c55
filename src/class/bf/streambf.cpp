/*
 * Turns a caller's read or write callback into a one-way file layer that moves bytes through one
 * buffer from the memory pool. A read stream has bFill take each fill from the callback, and lRead
 * copies the bytes out. A write stream collects lWrite bytes and hands the buffer to the write
 * callback when it fills, on sFlush and at destruction. position_ is the stream offset, while
 * cursor_ and space_ are the place and byte count in the buffer; xSeek moves all three together,
 * only within the current buffer. Resizing, commit and discard always register error 20617.
 */
#include "bf/streambf.h"

#include <algorithm>
#include <cstring>

#include "ap/ap.h"
#include "bf/bfobj.h"
#include "crypt/crypt.h"
#include "gs/gs.h"
#include "mp/mp.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

constexpr ClassId_BF kStreamId = {0x86BEB950, 0x6307, 0x4C33, {0x91, 0xB7, 0x37, 0xF9, 0xAB, 0x12, 0xF4, 0xFC}};

}  // namespace

StreamBF::StreamBF(int32_t bufferSize, void *user, StreamReadFn read, StreamWriteFn write, StreamCloseFn close,
                   StreamQueryFn query)
    : ZovBase("StreamBF"),
      write_(write ? 1 : 0),
      bufferSize_(bufferSize),
      user_(user),
      read_(read),
      writeFn_(write),
      close_(close),
      query_(query),
      id_(kStreamId) {
  TRACE_FRAME();
  Assert_SYS(bufferSize >= 0);
  // Exactly one callback is given, and it fixes the stream's direction for its whole life.
  Assert_SYS((read != nullptr) != (write != nullptr));
  // A buffer of no bytes could never move one.
  if (bufferSize == 0) {
    RegistErr_AP(ap_, 10000, "IBFInterface::ipCreateStream");
    SetParmS_AP(ap_, "%1", "IBFInterface::ipCreateStream");
    SetParmS_AP(ap_, "%2", "the stream buffer size is 0");
    word_ = 1;
    return;
  }
  buffer_ = static_cast<uint8_t *>(IAlloc_MP(mp_, bufferSize, "StreamBF::StreamBF", __FILE__, __LINE__, 0));
  if (!buffer_) {
    word_ = 1;
    return;
  }
  cursor_ = buffer_;
  // For a write stream space_ is the free room; for a read stream it is the unread bytes, so a
  // read stream starts empty and its first lRead fills.
  space_ = write_ ? bufferSize_ : 0;
}

StreamBF::~StreamBF() {
  TRACE_FRAME();
  CheckId();
  // Bytes still pending go out once here; the callback's result is ignored.
  if (buffer_ && write_ && space_ < bufferSize_) (void)writeFn_(user_, bufferSize_ - space_, buffer_);
  // A layer that never got its buffer was never handed to the owner.
  if (buffer_ && close_) close_(user_);
  if (buffer_) Free_MP(mp_, buffer_);
}

void StreamBF::CheckId() const { Assert_SYS(id_ == kStreamId); }

void StreamBF::NotPossible(const char *function) {
  RegistErr_AP(ap_, 20617, function);
  SetParmS_AP(ap_, "%1", function);
}

void StreamBF::Destroy() { delete this; }
void StreamBF::SetCloseMode(int32_t) {}
const char *StreamBF::pcCoreName() { return ""; }
const char *StreamBF::pcName() { return "STREAM Stream"; }
IBFInterfacePtr StreamBF::ipGetChild() { return IBFInterfacePtr(); }
int16_t StreamBF::bQueryWrite() { return write_ ? 1 : 0; }
int16_t StreamBF::bQueryRead() { return write_ ? 0 : 1; }
int64_t StreamBF::xTell() { return position_; }

int16_t StreamBF::sChSize(int64_t) {
  CheckId();
  NotPossible("StreamBF::sChSize");
  return 1;
}

int16_t StreamBF::sCommit() {
  CheckId();
  NotPossible("StreamBF::sCommit");
  return 1;
}

int16_t StreamBF::sDiscard() {
  CheckId();
  NotPossible("StreamBF::sDiscard");
  return 1;
}

bool StreamBF::bFill() {
  // got goes in as the room offered and comes back as the count delivered; a nonzero return from
  // the callback is a failure.
  int32_t got = bufferSize_;
  if (read_(user_, &got, buffer_) != 0) return false;
  if (got < 0 || got > bufferSize_) {
    // More than the buffer holds cannot have been delivered into it.
    RegistErr_AP(ap_, 10000, "StreamBF::lRead");
    SetParmS_AP(ap_, "%1", "StreamBF::lRead");
    SetParmS_AP(ap_, "%2", "the stream's read function reported an impossible byte count");
    space_ = 0;
    return false;
  }
  cursor_ = buffer_;
  space_ = got;
  // count_ totals every byte received, so it is the stream offset just past the buffer's last
  // byte.
  count_ += got;
  return true;
}

int32_t StreamBF::lRead(void *buffer, int32_t count) {
  CheckId();
  Assert_SYS(buffer != nullptr || count == 0);
  if (write_) {
    NotPossible("StreamBF::lRead");
    return -1;
  }
  if (count <= 0) return 0;
  auto *out = static_cast<uint8_t *>(buffer);
  int32_t done = 0;
  for (;;) {
    // An emptied buffer is refilled at once, also after the copy that
    // satisfied the request.
    if (space_ == 0) {
      if (!bFill()) return -1;
      // A fill of no bytes ends the stream: the bytes copied so far are returned, possibly 0.
      if (space_ == 0) break;
    }
    if (done == count) break;
    int32_t chunk = std::min(space_, count - done);
    std::memcpy(out + done, cursor_, static_cast<size_t>(chunk));
    cursor_ += chunk;
    position_ += chunk;
    space_ -= chunk;
    done += chunk;
  }
  return done;
}

int32_t StreamBF::lWrite(const void *buffer, int32_t count) {
  CheckId();
  Assert_SYS(buffer != nullptr || count == 0);
  if (!write_) {
    NotPossible("StreamBF::lWrite");
    return -1;
  }
  const auto *in = static_cast<const uint8_t *>(buffer);
  int32_t done = 0;
  while (done < count) {
    int32_t chunk = std::min(space_, count - done);
    std::memcpy(cursor_, in + done, static_cast<size_t>(chunk));
    cursor_ += chunk;
    position_ += chunk;
    count_ += chunk;
    space_ -= chunk;
    done += chunk;
    furthest_ = std::max(furthest_, position_);
    if (space_ == 0) {
      // A full buffer is sent whole, then wiped and restarted empty; resetting furthest_ leaves no
      // buffered bytes to seek over.
      if (writeFn_(user_, bufferSize_, buffer_) != 0) return -1;
      Wipe_CRYPT(buffer_, static_cast<size_t>(bufferSize_));
      cursor_ = buffer_;
      space_ = bufferSize_;
      furthest_ = position_;
    }
  }
  return count;
}

int16_t StreamBF::sFlush() {
  CheckId();
  if (!write_ || space_ == bufferSize_) return 0;
  if (writeFn_(user_, bufferSize_ - space_, buffer_) != 0) return 1;
  // What was sent leaves the buffer: a request head written through a
  // stream holds credentials, which must not wait in memory for the reply.
  Wipe_CRYPT(buffer_, static_cast<size_t>(bufferSize_ - space_));
  cursor_ = buffer_;
  space_ = bufferSize_;
  furthest_ = position_;
  return 0;
}

int64_t StreamBF::xSeek(int64_t offset, int32_t origin) {
  CheckId();
  Assert_SYS(origin >= 0 && origin <= 2);
  // The end of a stream is not known: origin 2 counts from the position.
  int64_t target = origin == 0 ? offset : position_ + offset;
  // start is the stream offset of the buffer's first byte.
  int64_t held = cursor_ - buffer_;
  int64_t start = position_ - held;
  // A read stream holds its fill up to the bytes received; a write stream
  // the bytes written into its buffer, never beyond the furthest of them.
  int64_t end = write_ ? furthest_ : count_;
  // Seeking before start would reach bytes already consumed or sent, and past end would reach
  // bytes not yet in the buffer.
  if (target < start || target > end) {
    NotPossible("StreamBF::xSeek");
    return -1;
  }
  cursor_ = buffer_ + (target - start);
  // Example: a 100-byte read buffer after one full fill (count_ 100) with 30 bytes read has start
  // 0; seeking to 10 puts cursor_ at byte 10 and space_ at 90, seeking to 100 leaves space_ 0 so
  // the next read refills, and seeking to 101 fails.
  space_ = write_ ? static_cast<int32_t>(bufferSize_ - (target - start)) : static_cast<int32_t>(count_ - target);
  position_ = target;
  return target;
}

int16_t StreamBF::sQuery(const char *key, void *argument) {
  CheckId();
  Assert_SYS(key != nullptr);
  if (stricmp_SYS(key, "EXIST_STREAM") == 0) return 1;
  // Other keys go to the owner's query callback with its user pointer, or answer 0 without one.
  return query_ ? query_(user_, key, argument) : 0;
}

IBFInterfacePtr IBFInterface::ipCreateStream(int32_t bufferSize, void *user, StreamReadFn read, StreamWriteFn write,
                                             StreamCloseFn close, StreamQueryFn query) {
  TRACE_FRAME();
  auto *layer = new StreamBF(bufferSize, user, read, write, close, query);
  // A failed layer has no buffer, so deleting it calls no close callback.
  if (layer->iStatus() != 0) {
    delete layer;
    return IBFInterfacePtr();
  }
  return ipWrap(layer);
}

IBF *IBF::ipCreateStream(int32_t bufferSize, void *user, StreamReadFn read, StreamWriteFn write, StreamCloseFn close,
                         StreamQueryFn query) {
  TRACE_FRAME();
  return WrappedFile_BF(IBFInterface::ipCreateStream(bufferSize, user, read, write, close, query), 0);
}
