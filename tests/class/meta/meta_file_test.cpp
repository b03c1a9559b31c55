// A store saved to a file of its own: the file always holds a whole store,
// the old or the new one, whatever happens during a save.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "../hash/container_fixture.h"
#include "meta/meta.h"
#include "meta_readback.h"
#include "port/port_fileops.h"
#include "port_testing.h"
#include "sys/sys.h"

namespace {

bool FileExists(const std::string &path) { return std::filesystem::exists(path); }

using Fault = port::FileFaultInjector::Fault;
using port::FileOp;

class MetaFileTest : public ContainerTest {
protected:
  void SetUp() override {
    ContainerTest::SetUp();
    SetEnvOverride_SYS(kOverrideQuarlex2_SYS, Path("user").c_str());
    path_ = Path("store.meta");
    old_ = Make("old", 40);
    new_ = Make("new", 90);
    ASSERT_NE(old_, nullptr);
    ASSERT_NE(new_, nullptr);
  }
  void TearDown() override {
    if (old_) Destr_META(old_);
    if (new_) Destr_META(new_);
    SetEnvOverride_SYS(kOverrideQuarlex2_SYS, "");
    ContainerTest::TearDown();
  }
  // A store of items whose texts all carry the marker, spread over more
  // than one bucket.
  META *Make(const std::string &marker, int items) {
    META *m = hCreat_META(ap_);
    if (!m) return nullptr;
    int32_t cls = hCreateClass_META(m, "Parcels", m->tokens[kPdBase]);
    int32_t note = hCreateAttribute_META(m, "Note", cls, m->tokens[kPdString]);
    for (int i = 0; i < items; ++i) {
      int32_t item = hCreateItem_META(m, nullptr, cls);
      std::string text = marker + " " + std::to_string(i) + std::string(400, 'x');
      if (hCreateData_META(m, item, note, text.c_str(), static_cast<int32_t>(text.size()) + 1) == -1) {
        Destr_META(m);
        return nullptr;
      }
    }
    return m;
  }
  // Which store the file holds: "old", "new", or what is wrong with it.
  std::string Held(const std::string &file) {
    META *m = hLoadFile_META(ap_, file.c_str());
    if (!m) return "unreadable";
    std::string marker;
    int32_t items = 0;
    bool same = true;
    int32_t cls = hFindClass_META(m, "Parcels", m->tokens[kPdBase]);
    int32_t note = cls == -1 ? -1 : hFindAttribute_META(m, "Note", cls);
    for (int32_t item = note == -1 ? -1 : hIterateItem_META(m, -1, cls); item != -1;
         item = hIterateItem_META(m, item, cls), ++items) {
      int32_t data = hFindData_META(m, item, note);
      const char *text = data == -1 ? nullptr : static_cast<const char *>(pGetData_META(m, data));
      std::string word = text ? std::string(text).substr(0, 3) : "";
      if (marker.empty()) marker = word;
      same = same && word == marker;
    }
    bool whole = sCheckNodesMETA(m) == 0;
    Destr_META(m);
    if (!whole || !same) return "mixed";
    if ((marker == "old" && items == 40) || (marker == "new" && items == 90)) return marker;
    return "incomplete " + marker + " " + std::to_string(items);
  }
  std::string path_;
  META *old_ = nullptr;
  META *new_ = nullptr;
};

TEST_F(MetaFileTest, SaveReplacesTheFileKeepsTheOldOneAndLeavesNoTemporaryFile) {
  ASSERT_EQ(sSaveFile_META(old_, path_.c_str(), nullptr), 0);
  EXPECT_EQ(Held(path_), "old");
  std::string kept = Path("store.meta.old");
  ASSERT_EQ(sSaveFile_META(new_, path_.c_str(), kept.c_str()), 0);
  EXPECT_EQ(Held(path_), "new");
  EXPECT_EQ(Held(kept), "old");
  EXPECT_FALSE(FileExists(path_ + ".temp"));
  // A folder that is not there: the save says so and creates nothing.
  ClearErr_AP(ap_);
  std::string nowhere = Path("missing/store.meta");
  EXPECT_EQ(sSaveFile_META(new_, nowhere.c_str(), nullptr), 1);
  EXPECT_EQ(LastError(), 20604);
  EXPECT_EQ(LastParm("%1"), nowhere);
}

// Bits of a store file of many buckets flipped one at a time, at positions
// drawn with a fixed seed: the load refuses the file with a record, or the
// store reads back exactly as the undamaged one.  A store that loaded
// saves over the file keeping the file's bytes whole as the copy.
constexpr size_t kStampByte = 8;  // in the stream's frame
TEST_F(MetaFileTest, AFlippedBitInAStoreFileIsRefusedOrChangesNothingThatReadsBack) {
  // The shared application object of the byte-file layers is made once, not
  // at every load.
  AP *shared = hCreatRef_AP(this, "MetaFileTest", __FILE__, __LINE__);
  ASSERT_NE(shared, nullptr);
  META *large = hCreat_META(ap_);
  ASSERT_NE(large, nullptr);
  int32_t cls = hCreateClass_META(large, "Parcels", large->tokens[kPdBase]);
  int32_t note = hCreateAttribute_META(large, "Note", cls, large->tokens[kPdString]);
  int32_t size = hCreateAttribute_META(large, "Size", cls, large->tokens[kPdI4]);
  std::mt19937 random(20240613);
  for (int32_t i = 0; i < 800; ++i) {
    int32_t item = hCreateItem_META(large, nullptr, cls);
    std::string text = "parcel " + std::to_string(i) + ":";
    for (int word = 0; word < 6; ++word) text += " " + std::to_string(random());
    ASSERT_NE(hCreateData_META(large, item, note, text.c_str(), static_cast<int32_t>(text.size()) + 1), -1);
    ASSERT_NE(hCreateData_META(large, item, size, &i, 4), -1);
  }
  ASSERT_EQ(sSaveFile_META(large, path_.c_str(), nullptr), 0);
  Destr_META(large);
  const std::string good = ReadFile(path_);
  META *undamaged = hLoadFile_META(ap_, path_.c_str());
  ASSERT_NE(undamaged, nullptr);
  ASSERT_GT(undamaged->bucketCount, 3);
  const std::string expected = ReadBackMETA(undamaged);
  Destr_META(undamaged);
  const std::string keep = Path("store.meta.old");
  int refused = 0, read = 0;
  for (int sample = 0; sample < 150; ++sample) {
    // The first flip is in the stream's time stamp, which nothing reads.
    const size_t bit = sample == 0 ? kStampByte * 8 + 3 : random() % (good.size() * 8);
    SCOPED_TRACE(testing::Message() << "bit " << bit);
    std::string bytes = good;
    bytes[bit / 8] = static_cast<char>(bytes[bit / 8] ^ (1 << (bit % 8)));
    WriteFile(path_, bytes);
    ClearErr_AP(ap_);
    META *meta = hLoadFile_META(ap_, path_.c_str());
    if (!meta) {
      ++refused;
      EXPECT_NE(LastError(), 0);
      EXPECT_TRUE(ReadFile(path_) == bytes);
      continue;
    }
    ++read;
    EXPECT_TRUE(ReadBackMETA(meta) == expected);
    EXPECT_EQ(LastError(), 0);
    ASSERT_EQ(sSaveFile_META(meta, path_.c_str(), keep.c_str()), 0);
    EXPECT_TRUE(ReadFile(keep) == bytes);
    Destr_META(meta);
  }
  EXPECT_GT(refused, 110);
  EXPECT_GT(read, 0);
  ClearErr_AP(shared);
  DestroyRef_AP(shared, this);
}

// A store that met damage in its values after it was loaded is never saved:
// the file and its copy stay as they are.
TEST_F(MetaFileTest, AStoreThatMetDamageIsNotSavedOverItsFile) {
  const std::string keep = Path("store.meta.old");
  ASSERT_EQ(sSaveFile_META(old_, path_.c_str(), nullptr), 0);
  ASSERT_EQ(sSaveFile_META(new_, path_.c_str(), keep.c_str()), 0);
  const std::string file = ReadFile(path_), copy = ReadFile(keep);
  META *meta = hLoadFile_META(ap_, path_.c_str());
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(meta->damaged, 0);
  // A value whose reference no longer lies in its bucket.
  int32_t cls = hFindClass_META(meta, "Parcels", meta->tokens[kPdBase]);
  int32_t note = hFindAttribute_META(meta, "Note", cls);
  int32_t data = hFindData_META(meta, hIterateItem_META(meta, -1, cls), note);
  ASSERT_NE(data, -1);
  ASSERT_TRUE(meta->nodes[data].flag == kMetaBucket || meta->nodes[data].flag == kMetaBucketUtf8);
  meta->nodes[data].value.ref.offset = 0x7FFFFFF0u;
  ClearErr_AP(ap_);
  EXPECT_EQ(pGetData_META(meta, data), nullptr);
  EXPECT_EQ(LastError(), 29918);
  EXPECT_EQ(meta->damaged, 1);
  EXPECT_EQ(sSaveFile_META(meta, path_.c_str(), keep.c_str()), 1);
  EXPECT_EQ(LastError(), 29921);
  EXPECT_EQ(LastParm("%1"), path_);
  EXPECT_NE(LastMessage().find(path_), std::string::npos);
  EXPECT_TRUE(ReadFile(path_) == file);
  EXPECT_TRUE(ReadFile(keep) == copy);
  EXPECT_FALSE(FileExists(path_ + ".temp"));
  Destr_META(meta);
}

// A fault at every operation of a save in turn: a failed save says so and
// leaves the old store; a save that reports success left the new one.  A
// save leaves no temporary file behind unless the fault goes on and refuses
// its removal too; the next save then removes it first.
TEST_F(MetaFileTest, AFaultAtAnyOperationOfASaveLeavesTheOldOrTheNewStore) {
  // The shared application object that byte-file layers use is made
  // before any fault is injected.
  AP *shared = hCreatRef_AP(this, "MetaFileTest", __FILE__, __LINE__);
  ASSERT_NE(shared, nullptr);
  int64_t calls = 0;
  {
    ASSERT_EQ(sSaveFile_META(old_, path_.c_str(), nullptr), 0);
    port::FileFaultInjector counter;
    ASSERT_EQ(sSaveFile_META(new_, path_.c_str(), nullptr), 0);
    calls = counter.TotalCalls();
  }
  ASSERT_GT(calls, 3);
  struct Case {
    Fault fault;
    int code;
    int64_t times;  // below 0: every later call
    const char *name;
  } cases[] = {{Fault::Error, ENOSPC, -1, "ENOSPC"},
               {Fault::Error, EIO, -1, "EIO"},
               {Fault::Short, 0, -1, "short"},
               {Fault::Error, EIO, 1, "one EIO"}};
  for (const Case &c : cases) {
    int failures = 0;
    for (int64_t n = 1; n <= calls; ++n) {
      SCOPED_TRACE(testing::Message() << c.name << " at call " << n << " of " << calls);
      ASSERT_EQ(sSaveFile_META(old_, path_.c_str(), nullptr), 0);
      EXPECT_FALSE(FileExists(path_ + ".temp"));
      ClearErr_AP(ap_);
      int16_t status;
      {
        port::FileFaultInjector faults;
        faults.Arm(c.fault, n, FileOp::Open, true, c.code, c.times);
        status = sSaveFile_META(new_, path_.c_str(), nullptr);
      }
      if (status != 0) {
        ++failures;
        EXPECT_EQ(LastError(), 20604);
        EXPECT_EQ(Held(path_), "old");
      } else {
        EXPECT_EQ(Held(path_), "new");
      }
      const bool removalRefused = c.fault == Fault::Error && c.times < 0 && status != 0;
      if (!removalRefused) {
        EXPECT_FALSE(FileExists(path_ + ".temp")) << "status " << status;
      }
    }
    if (c.fault == Fault::Error) {
      EXPECT_GT(failures, 0) << c.name;
    }
  }
  DestroyRef_AP(shared, this);
}

// A process that saves over and over, killed at random moments: the file
// it leaves always loads, with one of the two stores.
// In a child that saves on request: stops the child at one numbered call
// of a save that writes, syncs or renames, after reporting it to the parent,
// which then kills it there.  The kill point is the child's own report.
namespace killpoint {
int report = -1;
int64_t calls = 0, stopAt = 0;
port::FileOps ops;
void Reached() {
  if (++calls != stopAt) return;
  const char stopped = 'k';
  if (write(report, &stopped, 1) != 1) _exit(1);
  for (;;) pause();
}
int64_t PWrite(int fd, const void *buffer, size_t count, int64_t offset) {
  Reached();
  return port::RealFileOps().pwrite(fd, buffer, count, offset);
}
int64_t Write(int fd, const void *buffer, size_t count) {
  Reached();
  return port::RealFileOps().write(fd, buffer, count);
}
int Sync(int fd) {
  Reached();
  return port::RealFileOps().fsync(fd);
}
int Rename(const char *from, const char *to, bool noReplace) {
  Reached();
  return port::RealFileOps().rename(from, to, noReplace);
}
}  // namespace killpoint

TEST_F(MetaFileTest, KilledInTheMiddleOfSavesTheFileStillHoldsAWholeStore) {
  ASSERT_EQ(sSaveFile_META(old_, path_.c_str(), nullptr), 0);
  int seen[2] = {};
  // The child saves only when told to and reports each finished save, so
  // every kill point comes from its reports: a round lets it finish `done`
  // saves, then kills it either between saves (the file then holds a known
  // store) or where it stopped itself at the stopAt-th writing, syncing or
  // renaming call of one more save (the file must hold one whole store).
  for (int round = 0; round < 18; ++round) {
    const int done = round % 3;
    const int stopAt = round / 3;  // 0: between saves
    META *first = Held(path_) == "old" ? new_ : old_;
    META *second = first == new_ ? old_ : new_;
    const std::string before = Held(path_);
    int go[2], report[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(report), 0);
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      killpoint::report = report[1];
      killpoint::ops = port::RealFileOps();
      killpoint::ops.pwrite = killpoint::PWrite;
      killpoint::ops.write = killpoint::Write;
      killpoint::ops.fsync = killpoint::Sync;
      killpoint::ops.rename = killpoint::Rename;
      port::SetFileOpsForTest(&killpoint::ops);
      char byte = 0;
      for (int i = 0; read(go[0], &byte, 1) == 1; ++i) {
        killpoint::calls = 0;
        killpoint::stopAt = byte;
        sSaveFile_META(i % 2 ? second : first, path_.c_str(), nullptr);
        const char saved = 's';
        if (write(report[1], &saved, 1) != 1) _exit(1);
      }
      _exit(0);
    }
    close(go[0]);
    close(report[1]);
    char byte = 0;
    for (int i = 0; i < done; ++i) {
      ASSERT_EQ(write(go[1], &byte, 1), 1);
      ASSERT_EQ(read(report[0], &byte, 1), 1);
      ASSERT_EQ(byte, 's');
    }
    char last = 's';
    if (stopAt > 0) {
      byte = static_cast<char>(stopAt);
      ASSERT_EQ(write(go[1], &byte, 1), 1);
      ASSERT_EQ(read(report[0], &last, 1), 1);  // 'k' stopped there, 's' the save had fewer calls
    }
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(go[1]);
    close(report[0]);
    std::string held = Held(path_);
    ASSERT_TRUE(held == "old" || held == "new") << "round " << round << ": " << held;
    if (last == 's') {
      // Finished saves alternate the stores: an even number leaves what the
      // file held.
      const int finished = done + (stopAt > 0 ? 1 : 0);
      EXPECT_EQ(held == before, finished % 2 == 0) << "round " << round;
    }
    ++seen[held == "new"];
  }
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], 0);
}

}  // namespace
