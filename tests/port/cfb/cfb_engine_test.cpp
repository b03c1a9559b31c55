// The compound-file engine on bytes in memory: layout round trips, element
// operations, modes, transactions and consolidation.
#include <gtest/gtest.h>

#include "cfb_test_support.h"

namespace {

using namespace cfbtest;

std::shared_ptr<Storage> Create(const std::shared_ptr<MemoryLockBytes> &bytes, uint32_t extra = 0) {
  std::shared_ptr<Storage> root;
  EXPECT_EQ(StgCreateDocfileOnILockBytes(bytes, kStgmReadWrite | kStgmShareExclusive | kStgmCreate | extra, &root), S_OK);
  return root;
}

std::shared_ptr<Storage> Open(const std::shared_ptr<LockBytes> &bytes, uint32_t mode) {
  std::shared_ptr<Storage> root;
  EXPECT_EQ(StgOpenStorageOnILockBytes(bytes, mode, &root), S_OK);
  return root;
}

TEST(CfbEngine, TreeRoundTripsInBothModes) {
  for (uint32_t mode : {0u, kStgmTransacted}) {
    auto bytes = std::make_shared<MemoryLockBytes>();
    Tree tree = SampleTree();
    {
      auto root = Create(bytes, mode);
      WriteTree(*root, tree);
      if (mode) {
        EXPECT_EQ(root->Commit(), S_OK);
      }
    }
    EXPECT_EQ(bytes->Bytes().size() % 512, 0u);
    EXPECT_EQ(DumpBytes(bytes), tree) << "mode " << mode;
  }
}

TEST(CfbEngine, NamesOrderByLengthThenUpperCase) {
  struct Case {
    std::u16string a, b;
    int want;
  } cases[] = {
      {u"b", u"aa", -1},      // shorter first, whatever the letters
      {u"abc", u"ABC", 0},    // letter case does not count
      {u"abd", u"ABC", 1},
      {u"\u00e9", u"\u00c9", 0},  // Latin-1 letters too
      {u"_", u"a", -1},       // '_' (0x5F) sorts before 'A' (0x41)? no: after upper-casing 'a' is 0x41
      {u"\u010cb", u"\u010da", 1},   // Čb after ča: č upper-cases to Č
      {u"\u0142", u"\u0141", 0},     // ł Ł
      {u"\uff41", u"\uff22", -1},    // full-width ａ before Ｂ
      {u"\u00b5", u"\u039c", 0},     // micro sign upper-cases to Greek capital mu
      {u"\U00010428", u"\U00010400", 1},  // surrogates compare as themselves
      {u"\U00010400", u"\uffff", 1},      // a surrogate pair is two units long
  };
  cases[4].want = 1;
  for (const Case &c : cases) {
    int got = CompareElementNames(c.a, c.b);
    EXPECT_EQ((got > 0) - (got < 0), c.want) << A(c.a) << " vs " << A(c.b);
  }
}

TEST(CfbEngine, EnumerationFollowsDirectoryOrderAndLooksUpWithoutCase) {
  auto bytes = std::make_shared<MemoryLockBytes>();
  auto root = Create(bytes);
  for (const char *name : {"zz", "a", "BB", "ccc", "b"}) {
    std::shared_ptr<Stream> s;
    ASSERT_EQ(root->CreateStream(U(name), kStgmReadWrite | kStgmShareExclusive, &s), S_OK);
  }
  std::vector<StatStg> list;
  ASSERT_EQ(root->EnumElements(&list), S_OK);
  std::vector<std::string> names;
  for (auto &e : list) names.push_back(A(e.name));
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "BB", "zz", "ccc"}));
  std::shared_ptr<Stream> s;
  EXPECT_EQ(root->OpenStream(u"Ccc", kStgmRead | kStgmShareExclusive, &s), S_OK);
  EXPECT_EQ(root->CreateStream(u"ZZ", kStgmReadWrite | kStgmShareExclusive, &s), STG_E_FILEALREADYEXISTS);
}

