// The file cache: limits, replacement, invalidation by a missing file or a
// changed source, and use from several threads.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#include "cache/cache.h"
#include "class/bf/bf_fixture.h"
#include "port/port_fileops.h"
#include "port_testing.h"

namespace {

namespace fs = std::filesystem;

class CacheTest : public ByteFileTest {
protected:
  void SetUp() override {
    ByteFileTest::SetUp();
    cache_ = hCreat_CACHE(ap_, 100);
    ASSERT_NE(cache_, nullptr);
  }
  void TearDown() override {
    if (cache_) Destr_CACHE(cache_);
    ByteFileTest::TearDown();
  }
  // Makes an entry holding the text; its file name.
  std::string Make(const char *name, int64_t expected, const std::string &text = "data", const char *source = nullptr,
                   const char *extension = nullptr) {
    IBF *bf = hMake_CACHE(cache_, name, extension, source, expected);
    if (!bf) return "";
    EXPECT_EQ(bf->sWrite(text.data(), static_cast<int32_t>(text.size())), 0);
    bf->Destroy();
    return FileOf(name);
  }
  std::string FileOf(const char *name) {
    char file[1040];
    return sCacheName_CACHE(cache_, name, file, sizeof file) == 0 ? file : "";
  }
  std::string Contents(const char *name) {
    IBF *bf = ipOpen_CACHE(cache_, name);
    if (!bf) return "<none>";
    std::string out = ReadAll(bf);
    bf->Destroy();
    return out;
  }

  CACHE *cache_ = nullptr;
};

TEST_F(CacheTest, SizeLimits) {
  ASSERT_NE(Make("a", 60), "");
  EXPECT_EQ(Make("b", 40), "");  // would reach the limit
  EXPECT_EQ(cache_->count, 1);
  // The refusal let go of the lock: another thread gets in.
  std::thread other([&] {
    sProcessAttach_SYS(nullptr, kAttachThread_SYS, 0, 0);
    EXPECT_EQ(lQuerySize_CACHE(cache_), 40);
    sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0);
  });
  other.join();
  ASSERT_NE(Make("b", 39), "");
  EXPECT_EQ(lQuerySize_CACHE(cache_), 1);
  EXPECT_EQ(sUpdateSize_CACHE(cache_, "b", 40), 0);
  EXPECT_EQ(lQuerySize_CACHE(cache_), 0);
  EXPECT_NE(Make("c", 0), "");  // nothing expected: always accepted
  EXPECT_EQ(sUpdateSize_CACHE(cache_, "c", 25), 0);
  EXPECT_EQ(lQuerySize_CACHE(cache_), -25);
  EXPECT_EQ(Make("d", 1), "");
  EXPECT_EQ(sUpdateSize_CACHE(cache_, "nobody", 1000), 0);
  EXPECT_EQ(lQuerySize_CACHE(cache_), -25);
  // Sizes beyond 32 bits add up without wrapping.
  EXPECT_EQ(sUpdateSize_CACHE(cache_, "c", int64_t{5} << 32), 0);
  EXPECT_EQ(lQuerySize_CACHE(cache_), INT32_MIN);
  EXPECT_EQ(cache_->total, (int64_t{5} << 32) + 100);
  EXPECT_EQ(Errors(), 0);
}

TEST_F(CacheTest, NamesFilesAndReplacement) {
  std::string first = Make("Tile", 10, "one", nullptr, ".tif");
  ASSERT_NE(first, "");
  EXPECT_EQ(first.rfind(root_ + "/", 0), 0u);  // in the private temporary folder
  EXPECT_EQ(fs::path(first).extension(), ".tif");
  EXPECT_EQ(Contents("Tile"), "one");
  EXPECT_EQ(Contents("tile"), "<none>");  // names differ by case
  std::string lower = Make("tile", 10, "two");
  EXPECT_NE(lower, first);
  // A new entry of the same name replaces the old one and its file.
  std::string second = Make("Tile", 10, "three");
  EXPECT_NE(second, first);
  EXPECT_FALSE(fs::exists(first));
  EXPECT_EQ(Contents("Tile"), "three");
  EXPECT_EQ(Contents("tile"), "two");
  EXPECT_EQ(lQuerySize_CACHE(cache_), 80);
  // An extension that would leave the folder is refused.
  EXPECT_EQ(hMake_CACHE(cache_, "x", "../x", nullptr, 1), nullptr);
  // A name is copied bounded and terminated.
  char small[8];
  EXPECT_EQ(sCacheName_CACHE(cache_, "tile", small, sizeof small), 0);
  EXPECT_EQ(std::string(small), lower.substr(0, 7));
  EXPECT_EQ(sCacheName_CACHE(cache_, "none", small, sizeof small), 1);
  // Destroying the cache removes every entry's file.
  Destr_CACHE(cache_);
  cache_ = nullptr;
  EXPECT_FALSE(fs::exists(second));
  EXPECT_FALSE(fs::exists(lower));
}

