// The byte-file object, the buffering layer and the transaction layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>

#include "bf_fixture.h"
#include "bf/tranbf.h"
#include "sys/sys.h"

namespace {

using LayersTest = ByteFileTest;

// A byte file on the file with content, unbuffered, in a mode.
IBF *OpenOn(const std::string &path, int32_t mode) { return IBF::ipCreateFile(path.c_str(), mode); }

TEST_F(LayersTest, BufferingFactoryAndBlockSize) {
  WriteFile(Path("a.dat"), Bytes(5000, 'a'));
  // A child that cannot be read gets no buffering layer.
  IBFInterfacePtr writeOnly = IBFInterface::ipCreateBase(Path("w.dat").c_str(), kWriteOnly_BF);
  ASSERT_TRUE(writeOnly);
  EXPECT_EQ(IBFInterface::ipCreateBuff(writeOnly, 4096).get(), writeOnly.get());

  // Block size 0 is 1024 bytes: reading one byte loads one block.
  IBFInterfacePtr base = IBFInterface::ipCreateBase(Path("a.dat").c_str(), kReadOnly_BF);
  IBFInterfacePtr buffer = IBFInterface::ipCreateBuff(base, 0);
  ASSERT_TRUE(buffer);
  char c;
  EXPECT_EQ(buffer->lRead(&c, 1), 1);
  EXPECT_EQ(base->xTell(), 1024);
  EXPECT_EQ(buffer->sQuery("exist_buff", nullptr), 1);
  EXPECT_EQ(buffer->sQuery("EXIST_BASE", nullptr), 1);
  EXPECT_EQ(buffer->sQuery("EXIST_TRAN", nullptr), 0);

  // Files opened by name read in 4096-byte blocks.
  IBF *file = IBF::ipCreate(Path("a.dat").c_str(), kReadOnly_BF);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->lRead(&c, 1), 1);
  EXPECT_EQ(file->ipGetInterface()->ipGetChild()->xTell(), 4096);
  // A second buffering layer is added when asked for.
  EXPECT_EQ(file->sInheritBuff(0), 0);
  EXPECT_EQ(file->ipGetInterface()->ipGetChild()->sQuery("EXIST_BUFF", nullptr), 1);
  EXPECT_EQ(file->sUnInherit(), 0);
  // The layer below was left at its end by the one above it.
  EXPECT_EQ(file->xTell(), 5000);
  file->Destroy();
  EXPECT_EQ(Errors(), 0);
}

TEST_F(LayersTest, BufferedReadsWritesAndSeeks) {
  std::string old = Bytes(3000, 'a');
  WriteFile(Path("b.dat"), old);
  IBF *file = IBF::ipCreate(Path("b.dat").c_str(), kWriteOld_BF);
  ASSERT_NE(file, nullptr);
  char buffer[4000];
  // Reading across the size returns what is there; at the size nothing.
  EXPECT_EQ(file->xSeek(static_cast<int64_t>(2990), 0), 2990);
  EXPECT_EQ(file->lRead(buffer, 100), 10);
  EXPECT_EQ(file->lRead(buffer, 100), 0);
  // A write inside a block keeps the rest of the block.
  EXPECT_EQ(file->xSeek(static_cast<int64_t>(5), 0), 5);
  EXPECT_EQ(file->sWrite("0123456789", 10), 0);
  old.replace(5, 10, "0123456789");
  // Writing past the size extends it.
  EXPECT_EQ(file->xSeek(static_cast<int64_t>(0), 2), 3000);
  EXPECT_EQ(file->sWrite("tail", 4), 0);
  old += "tail";
  EXPECT_EQ(file->xSeek(static_cast<int64_t>(0), 2), 3004);
  // Seeks: to the size works, one further or below 0 fails.
  EXPECT_EQ(file->xSeek(static_cast<int64_t>(3004), 0), 3004);
  struct Seek {
    int64_t offset;
    int32_t origin;
  } bad[] = {{3005, 0}, {-1, 0}, {1, 2}, {0, 3}};
  for (const Seek &s : bad) {
    ClearErr_AP(ap_);
    EXPECT_EQ(file->xSeek(s.offset, s.origin), -1);
    EXPECT_EQ(file->xTell(), -1);
    ASSERT_EQ(Numbers(), std::vector<int>{20601});
    EXPECT_EQ(Function(0), "BuffBF::xSeek");
    EXPECT_EQ(Parm(0, 1), std::to_string(s.offset));
    EXPECT_EQ(Parm(0, 2), std::to_string(s.origin));
    EXPECT_EQ(Parm(0, 3), "Seek out of range");
  }
  EXPECT_EQ(Message(0), " Error seeking file: " + Path("b.dat") + " At offset (0) from origin (3). Failure type Seek out of range");
  ClearErr_AP(ap_);
  EXPECT_EQ(file->sFlush(), 0);
  EXPECT_TRUE(SameBytes(ReadFile(Path("b.dat")), old));
  // A size change moves to the start.
  EXPECT_EQ(file->sChSize(static_cast<int64_t>(100)), 0);
  EXPECT_EQ(file->xTell(), 0);
  file->Destroy();
  EXPECT_EQ(ReadFile(Path("b.dat")), old.substr(0, 100));
  EXPECT_EQ(Errors(), 0);
}