TEST(CfbEngine, ElementOperationsAnswerTheirStatuses) {
  auto bytes = std::make_shared<MemoryLockBytes>();
  auto root = Create(bytes);
  std::shared_ptr<Stream> s, s2;
  std::shared_ptr<Storage> st;
  const uint32_t rw = kStgmReadWrite | kStgmShareExclusive;
  ASSERT_EQ(root->CreateStream(u"one", rw, &s), S_OK);
  ASSERT_EQ(root->CreateStorage(u"dir", rw, &st), S_OK);
  EXPECT_EQ(root->OpenStream(u"one", rw, &s2), STG_E_ACCESSDENIED);  // already open
  EXPECT_EQ(root->DestroyElement(u"one"), STG_E_ACCESSDENIED);
  EXPECT_EQ(root->DestroyElement(u"dir"), STG_E_ACCESSDENIED);
  EXPECT_EQ(root->OpenStream(u"dir", rw, &s2), STG_E_FILENOTFOUND);  // a storage, not a stream
  EXPECT_EQ(root->OpenStream(u"none", rw, &s2), STG_E_FILENOTFOUND);
  EXPECT_EQ(root->RenameElement(u"one", u"dir"), STG_E_ACCESSDENIED);
  EXPECT_EQ(root->RenameElement(u"none", u"x"), STG_E_FILENOTFOUND);
  for (const char16_t *bad : {u"", u"a/b", u"a\\b", u"a:b", u"a!b", u"0123456789012345678901234567890x"})
    EXPECT_EQ(root->CreateStream(bad, rw, &s2), STG_E_INVALIDNAME) << A(bad);
  EXPECT_EQ(root->CreateStream(u"0123456789012345678901234567890", rw, &s2), S_OK);  // 31 units
  s2.reset();
  ASSERT_EQ(s->Write("abc", 3, nullptr), S_OK);
  s.reset();
  st.reset();
  ASSERT_EQ(root->RenameElement(u"one", u"Two"), S_OK);
  ASSERT_EQ(root->OpenStream(u"two", rw, &s), S_OK);
  char buf[8] = {};
  uint32_t got = 0;
  EXPECT_EQ(s->Read(buf, 8, &got), S_OK);
  EXPECT_EQ(std::string(buf, got), "abc");
  StatStg stat;
  ASSERT_EQ(s->Stat(&stat), S_OK);
  EXPECT_EQ(A(stat.name), "Two");
  s.reset();
  ASSERT_EQ(root->DestroyElement(u"dir"), S_OK);
  ASSERT_EQ(root->DestroyElement(u"TWO"), S_OK);
  std::vector<StatStg> list;
  ASSERT_EQ(root->EnumElements(&list), S_OK);
  EXPECT_EQ(list.size(), 1u);
}

