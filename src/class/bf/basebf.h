// The operating-system file layer: the leaf on a disk file or a console.
#pragma once
#include "bf/bf_local.h"

class BaseBF : public IBFInterface, public ZovBase {
public:
  explicit BaseBF(int32_t mode);
  BaseBF(AP *ap, int32_t mode);
  ~BaseBF() override;
  // Opens the file; sets the construction status to 1 on failure.
  void Construct(const char *name);
  int16_t iStatus() const { return word_; }
  bool bOpenedReadOnlyInstead() const { return readOnlyInstead_ != 0; }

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

  // Reconnection attempts for one failing operation, and the wait before
  // the first one (doubled for each further one).
  static constexpr int32_t kReconnectTries = 3;
  static constexpr uint32_t kReconnectWaitMs = 5;

private:
  void CheckId() const;
  // Decides after a failed call whether it is made again; attempt counts
  // the retries of this operation so far.
  bool bAttempAgain(int32_t code, int32_t attempt);
  bool bReconect();
  void Probe();

  int fd_ = -1;
  int32_t mode_;
  uint8_t temporary_ = 0;
  uint8_t readOnlyInstead_ = 0;
  uint8_t console_ = 0;
  uint8_t connected_ = 1;
  uint8_t readable_ = 1;
  uint8_t writable_ = 1;
  uint8_t reconnect_ = 0;
  int32_t closeMode_ = 0;
  char *name_ = nullptr;
  int64_t position_ = 0;
  ClassId_BF id_;
};
