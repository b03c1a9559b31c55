// Opening byte files: the nine open modes on missing, existing and
// read-only files, the consoles, names, qualifiers and path tags.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "bf_fixture.h"
#include "port_testing.h"
#include "sys/sys.h"

namespace {

using ModesTest = ByteFileTest;

enum class State { Missing, Existing, ReadOnly };
constexpr const char *kOld = "0123456789";

struct ModeCase {
  int32_t mode;
  State state;
  bool opens;
  int16_t readable, writable;
  bool transaction;   // a transaction layer keeps the writes aside
  std::string after;  // the file after writing "AB" (when writable) and closing
  const char *modeInError;
  int code;  // errno whose text the record carries
};

const ModeCase kModeCases[] = {
    {0, State::Missing, false, 0, 0, false, "", "ReadOnly", ENOENT},
    {1, State::Missing, true, 1, 1, false, "AB", nullptr, 0},
    {2, State::Missing, false, 0, 0, false, "", "ReadOnly", ENOENT},
    {3, State::Missing, true, 0, 1, false, "AB", nullptr, 0},
    {4, State::Missing, true, 0, 1, false, "AB", nullptr, 0},
    {5, State::Missing, false, 0, 0, false, "", "Full", ENOENT},
    {6, State::Missing, false, 0, 0, false, "", "ReadAllowWrite", ENOENT},
    {7, State::Missing, false, 0, 0, false, "", "ReadOnly", ENOENT},
    {8, State::Missing, true, 1, 1, false, "AB", nullptr, 0},
    {0, State::Existing, true, 1, 0, false, kOld, nullptr, 0},
    {1, State::Existing, true, 1, 1, false, "AB", nullptr, 0},
    {2, State::Existing, true, 1, 1, false, "AB23456789", nullptr, 0},
    {3, State::Existing, true, 0, 1, false, "AB", nullptr, 0},
    {4, State::Existing, true, 0, 1, false, "0123456789AB", nullptr, 0},
    {5, State::Existing, true, 1, 1, false, "AB23456789", nullptr, 0},
    {6, State::Existing, true, 1, 0, false, kOld, nullptr, 0},
    {7, State::Existing, true, 1, 1, false, "AB23456789", nullptr, 0},
    {8, State::Existing, true, 1, 1, false, "AB", nullptr, 0},
    {0, State::ReadOnly, true, 1, 0, false, kOld, nullptr, 0},
    {1, State::ReadOnly, false, 0, 0, false, "", "WriteNew", EACCES},
    {2, State::ReadOnly, true, 1, 1, true, kOld, nullptr, 0},
    {3, State::ReadOnly, false, 0, 0, false, "", "WriteOnly", EACCES},
    {4, State::ReadOnly, false, 0, 0, false, "", "AppendOnly", EACCES},
    {5, State::ReadOnly, false, 0, 0, false, "", "Full", EACCES},
    {6, State::ReadOnly, true, 1, 0, false, kOld, nullptr, 0},
    {7, State::ReadOnly, true, 1, 1, true, kOld, nullptr, 0},
    {8, State::ReadOnly, false, 0, 0, false, "", "CreateAllowRead", EACCES},
};

TEST_F(ModesTest, EveryModeOnMissingExistingAndReadOnlyFiles) {
  for (const ModeCase &c : kModeCases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " state " << static_cast<int>(c.state));
    std::string path = Path("m.dat");
    std::filesystem::remove(path);
    if (c.state != State::Missing) WriteFile(path, kOld);
    ClearErr_AP(ap_);
    {
      std::optional<ReadOnlyAttribute> attribute;
      if (c.state == State::ReadOnly) attribute.emplace(path);
      IBF *file = IBF::ipCreateFile(path.c_str(), c.mode);
      ASSERT_EQ(file != nullptr, c.opens);
      if (!file) {
        ASSERT_EQ(Errors(), 1);
        EXPECT_EQ(Number(0), 21934);
        EXPECT_EQ(Function(0), "BaseBF::Construct");
        EXPECT_EQ(Parm(0, 0), path);
        EXPECT_EQ(Parm(0, 1), c.modeInError);
        EXPECT_EQ(Parm(0, 2), std::strerror(c.code));
        EXPECT_FALSE(c.state == State::Missing && Exists(path));
        continue;
      }
      EXPECT_EQ(Errors(), 0);
      EXPECT_EQ(file->bQueryRead(), c.readable);
      EXPECT_EQ(file->bQueryWrite(), c.writable);
      EXPECT_EQ(file->ipGetInterface()->sQuery("EXIST_TRAN", nullptr), c.transaction ? 1 : 0);
      EXPECT_EQ(file->bChangesLost(), c.transaction ? 1 : 0);
      EXPECT_EQ(file->xTell(), c.readable ? 0 : -1);
      if (c.writable) {
        EXPECT_EQ(file->sWrite("AB", 2), 0);
      }
      file->Destroy();
      EXPECT_EQ(Errors(), 0);
    }
    EXPECT_EQ(ReadFile(path), c.after);
  }
}

