// The buffering layer: one block of the child held in memory, with a fast
// path for transfers that stay inside it.
#pragma once
#include "bf/basebf.h"
#include "bf/bf_local.h"
#include "sys/sys.h"

class BuffBF : public IBFInterface, public ZovBase {
public:
  BuffBF(const IBFInterfacePtr &child, int32_t blockSize);
  ~BuffBF() override;
  int16_t iStatus() const { return word_; }

  ZOV_BF_LAYER_OPERATIONS

  virtual int16_t sLoad(int32_t block, int32_t purpose);
  virtual int32_t lReadSlow(void *buffer, int32_t count);
  virtual int32_t lWriteSlow(const void *buffer, int32_t count);

private:
  static constexpr ClassId_BF kId = {0xFDB74C33, 0x0FCB, 0x4053, {0x80, 0x77, 0x93, 0xC9, 0x2F, 0x55, 0x56, 0x86}};

  void CheckId() const { Assert_SYS(id_ == kId); }
  void OpenWindow(int32_t kind);
  // Writes the changed block to the child, which then holds what the block
  // holds; the block stays loaded.  0, or 1 when the child refuses.
  int16_t sWriteBack();
  // The offset of a position inside its block.
  int64_t OffsetInBlock(int64_t position) const {
    return blockMask_ >= 0 ? position & blockMask_ : position % blockSize_;
  }
  // Whether the position lies inside the loaded block.
  bool bHeld(int64_t position) const {
    return loaded_ >= 0 && position - OffsetInBlock(position) == static_cast<int64_t>(loaded_) * blockSize_;
  }
  // The failure ends of xSeek and of a read straight from the child, kept
  // out of line so that the paths that succeed carry no frame for them.
  [[gnu::noinline, gnu::cold]] int64_t xSeekFailed(int64_t offset, int32_t origin);
  [[gnu::noinline, gnu::cold]] int32_t lShortRead(int32_t asked, int32_t got);
  // Reads count bytes of the child from position (the child's seek and
  // read); the count read or -1.
  int32_t lChildReadAt(int64_t position, void *buffer, int32_t count) {
    if (base_) return base_->lReadAt(position, buffer, count);
    if (child_->xSeek(position, 0) == -1) return -1;
    return child_->lRead(buffer, count);
  }

  IBFInterfacePtr child_;
  uint8_t writable_ = 0;
  int16_t blockSize_ = 0;
  uint8_t *buffer_ = nullptr;
  uint8_t dirty_ = 0;
  int32_t loaded_ = -1;
  int64_t size_ = 0;
  int64_t position_ = 0;
  int32_t windowKind_ = 0;
  int32_t windowCount_ = 0;
  uint8_t *cursor_ = nullptr;
  ClassId_BF id_;
  // Block size - 1 when it is a power of two, else -1.
  int32_t blockMask_ = -1;
  // The child when it is the operating-system leaf, which reads at a
  // position in one call.
  BaseBF *base_ = nullptr;
};
