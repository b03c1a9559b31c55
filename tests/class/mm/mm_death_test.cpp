// Fatal paths of the memory manager: each writes the manager's dump and
// then the fatal report.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "mm_fixture.h"

namespace {

using ManagerDeathTest = ManagerTest;

struct DeathCase {
  const char *name;
  std::function<void(MM *)> action;
  const char *pattern;
};

TEST_F(ManagerDeathTest, MisuseEndsTheProcessAfterTheDump) {
  const DeathCase cases[] = {
      {"every memory blob locked",
       [](MM *mm) {
         for (uint32_t h = 0; h < 16; ++h) Lock_MM(mm, h, 0);
         Lock_MM(mm, 16, 0);
       },
       "Fatal Error\n\n\\[MM\\] Out of Swap Pages\n"},
      {"freed twice",
       [](MM *mm) {
         Free_MM(mm, 3);
         Free_MM(mm, 3);
       },
       "Fatal Error\n\n\\[MM\\] Invalid blob handle detected\\.\n"},
      {"freed twice after use, its view kept",
       [](MM *mm) {
         Lock_MM(mm, 3, 0);
         UnLock_MM(mm, 3, 0, 1);
         Free_MM(mm, 3);
         Free_MM(mm, 3);
       },
       "Fatal Error\n\n\\[MM\\] Invalid blob handle detected\\.\n"},
      {"lock of a freed blob whose view is kept",
       [](MM *mm) {
         Lock_MM(mm, 3, 0);
         UnLock_MM(mm, 3, 0, 1);
         Free_MM(mm, 3);
         Lock_MM(mm, 3, 0);
       },
       "Fatal Error\n\n\\[MM\\] Invalid blob handle detected\\.\n"},
      {"handle beyond the maximum", [](MM *mm) { Free_MM(mm, 4096); },
       "Fatal Error\n\n\\[MM\\] Invalid blob handle detected\\.\n"},
      {"lock of a blob never handed out", [](MM *mm) { Lock_MM(mm, 100, 0); },
       "Fatal Error\n\n\\[MM\\] Invalid blob handle detected\\.\n"},
      {"freeing a locked blob",
       [](MM *mm) {
         Lock_MM(mm, 2, 0);
         Free_MM(mm, 2);
       },
       "Fatal Error\n\n\\[MM\\] Attempt to free a locked blob\\.\n"},
      {"more than 255 locks",
       [](MM *mm) {
         for (int i = 0; i < 256; ++i) Lock_MM(mm, 0x1A, 1);
       },
       "Fatal Error\n\n\\[1a\\] : \\[MM\\] Attemp to lock a blob more than MAX_LOCKS\n"},
  };
  for (const DeathCase &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          std::filesystem::create_directories(Path("user"));
          SetEnvOverride_SYS(kOverrideQuarlex2_SYS, Path("user").c_str());
          MakeTiny();
          for (uint32_t i = 0; i < 40; ++i) Alloc();
          c.action(ap_->mm);
        },
        testing::ExitedWithCode(1), c.pattern);
  }
  // Each child left its dump in its own work folder below this test's.
  int dumps = 0;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(root_)) {
    if (entry.path().filename() != "abortfile.mmdump") continue;
    ++dumps;
    EXPECT_EQ(ReadFile(entry.path().string()).rfind("MM DUMP\n\nFree VM Blob     :", 0), 0u);
  }
  EXPECT_EQ(dumps, static_cast<int>(std::size(cases)));
}

TEST_F(ManagerDeathTest, ABlobOfAPartOfTheTableNeverReachedIsABadHandle) {
  // The blob table has grown to its first chunk only.  A handle into a
  // chunk never made is refused before anything is made for it: the dump
  // shows its blob as creation left it, with no spin lock taken.
  const struct {
    const char *name;
    void (*action)(MM *);
    uint32_t handle;
  } cases[] = {
      {"lock", [](MM *mm) { Lock_MM(mm, 3000, 0); }, 3000},
      {"unlock", [](MM *mm) { UnLock_MM(mm, 4095, 0, 0); }, 4095},
      {"free", [](MM *mm) { Free_MM(mm, 2048); }, 2048},
  };
  std::set<std::filesystem::path> seen;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          MakeTiny();
          for (uint32_t i = 0; i < 40; ++i) Alloc();
          c.action(ap_->mm);
        },
        testing::ExitedWithCode(1), "Fatal Error\n\n\\[MM\\] Invalid blob handle detected\\.\n");
    std::string dump;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root_))
      if (entry.path().filename() == "abortfile.mmdump" && seen.insert(entry.path()).second)
        dump = ReadFile(entry.path().string());
    EXPECT_EQ(BlobRow(dump, c.handle), std::to_string(c.handle) + "(0) NOT-ALLOC");
    EXPECT_EQ(BlobRow(dump, 39), "  39(0) FREE");
    EXPECT_EQ(BlobRow(dump, 40), "  40(0) NOT-ALLOC");
  }
}

