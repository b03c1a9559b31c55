#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "mm_fixture.h"

namespace {

// ---------------------------------------------------------------- sizing

TEST_F(ManagerTest, SizesComeFromThePhysicalMemoryAndTheVariable) {
  struct Case {
    int16_t physical;
    const char *rsize;
    uint32_t megs;
  } cases[] = {
      {1024, nullptr, 512},  // 819 capped
      {1024, "3", 512},      // below 4: ignored
      {1024, "4", 4},
      {1024, "64", 64},
      {1024, "1024", 1024},
      {1024, "1025", 512},   // above 1024: ignored
      {1024, "many", 512},   // not a number
      {100, nullptr, 80},
      {640, nullptr, 512},
      {639, nullptr, 511},
      {2, nullptr, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.physical) + " " + (c.rsize ? c.rsize : "-"));
    ASSERT_NE(Make(c.physical, c.rsize), nullptr);
    MMSIZES_MM sizes = Sizes();
    EXPECT_EQ(sizes.memoryMegs, c.megs);
    EXPECT_EQ(sizes.memoryBlobs, c.megs * 16);
    EXPECT_EQ(sizes.maxBlobs, c.megs * 16 * 256);
    EXPECT_EQ(ulBlobSize_MM(ap_->mm), 65536u);
  }
}

TEST_F(ManagerTest, WithoutAFigureTheMachinesMemoryCounts) {
  MEMORYSTATUS_SYS status{};
  GetMemoryStatus_SYS(&status);
  ASSERT_GT(status.totalPhysical, 0u);
  EXPECT_LE(status.availablePhysical, status.totalPhysical);
  EXPECT_GE(status.totalPageFile, status.totalPhysical);
  EXPECT_LE(status.load, 100);
  uint64_t expected = static_cast<uint64_t>(static_cast<double>(status.totalPhysical / 1024 / 1024) * 0.8);
  if (expected > 512) expected = 512;
  ASSERT_NE(Make(0), nullptr);
  EXPECT_EQ(Sizes().memoryMegs, expected);
}

TEST_F(ManagerTest, MachineQueries) {
  int16_t kind = -2, count = 0;
  GetProcessorInfo_SYS(&kind, &count);
  EXPECT_EQ(kind, 4);  // x86-64
  EXPECT_GE(count, 1);
  // Every x86-64 processor has MMX; the answer is kept.
  EXPECT_EQ(bMMX_SYS(), 1);
  EXPECT_EQ(bMMX_SYS(), 1);
}

TEST_F(ManagerTest, AFigureUnderTwoMegabytesGivesNoBlobs) {
  ASSERT_NE(Make(1), nullptr);
  EXPECT_EQ(Sizes().maxBlobs, 0u);
  uint32_t handle = 7;
  EXPECT_EQ(sAlloc_MM(ap_->mm, &handle), 1);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(CheckErr_AP(ap_), 20049);
}

// ---------------------------------------------------------------- allocation

TEST_F(ManagerTest, BlobsComeInOrderAndFreedOnesAreReusedLastFreedFirst) {
  MakeTiny();
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(Alloc(), i);
  EXPECT_EQ(ulSize_MM(ap_->mm), 5u * 65536);
  Free_MM(ap_->mm, 1);
  Free_MM(ap_->mm, 3);
  EXPECT_EQ(ulSize_MM(ap_->mm), 3u * 65536);
  EXPECT_EQ(Alloc(), 3u);
  EXPECT_EQ(Alloc(), 1u);
  EXPECT_EQ(Alloc(), 5u);
}

TEST_F(ManagerTest, RunningOutOfBlobsIsAnErrorRecord) {
  MakeTiny();
  for (uint32_t i = 0; i < 4096; ++i) ASSERT_EQ(Alloc(), i);
  uint32_t handle = 9;
  EXPECT_EQ(sAlloc_MM(ap_->mm, &handle), 1);
  EXPECT_EQ(handle, 0u);
  ASSERT_EQ(CheckErr_AP(ap_), 20049);
  const APERRREC &record = pGetTLS_AP(ap_)->errors[0];
  EXPECT_STREQ(record.function, "X_sAlloc_MM");
  EXPECT_STREQ(record.parmValues[0], "256");  // 4096 blobs of 64 KiB
  EXPECT_STREQ(record.parmValues[1], "64");
  ClearErr_AP(ap_);
  Free_MM(ap_->mm, 4000);
  EXPECT_EQ(Alloc(), 4000u);
}