// Writes inside, across and past the end of a stream (with a gap), small
// and above the size the commit writes from where the bytes lie, among
// other streams, and size changes into the room kept past the end (a cut
// then a growth must give zeros, not the cut bytes), match the same steps
// on a plain array of bytes.
TEST(CfbEngine, WritesMatchAPlainArray) {
  struct Step {
    uint64_t at;
    uint32_t count;
    bool setSize = false;  // at is the new size
  };
  const std::vector<std::vector<Step>> plans = {
      {{0, 100}, {50, 100}, {300, 10}},                          // overwrite, straddle, gap
      {{0, 4000}, {3990, 200}},                                   // over the mini cut-off
      {{0, 70000}, {69000, 2000}, {100, 300}},                    // large, straddle, inside
      {{5, 1}, {200000, 65536}},                                  // a large gap, a large write
      {{0, 8192}, {10290, 0}, {8192, 2098}, {0, 10}},             // block, nothing, tail, head
      {{0, 20000}, {20010, 0, true}, {20000, 10}, {100, 0, true}, {21000, 0, true}, {20990, 10}},
      {{0, 3000}, {3010, 0, true}, {3000, 10}, {7, 0, true}, {3500, 0, true}}};  // mini-sized
  auto bytes = std::make_shared<MemoryLockBytes>();
  Tree want;
  {
    auto root = Create(bytes);
    for (size_t p = 0; p < plans.size(); ++p) {
      const std::string name = "s" + std::to_string(p);
      std::shared_ptr<Stream> s;
      ASSERT_EQ(root->CreateStream(U(name.c_str()), kStgmReadWrite | kStgmShareExclusive, &s), S_OK);
      std::vector<uint8_t> &model = want[name];
      for (size_t k = 0; k < plans[p].size(); ++k) {
        const Step &step = plans[p][k];
        if (step.setSize) {
          ASSERT_EQ(s->SetSize(step.at), S_OK);
          model.resize(step.at, 0);
          continue;
        }
        std::vector<uint8_t> chunk(step.count);
        for (uint32_t i = 0; i < step.count; ++i) chunk[i] = static_cast<uint8_t>(i * 31 + k * 7 + p + 1);
        ASSERT_EQ(s->Seek(static_cast<int64_t>(step.at), kSeekSet, nullptr), S_OK);
        uint32_t written = 0;
        ASSERT_EQ(s->Write(chunk.data(), step.count, &written), S_OK);
        EXPECT_EQ(written, step.count);
        if (step.count > 0 && model.size() < step.at + step.count) model.resize(step.at + step.count);
        std::copy(chunk.begin(), chunk.end(), model.begin() + static_cast<long>(step.at));
      }
    }
    ASSERT_EQ(root->Commit(), S_OK);
  }
  EXPECT_EQ(DumpBytes(bytes), want);
}

