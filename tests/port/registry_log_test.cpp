// The change log of large registry roots: changes that go to the log read
// as a whole rewrite would give them, fold into the very file a rewrite
// writes, and survive stops and kills at any step.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "file_call_recorder.h"
#include "port/port_env.h"
#include "port/port_fileops.h"
#include "port/port_regfile.h"
#include "port/port_registry.h"
#include "registry_snapshot.h"
#include "port_testing.h"

namespace fs = std::filesystem;
using namespace port;

namespace {

std::string ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

using registry_test::Snapshot;

std::string SnapshotOrFail(RegRoot root = RegRoot::LocalMachine) {
  std::string seen;
  const RegStatus s = Snapshot(root, &seen);
  return s == RegStatus::Ok ? seen : "refused " + std::to_string(static_cast<int>(s));
}

// A root of the writer's form: keys Software\Vendor<v>\Product<p>, three
// values each.
std::string HiveText(int vendors, int products) {
  regfile::Key root;
  regfile::Key *software = root.AddSubkey("Software");
  for (int v = 0; v < vendors; ++v) {
    regfile::Key *vendor = software->AddSubkey("Vendor" + std::to_string(v));
    for (int p = 0; p < products; ++p) {
      regfile::Key *product = vendor->AddSubkey("Product" + std::to_string(p));
      const std::string path = "C:\\Apps\\" + std::to_string(v) + "\\" + std::to_string(p);
      std::vector<uint8_t> text;
      for (char c : path) text.insert(text.end(), {static_cast<uint8_t>(c), 0});
      text.insert(text.end(), {0, 0});
      product->SetValue("InstallPath", kRegSz, text);
      product->SetValue("Id", kRegDword, {static_cast<uint8_t>(v), static_cast<uint8_t>(p), 0, 0});
      product->SetValue("Blob", kRegBinary, std::vector<uint8_t>(100, static_cast<uint8_t>(v + p)));
    }
  }
  return regfile::FormatRegFile(root, "HKEY_LOCAL_MACHINE");
}

class RegistryLogTest : public testing::Test {
protected:
  void SetUp() override {
    const auto *info = testing::UnitTest::GetInstance()->current_test_info();
    base_ = fs::path(testing::TempDir()) /
            (std::string("zovreglog_") + info->name() + "_" + std::to_string(std::random_device()()));
    fs::remove_all(base_);
    fs::create_directories(base_);
    const char *saved = std::getenv("QUARLEX_REGISTRY_DIR");
    savedFolder_ = saved ? std::optional<std::string>(saved) : std::nullopt;
    UseFolder(base_ / "registry");
    SetRegistryReport([this](const std::string &line) { reports_.push_back(line); });
  }
  void TearDown() override {
    SetRegistryReport(nullptr);
    SetRegistryLogForTest(0, 0);
    SetRegistryIndexFromForTest(0);
    port::SetEnvironment("QUARLEX_REGISTRY_DIR", savedFolder_ ? savedFolder_->c_str() : nullptr);
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  void UseFolder(const fs::path &folder) {
    folder_ = folder;
    setenv("QUARLEX_REGISTRY_DIR", folder.c_str(), 1);
  }
  fs::path Hive() const { return folder_ / "HKEY_LOCAL_MACHINE.reg"; }
  fs::path Log() const { return folder_ / "HKEY_LOCAL_MACHINE.reg.log"; }
  // Stands in for a new process: moving to another folder and back forgets
  // what was read.
  void Anew() {
    const fs::path home = folder_;
    UseFolder(base_ / "elsewhere");
    RegKey key;
    RegOpenKey(RegRoot::LocalMachine, "", &key);
    UseFolder(home);
  }
  // Puts a root's file in place, changed long enough ago that its stamp
  // tells its versions apart.
  void PutHive(const std::string &text) {
    fs::create_directories(folder_);
    WriteFile(Hive(), text);
    fs::last_write_time(Hive(), fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  std::vector<std::string> Names(const std::string &part) const {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder_))
      if (entry.path().filename().string().find(part) != std::string::npos)
        names.push_back(entry.path().filename().string());
    return names;
  }

  fs::path base_, folder_;
  std::optional<std::string> savedFolder_;
  std::vector<std::string> reports_;
};

// One change of a random sequence, made the same way in any folder.
struct Op {
  int kind;  // 0 create key, 1 delete key, 2 set value, 3 delete value
  std::string path, name;
  uint32_t type;
  std::vector<uint8_t> data;
};

RegStatus Apply(const Op &op) {
  RegKey key{RegRoot::LocalMachine, {}};
  switch (op.kind) {
    case 0: return RegCreateKey(RegRoot::LocalMachine, op.path, &key);
    case 1: return RegDeleteKey(RegRoot::LocalMachine, op.path);
    default: break;
  }
  if (RegStatus s = RegOpenKey(RegRoot::LocalMachine, op.path, &key); s != RegStatus::Ok) return s;
  return op.kind == 2 ? RegSetValue(key, op.name, op.type, op.data) : RegDeleteValue(key, op.name);
}

std::vector<Op> RandomOps(uint32_t seed, int count) {
  std::mt19937 random(seed);
  const char *names[] = {"Software", "vendor1", "Alpha", "beta", "PRODUCT2"};
  std::vector<Op> ops;
  for (int i = 0; i < count; ++i) {
    Op op;
    op.kind = static_cast<int>(random() % 10 < 2 ? random() % 2 : 2 + random() % 2);
    const int depth = 1 + static_cast<int>(random() % 3);
    for (int d = 0; d < depth; ++d) op.path += (d ? "\\" : "") + std::string(names[random() % 5]);
    if (random() % 4 == 0) op.path = "Software\\Vendor" + std::to_string(random() % 3) + "\\Product" + std::to_string(random() % 4);
    op.name = random() % 6 == 0 ? "" : (random() % 2 ? "One" : "two") + std::to_string(random() % 3);
    op.type = std::vector<uint32_t>{kRegSz, kRegDword, kRegBinary, kRegMultiSz, 0x1234}[random() % 5];
    op.data.resize(random() % 2 ? 4 : random() % 200);
    for (uint8_t &b : op.data) b = static_cast<uint8_t>(random());
    if (op.type == kRegSz) op.data = {'x', 0, static_cast<uint8_t>('0' + i % 10), 0, 0, 0};
    ops.push_back(op);
  }
  return ops;
}

}  // namespace

// The same random changes made to a root whose changes go to its log and to
// one written whole after each: the same answers to every change and every
// read (through the index and held whole, in this process and the next),
// and once the log is folded, the same file, byte for byte.
TEST_F(RegistryLogTest, LoggedChangesReadAsRewritesAndFoldIntoTheSameFile) {
  const std::string base = HiveText(3, 4);
  const fs::path logged = base_ / "logged", whole = base_ / "whole";
  for (const fs::path &folder : {logged, whole}) {
    UseFolder(folder);
    PutHive(base);
  }
  auto in = [&](const fs::path &folder, bool log, const std::function<void()> &what) {
    SetRegistryLogForTest(log ? 1 : UINT64_MAX, UINT64_MAX / 2);
    UseFolder(folder);
    what();
  };
  const std::vector<Op> ops = RandomOps(20250110, 160);
  for (size_t i = 0; i < ops.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "change " << i << " kind " << ops[i].kind << " of " << ops[i].path);
    RegStatus got[2];
    in(logged, true, [&] { got[0] = Apply(ops[i]); });
    in(whole, false, [&] { got[1] = Apply(ops[i]); });
    ASSERT_EQ(got[0], got[1]);
    if (i % 40 != 39) continue;
    std::string seen[2];
    in(whole, false, [&] { seen[1] = SnapshotOrFail(); });
    for (uint64_t indexFrom : {uint64_t{1}, uint64_t{UINT64_MAX}}) {
      SetRegistryIndexFromForTest(indexFrom);
      in(logged, true, [&] { seen[0] = SnapshotOrFail(); });
      EXPECT_EQ(seen[0], seen[1]) << "index from " << indexFrom;
      in(logged, true, [&] {
        Anew();
        seen[0] = SnapshotOrFail();
      });
      EXPECT_EQ(seen[0], seen[1]) << "index from " << indexFrom << ", a new process";
    }
    SetRegistryIndexFromForTest(0);
  }
  // The logged root's file was never written: its changes are all in the log.
  EXPECT_EQ(ReadFile(logged / "HKEY_LOCAL_MACHINE.reg"), base);
  EXPECT_TRUE(fs::exists(logged / "HKEY_LOCAL_MACHINE.reg.log"));

