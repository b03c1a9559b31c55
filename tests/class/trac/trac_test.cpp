/*
 * Tests a tracker that keeps numbered entries, each holding a value pointer, the creating
 * function, file and line, a fixed-size block of user data and a chain of caller frames. In
 * free-list mode the tracker hands out indexes itself, reusing freed ones; in direct mode the
 * caller names the index. Entries are read back singly with Get or all at once through Enum, whose
 * callback Collect copies each report into a Seen. The tests cover reuse order, removal by index
 * or by value, Set, Vacate and bRefill, text filtering, caller chains and use from several
 * threads.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform_fixture.h"
#include "trac/trac.h"

namespace {

// One Enum report, copied so it outlives the callback; user is read as an int32_t, so Walk suits
// only trackers made with 4-byte user data.
struct Seen {
  void *value;
  int32_t user;
  std::string function;
  std::string file;
  int32_t line;
  std::vector<std::string> names;
  std::vector<int32_t> lines;
};

int16_t Collect(void *context, void *value, void *userData, const char *function, const char *file,
                int32_t line, int32_t count, const char *const *names, const int32_t *lines) {
  // The strings are built from the callback's pointers, so the tests rely on Enum passing empty
  // texts rather than null for missing creators and empty frame slots.
  Seen seen{value, *static_cast<int32_t *>(userData), function, file, line, {}, {}};
  for (int32_t i = 0; i < count; ++i) {
    seen.names.emplace_back(names[i]);
    seen.lines.push_back(lines[i]);
  }
  static_cast<std::vector<Seen> *>(context)->push_back(seen);
  return 0;
}

// Returns the entries in the order Enum reports them, which later tests expect to be index order.
std::vector<Seen> Walk(ITRAC *tracker) {
  std::vector<Seen> seen;
  tracker->Enum(&seen, Collect);
  return seen;
}

class TrackerTest : public PlatformTest {
protected:
  // First argument 1 selects free-list mode, the second sizes the user data at 4 bytes, and the
  // third skips no frames of the caller chain.
  void SetUp() override {
    PlatformTest::SetUp();
    tracker_ = ITRAC::ipCreate(1, sizeof(int32_t), 0);
    ASSERT_NE(tracker_, nullptr);
  }
  void TearDown() override {
    tracker_->Release();
    PlatformTest::TearDown();
  }
  // lAdd writes the index it chose into index and also returns it, and the check ties the two
  // together.
  int32_t Add(void *value, int32_t user = 0) {
    int32_t index = -1;
    int32_t result = tracker_->lAdd(&index, value, "Fn", "file.cpp", 7, &user);
    EXPECT_EQ(result, index);
    return index;
  }
  ITRAC *tracker_ = nullptr;
  // Only the addresses matter: they give each tracked value a distinct pointer.
  int values_[600] = {};
};

TEST_F(TrackerTest, FreeListHandsOutIndexesInOrderAcrossPages) {
  // 257 entries fill one page of 256 entries (indexes 0 to 255) and put index 256 on a second
  // page.
  for (int32_t i = 0; i < 257; ++i) ASSERT_EQ(Add(&values_[i]), i);
  EXPECT_EQ(tracker_->lCount(), 257);
  void *value = nullptr;
  tracker_->Get(256, &value, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(value, &values_[256]);
}

TEST_F(TrackerTest, RemovedIndexIsHandedOutNext) {
  for (int32_t i = 0; i < 10; ++i) Add(&values_[i], 100 + i);
  void *value = nullptr;
  int32_t user = 0;
  tracker_->DelIndex(5, &value, &user);
  EXPECT_EQ(value, &values_[5]);
  EXPECT_EQ(user, 105);
  EXPECT_EQ(tracker_->lCount(), 9);
  // The freed index 5 comes back before the never-used 10, and the following Add resumes at 10.
  EXPECT_EQ(Add(&values_[20]), 5);
  EXPECT_EQ(Add(&values_[21]), 10);
}

TEST_F(TrackerTest, RemovingAFreeEntryTwiceDoesNotHandItOutTwice) {
  Add(&values_[0]);
  Add(&values_[1]);
  void *value = &values_[9];
  // The second DelIndex finds index 0 already free, so it writes null to value and neither lowers
  // the count again nor frees 0 twice; the next Adds therefore give 0 and then 2.
  tracker_->DelIndex(0, &value, nullptr);
  tracker_->DelIndex(0, &value, nullptr);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(tracker_->lCount(), 1);
  EXPECT_EQ(Add(&values_[2]), 0);
  EXPECT_EQ(Add(&values_[3]), 2);
}

TEST_F(TrackerTest, DeleteByValue) {
  Add(&values_[0], 1);
  Add(&values_[1], 2);
  int32_t user = 0;
  // lDelValue answers -2 for a null value, -1 for a value not tracked, and otherwise the index it
  // removed, writing out that entry's user data.
  EXPECT_EQ(tracker_->lDelValue(nullptr, &user), -2);
  EXPECT_EQ(tracker_->lDelValue(&values_[7], &user), -1);
  EXPECT_EQ(tracker_->lDelValue(&values_[1], &user), 1);
  EXPECT_EQ(user, 2);
  EXPECT_EQ(tracker_->lCount(), 1);
  EXPECT_EQ(tracker_->lDelValue(&values_[1], &user), -1);
  EXPECT_EQ(Add(&values_[3]), 1);
}

TEST_F(TrackerTest, SetReplacesEntryAndKeepsUserDataUnlessGiven) {
  int32_t index = Add(&values_[0], 42);
  // A null user pointer leaves the user data already stored (42) in place, while the other fields
  // are replaced.
  tracker_->Set(index, &values_[1], "Other", "other.cpp", 99, nullptr);
  void *value = nullptr;
  const char *function = nullptr;
  const char *file = nullptr;
  int32_t line = 0;
  int32_t user = 0;
  tracker_->Get(index, &value, &function, &file, &line, &user);
  EXPECT_EQ(value, &values_[1]);
  EXPECT_STREQ(function, "Other");
  EXPECT_STREQ(file, "other.cpp");
  EXPECT_EQ(line, 99);
  EXPECT_EQ(user, 42);
  int32_t newUser = 43;
  tracker_->Set(index, &values_[1], "Other", "other.cpp", 99, &newUser);
  tracker_->Get(index, nullptr, nullptr, nullptr, nullptr, &user);
  EXPECT_EQ(user, 43);
  EXPECT_EQ(tracker_->lCount(), 1);
}

// An entry emptied with Vacate keeps its index with the caller: it is
// neither counted nor handed out again, and bRefill fills it only while it
// is empty, keeping its user data.
TEST_F(TrackerTest, VacatedIndexStaysWithItsCaller) {
  const int32_t kept = Add(&values_[0], 7);
  Add(&values_[1]);
  void *value = nullptr;
  int32_t user = 0;
  tracker_->Vacate(kept, &value, &user);
  EXPECT_EQ(value, &values_[0]);
  EXPECT_EQ(user, 7);
  EXPECT_EQ(tracker_->lCount(), 1);
  // The vacated index 0 is neither counted nor free, so the next Add takes 2.
  EXPECT_EQ(Add(&values_[2]), 2);
  // bRefill refuses a live entry (1) and indexes outside the table, and the Get below shows that
  // entry 1 is left as it was.
  for (int32_t index : {1, -1, 100000})
    EXPECT_FALSE(tracker_->bRefill(index, &values_[3], "F", "f.cpp", 1, nullptr)) << index;
  void *other = nullptr;
  tracker_->Get(1, &other, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(other, &values_[1]);
  EXPECT_TRUE(tracker_->bRefill(kept, &values_[3], "Again", "a.cpp", 9, nullptr));
  EXPECT_FALSE(tracker_->bRefill(kept, &values_[4], "Twice", "a.cpp", 10, nullptr));
  const char *function = nullptr;
  int32_t line = 0;
  tracker_->Get(kept, &value, &function, nullptr, &line, &user);
  EXPECT_EQ(value, &values_[3]);
  EXPECT_STREQ(function, "Again");
  EXPECT_EQ(line, 9);
  // bRefill was passed null user data, so the 7 kept by Vacate survives the refill.
  EXPECT_EQ(user, 7);
  EXPECT_EQ(tracker_->lCount(), 3);
  // Vacating an empty entry changes nothing.
  tracker_->DelIndex(2, nullptr, nullptr);
  value = &values_[5];
  tracker_->Vacate(2, &value, nullptr);
  EXPECT_EQ(value, nullptr);
  // Index 2 went back to the free list through DelIndex, and the Vacate in between did not change
  // that, so Adds give 2 and then 3.
  EXPECT_EQ(Add(&values_[6]), 2);
  EXPECT_EQ(Add(&values_[7]), 3);
}

TEST_F(TrackerTest, IndexOutsideTheTableReadsAsFree) {
  Add(&values_[0]);
  void *value = &values_[1];
  const char *function = "x";
  int32_t line = 5;
  // With one entry the table holds only indexes 0 to 255, so 256 lies outside it just as -1 does;
  // such reads return null and 0 and leave the count alone.
  for (int32_t index : {-1, 256, 100000}) {
    tracker_->Get(index, &value, &function, nullptr, &line, nullptr);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(function, nullptr);
    EXPECT_EQ(line, 0);
    value = &values_[1];
    tracker_->DelIndex(index, &value, nullptr);
    EXPECT_EQ(value, nullptr);
  }
  EXPECT_EQ(tracker_->lCount(), 1);
}

TEST_F(TrackerTest, AddValueRecordsNoCreator) {
  int32_t user = 3;
  tracker_->AddValue(&values_[0], &user);
  auto seen = Walk(tracker_);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].value, &values_[0]);
  EXPECT_EQ(seen[0].function, "");
  EXPECT_EQ(seen[0].file, "");
  EXPECT_EQ(seen[0].line, 0);
  EXPECT_EQ(seen[0].user, 3);
}

TEST_F(TrackerTest, EnumWalksLiveEntriesInIndexOrder) {
  for (int32_t i = 0; i < 300; ++i) Add(&values_[i], i);
  // Removing the even indexes leaves 150 entries at indexes 1, 3, …, 299.
  for (int32_t i = 0; i < 300; i += 2) tracker_->DelIndex(i, nullptr, nullptr);
  auto seen = Walk(tracker_);
  ASSERT_EQ(seen.size(), 150u);
  for (size_t k = 0; k < seen.size(); ++k) {
    EXPECT_EQ(seen[k].value, &values_[2 * k + 1]);
    EXPECT_EQ(seen[k].user, static_cast<int32_t>(2 * k + 1));
  }
}

// A tracker of many entries, whose later pages lie in stretches of their
// own: every entry reads back as written across the pages on the heap and
// two stretches, the walk keeps index order, and a removed entry is handed
// out again.
TEST_F(TrackerTest, ManyEntriesReadBackAcrossAllPages) {
  constexpr int32_t kEntries = 80000;  // 32 pages on the heap, then 2 stretches
  std::vector<char> values(kEntries);
  for (int32_t i = 0; i < kEntries; ++i) ASSERT_EQ(Add(&values[static_cast<size_t>(i)], i * 3), i);
  // These pairs sit either side of 8192, the end of the 32 heap pages (32 × 256), and either side
  // of 73472, the boundary between the two stretches.
  for (int32_t i : {0, 8191, 8192, 8193, 73471, 73472, kEntries - 1}) {
    void *value = nullptr;
    int32_t user = 0;
    int32_t line = 0;
    tracker_->Get(i, &value, nullptr, nullptr, &line, &user);
    EXPECT_EQ(value, &values[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(user, i * 3) << i;
    EXPECT_EQ(line, 7) << i;
  }
  for (int32_t i = 1; i < kEntries; i += 2) tracker_->DelIndex(i, nullptr, nullptr);
  EXPECT_EQ(tracker_->lCount(), kEntries / 2);
  auto seen = Walk(tracker_);
  ASSERT_EQ(seen.size(), static_cast<size_t>(kEntries / 2));
  for (size_t k = 0; k < seen.size(); k += 997) {
    // After the odd indexes are removed, walk position k is index 2k, whose user data was 3 × 2k =
    // 6k.
    EXPECT_EQ(seen[k].value, &values[2 * k]);
    EXPECT_EQ(seen[k].user, static_cast<int32_t>(6 * k));
  }
  // Odd indexes were freed in rising order, so 79999, freed last, is the first one handed out
  // again.
  EXPECT_EQ(Add(&values[1]), kEntries - 1);
}

// Texts are handed over only when readable, printable and shorter than 200
// bytes.
TEST_F(TrackerTest, EnumHandsOverOnlyReadablePrintableShortTexts) {
  const std::string longest(199, 'a');
  const std::string tooLong(200, 'a');
  const char *unreadable = reinterpret_cast<const char *>(16);
  struct Case {
    const char *text;
    std::string expected;
  } cases[] = {
      {"Alloc", "Alloc"},      {longest.c_str(), longest}, {tooLong.c_str(), ""},
      {"tab\there", ""},       {"caf\xc3\xa9", ""},        {"~\x7f", "~\x7f"},
      {unreadable, ""},        {nullptr, ""},
  };
  for (const Case &c : cases) {
    int32_t index = -1;
    int32_t user = 0;
    // The same text serves as function and file, so both must pass or fail the filter together;
    // 0x7f counts as printable here, while the tab and the UTF-8 bytes do not.
    tracker_->lAdd(&index, &values_[0], c.text, c.text, 1, &user);
    auto seen = Walk(tracker_);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].function, c.expected) << index;
    EXPECT_EQ(seen[0].file, c.expected) << index;
    // Removing the entry leaves exactly one entry in the next case's walk.
    tracker_->DelIndex(index, nullptr, nullptr);
  }
}

TEST_F(TrackerTest, EnumCallbackMayUseTheTracker) {
  Add(&values_[0]);
  Add(&values_[1]);
  struct Context {
    ITRAC *tracker;
    int32_t counted;
  } context{tracker_, 0};
  tracker_->Enum(&context, [](void *raw, void *, void *, const char *, const char *, int32_t,
                              int32_t, const char *const *, const int32_t *) -> int16_t {
    auto *c = static_cast<Context *>(raw);
    // The callback calls back into the tracker during the walk; each of the two reports sees a
    // count of 2, so the total is 4.
    c->counted += c->tracker->lCount();
    return 0;
  });
  EXPECT_EQ(context.counted, 4);
}

// The caller chain: the frames below the skipped innermost ones, outermost
// first, at most six, names cut to 63 bytes.
int32_t g_outerLine = 0;
int32_t g_innerLine = 0;

void AddFromInner(ITRAC *tracker, void *value) {
  // The recorded line is that of the TRACE_FRAME statement below, which is what the chain reports
  // for this frame.
  g_innerLine = __LINE__ + 1;
  TRACE_FRAME();
  int32_t index = -1;
  int32_t user = 0;
  tracker->lAdd(&index, value, "AddFromInner", __FILE__, __LINE__, &user);
}

void AddFromOuter(ITRAC *tracker, void *value) {
  g_outerLine = __LINE__ + 1;
  TRACE_FRAME();
  AddFromInner(tracker, value);
}

TEST_F(TrackerTest, CallerChainLeavesOutSkippedFrames) {
  struct Case {
    int32_t skip;
    std::vector<std::string> names;
  } cases[] = {{0, {"AddFromOuter", "AddFromInner"}}, {1, {"AddFromOuter"}}, {2, {}}};
  for (const Case &c : cases) {
    // The skip argument drops that many innermost frames: skip 1 drops AddFromInner and skip 2
    // drops both frames; every chain is still padded to six slots.
    ITRAC *tracker = ITRAC::ipCreate(1, sizeof(int32_t), c.skip);
    AddFromOuter(tracker, &values_[0]);
    auto seen = Walk(tracker);
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_EQ(seen[0].names.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
      std::string expected = i < c.names.size() ? c.names[i] : "";
      EXPECT_EQ(seen[0].names[i], expected) << "skip " << c.skip << " name " << i;
    }
    if (!c.names.empty()) {
      EXPECT_EQ(seen[0].lines[0], g_outerLine);
    }
    if (c.names.size() > 1) {
      EXPECT_EQ(seen[0].lines[1], g_innerLine);
    }
    tracker->Release();
  }
}

// Entries made under many different frame stacks, one to eight frames deep,
// by several threads at once (the same stacks on several threads, stacks
// that alternate on one thread, stacks that differ only in outer frames):
// each entry shows exactly its own chain.  Frame level L of entry i of
// thread t has line base + L * step.
const char *const kChainNames[8] = {"F0", "F1", "F2", "F3", "F4", "F5", "F6", "F7"};

int32_t ChainBase(int t, int i) { return (i * 7 + t) % 50; }
int32_t ChainStep(int i) { return 1 + i % 3; }

void AddInFrames(ITRAC *tracker, void *value, int32_t depth, int32_t base, int32_t step, int32_t index,
                 int32_t level = 0) {
  if (level == depth) {
    int32_t user = 0;
    // A negative index passes a null pointer so that a free-list tracker picks the index; a direct
    // tracker is given the caller's index instead.
    tracker->lAdd(index < 0 ? nullptr : &index, value, "Add", "chain.cpp", 1, &user);
    return;
  }
  // The frame lives until the recursive call returns, so lAdd at the bottom sees all of the frames
  // F0 to F(depth-1).
  TraceFrame frame(kChainNames[level], "chain.cpp", base + level * step, nullptr);
  AddInFrames(tracker, value, depth, base, step, index, level + 1);
}

void ExpectChains(ITRAC *tracker, int cells[][600], int threads, int per) {
  auto seen = Walk(tracker);
  ASSERT_EQ(seen.size(), static_cast<size_t>(threads * per));
  for (const Seen &entry : seen) {
    // Each entry's position in cells, 600 per thread, gives back t and i, from which the expected
    // chain is recomputed.
    const auto offset = static_cast<int *>(entry.value) - &cells[0][0];
    const int t = static_cast<int>(offset / 600);
    const int i = static_cast<int>(offset % 600);
    const int depth = 1 + i % 8;
    const int base = ChainBase(t, i);
    const int step = ChainStep(i);
    const int n = depth < 6 ? depth : 6;
    for (int k = 0; k < 6; ++k) {
      const bool framed = k < n;
      // Only the innermost n frames are kept, outermost first: at depth 8, n is 6 and the slots
      // show F2 to F7, with F0 and F1 dropped.
      EXPECT_EQ(entry.names[static_cast<size_t>(k)], framed ? kChainNames[depth - n + k] : "") << t << " " << i << " " << k;
      EXPECT_EQ(entry.lines[static_cast<size_t>(k)], framed ? base + (depth - n + k) * step : 0)
          << t << " " << i << " " << k;
    }
  }
}

TEST_F(TrackerTest, EveryEntryShowsItsOwnChainAmongMany) {
  // The array is static so the worker threads and ExpectChains share addresses that stay valid for
  // the whole test.
  static int cells[4][600];
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([this, t] {
      for (int i = 0; i < 600; ++i)
        AddInFrames(tracker_, &cells[t][i], 1 + i % 8, ChainBase(t, i), ChainStep(i), -1);
      // The thread's trace stack goes with it.
      DetachPlatformThread();
    });
  for (auto &thread : threads) thread.join();
  ExpectChains(tracker_, cells, 4, 600);
  // A tracker without a free list takes the chain before its lock.
  ITRAC *direct = ITRAC::ipCreate(0, sizeof(int32_t), 0);
  // Direct mode stores entry i at index i, and cells[0] makes ExpectChains decode every entry as
  // thread 0.
  for (int i = 0; i < 600; ++i) AddInFrames(direct, &cells[0][i], 1 + i % 8, ChainBase(0, i), ChainStep(i), i);
  ExpectChains(direct, cells, 1, 600);
  direct->Release();
}

TEST_F(TrackerTest, DirectModeUsesTheCallersIndex) {
  // A direct tracker with 8-byte user data, checked here through a 64-bit round trip.
  ITRAC *direct = ITRAC::ipCreate(0, 8, 0);
  int32_t index = 300;
  int64_t user = 0x1122334455667788;
  EXPECT_EQ(direct->lAdd(&index, &values_[0], "Fn", "f.cpp", 1, &user), 300);
  EXPECT_EQ(index, 300);
  index = 300;
  // A second lAdd at the same index replaces the entry, so the count stays at 1.
  direct->lAdd(&index, &values_[1], "Fn", "f.cpp", 2, &user);
  EXPECT_EQ(direct->lCount(), 1);
  void *value = nullptr;
  int64_t back = 0;
  direct->Get(300, &value, nullptr, nullptr, nullptr, &back);
  EXPECT_EQ(value, &values_[1]);
  EXPECT_EQ(back, user);
  direct->AddValue(&values_[2], &user);
  // AddValue in direct mode gives no index, and the entry turns up at index 0.
  direct->Get(0, &value, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(value, &values_[2]);
  direct->DelIndex(300, &value, nullptr);
  // The count was 2 after AddValue, and removing index 300 leaves 1.
  EXPECT_EQ(direct->lCount(), 1);
  direct->Release();
}

TEST_F(TrackerTest, ThreadsAddAndRemoveConcurrently) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  static int markers[kThreads][4];
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int r = 0; r < kRounds; ++r) {
        int32_t index = -1;
        int32_t user = t;
        tracker_->lAdd(&index, &markers[t][r % 4], "Fn", "f.cpp", r, &user);
        void *value = nullptr;
        int32_t back = -1;
        // Every third round removes by value and checks that the index matches; other rounds
        // remove by index. Each thread holds at most one live entry of its own at a time, so the
        // count ends at 0.
        if (r % 3 == 0) {
          EXPECT_EQ(tracker_->lDelValue(&markers[t][r % 4], &back), index);
        } else {
          tracker_->DelIndex(index, &value, &back);
          EXPECT_EQ(value, &markers[t][r % 4]);
        }
        EXPECT_EQ(back, t);
      }
    });
  }
  for (auto &thread : threads) thread.join();
  EXPECT_EQ(tracker_->lCount(), 0);
}

}  // namespace
