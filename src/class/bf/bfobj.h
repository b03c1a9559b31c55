// The byte-file object: forwards to its top layer, checks its invariants,
// turns counts into statuses and pushes and pops layers.
#pragma once
#include "bf/bf_local.h"
#include "sys/sys.h"

// Callers reach BF through IBF; the utilities in bf_util check that an IBF is a BF before running.
class BF : public IBF, public ZovBase {
public:
  explicit BF(const IBFInterfacePtr &top);
  BF(AP *ap, const IBFInterfacePtr &top);
  ~BF() override;
  // A nonzero status means construction failed, and every factory destroys such a file instead of
  // returning it.
  int16_t iStatus() const { return word_; }

  void Destroy() override;
  int16_t bChangesLost() override;
  int16_t iGetLock() override;
  int16_t bValid() override;
  int16_t bTranModified() override;
  int16_t sChSize(int32_t size) override;
  int16_t sChSize(int64_t size) override;
  void *hGetMemHandle() override;
  void *pGetMPBlock() override;
  IBFInterfacePtr ipGetInterface() override;
  void AddInterface(const IBFInterfacePtr &layer) override;
  void DelInterface(int32_t closeMode) override;
  AP *hGethAP() override;
  const char *pcCoreName() override;
  int32_t lRead(void *buffer, int32_t count) override;
  int16_t sEnlarge(int64_t increment) override;
  int16_t sCommit() override;
  int16_t sDiscard() override;
  void SetLock(int16_t value) override;
  int64_t xSeek(int32_t offset, int32_t origin) override;
  int64_t xSeek(int64_t offset, int32_t origin) override;
  int16_t sEndComp() override;
  void SetCloseMode(int32_t mode) override;
  int16_t sFlush() override;
  int16_t sInheritBuff(int32_t blockSize) override;
  int16_t sInheritComp() override;
  int16_t sInheritTrans() override;
  int16_t bQueryWrite() override;
  int16_t bQueryRead() override;
  int16_t sRead(void *buffer, int32_t count) override;
  int16_t sSetLevelComp(int32_t level) override;
  int16_t sStartReadDecomp(int32_t compressed, int32_t uncompressed) override;
  int16_t sStartReadDecompX(int64_t compressed, int64_t uncompressed) override;
  int16_t sStartWriteComp() override;
  int16_t sUnInherit() override;
  int16_t sWrite(const void *buffer, int32_t count) override;
  const char *pcName() override;
  int32_t lTell() override;
  int64_t xTell() override;
  int32_t lWrite(const void *buffer, int32_t count) override;

  // Opens by name: the common worker of the ipCreateFile forms.
  static IBF *ipCreateFileIBF(AP *ap, const char *name, int32_t mode, int16_t given);

private:
  // Both constructors write this into id_. Guard and the other id_ asserts compare against it, so
  // a mismatch stops at an assertion before any layer is reached.
  static constexpr ClassId_BF kId = {0x54D950E7, 0x7C05, 0x4132, {0xB9, 0x9F, 0x6C, 0xC3, 0xF9, 0x5C, 0x54, 0x3E}};

  // Checked on entry of every forwarding operation; inline, as it runs on
  // every transfer.
  void Guard() const {
    Assert_SYS(id_ == kId);
    Assert_SYS(lock_ == 0);
  }
  // Shared body of the compression switches: it checks for the compression layer, flushes when
  // asked, then sends key and argument to the top layer as a query.
  int16_t sCompSwitch(const char *function, const char *key, void *argument, bool flush);

  // The top of the layer stack. The factories never build a BF on a null one, and DelInterface
  // puts an EmptyLayer in place of the last layer.
  IBFInterfacePtr top_;
  // A nonzero value makes every guarded operation and sWrite fail an assertion; only SetLock
  // changes it.
  int16_t lock_ = 0;
  // Given to the top layer at destruction; a value of 1 also skips the destructor's flush.
  int32_t closeMode_ = 0;
  ClassId_BF id_;
};