TEST_F(LayersTest, ReadOnlyLayersRefuseWrites) {
  WriteFile(Path("r.dat"), "abc");
  IBF *file = IBF::ipCreate(Path("r.dat").c_str(), kReadOnly_BF);
  ASSERT_NE(file, nullptr);
  char c = 'x';
  EXPECT_EQ(file->lWrite(&c, 1), -1);
  ASSERT_EQ(Numbers(), std::vector<int>{20609});
  EXPECT_EQ(Function(0), "BuffBF::lWriteSlow");
  EXPECT_EQ(Message(0), " Error attempting to modify the " + Path("r.dat") + " file opened for Reading.");
  ClearErr_AP(ap_);
  EXPECT_EQ(file->sChSize(static_cast<int64_t>(0)), 1);
  EXPECT_EQ(Function(0), "BuffBF::sChSize");
  ClearErr_AP(ap_);
  // The leaf itself.
  IBFInterfacePtr base = IBFInterface::ipCreateBase(Path("r.dat").c_str(), kReadOnly_BF);
  EXPECT_EQ(base->lWrite(&c, 1), -1);
  EXPECT_EQ(base->sChSize(0), 1);
  EXPECT_EQ(Numbers(), (std::vector<int>{20609, 20609}));
  EXPECT_EQ(Function(0), "BaseBF::lWrite");
  EXPECT_EQ(Function(1), "BaseBF::sChSize");
  file->Destroy();
  EXPECT_EQ(ReadFile(Path("r.dat")), "abc");
}

TEST_F(LayersTest, WholeCountsAndCompressionSwitches) {
  std::filesystem::create_directories(Path("dir"));
  WriteFile(Path("dir/c.dat"), "abcd");
  IBF *file = IBF::ipCreate(Path("dir/c.dat").c_str(), kReadOnly_BF);
  ASSERT_NE(file, nullptr);
  char buffer[10];
  EXPECT_EQ(file->sRead(buffer, 0), 0);
  EXPECT_EQ(file->sRead(buffer, 10), 1);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  EXPECT_EQ(file->xTell(), 4);
  ASSERT_EQ(Numbers(), std::vector<int>{20654});
  EXPECT_EQ(Message(0), " Storage read failed for: " + Path("dir/c.dat") + " attempted to read: 10 bytes read: 4 bytes");
  ClearErr_AP(ap_);
  EXPECT_EQ(file->sStartWriteComp(), 1);
  ASSERT_EQ(Numbers(), std::vector<int>{20615});
  EXPECT_EQ(Function(0), "BF::sStartWriteComp");
  EXPECT_EQ(Message(0), " Function not available on uncompressed file c.dat.");
  ClearErr_AP(ap_);
  EXPECT_EQ(file->sEnlarge(100), 0);
  EXPECT_EQ(file->hGetMemHandle(), nullptr);
  EXPECT_EQ(file->pGetMPBlock(), nullptr);
  EXPECT_EQ(file->bValid(), 1);
  EXPECT_EQ(file->bTranModified(), 0);
  EXPECT_EQ(file->lTell(), 4);
  file->Destroy();
  EXPECT_EQ(Errors(), 0);
}

// ---------------------------------------------------------------- transactions

TEST_F(LayersTest, TransactionPageTable) {
  std::string old = Bytes(10000, 'a');
  WriteFile(Path("t.dat"), old);
  WriteFile(Path("empty.dat"), "");
  struct Pages {
    const char *name;
    int32_t count;
  } pages[] = {{"empty.dat", 1}, {"t.dat", 3}};
  for (const Pages &p : pages) {
    IBFInterfacePtr t = IBFInterface::ipCreateTran(IBFInterface::ipCreateBase(Path(p.name).c_str(), kWriteOld_BF));
    auto *layer = dynamic_cast<TranBF *>(t.get());
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->lPageCount(), p.count);
    for (int32_t i = 0; i < p.count; ++i) EXPECT_EQ(layer->lPageEntry(i), TranBF::kChild);
    if (p.count == 3) {
      EXPECT_EQ(t->xSeek(10000, 0), 10000);
      EXPECT_EQ(t->lWrite("x", 1), 1);  // a new page of zeros, held at once
      EXPECT_EQ(layer->lPageCount(), 3);
      EXPECT_EQ(layer->lPageEntry(2), 0);
      EXPECT_EQ(t->sChSize(13000), 0);
      EXPECT_EQ(layer->lPageEntry(3), TranBF::kZeros);
      EXPECT_EQ(t->sDiscard(), 0);
      EXPECT_EQ(layer->lPageCount(), 3);
      EXPECT_EQ(layer->lPageEntry(2), TranBF::kChild);
    }
  }
  IBF *file = OpenOn(Path("t.dat"), kWriteOld_BF);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->sInheritTrans(), 0);
  ASSERT_EQ(file->sInheritTrans(), 0);  // one is enough
  IBFInterfacePtr tran = file->ipGetInterface();
  EXPECT_EQ(tran->ipGetChild()->sQuery("EXIST_TRAN", nullptr), 0);
  // A second transaction layer cannot be made over the first.
  EXPECT_FALSE(IBFInterface::ipCreateTran(tran));

  // One byte at 5000 changes page 1 only, and only in the transaction.
  EXPECT_EQ(file->xSeek(static_cast<int64_t>(5000), 0), 5000);
  EXPECT_EQ(file->sWrite("#", 1), 0);
  std::string changed = old;
  changed[5000] = '#';
  EXPECT_TRUE(SameBytes(ReadAll(file), changed));
  EXPECT_TRUE(SameBytes(ReadFile(Path("t.dat")), old));
  EXPECT_EQ(file->bTranModified(), 1);
  EXPECT_EQ(file->sCommit(), 0);
  EXPECT_TRUE(SameBytes(ReadFile(Path("t.dat")), changed));
  EXPECT_EQ(file->bTranModified(), 0);
  // The same byte again is no change.
  EXPECT_EQ(file->xSeek(static_cast<int64_t>(5000), 0), 5000);
  EXPECT_EQ(file->sWrite("#", 1), 0);
  EXPECT_EQ(file->bTranModified(), 0);

  // Cut and grow: the cut bytes come back as zeros, though the file still
  // holds them until the commit.
  EXPECT_EQ(file->sChSize(static_cast<int64_t>(5000)), 0);
  EXPECT_EQ(file->sChSize(static_cast<int64_t>(10000)), 0);
  std::string expected = changed.substr(0, 5000) + std::string(5000, '\0');
  EXPECT_TRUE(SameBytes(ReadAll(file), expected));
  EXPECT_TRUE(SameBytes(ReadFile(Path("t.dat")), changed));
  // Writing at the end extends with zeros where nothing was written.
  EXPECT_EQ(file->xSeek(static_cast<int64_t>(12000), 0), -1);
  ClearErr_AP(ap_);
  EXPECT_EQ(file->xSeek(static_cast<int64_t>(10000), 0), 10000);
  EXPECT_EQ(file->sWrite("end", 3), 0);
  expected += "end";
  EXPECT_TRUE(SameBytes(ReadAll(file), expected));

  // Discard: back to the committed size and to the start.
  EXPECT_EQ(file->sDiscard(), 0);
  EXPECT_EQ(file->xTell(), 0);
  EXPECT_EQ(file->xSeek(static_cast<int64_t>(0), 2), 10000);
  EXPECT_TRUE(SameBytes(ReadAll(file), changed));
  EXPECT_EQ(file->xSeek(static_cast<int64_t>(10001), 0), -1);
  ASSERT_EQ(Numbers(), std::vector<int>{20601});
  EXPECT_EQ(Function(0), "TranBF::xSeek");
  ClearErr_AP(ap_);

  // Closing commits.
  tran.reset();
  EXPECT_EQ(file->xSeek(static_cast<int64_t>(0), 0), 0);
  EXPECT_EQ(file->sWrite("START", 5), 0);
  file->Destroy();
  changed.replace(0, 5, "START");
  EXPECT_TRUE(SameBytes(ReadFile(Path("t.dat")), changed)) << ReadFile(Path("t.dat")).substr(0, 8) << "|" << changed.substr(0, 8);
  EXPECT_EQ(Errors(), 0);
}

