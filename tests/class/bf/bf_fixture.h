// Fixture of the byte-file tests: an isolated folder, the shared
// application object, and views of the calling thread's error records.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ap/ap.h"
#include "bf/bf.h"
#include "isolated_fixture.h"
#include "port/port_fileops.h"
#include "port_testing.h"

class ByteFileTest : public IsolatedTest {
protected:
  void SetUp() override {
    IsolatedTest::SetUp();
    ap_ = hCreateSharedAP("Byte File Test", "1");
    ASSERT_NE(ap_, nullptr);
  }
  void TearDown() override {
    ClearErr_AP(ap_);
    ReleaseSharedAP(ap_);
    IsolatedTest::TearDown();
  }

  int Errors() { return sNumErrors_AP(ap_); }
  const APERRREC &Record(int i) { return pGetTLS_AP(ap_)->errors[i]; }
  int Number(int i) { return Record(i).number; }
  std::string Function(int i) { return Record(i).function ? Record(i).function : ""; }
  std::string Parm(int i, int p) { return Record(i).parmValues[p] ? Record(i).parmValues[p] : ""; }
  // The message of record i as the message file gives it.
  std::string Message(int i) {
    char text[4096];
    EXPECT_EQ(sGetErrorMessage_AP(ap_, static_cast<int16_t>(i), text, sizeof text), 0);
    return text;
  }
  // Numbers of every record, oldest first.
  std::vector<int> Numbers() {
    std::vector<int> out;
    for (int i = 0; i < Errors(); ++i) out.push_back(Number(i));
    return out;
  }

  static std::string Bytes(size_t n, char seed) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + static_cast<char>(i * 7 % 61));
    return s;
  }
  static std::string ReadAll(IBF *file) {
    std::string out;
    EXPECT_GE(file->xSeek(static_cast<int64_t>(0), 0), 0);
    char buffer[1000];
    int32_t n;
    while ((n = file->lRead(buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    return out;
  }

  AP *ap_ = nullptr;
};

// Compares long byte strings, reporting the sizes and the first difference
// rather than the bytes.
inline testing::AssertionResult SameBytes(const std::string &a, const std::string &b) {
  if (a == b) return testing::AssertionSuccess();
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size() << ", first difference at " << i;
}

// Makes stat report the read-only attribute for one path, as a read-only
// file shows itself to a user without the right to change it.
class ReadOnlyAttribute {
public:
  explicit ReadOnlyAttribute(const std::string &path) {
    path_() = path;
    ops_ = port::RealFileOps();
    ops_.stat = [](const char *p, port::FileFacts *facts) {
      int code = port::RealFileOps().stat(p, facts);
      if (code == 0 && path_() == p) facts->readOnly = true;
      return code;
    };
    previous_ = port::SetFileOpsForTest(&ops_);
  }
  ~ReadOnlyAttribute() { port::SetFileOpsForTest(previous_); }

private:
  static std::string &path_() {
    static std::string path;
    return path;
  }
  port::FileOps ops_;
  const port::FileOps *previous_;
};