  // One more change, with a log that folds at once: the file is the one
  // the rewrites made, and the log is gone.
  Op last{0, "Folded\\Key", "", kRegNone, {}};
  in(whole, false, [&] { ASSERT_EQ(Apply(last), RegStatus::Ok); });
  SetRegistryLogForTest(1, 1);
  UseFolder(logged);
  ASSERT_EQ(Apply(last), RegStatus::Ok);
  EXPECT_EQ(ReadFile(logged / "HKEY_LOCAL_MACHINE.reg"), ReadFile(whole / "HKEY_LOCAL_MACHINE.reg"));
  EXPECT_FALSE(fs::exists(logged / "HKEY_LOCAL_MACHINE.reg.log"));
  EXPECT_TRUE(reports_.empty());
}

// A change to a large root reads a few of its sections and appends one
// record to its log, synchronised before the call returns; opening an
// existing key through RegCreateKey writes nothing.  The file, and the
// index kept beside it, stay as they were: the next process reads through
// that index and sees the change.
TEST_F(RegistryLogTest, AChangeToALargeRootTouchesOnlyItsLog) {
  const std::string text = HiveText(20, 150);
  ASSERT_GT(text.size(), 1u << 20);  // large by default
  PutHive(text);
  RegKey key;
  ASSERT_EQ(RegOpenKey(RegRoot::LocalMachine, "Software\\Vendor3\\Product7", &key), RegStatus::Ok);
  const fs::path side = folder_ / "HKEY_LOCAL_MACHINE.reg.index";
  ASSERT_TRUE(fs::exists(side));
  const std::string sideBytes = ReadFile(side);
  const auto hiveTime = fs::last_write_time(Hive());
  {
    FileCallRecorder recorder;
    ASSERT_EQ(RegCreateKey(RegRoot::LocalMachine, "software\\VENDOR3\\product7", &key), RegStatus::Ok);
    for (const FileCallRecorder::Call &call : recorder.Calls()) {
      EXPECT_NE(call.op, FileOp::Write) << call.path;
      EXPECT_NE(call.op, FileOp::WriteStream) << call.path;
      EXPECT_NE(call.op, FileOp::Rename) << call.path;
      EXPECT_NE(call.op, FileOp::Truncate) << call.path;
    }
  }
  struct Change {
    const char *what;
    std::function<RegStatus()> make;
  } changes[] = {
      {"a value set", [&] { return RegSetString(key, "InstallPath", kRegSz, "D:\\Moved"); }},
      {"a key created", [&] {
         RegKey created;
         return RegCreateKey(RegRoot::LocalMachine, "Software\\Vendor3\\Product7\\New\\Deeper", &created);
       }},
      {"a value removed", [&] { return RegDeleteValue(key, "Blob"); }},
      {"a key removed", [&] { return RegDeleteKey(RegRoot::LocalMachine, "Software\\Vendor4"); }},
  };
  for (const Change &c : changes) {
    SCOPED_TRACE(c.what);
    FileCallRecorder recorder;
    ASSERT_EQ(c.make(), RegStatus::Ok);
    // The record reached the disk before the call returned: the last call
    // that wrote the log is followed by a sync of the same descriptor.
    std::map<int, std::string> open;
    int logFd = -1;
    bool syncedAfter = false;
    for (const FileCallRecorder::Call &call : recorder.Calls()) {
      if (call.op == FileOp::Open) open[call.fd] = call.path;
      if (call.op == FileOp::Write && open[call.fd] == Log().string()) {
        logFd = call.fd;
        syncedAfter = false;
      }
      if (call.op == FileOp::Sync && call.fd == logFd) syncedAfter = true;
      EXPECT_NE(call.op == FileOp::Rename ? call.to : "", Hive().string());
    }
    EXPECT_GE(logFd, 0);
    EXPECT_TRUE(syncedAfter);
  }
  EXPECT_EQ(ReadFile(Hive()), text);
  EXPECT_EQ(fs::last_write_time(Hive()), hiveTime);
  EXPECT_EQ(ReadFile(side), sideBytes);

  Anew();
  std::string path;
  uint32_t type = 0;
  ASSERT_EQ(RegQueryString(key, "installpath", &type, &path), RegStatus::Ok);
  EXPECT_EQ(path, "D:\\Moved");
  std::vector<RegValueInfo> values;
  ASSERT_EQ(RegEnumValues(key, &values), RegStatus::Ok);
  EXPECT_EQ(values.size(), 2u);
  std::vector<std::string> subkeys;
  ASSERT_EQ(RegEnumSubkeys(key, &subkeys), RegStatus::Ok);
  EXPECT_EQ(subkeys, std::vector<std::string>{"New"});
  RegKey gone;
  EXPECT_EQ(RegOpenKey(RegRoot::LocalMachine, "Software\\Vendor4\\Product1", &gone), RegStatus::NotFound);
  EXPECT_TRUE(reports_.empty());
}