TEST_F(CacheTest, EntriesBecomeInvalid) {
  WriteFile(Path("source.dat"), "source");
  std::string gone = Make("gone", 30);
  Make("derived", 20, "d", Path("source.dat").c_str());
  Make("kept", 10);
  ASSERT_EQ(lQuerySize_CACHE(cache_), 40);
  // Somebody else removed the file: the entry goes, its size is free again.
  fs::remove(gone);
  EXPECT_EQ(FileOf("gone"), "");
  EXPECT_EQ(lQuerySize_CACHE(cache_), 70);
  EXPECT_EQ(cache_->count, 2);
  EXPECT_EQ(Contents("derived"), "d");

  // The source changed: a day later at the same time of day, or an hour.
  for (auto shift : {std::chrono::hours(24), std::chrono::hours(1)}) {
    std::string file = Make("derived", 20, "d", Path("source.dat").c_str());
    ASSERT_NE(file, "");
    fs::last_write_time(Path("source.dat"), fs::last_write_time(Path("source.dat")) + shift);
    EXPECT_EQ(Contents("derived"), "<none>");
    EXPECT_FALSE(fs::exists(file));
  }
  // A missing source counts as changed.
  Make("derived", 20, "d", Path("source.dat").c_str());
  fs::remove(Path("source.dat"));
  EXPECT_EQ(FileOf("derived"), "");
  EXPECT_EQ(Contents("kept"), "data");
  EXPECT_EQ(lQuerySize_CACHE(cache_), 90);
  EXPECT_EQ(Errors(), 0);
}

TEST_F(CacheTest, AFailedOpenKeepsTheCallersErrors) {
  std::string file = Make("e", 10);
  RegistErr_AP(ap_, 10000, "caller");
  {
    port::FileFaultInjector faults;
    faults.Arm(port::FileFaultInjector::Fault::Error, 1, port::FileOp::Open, false, EACCES, -1);
    EXPECT_EQ(ipOpen_CACHE(cache_, "e"), nullptr);
  }
  EXPECT_EQ(Errors(), 1);
  EXPECT_EQ(Function(0), "caller");
  EXPECT_EQ(cache_->count, 0);
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(CacheTest, ApplicationCacheLimit) {
  struct {
    const char *setting;
    int64_t megabytes;
  } cases[] = {{nullptr, 10}, {"", 10}, {"0", 10}, {"1", 1}, {"512", 512}, {"1023", 1023}, {"1024", 10},
               {"2048", 10}, {"-5", 10}, {"abc", 10}};
  for (const auto &c : cases)
    EXPECT_EQ(xCacheLimit_AP(c.setting), c.megabytes << 20) << (c.setting ? c.setting : "unset");
  CACHE *shared = hGethCACHE_AP(ap_);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(hGethCACHE_AP(ap_), shared);
  EXPECT_EQ(shared->limit, int64_t{10} << 20);
  // The application object removes its cache's files when it goes.
  IBF *bf = hMake_CACHE(shared, "band", nullptr, nullptr, 100);
  ASSERT_NE(bf, nullptr);
  bf->Destroy();
  char file[1040];
  ASSERT_EQ(sCacheName_CACHE(shared, "band", file, sizeof file), 0);
  ASSERT_EQ(lSharedCount_AP(), 1);
  Destr_CACHE(cache_);
  ReleaseSharedAP(ap_);
  EXPECT_FALSE(fs::exists(file));
  ap_ = hCreateSharedAP("Byte File Test", "1");
  ASSERT_NE(ap_, nullptr);
  cache_ = hCreat_CACHE(ap_, 100);
}

TEST_F(CacheTest, SharedByThreads) {
  Destr_CACHE(cache_);
  cache_ = hCreat_CACHE(ap_, 1000);
  constexpr int kThreads = 6, kRounds = 40;
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      sProcessAttach_SYS(nullptr, kAttachThread_SYS, 0, 0);
      for (int r = 0; r < kRounds; ++r) {
        // Every thread works on a name of its own and on one name shared by all.
        std::string own = "own" + std::to_string(t), text = own + ":" + std::to_string(r);
        const char *name = r % 3 == 0 ? "shared" : own.c_str();
        IBF *bf = hMake_CACHE(cache_, name, "bin", nullptr, 10);
        if (bf) {
          bf->sWrite(text.data(), static_cast<int32_t>(text.size()));
          bf->Destroy();
          sUpdateSize_CACHE(cache_, name, static_cast<int64_t>(text.size()));
        }
        IBF *in = ipOpen_CACHE(cache_, own.c_str());
        if (in) {
          char buffer[64];
          int32_t n = in->lRead(buffer, sizeof buffer);
          // An entry of this thread's own name holds what this thread wrote.
          if (n < 0 || std::string(buffer, static_cast<size_t>(n)).rfind(own + ":", 0) != 0) ++bad;
          in->Destroy();
        }
        char file[1040];
        sCacheName_CACHE(cache_, "shared", file, sizeof file);
        lQuerySize_CACHE(cache_);
      }
      ClearErr_AP(ap_);
      sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0);
    });
  }
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(bad.load(), 0);
  int64_t sum = 0;
  for (int32_t i = 0; i < cache_->count; ++i) sum += cache_->entries[i].size;
  EXPECT_EQ(cache_->total, sum);
  EXPECT_LE(cache_->count, kThreads + 1);
  // Every entry's file, and nothing else of the cache, is on the disk.
  size_t files = 0;
  for (const auto &entry : fs::directory_iterator(root_))
    if (entry.path().extension() == ".bin") ++files;
  EXPECT_EQ(files, static_cast<size_t>(cache_->count));
}

}  // namespace
