// A writer killed at any point of a transacted commit leaves a file that
// opens with either the old or the new content.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "cfb_test_support.h"

namespace {

using namespace cfbtest;

// Passes everything to a file's lock bytes and counts the calls that change
// it; at the chosen call the process kills itself, after writing part of
// what that call was given when it is a write of data.
class KillingLockBytes : public LockBytes {
public:
  KillingLockBytes(std::shared_ptr<LockBytes> inner, int64_t killAt, int tear)
      : inner_(std::move(inner)), killAt_(killAt), tear_(tear) {}
  HRESULT ReadAt(uint64_t offset, void *buffer, uint32_t count, uint32_t *read) override {
    return inner_->ReadAt(offset, buffer, count, read);
  }
  HRESULT WriteAt(uint64_t offset, const void *buffer, uint32_t count, uint32_t *written) override {
    if (Step() && offset > 0) inner_->WriteAt(offset, buffer, count / 512 * static_cast<uint32_t>(tear_) / 7 * 512 + 100, nullptr);
    Die();
    return inner_->WriteAt(offset, buffer, count, written);
  }
  HRESULT Flush() override {
    Step();
    Die();
    return inner_->Flush();
  }
  HRESULT SetSize(uint64_t size) override {
    Step();
    Die();
    return inner_->SetSize(size);
  }
  HRESULT Stat(StatStg *out, uint32_t flag) override { return inner_->Stat(out, flag); }
  int64_t calls() const { return calls_; }

private:
  bool Step() { return calls_++ == killAt_; }
  void Die() {
    if (calls_ - 1 == killAt_) raise(SIGKILL);
  }
  std::shared_ptr<LockBytes> inner_;
  int64_t killAt_;
  int tear_;  // sevenths of a write made before the kill
  int64_t calls_ = 0;
};

Tree OldTree() {
  Tree t;
  for (int i = 0; i < 150; ++i) t["old" + std::to_string(i)] = Pattern(static_cast<size_t>(i * 97 % 9000), i);
  t["Store/"] = {};
  for (int i = 0; i < 30; ++i) t["Store/x" + std::to_string(i)] = Pattern(static_cast<size_t>(i * 301), i + 500);
  t["bulk"] = Pattern(1 << 20, 999);
  return t;
}

// The change: new content for many streams, some removed, some added.
void Change(Storage &root, Tree *tree) {
  Tree more;
  for (int i = 0; i < 150; i += 2) more["old" + std::to_string(i)] = Pattern(static_cast<size_t>(i * 53 % 7000), i + 7);
  for (int i = 0; i < 60; ++i) more["new" + std::to_string(i)] = Pattern(static_cast<size_t>(i * 211), i + 70);
  more["Store/x3"] = Pattern(20000, 3);
  more["bulk"] = Pattern(1 << 20, 1000);
  WriteTree(root, more);
  for (auto &[k, v] : more) (*tree)[k] = v;
  for (int i = 1; i < 40; i += 4) {
    ASSERT_EQ(root.DestroyElement(U("old" + std::to_string(i))), S_OK);
    tree->erase("old" + std::to_string(i));
  }
}

void CommitWithKill(const fs::path &file, int64_t killAt, int tear, int64_t *calls) {
  HRESULT hr;
  auto bytes = std::make_shared<KillingLockBytes>(OpenFileLockBytes(file.string(), true, false, &hr), killAt, tear);
  std::shared_ptr<Storage> root;
  ASSERT_EQ(StgOpenStorageOnILockBytes(bytes, kStgmReadWrite | kStgmShareExclusive | kStgmTransacted, &root), S_OK);
  Tree scratch;
  Change(*root, &scratch);
  ASSERT_EQ(root->Commit(), S_OK);
  if (calls) *calls = bytes->calls();
}

TEST(CfbCrash, KilledCommitsLeaveOldOrNewContent) {
  TempFolder dir;
  const fs::path base = dir.path / "base.cfb";
  const Tree oldTree = OldTree();
  {
    HRESULT hr;
    std::shared_ptr<Storage> root;
    ASSERT_EQ(StgCreateDocfileOnILockBytes(OpenFileLockBytes(base.string(), true, true, &hr),
                                           kStgmReadWrite | kStgmShareExclusive, &root),
              S_OK);
    WriteTree(*root, oldTree);
  }
  Tree newTree = oldTree;
  {
    auto bytes = std::make_shared<MemoryLockBytes>(tooltest::ReadBytes(base));
    std::shared_ptr<Storage> root;
    ASSERT_EQ(StgOpenStorageOnILockBytes(bytes, kStgmReadWrite | kStgmShareExclusive, &root), S_OK);
    Change(*root, &newTree);
  }
  // How many changing calls a whole commit makes.
  const fs::path probe = dir.path / "probe.cfb";
  fs::copy_file(base, probe);
  int64_t calls = 0;
  CommitWithKill(probe, -1, 0, &calls);
  ASSERT_GT(calls, 4);
  ASSERT_EQ(DumpFile(probe), newTree);

  // Kill points spread evenly from the first changing call to the last, each
  // with another share of its write made.
  const int64_t rounds = std::min<int64_t>(calls, 16);
  int sawOld = 0, sawNew = 0;
  for (int64_t round = 0; round < rounds; ++round) {
    const int64_t killAt = round * (calls - 1) / (rounds - 1);
    const fs::path file = dir.path / ("run" + std::to_string(round) + ".cfb");
    fs::copy_file(base, file);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      CommitWithKill(file, killAt, static_cast<int>(round % 7), nullptr);
      _exit(3);  // the kill did not come
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "call " << killAt;
    Tree now = DumpFile(file);
    if (now == oldTree) {
      ++sawOld;
    } else {
      EXPECT_EQ(now, newTree) << "killed at call " << killAt << " of " << calls;
      ++sawNew;
    }
    fs::remove(file);
  }
  EXPECT_GT(sawOld, 0);
  EXPECT_GT(sawNew, 0);  // the kill after the header was written
}

}  // namespace
