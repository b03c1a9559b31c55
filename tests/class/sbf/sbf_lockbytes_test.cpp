// The lock-bytes adapter on a byte file: reads and writes at offsets, the
// size, the interfaces it answers, and a compound file kept through it.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "bf/tranbf.h"
#include "sbf_fixture.h"

namespace {

using namespace port::cfb;

class LockBytesTest : public StorageTest {
protected:
  void SetUp() override {
    StorageTest::SetUp();
    file_ = IBF::ipCreateFile(ap_, Path("bytes.dat").c_str(), kWriteNew_BF);
    ASSERT_NE(file_, nullptr);
    ASSERT_EQ(file_->sInheritTrans(), 0);
    record_ = GetILockBytes(ap_, file_, nullptr);
    ASSERT_NE(record_, nullptr);
    bytes_ = record_->adapter.get();
  }
  void TearDown() override {
    FreeILockBytes(record_);
    if (file_) file_->Destroy();
    StorageTest::TearDown();
  }
  uint64_t Size() {
    StatStg stat;
    EXPECT_EQ(bytes_->Stat(&stat, kStatFlagDefault), S_OK);
    return stat.size;
  }
  IBF *file_ = nullptr;
  LOCKBYTES_SBF *record_ = nullptr;
  SBFILockBytes *bytes_ = nullptr;
};

TEST_F(LockBytesTest, RecordCarriesTagAndByteFile) {
  EXPECT_EQ(record_->tag, 0x6662736cu);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(&record_->tag), 4), "lsbf");
  EXPECT_EQ(record_->file, file_);
}

TEST_F(LockBytesTest, ReadsAtOffsetsUpToTheEnd) {
  ASSERT_EQ(bytes_->WriteAt(0, "abcdefgh", 8, nullptr), S_OK);
  struct Case {
    uint64_t offset;
    uint32_t count;
    const char *expect;
  } cases[] = {{0, 8, "abcdefgh"}, {6, 8, "gh"}, {8, 4, ""}, {3, 2, "de"}};
  for (const Case &c : cases) {
    char buffer[16] = {};
    uint32_t read = 99;
    EXPECT_EQ(bytes_->ReadAt(c.offset, buffer, c.count, &read), S_OK) << c.offset;
    EXPECT_EQ(std::string(buffer, read), c.expect) << c.offset;
  }
  char buffer[4];
  EXPECT_EQ(bytes_->ReadAt(0, buffer, 4, nullptr), S_OK);
  // The layers refuse a position past the end.
  uint32_t read = 5;
  EXPECT_EQ(bytes_->ReadAt(20, buffer, 4, &read), kE_FAIL_SBF);
  EXPECT_EQ(read, 0u);
}

TEST_F(LockBytesTest, WriteBeyondEndSetsSizeFirst) {
  uint32_t written = 0;
  ASSERT_EQ(bytes_->WriteAt(0, "xy", 2, &written), S_OK);
  EXPECT_EQ(written, 2u);
  ASSERT_EQ(bytes_->WriteAt(10, "z", 1, &written), S_OK);
  EXPECT_EQ(Size(), 11u);
  char buffer[11];
  uint32_t read = 0;
  ASSERT_EQ(bytes_->ReadAt(0, buffer, 11, &read), S_OK);
  EXPECT_EQ(std::string(buffer, read), std::string("xy\0\0\0\0\0\0\0\0z", 11));
  // At the end the write itself extends the bytes.
  ASSERT_EQ(bytes_->WriteAt(9, "QRS", 3, &written), S_OK);
  EXPECT_EQ(Size(), 12u);
  // A count of 0 changes nothing.
  written = 7;
  EXPECT_EQ(bytes_->WriteAt(100, "", 0, &written), S_OK);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(Size(), 12u);
}

TEST_F(LockBytesTest, SetSizeAndStat) {
  ASSERT_EQ(bytes_->SetSize(4608), S_OK);
  StatStg stat;
  stat.name = u"junk";
  stat.stateBits = 5;
  ASSERT_EQ(bytes_->Stat(&stat, 0), S_OK);
  EXPECT_EQ(stat.size, 4608u);
  EXPECT_EQ(stat.type, kStgTyLockBytes);
  EXPECT_EQ(stat.mode, 0u);
  EXPECT_TRUE(stat.name.empty());
  EXPECT_EQ(stat.stateBits, 0u);
  ASSERT_EQ(bytes_->SetSize(3), S_OK);
  EXPECT_EQ(Size(), 3u);
}

