// The buffering layer: one block of the child held in memory, with a fast
// path for transfers that stay inside it.
#pragma once
#include "bf/bf_local.h"

class BuffBF : public IBFInterface, public ZovBase {
public:
  BuffBF(const IBFInterfacePtr &child, int32_t blockSize);
  ~BuffBF() override;
  int16_t iStatus() const { return word_; }

  void Destroy() override;
  void SetCloseMode(int32_t mode) override;
  int16_t sChSize(int64_t size) override;
  const char *pcCoreName() override;
  IBFInterfacePtr ipGetChild() override;
  int32_t lRead(void *buffer, int32_t count) override;
  int16_t sCommit() override;
  int16_t sDiscard() override;
  int64_t xSeek(int64_t offset, int32_t origin) override;
  int16_t sFlush() override;
  int16_t bQueryWrite() override;
  int16_t bQueryRead() override;
  int16_t sQuery(const char *key, void *argument) override;
  const char *pcName() override;
  int64_t xTell() override;
  int32_t lWrite(const void *buffer, int32_t count) override;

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