// A log cut at any length (a writer stopped in the middle of a record)
// reads as the records wholly in it, never as damage; the next change cuts
// the torn tail off and follows the last whole record.
TEST_F(RegistryLogTest, ATornLogTailIsLeftOutAndCutByTheNextChange) {
  SetRegistryLogForTest(1, UINT64_MAX / 2);
  PutHive(HiveText(2, 1));
  RegKey key;
  ASSERT_EQ(RegOpenKey(RegRoot::LocalMachine, "Software\\Vendor1", &key), RegStatus::Ok);
  std::vector<std::string> seen{SnapshotOrFail()};
  std::vector<uintmax_t> ends{0};
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(RegSetValue(key, "v" + std::to_string(i), kRegBinary, std::vector<uint8_t>(i * 4, 7)),
              RegStatus::Ok);
    seen.push_back(SnapshotOrFail());
    ends.push_back(fs::file_size(Log()));
  }
  ends[0] = 40;  // the header alone
  const std::string log = ReadFile(Log());
  for (size_t cut = ends[0]; cut <= log.size(); ++cut) {
    SCOPED_TRACE(testing::Message() << "cut at " << cut << " of " << log.size());
    WriteFile(Log(), log.substr(0, cut));
    const size_t whole = std::upper_bound(ends.begin(), ends.end(), cut) - ends.begin() - 1;
    Anew();
    ASSERT_EQ(SnapshotOrFail(), seen[whole]);
  }
  // Cut inside the fourth record: the next change follows the third.
  ASSERT_LT(30u, ends[4] - ends[3]);
  WriteFile(Log(), log.substr(0, ends[3] + 30));
  Anew();
  ASSERT_EQ(RegSetValue(key, "v0", kRegBinary, std::vector<uint8_t>(3, 1)), RegStatus::Ok);
  const std::string after = SnapshotOrFail();
  Anew();
  EXPECT_EQ(SnapshotOrFail(), after);
  std::vector<uint8_t> data;
  uint32_t type = 0;
  ASSERT_EQ(RegQueryValue(key, "v0", &type, &data), RegStatus::Ok);
  EXPECT_EQ(data, std::vector<uint8_t>(3, 1));
  EXPECT_EQ(RegQueryValue(key, "v3", &type, &data), RegStatus::NotFound);  // the torn fourth
  EXPECT_TRUE(reports_.empty());
}