TEST_F(ModesTest, MessageLinesOfAFailedOpen) {
  IBF *file = IBF::ipCreate("missing.dat", kWriteOld_BF);
  EXPECT_EQ(file, nullptr);
  ASSERT_EQ(Errors(), 1);
  EXPECT_EQ(Message(0),
            " Unable to open \"missing.dat\" for mode \"ReadOnly\" because (No such file or directory)."
            " Directory or file not found, unreadable or may already be open.");
}

TEST_F(ModesTest, ShareModesBetweenOpenFiles) {
  struct Case {
    int32_t first, second;
    bool secondOpens;
  } cases[] = {
      {0, 0, true},   // readers share reading
      {0, 1, false},  // WriteNew shares nothing, and empties nothing it cannot have
      {0, 2, true},   // WriteOld falls back to reading
      {2, 0, false},
      {0, 5, false},  // a reader that does not share writing
      {5, 5, true},   // Full shares both
      {5, 6, true},
      {6, 5, true},
      {5, 0, false},  // ReadOnly does not share writing with Full's writer
      {8, 0, false},
      {8, 6, true},   // CreateAllowRead shares reading with a reader that shares writing
      {3, 6, true},
      {1, 6, false},
  };
  WriteFile(Path("s.dat"), kOld);
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
    ClearErr_AP(ap_);
    IBF *first = IBF::ipCreateFile(Path("s.dat").c_str(), c.first);
    ASSERT_NE(first, nullptr);
    IBF *second = IBF::ipCreateFile(Path("s.dat").c_str(), c.second);
    EXPECT_EQ(second != nullptr, c.secondOpens);
    if (!second) {
      bool emptied = c.first == 1 || c.first == 3 || c.first == 8;
      EXPECT_EQ(ReadFile(Path("s.dat")), emptied ? "" : kOld);
      EXPECT_EQ(Numbers(), std::vector<int>{21934});
      EXPECT_EQ(Parm(0, 2), std::strerror(EBUSY));
    }
    if (second) second->Destroy();
    first->Destroy();
    WriteFile(Path("s.dat"), kOld);
  }
}

TEST_F(ModesTest, NamesQualifiersTagsAndStorages) {
  WriteFile(Path("a.dat"), kOld);
  // A qualifier part names how the file is read, not the file.
  IBF *file = IBF::ipCreate(Path("a.dat(GRD)").c_str(), kReadOnly_BF);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(std::string(file->pcName()), Path("a.dat"));
  EXPECT_EQ(ReadAll(file), kOld);
  file->Destroy();

  // A path tag opens the resolved path, which the file is named by.
  file = IBF::ipCreate("<vevuzid>a.dat", kReadOnly_BF);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ReadAll(file), kOld);
  EXPECT_NE(std::string(file->pcName()).find(root_), std::string::npos);
  file->Destroy();

  // A storage name whose storage is not registered: null, no record.
  EXPECT_EQ(IBF::ipCreate("ZOV_K:inner.dat", kReadOnly_BF), nullptr);
  EXPECT_EQ(Errors(), 0);

  // A name too long for the working buffer is refused, never cut to the
  // name of another file.
  std::string longName = Path(std::string(2000, 'x'));
  WriteFile(Path(std::string(200, 'x')), "x");
  EXPECT_EQ(IBF::ipCreate(longName.c_str(), kWriteNew_BF), nullptr);
  ASSERT_EQ(Numbers(), std::vector<int>{21934});
  EXPECT_EQ(Parm(0, 1), "WriteNew");
  EXPECT_EQ(Parm(0, 2), std::strerror(ENAMETOOLONG));
  ClearErr_AP(ap_);
  std::string longest = Path(std::string(1039 - Path("").size(), 'y'));
  ASSERT_EQ(longest.size(), 1039u);
  EXPECT_EQ(IBF::ipCreate(longest.c_str(), kWriteNew_BF), nullptr);  // too long for the file system, not cut
  EXPECT_EQ(Parm(0, 2), std::strerror(ENAMETOOLONG));
}

