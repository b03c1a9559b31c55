/*
 * A leaf whose reads, writes, seeks and tells go to an IOB stream, through lGetN_IOB, lPutN_IOB
 * and the stream's ops table. Names, access queries, the close mode and the child come from the
 * byte file found under the stream's BFB. Changing the size, committing, discarding and flushing
 * do nothing and report 0. ipCreateIOB builds the layer and wraps it; the IBF form hands that
 * result to WrappedFile_BF.
 */
#include "bf/iobbf.h"

#include "bf/bfobj.h"
#include "bfb/bfb.h"
#include "gs/gs.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

constexpr ClassId_BF kIOBId = {0x0489B820, 0x9CCE, 0x4D41, {0x88, 0x6E, 0xF9, 0x04, 0x4D, 0x71, 0xC6, 0x92}};

}  // namespace

IOBBF::IOBBF(IOB *stream) : ZovBase("IOBBF"), stream_(stream), id_(kIOBId) {
  TRACE_FRAME();
  Assert_SYS(stream != nullptr);
  BFB *bfb = pAsBFB(stream);
  Assert_SYS(bfb->bf != nullptr);
  // Both the stream and the byte file under its BFB are asserted present, so every forwarding call
  // relies on child_ being set.
  child_ = bfb->bf->ipGetInterface();
}

IOBBF::~IOBBF() {
  CheckId();
  child_.reset();
}

void IOBBF::CheckId() const { Assert_SYS(id_ == kIOBId); }

void IOBBF::Destroy() { delete this; }
void IOBBF::SetCloseMode(int32_t mode) { child_->SetCloseMode(mode); }
const char *IOBBF::pcCoreName() { return child_->pcCoreName(); }
const char *IOBBF::pcName() { return child_->pcName(); }
IBFInterfacePtr IOBBF::ipGetChild() { return child_; }
int16_t IOBBF::bQueryWrite() { return child_->bQueryWrite(); }
int16_t IOBBF::bQueryRead() { return child_->bQueryRead(); }

// The stream's size is its byte file's business; committing, discarding
// and flushing have nothing of their own to do: pending bytes stay in the
// stream until its owner synchronises it.
int16_t IOBBF::sChSize(int64_t) { return 0; }
int16_t IOBBF::sCommit() { return 0; }
int16_t IOBBF::sDiscard() { return 0; }
int16_t IOBBF::sFlush() { return 0; }

int32_t IOBBF::lRead(void *buffer, int32_t count) {
  CheckId();
  Assert_SYS(buffer != nullptr);
  return lGetN_IOB(stream_, buffer, count);
}

int32_t IOBBF::lWrite(const void *buffer, int32_t count) {
  CheckId();
  Assert_SYS(buffer != nullptr);
  return lPutN_IOB(stream_, buffer, count);
}

int64_t IOBBF::xSeek(int64_t offset, int32_t origin) {
  CheckId();
  return stream_->ops->seek(stream_, offset, origin);
}

int64_t IOBBF::xTell() {
  CheckId();
  return stream_->ops->xTell(stream_);
}

int16_t IOBBF::sQuery(const char *key, void *) {
  CheckId();
  Assert_SYS(key != nullptr);
  // Only "EXIST_IOB" answers 1; every other key answers 0 and is not passed to the child.
  return stricmp_SYS(key, "EXIST_IOB") == 0 ? 1 : 0;
}

IBFInterfacePtr IBFInterface::ipCreateIOB(IOB *stream) {
  TRACE_FRAME();
  auto *layer = new IOBBF(stream);
  // A layer whose status is not 0 is deleted, and the caller gets an empty pointer.
  if (layer->iStatus() != 0) {
    delete layer;
    return IBFInterfacePtr();
  }
  return ipWrap(layer);
}

IBF *IBF::ipCreateIOB(IOB *stream) {
  TRACE_FRAME();
  return WrappedFile_BF(IBFInterface::ipCreateIOB(stream), 0);
}
