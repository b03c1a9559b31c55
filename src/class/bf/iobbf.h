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

  ZOV_BF_LAYER_OPERATIONS

private:
  void CheckId() const;

  IOB *stream_;
  IBFInterfacePtr child_;
  ClassId_BF id_;
};