TEST(CfbEngine, StreamSeekReadWriteAndResize) {
  auto bytes = std::make_shared<MemoryLockBytes>();
  auto root = Create(bytes);
  std::shared_ptr<Stream> s;
  ASSERT_EQ(root->CreateStream(u"s", kStgmReadWrite | kStgmShareExclusive, &s), S_OK);
  uint64_t pos = 0;
  EXPECT_EQ(s->Seek(-1, kSeekSet, &pos), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(s->Seek(0, 7, &pos), STG_E_INVALIDFUNCTION);
  ASSERT_EQ(s->Seek(10, kSeekSet, &pos), S_OK);
  ASSERT_EQ(s->Write("xy", 2, nullptr), S_OK);  // a write past the end fills the gap with zeros
  StatStg st;
  ASSERT_EQ(s->Stat(&st), S_OK);
  EXPECT_EQ(st.size, 12u);
  ASSERT_EQ(s->Seek(-4, kSeekEnd, &pos), S_OK);
  EXPECT_EQ(pos, 8u);
  char buf[16];
  uint32_t got = 0;
  ASSERT_EQ(s->Read(buf, 16, &got), S_OK);
  EXPECT_EQ(std::string(buf, got), std::string("\0\0xy", 4));
  ASSERT_EQ(s->Read(buf, 16, &got), S_OK);  // at the end: S_OK and nothing
  EXPECT_EQ(got, 0u);
  // Growing across the mini-stream cut-off and back keeps the content.
  ASSERT_EQ(s->SetSize(5000), S_OK);
  ASSERT_EQ(root->Commit(), S_OK);
  ASSERT_EQ(s->SetSize(11), S_OK);
  ASSERT_EQ(root->Commit(), S_OK);
  s.reset();
  root.reset();
  Tree t = DumpBytes(bytes);
  EXPECT_EQ(t["s"], std::vector<uint8_t>({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'x'}));
}

TEST(CfbEngine, ReadOnlyOpensRefuseChanges) {
  auto bytes = std::make_shared<MemoryLockBytes>();
  {
    auto root = Create(bytes);
    WriteTree(*root, SampleTree());
  }
  const std::vector<uint8_t> before = bytes->Bytes();
  {
    auto root = Open(bytes, kStgmRead | kStgmShareDenyWrite);
    std::shared_ptr<Stream> s;
    std::shared_ptr<Storage> st;
    EXPECT_EQ(root->CreateStream(u"n", kStgmReadWrite | kStgmShareExclusive, &s), STG_E_ACCESSDENIED);
    EXPECT_EQ(root->OpenStream(u"s1", kStgmReadWrite | kStgmShareExclusive, &s), STG_E_ACCESSDENIED);
    EXPECT_EQ(root->DestroyElement(u"s1"), STG_E_ACCESSDENIED);
    EXPECT_EQ(root->RenameElement(u"s1", u"t"), STG_E_ACCESSDENIED);
    ASSERT_EQ(root->OpenStream(u"s1", kStgmRead | kStgmShareExclusive, &s), S_OK);
    EXPECT_EQ(s->Write("a", 1, nullptr), STG_E_ACCESSDENIED);
    EXPECT_EQ(s->SetSize(0), STG_E_ACCESSDENIED);
    EXPECT_EQ(root->Commit(), STG_E_ACCESSDENIED);
  }
  // Opened for writing but left unchanged: nothing is written either.
  { auto root = Open(bytes, kStgmReadWrite | kStgmShareExclusive); }
  EXPECT_EQ(bytes->Bytes(), before);
  std::shared_ptr<Storage> root;
  EXPECT_EQ(StgCreateDocfileOnILockBytes(bytes, kStgmReadWrite | kStgmShareExclusive, &root), STG_E_FILEALREADYEXISTS);
}

TEST(CfbEngine, TransactedRevertAndReleaseDropChanges) {
  auto bytes = std::make_shared<MemoryLockBytes>();
  Tree tree = SampleTree();
  {
    auto root = Create(bytes);
    WriteTree(*root, tree);
  }
  const std::vector<uint8_t> committed = bytes->Bytes();
  const uint32_t tx = kStgmReadWrite | kStgmShareExclusive | kStgmTransacted;
  {
    auto root = Open(bytes, tx);
    std::shared_ptr<Stream> s;
    ASSERT_EQ(root->OpenStream(u"s4096", kStgmReadWrite | kStgmShareExclusive, &s), S_OK);
    ASSERT_EQ(s->Write("changed", 7, nullptr), S_OK);
    ASSERT_EQ(root->DestroyElement(u"Sub"), S_OK);
    EXPECT_EQ(bytes->Bytes(), committed);  // nothing reaches the bytes before a commit
    ASSERT_EQ(root->Revert(), S_OK);
    EXPECT_EQ(s->Write("x", 1, nullptr), STG_E_REVERTED);
    Tree now;
    DumpStorage(*root, "", &now);
    EXPECT_EQ(now, tree);
    ASSERT_EQ(root->DestroyElement(u"s1"), S_OK);
  }  // released without a commit
  EXPECT_EQ(bytes->Bytes(), committed);
  {
    auto root = Open(bytes, tx);
    ASSERT_EQ(root->DestroyElement(u"s1"), S_OK);
    ASSERT_EQ(root->Commit(), S_OK);
  }
  tree.erase("s1");
  EXPECT_EQ(DumpBytes(bytes), tree);
}

TEST(CfbEngine, ConsolidationPacksTheFile) {
  auto bytes = std::make_shared<MemoryLockBytes>();
  Tree tree;
  for (int i = 0; i < 40; ++i) tree["big" + std::to_string(i)] = Pattern(10000 + 100 * i, i);
  {
    auto root = Create(bytes);
    WriteTree(*root, tree);
  }
  // Rewriting the first streams leaves holes at the front of the file.
  const uint32_t tx = kStgmReadWrite | kStgmShareExclusive | kStgmTransacted;
  {
    auto root = Open(bytes, tx);
    for (int i = 0; i < 30; ++i) ASSERT_EQ(root->DestroyElement(U("big" + std::to_string(i))), S_OK);
    ASSERT_EQ(root->Commit(), S_OK);
    for (int i = 0; i < 30; ++i) tree.erase("big" + std::to_string(i));
  }
  const size_t loose = bytes->Bytes().size();
  {
    auto root = Open(bytes, tx);
    ASSERT_EQ(root->Commit(kStgcConsolidate), S_OK);
  }
  size_t data = 0;
  for (auto &[k, v] : tree) data += (v.size() + 511) / 512 * 512;
  EXPECT_LT(bytes->Bytes().size(), loose / 2);
  EXPECT_LT(bytes->Bytes().size(), data + data / 10);  // what stays free is about the tables' size
  EXPECT_EQ(DumpBytes(bytes), tree);
}

TEST(CfbEngine, LargeFilesUseTheAllocationIndex) {
  // More than 109 allocation-table sectors: the header cannot list them all.
  auto bytes = std::make_shared<MemoryLockBytes>();
  Tree tree{{"huge", Pattern(9 << 20, 5)}, {"tail", Pattern(700, 6)}};
  {
    auto root = Create(bytes);
    WriteTree(*root, tree);
  }
  EXPECT_GT(port::Le32(bytes->Bytes().data() + 72), 0u);  // index sectors
  EXPECT_EQ(DumpBytes(bytes), tree);
}

TEST(CfbEngine, StoragesNestToALimit) {
  auto bytes = std::make_shared<MemoryLockBytes>();
  {
    auto root = Create(bytes);
    std::vector<std::shared_ptr<Storage>> chain{root};
    for (int depth = 1; depth <= 256; ++depth) {
      std::shared_ptr<Storage> sub;
      ASSERT_EQ(chain.back()->CreateStorage(u"d", kStgmReadWrite | kStgmShareExclusive, &sub), S_OK) << depth;
      chain.push_back(sub);
    }
    std::shared_ptr<Storage> sub;
    EXPECT_EQ(chain.back()->CreateStorage(u"d", kStgmReadWrite | kStgmShareExclusive, &sub), STG_E_INVALIDFUNCTION);
    std::shared_ptr<Stream> s;
    EXPECT_EQ(chain.back()->CreateStream(u"s", kStgmReadWrite | kStgmShareExclusive, &s), S_OK);
  }
  EXPECT_EQ(DumpBytes(bytes).size(), 257u);
}

TEST(CfbEngine, RecognisesTheSignature) {
  MemoryLockBytes empty;
  EXPECT_EQ(StgIsStorageILockBytes(&empty), S_FALSE);
  auto bytes = std::make_shared<MemoryLockBytes>();
  Create(bytes);
  EXPECT_EQ(StgIsStorageILockBytes(bytes.get()), S_OK);
  std::shared_ptr<Storage> root;
  auto text = std::make_shared<MemoryLockBytes>(std::vector<uint8_t>(600, 'x'));
  EXPECT_EQ(StgOpenStorageOnILockBytes(text, kStgmRead, &root), STG_E_FILEALREADYEXISTS);
}

}  // namespace

