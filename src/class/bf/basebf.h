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

  ZOV_BF_LAYER_OPERATIONS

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
