/*
 * BF keeps a stack of layers through top_, each layer reaching the one below through ipGetChild.
 * Every forwarding operation runs Guard and hands the call to top_, while sRead and sWrite also
 * turn a count into a status and register short transfers. The sInherit methods push a layer built
 * on top_. DelInterface pops one and, once none is left, puts an EmptyLayer in its place, so a pop
 * never leaves top_ null. The destructor flushes the top layer unless the close mode is 1, then
 * passes the close mode down before releasing its reference to the stack.
 */
#include "bf/bfobj.h"

#include "ap/ap.h"
#include "gs/gs.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

// What a byte file holds once its last layer was popped: every operation
// fails with a clear error instead of reaching for a layer that is gone.
class EmptyLayer : public IBFInterface {
public:
  explicit EmptyLayer(AP *ap) : ap_(ap) {}
  void Destroy() override { delete this; }
  void SetCloseMode(int32_t) override {}
  int16_t sChSize(int64_t) override { return Fail("BF::sChSize"); }
  const char *pcCoreName() override { return ""; }
  IBFInterfacePtr ipGetChild() override { return IBFInterfacePtr(); }
  // Reads, writes and seeks answer -1 (the negated 1 from Fail); the status operations answer 1.
  int32_t lRead(void *, int32_t) override { return -Fail("BF::lRead"); }
  int16_t sCommit() override { return Fail("BF::sCommit"); }
  int16_t sDiscard() override { return Fail("BF::sDiscard"); }
  int64_t xSeek(int64_t, int32_t) override { return -Fail("BF::xSeek"); }
  int16_t sFlush() override { return 0; }
  int16_t bQueryWrite() override { return 0; }
  int16_t bQueryRead() override { return 0; }
  // Every query answers 0, so the empty layer claims no layer kind and no file state.
  int16_t sQuery(const char *, void *) override { return 0; }
  const char *pcName() override { return ""; }
  int64_t xTell() override { return -1; }
  int32_t lWrite(const void *, int32_t) override { return -Fail("BF::lWrite"); }

private:
  // Out of line: the byte file's forwarding calls may be specialised for
  // this class, and must not carry its error reporting on every transfer.
  [[gnu::noinline, gnu::cold]] int16_t Fail(const char *function) {
    RegistErr_AP(ap_, 10000, function);
    SetParmS_AP(ap_, "%1", function);
    SetParmS_AP(ap_, "%2", "the byte file has no layer left");
    return 1;
  }
  AP *ap_;
};

}  // namespace

BF::BF(const IBFInterfacePtr &top) : ZovBase("BF"), top_(top), id_(kId) {}
BF::BF(AP *ap, const IBFInterfacePtr &top) : ZovBase(ap, "BF"), top_(top), id_(kId) {}

BF::~BF() {
  TRACE_FRAME();
  Assert_SYS(id_ == kId);
  Assert_SYS(lock_ == 0);
  if (top_) {
    // What is written reaches the file before the layers go; a failure is
    // reported here, since nobody sees what the layers' destructors answer.
    if (closeMode_ != 1 && top_->bQueryWrite() && top_->sFlush() != 0) {
      RegistErr_AP(ap_, 20652, "BF::~BF");
      SetParmS_AP(ap_, "%1", top_->pcName());
    }
    // The close mode reaches the top layer before this file releases its reference to it.
    top_->SetCloseMode(closeMode_);
    top_.reset();
  }
}

void BF::Destroy() { delete this; }

int16_t BF::bChangesLost() {
  Assert_SYS(id_ == kId);
  return top_->sQuery("TRAN_CHANGES_LOST", nullptr) ? 1 : 0;
}

int16_t BF::iGetLock() { return lock_; }

// A file is valid only with a top layer that answers zero to the INVALID_FILE query.
int16_t BF::bValid() { return top_ && top_->sQuery("INVALID_FILE", nullptr) == 0 ? 1 : 0; }

int16_t BF::bTranModified() {
  Assert_SYS(id_ == kId);
  return top_->sQuery("TRAN_MODIFIED", nullptr) ? 1 : 0;
}

int16_t BF::sChSize(int32_t size) { return sChSize(static_cast<int64_t>(size)); }

int16_t BF::sChSize(int64_t size) {
  Guard();
  return top_->sChSize(size);
}

void *BF::hGetMemHandle() {
  Assert_SYS(id_ == kId);
  void *slot = nullptr;
  // The layer fills slot only when it answers the query with a nonzero value; a zero answer gives
  // null.
  return top_->sQuery("MEMORY_HANDLE", &slot) ? slot : nullptr;
}

void *BF::pGetMPBlock() {
  Assert_SYS(id_ == kId);
  void *slot = nullptr;
  return top_->sQuery("MP_HANDLE", &slot) ? slot : nullptr;
}

IBFInterfacePtr BF::ipGetInterface() { return top_; }

void BF::AddInterface(const IBFInterfacePtr &layer) {
  TRACE_FRAME();
  Assert_SYS(id_ == kId);
  Assert_SYS(layer.get() != nullptr);
  // This only replaces top_. The layer must already be built on the old top, as the sInherit
  // methods do through ipCreateBuff, ipCreateTran and ipCreateComp, because nothing here links the
  // two.
  top_ = layer;
}

void BF::DelInterface(int32_t closeMode) {
  TRACE_FRAME();
  Assert_SYS(id_ == kId);
  if (!top_) return;
  IBFInterfacePtr old = top_;
  top_ = old->ipGetChild();
  if (!top_) top_ = IBFInterface::ipWrap(new EmptyLayer(ap_));
  // The popped layer gets the close mode before this reference to it is released.
  old->SetCloseMode(closeMode);
  old.reset();
}

AP *BF::hGethAP() { return ap_; }

