#include "bf/buffbf.h"

#include <algorithm>
#include <cstring>

#include "ap/ap.h"
#include "gs/gs.h"
#include "mp/mp.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

constexpr int32_t kNoWindow = 0, kReadWindow = 1, kWriteWindow = 2;

}  // namespace

void SeekOutOfRange_BF(AP *ap, const char *function, const char *name, int64_t offset, int32_t origin) {
  RegistErr_AP(ap, 20601, function);
  SetParmS_AP(ap, "%1", name);
  SetParmX_AP(ap, "%2", offset);
  SetParmI_AP(ap, "%3", static_cast<int16_t>(origin));
  SetParmS_AP(ap, "%4", "Seek out of range");
}

void ShortRead_BF(AP *ap, const char *function, const char *name, int32_t asked, int32_t got) {
  RegistErr_AP(ap, 20654, function);
  SetParmS_AP(ap, "%1", name);
  SetParmL_AP(ap, "%2", asked);
  SetParmL_AP(ap, "%3", got);
}

BuffBF::BuffBF(const IBFInterfacePtr &child, int32_t blockSize) : ZovBase("BuffBF"), child_(child), id_(kId) {
  TRACE_FRAME();
  writable_ = child_->bQueryWrite() ? 1 : 0;
  blockSize_ = static_cast<int16_t>(blockSize);
  if (blockSize_ == 0) blockSize_ = 1024;
  if (blockSize_ < 1) {
    word_ = 1;
    return;
  }
  if ((blockSize_ & (blockSize_ - 1)) == 0) blockMask_ = blockSize_ - 1;
  base_ = dynamic_cast<BaseBF *>(child_.get());
  // The block is read only after sLoad has filled all of it (the file's
  // bytes, then zeros), so the pool need not fill it first.
  buffer_ = static_cast<uint8_t *>(IAlloc_MP(mp_, blockSize_, "BuffBF::BuffBF", __FILE__, __LINE__, kNoFill_MP));
  if (!buffer_) {
    word_ = 1;
    return;
  }
  position_ = child_->xTell();
  if (child_->xSeek(0, 2) == -1) {
    word_ = 1;
    return;
  }
  size_ = child_->xTell();
  if (position_ < 0 || position_ > size_) position_ = 0;
}

BuffBF::~BuffBF() {
  TRACE_FRAME();
  CheckId();
  if (dirty_ && child_->sQuery(bf_keys::kInvalidFile, nullptr) == 0) {
    sFlush();
  } else if (dirty_) {
    // The block cannot reach the file any more: say so rather than drop it.
    RegistErr_AP(ap_, 20652, "BuffBF::~BuffBF");
    SetParmS_AP(ap_, "%1", child_->pcName());
  }
  if (buffer_) Free_MP(mp_, buffer_);
  child_.reset();
}

void BuffBF::Destroy() { delete this; }
void BuffBF::SetCloseMode(int32_t mode) { child_->SetCloseMode(mode); }
const char *BuffBF::pcCoreName() { return child_->pcCoreName(); }
const char *BuffBF::pcName() { return child_->pcName(); }
IBFInterfacePtr BuffBF::ipGetChild() { return child_; }
int16_t BuffBF::bQueryWrite() { return child_->bQueryWrite(); }
int16_t BuffBF::bQueryRead() { return child_->bQueryRead(); }

void BuffBF::OpenWindow(int32_t kind) {
  int64_t start = static_cast<int64_t>(loaded_) * blockSize_;
  int64_t count = start + blockSize_ - position_;
  if (kind == kReadWindow) count = std::min(count, size_ - position_);
  if (count <= 0) {
    windowKind_ = kNoWindow;
    windowCount_ = 0;
    return;
  }
  windowKind_ = kind;
  windowCount_ = static_cast<int32_t>(count);
  cursor_ = buffer_ + (position_ - start);
}