TEST_F(ModesTest, EmptyNameOpensAPrivateTemporaryFileGoneAfterwards) {
  auto entries = [&] {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(root_)) names.push_back(e.path().filename().string());
    return names;
  };
  std::vector<std::string> before = entries();
  IBF *file = IBF::ipCreate("", kWriteNew_BF);
  ASSERT_NE(file, nullptr);
  std::string name = file->pcName();
  EXPECT_EQ(name.rfind(root_, 0), 0u);
  EXPECT_EQ(std::filesystem::status(name).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(file->sWrite("temporary", 9), 0);
  EXPECT_EQ(ReadAll(file), "temporary");
  file->Destroy();
  EXPECT_FALSE(Exists(name));
  EXPECT_EQ(entries(), before);

  // A temporary file whose open fails does not stay behind either.  The
  // first open reserves the name; the second is the byte file's own.
  {
    port::FileFaultInjector faults;
    faults.Arm(port::FileFaultInjector::Fault::Error, 2, port::FileOp::Open, false, EMFILE);
    EXPECT_EQ(IBF::ipCreate("", kWriteNew_BF), nullptr);
  }
  EXPECT_EQ(Numbers(), std::vector<int>{21934});
  EXPECT_EQ(Parm(0, 2), std::strerror(EMFILE));
  EXPECT_EQ(entries(), before);
}

TEST_F(ModesTest, CloseModeOneRemovesTheFile) {
  IBF *file = IBF::ipCreate(Path("gone.dat").c_str(), kWriteNew_BF);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->sWrite("x", 1), 0);
  file->SetCloseMode(1);
  file->Destroy();
  EXPECT_FALSE(Exists(Path("gone.dat")));
  EXPECT_EQ(Errors(), 0);
}

// Runs body with descriptor fd going to a file; returns what was written.
std::string Captured(int fd, const std::string &file, const std::function<void()> &body) {
  fflush(nullptr);
  int saved = dup(fd);
  int target = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  dup2(target, fd);
  close(target);
  body();
  dup2(saved, fd);
  close(saved);
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(ModesTest, Consoles) {
  struct Case {
    const char *name;
    int fd;
  } cases[] = {{"stdout", 1}, {"STDOUT", 1}, {"StdErr", 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    IBF *file = nullptr;
    std::string out = Captured(c.fd, Path("console.txt"), [&] {
      file = IBF::ipCreate(c.name, kWriteOnly_BF);
      ASSERT_NE(file, nullptr);
      EXPECT_EQ(file->sWrite("hello\n", 6), 0);
      EXPECT_EQ(file->sWrite("world\n", 6), 0);
    });
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(out, "hello\nworld\n");
    // The console layer itself is the top: no buffering.
    EXPECT_EQ(file->ipGetInterface()->sQuery("EXIST_BUFF", nullptr), 0);
    EXPECT_EQ(file->ipGetInterface()->sQuery("exist_base", nullptr), 1);
    EXPECT_EQ(file->xTell(), -1);
    EXPECT_EQ(file->xSeek(static_cast<int64_t>(5), 0), 0);
    EXPECT_EQ(file->sChSize(static_cast<int64_t>(0)), 0);
    EXPECT_EQ(file->sFlush(), 0);
    EXPECT_EQ(file->bValid(), 1);
    file->Destroy();
    // The console stays open.
    EXPECT_NE(fcntl(c.fd, F_GETFD), -1);
  }
  EXPECT_EQ(Errors(), 0);

  // A refusal that did not happen still lets go of what it opened, so that
  // the next step does not find the file busy and hide the real symptom.
  auto refused = [](IBF *opened) {
    if (!opened) return true;
    opened->Destroy();
    return false;
  };
  EXPECT_TRUE(refused(IBF::ipCreate("stdout", kReadOnly_BF)));
  ASSERT_EQ(Numbers(), std::vector<int>{21934});
  EXPECT_EQ(Parm(0, 0), "stdout");
  EXPECT_EQ(Parm(0, 1), "ReadOnly");
  EXPECT_EQ(Parm(0, 2), "File write only");
  ClearErr_AP(ap_);

  // A device opened for reading is refused the same way.
  EXPECT_TRUE(refused(IBF::ipCreateFile("/dev/null", kReadOnly_BF)));
  EXPECT_EQ(Parm(0, 2), "File write only");
  ClearErr_AP(ap_);
  IBF *sink = IBF::ipCreate("/dev/null", kAppendOnly_BF);
  ASSERT_NE(sink, nullptr) << Message(0);
  EXPECT_EQ(sink->sWrite("x", 1), 0);
  sink->Destroy();
  EXPECT_EQ(Errors(), 0);
}

}  // namespace
