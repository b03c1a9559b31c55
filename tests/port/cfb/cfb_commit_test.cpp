// The commit's lending of stream contents: an array of bytes may keep the
// blocks it is handed through WriteKeptAt instead of copies, so the engine
// must never change a block once lent, even when the commit that lent it
// fails and the stream is written again.  An array that holds its writes
// is handed small writes one by one instead of joined: the bytes it ends
// with are the same.
#include <gtest/gtest.h>

#include <algorithm>

#include "cfb_test_support.h"

namespace {

using namespace cfbtest;

// Bytes in memory that keep every block lent to them, with a copy of what
// it held then, and fail the write call failAt (counted from 0) once; they
// say they hold writes when holds is set.
class KeepingLockBytes : public MemoryLockBytes {
public:
  explicit KeepingLockBytes(bool holds = false) : holds_(holds) {}
  bool HoldsWrites() override { return holds_; }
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
  bool holds_;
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
class CfbCommitArrays : public testing::TestWithParam<bool> {};

TEST_P(CfbCommitArrays, LentBlocksNeverChangeThroughAFailedCommitAndLaterWrites) {
  const bool holds = GetParam();
  int64_t calls = 0;
  {
    auto probe = std::make_shared<KeepingLockBytes>(holds);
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
    auto bytes = std::make_shared<KeepingLockBytes>(holds);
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

INSTANTIATE_TEST_SUITE_P(JoiningAndHolding, CfbCommitArrays, testing::Bool());

// Trees of many small streams (the sizes of a map's group streams, ragged
// ones, ones at the mini-stream cutoff and at 64 KiB), committed, changed,
// committed again and consolidated: an array that holds writes ends each
// commit with the very bytes of one whose writes the engine joins, and
// a failed write call fails the commit.
TEST(CfbCommit, ArraysThatHoldWritesEndWithTheSameBytes) {
  struct Case {
    const char *name;
    size_t streams;
    size_t (*size)(size_t);
  };
  const Case cases[] = {
      {"group streams", 200, [](size_t) -> size_t { return 16000; }},
      {"ragged", 150, [](size_t i) -> size_t { return i * 7919 % 70000; }},
      {"around the cutoffs", 12,
       [](size_t i) -> size_t {
         const size_t sizes[] = {1, 63, 64, 4095, 4096, 4097, 4607, 65535, 65536, 65537, 512, 0};
         return sizes[i];
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Tree first, second;
    for (size_t i = 0; i < c.streams; ++i) {
      const std::string name = (i % 3 == 0 ? "View" + std::to_string(i % 7) + "/" : std::string()) + "g" + std::to_string(i);
      first[name] = Pattern(c.size(i), static_cast<uint32_t>(i));
      if (i % 4 != 1) second[name] = Pattern(c.size(c.streams - 1 - i), static_cast<uint32_t>(i + 1000));
    }
    auto joining = std::make_shared<KeepingLockBytes>(false);
    auto holding = std::make_shared<KeepingLockBytes>(true);
    std::shared_ptr<Storage> roots[2];
    for (int k = 0; k < 2; ++k) {
      std::shared_ptr<LockBytes> bytes = k == 0 ? joining : holding;
      ASSERT_EQ(StgCreateDocfileOnILockBytes(bytes, kMode | kStgmCreate | kStgmTransacted, &roots[k]), S_OK);
      WriteTree(*roots[k], first);
      ASSERT_EQ(roots[k]->Commit(), S_OK);
    }
    ASSERT_EQ(holding->Bytes(), joining->Bytes());
    for (int k = 0; k < 2; ++k) {
      WriteTree(*roots[k], second);
      for (size_t i = 1; i < c.streams; i += 4) {
        if (i % 3 == 0) continue;
        ASSERT_EQ(roots[k]->DestroyElement(U("g" + std::to_string(i))), S_OK);
      }
      ASSERT_EQ(roots[k]->Commit(), S_OK);
    }
    ASSERT_EQ(holding->Bytes(), joining->Bytes());
    for (int k = 0; k < 2; ++k) ASSERT_EQ(roots[k]->Commit(kStgcConsolidate), S_OK);
    ASSERT_EQ(holding->Bytes(), joining->Bytes());
    // A failure at the first write call of a commit is the commit's.
    WriteTree(*roots[1], first);
    holding->FailAt(0);
    EXPECT_NE(roots[1]->Commit(), S_OK);
    roots[0].reset();
    roots[1].reset();
  }
}

}  // namespace
