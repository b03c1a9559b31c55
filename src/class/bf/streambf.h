// The stream layer: a leaf over a one-way source or sink of bytes owned by
// another module, which supplies a read or a write function.  Bytes pass in
// whole buffers; seeks stay inside what the buffer still holds.
#pragma once
#include "bf/bf_local.h"

class StreamBF : public IBFInterface, public ZovBase {
public:
  StreamBF(int32_t bufferSize, void *user, StreamReadFn read, StreamWriteFn write, StreamCloseFn close,
           StreamQueryFn query);
  ~StreamBF() override;
  int16_t iStatus() const { return word_; }

  ZOV_BF_LAYER_OPERATIONS

private:
  void CheckId() const;
  // Registers error 20617 for an operation this stream cannot do.
  void NotPossible(const char *function);
  // Takes the next fill from the read function; false when it failed.
  bool bFill();

  uint8_t write_ = 0;
  int64_t position_ = 0;
  int64_t count_ = 0;
  int32_t bufferSize_ = 0;
  int32_t space_ = 0;
  uint8_t *buffer_ = nullptr;
  uint8_t *cursor_ = nullptr;
  void *user_ = nullptr;
  StreamReadFn read_ = nullptr;
  StreamWriteFn writeFn_ = nullptr;
  StreamCloseFn close_ = nullptr;
  StreamQueryFn query_ = nullptr;
  // Write stream: the stream offset just past the furthest byte written
  // into the current buffer; forward seeks stop there.
  int64_t furthest_ = 0;
  ClassId_BF id_;
};
