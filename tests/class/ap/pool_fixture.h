// A bare application object with a memory pool, for the tests of the
// services that allocate from it.  Threads the platform starts attach and
// detach themselves, as the program's host callbacks make them do.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ap_fixture.h"
#include "mp/mp.h"

class PoolAPTest : public BareAPTest {
protected:
  void SetUp() override {
    BareAPTest::SetUp();
    SetThreadCallbacks_SYS([] { sProcessAttach_SYS(nullptr, kAttachThread_SYS, 0, 0); },
                           [] { sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0); });
    ap_->mp = hCreat_MP(ap_);
    ASSERT_NE(ap_->mp, nullptr);
  }
  // Destroying the pool ends the process with a leak report when a test
  // left a block behind.
  void TearDown() override {
    Destr_MP(ap_->mp);
    ap_->mp = nullptr;
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
    BareAPTest::TearDown();
  }

  // Number of live blocks of the pool, from its own listing.
  int32_t LiveBlocks() {
    if (folder_.empty()) {
      std::string pattern = testing::TempDir() + "zovpool-XXXXXX";
      if (!mkdtemp(pattern.data())) return -1;
      folder_ = pattern;
    }
    std::string file = folder_ + "/dump.txt";
    Dump_MP(ap_->mp, file.c_str());
    std::ifstream in(file);
    const std::string key = "MP Current Objects : ";
    for (std::string line; std::getline(in, line);)
      if (line.rfind(key, 0) == 0) return std::stoi(line.substr(key.size()));
    return -1;
  }

private:
  std::string folder_;
};