TEST_F(LayersTest, TransactionOverAReadOnlyFileLosesItsChangesVisibly) {
  WriteFile(Path("ro.dat"), "committed");
  ReadOnlyAttribute attribute(Path("ro.dat"));
  IBF *file = IBF::ipCreate(Path("ro.dat").c_str(), kWriteOld_BF);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->bQueryWrite(), 1);
  EXPECT_EQ(file->bChangesLost(), 1);
  EXPECT_EQ(file->sWrite("CHANGED", 7), 0);
  EXPECT_EQ(ReadAll(file), "CHANGEDed");
  EXPECT_EQ(file->sCommit(), 0);
  file->Destroy();
  EXPECT_EQ(ReadFile(Path("ro.dat")), "committed");
  EXPECT_EQ(Errors(), 0);
}

// A cut followed by a growth commits zeros where the file was cut, on pages
// never read, a page read in part and a page written after the cut; the
// old bytes of the file never come back.
TEST_F(LayersTest, ACommitAfterACutLeavesZerosWhereTheFileWasCut) {
  struct Case {
    const char *what;
    int64_t cut, written, grown;
  } cases[] = {
      {"cut at a page boundary, nothing written", 8192, -1, 16000},
      {"cut inside a page, nothing written", 5000, -1, 16000},
      {"cut inside a page, that page written", 5000, 4500, 16000},
      {"cut inside a page, a later page written", 5000, 13000, 14000},
      {"cut to nothing", 0, -1, 9000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Path("cut.dat"), Bytes(16000, 'a'));
    std::string model = Bytes(16000, 'a');
    IBFInterfacePtr t = IBFInterface::ipCreateTran(IBFInterface::ipCreateBase(Path("cut.dat").c_str(), kWriteOld_BF));
    ASSERT_TRUE(t);
    ASSERT_EQ(t->sChSize(c.cut), 0);
    ASSERT_EQ(t->sChSize(c.grown), 0);
    model.resize(static_cast<size_t>(c.cut));
    model.resize(static_cast<size_t>(c.grown), '\0');
    if (c.written >= 0) {
      ASSERT_EQ(t->xSeek(c.written, 0), c.written);
      ASSERT_EQ(t->lWrite("w", 1), 1);
      model[static_cast<size_t>(c.written)] = 'w';
    }
    ASSERT_EQ(t->sCommit(), 0);
    EXPECT_TRUE(SameBytes(ReadFile(Path("cut.dat")), model));
  }
  EXPECT_EQ(Errors(), 0);
}

