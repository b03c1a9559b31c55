// The compression layer: between a start and its end every byte written is
// compressed on its way to the child and every byte read is decompressed
// from it; outside that span (bypass) bytes pass through unchanged.  It is
// driven through sQuery ("BFCOMP_WRITE_MODE", "BFCOMP_READ_MODE",
// "BFCOMP_READ_MODE_X", "BFCOMP_BYPASS", "BFCOMP_SET_LEVEL").
#pragma once
#include "bf/bf_local.h"

struct GSCOMPSTREAM;

class CompBF : public IBFInterface, public ZovBase {
public:
  explicit CompBF(const IBFInterfacePtr &child);
  ~CompBF() override;
  int16_t iStatus() const { return word_; }

  ZOV_BF_LAYER_OPERATIONS

  // Finishes the compressed stream into the child.
  virtual int16_t sFlushWrite();
  // Switches to bypass (0), decompressing (1) with the compressed and the
  // uncompressed length, or compressing (2).
  virtual int16_t sMode(int32_t mode, int64_t compressed, int64_t uncompressed);

  static constexpr int32_t kBufferSize = 32767;

private:
  void CheckId() const;
  int16_t sRefused(const char *function, const char *operation);
  bool bWriteOut(int32_t produced);

  IBFInterfacePtr child_;
  int32_t mode_ = 0;
  int32_t level_ = 1;
  int64_t compressedLeft_ = 0;
  int64_t uncompressedLeft_ = 0;
  unsigned char *buffer_ = nullptr;
  GSCOMPSTREAM *record_ = nullptr;
  int64_t start_ = 0;
  int64_t count_ = 0;
  // The stream being read has ended: later reads deliver nothing.
  uint8_t ended_ = 0;
  ClassId_BF id_;
};