int32_t BuffBF::lRead(void *buffer, int32_t count) {
  CheckId();
  int32_t done = 0;
  if (windowKind_ == kReadWindow) {
    done = std::min(count, windowCount_);
    std::memcpy(buffer, cursor_, static_cast<size_t>(done));
    cursor_ += done;
    position_ += done;
    windowCount_ -= done;
    if (windowCount_ == 0) windowKind_ = kNoWindow;
    if (done == count) return done;
  } else if (count >= blockSize_ && !dirty_ && position_ >= 0 && count <= size_ - position_) {
    // A read of a block or more that lies inside the file and goes straight
    // to the child, as the slow path would send it: from a block boundary
    // in whole blocks or up to the end of the file, or from inside a block
    // not held here.  It moves without the slow path's bookkeeping.
    if (OffsetInBlock(position_) == 0 ? OffsetInBlock(count) == 0 || count == size_ - position_
                                      : !bHeld(position_)) {
      windowKind_ = kNoWindow;
      int32_t got = lChildReadAt(position_, buffer, count);
      if (got == -1) return -1;
      if (got != count) return lShortRead(count, got);
      position_ += count;
      if (bHeld(position_)) OpenWindow(kReadWindow);
      return count;
    }
  }
  int32_t rest = lReadSlow(static_cast<uint8_t *>(buffer) + done, count - done);
  return rest < 0 ? -1 : done + rest;
}

int32_t BuffBF::lReadSlow(void *buffer, int32_t count) {
  TRACE_FRAME();
  CheckId();
  Assert_SYS(buffer != nullptr || count == 0);
  if (position_ < 0) {
    SeekOutOfRange_BF(ap_, "BuffBF::lReadSlow", pcName(), position_, 1);
    return -1;
  }
  // A write window does not describe reading: it closes.
  if (windowKind_ == kWriteWindow) windowKind_ = kNoWindow;
  int64_t left = std::max<int64_t>(0, std::min<int64_t>(count, size_ - position_));
  auto *out = static_cast<uint8_t *>(buffer);
  int32_t copied = 0;
  while (left > 0) {
    int32_t block = static_cast<int32_t>(position_ / blockSize_);
    int32_t offset = static_cast<int32_t>(position_ % blockSize_);
    if (left >= blockSize_ && (offset == 0 || block != loaded_)) {
      // Whole blocks go straight from the child to the caller; a block
      // held here with changes reaches the child first.  A read of a block
      // or more that starts inside a block not held here goes straight
      // too, whole, in one read of the child instead of two block loads, and
      // so does one that ends at the end of the file: nothing after it is
      // left to read from a loaded last block, and the block held here
      // stays.
      int64_t whole = offset == 0 && position_ + left < size_ ? left - left % blockSize_ : left;
      if (dirty_ && sFlush() != 0) return -1;
      int32_t got = lChildReadAt(position_, out + copied, static_cast<int32_t>(whole));
      if (got == -1) return -1;
      if (got != whole) {
        ShortRead_BF(ap_, "BuffBF::lReadSlow", pcName(), static_cast<int32_t>(whole), got);
        return -1;
      }
      position_ += whole;
      copied += static_cast<int32_t>(whole);
      left -= whole;
      continue;
    }
    int32_t chunk = static_cast<int32_t>(std::min<int64_t>(left, blockSize_ - offset));
    if (block != loaded_) {
      if (sLoad(block, kReadWindow) != 0) return -1;
    }
    std::memcpy(out + copied, buffer_ + offset, static_cast<size_t>(chunk));
    position_ += chunk;
    copied += chunk;
    left -= chunk;
  }
  if (loaded_ >= 0 && position_ / blockSize_ == loaded_)
    OpenWindow(kReadWindow);
  else
    windowKind_ = kNoWindow;
  return copied;
}

int32_t BuffBF::lWrite(const void *buffer, int32_t count) {
  CheckId();
  int32_t done = 0;
  if (windowKind_ == kWriteWindow) {
    done = std::min(count, windowCount_);
    std::memcpy(cursor_, buffer, static_cast<size_t>(done));
    cursor_ += done;
    position_ += done;
    windowCount_ -= done;
    if (position_ > size_) size_ = position_;
    if (windowCount_ == 0) windowKind_ = kNoWindow;
    if (done == count) return done;
  }
  int32_t rest = lWriteSlow(static_cast<const uint8_t *>(buffer) + done, count - done);
  return rest < 0 ? -1 : done + rest;
}