// A transaction of many pages, written in and out of file order, whole and
// in part, over held, unread, new and lent pages (blocks written through
// lWriteKept, at page boundaries and off them), with cuts and growths: every
// read agrees with a model, the file keeps its bytes until the commit, and
// each commit leaves exactly the model (runs of held or lent pages go in one
// write, pages held before a cut come back as zeros when the file grows
// again).  The lent blocks are let go at a discard and when the layer goes.
TEST_F(LayersTest, TransactionOfManyPagesAgreesWithAModel) {
  constexpr int64_t kPage = TranBF::kPage;
  std::string committed(50 * kPage + 100, '\0');
  for (size_t i = 0; i < committed.size(); ++i) committed[i] = static_cast<char>(i * 13 % 251);
  WriteFile(Path("m.dat"), committed);
  IBFInterfacePtr t = IBFInterface::ipCreateTran(IBFInterface::ipCreateBase(Path("m.dat").c_str(), kWriteOld_BF));
  ASSERT_TRUE(t);
  std::string model = committed;
  std::mt19937 random(7);
  int64_t position = 0;
  std::vector<std::weak_ptr<const void>> kept;
  int32_t lentSeen = 0;
  auto check = [&](int64_t at, int32_t count) {
    ASSERT_EQ(t->xSeek(at, 0), at);
    std::string got(static_cast<size_t>(count), '?');
    int32_t want = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(model.size()) - at, 0, count));
    ASSERT_EQ(t->lRead(got.data(), count), want);
    ASSERT_TRUE(SameBytes(got.substr(0, static_cast<size_t>(want)), model.substr(static_cast<size_t>(at), static_cast<size_t>(want))));
    position = at + want;
  };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (int step = 0; step < 1500; ++step) {
      const auto size = static_cast<int64_t>(model.size());
      int what = static_cast<int>(random() % 24);
      if (what >= 20) {
        // A kept block of up to five pages, at a page boundary or off it,
        // some of whole pages, so that pages of different blocks follow one
        // another.
        int64_t at = static_cast<int64_t>(random() % (size / kPage + 1)) * kPage;
        if (what >= 22) at = std::min<int64_t>(size, at + static_cast<int64_t>(random() % kPage));
        auto count = static_cast<int32_t>(what == 21 ? kPage * static_cast<int32_t>(1 + random() % 4)
                                                     : kPage / 2 + random() % (5 * kPage));
        auto block = std::make_shared<const std::string>(Bytes(static_cast<size_t>(count), static_cast<char>('0' + step % 10)));
        kept.push_back(block);
        ASSERT_EQ(t->xSeek(at, 0), at);
        ASSERT_EQ(t->lWriteKept(block->data(), count, block), count);
        for (int64_t page = (at + kPage - 1) / kPage; (page + 1) * kPage <= at + count; ++page)
          if (dynamic_cast<TranBF *>(t.get())->lPageEntry(static_cast<int32_t>(page)) <= TranBF::kLent) ++lentSeen;
        if (model.size() < static_cast<size_t>(at + count)) model.resize(static_cast<size_t>(at + count));
        model.replace(static_cast<size_t>(at), block->size(), *block);
        position = at + count;
      } else if (what < 4) {
        // Whole pages at a page boundary, the page before any of it is read.
        int64_t at = static_cast<int64_t>(random() % (size / kPage + 1)) * kPage;
        int32_t count = static_cast<int32_t>(kPage * (1 + random() % 3));
        std::string data = Bytes(static_cast<size_t>(count), static_cast<char>('A' + step % 23));
        ASSERT_EQ(t->xSeek(at, 0), at);
        ASSERT_EQ(t->lWrite(data.data(), count), count);
        if (model.size() < static_cast<size_t>(at + count)) model.resize(static_cast<size_t>(at + count));
        model.replace(static_cast<size_t>(at), data.size(), data);
        position = at + count;
      } else if (what < 10) {
        int64_t at = static_cast<int64_t>(random() % static_cast<uint64_t>(size + 1));
        int32_t count = static_cast<int32_t>(what < 8 ? random() % 300 : random() % (3 * kPage + 7));
        std::string data = Bytes(static_cast<size_t>(count), static_cast<char>('a' + step % 19));
        ASSERT_EQ(t->xSeek(at, 0), at);
        ASSERT_EQ(t->lWrite(data.data(), count), count);
        if (model.size() < static_cast<size_t>(at) + data.size()) model.resize(static_cast<size_t>(at) + data.size());
        model.replace(static_cast<size_t>(at), data.size(), data);
        position = at + count;
      } else if (what < 18) {
        check(static_cast<int64_t>(random() % static_cast<uint64_t>(size + 1)),
              static_cast<int32_t>(random() % (what < 16 ? 500 : 6 * kPage)));
      } else {
        // Cut inside a page or grow, up to 70 pages.
        auto to = static_cast<int64_t>(random() % (70 * kPage));
        ASSERT_EQ(t->sChSize(to), 0);
        model.resize(static_cast<size_t>(to), '\0');
        if (position > to) position = to;
        ASSERT_EQ(t->xSeek(position, 0), position);
      }
      ASSERT_EQ(t->xTell(), position);
    }
    check(0, static_cast<int32_t>(model.size()) + 1);
    // Nothing reaches the file before the commit.
    ASSERT_TRUE(SameBytes(ReadFile(Path("m.dat")), committed));
    if (round == 1) {
      // A discard goes back to what the file holds, and lets the blocks go.
      ASSERT_EQ(t->sDiscard(), 0);
      EXPECT_TRUE(std::all_of(kept.begin(), kept.end(), [](const auto &k) { return k.expired(); }));
      model = committed;
      position = 0;
      check(0, static_cast<int32_t>(model.size()) + 1);
      continue;
    }
    ASSERT_EQ(t->sCommit(), 0);
    committed = model;
    ASSERT_TRUE(SameBytes(ReadFile(Path("m.dat")), model));
    check(0, static_cast<int32_t>(model.size()) + 1);
  }
  t.reset();
  EXPECT_TRUE(SameBytes(ReadFile(Path("m.dat")), committed));
  EXPECT_EQ(Errors(), 0);
  EXPECT_GT(lentSeen, 500);
  EXPECT_TRUE(std::all_of(kept.begin(), kept.end(), [](const auto &k) { return k.expired(); }));
}

