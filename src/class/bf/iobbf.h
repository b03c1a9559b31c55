// The object-stream layer: a leaf whose bytes go through a stream-buffer
// object (a BFB), sharing its buffer and position with the object's other
// users.  Names, access rights and the close mode are those of the byte
// file under the BFB.
#pragma once
#include "bf/bf_local.h"

class IOBBF : public IBFInterface, public ZovBase {
public:
  explicit IOBBF(IOB *stream);
  ~IOBBF() override;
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

  IOB *stream_;
  IBFInterfacePtr child_;
  ClassId_BF id_;
};