TEST_F(ManagerTest, SectionZeroIsInMemoryAndTheNextOneASwapFileOfTheTempFolder) {
  MakeTiny();
  for (uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(Alloc(), i);
  EXPECT_EQ(CountOpen("QUARLEX_"), 0);
  EXPECT_EQ(CountOpen("memfd:quarlex_section"), 1);

  EXPECT_EQ(Alloc(), 1024u);
  std::string folder = PrivateFolder();
  ASSERT_FALSE(folder.empty());
  // The swap file is open but has no name any more: nothing is left behind
  // even when the process dies.
  EXPECT_EQ(CountOpen(folder + "/QUARLEX_1.SWP (deleted)"), 1);
  EXPECT_FALSE(Exists(folder + "/QUARLEX_1.SWP"));
  EXPECT_TRUE(std::filesystem::is_empty(folder));

  auto *data = static_cast<unsigned char *>(Lock_MM(ap_->mm, 1024, 15));
  std::memset(data, 0x5A, 4096);
  UnLock_MM(ap_->mm, 1024, 15, 1);
  data = static_cast<unsigned char *>(Lock_MM(ap_->mm, 1024, 15));
  EXPECT_EQ(data[4095], 0x5A);
  UnLock_MM(ap_->mm, 1024, 15, 0);

  Destr_MM(ap_->mm);
  ap_->mm = nullptr;
  EXPECT_EQ(CountOpen("QUARLEX_1.SWP"), 0);
  EXPECT_EQ(CountOpen("memfd:quarlex_section"), 0);
}

TEST_F(ManagerTest, ATakenSwapFileNameFallsBackToAUniqueTemporaryFile) {
  MakeTiny();
  for (uint32_t i = 0; i < 1024; ++i) Alloc();
  std::string folder = PrivateFolder();
  ASSERT_FALSE(folder.empty());
  WriteFile(folder + "/QUARLEX_1.SWP", "someone else's");
  EXPECT_EQ(Alloc(), 1024u);
  EXPECT_EQ(ReadFile(folder + "/QUARLEX_1.SWP"), "someone else's");
  EXPECT_EQ(CountOpen("zovtmp.quarlex_swp (deleted)"), 1);
  EXPECT_EQ(CountOpen(folder), 1);
}

TEST_F(ManagerTest, WithoutAUsableTempFolderSwapSectionsAreInMemory) {
  WriteFile(Path("not-a-folder"), "");
  SetEnvOverride_SYS(kOverrideVevuzid_SYS, Path("not-a-folder").c_str());
  MakeTiny();
  for (uint32_t i = 0; i < 2048; ++i) ASSERT_EQ(Alloc(), i);
  EXPECT_EQ(CountOpen("memfd:quarlex_section"), 2);
  auto *data = static_cast<unsigned char *>(Lock_MM(ap_->mm, 2047, 0));
  data[0] = 1;
  UnLock_MM(ap_->mm, 2047, 0, 1);
  SetEnvOverride_SYS(kOverrideVevuzid_SYS, "");
}

// ---------------------------------------------------------------- paging

// Fills every block of a blob with bytes that name the blob and block.
void Fill(MM *mm, uint32_t handle) {
  for (int16_t block = 0; block < 16; ++block) {
    auto *data = static_cast<uint32_t *>(Lock_MM(mm, handle, block));
    for (uint32_t i = 0; i < 1024; ++i) data[i] = handle * 0x10000u + static_cast<uint32_t>(block) * 0x1000u + i;
    UnLock_MM(mm, handle, block, 1);
  }
}

bool Intact(MM *mm, uint32_t handle) {
  bool intact = true;
  for (int16_t block = 0; block < 16; ++block) {
    auto *data = static_cast<const uint32_t *>(Lock_MM(mm, handle, block));
    for (uint32_t i = 0; i < 1024 && intact; ++i)
      intact = data[i] == handle * 0x10000u + static_cast<uint32_t>(block) * 0x1000u + i;
    UnLock_MM(mm, handle, block, 0);
  }
  return intact;
}

TEST_F(ManagerTest, BlobsBeyondTheMemorySizeAreSwappedOutAndComeBackIntact) {
  MakeTiny();  // 16 memory blobs
  const uint32_t count = 1100;  // beyond section 0 too
  for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(Alloc(), i);
  for (uint32_t h = 0; h < count; ++h) Fill(ap_->mm, h);
  for (uint32_t h = count; h-- > 0;) ASSERT_TRUE(Intact(ap_->mm, h)) << h;
  for (uint32_t h = 0; h < count; h += 7) ASSERT_TRUE(Intact(ap_->mm, h)) << h;
}

TEST_F(ManagerTest, TheLeastRecentlyUnlockedBlobIsTheVictim) {
  MakeTiny();
  for (uint32_t i = 0; i < 20; ++i) Alloc();
  for (uint32_t h = 0; h < 16; ++h) {
    Lock_MM(ap_->mm, h, 0);
    UnLock_MM(ap_->mm, h, 0, 0);
  }
  Refresh_MM(ap_->mm, 0);  // blob 0 is now the newest
  Lock_MM(ap_->mm, 16, 0);
  std::string dump = DumpText();
  EXPECT_EQ(BlobRow(dump, 0), "   0(0) MEM [0]");
  EXPECT_EQ(BlobRow(dump, 1), "   1(0) FREE");  // allocated, not mapped
  EXPECT_EQ(BlobRow(dump, 16), "  16(0) MEM [1]");
  EXPECT_EQ(MemoryRow(dump, 1), "   1(0)  LOCKED[1] {    16}  LRU-INVALID");
  EXPECT_EQ(MemoryRow(dump, 0), "   0(0) NOT-LOCKED {     0}  LRU[17]");
  UnLock_MM(ap_->mm, 16, 0, 0);

  // The next oldest is blob 2.
  Lock_MM(ap_->mm, 17, 0);
  EXPECT_EQ(BlobRow(DumpText(), 2), "   2(0) FREE");
  UnLock_MM(ap_->mm, 17, 0, 0);
}

TEST_F(ManagerTest, ABlobLockedTwiceStaysLockedUntilTheSecondUnlock) {
  MakeTiny();
  for (uint32_t i = 0; i < 17; ++i) Alloc();
  void *first = Lock_MM(ap_->mm, 0, 3);
  void *second = Lock_MM(ap_->mm, 0, 4);
  EXPECT_EQ(static_cast<char *>(second) - static_cast<char *>(first), 4096);
  UnLock_MM(ap_->mm, 0, 3, 1);
  EXPECT_EQ(MemoryRow(DumpText(), 0), "   0(0)  LOCKED[1] {     0}* LRU-INVALID");
  for (uint32_t h = 1; h < 16; ++h) {
    Lock_MM(ap_->mm, h, 0);
    UnLock_MM(ap_->mm, h, 0, 0);
  }
  // Every other memory blob is older than nothing: blob 0 stays.
  Lock_MM(ap_->mm, 16, 0);
  UnLock_MM(ap_->mm, 16, 0, 0);
  EXPECT_EQ(BlobRow(DumpText(), 0), "   0(0) MEM [0]");
  UnLock_MM(ap_->mm, 0, 4, 0);
  std::string dump = DumpText();
  EXPECT_EQ(MemoryRow(dump, 0), "   0(0) NOT-LOCKED {     0}* LRU[17]");
  // Unlocked, it is the oldest after blob 16 and goes next but one.
  for (uint32_t h = 2; h < 16; ++h) {
    Lock_MM(ap_->mm, h, 0);
    UnLock_MM(ap_->mm, h, 0, 0);
  }
  Lock_MM(ap_->mm, 1, 0);
  UnLock_MM(ap_->mm, 1, 0, 0);
  dump = DumpText();
  EXPECT_EQ(BlobRow(dump, 16), "  16(0) FREE");
  EXPECT_EQ(BlobRow(dump, 0), "   0(0) MEM [0]");
  Lock_MM(ap_->mm, 16, 0);
  UnLock_MM(ap_->mm, 16, 0, 0);
  EXPECT_EQ(BlobRow(DumpText(), 0), "   0(0) FREE");
}

TEST_F(ManagerTest, FreeingAMappedBlobEmptiesItsMemoryBlob) {
  MakeTiny();
  Alloc();
  Alloc();
  Lock_MM(ap_->mm, 1, 0);
  UnLock_MM(ap_->mm, 1, 0, 1);
  Free_MM(ap_->mm, 1);
  std::string dump = DumpText();
  EXPECT_EQ(MemoryRow(dump, 0), "   0(0) NOT-USED LRU-UNUSED");
  EXPECT_EQ(BlobRow(dump, 1), "   1(0) NOT-USED");
  EXPECT_EQ(BlobRow(dump, 2), "   2(0) NOT-ALLOC");
  EXPECT_NE(dump.find("Free VM Blob     :1\n"), std::string::npos);
}

TEST_F(ManagerTest, DumpHeader) {
  MakeTiny();
  Alloc();
  std::string dump = DumpText();
  EXPECT_EQ(dump.substr(0, dump.find("\nMemory Blobs\n") + 14),
            "MM DUMP\n\n"
            "Free VM Blob     :1\n"
            "Memory Megs      :1\n"
            "Blocks per Blob  :16\n"
            "Blob Size        :65536\n"
            "Memory Blobs     :16\n"
            "Max Blobs        :4096\n"
            "Virtual Mem Limit:4096\n"
            "Current LRU Value:0\n"
            "\nMemory Blobs\n");
  EXPECT_NE(dump.find("  15(0) NOT-USED LRU-UNUSED\n\n\nVM Blobs\n   0(0) FREE\n   1(0) NOT-ALLOC\n"),
            std::string::npos);
  EXPECT_EQ(BlobRow(dump, 4095), "4095(0) NOT-ALLOC");
}

TEST_F(ManagerTest, TheDumpReplacesAStaleFileAndNeverWritesThroughALink) {
  MakeTiny();
  Alloc();
  const std::string dumpFile = Path("abortfile.mmdump");
  WriteFile(Path("elsewhere"), "kept");
  const struct {
    const char *name;
    std::function<void()> place;
  } cases[] = {
      {"a dump of an earlier run", [&] { WriteFile(dumpFile, "stale"); }},
      {"a link to another file", [&] { std::filesystem::create_symlink(Path("elsewhere"), dumpFile); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dumpFile);
    c.place();
    std::string dump = DumpText();
    EXPECT_EQ(dump.rfind("MM DUMP\n\nFree VM Blob     :1\n", 0), 0u);
    EXPECT_EQ(BlobRow(dump, 4095), "4095(0) NOT-ALLOC");
    EXPECT_FALSE(std::filesystem::is_symlink(dumpFile));
    EXPECT_EQ(ReadFile(Path("elsewhere")), "kept");
  }
}

TEST_F(ManagerTest, TheLRUClockDividesEveryStampWhenItReachesItsLimit) {
  MakeTiny();
  for (uint32_t i = 0; i < 4; ++i) Alloc();
  SetLRUForTest_MM(ap_->mm, 0x50000);
  for (uint32_t h = 0; h < 2; ++h) {
    Lock_MM(ap_->mm, h, 0);
    UnLock_MM(ap_->mm, h, 0, 0);
  }
  SetLRUForTest_MM(ap_->mm, 0xFFFEFFFF);
  Lock_MM(ap_->mm, 2, 0);
  UnLock_MM(ap_->mm, 2, 0, 0);
  std::string dump = DumpText();
  EXPECT_EQ(MemoryRow(dump, 0), "   0(0) NOT-LOCKED {     0}  LRU[5]");
  EXPECT_EQ(MemoryRow(dump, 1), "   1(0) NOT-LOCKED {     1}  LRU[5]");
  EXPECT_EQ(MemoryRow(dump, 2), "   2(0) NOT-LOCKED {     2}  LRU[65536]");
  EXPECT_NE(dump.find("Current LRU Value:131072\n"), std::string::npos);
  Lock_MM(ap_->mm, 3, 0);
  UnLock_MM(ap_->mm, 3, 0, 0);
  EXPECT_EQ(MemoryRow(DumpText(), 3), "   3(0) NOT-LOCKED {     3}  LRU[131073]");
}

TEST_F(ManagerTest, ThreadsPagingTheirOwnBlobsKeepTheirContents) {
  MakeTiny();
  constexpr uint32_t kThreads = 4, kBlobsEach = 24, kRounds = 40;
  for (uint32_t i = 0; i < kThreads * kBlobsEach; ++i) Alloc();
  for (uint32_t h = 0; h < kThreads * kBlobsEach; ++h) Fill(ap_->mm, h);
  std::atomic<int> failures{0};
  MM *mm = ap_->mm;
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (uint32_t round = 0; round < kRounds; ++round)
        for (uint32_t i = 0; i < kBlobsEach; ++i) {
          uint32_t h = t * kBlobsEach + (i * 7 + round) % kBlobsEach;
          // Each thread also shares blob 0 with the others, read-only.
          auto *shared = static_cast<const uint32_t *>(Lock_MM(mm, 0, 1));
          if (shared[5] != 0x1005u) ++failures;
          auto *data = static_cast<uint32_t *>(Lock_MM(mm, h, static_cast<int16_t>(round % 16)));
          uint32_t expected = h * 0x10000u + (round % 16) * 0x1000u + 9;
          if (data[9] != expected) ++failures;
          data[9] = expected;
          UnLock_MM(mm, h, static_cast<int16_t>(round % 16), 1);
          UnLock_MM(mm, 0, 1, 0);
        }
    });
  }
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  for (uint32_t h = 0; h < kThreads * kBlobsEach; ++h) ASSERT_TRUE(Intact(mm, h)) << h;
}