// Kept blocks placed so that lent pages of different blocks, and of one
// block around another's, follow one another in the file; cuts inside and
// between lent pages and growths after them.  Each commit leaves exactly the
// model, and reads agree with it before.
TEST_F(LayersTest, LentPagesOfManyBlocksCommitInFileOrder) {
  constexpr int64_t kPage = TranBF::kPage;
  struct Step {
    int64_t at;
    int64_t count;  // a kept block of this many bytes; 0: cut the file at at
  };
  const std::vector<std::vector<Step>> cases = {
      {{0, 3 * kPage}, {3 * kPage, 2 * kPage}, {kPage, kPage}},
      {{0, 6 * kPage}, {2 * kPage, kPage}, {4 * kPage, kPage}, {5 * kPage, 3 * kPage + 100}},
      {{100, 4 * kPage}, {kPage, 2 * kPage}, {4 * kPage + 7, kPage}},
      {{0, 5 * kPage}, {3 * kPage + 10, 0}, {3 * kPage + 10, 2 * kPage}, {kPage, kPage}},
      {{0, 4 * kPage}, {2 * kPage, 0}, {2 * kPage, kPage}, {kPage + 5, 0}, {kPage + 5, 3 * kPage}},
  };
  int32_t lentBreaks = 0;
  for (size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE(c);
    WriteFile(Path("lent.dat"), Bytes(static_cast<size_t>(2 * kPage + 300), 'p'));
    std::string model = ReadFile(Path("lent.dat"));
    IBFInterfacePtr t = IBFInterface::ipCreateTran(IBFInterface::ipCreateBase(Path("lent.dat").c_str(), kWriteOld_BF));
    ASSERT_TRUE(t);
    auto *layer = dynamic_cast<TranBF *>(t.get());
    for (size_t k = 0; k < cases[c].size(); ++k) {
      const Step &step = cases[c][k];
      if (step.count == 0) {
        ASSERT_EQ(t->sChSize(step.at), 0);
        model.resize(static_cast<size_t>(step.at));
        continue;
      }
      auto block = std::make_shared<const std::string>(Bytes(static_cast<size_t>(step.count), static_cast<char>('A' + 5 * k)));
      ASSERT_EQ(t->xSeek(step.at, 0), step.at);
      ASSERT_EQ(t->lWriteKept(block->data(), static_cast<int32_t>(step.count), block), step.count);
      if (model.size() < static_cast<size_t>(step.at + step.count)) model.resize(static_cast<size_t>(step.at + step.count));
      model.replace(static_cast<size_t>(step.at), block->size(), *block);
    }
    for (int32_t page = 0; page + 1 < layer->lPageCount(); ++page) {
      const int32_t a = layer->lPageEntry(page), b = layer->lPageEntry(page + 1);
      if (a <= TranBF::kLent && b <= TranBF::kLent && b != a - 1) ++lentBreaks;
    }
    std::string got(model.size() + 1, '?');
    ASSERT_EQ(t->xSeek(0, 0), 0);
    ASSERT_EQ(t->lRead(got.data(), static_cast<int32_t>(got.size())), static_cast<int32_t>(model.size()));
    EXPECT_TRUE(SameBytes(got.substr(0, model.size()), model));
    ASSERT_EQ(t->sCommit(), 0);
    EXPECT_TRUE(SameBytes(ReadFile(Path("lent.dat")), model));
  }
  EXPECT_GE(lentBreaks, 4);

  // A block no lent page points into any more is let go at once: replaced
  // by another block, by held pages, or cut away.
  IBFInterfacePtr t = IBFInterface::ipCreateTran(IBFInterface::ipCreateBase(Path("lent.dat").c_str(), kWriteOld_BF));
  ASSERT_TRUE(t);
  auto keep = [&](int64_t at, int64_t count) {
    auto block = std::make_shared<const std::string>(Bytes(static_cast<size_t>(count), 'k'));
    EXPECT_EQ(t->xSeek(at, 0), at);
    EXPECT_EQ(t->lWriteKept(block->data(), static_cast<int32_t>(count), block), count);
    return std::weak_ptr<const std::string>(block);
  };
  auto a = keep(0, 2 * kPage), b = keep(2 * kPage, 2 * kPage), c = keep(4 * kPage, 2 * kPage);
  EXPECT_FALSE(a.expired() || b.expired() || c.expired());
  auto d = keep(0, 2 * kPage);
  EXPECT_TRUE(a.expired());
  const std::string held = Bytes(static_cast<size_t>(kPage + 10), 'h');
  ASSERT_EQ(t->xSeek(2 * kPage, 0), 2 * kPage);
  ASSERT_EQ(t->lWrite(held.data(), static_cast<int32_t>(held.size())), static_cast<int32_t>(held.size()));
  EXPECT_TRUE(b.expired());
  ASSERT_EQ(t->sChSize(4 * kPage + 100), 0);
  EXPECT_TRUE(c.expired());
  EXPECT_FALSE(d.expired());
  // Less than a page keeps nothing.
  EXPECT_TRUE(keep(5, kPage - 1).expired());
  EXPECT_TRUE(keep(5, kPage + 10).expired());
  t.reset();
  EXPECT_TRUE(d.expired());
  EXPECT_EQ(Errors(), 0);
}

