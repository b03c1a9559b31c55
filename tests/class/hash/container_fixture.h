// Fixture of the container tests: an isolated folder, an application object
// with a memory pool (whose destruction reports any block a test left
// behind) and a memory manager for vectors.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "../mm/mm_fixture.h"
#include "ap/ap.h"
#include "wa/wa.h"

class ContainerTest : public ManagerTest {
protected:
  void SetUp() override {
    ManagerTest::SetUp();
    ASSERT_NE(Make(64), nullptr);
  }

  // Number of the newest error record, 0 when the stack is empty.
  int16_t LastError() {
    APTLS *block = pGetTLS_AP(ap_);
    if (!block || block->errorCount == 0) return 0;
    return block->errors[block->errorCount - 1].number;
  }
  // A parameter of the newest error record, empty when it has none.
  std::string LastParm(const std::string &name) {
    APTLS *block = pGetTLS_AP(ap_);
    if (!block || block->errorCount == 0) return {};
    const APERRREC &record = block->errors[block->errorCount - 1];
    for (int i = 0; i < record.parmCount; ++i)
      if (name == record.parmNames[i]) return record.parmValues[i];
    return {};
  }
  // The newest record's message as the message file gives it.
  std::string LastMessage() {
    APTLS *block = pGetTLS_AP(ap_);
    if (!block || block->errorCount == 0) return {};
    // The lookup shows the message on the standard error writer; an object
    // made without one gets one in the test's folder for the call.
    WA *kept = ap_->stderrWriter;
    if (!kept) ap_->stderrWriter = hCreat_WA(ap_, Path("stderr.txt").c_str(), 0, 0);
    char text[4096] = {};
    int16_t status = sGetErrorMessage_AP(ap_, static_cast<int16_t>(block->errorCount - 1), text, sizeof text);
    if (!kept) {
      Destr_WA(ap_->stderrWriter);
      ap_->stderrWriter = nullptr;
    }
    return status == 0 ? text : std::string();
  }
  std::string LastFunction() {
    APTLS *block = pGetTLS_AP(ap_);
    if (!block || block->errorCount == 0) return {};
    return block->errors[block->errorCount - 1].function;
  }
  // A file of the test tree, read whole.
  static std::string TestFile(const std::string &relative) {
    return ReadFile(std::string(ZOV_FIXTURE_DIR) + "/../class/" + relative);
  }
};