const char *BF::pcCoreName() { return top_ ? top_->pcCoreName() : ""; }

const char *BF::pcName() { return top_ ? top_->pcName() : ""; }

int32_t BF::lRead(void *buffer, int32_t count) {
  Guard();
  return top_->lRead(buffer, count);
}

int32_t BF::lWrite(const void *buffer, int32_t count) {
  Guard();
  return top_->lWrite(buffer, count);
}

int16_t BF::sEnlarge(int64_t increment) {
  Guard();
  return top_->sQuery("BF_ENLARGE", &increment);
}

int16_t BF::sCommit() {
  Guard();
  return top_->sCommit();
}

int16_t BF::sDiscard() {
  Guard();
  return top_->sDiscard();
}

void BF::SetLock(int16_t value) { lock_ = value; }

int64_t BF::xSeek(int32_t offset, int32_t origin) { return xSeek(static_cast<int64_t>(offset), origin); }

int64_t BF::xSeek(int64_t offset, int32_t origin) {
  Guard();
  return top_->xSeek(offset, origin);
}

int64_t BF::xTell() {
  Guard();
  return top_->xTell();
}

int32_t BF::lTell() {
  Guard();
  return static_cast<int32_t>(top_->xTell());
}

void BF::SetCloseMode(int32_t mode) { closeMode_ = mode; }

int16_t BF::sFlush() {
  Guard();
  return top_->sFlush();
}

int16_t BF::bQueryWrite() { return top_ ? top_->bQueryWrite() : 0; }
int16_t BF::bQueryRead() { return top_ ? top_->bQueryRead() : 0; }

int16_t BF::sInheritBuff(int32_t blockSize) {
  TRACE_FRAME();
  Assert_SYS(id_ == kId);
  IBFInterfacePtr layer = IBFInterface::ipCreateBuff(top_, blockSize);
  if (!layer) return 1;
  AddInterface(layer);
  return 0;
}

int16_t BF::sInheritTrans() {
  TRACE_FRAME();
  Assert_SYS(id_ == kId);
  // A transaction layer is added only once; with one present this answers 0.
  if (top_->sQuery("EXIST_TRAN", nullptr) != 0) return 0;
  IBFInterfacePtr layer = IBFInterface::ipCreateTran(top_);
  if (!layer) return 1;
  AddInterface(layer);
  return 0;
}

int16_t BF::sUnInherit() {
  TRACE_FRAME();
  Assert_SYS(id_ == kId);
  Assert_SYS(top_.get() != nullptr);
  // Always answers 0, and the popped layer gets close mode 0.
  DelInterface(0);
  return 0;
}

int16_t BF::sRead(void *buffer, int32_t count) {
  TRACE_FRAME();
  Guard();
  int32_t got = top_->lRead(buffer, count);
  // An answer of -1 gives 1 with no error registered here; any other count short of the request
  // registers 20654 with the asked and got counts.
  if (got == -1) return 1;
  if (got == count) return 0;
  RegistErr_AP(ap_, 20654, "BF::sRead");
  SetParmS_AP(ap_, "%1", top_->pcName());
  SetParmL_AP(ap_, "%2", count);
  SetParmL_AP(ap_, "%3", got);
  return 1;
}

int16_t BF::sWrite(const void *buffer, int32_t count) {
  TRACE_FRAME();
  Assert_SYS(id_ == kId);
  Assert_SYS(buffer != nullptr);
  // The same checks as Guard, plus a non-null buffer.
  Assert_SYS(lock_ == 0);
  int32_t put = top_->lWrite(buffer, count);
  if (put == -1) return 1;
  if (put == count) return 0;
  RegistErr_AP(ap_, 20652, "BF::sWrite");
  SetParmS_AP(ap_, "%1", top_->pcName());
  return 1;
}

// The compression switches: the compression layer must be in the stack.
int16_t BF::sCompSwitch(const char *function, const char *key, void *argument, bool flush) {
  TRACE_FRAME();
  Guard();
  // Without a compression layer, every switch registers 20615 under the caller's function name.
  if (top_->sQuery("EXIST_COMP", nullptr) == 0) {
    RegistErr_AP(ap_, 20615, function);
    SetParmS_AP(ap_, "%1", pcFileName_GS(top_->pcName()));
    return 1;
  }
  // Every switch except the level setting flushes the stack first, so data held above is pushed
  // down before the mode changes.
  if (flush && top_->sFlush() != 0) return 1;
  return top_->sQuery(key, argument);
}

int16_t BF::sStartReadDecomp(int32_t compressed, int32_t uncompressed) {
  Assert_SYS(compressed >= 1 && uncompressed >= 1);
  // The counts travel as one two-element array, compressed count first; the X form uses 64-bit
  // elements under its own key.
  int32_t counts[2] = {compressed, uncompressed};
  return sCompSwitch("BF::sStartReadDecomp", "BFCOMP_READ_MODE", counts, true);
}

int16_t BF::sStartReadDecompX(int64_t compressed, int64_t uncompressed) {
  Assert_SYS(compressed >= 1 && uncompressed >= 1);
  int64_t counts[2] = {compressed, uncompressed};
  return sCompSwitch("BF::sStartReadDecompX", "BFCOMP_READ_MODE_X", counts, true);
}

int16_t BF::sStartWriteComp() { return sCompSwitch("BF::sStartWriteComp", "BFCOMP_WRITE_MODE", nullptr, true); }

int16_t BF::sEndComp() { return sCompSwitch("BF::sEndComp", "BFCOMP_BYPASS", nullptr, true); }

int16_t BF::sSetLevelComp(int32_t level) {
  int32_t copy = level;
  return sCompSwitch("BF::sSetLevelComp", "BFCOMP_SET_LEVEL", &copy, false);
}
