// Fixture of the drawing utility's tests: an isolated folder, the shared
// application object the utility takes its reference on, and the newest
// error record of the calling thread.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "ap/ap.h"
#include "drawutil/drawutil.h"
#include "isolated_fixture.h"

class DrawUtilTest : public IsolatedTest {
protected:
  void SetUp() override {
    IsolatedTest::SetUp();
    ap_ = hCreateSharedAP("Drawing Test", "1");
    ASSERT_NE(ap_, nullptr);
    util_ = IDrawUtil::ipCreate();
    ASSERT_NE(util_, nullptr);
  }
  void TearDown() override {
    if (util_) util_->Destroy();
    ClearErr_AP(ap_);
    ReleaseSharedAP(ap_);
    IsolatedTest::TearDown();
  }
  int16_t LastError() {
    APTLS *block = pGetTLS_AP(ap_);
    return block && block->errorCount ? block->errors[block->errorCount - 1].number : 0;
  }
  std::string LastParm(const std::string &name) {
    APTLS *block = pGetTLS_AP(ap_);
    if (!block || block->errorCount == 0) return {};
    const APERRREC &record = block->errors[block->errorCount - 1];
    for (int i = 0; i < record.parmCount; ++i)
      if (name == record.parmNames[i]) return record.parmValues[i];
    return {};
  }
  AP *ap_ = nullptr;
  IDrawUtil *util_ = nullptr;
};