namespace {

using namespace cfbtest;

TEST(CfbEngine, ReadsAtAnyOffsetAndLength) {
  auto bytes = std::make_shared<MemoryLockBytes>();
  const auto content = Pattern(5000, 42);
  const auto small = Pattern(700, 43);
  {
    std::shared_ptr<Storage> root;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes, kStgmReadWrite | kStgmCreate, &root), S_OK);
    WriteTree(*root, Tree{{"big", content}, {"small", small}});
  }
  std::shared_ptr<Storage> root;
  ASSERT_EQ(StgOpenStorageOnILockBytes(bytes, kStgmRead, &root), S_OK);
  struct Case {
    const char *name;
    uint64_t at;
    uint32_t count;
  } cases[] = {{"big", 0, 5000}, {"big", 1, 1023}, {"big", 511, 2}, {"big", 512, 512}, {"big", 4999, 10},
               {"big", 100, 4000}, {"small", 63, 2}, {"small", 0, 700}, {"small", 650, 100}};
  for (const Case &c : cases) {
    const auto &want = std::string(c.name) == "big" ? content : small;
    std::shared_ptr<Stream> s;
    ASSERT_EQ(root->OpenStream(U(c.name), kStgmRead, &s), S_OK);
    ASSERT_EQ(s->Seek(static_cast<int64_t>(c.at), kSeekSet, nullptr), S_OK);
    std::vector<uint8_t> buf(c.count);
    uint32_t got = 0;
    ASSERT_EQ(s->Read(buf.data(), c.count, &got), S_OK);
    size_t expect = std::min<size_t>(c.count, want.size() - c.at);
    ASSERT_EQ(got, expect) << c.name << " " << c.at;
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + got, want.begin() + static_cast<long>(c.at))) << c.name << " " << c.at;
  }
}

