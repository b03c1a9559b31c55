// Fixture of the metadata store tests: the container fixture with a new
// store, and the programming-error reports that some cases provoke kept in
// the test's own folder.
#pragma once
#include <gtest/gtest.h>

#include "../hash/container_fixture.h"
#include "meta/meta.h"
#include "sys/sys.h"

class MetaStoreTest : public ContainerTest {
protected:
  void SetUp() override {
    ContainerTest::SetUp();
    SetEnvOverride_SYS(kOverrideQuarlex2_SYS, Path("user").c_str());
    meta_ = hCreat_META(ap_);
    ASSERT_NE(meta_, nullptr);
  }
  void TearDown() override {
    SetEnvOverride_SYS(kOverrideQuarlex2_SYS, "");
    if (meta_) Destr_META(meta_);
    meta_ = nullptr;
    ContainerTest::TearDown();
  }
  // A predefined token of the store.
  int32_t T(int32_t slot) const { return meta_->tokens[slot]; }

  META *meta_ = nullptr;
};