// The data segment's size now, from /proc/self/status ("VmData:  n kB"):
// what RLIMIT_DATA is measured against.
uint64_t DataBytes() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmData:", 0) == 0) return std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
  return 0;
}

TEST_F(ManagerDeathTest, TheDumpNeedsNoMemoryWhateverTheSizeOfTheManager) {
  // A manager of 128 MB has 524288 blobs, a dump of about 10 MB.  The
  // process may take no more than 16 MB more: the dump is still written
  // whole, row by row, before the fatal report.
  EXPECT_EXIT(
      {
        ASSERT_NE(Make(1024, "128"), nullptr);
        for (uint32_t i = 0; i < 3; ++i) Alloc();
        Lock_MM(ap_->mm, 1, 0);
        const uint64_t data = DataBytes();
        if (data == 0) std::exit(3);
        struct rlimit limit;
        getrlimit(RLIMIT_DATA, &limit);
        limit.rlim_cur = data + (16u << 20);
        setrlimit(RLIMIT_DATA, &limit);
        Free_MM(ap_->mm, 1);
      },
      testing::ExitedWithCode(1), "Fatal Error\n\n\\[MM\\] Attempt to free a locked blob\\.\n");
  std::string dump;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(root_))
    if (entry.path().filename() == "abortfile.mmdump") dump = ReadFile(entry.path().string());
  EXPECT_EQ(MemoryRow(dump, 0), "   0(1)  LOCKED[1] {     1}  LRU-INVALID");
  EXPECT_EQ(MemoryRow(dump, 2047), "2047(0) NOT-USED LRU-UNUSED");
  EXPECT_EQ(BlobRow(dump, 1), "   1(1) MEM [0]");
  EXPECT_EQ(BlobRow(dump, 2), "   2(0) FREE");
  EXPECT_EQ(BlobRow(dump, 3), "   3(0) NOT-ALLOC");
  // Every row is there, up to the last blob of the last chunk never made.
  const std::string last = "524287(0) NOT-ALLOC\n";
  ASSERT_GE(dump.size(), last.size());
  EXPECT_EQ(dump.substr(dump.size() - last.size()), last);
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 2 + 8 + 2 + 2048 + 3 + 524288);
}

TEST_F(ManagerDeathTest, TheOutOfSwapPagesDumpShowsEveryMemoryBlobLocked) {
  EXPECT_EXIT(
      {
        MakeTiny();
        for (uint32_t i = 0; i < 17; ++i) Alloc();
        for (uint32_t h = 0; h < 16; ++h) Lock_MM(ap_->mm, h, 0);
        Lock_MM(ap_->mm, 16, 0);
      },
      testing::ExitedWithCode(1), "Out of Swap Pages");
  std::string dump;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(root_))
    if (entry.path().filename() == "abortfile.mmdump") dump = ReadFile(entry.path().string());
  for (uint32_t m = 0; m < 16; ++m) {
    char row[64];
    std::snprintf(row, sizeof row, "%4u(0)  LOCKED[1] {%6u}  LRU-INVALID", m, m);
    EXPECT_EQ(MemoryRow(dump, m), row);
  }
  // The requested blob's spin lock is held while the manager gives up.
  EXPECT_EQ(BlobRow(dump, 16), "  16(1) FREE");
}

TEST_F(ManagerDeathTest, ASwapFileThatCannotBeSizedIsAnErrorRecord) {
  // Runs in a child: the file-size limit is the process's.
  auto body = [this] {
    MakeTiny();
    for (uint32_t i = 0; i < 1024; ++i) Alloc();
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit limit = {1 << 20, saved.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_IGN);
    uint32_t handle = 5;
    int16_t status = sAlloc_MM(ap_->mm, &handle);
    const APERRREC &record = pGetTLS_AP(ap_)->errors[0];
    std::string size = record.parmValues[0] ? record.parmValues[0] : "";
    std::string path = record.parmValues[1] ? record.parmValues[1] : "";
    bool named = path.size() > 14 && path.substr(path.size() - 14) == "/QUARLEX_1.SWP";
    int16_t number = CheckErr_AP(ap_);
    // The blob is not lost: with the limit lifted it is handed out.
    setrlimit(RLIMIT_FSIZE, &saved);
    ClearErr_AP(ap_);
    uint32_t again = 0;
    bool retried = sAlloc_MM(ap_->mm, &again) == 0 && again == 1024;
    std::exit(status == 1 && handle == 0 && number == 20052 && size == "0 MB" && named && retried ? 0 : 2);
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
}

}  // namespace