// ---------------------------------------------------------------- freed blobs

// Whether every byte of the blob is zero, read through Lock_MM.
bool Zero(MM *mm, uint32_t handle) {
  bool zero = true;
  for (int16_t block = 0; block < 16 && zero; ++block) {
    auto *data = static_cast<const unsigned char *>(Lock_MM(mm, handle, block));
    zero = std::all_of(data, data + 4096, [](unsigned char c) { return c == 0; });
    UnLock_MM(mm, handle, block, 0);
  }
  return zero;
}

// Locks and unlocks each of the blobs, so that they are mapped (and, past
// the memory blobs, others are paged out).
void Touch(MM *mm, uint32_t first, uint32_t end) {
  for (uint32_t h = first; h < end; ++h) {
    Lock_MM(mm, h, 0);
    UnLock_MM(mm, h, 0, 0);
  }
}

TEST_F(ManagerTest, AFreedBlobComesBackAsZerosWhereverItsBytesWere) {
  struct Case {
    const char *name;
    uint32_t handle;  // in section 0 (memory) or section 1 (a swap file)
    std::vector<int16_t> written;  // blocks written before the free
    bool pagedOut;  // not mapped when it is freed
    bool swapInMemory = false;  // the swap file on a memory file system
  };
  const std::vector<int16_t> all{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  const Case cases[] = {
      {"mapped, every block written", 3, all, false},
      {"mapped, two blocks written", 3, {2, 9}, false},
      {"paged out", 3, all, true},
      {"swap file, mapped, two blocks written", 1030, {0, 15}, false},
      {"swap file, paged out", 1030, {5}, true},
      {"swap file on a memory file system, mapped", 1030, {0, 15}, false, true},
      {"swap file on a memory file system, paged out", 1030, {5}, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string swapFolder;
    if (c.swapInMemory) {
      char made[] = "/dev/shm/mmtestXXXXXX";
      ASSERT_NE(mkdtemp(made), nullptr);
      swapFolder = made;
      SetEnvOverride_SYS(kOverrideVevuzid_SYS, made);
    }
    MakeTiny();  // 16 memory blobs
    for (uint32_t i = 0; i < 1040; ++i) ASSERT_EQ(Alloc(), i);
    if (c.swapInMemory) {
      EXPECT_EQ(CountOpen(swapFolder), 1);
    }
    for (int16_t block : c.written) {
      auto *data = static_cast<unsigned char *>(Lock_MM(ap_->mm, c.handle, block));
      std::memset(data, 0xA5, 4096);
      UnLock_MM(ap_->mm, c.handle, block, 1);
    }
    if (c.pagedOut) Touch(ap_->mm, 10, 26);
    EXPECT_EQ(BlobRow(DumpText(), c.handle).find("MEM"), c.pagedOut ? std::string::npos : 8u);
    Free_MM(ap_->mm, c.handle);
    ASSERT_EQ(Alloc(), c.handle);
    EXPECT_TRUE(Zero(ap_->mm, c.handle));
    // And through a view of its own, once the kept one is paged out.
    Touch(ap_->mm, 30, 46);
    EXPECT_EQ(BlobRow(DumpText(), c.handle).find("MEM"), std::string::npos);
    EXPECT_TRUE(Zero(ap_->mm, c.handle));
    // Filled, freed and taken again, it is a new blob once more.
    Fill(ap_->mm, c.handle);
    Free_MM(ap_->mm, c.handle);
    ASSERT_EQ(Alloc(), c.handle);
    EXPECT_TRUE(Zero(ap_->mm, c.handle));
    if (c.swapInMemory) {
      Destr_MM(ap_->mm);
      ap_->mm = nullptr;
      SetEnvOverride_SYS(kOverrideVevuzid_SYS, "");
      std::filesystem::remove_all(swapFolder);
    }
  }
}

// Freeing clears the blocks locked since the blob was last cleared,
// whichever mapping of the blob they were locked through and whatever the
// unlock said; blocks never locked are zeros already.
TEST_F(ManagerTest, EveryBlockLockedSinceTheLastClearIsClearedAtTheFree) {
  struct Step {
    int16_t block;  // written through a lock of its own
    int16_t modified;  // what the unlock says
    bool pageOutAfter;  // the blob's view is taken for others afterwards
  };
  struct Case {
    const char *name;
    std::vector<Step> steps;
    bool freedTwice;  // freed, taken again and the steps repeated first
  };
  const Case cases[] = {
      {"one block", {{4, 1, false}}, false},
      {"blocks apart", {{0, 1, false}, {7, 1, false}, {15, 1, false}}, false},
      {"written under a lock that says unmodified", {{11, 0, false}}, false},
      {"written through an earlier view", {{2, 1, true}, {9, 1, false}}, false},
      {"every write through an earlier view", {{2, 1, true}, {13, 0, true}}, false},
      {"written again after a free", {{6, 1, false}, {1, 1, true}}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MakeTiny();  // 16 memory blobs
    for (uint32_t i = 0; i < 40; ++i) ASSERT_EQ(Alloc(), i);
    const uint32_t handle = 5;
    for (int round = c.freedTwice ? 0 : 1; round < 2; ++round) {
      for (const Step &step : c.steps) {
        auto *data = static_cast<unsigned char *>(Lock_MM(ap_->mm, handle, step.block));
        std::memset(data, 0x5A, 4096);
        UnLock_MM(ap_->mm, handle, step.block, step.modified);
        if (step.pageOutAfter) {
          Touch(ap_->mm, 10, 26);
          ASSERT_EQ(BlobRow(DumpText(), handle).find("MEM"), std::string::npos);
        }
      }
      Free_MM(ap_->mm, handle);
      ASSERT_EQ(Alloc(), handle);
      EXPECT_TRUE(Zero(ap_->mm, handle)) << "round " << round;
    }
  }
}

TEST_F(ManagerTest, ABlobFreedAgainBeforeAnyLockStaysZero) {
  MakeTiny();
  for (uint32_t i = 0; i < 4; ++i) Alloc();
  Fill(ap_->mm, 2);
  Free_MM(ap_->mm, 2);
  ASSERT_EQ(Alloc(), 2u);
  Free_MM(ap_->mm, 2);  // its kept view stays kept
  EXPECT_EQ(Sizes().freedViews, 1u);
  ASSERT_EQ(Alloc(), 2u);
  EXPECT_TRUE(Zero(ap_->mm, 2));
  EXPECT_EQ(Sizes().freedViews, 0u);  // the lock took it
}

// The views of the process that map a section of a manager.
int SectionViews() {
  std::ifstream maps("/proc/self/maps");
  int views = 0;
  for (std::string line; std::getline(maps, line);)
    views += line.find("quarlex_section") != std::string::npos || line.find("QUARLEX_") != std::string::npos;
  return views;
}

TEST_F(ManagerTest, KeptViewsOfFreedBlobsAreBoundedAndGoWithTheManager) {
  const int before = SectionViews();
  MakeTiny();  // 16 memory blobs: at most 16 views kept
  for (uint32_t i = 0; i < 64; ++i) Alloc();
  // Every other blob mapped, then freed: each freed one leaves its view.
  for (uint32_t round = 0; round < 4; ++round) {
    Touch(ap_->mm, round * 16, round * 16 + 16);
    for (uint32_t h = round * 16; h < round * 16 + 16; h += 2) Free_MM(ap_->mm, h);
    EXPECT_EQ(Sizes().freedViews, std::min(16u, (round + 1) * 8));
    // Views mapped: the memory blobs' and the kept ones, never more.
    EXPECT_LE(SectionViews() - before, 32);
  }
  // The newest kept views are the ones taken next.
  for (uint32_t h = 62;; h -= 2) {
    ASSERT_EQ(Alloc(), h);
    Lock_MM(ap_->mm, h, 0);
    UnLock_MM(ap_->mm, h, 0, 0);
    if (h == 32) break;
  }
  EXPECT_EQ(Sizes().freedViews, 0u);
  // Freed again, mapped, they fill the kept views; the odd ones, paged out
  // by now, leave none.
  for (uint32_t h = 32; h < 64; h += 2) Free_MM(ap_->mm, h);
  for (uint32_t h = 1; h < 64; h += 2) Free_MM(ap_->mm, h);
  EXPECT_EQ(Sizes().freedViews, 16u);
  Destr_MM(ap_->mm);
  ap_->mm = nullptr;
  EXPECT_EQ(SectionViews(), before);
}

TEST_F(ManagerTest, ThreadsTakingEachOthersFreedBlobsNeverSeeTheirBytes) {
  MakeTiny();  // 16 memory blobs for 4 × 6 live blobs: some are paged out
  constexpr uint32_t kThreads = 4, kLive = 6, kRounds = 60;
  std::atomic<int> failures{0};
  MM *mm = ap_->mm;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      sProcessAttach_SYS(nullptr, kAttachThread_SYS, 0, 0);
      start.arrive_and_wait();
      uint32_t live[kLive] = {};
      for (uint32_t round = 0; round < kRounds; ++round) {
        uint32_t &slot = live[round % kLive];
        if (round >= kLive) Free_MM(mm, slot);
        if (sAlloc_MM(mm, &slot) != 0) {
          ++failures;  // the live blobs stay for the manager's end
          sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0);
          return;
        }
        // New: it reads as zeros; then one block carries the thread's mark.
        if (!Zero(mm, slot)) ++failures;
        const int16_t block = static_cast<int16_t>(round % 16);
        auto *data = static_cast<uint32_t *>(Lock_MM(mm, slot, block));
        std::fill(data, data + 1024, 0xC0DE0000u + t);
        UnLock_MM(mm, slot, block, 1);
      }
      for (uint32_t slot : live) Free_MM(mm, slot);
      sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0);
    });
  }
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(ulSize_MM(mm), 0u);
  for (uint32_t i = 0; i < kThreads * kLive; ++i) {
    uint32_t h = Alloc();
    EXPECT_TRUE(Zero(mm, h)) << h;
  }
}

