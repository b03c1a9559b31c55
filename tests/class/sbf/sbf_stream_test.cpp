// Streams of compound-file storages as byte files: the open modes, name
// translation, shared read streams with their own positions, and readers
// on several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "port/port_fileops.h"
#include "port_testing.h"
#include "sbf_fixture.h"
#include "sys/sys.h"

namespace {

class OleStreamTest : public StorageTest {
protected:
  void SetUp() override {
    StorageTest::SetUp();
    sbf_ = hCreat_SBF(ap_, Path("s.stg").c_str(), 1, 0);
    ASSERT_NE(sbf_, nullptr);
  }
  void TearDown() override {
    if (sbf_) Destr_SBF(sbf_);
    StorageTest::TearDown();
  }
  SBF *sbf_ = nullptr;
};

TEST_F(OleStreamTest, SharedReadersKeepTheirOwnPositions) {
  Put(sbf_, "data", "0123456789");
  IBF *first = hCreatStrm_SBF(sbf_, "data", 0);
  IBF *second = hCreatStrm_SBF(sbf_, "DATA", 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  char a[4] = {}, b[4] = {};
  ASSERT_EQ(first->xSeek(static_cast<int64_t>(6), 0), 6);
  ASSERT_EQ(first->sRead(a, 4), 0);
  ASSERT_EQ(second->sRead(b, 4), 0);
  EXPECT_EQ(std::string(a, 4), "6789");
  EXPECT_EQ(std::string(b, 4), "0123");
  first->Destroy();
  ASSERT_EQ(second->sRead(b, 4), 0);
  EXPECT_EQ(std::string(b, 4), "4567");
  second->Destroy();
  // With both gone the entry is free: a new open measures the stream again.
  Put(sbf_, "data", "abcdefghijklmnop");
  EXPECT_EQ(Get(sbf_, "data"), "abcdefghijklmnop");
  EXPECT_EQ(Errors(), 0);
}

TEST_F(OleStreamTest, ModesOnNewAndExistingStreams) {
  Put(sbf_, "s", "old text");
  Put(sbf_, "s", "new", kWriteNew_BF);
  EXPECT_EQ(Get(sbf_, "s"), "new");
  Put(sbf_, "s", "+more", kAppendOnly_BF);
  EXPECT_EQ(Get(sbf_, "s"), "new+more");
  Put(sbf_, "s", "N", kWriteOld_BF);
  EXPECT_EQ(Get(sbf_, "s"), "New+more");
  Put(sbf_, "w", "write only", kWriteOnly_BF);
  EXPECT_EQ(Get(sbf_, "w"), "write only");
  for (int32_t mode : {kReadOnly_BF, kWriteOld_BF, kAppendOnly_BF}) {
    EXPECT_EQ(hCreatStrm_SBF(sbf_, "missing", static_cast<int16_t>(mode)), nullptr);
    EXPECT_EQ(Numbers(), std::vector<int>{24835}) << mode;
    EXPECT_EQ(Function(0), "OleStrmBF::OleStrmBF");
    EXPECT_EQ(Parm(0, 0), "missing");
    ClearErr_AP(ap_);
  }
  EXPECT_EQ(sExistObj_SBF(sbf_, "missing"), 0);
}

TEST_F(OleStreamTest, LayerOperationsByMode) {
  Put(sbf_, "s", std::string(60, 'x'));
  IBFInterfacePtr reader = IBFInterface::ipCreateOleStrm(sbf_, "s", kReadOnly_BF);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->bQueryWrite(), 0);
  EXPECT_EQ(reader->bQueryRead(), 1);
  EXPECT_EQ(reader->sQuery("exist_strm", nullptr), 1);
  EXPECT_EQ(reader->sQuery("EXIST_BASE", nullptr), 0);
  EXPECT_FALSE(reader->ipGetChild());
  EXPECT_EQ(reader->lWrite("x", 1), -1);
  EXPECT_EQ(reader->sChSize(0), 1);
  EXPECT_EQ(Numbers(), (std::vector<int>{20609, 20609}));
  EXPECT_EQ(Function(0), "OleStrmBF::lWrite");
  EXPECT_EQ(Function(1), "OleStrmBF::sChSize");
  ClearErr_AP(ap_);
  ASSERT_EQ(reader->xSeek(20, 0), 20);
  char buffer[100];
  EXPECT_EQ(reader->lRead(buffer, 100), -1);
  ASSERT_EQ(Numbers(), std::vector<int>{20654});
  EXPECT_EQ(Function(0), "OleStrmBF::lRead");
  EXPECT_EQ(Parm(0, 1), "100");
  EXPECT_EQ(Parm(0, 2), "40");
  ClearErr_AP(ap_);
  EXPECT_EQ(reader->xSeek(-10, 2), 50);
  EXPECT_EQ(reader->xTell(), 50);
  EXPECT_EQ(reader->xSeek(0, 7), -1);
  reader.reset();
  for (int32_t mode : {kWriteOnly_BF, kAppendOnly_BF}) {
    IBFInterfacePtr writer = IBFInterface::ipCreateOleStrm(sbf_, "s", mode);
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->bQueryRead(), 1);
    EXPECT_EQ(writer->bQueryWrite(), 1);
  }
  // Close mode 1 removes the stream from the storage.
  IBFInterfacePtr doomed = IBFInterface::ipCreateOleStrm(sbf_, "temp", kWriteNew_BF);
  ASSERT_TRUE(doomed);
  doomed->SetCloseMode(1);
  doomed.reset();
  EXPECT_EQ(sExistObj_SBF(sbf_, "temp"), 0);
  EXPECT_EQ(Get(sbf_, "s"), "");  // write-only opens it anew
  EXPECT_EQ(Errors(), 0);
}

