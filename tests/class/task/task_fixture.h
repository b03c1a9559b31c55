// Fixture of the task, interchange, document and data-selection tests: an
// isolated folder and the shared application object (so that byte files
// and what is read through them push their records on one error stack),
// with helpers to turn objects into bytes and bytes back into objects.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../hash/container_fixture.h"
#include "ap/ap.h"
#include "bf/bf.h"
#include "sys/sys.h"

class TaskTest : public ContainerTest {
protected:
  void SetUp() override {
    ContainerTest::SetUp();
    bare_ = ap_;
    ap_ = hCreatRef_AP(this, "TaskTest", __FILE__, __LINE__);
    ASSERT_NE(ap_, nullptr);
  }
  void TearDown() override {
    if (bare_) {
      ClearErr_AP(ap_);
      DestroyRef_AP(ap_, this);
      ap_ = bare_;
    }
    ContainerTest::TearDown();
  }

  // What a writer puts into a memory byte file, as bytes.
  template <typename Writer>
  std::string Bytes(Writer write) {
    IBF *file = IBF::ipCreateMP(nullptr, kWriteNew_BF);
    file->SetCloseMode(1);
    EXPECT_EQ(write(file), 0);
    file->sFlush();
    const int64_t size = file->xTell();
    std::string bytes(static_cast<const char *>(file->pGetMPBlock()), static_cast<size_t>(size));
    file->Destroy();
    return bytes;
  }
  // A memory byte file holding the bytes, at position 0; the caller
  // destroys it.
  static IBF *Memory(const std::string &bytes) {
    IBF *file = IBF::ipCreateMP(nullptr, kWriteNew_BF);
    file->SetCloseMode(1);
    if (!bytes.empty()) file->sWrite(bytes.data(), static_cast<int32_t>(bytes.size()));
    file->sFlush();
    file->xSeek(static_cast<int64_t>(0), 0);
    return file;
  }
  // Reads an object from the bytes; *position gets where the file stands
  // afterwards.
  template <typename Reader>
  auto Read(const std::string &bytes, Reader read, int64_t *position = nullptr) {
    IBF *file = Memory(bytes);
    auto object = read(file);
    if (position) *position = file->xTell();
    file->Destroy();
    return object;
  }
  // The numbers of every record on the error stack, oldest first.
  std::vector<int16_t> Errors() {
    std::vector<int16_t> numbers;
    APTLS *block = pGetTLS_AP(ap_);
    if (!block) return numbers;
    for (int i = 0; i < block->errorCount; ++i) numbers.push_back(block->errors[i].number);
    return numbers;
  }
  bool HasError(int16_t number) {
    for (int16_t n : Errors())
      if (n == number) return true;
    return false;
  }
  // The value of a parameter of the newest record with the number.
  std::string Parm(int16_t number, const std::string &name) {
    APTLS *block = pGetTLS_AP(ap_);
    if (!block) return {};
    for (int i = block->errorCount - 1; i >= 0; --i) {
      const APERRREC &record = block->errors[i];
      if (record.number != number) continue;
      for (int k = 0; k < record.parmCount; ++k)
        if (name == record.parmNames[k]) return record.parmValues[k];
      return {};
    }
    return {};
  }
  // Little-endian words inside byte strings.
  static int32_t Word(const std::string &bytes, size_t offset) {
    int32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
  }
  static void SetWord(std::string *bytes, size_t offset, int32_t value) {
    std::memcpy(bytes->data() + offset, &value, 4);
  }

  // What the independent reader of task records (tis_records.py, python3
  // struct and zlib) prints for the bytes.
  std::string Independent(const std::string &bytes) {
    const std::string in = Path("records.bin"), out = Path("records.txt");
    WriteFile(in, bytes);
    const std::string command = "/usr/bin/python3 '" + std::string(ZOV_SOURCE_DIR) +
                                "/tests/class/tis/tis_records.py' decode '" + in + "' > '" + out + "' 2>&1";
    const int status = std::system(command.c_str());
    return status == 0 ? ReadFile(out) : "FAILED: " + ReadFile(out);
  }

  // The bytes with the time stamps of every stream and block header
  // cleared, so that two writes can be compared.
  static std::string Unstamped(std::string bytes) {
    static const char kStream[4] = {'\xFF', '\x00', '\xF0', '\x0F'};
    static const char kBlock[4] = {'\xFF', '\x00', '\xE1', '\x1E'};
    for (size_t at = 0; at + 32 <= bytes.size(); ++at)
      if (std::memcmp(bytes.data() + at, kStream, 4) == 0 || std::memcmp(bytes.data() + at, kBlock, 4) == 0)
        SetWord(&bytes, at + 8, 0);
    return bytes;
  }

  AP *bare_ = nullptr;
};
