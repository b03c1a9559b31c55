// The byte-file object's guards, the buffering layer's write-back at its
// end, and the edges of the operating-system file layer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "bf_fixture.h"
#include "sys/sys.h"

namespace {

using ObjectTest = ByteFileTest;

// A leaf in memory that can be told to call itself invalid.
class MemoryLeaf : public IBFInterface {
public:
  // The leaf keeps only a pointer to the string, so the caller's string must outlive the leaf and
  // sees every write at once.
  explicit MemoryLeaf(std::string *bytes) : bytes_(bytes) {}
  // Destroy deletes the object itself, so a leaf must come from new, as the test below does.
  void Destroy() override { delete this; }
  void SetCloseMode(int32_t) override {}
  int16_t sChSize(int64_t size) override {
    bytes_->resize(static_cast<size_t>(size));
    return 0;
  }
  const char *pcCoreName() override { return "memory"; }
  IBFInterfacePtr ipGetChild() override { return IBFInterfacePtr(); }
  int32_t lRead(void *buffer, int32_t count) override {
    // The count is clamped to the bytes left and never below zero: size 10, position 8 and count 4
    // give 2, and position 12 gives 0.
    int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, static_cast<int64_t>(bytes_->size()) - position_));
    std::memcpy(buffer, bytes_->data() + position_, static_cast<size_t>(n));
    position_ += n;
    return static_cast<int32_t>(n);
  }
  int16_t sCommit() override { return 0; }
  int16_t sDiscard() override { return 0; }
  int64_t xSeek(int64_t offset, int32_t origin) override {
    // Origin 2 counts from the end and any other origin is taken as absolute; size 10 with
    // xSeek(-3, 2) gives 7.
    position_ = origin == 2 ? static_cast<int64_t>(bytes_->size()) + offset : offset;
    return position_;
  }
  int16_t sFlush() override { return 0; }
  int16_t bQueryWrite() override { return 1; }
  int16_t bQueryRead() override { return 1; }
  // Only INVALID_FILE gets an answer, the current invalid flag; every other key answers 0.
  int16_t sQuery(const char *key, void *) override { return std::string(key) == "INVALID_FILE" ? invalid : 0; }
  const char *pcName() override { return "memory"; }
  int64_t xTell() override { return position_; }
  int32_t lWrite(const void *buffer, int32_t count) override {
    // The string grows to cover position plus count, so a write past the end fills the gap with
    // zero bytes.
    if (bytes_->size() < static_cast<size_t>(position_ + count)) bytes_->resize(static_cast<size_t>(position_ + count));
    std::memcpy(bytes_->data() + position_, buffer, static_cast<size_t>(count));
    position_ += count;
    return count;
  }
  // Public so the test can mark the file invalid after the bytes are buffered.
  int16_t invalid = 0;

private:
  std::string *bytes_;
  int64_t position_ = 0;
};

TEST_F(ObjectTest, BufferWriteBackAtTheEndUnlessTheFileIsInvalid) {
  for (int16_t invalid : {0, 1}) {
    SCOPED_TRACE(invalid);
    std::string bytes = "0123456789";
    auto *leaf = new MemoryLeaf(&bytes);
    IBFInterfacePtr buffer = IBFInterface::ipCreateBuff(IBFInterface::ipWrap(leaf), 4);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->xSeek(5, 0), 5);
    EXPECT_EQ(buffer->lWrite("ab", 2), 2);
    // Set after the write but before the reset, so "ab" is still waiting in the 4-byte buffer when
    // the buffering layer is destroyed.
    leaf->invalid = invalid;
    buffer.reset();
    // Valid: "ab" lands at offsets 5 and 6. Invalid: the string is untouched and error 20652 is
    // recorded.
    EXPECT_EQ(bytes, invalid ? "0123456789" : "01234ab789");
    // Bytes that can no longer reach the file are not dropped silently.
    EXPECT_EQ(Numbers(), invalid ? std::vector<int>{20652} : std::vector<int>{});
    // Cleared so the next pass starts with no records.
    ClearErr_AP(ap_);
  }
}