// ---------------------------------------------------------------- growth

TEST_F(ManagerTest, CreationFillsNoTableWhateverTheSize) {
  ASSERT_NE(Make(1024), nullptr);  // 512 MB: 8192 memory blobs, 2097152 blobs
  MMSIZES_MM sizes = Sizes();
  EXPECT_EQ(sizes.maxBlobs, 2097152u);
  EXPECT_EQ(sizes.blobChunks, 0u);
  EXPECT_EQ(sizes.memoryUsed, 0u);
  EXPECT_EQ(Alloc(), 0u);
  EXPECT_EQ(Sizes().blobChunks, 1u);
  EXPECT_EQ(Sizes().memoryUsed, 0u);
  Lock_MM(ap_->mm, 0, 0);
  UnLock_MM(ap_->mm, 0, 0, 0);
  EXPECT_EQ(Sizes().memoryUsed, 1u);
  // Refreshing a blob of a part of the table never reached makes nothing.
  Refresh_MM(ap_->mm, 2097151);
  EXPECT_EQ(Sizes().blobChunks, 1u);
}

TEST_F(ManagerTest, TheBlobTableGrowsAcrossItsFirstChunkBoundary) {
  MakeTiny();  // 4096 blobs: four chunks of 1024
  for (uint32_t i = 0; i < 1024; ++i) ASSERT_EQ(Alloc(), i);
  EXPECT_EQ(Sizes().blobChunks, 1u);
  EXPECT_EQ(Alloc(), 1024u);
  EXPECT_EQ(Alloc(), 1025u);
  EXPECT_EQ(Sizes().blobChunks, 2u);
  for (uint32_t h : {1022u, 1023u, 1024u, 1025u}) Fill(ap_->mm, h);
  for (uint32_t h : {1025u, 1024u, 1023u, 1022u}) EXPECT_TRUE(Intact(ap_->mm, h)) << h;

  // Released blobs on both sides of the boundary come back last freed
  // first, then the never-used ones follow in order.
  Free_MM(ap_->mm, 1024);
  Free_MM(ap_->mm, 1023);
  Free_MM(ap_->mm, 1025);
  EXPECT_EQ(Alloc(), 1025u);
  EXPECT_EQ(Alloc(), 1023u);
  EXPECT_EQ(Alloc(), 1024u);
  EXPECT_EQ(Alloc(), 1026u);
  Free_MM(ap_->mm, 1026);
  EXPECT_EQ(Sizes().blobChunks, 2u);

  // The dump shows every blob, of a made chunk or not, as it always did.
  // Freeing emptied the memory blobs of 1023 to 1025; 1022 stays mapped.
  std::string dump = DumpText();
  EXPECT_NE(dump.find("Free VM Blob     :1026\n"), std::string::npos);
  std::string expected;
  for (uint32_t h = 0; h < 4096; ++h) {
    char row[32];
    const char *what = h == 1022 ? "MEM [0]" : h < 1026 ? "FREE" : h == 1026 ? "NOT-USED" : "NOT-ALLOC";
    std::snprintf(row, sizeof row, "%4u(0) %s\n", h, what);
    expected += row;
  }
  EXPECT_EQ(dump.substr(dump.find("VM Blobs\n") + 9), expected);
}