// A log whose record does not check while a later one does was damaged,
// not torn: the root is refused, the log kept as it is and a copy beside
// it, once reported.  A log tied to another version of the file (the file
// replaced by another program) is left out, and kept aside by the next
// change.
TEST_F(RegistryLogTest, DamagedAndStaleLogsAreNeverReadAsPartOfTheRoot) {
  SetRegistryLogForTest(1, UINT64_MAX / 2);
  const std::string text = HiveText(2, 2);
  PutHive(text);
  RegKey key;
  ASSERT_EQ(RegOpenKey(RegRoot::LocalMachine, "Software\\Vendor1", &key), RegStatus::Ok);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(RegSetDword(key, "n" + std::to_string(i), i), RegStatus::Ok);
  const std::string good = ReadFile(Log());
  std::string damaged = good;
  damaged[40 + 30] ^= 0x20;  // inside the first change
  WriteFile(Log(), damaged);
  Anew();
  uint32_t n = 0;
  EXPECT_EQ(RegQueryDword(key, "n0", &n), RegStatus::Damaged);
  EXPECT_EQ(RegSetDword(key, "n9", 9), RegStatus::Damaged);
  EXPECT_EQ(ReadFile(Log()), damaged);
  ASSERT_EQ(Names(".log.damaged-").size(), 1u);
  EXPECT_EQ(ReadFile(folder_ / Names(".log.damaged-")[0]), damaged);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_NE(reports_[0].find(Log().string() + " holds a change record that does not check"), std::string::npos)
      << reports_[0];

  WriteFile(Log(), good);
  Anew();
  ASSERT_EQ(RegQueryDword(key, "n2", &n), RegStatus::Ok);
  EXPECT_EQ(n, 2u);

  // Another program puts another file in place: the log is not its.
  const std::string other = HiveText(2, 3);
  PutHive(other);
  Anew();
  EXPECT_EQ(RegQueryDword(key, "n2", &n), RegStatus::NotFound);
  RegKey product;
  EXPECT_EQ(RegOpenKey(RegRoot::LocalMachine, "Software\\Vendor1\\Product2", &product), RegStatus::Ok);
  ASSERT_EQ(RegSetDword(key, "after", 1), RegStatus::Ok);
  EXPECT_EQ(Names(".log.stale-").size(), 1u);
  EXPECT_EQ(ReadFile(folder_ / Names(".log.stale-")[0]), good);
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_NE(reports_[1].find("belongs to another version"), std::string::npos) << reports_[1];
  Anew();
  EXPECT_EQ(RegQueryDword(key, "after", &n), RegStatus::Ok);
  EXPECT_EQ(RegQueryDword(key, "n2", &n), RegStatus::NotFound);
}

