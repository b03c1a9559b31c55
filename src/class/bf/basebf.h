// The operating-system file layer: the leaf on a disk file or a console.
#pragma once
#include "bf/bf_local.h"
#include "port/port_bfile.h"
#include "sys/sys.h"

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

  // A seek to the absolute position followed by lRead, in one positional
  // transfer: the layer above that tracks its own position reads through it
  // without a separate seek call.  The layer is left at the position after
  // the bytes read, as the seek and read would leave it.
  int32_t lReadAt(int64_t position, void *buffer, int32_t count) {
    CheckId();
    Assert_SYS(buffer != nullptr);
    Assert_SYS(position >= 0);
    // What xSeek answers for an absolute position that lRead then refuses.
    if (!connected_ || !readable_) return -1;
    position_ = position;
    return ReadHere(buffer, count);
  }

  // Reconnection attempts for one failing operation, and the wait before
  // the first one (doubled for each further one).
  static constexpr int32_t kReconnectTries = 3;
  static constexpr uint32_t kReconnectWaitMs = 5;

private:
  static constexpr ClassId_BF kId = {0xFDB74C33, 0x0FCB, 0x4053, {0x80, 0x77, 0x93, 0xC9, 0x2F, 0x55, 0x56, 0x86}};

  void CheckId() const { Assert_SYS(id_ == kId); }
  // Decides after a failed call whether it is made again; attempt counts
  // the retries of this operation so far.
  bool bAttempAgain(int32_t code, int32_t attempt);
  bool bReconect();
  void Probe();
  // The transfer of lRead at the tracked position, the layer known usable:
  // the first attempt inline, the retries and the error out of line.
  int32_t ReadHere(void *buffer, int32_t count) {
    if (count <= 0) return 0;
    int32_t done = 0;
    int32_t code = port::ReadFileAt(fd_, position_, buffer, count, &done);
    if (code != 0) return ReadFailed(code, buffer, count);
    position_ += done;
    return done;
  }
  int32_t ReadFailed(int32_t code, void *buffer, int32_t count);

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