int32_t BuffBF::lWriteSlow(const void *buffer, int32_t count) {
  TRACE_FRAME();
  CheckId();
  Assert_SYS(buffer != nullptr || count == 0);
  if (!writable_) {
    RegistErr_AP(ap_, 20609, "BuffBF::lWriteSlow");
    SetParmS_AP(ap_, "%1", pcName());
    return -1;
  }
  if (position_ < 0) {
    SeekOutOfRange_BF(ap_, "BuffBF::lWriteSlow", pcName(), position_, 1);
    return -1;
  }
  if (windowKind_ == kReadWindow) windowKind_ = kNoWindow;
  const auto *in = static_cast<const uint8_t *>(buffer);
  int32_t copied = 0;
  while (copied < count) {
    int32_t block = static_cast<int32_t>(position_ / blockSize_);
    int32_t offset = static_cast<int32_t>(position_ % blockSize_);
    if (offset == 0 && count - copied >= blockSize_) {
      // Whole blocks go straight to the child, which first receives the
      // block held here (the child may not reach this position before it
      // does); a held block that they overwrite is forgotten.
      int32_t whole = (count - copied) - (count - copied) % blockSize_;
      if (loaded_ >= block && loaded_ < block + whole / blockSize_) {
        dirty_ = 0;
        loaded_ = -1;
      }
      if (dirty_ && sFlush() != 0) return -1;
      if (child_->xSeek(position_, 0) == -1) return -1;
      if (child_->lWrite(in + copied, whole) != whole) return -1;
      position_ += whole;
      copied += whole;
      if (position_ > size_) size_ = position_;
      continue;
    }
    int32_t chunk = std::min(count - copied, blockSize_ - offset);
    if (block != loaded_) {
      if (sLoad(block, kWriteWindow) != 0) return -1;
    }
    std::memcpy(buffer_ + offset, in + copied, static_cast<size_t>(chunk));
    position_ += chunk;
    copied += chunk;
    dirty_ = 1;
    if (position_ > size_) size_ = position_;
  }
  if (loaded_ >= 0 && position_ / blockSize_ == loaded_)
    OpenWindow(kWriteWindow);
  else
    windowKind_ = kNoWindow;
  return copied;
}

int16_t BuffBF::sLoad(int32_t block, int32_t purpose) {
  CheckId();
  if (dirty_ && sFlush() != 0) return 1;
  loaded_ = -1;
  windowKind_ = kNoWindow;
  int64_t start = static_cast<int64_t>(block) * blockSize_;
  int64_t count = std::max<int64_t>(0, std::min<int64_t>(blockSize_, size_ - start));
  if (count > 0) {
    int32_t got = lChildReadAt(start, buffer_, static_cast<int32_t>(count));
    if (got == -1) return 1;
    if (got != count) {
      // The file is shorter than it was: somebody cut it under this layer.
      TRACE_FRAME();
      ShortRead_BF(ap_, "BuffBF::sLoad", pcName(), static_cast<int32_t>(count), got);
      return 1;
    }
  }
  // Bytes past the size read as zeros if the block is later extended.
  if (count < blockSize_) std::memset(buffer_ + count, 0, static_cast<size_t>(blockSize_ - count));
  loaded_ = block;
  OpenWindow(purpose);
  return 0;
}

int16_t BuffBF::sWriteBack() {
  int64_t start = static_cast<int64_t>(loaded_) * blockSize_;
  int64_t count = std::min<int64_t>(blockSize_, size_ - start);
  if (count > 0) {
    if (child_->xSeek(start, 0) == -1) return 1;
    if (child_->lWrite(buffer_, static_cast<int32_t>(count)) != count) return 1;
  }
  dirty_ = 0;
  return 0;
}