TEST_F(ManagerTest, MemoryBlobsComeIntoUseInIndexOrderAndEmptiedOnesFirst) {
  MakeTiny();  // 16 memory blobs
  for (uint32_t i = 0; i < 20; ++i) Alloc();
  for (uint32_t h = 0; h < 5; ++h) {
    Lock_MM(ap_->mm, h, 0);
    UnLock_MM(ap_->mm, h, 0, 0);
  }
  EXPECT_EQ(Sizes().memoryUsed, 5u);
  Free_MM(ap_->mm, 2);  // empties memory blob 2
  Lock_MM(ap_->mm, 5, 0);
  EXPECT_EQ(Sizes().memoryUsed, 5u);
  std::string dump = DumpText();
  EXPECT_EQ(BlobRow(dump, 5), "   5(0) MEM [2]");
  EXPECT_EQ(MemoryRow(dump, 5), "   5(0) NOT-USED LRU-UNUSED");
  EXPECT_EQ(MemoryRow(dump, 15), "  15(0) NOT-USED LRU-UNUSED");
  UnLock_MM(ap_->mm, 5, 0, 0);
  for (uint32_t h = 6; h < 17; ++h) {
    Lock_MM(ap_->mm, h, 0);
    UnLock_MM(ap_->mm, h, 0, 0);
  }
  EXPECT_EQ(Sizes().memoryUsed, 16u);
  EXPECT_EQ(BlobRow(DumpText(), 16), "  16(0) MEM [15]");
  // With every memory blob used, the oldest one is the victim: blob 0's.
  Lock_MM(ap_->mm, 17, 0);
  dump = DumpText();
  EXPECT_EQ(Sizes().memoryUsed, 16u);
  EXPECT_EQ(BlobRow(dump, 17), "  17(0) MEM [0]");
  EXPECT_EQ(BlobRow(dump, 0), "   0(0) FREE");
  UnLock_MM(ap_->mm, 17, 0, 0);
}