// Random transfers through every stack compared with a model of the bytes.
TEST_F(LayersTest, RandomTransfersAgreeWithAModel) {
  enum Stack { Buffered, SmallBlocks, Transaction, BufferedTransaction };
  for (Stack stack : {Buffered, SmallBlocks, Transaction, BufferedTransaction}) {
    SCOPED_TRACE(static_cast<int>(stack));
    std::string model = Bytes(9000, 'a');
    WriteFile(Path("r.dat"), model);
    IBF *file = OpenOn(Path("r.dat"), kWriteOld_BF);
    ASSERT_NE(file, nullptr);
    if (stack == Transaction || stack == BufferedTransaction) {
      ASSERT_EQ(file->sInheritTrans(), 0);
    }
    if (stack == Buffered || stack == BufferedTransaction) {
      ASSERT_EQ(file->sInheritBuff(4096), 0);
    }
    if (stack == SmallBlocks) {
      ASSERT_EQ(file->sInheritBuff(7), 0);
    }
    std::mt19937 random(42);
    int64_t position = 0;
    for (int step = 0; step < 3000; ++step) {
      int what = static_cast<int>(random() % 10);
      // Mostly small transfers, sometimes several whole blocks.
      int32_t count = static_cast<int32_t>(step % 10 == 0 ? random() % 10000 : random() % 300);
      if (what < 3) {
        position = static_cast<int64_t>(random() % (model.size() + 1));
        ASSERT_EQ(file->xSeek(position, 0), position);
      } else if (what < 6) {
        std::string got(static_cast<size_t>(count), '?');
        int32_t n = file->lRead(got.data(), count);
        int32_t want = static_cast<int32_t>(
            std::max<int64_t>(0, std::min<int64_t>(count, static_cast<int64_t>(model.size()) - position)));
        ASSERT_EQ(n, want);
        if (n > 0) {
          ASSERT_TRUE(SameBytes(got.substr(0, static_cast<size_t>(n)),
                                model.substr(static_cast<size_t>(position), static_cast<size_t>(n))));
        }
        position += n;
      } else if (what < 9) {
        std::string data = Bytes(static_cast<size_t>(count), static_cast<char>('A' + step % 20));
        ASSERT_EQ(file->sWrite(data.data(), count), 0);
        if (model.size() < static_cast<size_t>(position) + data.size()) model.resize(static_cast<size_t>(position) + data.size());
        model.replace(static_cast<size_t>(position), data.size(), data);
        position += count;
      } else if (step % 7 == 0) {
        size_t size = random() % 12000;
        ASSERT_EQ(file->sChSize(static_cast<int64_t>(size)), 0);
        model.resize(size, '\0');
        position = file->xTell();
      } else if (step % 3 == 0) {
        ASSERT_EQ(file->sFlush(), 0);
      } else if (step % 3 == 1) {
        file->bTranModified();
      } else {
        // Queries between transfers: the bytes left that they see, and
        // nothing moves.
        if (position <= static_cast<int64_t>(model.size())) {
          ASSERT_EQ(file->xLeft(), static_cast<int64_t>(model.size()) - position);
        }
      }
      ASSERT_EQ(file->xTell(), position);
    }
    EXPECT_TRUE(SameBytes(ReadAll(file), model));
    file->Destroy();
    EXPECT_TRUE(SameBytes(ReadFile(Path("r.dat")), model));
    EXPECT_EQ(Errors(), 0);
  }
}

// Counts the reads that reach the operating system while it lives.
class CountedReads {
public:
  CountedReads() {
    count_() = 0;
    ops_ = port::RealFileOps();
    ops_.pread = [](int fd, void *buffer, size_t count, int64_t offset) {
      ++count_();
      return port::RealFileOps().pread(fd, buffer, count, offset);
    };
    previous_ = port::SetFileOpsForTest(&ops_);
  }
  ~CountedReads() { port::SetFileOpsForTest(previous_); }
  int Count() const { return count_(); }

private:
  static int &count_() {
    static int count;
    return count;
  }
  port::FileOps ops_;
  const port::FileOps *previous_;
};