// A log whose header does not check (any one of its 40 bytes with a bit
// changed) or that ends inside its header was damaged: no writer leaves
// either.  The root is refused for reads and writes, the log kept in place
// with a copy beside it and reported once, never taken for a log of another
// version and kept aside.  Removed, the root is its file alone; put back
// whole, its changes read again.  So in a new process, in the process that
// wrote the log and holds its changes in its tree, and through the index.
TEST_F(RegistryLogTest, ALogWithADamagedHeaderRefusesTheRootAndIsNeverStale) {
  SetRegistryLogForTest(1, UINT64_MAX / 2);
  PutHive(HiveText(2, 2));
  RegKey key;
  ASSERT_EQ(RegOpenKey(RegRoot::LocalMachine, "Software\\Vendor1", &key), RegStatus::Ok);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(RegSetDword(key, "n" + std::to_string(i), 10 + i), RegStatus::Ok);
  const std::string good = ReadFile(Log());
  ASSERT_GT(good.size(), 40u);

  struct Damage {
    std::string what, bytes, why;
  };
  std::vector<Damage> damages;
  for (size_t at = 0; at < 40; ++at) {
    std::string bytes = good;
    bytes[at] = static_cast<char>(bytes[at] ^ (1 << (at % 8)));
    damages.push_back({"bit " + std::to_string(at % 8) + " of header byte " + std::to_string(at), bytes,
                       " has a header that does not check"});
  }
  for (const size_t length : std::initializer_list<size_t>{0, 1, 8, 39})
    damages.push_back({"cut to " + std::to_string(length) + " bytes", good.substr(0, length),
                       " is shorter than its header"});

  // Each log is renamed into place with a time of its own, so that every
  // version has a stamp of its own even in the process that read the last.
  const auto then = fs::file_time_type::clock::now() - std::chrono::hours(1);
  int placed = 0;
  auto putLog = [&](const std::string &bytes) {
    const fs::path next = folder_ / "next-log";
    WriteFile(next, bytes);
    fs::last_write_time(next, then + std::chrono::seconds(++placed));
    fs::rename(next, Log());
  };
  struct Reader {
    const char *what;
    bool anew;
    uint64_t indexFrom;  // 0: the default, above this root's size
  } readers[] = {
      {"a new process", true, 0},
      {"the process holding the log's changes", false, 0},
      {"a new process reading through the index", true, 1},
  };
  for (const Reader &reader : readers) {
    SetRegistryIndexFromForTest(reader.indexFrom);
    for (const Damage &damage : damages) {
      SCOPED_TRACE(testing::Message() << damage.what << ", read by " << reader.what);
      reports_.clear();
      putLog(damage.bytes);
      if (reader.anew) Anew();
      uint32_t n = 0;
      EXPECT_EQ(RegQueryDword(key, "n0", &n), RegStatus::Damaged);
      EXPECT_EQ(RegSetDword(key, "n9", 9), RegStatus::Damaged);
      EXPECT_EQ(ReadFile(Log()), damage.bytes);
      EXPECT_TRUE(Names(".log.stale-").empty());
      const std::vector<std::string> kept = Names(".log.damaged-");
      ASSERT_EQ(kept.size(), 1u);
      EXPECT_EQ(ReadFile(folder_ / kept[0]), damage.bytes);
      ASSERT_EQ(reports_.size(), 1u);
      EXPECT_NE(reports_[0].find(Log().string() + damage.why + "; kept as " + (folder_ / kept[0]).string()),
                std::string::npos)
          << reports_[0];
      fs::remove(folder_ / kept[0]);
      // Removed, the log takes nothing of its changes along into the root.
      fs::remove(Log());
      EXPECT_EQ(RegQueryDword(key, "n0", &n), RegStatus::NotFound);

      putLog(good);
      if (reader.anew) Anew();
      for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(RegQueryDword(key, "n" + std::to_string(i), &n), RegStatus::Ok) << i;
        EXPECT_EQ(n, 10 + i);
      }
      EXPECT_EQ(RegQueryDword(key, "n9", &n), RegStatus::NotFound);
      EXPECT_EQ(reports_.size(), 1u);
    }
  }
  // The log goes on from its last record.
  ASSERT_EQ(RegSetDword(key, "n3", 13), RegStatus::Ok);
  EXPECT_EQ(ReadFile(Log()).substr(0, good.size()), good);
  Anew();
  uint32_t n = 0;
  ASSERT_EQ(RegQueryDword(key, "n3", &n), RegStatus::Ok);
  EXPECT_EQ(n, 13u);
}