TEST_F(ManagerTest, ThreadsGrowBothTablesTogether) {
  // A new manager: four threads start together, each allocating blobs and
  // paging every one in at once, so that chunks are made (across two chunk
  // boundaries) and memory blobs taken while the others read them.
  MakeTiny();
  constexpr uint32_t kThreads = 4, kBlobsEach = 600;
  MM *mm = ap_->mm;
  std::vector<std::vector<uint32_t>> handles(kThreads);
  std::atomic<int> failures{0};
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      sProcessAttach_SYS(nullptr, kAttachThread_SYS, 0, 0);
      start.arrive_and_wait();
      for (uint32_t i = 0; i < kBlobsEach; ++i) {
        uint32_t h = 0;
        if (sAlloc_MM(mm, &h) != 0) {
          ++failures;
          break;
        }
        handles[t].push_back(h);
        auto *data = static_cast<uint32_t *>(Lock_MM(mm, h, static_cast<int16_t>(h % 16)));
        data[h % 1024] = h;
        UnLock_MM(mm, h, static_cast<int16_t>(h % 16), 1);
      }
      sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0);
    });
  for (std::thread &thread : threads) thread.join();
  ASSERT_EQ(failures.load(), 0);

  // Each blob was handed out once, and the never-used ones in order.
  std::vector<uint32_t> all;
  for (const auto &mine : handles) all.insert(all.end(), mine.begin(), mine.end());
  std::sort(all.begin(), all.end());
  std::vector<uint32_t> expected(kThreads * kBlobsEach);
  std::iota(expected.begin(), expected.end(), 0u);
  EXPECT_EQ(all, expected);
  MMSIZES_MM sizes = Sizes();
  EXPECT_EQ(sizes.blobChunks, 3u);
  EXPECT_EQ(sizes.memoryUsed, 16u);
  EXPECT_EQ(sizes.allocated, kThreads * kBlobsEach);
  for (uint32_t h : all) {
    auto *data = static_cast<const uint32_t *>(Lock_MM(mm, h, static_cast<int16_t>(h % 16)));
    EXPECT_EQ(data[h % 1024], h);
    UnLock_MM(mm, h, static_cast<int16_t>(h % 16), 0);
  }
}