TEST_F(LayersTest, QueriesThatOnlyAskAndReadsToTheEndKeepTheHeldBlock) {
  // A query of what the layers are (as asking for the bytes left does)
  // neither reloads a clean block nor loses a changed one: the changed
  // block reaches the file at the query, and a write into it afterwards
  // still reaches the file.  A read of a block or more up to the end of the
  // file goes to the file in one read and leaves the held block.  Other
  // queries drop the block as before.
  std::string model = Bytes(10000, 'q');
  WriteFile(Path("q.dat"), model);
  IBF *file = IBF::ipCreate(Path("q.dat").c_str(), kWriteOld_BF);
  ASSERT_NE(file, nullptr);
  CountedReads reads;
  char byte = 0;
  ASSERT_EQ(file->xSeek(static_cast<int64_t>(5), 0), 5);
  ASSERT_EQ(file->lRead(&byte, 1), 1);
  EXPECT_EQ(reads.Count(), 1);
  EXPECT_EQ(file->xLeft(), 10000 - 6);
  EXPECT_EQ(file->bTranModified(), 0);
  ASSERT_EQ(file->lRead(&byte, 1), 1);
  EXPECT_EQ(byte, model[6]);
  EXPECT_EQ(reads.Count(), 1);
  // A changed block: written back by the query, kept, written again.
  ASSERT_EQ(file->lWrite("A", 1), 1);
  model[7] = 'A';
  EXPECT_EQ(file->bTranModified(), 0);
  EXPECT_TRUE(SameBytes(ReadFile(Path("q.dat")), model));
  ASSERT_EQ(file->lWrite("B", 1), 1);
  model[8] = 'B';
  ASSERT_EQ(file->lRead(&byte, 1), 1);
  EXPECT_EQ(byte, model[9]);
  EXPECT_EQ(reads.Count(), 1);
  EXPECT_EQ(file->sFlush(), 0);
  EXPECT_TRUE(SameBytes(ReadFile(Path("q.dat")), model));
  // A read from a block boundary to the end of the file goes straight to
  // the file in one read and leaves the held block held.
  ASSERT_EQ(file->xSeek(static_cast<int64_t>(9), 0), 9);
  ASSERT_EQ(file->lRead(&byte, 1), 1);
  EXPECT_EQ(reads.Count(), 2);
  ASSERT_EQ(file->xSeek(static_cast<int64_t>(4096), 0), 4096);
  std::string rest(10000 - 4096, '?');
  ASSERT_EQ(file->lRead(rest.data(), static_cast<int32_t>(rest.size())), static_cast<int32_t>(rest.size()));
  EXPECT_TRUE(SameBytes(rest, model.substr(4096)));
  EXPECT_EQ(file->lRead(&byte, 1), 0);
  EXPECT_EQ(reads.Count(), 3);
  ASSERT_EQ(file->xSeek(static_cast<int64_t>(9), 0), 9);
  ASSERT_EQ(file->lRead(&byte, 1), 1);
  EXPECT_EQ(byte, model[9]);
  EXPECT_EQ(reads.Count(), 3);
  // From inside the held block to the end: its rest, then one read.
  ASSERT_EQ(file->xSeek(static_cast<int64_t>(100), 0), 100);
  rest.assign(10000 - 100, '?');
  ASSERT_EQ(file->lRead(rest.data(), static_cast<int32_t>(rest.size())), static_cast<int32_t>(rest.size()));
  EXPECT_TRUE(SameBytes(rest, model.substr(100)));
  EXPECT_EQ(reads.Count(), 4);
  ASSERT_EQ(file->lWrite("C", 1), 1);  // at the end: the last block is loaded for it
  model += 'C';
  EXPECT_EQ(reads.Count(), 5);
  ASSERT_EQ(file->xSeek(static_cast<int64_t>(5), 0), 5);
  ASSERT_EQ(file->lRead(&byte, 1), 1);
  EXPECT_EQ(byte, model[5]);
  EXPECT_EQ(reads.Count(), 6);
  // A validity probe is no such query: the block is read again.
  EXPECT_EQ(file->bValid(), 1);
  ASSERT_EQ(file->xSeek(static_cast<int64_t>(3), 0), 3);
  ASSERT_EQ(file->lRead(&byte, 1), 1);
  EXPECT_EQ(reads.Count(), 7);
  file->Destroy();
  EXPECT_TRUE(SameBytes(ReadFile(Path("q.dat")), model));
  EXPECT_EQ(Errors(), 0);
}