// Memory bytes that note each read.
class CountingLockBytes : public MemoryLockBytes {
public:
  using MemoryLockBytes::MemoryLockBytes;
  HRESULT ReadAt(uint64_t offset, void *buffer, uint32_t count, uint32_t *read) override {
    reads.emplace_back(offset, count);
    return MemoryLockBytes::ReadAt(offset, buffer, count, read);
  }
  std::vector<std::pair<uint64_t, uint32_t>> reads;
};

// A stream grown after its first commit lies in several runs of sectors:
// every part of it reads back whole, each read of the file takes a whole
// run (two reads never meet end to start), and a read ending or starting
// inside a sector needs no read of its own.
TEST(CfbEngine, FragmentedStreamsReadOneTransferPerRun) {
  auto bytes = std::make_shared<MemoryLockBytes>();
  auto content = Pattern(5000, 51);
  const auto grown = Pattern(3100, 52);
  WriteTree(*Create(bytes), Tree{{"a", content}, {"b", Pattern(5000, 53)}});
  {
    auto root = Open(bytes, kStgmReadWrite | kStgmShareExclusive);
    std::shared_ptr<Stream> s;
    ASSERT_EQ(root->OpenStream(U("a"), kStgmReadWrite | kStgmShareExclusive, &s), S_OK);
    ASSERT_EQ(s->Seek(0, kSeekEnd, nullptr), S_OK);
    ASSERT_EQ(s->Write(grown.data(), static_cast<uint32_t>(grown.size()), nullptr), S_OK);
  }
  content.insert(content.end(), grown.begin(), grown.end());
  auto counting = std::make_shared<CountingLockBytes>(bytes->Bytes());
  auto root = Open(counting, kStgmRead | kStgmShareDenyWrite);
  struct Case {
    uint64_t at;
    uint32_t count;
  } cases[] = {{0, 8100}, {0, 8192}, {1, 8098}, {511, 2}, {700, 4400}, {4990, 30}, {5119, 1}, {5120, 2980}, {8099, 1}};
  size_t fullReads = 0;
  for (const Case &c : cases) {
    std::shared_ptr<Stream> s;
    ASSERT_EQ(root->OpenStream(U("a"), kStgmRead | kStgmShareExclusive, &s), S_OK);
    ASSERT_EQ(s->Seek(static_cast<int64_t>(c.at), kSeekSet, nullptr), S_OK);
    std::vector<uint8_t> buf(c.count);
    uint32_t got = 0;
    counting->reads.clear();
    ASSERT_EQ(s->Read(buf.data(), c.count, &got), S_OK);
    const size_t expect = std::min<size_t>(c.count, content.size() - c.at);
    ASSERT_EQ(got, expect) << c.at;
    EXPECT_TRUE(std::equal(buf.begin(), buf.begin() + got, content.begin() + static_cast<long>(c.at))) << c.at;
    uint64_t total = 0;
    for (size_t i = 0; i < counting->reads.size(); ++i) {
      total += counting->reads[i].second;
      if (i > 0) {
        EXPECT_NE(counting->reads[i - 1].first + counting->reads[i - 1].second, counting->reads[i].first) << c.at;
      }
    }
    EXPECT_EQ(total, expect) << c.at;
    if (c.at == 0 && c.count >= content.size()) fullReads = counting->reads.size();
  }
  // The grown stream really is in more than one run.
  EXPECT_GE(fullReads, 2u);
}

}  // namespace