int16_t BuffBF::sFlush() {
  CheckId();
  if (dirty_ && sWriteBack() != 0) return 1;
  loaded_ = -1;
  windowKind_ = kNoWindow;
  windowCount_ = 0;
  return 0;
}

int16_t BuffBF::sCommit() {
  CheckId();
  if (sFlush() != 0) return 1;
  return child_->sCommit() != 0 ? 1 : 0;
}

int16_t BuffBF::sDiscard() {
  CheckId();
  if (sFlush() != 0) return 1;
  if (child_->sDiscard() != 0) return 1;
  // What the child holds now may differ from what this layer saw: take the
  // size and position afresh, as at construction.
  int64_t position = child_->xTell();
  if (child_->xSeek(0, 2) != -1) {
    int64_t size = child_->xTell();
    if (size >= 0) size_ = size;
  }
  position_ = position >= 0 && position <= size_ ? position : 0;
  return 0;
}

int64_t BuffBF::xSeek(int64_t offset, int32_t origin) {
  CheckId();
  int64_t target = -1;
  bool ok = true;
  if (origin == 0)
    target = offset;
  else if (origin == 1)
    ok = position_ >= 0, target = position_ + offset;
  else if (origin == 2)
    target = size_ + offset;
  else
    ok = false;
  windowKind_ = kNoWindow;
  if (!ok || target < 0 || target > size_) return xSeekFailed(offset, origin);
  position_ = target;
  return target;
}

int64_t BuffBF::xSeekFailed(int64_t offset, int32_t origin) {
  TRACE_FRAME();
  SeekOutOfRange_BF(ap_, "BuffBF::xSeek", pcName(), offset, origin);
  position_ = -1;
  return -1;
}

int32_t BuffBF::lShortRead(int32_t asked, int32_t got) {
  TRACE_FRAME();
  ShortRead_BF(ap_, "BuffBF::lReadSlow", pcName(), asked, got);
  return -1;
}

int64_t BuffBF::xTell() {
  CheckId();
  return position_;
}

int16_t BuffBF::sChSize(int64_t size) {
  TRACE_FRAME();
  CheckId();
  if (!writable_) {
    RegistErr_AP(ap_, 20609, "BuffBF::sChSize");
    SetParmS_AP(ap_, "%1", pcName());
    return 1;
  }
  if (sFlush() != 0) return 1;
  loaded_ = -1;
  if (child_->sChSize(size) != 0) return 1;
  size_ = size;
  position_ = 0;
  return 0;
}

namespace {

// Queries that only ask what the layers below are or whether they changed:
// they neither change the bytes below nor hand out a way to change them.
bool bOnlyAsks(const char *key) {
  return strnicmp_SYS(key, "EXIST_", 6) == 0 || stricmp_SYS(key, bf_keys::kTranModified) == 0 ||
         stricmp_SYS(key, bf_keys::kTranChangesLost) == 0;
}

}  // namespace

int16_t BuffBF::sQuery(const char *key, void *argument) {
  Assert_SYS(key != nullptr);
  CheckId();
  if (stricmp_SYS(key, bf_keys::kExistBuff) == 0) return 1;
  if (bOnlyAsks(key)) {
    // The layers below see every change first; the block, equal to what
    // they then hold, stays for the reads that follow.  A write window
    // closes with the write, so that a later write marks the block again.
    if (dirty_) {
      if (sWriteBack() != 0) return 1;
      windowKind_ = kNoWindow;
      windowCount_ = 0;
    }
    return child_->sQuery(key, argument);
  }
  if (sFlush() != 0) return 1;
  return child_->sQuery(key, argument);
}

IBFInterfacePtr IBFInterface::ipCreateBuff(const IBFInterfacePtr &child, int32_t blockSize) {
  TRACE_FRAME();
  Assert_SYS(child.get() != nullptr);
  if (!child->bQueryRead()) return child;
  return MadeLayer_BF(new BuffBF(child, blockSize));
}
