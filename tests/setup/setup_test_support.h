// Helpers of the setup program's tests: a private folder per test, UTF-16
// files, and services that answer from the test.
#pragma once
#include "port/port_thread.h"
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "setup_system.h"
#include "setup_text.h"

namespace setup_test {

// The text as UTF-16 little-endian bytes, with a byte-order mark when asked.
inline std::string Utf16Bytes(const std::u16string &text, bool byteOrderMark = true) {
  std::string bytes;
  if (byteOrderMark) bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

inline void WriteBytes(const std::filesystem::path &path, const std::string &bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(file.good()) << path;
}

inline std::u16string U16(const std::filesystem::path &path) {
  return setup::Utf8ToUtf16(path.string());
}

// A fresh folder under the test temp folder, removed at the end.  The
// current services are replaced by ones that answer from the test: the
// program's folder is this folder, fixed system and temp folders, language
// 1033, OS id 85, error boxes recorded, download dialogs failing.
class SetupTest : public testing::Test {
 protected:
  void SetUp() override {
    const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
    // Named for this process too: other test runs may share the temp folder.
    folder_ = std::filesystem::path(testing::TempDir()) /
              (std::string("setup_") + info->test_suite_name() + "_" + info->name() + "_" +
               std::to_string(port::ProcessId()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    saved_ = CurrentSetupServices();
    SetupServices &services = CurrentSetupServices();
    const std::u16string app = U16(folder_);
    services.appFolder = [app] { return app; };
    services.systemFolder = [] { return std::u16string(u"C:\\WINDOWS\\system32"); };
    services.windowsFolder = [] { return std::u16string(u"C:\\WINDOWS"); };
    services.tempFolder = [] { return std::u16string(u"/tmp/qx/"); };
    services.userLcid = [this] { return lcid_; };
    services.osId = [this] { return osId_; };
    services.showError = [this](const std::u16string &text) { errors_.push_back(text); };
    services.runDownloadDialog = [this](const DownloadDialogConfiguration &dialog) {
      dialogs_.push_back(dialog.downloads.size());
      return dialogSucceeds_;
    };
  }
  void TearDown() override {
    CurrentSetupServices() = saved_;
    std::filesystem::remove_all(folder_);
  }

  std::filesystem::path folder_;
  uint16_t lcid_ = 1033;
  int32_t osId_ = 85;
  bool dialogSucceeds_ = false;
  std::vector<std::u16string> errors_;
  std::vector<size_t> dialogs_;  // download entries of each dialog run

 private:
  SetupServices saved_;
};

}  // namespace setup_test