// A machine that stops at any call of a change (the log started, a record
// appended, the log folded into the file): what it leaves reads as the root
// before the change or after it, never anything else.
TEST_F(RegistryLogTest, AStopAtAnyCallOfALoggedChangeLeavesTheOldOrTheNewRoot) {
  const fs::path home = folder_;
  struct Case {
    const char *what;
    int before;          // changes made before the one stopped
    uint64_t foldFrom;   // the log's fold size
  } cases[] = {
      {"the log started", 0, UINT64_MAX / 2},
      {"a record appended", 3, UINT64_MAX / 2},
      {"the log folded", 3, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    UseFolder(home);
    fs::remove_all(home);
    PutHive(HiveText(1, 1));
    SetRegistryLogForTest(1, UINT64_MAX / 2);
    RegKey key;
    ASSERT_EQ(RegOpenKey(RegRoot::LocalMachine, "Software\\Vendor0", &key), RegStatus::Ok);
    for (int i = 0; i < c.before; ++i) ASSERT_EQ(RegSetDword(key, "b" + std::to_string(i), i), RegStatus::Ok);
    SetRegistryLogForTest(1, c.foldFrom);
    const fs::path saved = base_ / "saved";
    fs::remove_all(saved);
    fs::copy(home, saved);
    const std::string old = SnapshotOrFail();
    auto change = [&] { return RegSetString(key, "new", kRegSz, std::string(300, 'n')); };
    // Every run starts from the same files, read afresh.
    auto restore = [&] {
      UseFolder(home);
      fs::remove_all(home);
      fs::copy(saved, home);
      Anew();
    };
    restore();
    int64_t calls = 0;
    {
      FileFaultInjector counter;
      ASSERT_EQ(change(), RegStatus::Ok);
      calls = counter.TotalCalls();
    }
    const std::string fresh = SnapshotOrFail();
    ASSERT_NE(fresh, old);
    int seen[2] = {};
    for (int64_t k = 1; k <= calls; ++k) {
      SCOPED_TRACE(testing::Message() << "stop at call " << k << " of " << calls);
      restore();
      {
        FileFaultInjector faults;
        faults.Arm(FileFaultInjector::Fault::Crash, k, FileOp::Open, true);
        change();
      }
      Anew();
      const std::string now = SnapshotOrFail();
      EXPECT_TRUE(now == old || now == fresh) << now;
      ++seen[now == fresh];
      // The next change goes on from there.
      ASSERT_EQ(RegSetDword(key, "later", 1), RegStatus::Ok);
      Anew();
      uint32_t n = 0;
      EXPECT_EQ(RegQueryDword(key, "later", &n), RegStatus::Ok);
    }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
  }
  EXPECT_TRUE(reports_.empty());
}

// Kill points in a child that makes changes: the child stops itself at the
// chosen call that writes, syncs, cuts, renames or removes a file, after
// telling the parent, which kills it there.
namespace killpoint {
int report = -1;
int64_t calls = 0, stopAt = 0;
FileOps ops;
void Reached() {
  if (++calls != stopAt) return;
  const char stopped = 'k';
  if (write(report, &stopped, 1) != 1) _exit(1);
  for (;;) pause();
}
int64_t PWrite(int fd, const void *buffer, size_t count, int64_t offset) {
  Reached();
  return RealFileOps().pwrite(fd, buffer, count, offset);
}
int64_t Write(int fd, const void *buffer, size_t count) {
  Reached();
  return RealFileOps().write(fd, buffer, count);
}
int Sync(int fd) {
  Reached();
  return RealFileOps().fsync(fd);
}
int Truncate(int fd, int64_t size) {
  Reached();
  return RealFileOps().ftruncate(fd, size);
}
int Rename(const char *from, const char *to, bool noReplace) {
  Reached();
  return RealFileOps().rename(from, to, noReplace);
}
int Unlink(int folder, const char *name) {
  Reached();
  return RealFileOps().unlink(folder, name);
}
}  // namespace killpoint

// Thirty children, each killed at the next write step of its changes (the
// steps of starting a log, appending records and folding the log into the
// file all come round, as the log grows and folds): every change a child
// was told was made is there afterwards, and the root always reads.
TEST_F(RegistryLogTest, ChildrenKilledAtEveryWriteStepLoseNoAcknowledgedChange) {
  PutHive(HiveText(2, 2));
  std::vector<std::pair<std::string, uint32_t>> acknowledged;
  int kills = 0;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(report[0]);
      // Small folds, so that the kills reach them too.
      SetRegistryLogForTest(1, 2048);
      killpoint::report = report[1];
      killpoint::ops = RealFileOps();
      killpoint::ops.pwrite = killpoint::PWrite;
      killpoint::ops.write = killpoint::Write;
      killpoint::ops.fsync = killpoint::Sync;
      killpoint::ops.ftruncate = killpoint::Truncate;
      killpoint::ops.rename = killpoint::Rename;
      killpoint::ops.unlink = killpoint::Unlink;
      SetFileOpsForTest(&killpoint::ops);
      killpoint::stopAt = round + 1;
      RegKey key{RegRoot::LocalMachine, {"Software", "Vendor0"}};
      for (int i = 0; i < 40; ++i) {
        // Each change is acknowledged to the parent once it returned.
        const std::string name = "r" + std::to_string(round) + "_" + std::to_string(i);
        if (RegSetString(key, name, kRegSz, std::string(100, 'a' + i % 26)) != RegStatus::Ok) _exit(2);
        const char made = static_cast<char>(i);
        if (write(report[1], &made, 1) != 1) _exit(1);
      }
      _exit(0);
    }
    close(report[1]);
    char byte = 0;
    bool stopped = false;
    while (read(report[0], &byte, 1) == 1) {
      if (byte == 'k') {
        stopped = true;
        break;
      }
      acknowledged.emplace_back("r" + std::to_string(round) + "_" + std::to_string(byte), byte % 26);
    }
    if (stopped) {
      ASSERT_EQ(kill(child, SIGKILL), 0);
      ++kills;
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(report[0]);
    if (!stopped) {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    Anew();
    RegKey key;
    ASSERT_EQ(RegOpenKey(RegRoot::LocalMachine, "Software\\Vendor0", &key), RegStatus::Ok);
    for (const auto &[name, letter] : acknowledged) {
      std::string text;
      uint32_t type = 0;
      ASSERT_EQ(RegQueryString(key, name, &type, &text), RegStatus::Ok) << name;
      EXPECT_EQ(text, std::string(100, static_cast<char>('a' + letter))) << name;
    }
  }
  EXPECT_EQ(kills, 30);
  EXPECT_TRUE(reports_.empty()) << reports_.front();
}