TEST_F(ManagerTest, TheLimitRefusesAtTheMaximumBlobsWhateverTheChunksMade) {
  // Sections in memory: no swap file reserves its disk.
  WriteFile(Path("not-a-folder"), "");
  SetEnvOverride_SYS(kOverrideVevuzid_SYS, Path("not-a-folder").c_str());
  struct Case {
    int16_t physical;
    const char *rsize;
    uint32_t blobs;
    const char *megabytes;
  } cases[] = {
      {2, nullptr, 4096, "256"},
      {1024, "4", 16384, "1024"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.blobs);
    ASSERT_NE(Make(c.physical, c.rsize), nullptr);
    for (uint32_t i = 0; i < c.blobs; ++i) ASSERT_EQ(Alloc(), i);
    EXPECT_EQ(Sizes().blobChunks, c.blobs / 1024);
    uint32_t handle = 9;
    EXPECT_EQ(sAlloc_MM(ap_->mm, &handle), 1);
    EXPECT_EQ(handle, 0u);
    ASSERT_EQ(CheckErr_AP(ap_), 20049);
    EXPECT_STREQ(pGetTLS_AP(ap_)->errors[0].parmValues[0], c.megabytes);
    ClearErr_AP(ap_);
    // The last blob, freed, is the one blob to be had.
    Free_MM(ap_->mm, c.blobs - 1);
    EXPECT_EQ(Alloc(), c.blobs - 1);
    EXPECT_EQ(sAlloc_MM(ap_->mm, &handle), 1);
    EXPECT_EQ(CheckErr_AP(ap_), 20049);
    ClearErr_AP(ap_);
    EXPECT_EQ(ulSize_MM(ap_->mm), uint64_t{c.blobs} * 65536);
  }
  SetEnvOverride_SYS(kOverrideVevuzid_SYS, "");
}

}  // namespace