namespace {

using namespace cfbtest;

// Memory bytes whose writes fail while a switch is on.
class FailingLockBytes : public MemoryLockBytes {
public:
  using MemoryLockBytes::MemoryLockBytes;
  HRESULT WriteAt(uint64_t offset, const void *buffer, uint32_t count, uint32_t *written) override {
    if (failAfter_ == 0) return STG_E_MEDIUMFULL;
    if (failAfter_ > 0) --failAfter_;
    return MemoryLockBytes::WriteAt(offset, buffer, count, written);
  }
  int failAfter_ = -1;
};

TEST(CfbEngine, AFailedCommitKeepsBothTheFileAndTheChanges) {
  auto bytes = std::make_shared<FailingLockBytes>();
  Tree tree = SampleTree();
  {
    std::shared_ptr<Storage> root;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes, kStgmReadWrite | kStgmCreate, &root), S_OK);
    WriteTree(*root, tree);
  }
  Tree changed = tree;
  changed["more"] = Pattern(30000, 8);
  changed["s1"] = Pattern(2, 9);
  for (int failAfter : {0, 1}) {  // the joined data write, then the header
    std::shared_ptr<Storage> root;
    ASSERT_EQ(StgOpenStorageOnILockBytes(bytes, kStgmReadWrite | kStgmTransacted, &root), S_OK);
    WriteTree(*root, Tree{{"more", changed["more"]}, {"s1", changed["s1"]}});
    bytes->failAfter_ = failAfter;
    EXPECT_EQ(root->Commit(), STG_E_MEDIUMFULL) << failAfter;
    bytes->failAfter_ = -1;
    EXPECT_EQ(DumpBytes(bytes), tree) << failAfter;  // the file still holds the last commit
    Tree pending;
    DumpStorage(*root, "", &pending);
    EXPECT_EQ(pending, changed) << failAfter;  // and the changes are still there
  }
  {
    std::shared_ptr<Storage> root;
    ASSERT_EQ(StgOpenStorageOnILockBytes(bytes, kStgmReadWrite | kStgmTransacted, &root), S_OK);
    WriteTree(*root, Tree{{"more", changed["more"]}, {"s1", changed["s1"]}});
    ASSERT_EQ(root->Commit(), S_OK);
  }
  EXPECT_EQ(DumpBytes(bytes), changed);
}

}  // namespace

namespace {

using namespace cfbtest;

TEST(CfbEngine, DirectModeWritesWhenTheLastElementGoes) {
  auto bytes = std::make_shared<MemoryLockBytes>();
  std::shared_ptr<Stream> s;
  {
    std::shared_ptr<Storage> root;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes, kStgmReadWrite | kStgmCreate, &root), S_OK);
    ASSERT_EQ(root->CreateStream(u"s", kStgmReadWrite, &s), S_OK);
    ASSERT_EQ(s->Write("first", 5, nullptr), S_OK);
  }  // the root goes: what it holds is written
  EXPECT_EQ(DumpBytes(bytes), (Tree{{"s", {'f', 'i', 'r', 's', 't'}}}));
  ASSERT_EQ(s->Write("+", 1, nullptr), S_OK);
  s.reset();  // the last element goes: the rest is written
  EXPECT_EQ(DumpBytes(bytes), (Tree{{"s", {'f', 'i', 'r', 's', 't', '+'}}}));
}

}  // namespace
