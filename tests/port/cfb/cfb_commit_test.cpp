// The commit's lending of stream contents: an array of bytes may keep the
// blocks it is handed through WriteKeptAt instead of copies, so the engine
// must never change a block once lent, even when the commit that lent it
// fails and the stream is written again.
#include <gtest/gtest.h>

#include <algorithm>

#include "cfb_test_support.h"

namespace {

using namespace cfbtest;

// Bytes in memory that keep every block lent to them, with a copy of what
// it held then, and fail the write call failAt (counted from 0) once.
class KeepingLockBytes : public MemoryLockBytes {
public:
  HRESULT WriteAt(uint64_t offset, const void *buffer, uint32_t count, uint32_t *written) override {
    if (calls_++ == failAt_) return STG_E_WRITEFAULT;
    return MemoryLockBytes::WriteAt(offset, buffer, count, written);
  }
  HRESULT WriteKeptAt(uint64_t offset, const std::shared_ptr<const void> &owner, const void *buffer, uint32_t count,
                      uint32_t *written) override {
    const auto *bytes = static_cast<const uint8_t *>(buffer);
    kept_.push_back({owner, bytes, std::vector<uint8_t>(bytes, bytes + count)});
    return WriteAt(offset, buffer, count, written);
  }
  void FailAt(int64_t call) {
    failAt_ = call;
    calls_ = 0;
  }
  int64_t calls() const { return calls_; }
  size_t KeptCount() const { return kept_.size(); }
  // Every kept block still holds what it held when it was lent.
  bool Unchanged() const {
    for (const Kept &k : kept_)
      if (std::memcmp(k.at, k.then.data(), k.then.size()) != 0) return false;
    return true;
  }

private:
  struct Kept {
    std::shared_ptr<const void> owner;
    const uint8_t *at;
    std::vector<uint8_t> then;
  };
  std::vector<Kept> kept_;
  int64_t failAt_ = -1;
  int64_t calls_ = 0;
};

constexpr uint32_t kMode = kStgmReadWrite | kStgmShareExclusive;

void Write(Storage &root, const char *name, uint64_t at, const std::vector<uint8_t> &bytes) {
  std::shared_ptr<Stream> stream;
  ASSERT_EQ(root.OpenStream(U(name), kMode, &stream), S_OK) << name;
  ASSERT_EQ(stream->Seek(static_cast<int64_t>(at), kSeekSet, nullptr), S_OK);
  ASSERT_EQ(stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr), S_OK);
}

// A commit that fails at any of its write calls, after lending the streams
// it rewrites, is followed by changes in place, across the mini-stream
// cutoff and of the size; the next commit stores them, and no lent block
// ever changes.  Both with the changes made in memory after a commit and
// with the streams read back from the bytes first.
TEST(CfbCommit, LentBlocksNeverChangeThroughAFailedCommitAndLaterWrites) {
  int64_t calls = 0;
  {
    auto probe = std::make_shared<KeepingLockBytes>();
    std::shared_ptr<Storage> root;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(probe, kMode | kStgmCreate | kStgmTransacted, &root), S_OK);
    for (const char *name : {"big", "mid", "small"}) {
      std::shared_ptr<Stream> stream;
      ASSERT_EQ(root->CreateStream(U(name), kMode, &stream), S_OK);
    }
    Write(*root, "big", 0, Pattern(200000, 1));
    probe->FailAt(-1);
    ASSERT_EQ(root->Commit(), S_OK);
    calls = probe->calls();
  }
  ASSERT_GE(calls, 3);
  for (int64_t fail = 0; fail < calls; ++fail) {
    SCOPED_TRACE(fail);
    auto bytes = std::make_shared<KeepingLockBytes>();
    std::shared_ptr<Storage> root;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes, kMode | kStgmCreate | kStgmTransacted, &root), S_OK);
    Tree model;
    for (const char *name : {"big", "mid", "small"}) {
      std::shared_ptr<Stream> stream;
      ASSERT_EQ(root->CreateStream(U(name), kMode, &stream), S_OK);
      model[name];
    }
    auto change = [&](const char *name, uint64_t at, const std::vector<uint8_t> &data) {
      Write(*root, name, at, data);
      std::vector<uint8_t> &m = model[name];
      if (m.size() < at + data.size()) m.resize(at + data.size());
      std::copy(data.begin(), data.end(), m.begin() + static_cast<ptrdiff_t>(at));
    };
    change("big", 0, Pattern(200000, 1));
    bytes->FailAt(fail);
    EXPECT_NE(root->Commit(), S_OK);
    EXPECT_GT(bytes->KeptCount(), 0u);
    // The lent content is written again in the middle, grown, and cut
    // under the cutoff; new streams cross it both ways.
    change("big", 1000, Pattern(70000, 2));
    change("big", 250000, Pattern(10, 3));
    change("mid", 0, Pattern(4000, 4));
    change("mid", 4000, Pattern(100000, 5));
    change("small", 0, Pattern(65536, 6));
    {
      std::shared_ptr<Stream> stream;
      ASSERT_EQ(root->OpenStream(U("small"), kMode, &stream), S_OK);
      ASSERT_EQ(stream->SetSize(3000), S_OK);
      model["small"].resize(3000);
    }
    EXPECT_TRUE(bytes->Unchanged());
    bytes->FailAt(-1);
    ASSERT_EQ(root->Commit(), S_OK);
    // Read back from the bytes, changed again, committed again.
    change("mid", 50, Pattern(66000, 7));
    ASSERT_EQ(root->Commit(), S_OK);
    EXPECT_TRUE(bytes->Unchanged());
    root.reset();
    EXPECT_EQ(DumpBytes(bytes), model);
  }
}

}  // namespace
