// The memory leaves: byte files whose bytes live in a movable memory block
// (MemBF) or in a block of the application object's memory pool (MPBF).
// Both grow their block when a write passes the end and, at destruction,
// free it only with close mode 1; otherwise it stays with whoever asked for
// it ("MEMORY_HANDLE", "MP_HANDLE").
#pragma once
#include <string>

#include "bf/bf_local.h"

class MemBF : public IBFInterface, public ZovBase {
public:
  MemBF(void *handle, int32_t mode);
  ~MemBF() override;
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

private:
  void CheckId() const;

  int32_t mode_;
  std::string name_;
  int64_t size_ = 0;
  int64_t position_ = 0;
  void *block_ = nullptr;
  unsigned char *address_ = nullptr;
  int32_t closeMode_ = 0;
  ClassId_BF id_;
};

class MPBF : public IBFInterface, public ZovBase {
public:
  MPBF(void *block, int32_t mode);
  ~MPBF() override;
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

private:
  void CheckId() const;
  // Makes the block hold at least capacity bytes; false (nothing changed)
  // when the pool cannot.
  bool bReserve(int64_t capacity);

  int32_t mode_;
  std::string name_;
  int64_t size_ = 0;
  int64_t capacity_ = 0;
  int64_t position_ = 0;
  unsigned char *block_ = nullptr;
  int32_t closeMode_ = 0;
  ClassId_BF id_;
};
