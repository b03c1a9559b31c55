// Fixture of the identity tests: a user folder of the test's own (its "lic"
// folder holds the identity file and the user settings registry) and the
// shared application object, which byte files and what is read through
// them use, in the place of the container fixture's bare one for the
// test's span, so that every record lands on one error stack.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../hash/container_fixture.h"
#include "ap/ap.h"
#include "bf/bf.h"
#include "id/id.h"
#include "meta/meta.h"
#include "reg/reg.h"
#include "sys/sys.h"

class IdTest : public ContainerTest {
protected:
  void SetUp() override {
    ContainerTest::SetUp();
    SetEnvOverride_SYS(kOverrideQuarlex2_SYS, Path("user").c_str());
    std::filesystem::create_directories(Path("user/lic"));
    bare_ = ap_;
    ap_ = hCreatRef_AP(this, "IdTest", __FILE__, __LINE__);
    ASSERT_NE(ap_, nullptr);
  }
  void TearDown() override {
    for (ID *id : made_) Destr_ID(id);
    made_.clear();
    if (bare_) {
      ClearErr_AP(ap_);
      DestroyRef_AP(ap_, this);
      ap_ = bare_;
    }
    SetEnvOverride_SYS(kOverrideQuarlex2_SYS, "");
    ContainerTest::TearDown();
  }
  // An identity the fixture destroys.
  ID *Keep(ID *id) {
    if (id) made_.push_back(id);
    return id;
  }
  ID *Make() {
    ID *id = Keep(hCreat_ID(ap_));
    EXPECT_NE(id, nullptr);
    return id;
  }
  std::string Info(ID *id, int32_t code, int16_t expected = 0) {
    char text[2048] = "untouched";
    EXPECT_EQ(sGetUserInfo_ID(id, code, text), expected) << code;
    return text;
  }
  // The identity's obfuscated form in bytes.
  std::string Bytes(ID *id) {
    IBF *file = IBF::ipCreateMP(nullptr, kWriteNew_BF);
    file->SetCloseMode(1);
    EXPECT_EQ(sSerial_ID(id, file), 0);
    file->sFlush();
    std::string bytes(static_cast<const char *>(file->pGetMPBlock()), static_cast<size_t>(file->xTell()));
    file->Destroy();
    return bytes;
  }
  // Reads an identity from bytes with a reader; *position receives where
  // the byte file stands afterwards.
  ID *Read(const std::string &bytes, ID *(*reader)(IBF *), int64_t *position = nullptr) {
    IBF *file = IBF::ipCreateMP(nullptr, kWriteNew_BF);
    file->SetCloseMode(1);
    file->sWrite(bytes.data(), static_cast<int32_t>(bytes.size()));
    file->sFlush();
    file->xSeek(static_cast<int64_t>(0), 0);
    ID *id = Keep(reader(file));
    if (position) *position = file->xTell();
    file->Destroy();
    return id;
  }
  // A configuration or preference value read straight from the store.
  template <typename T>
  bool Value(ID *id, int32_t cls, int32_t attribute, int32_t type, T *value) {
    return sGetAttribValue_META(id->store, cls, attribute, type, value) == 0;
  }
  // The numbers of every record on the error stack, oldest first.
  std::vector<int16_t> Errors() {
    std::vector<int16_t> numbers;
    APTLS *block = pGetTLS_AP(ap_);
    for (int i = 0; block && i < block->errorCount; ++i) numbers.push_back(block->errors[i].number);
    return numbers;
  }
  // A parameter of the newest record with the number, empty when none.
  std::string Parm(int16_t number, const std::string &name) {
    APTLS *block = pGetTLS_AP(ap_);
    for (int i = block ? block->errorCount - 1 : -1; i >= 0; --i) {
      const APERRREC &record = block->errors[i];
      if (record.number != number) continue;
      for (int k = 0; k < record.parmCount; ++k)
        if (name == record.parmNames[k]) return record.parmValues[k];
      return {};
    }
    return {};
  }
  // The user settings registry, made empty when the test has none yet.
  REG *Registry() {
    if (!ap_->userRegistry) ap_->userRegistry = hCreat_REG(ap_);
    return ap_->userRegistry;
  }

  std::vector<ID *> made_;
  AP *bare_ = nullptr;
};
