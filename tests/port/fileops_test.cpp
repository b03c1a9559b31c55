// The file-operations table: every entry can be failed on its own, and the
// crash fault loses exactly the changes asked from the crash call on.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "isolated_fixture.h"
#include "port/port_fdio.h"
#include "port/port_fileops.h"
#include "port_testing.h"

namespace {

namespace fs = std::filesystem;
using port::FileOp;
using port::kCurrentFolder;
using port::Ops;
using Fault = port::FileFaultInjector::Fault;

class FileOpsTest : public IsolatedTest {
protected:
  void SetUp() override {
    IsolatedTest::SetUp();
    WriteFile(Path("a"), "alpha");
    fs::create_directory(Path("d"));
  }
  // A descriptor opened beside the table, so that it is no call of a test.
  static int OpenReal(const std::string &path, int flags) {
    int fd = port::RealFileOps().open(path.c_str(), flags, 0600);
    EXPECT_GE(fd, 0) << path;
    return fd;
  }
  static uint32_t ModeOf(const std::string &path) {
    return static_cast<uint32_t>(fs::status(path).permissions() & fs::perms::mask);
  }
  // Whether another open file may take an exclusive lock of path now.
  static bool LockFree(const std::string &path, bool folder) {
    int fd = port::RealFileOps().open(path.c_str(), folder ? O_RDONLY | O_DIRECTORY : O_RDWR, 0);
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    bool free = folder ? flock(fd, LOCK_EX | LOCK_NB) == 0 : fcntl(fd, F_OFD_SETLK, &whole) == 0;
    close(fd);
    return free;
  }
};

// Each entry the table gained fails with the code injected into it and
// leaves the file system as it was: the call never reached the system.
TEST_F(FileOpsTest, EachEntryFailsCleanlyWithTheInjectedCode) {
  struct Case {
    FileOp op;
    int code;
    std::function<int64_t()> call;
    std::function<bool()> untouched;
  };
  const std::string a = Path("a"), d = Path("d"), root = root_;
  int file = OpenReal(a, O_RDWR), folder = OpenReal(d, O_RDONLY | O_DIRECTORY);
  int top = OpenReal(root, O_RDONLY | O_DIRECTORY);
  char buffer[16] = {};
  port::FileFacts facts;
  const uint32_t mode = ModeOf(a);
  const Case cases[] = {
      {FileOp::ReadStream, EIO, [&] { return Ops().read(file, buffer, 5); },
       [&] { return port::RealFileOps().read(file, buffer, 5) == 5 && std::string(buffer, 5) == "alpha"; }},
      {FileOp::DataSync, EIO, [&] { return Ops().fdatasync(file); }, [] { return true; }},
      {FileOp::OpenAt, EACCES, [&] { return Ops().openat(top, "new", O_CREAT | O_WRONLY, 0600); },
       [&] { return !fs::exists(Path("new")); }},
      {FileOp::StatAt, EACCES, [&] { return Ops().statat(kCurrentFolder, a.c_str(), &facts, false); },
       [&] { return facts.kind == port::FileKind::Missing; }},
      {FileOp::MakeDir, ENOSPC, [&] { return Ops().mkdir(Path("m").c_str(), 0700); },
       [&] { return !fs::exists(Path("m")); }},
      {FileOp::Unlink, EBUSY, [&] { return Ops().unlink(kCurrentFolder, a.c_str()); }, [&] { return fs::exists(a); }},
      {FileOp::RemoveDir, EBUSY, [&] { return Ops().rmdir(top, "d"); }, [&] { return fs::exists(d); }},
      {FileOp::Rename, EXDEV, [&] { return Ops().rename(a.c_str(), Path("b").c_str(), false); },
       [&] { return fs::exists(a) && !fs::exists(Path("b")); }},
      {FileOp::Link, EMLINK, [&] { return Ops().link(a.c_str(), Path("l").c_str()); },
       [&] { return !fs::exists(Path("l")); }},
      {FileOp::Chmod, EPERM, [&] { return Ops().chmod(a.c_str(), 0400); }, [&] { return ModeOf(a) == mode; }},
      {FileOp::FChmod, EPERM, [&] { return Ops().fchmod(file, 0400); }, [&] { return ModeOf(a) == mode; }},
      {FileOp::Access, EACCES, [&] { return Ops().access(a.c_str(), R_OK); }, [] { return true; }},
      {FileOp::ListFolder, EIO, [&] { return Ops().readdir(top, buffer, sizeof buffer); },
       [&] {
         std::vector<port::FolderEntry> entries;
         return port::ListFolder(top, &entries) == 0 && entries.size() == 4;  // ".", "..", "a", "d"
       }},
      {FileOp::FolderLock, ENOLCK, [&] { return Ops().flock(folder, true); }, [&] { return LockFree(d, true); }},
      {FileOp::WholeLock, ENOLCK, [&] { return Ops().lockwait(file); }, [&] { return LockFree(a, false); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "operation " << static_cast<int>(c.op));
    int64_t answer;
    {
      port::FileFaultInjector faults;
      faults.Arm(Fault::Error, 1, c.op, false, c.code);
      answer = c.call();
      EXPECT_TRUE(faults.Fired());
      EXPECT_EQ(faults.Calls(c.op), 1);
      EXPECT_EQ(faults.TotalCalls(), 1);
    }
    EXPECT_EQ(answer, -c.code);
    EXPECT_TRUE(c.untouched());
  }
  for (int fd : {file, folder, top}) close(fd);
}

// From the crash call on nothing reaches the disk, and everything asked
// before it stays: the files are those the next start would find.
TEST_F(FileOpsTest, ACrashLosesEveryChangeFromTheCrashCallOn) {
  const std::string a = Path("a"), b = Path("b"), c = Path("c"), d = Path("d");
  const uint32_t mode = ModeOf(a);
  port::FileFaultInjector faults;
  faults.Arm(Fault::Crash, 2, FileOp::Rename);
  ASSERT_EQ(Ops().rename(a.c_str(), b.c_str(), false), 0);  // before the crash: kept
  ASSERT_FALSE(faults.Fired());
  EXPECT_EQ(Ops().rename(b.c_str(), c.c_str(), false), 0);  // the crash call
  EXPECT_TRUE(faults.Fired());
  EXPECT_EQ(Ops().mkdir(Path("m").c_str(), 0700), 0);
  EXPECT_EQ(Ops().unlink(kCurrentFolder, b.c_str()), 0);
  EXPECT_EQ(Ops().rmdir(kCurrentFolder, d.c_str()), 0);
  EXPECT_EQ(Ops().link(b.c_str(), Path("l").c_str()), 0);
  EXPECT_EQ(Ops().chmod(b.c_str(), 0400), 0);

  // A file that exists is opened without being emptied; its writes,
  // truncation and syncs are lost.
  int fd = Ops().open(b.c_str(), O_RDWR | O_TRUNC, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(Ops().pwrite(fd, "omega!", 6, 0), 6);
  EXPECT_EQ(Ops().write(fd, "xy", 2), 2);
  EXPECT_EQ(Ops().ftruncate(fd, 1), 0);
  EXPECT_EQ(Ops().fsync(fd), 0);
  EXPECT_EQ(Ops().fdatasync(fd), 0);
  EXPECT_EQ(Ops().fchmod(fd, 0400), 0);
  char head[5] = {};
  EXPECT_EQ(Ops().pread(fd, head, 5, 0), 5);  // reads still see the disk
  EXPECT_EQ(std::string(head, 5), "alpha");
  EXPECT_EQ(Ops().close(fd), 0);
  // Exclusive creation still refuses an existing name.
  EXPECT_EQ(Ops().open(b.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600), -EEXIST);
  // A new name gives a file that the disk never sees, in a folder or below
  // an open one; a missing folder is still missing.
  for (bool below : {false, true}) {
    int top = port::RealFileOps().open(root_.c_str(), O_RDONLY | O_DIRECTORY, 0);
    fd = below ? Ops().openat(top, "new", O_RDWR | O_CREAT | O_EXCL, 0600)
               : Ops().open(Path("new").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Ops().write(fd, "lost", 4), 4);
    port::FileFacts facts;
    ASSERT_EQ(Ops().fstat(fd, &facts), 0);
    EXPECT_EQ(facts.kind, port::FileKind::Regular);
    EXPECT_EQ(facts.size, 0);
    EXPECT_EQ(Ops().close(fd), 0);
    close(top);
  }
  EXPECT_EQ(Ops().open(Path("none/new").c_str(), O_WRONLY | O_CREAT, 0600), -ENOENT);

  EXPECT_FALSE(fs::exists(a));
  EXPECT_EQ(ReadFile(b), "alpha");
  EXPECT_FALSE(fs::exists(c));
  EXPECT_FALSE(fs::exists(Path("m")));
  EXPECT_TRUE(fs::is_directory(d));
  EXPECT_FALSE(fs::exists(Path("l")));
  EXPECT_FALSE(fs::exists(Path("new")));
  EXPECT_EQ(ModeOf(b), mode);
}

// A folder listing that takes several reads gives every entry with its kind;
// a read that fails stops it with the code and keeps what came before.
TEST_F(FileOpsTest, ListFolderReadsEveryEntryAndStopsAtAFailingRead) {
  const std::string folder = Path("many");
  fs::create_directory(folder);
  std::vector<std::string> want = {".", "..", "sub", "link"};
  for (int i = 0; i < 400; ++i) {
    std::string name = "entry-" + std::to_string(i) + "-" + std::string(80, 'n');
    WriteFile(folder + "/" + name, "");
    want.push_back(name);
  }
  fs::create_directory(folder + "/sub");
  fs::create_symlink("sub", folder + "/link");
  std::sort(want.begin(), want.end());

  int fd = OpenReal(folder, O_RDONLY | O_DIRECTORY);
  std::vector<port::FolderEntry> entries;
  {
    port::FileFaultInjector counter;
    ASSERT_EQ(port::ListFolder(fd, &entries), 0);
    EXPECT_GE(counter.Calls(FileOp::ListFolder), 3);  // two reads at least, and the end
  }
  std::vector<std::string> names;
  for (const port::FolderEntry &entry : entries) {
    names.push_back(entry.name);
    port::FileKind kind = entry.name == "link" ? port::FileKind::Link
                          : entry.name == "sub" || entry.name == "." || entry.name == ".."
                              ? port::FileKind::Directory
                              : port::FileKind::Regular;
    if (entry.kind != port::FileKind::Unknown) {
      EXPECT_EQ(entry.kind, kind) << entry.name;
    }
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, want);
  close(fd);

  fd = OpenReal(folder, O_RDONLY | O_DIRECTORY);
  entries.clear();
  {
    port::FileFaultInjector faults;
    faults.Arm(Fault::Error, 2, FileOp::ListFolder, false, EIO);
    EXPECT_EQ(port::ListFolder(fd, &entries), -EIO);
  }
  EXPECT_GT(entries.size(), 0u);
  EXPECT_LT(entries.size(), want.size());
  close(fd);
}

}  // namespace
