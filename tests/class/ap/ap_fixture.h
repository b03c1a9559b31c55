// A bare application object for the tests of its parts: the tag, the
// per-thread slot and the locks, as the creation sets them up.
#pragma once
#include "ap/ap.h"
#include "platform_fixture.h"
#include "sync/sync.h"

class BareAPTest : public PlatformTest {
protected:
  void SetUp() override {
    PlatformTest::SetUp();
    ap_ = new AP{};
    ap_->tag = kTagAP;
    ap_->language = -1;
    ap_->cacheActive = 1;
    ap_->tls = hCreatTLS_SYS(hCreatErrStack_AP, DestrErrStack_AP, nullptr);
    ap_->parameterLock = hCreat_SYNC();
    ap_->errorLock = hCreat_SYNC();
    ap_->storageLock = hCreat_SYNC();
  }
  void TearDown() override {
    DestrTLS_SYS(ap_->tls);
    Destr_SYNC(ap_->parameterLock);
    Destr_SYNC(ap_->errorLock);
    Destr_SYNC(ap_->storageLock);
    delete ap_;
    PlatformTest::TearDown();
  }
  APTLS *Block() { return pGetTLS_AP(ap_); }
  AP *ap_ = nullptr;
};