TEST_F(ObjectTest, LeafEdges) {
  WriteFile(Path("e.dat"), "abc");
  IBFInterfacePtr leaf = IBFInterface::ipCreateBase(Path("e.dat").c_str(), kFull_BF);
  ASSERT_TRUE(leaf);
  char buffer[8];
  // Zero-byte reads and writes return 0 and record nothing.
  EXPECT_EQ(leaf->lRead(buffer, 0), 0);
  EXPECT_EQ(leaf->lWrite(buffer, 0), 0);
  EXPECT_EQ(leaf->xSeek(3, 0), 3);
  EXPECT_EQ(leaf->lRead(buffer, 8), 0);
  // Beyond the end: allowed, and a write there extends the file.
  EXPECT_EQ(leaf->xSeek(4, 1), 7);
  EXPECT_EQ(leaf->lWrite("z", 1), 1);
  EXPECT_EQ(leaf->xSeek(0, 2), 8);
  // Minus 9 from an end of 8 would be -1, so the seek fails with EINVAL.
  EXPECT_EQ(leaf->xSeek(-9, 2), -1);
  ASSERT_EQ(Numbers(), std::vector<int>{20601});
  EXPECT_EQ(Function(0), "BaseBF::xSeek");
  EXPECT_EQ(Parm(0, 3), std::strerror(EINVAL));
  EXPECT_EQ(leaf->xTell(), 8);  // a failed seek does not move
  ClearErr_AP(ap_);
  // Truncating to 2 bytes leaves the position, 8 before, reading 2.
  EXPECT_EQ(leaf->sChSize(2), 0);
  EXPECT_EQ(leaf->xTell(), 2);
  leaf.reset();
  EXPECT_EQ(ReadFile(Path("e.dat")), "ab");
  EXPECT_EQ(Errors(), 0);

  // Append: the first write goes after the last byte.
  IBF *file = IBF::ipCreate(Path("e.dat").c_str(), kAppendOnly_BF);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->ipGetInterface()->sQuery("EXIST_BUFF", nullptr), 0);
  EXPECT_EQ(file->sWrite("cd", 2), 0);
  file->Destroy();
  EXPECT_EQ(ReadFile(Path("e.dat")), "abcd");
}

TEST_F(ObjectTest, AClosedConsoleWritesToATemporaryFile) {
  // Pending stdio output is flushed before descriptor 1 is closed so it does not go elsewhere.
  fflush(nullptr);
  int saved = dup(1);
  close(1);
  IBF *file = IBF::ipCreate("stdout", kWriteOnly_BF);
  // Everything is recorded before descriptor 1 is restored; the asserts come after dup2, so an
  // early return never leaves stdout closed.
  std::string name = file ? file->pcName() : "";
  bool wrote = file && file->sWrite("x", 1) == 0;
  bool existed = !name.empty() && std::filesystem::exists(name);
  if (file) file->Destroy();
  dup2(saved, 1);
  close(saved);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(wrote);
  EXPECT_TRUE(existed);
  EXPECT_EQ(name.rfind(root_, 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(name));
}

TEST_F(ObjectTest, BrokenPreconditionsAreFatal) {
  WriteFile(Path("g.dat"), "abc");
  IBF *file = IBF::ipCreate(Path("g.dat").c_str(), kReadOnly_BF);
  ASSERT_NE(file, nullptr);
  char c;
  file->SetLock(1);
  EXPECT_EQ(file->iGetLock(), 1);
  // Unguarded operations stay usable while a reader holds the file.
  EXPECT_EQ(file->bQueryRead(), 1);
  EXPECT_EQ(std::string(file->pcName()), Path("g.dat"));
  // The death test runs in a child process, so this exit leaves the parent's file and lock as they
  // were.
  EXPECT_EXIT(file->lRead(&c, 1), testing::ExitedWithCode(1), "");
  file->SetLock(0);
  EXPECT_EXIT(file->sWrite(nullptr, 1), testing::ExitedWithCode(1), "");
  // Mode 9 is outside the accepted modes and ends the process.
  EXPECT_EXIT(IBF::ipCreate(Path("g.dat").c_str(), 9), testing::ExitedWithCode(1), "");
  // Once unlocked, the same read succeeds here.
  EXPECT_EQ(file->lRead(&c, 1), 1);
  file->Destroy();
}

}  // namespace