TEST_F(LockBytesTest, InterfacesAndRegionLocks) {
  const Guid unknown = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  const Guid lockBytes = {0x0A, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  const Guid stream = {0x0C, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  void *out = &out;
  EXPECT_EQ(bytes_->QueryInterface(lockBytes, &out), S_OK);
  EXPECT_EQ(out, bytes_);
  EXPECT_EQ(bytes_->QueryInterface(unknown, &out), S_OK);
  EXPECT_EQ(out, bytes_);
  EXPECT_EQ(bytes_->QueryInterface(stream, &out), static_cast<HRESULT>(0x80004002u));
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(bytes_->AddRef(), 0u);
  EXPECT_EQ(bytes_->Release(), 0u);
  EXPECT_EQ(bytes_->LockRegion(0, 0, 0), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(bytes_->LockRegion(12, 1u << 31, 4), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(bytes_->UnlockRegion(0, 1, 1), STG_E_INVALIDFUNCTION);
}

TEST_F(LockBytesTest, ReadOnlyByteFileRefusesWrites) {
  ASSERT_EQ(bytes_->WriteAt(0, "abc", 3, nullptr), S_OK);
  ASSERT_EQ(file_->sCommit(), 0);
  FreeILockBytes(record_);
  file_->Destroy();
  file_ = IBF::ipCreateFile(ap_, Path("bytes.dat").c_str(), kReadOnly_BF);
  ASSERT_NE(file_, nullptr);
  record_ = GetILockBytes(ap_, file_, nullptr);
  bytes_ = record_->adapter.get();
  uint32_t written = 9;
  EXPECT_EQ(bytes_->WriteAt(1, "x", 1, &written), kE_FAIL_SBF);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(bytes_->SetSize(1), kE_FAIL_SBF);
  EXPECT_GT(Errors(), 0);
  char buffer[3];
  uint32_t read = 0;
  EXPECT_EQ(bytes_->ReadAt(0, buffer, 3, &read), S_OK);
  EXPECT_EQ(std::string(buffer, read), "abc");
}

// A compound file made by the engine on the adapter, committed through the
// byte file, is read by olefile.
TEST_F(LockBytesTest, CompoundFileThroughAdapterReadByOlefile) {
  std::shared_ptr<Storage> root;
  ASSERT_EQ(StgCreateDocfileOnILockBytes(record_->adapter, kStgmReadWrite | kStgmShareExclusive | kStgmCreate, &root),
            S_OK);
  std::shared_ptr<Stream> stream;
  ASSERT_EQ(root->CreateStream(u"data", kStgmReadWrite | kStgmShareExclusive, &stream), S_OK);
  ASSERT_EQ(stream->Write("hello", 5, nullptr), S_OK);
  stream.reset();
  ASSERT_EQ(root->Commit(), S_OK);
  root.reset();
  ASSERT_EQ(file_->sCommit(), 0);
  EXPECT_EQ(OleListing(Path("bytes.dat")), (std::vector<std::string>{"data|5|68656c6c6f"}));
}

// The engine lends the content of the streams it rewrites to the adapter,
// whose transaction layer keeps the blocks instead of copies until the byte
// file commits.  Over a table of stream layouts (empty, small, about the
// mini-stream cutoff, about and beyond the 64 KiB a write is lent from,
// growing over the cutoff, shrinking under it, changed in the middle, in a
// sub-storage, removed) and three commits before the byte file's, the file
// holds exactly the bytes the engine writes to memory for the same steps,
// the streams read back from the lent pages between commits, and olefile
// reads the file.
TEST_F(LockBytesTest, LentStreamContentsGiveTheSameFileAsCopies) {
  const std::vector<std::vector<uint32_t>> layouts = {
      {0, 100, 4095, 4096, 4097},
      {65535, 65536, 65537, 4096 * 16 + 513},
      {200000, 3000, 70000, 1 << 20},
      {512, 1024, 65536 * 3, 65536 * 3, 65536 * 3},
  };
  constexpr uint32_t kMode = kStgmReadWrite | kStgmShareExclusive;
  auto bytesOf = [](uint32_t size, uint32_t seed) {
    std::string text(size, '\0');
    for (uint32_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 31 + seed * 7) % 251);
    return text;
  };
  for (size_t l = 0; l < layouts.size(); ++l) {
    SCOPED_TRACE(l);
    const std::vector<uint32_t> &sizes = layouts[l];
    std::shared_ptr<Storage> roots[2];
    auto memory = std::make_shared<MemoryLockBytes>();
    ASSERT_EQ(StgCreateDocfileOnILockBytes(record_->adapter, kMode | kStgmCreate, &roots[0]), S_OK);
    ASSERT_EQ(StgCreateDocfileOnILockBytes(memory, kMode | kStgmCreate, &roots[1]), S_OK);
    std::map<std::u16string, std::string> model;
    auto write = [&](const std::u16string &name, int64_t at, const std::string &text, bool create) {
      for (auto &root : roots) {
        std::shared_ptr<Stream> stream;
        ASSERT_EQ(create ? root->CreateStream(name, kMode | kStgmCreate, &stream) : root->OpenStream(name, kMode, &stream),
                  S_OK);
        ASSERT_EQ(stream->Seek(at, kSeekSet, nullptr), S_OK);
        ASSERT_EQ(stream->Write(text.data(), static_cast<uint32_t>(text.size()), nullptr), S_OK);
      }
      std::string &bytes = model[name];
      if (create) bytes.clear();
      if (bytes.size() < static_cast<size_t>(at) + text.size()) bytes.resize(static_cast<size_t>(at) + text.size());
      bytes.replace(static_cast<size_t>(at), text.size(), text);
    };
    auto commitAndCheck = [&] {
      for (auto &root : roots) ASSERT_EQ(root->Commit(), S_OK);
      for (const auto &[name, bytes] : model) {
        std::shared_ptr<Stream> stream;
        ASSERT_EQ(roots[0]->OpenStream(name, kMode, &stream), S_OK);
        std::string got(bytes.size() + 1, '?');
        uint32_t read = 0;
        ASSERT_EQ(stream->Read(got.data(), static_cast<uint32_t>(got.size()), &read), S_OK);
        EXPECT_TRUE(SameBytes(got.substr(0, read), bytes)) << static_cast<int>(name[1]);
      }
    };
    for (size_t i = 0; i < sizes.size(); ++i) write(u"s" + std::u16string(1, static_cast<char16_t>(u'a' + i)), 0, bytesOf(sizes[i], 1 + i), true);
    commitAndCheck();
    // Grow, shrink, change in the middle, leave; a new stream in a sub-storage.
    for (size_t i = 0; i < sizes.size(); ++i) {
      const std::u16string name = u"s" + std::u16string(1, static_cast<char16_t>(u'a' + i));
      const uint32_t size = sizes[i];
      if (i % 4 == 0) {
        write(name, size, bytesOf(70000, 40 + i), false);
      } else if (i % 4 == 1) {
        for (auto &root : roots) {
          std::shared_ptr<Stream> stream;
          ASSERT_EQ(root->OpenStream(name, kMode, &stream), S_OK);
          ASSERT_EQ(stream->SetSize(size / 3), S_OK);
        }
        model[name].resize(size / 3);
      } else if (i % 4 == 2) {
        write(name, size / 2, bytesOf(5000, 60 + i), false);
      }
    }
    for (auto &root : roots) {
      std::shared_ptr<Storage> sub;
      ASSERT_EQ(root->CreateStorage(u"sub", kMode, &sub), S_OK);
      std::shared_ptr<Stream> stream;
      ASSERT_EQ(sub->CreateStream(u"inner", kMode, &stream), S_OK);
      const std::string inner = bytesOf(90000 + static_cast<uint32_t>(l), 99);
      ASSERT_EQ(stream->Write(inner.data(), static_cast<uint32_t>(inner.size()), nullptr), S_OK);
    }
    commitAndCheck();
    for (auto &root : roots) ASSERT_EQ(root->DestroyElement(u"sb"), S_OK);
    model.erase(u"sb");
    write(u"late", 0, bytesOf(131072 + 100, 7), true);
    commitAndCheck();
    // The transaction layer holds lent pages until the byte file commits.
    auto *tran = dynamic_cast<TranBF *>(file_->ipGetInterface().get());
    ASSERT_NE(tran, nullptr);
    int32_t lent = 0;
    for (int32_t page = 0; page < tran->lPageCount(); ++page) lent += tran->lPageEntry(page) <= TranBF::kLent;
    EXPECT_GT(lent, 10);
    roots[0].reset();
    roots[1].reset();
    ASSERT_EQ(file_->sCommit(), 0);
    const auto &expected = memory->Bytes();
    EXPECT_TRUE(SameBytes(ReadFile(Path("bytes.dat")), std::string(expected.begin(), expected.end())));
    const std::vector<std::string> listing = OleListing(Path("bytes.dat"));
    EXPECT_EQ(listing.size(), model.size() + 2);
    // The next layout starts on an empty file.
    ASSERT_EQ(bytes_->SetSize(0), S_OK);
    ASSERT_EQ(file_->sCommit(), 0);
  }
  EXPECT_EQ(Errors(), 0);
}

TEST_F(LockBytesTest, NullArgumentsAreFatal) {
  EXPECT_EXIT((ReportsHere(), GetILockBytes(nullptr, file_, nullptr)), testing::ExitedWithCode(1), "");
  EXPECT_EXIT((ReportsHere(), GetILockBytes(ap_, nullptr, nullptr)), testing::ExitedWithCode(1), "");
  EXPECT_EXIT((ReportsHere(), bytes_->ReadAt(0, nullptr, 1, nullptr)), testing::ExitedWithCode(1), "");
  EXPECT_EXIT((ReportsHere(), bytes_->Stat(nullptr, 0)), testing::ExitedWithCode(1), "");
}

}  // namespace
