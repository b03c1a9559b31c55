// Fixture of the structured-storage tests: the byte-file fixture, with
// helpers for storages and the outside compound-file readers.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "class/bf/bf_fixture.h"
#include "sbf/sbf.h"
#include "sys/sys.h"

class StorageTest : public ByteFileTest {
protected:
  void TearDown() override {
    SetFormatSetting_SBF(nullptr);
    ByteFileTest::TearDown();
  }
  // Inside a death test: the child's report goes to the test's folder.
  void ReportsHere() {
    std::filesystem::create_directories(Path("user"));
    SetEnvOverride_SYS(kOverrideQuarlex2_SYS, Path("user").c_str());
  }
  // Writes text to a stream of the storage in the given mode.
  void Put(SBF *sbf, const char *name, const std::string &text, int16_t mode = 1) {
    IBF *file = hCreatStrm_SBF(sbf, name, mode);
    ASSERT_NE(file, nullptr) << name;
    ASSERT_EQ(file->sWrite(text.data(), static_cast<int32_t>(text.size())), 0);
    file->Destroy();
  }
  std::string Get(SBF *sbf, const char *name) {
    IBF *file = hCreatStrm_SBF(sbf, name, 0);
    if (!file) return "<none>";
    std::string text = ReadAll(file);
    file->Destroy();
    return text;
  }
  // Runs python3-olefile on a file: one line per stream, "path|size|hex of
  // the first 64 bytes", storages as "path/".
  std::vector<std::string> OleListing(const std::string &file) {
    return Python(
        "import sys, olefile\n"
        "f = olefile.OleFileIO(open(sys.argv[1]).read().strip())\n"
        "for e in sorted(f.listdir(streams=True, storages=True)):\n"
        "    p = '/'.join(e)\n"
        "    if f.get_type(e) == olefile.STGTY_STORAGE: print(p + '/')\n"
        "    else: print(p + '|' + str(f.get_size(e)) + '|' + f.openstream(e).read()[:64].hex())\n",
        {file});
  }
};