TEST_F(OleStreamTest, SharedTableHolds128Streams) {
  std::vector<IBF *> open;
  for (int i = 0; i < 129; ++i) Put(sbf_, (std::string("s") += std::to_string(i)).c_str(), std::to_string(i));
  for (int i = 0; i < 128; ++i) {
    open.push_back(hCreatStrm_SBF(sbf_, (std::string("s") += std::to_string(i)).c_str(), 0));
    ASSERT_NE(open.back(), nullptr) << i;
  }
  // A second reader of an open stream needs no entry of its own.
  IBF *again = hCreatStrm_SBF(sbf_, "s5", 0);
  ASSERT_NE(again, nullptr);
  again->Destroy();
  EXPECT_EQ(hCreatStrm_SBF(sbf_, "s128", 0), nullptr);
  EXPECT_EQ(Numbers(), std::vector<int>{20657});
  EXPECT_EQ(Message(0), std::string(" Too many files open for read-only in the ") + szName_SBF(sbf_) + " storage.");
  ClearErr_AP(ap_);
  open[7]->Destroy();
  open[7] = hCreatStrm_SBF(sbf_, "s128", 0);
  ASSERT_NE(open[7], nullptr);
  EXPECT_EQ(ReadAll(open[7]), "128");
  for (IBF *file : open) file->Destroy();
}

