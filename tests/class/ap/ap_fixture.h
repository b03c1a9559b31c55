// A bare application object for the tests of its parts: the tag, the
// per-thread slot and the locks, as the creation sets them up.
#pragma once
#include "ap/ap.h"
#include "platform_fixture.h"
#include "sync/sync.h"

inline AP *NewBareAP() {
  AP *ap = new AP{};
  ap->tag = kTag_AP;
  ap->language = -1;
  ap->cacheActive = 1;
  ap->tls = hCreatTLS_SYS(hCreatErrStack_AP, DestrErrStack_AP, nullptr);
  ap->parameterLock = hCreat_SYNC();
  ap->errorLock = hCreat_SYNC();
  ap->storageLock = hCreat_SYNC();
  return ap;
}

inline void DeleteBareAP(AP *ap) {
  DestrTLS_SYS(ap->tls);
  Destr_SYNC(ap->parameterLock);
  Destr_SYNC(ap->errorLock);
  Destr_SYNC(ap->storageLock);
  delete ap;
}

class BareAPTest : public PlatformTest {
protected:
  void SetUp() override {
    PlatformTest::SetUp();
    ap_ = NewBareAP();
  }
  void TearDown() override {
    DeleteBareAP(ap_);
    PlatformTest::TearDown();
  }
  APTLS *Block() { return pGetTLS_AP(ap_); }
  AP *ap_ = nullptr;
};
