// Fixture of the maps library's stream tests: a byte file over a string in
// memory, and the independent struct writer (reg/reg_stream.py) that
// builds the bytes a test expects.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../gs/python_oracle.h"
#include "../hash/container_fixture.h"
#include "../xdr/memory_bf.h"
#include "bf/bf.h"

class MapsStreamTest : public ContainerTest {
public:
  static std::string Hex(const std::string &bytes) { return oracle::Hex(bytes.data(), bytes.size()); }
  static std::string Unhex(const std::string &hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
  }

protected:
  void SetUp() override {
    ContainerTest::SetUp();
    bf_ = MemoryBF(ap_, &bytes_);
  }
  void TearDown() override {
    if (bf_) bf_->Destroy();
    ContainerTest::TearDown();
  }
  // The bytes of a "build 0" request of the writer.
  std::string Build(const std::string &items) {
    auto answers = Python(TestFile("reg/reg_stream.py"), {"build 0 " + items});
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? std::string() : Unhex(answers[0]);
  }
  // The bytes of many "build 0" requests, in one run of the writer.
  std::vector<std::string> BuildAll(const std::vector<std::string> &items) {
    std::vector<std::string> requests;
    for (const std::string &item : items) requests.push_back("build 0 " + item);
    std::vector<std::string> answers = Python(TestFile("reg/reg_stream.py"), requests);
    EXPECT_EQ(answers.size(), items.size());
    for (std::string &answer : answers) answer = Unhex(answer);
    answers.resize(items.size());
    return answers;
  }
  // The bytes an independent writer (a script of the tests, relative to
  // tests/class) answers to each request, in one run, one a request.
  std::vector<std::string> WriterBytes(const std::string &script, const std::vector<std::string> &requests) {
    std::vector<std::string> out = Python(TestFile(script), requests);
    EXPECT_EQ(out.size(), requests.size());
    out.resize(requests.size());
    for (std::string &hex : out) hex = Unhex(hex);
    return out;
  }
  void Rewind() { bf_->xSeek(static_cast<int64_t>(0), 0); }
  // The stamps of stream and block headers are the writer's: zeroed.
  static std::string Unstamped(std::string bytes) {
    for (size_t at = 0; at + 12 <= bytes.size(); ++at)
      if (bytes.compare(at, 4, "\xFF\x00\xF0\x0F", 4) == 0 || bytes.compare(at, 4, "\xFF\x00\xE1\x1E", 4) == 0)
        bytes.replace(at + 8, 4, std::string(4, '\0'));
    return bytes;
  }

  std::string bytes_;  // the byte file's content
  IBF *bf_ = nullptr;
};