// Streams of sizes about the block sizes of the layers above and the size
// up to which a read-only stream is read whole, in a storage reopened for
// reading: chunked reads in order, random seeks and reads (past the end
// the end asked for too) and two readers of one stream taking turns all give the bytes
// written, a read past the end only the bytes there are.
TEST_F(OleStreamTest, ReadOnlyStreamsReadAsWrittenInAnyPattern) {
  const std::vector<int32_t> sizes = {1, 4095, 4097, 10290, 65535, 65536, 65537, 150000};
  std::mt19937 random(4411);
  std::vector<std::string> written;
  for (const int32_t size : sizes) {
    std::string bytes(static_cast<size_t>(size), '\0');
    for (char &c : bytes) c = static_cast<char>(random());
    Put(sbf_, ("s" + std::to_string(size)).c_str(), bytes);
    written.push_back(std::move(bytes));
  }
  Destr_SBF(sbf_);
  sbf_ = hCreat_SBF(ap_, Path("s.stg").c_str(), 0, 0);
  ASSERT_NE(sbf_, nullptr);
  for (size_t i = 0; i < sizes.size(); ++i) {
    const std::string &bytes = written[i];
    const int64_t size = sizes[i];
    const std::string name = "s" + std::to_string(size);
    SCOPED_TRACE(name);
    // A read at at of count bytes: the bytes the stream holds there.
    auto readAt = [&](IBF *file, int64_t at, int32_t count) {
      ASSERT_EQ(file->xSeek(at, 0), at);
      std::string got(static_cast<size_t>(count), '\0');
      const int64_t expected = std::clamp<int64_t>(size - at, 0, count);
      ASSERT_EQ(file->lRead(got.data(), count), expected) << at << " " << count;
      EXPECT_EQ(got.substr(0, static_cast<size_t>(expected)), bytes.substr(static_cast<size_t>(std::min(at, size)), static_cast<size_t>(expected)))
          << at << " " << count;
    };
    for (const int32_t chunk : {1, 7, 4096, 5000, 8192}) {
      IBF *file = hCreatStrm_SBF(sbf_, name.c_str(), 0);
      ASSERT_NE(file, nullptr);
      std::string all;
      std::string got(static_cast<size_t>(chunk), '\0');
      for (int32_t n; (n = file->lRead(got.data(), chunk)) > 0;) all.append(got, 0, static_cast<size_t>(n));
      EXPECT_EQ(all == bytes, true) << "chunks of " << chunk;
      file->Destroy();
    }
    IBF *first = hCreatStrm_SBF(sbf_, name.c_str(), 0);
    IBF *second = hCreatStrm_SBF(sbf_, name.c_str(), 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    for (int k = 0; k < 40; ++k) {
      const int64_t at = static_cast<int64_t>(random() % static_cast<uint32_t>(size + 1));
      const auto count = static_cast<int32_t>(1 + random() % 9000);
      ASSERT_NO_FATAL_FAILURE(readAt(k % 2 ? first : second, at, count));
    }
    first->Destroy();
    second->Destroy();
  }
  EXPECT_EQ(Errors(), 0);
}

// A file that cannot be read fails a read-only stream read whole (10000
// bytes) with the records a stream read in parts (100000 bytes) leaves:
// the file's and the stream's, in that order.
TEST_F(OleStreamTest, AFileThatCannotBeReadFailsWholeReadsAsReadsInParts) {
  for (const char *name : {"small", "large"}) Put(sbf_, name, std::string(name[0] == 's' ? 10000 : 100000, 'x'));
  std::vector<std::vector<int>> numbers;
  for (const char *name : {"small", "large"}) {
    // A storage opened afresh: a file that failed is not read again (and
    // closing it is no part of the read).
    Destr_SBF(sbf_);
    ClearErr_AP(ap_);
    sbf_ = hCreat_SBF(ap_, Path("s.stg").c_str(), 0, 0);
    ASSERT_NE(sbf_, nullptr);
    IBF *file = hCreatStrm_SBF(sbf_, name, 0);
    ASSERT_NE(file, nullptr);
    port::FileOps ops = port::RealFileOps();
    ops.pread = [](int, void *, size_t, int64_t) -> int64_t { return -EIO; };
    const port::FileOps *previous = port::SetFileOpsForTest(&ops);
    char chunk[4096];
    const int32_t got = file->lRead(chunk, sizeof chunk);
    port::SetFileOpsForTest(previous);
    file->Destroy();
    EXPECT_EQ(got, -1) << name;
    numbers.push_back(Numbers());
  }
  EXPECT_FALSE(numbers[0].empty());
  EXPECT_EQ(numbers[0], numbers[1]);
}

// Readers on several threads, of the same and of different streams: each
// sees its own stream whole.
TEST_F(OleStreamTest, ReadersOnSeveralThreads) {
  constexpr int kStreams = 16, kThreads = 8, kPerThread = 16;
  std::vector<std::string> texts;
  for (int i = 0; i < kStreams; ++i) {
    texts.push_back(Bytes(3000 + 517 * static_cast<size_t>(i), static_cast<char>('a' + i)));
    Put(sbf_, (std::string("t") += std::to_string(i)).c_str(), texts.back());
  }
  std::vector<IBF *> files;
  for (int i = 0; i < kThreads * kPerThread; ++i) {
    files.push_back(hCreatStrm_SBF(sbf_, (std::string("t") += std::to_string(i % kStreams)).c_str(), 0));
    ASSERT_NE(files.back(), nullptr);
  }
  std::vector<int> bad(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      StartThreadTLS_SYS();
      for (int round = 0; round < 4; ++round)
        for (int k = 0; k < kPerThread; ++k) {
          int i = t * kPerThread + k;
          IBFInterfacePtr layer = files[static_cast<size_t>(i)]->ipGetInterface();
          const std::string &want = texts[static_cast<size_t>(i % kStreams)];
          std::string got(want.size(), '\0');
          // The layer below the buffer: every read takes the storage's lock.
          IBFInterfacePtr leaf = layer->ipGetChild() ? layer->ipGetChild() : layer;
          if (leaf->xSeek(0, 0) != 0 || leaf->lRead(got.data(), static_cast<int32_t>(got.size())) !=
                                            static_cast<int32_t>(got.size()) || got != want)
            ++bad[static_cast<size_t>(t)];
        }
      EndThreadTLS_SYS();
    });
  for (auto &thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(bad[static_cast<size_t>(t)], 0) << t;
  for (IBF *file : files) file->Destroy();
}

TEST_F(OleStreamTest, StreamCreatorArgumentsAreChecked) {
  EXPECT_EXIT((ReportsHere(), hCreatStrm_SBF(sbf_, "s", 5)), testing::ExitedWithCode(1), "");
  EXPECT_EXIT((ReportsHere(), hCreatStrm_SBF(sbf_, nullptr, 0)), testing::ExitedWithCode(1), "");
}

}  // namespace