TEST_F(LayersTest, ReadsOfABlockOrMoreAfterAHeldBlockAgreeWithTheFile) {
  // A block is held (by a small read, or made dirty by a small write), then
  // one read of a block or more, then a small read: every byte is the
  // file's, and where the large read ends inside the held block the small
  // read after it is served from that block, the layer below not moving.
  constexpr int64_t kBlock = 4096;
  struct Case {
    const char *what;
    int64_t hold;  // a position inside the block to hold
    bool dirty;    // held by writing one byte there
    int64_t at;    // the large read
    int32_t count;
    bool endsInHeld;
  } cases[] = {
      {"whole blocks from a boundary", kBlock + 5, false, 2 * kBlock, 2 * kBlock, false},
      {"whole blocks over the held one", kBlock + 5, false, 0, 3 * kBlock, false},
      {"boundary, not whole blocks", kBlock + 5, false, 2 * kBlock, kBlock + 1, false},
      {"inside another block, ending in the held one", kBlock + 5, false, 100, 4100, true},
      {"inside another block, ending past the held one", 2 * kBlock + 9, false, 100, 8000, false},
      {"inside the held block", kBlock + 5, false, kBlock + 7, 5000, false},
      {"over the end of the file", kBlock + 5, false, 4 * kBlock + 50, 5000, false},
      {"after a write, ending in the written block", kBlock + 5, true, 100, 4100, false},
      {"after a write, from a boundary", kBlock + 5, true, 0, 2 * kBlock, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string model(5 * kBlock - 3, '\0');
    for (size_t i = 0; i < model.size(); ++i) model[i] = static_cast<char>(i * 7 + i / 251);
    WriteFile(Path("h.dat"), model);
    IBF *file = IBF::ipCreate(Path("h.dat").c_str(), kWriteOld_BF);
    ASSERT_NE(file, nullptr);
    IBFInterfacePtr below = file->ipGetInterface()->ipGetChild();
    char small[40];
    ASSERT_EQ(file->xSeek(c.hold, 0), c.hold);
    if (c.dirty) {
      ASSERT_EQ(file->lWrite("#", 1), 1);
      model[static_cast<size_t>(c.hold)] = '#';
    } else {
      ASSERT_EQ(file->lRead(small, 1), 1);
    }
    std::string got(static_cast<size_t>(c.count), '?');
    ASSERT_EQ(file->xSeek(c.at, 0), c.at);
    const auto want = static_cast<int32_t>(std::min<int64_t>(c.count, static_cast<int64_t>(model.size()) - c.at));
    ASSERT_EQ(file->lRead(got.data(), c.count), want);
    EXPECT_TRUE(SameBytes(got.substr(0, static_cast<size_t>(want)),
                          model.substr(static_cast<size_t>(c.at), static_cast<size_t>(want))));
    const int64_t next = c.at + want, belowAt = below->xTell();
    const auto rest = static_cast<int32_t>(std::min<int64_t>(sizeof small, static_cast<int64_t>(model.size()) - next));
    ASSERT_EQ(file->lRead(small, static_cast<int32_t>(sizeof small)), rest);
    EXPECT_TRUE(SameBytes(std::string(small, static_cast<size_t>(rest)),
                          model.substr(static_cast<size_t>(next), static_cast<size_t>(rest))));
    if (c.endsInHeld) {
      EXPECT_EQ(below->xTell(), belowAt);
    }
    EXPECT_EQ(file->xTell(), next + rest);
    file->Destroy();
    EXPECT_TRUE(SameBytes(ReadFile(Path("h.dat")), model));
    EXPECT_EQ(Errors(), 0);
  }
}

TEST_F(LayersTest, ReadsThatBypassTheBufferLeaveTheLayerBelowWhereTheyEnded) {
  // A read of a block or more that the buffering layer hands straight to
  // the layer below moves that layer to the end of the read, as a seek and
  // a read of it would; with the buffering layer popped, the byte file
  // carries on from there.  Block sizes of a power of two and of others.
  struct Case {
    int32_t block;
    int64_t at;
    int32_t count;
  } cases[] = {
      {4096, 8192, 8192},  // whole blocks from a boundary
      {4096, 100, 4096},   // a block's worth from inside a block
      {4096, 4095, 9000},  // several blocks from the last byte of one
      {1024, 333, 1024},
      {1000, 2000, 3000},  // whole blocks of a size that is no power of two
      {1000, 1234, 1500},
      {1, 17, 5},
  };
  std::string model = Bytes(20000, 'k');
  WriteFile(Path("s.dat"), model);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "block " << c.block << " at " << c.at << " count " << c.count);
    IBF *file = OpenOn(Path("s.dat"), kReadOnly_BF);
    ASSERT_NE(file, nullptr);
    IBFInterfacePtr below = file->ipGetInterface();
    ASSERT_EQ(file->sInheritBuff(c.block), 0);
    ASSERT_EQ(file->xSeek(c.at, 0), c.at);
    std::string got(static_cast<size_t>(c.count), '?');
    ASSERT_EQ(file->lRead(got.data(), c.count), c.count);
    EXPECT_TRUE(SameBytes(got, model.substr(static_cast<size_t>(c.at), static_cast<size_t>(c.count))));
    const int64_t end = c.at + c.count;
    EXPECT_EQ(file->xTell(), end);
    EXPECT_EQ(below->xTell(), end);
    ASSERT_EQ(file->sUnInherit(), 0);
    EXPECT_EQ(file->xTell(), end);
    char next[10];
    ASSERT_EQ(file->lRead(next, sizeof next), static_cast<int32_t>(sizeof next));
    EXPECT_EQ(std::string(next, sizeof next), model.substr(static_cast<size_t>(end), sizeof next));
    file->Destroy();
    EXPECT_EQ(Errors(), 0);
  }
}

TEST_F(LayersTest, DamagedAndCutFilesGiveErrorsNotCrashes) {
  // The file is cut under open layers: the buffering layer and the
  // transaction layer find fewer bytes than they know of.
  for (bool transaction : {false, true}) {
    SCOPED_TRACE(transaction);
    WriteFile(Path("cut.dat"), Bytes(20000, 'a'));
    IBF *file = OpenOn(Path("cut.dat"), kFull_BF);
    ASSERT_NE(file, nullptr);
    if (transaction) {
      ASSERT_EQ(file->sInheritTrans(), 0);
    }
    ASSERT_EQ(file->sInheritBuff(4096), 0);
    std::filesystem::resize_file(Path("cut.dat"), 100);
    char buffer[5000];
    EXPECT_EQ(file->xSeek(static_cast<int64_t>(8000), 0), 8000);
    EXPECT_EQ(file->sRead(buffer, 5000), 1);
    ASSERT_GE(Errors(), 1);
    EXPECT_EQ(Number(0), 20654);
    ClearErr_AP(ap_);
    // The first block is short too now: still an error, not a crash.
    EXPECT_EQ(file->xSeek(static_cast<int64_t>(0), 0), 0);
    EXPECT_EQ(file->sRead(buffer, 100), 1);
    EXPECT_EQ(Number(0), 20654);
    file->SetCloseMode(1);
    file->Destroy();
    ClearErr_AP(ap_);
  }
}

TEST_F(LayersTest, PoppingEveryLayerLeavesAByteFileThatAnswers) {
  WriteFile(Path("p.dat"), "abc");
  IBF *file = IBF::ipCreate(Path("p.dat").c_str(), kReadOnly_BF);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->sUnInherit(), 0);
  EXPECT_EQ(file->ipGetInterface()->sQuery("EXIST_BASE", nullptr), 1);
  file->DelInterface(0);
  EXPECT_EQ(file->ipGetInterface()->sQuery("EXIST_BASE", nullptr), 0);
  EXPECT_STREQ(file->pcName(), "");
  char c;
  EXPECT_EQ(file->lRead(&c, 1), -1);
  EXPECT_EQ(file->sWrite("x", 1), 1);
  EXPECT_EQ(file->xSeek(static_cast<int64_t>(0), 0), -1);
  EXPECT_EQ(Numbers(), (std::vector<int>{10000, 10000, 10000}));
  EXPECT_EQ(Message(0), " BF::lRead failed because the byte file has no layer left.");
  ClearErr_AP(ap_);
  file->DelInterface(0);
  file->Destroy();
  EXPECT_EQ(Errors(), 0);
}

}  // namespace
