// The buffering layer: one block of the child held in memory, with a fast
// path for transfers that stay inside it.
#pragma once
#include "bf/bf_local.h"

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
  void CheckId() const;
  void OpenWindow(int32_t kind);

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
};
