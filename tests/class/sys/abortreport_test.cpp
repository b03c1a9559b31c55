#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ap/ap.h"
#include "folder_watch.h"
#include "isolated_fixture.h"
#include "port/port_sync.h"
#include "report_reader.h"

namespace {

class AbortReportTest : public IsolatedTest {
protected:
  // Report files below this test's folder (a death test's child nests its
  // folder inside it).
  std::vector<std::string> Reports(const std::string &extension) {
    std::vector<std::string> found;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root_))
      if (entry.path().extension() == extension) found.push_back(entry.path().string());
    return found;
  }
};

// Checks with python3's zlib and base64 that the first block of stack rows
// ends with the code of its names.
const char kAbortCodeCheck[] = R"(
import base64, struct, sys, zlib
for path in open(sys.argv[1]).read().splitlines():
    data = open(path, 'rb').read()
    records, at = [], 0
    while at < len(data):
        n = struct.unpack_from('<I', data, at)[0]
        records.append(data[at + 4:at + 4 + n - 1].decode())
        at += 4 + n
    stack = records[2].split('[Thread 0] (Current)\n\n', 1)[1]
    rows, code = stack.split('\nAbortCode=', 1)
    names = ''.join(row.split('\t')[0].rstrip(' ') for row in rows.strip('\n').split('\n'))
    register = (~zlib.crc32(names.encode())) & 0xFFFFFFFF
    expected = base64.b32encode(struct.pack('<I', register)).decode().rstrip('=')
    print(len(records), records[0], records[6], 'match' if code.split('\n')[0] == expected else 'differ')
)";

void Nested(int depth) {
  TRACE_FRAME();
  if (depth > 0)
    Nested(depth - 1);
  else
    Assert_SYS(depth == 1);
}

TEST_F(AbortReportTest, FatalAssertionWritesReportAndDumpBelowTheUserFolder) {
  EXPECT_EXIT(
      {
        std::filesystem::create_directories(Path("user"));
        SetEnvOverride_SYS(kOverrideQuarlex2_SYS, Path("user").c_str());
        Nested(3);
      },
      testing::ExitedWithCode(1), "Assertion Failed\n\n.*abortreport_test\\.cpp \\{[0-9]+\\}\n\nABNORMAL PROGRAM EXIT!");
  std::vector<std::string> logs = Reports(".log");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(logs[0].find("/user/aborts/7.0 (J7) "), std::string::npos) << logs[0];
  EXPECT_TRUE(std::filesystem::exists(logs[0] + ".mdmp"));
  std::vector<std::string> records = ReadReport(logs[0]);
  ASSERT_EQ(records.size(), 7u);
  EXPECT_EQ(records[4], "");  // no application object
  EXPECT_EQ(records[5].rfind("Version 7.0 (J7)", 0), 0u);

  std::vector<std::string> out = Python(kAbortCodeCheck, {logs[0]});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], "7 Assertion Failed TERMINATE match");
}

// The report's name carries the local time of the report; python3's time
// module gives the same fields for the file's time (the minute and second
// are left out: the file is written a moment after it is named).
const char kLogNameCheck[] = R"(
import os, sys, time
for path in open(sys.argv[1]).read().splitlines():
    fields = os.path.basename(path).split(' ')
    local = time.localtime(os.path.getmtime(path))
    expected = time.strftime('%a %b %d %H', local).split(' ') + [str(local.tm_year)]
    got = fields[2:5] + [fields[5][:2], fields[7]]
    print('match' if got == expected else 'differ %s %s' % (got, expected))
)";

TEST_F(AbortReportTest, TheReportIsNamedByTheLocalTime) {
  const char *zones[] = {"UTC0", "IST-5:30", "NST3:30", "XYZ-13"};
  for (const char *zone : zones) {
    std::string user = Path(std::string("user-") + zone);
    SetVar("TZ", zone);
    EXPECT_EXIT(
        {
          std::filesystem::create_directories(user);
          SetEnvOverride_SYS(kOverrideQuarlex2_SYS, user.c_str());
          FatalError_SYS(0, "Named.");
        },
        testing::ExitedWithCode(1), "Named\\.");
  }
  // A death test's child makes its folders inside this test's folder.
  std::vector<std::string> logs;
  for (const char *zone : zones)
    for (const std::string &log : Reports(".log"))
      if (log.find(std::string("/user-") + zone + "/") != std::string::npos) logs.push_back(log);
  ASSERT_EQ(logs.size(), std::size(zones));
  for (size_t i = 0; i < logs.size(); ++i) {
    SetVar("TZ", zones[i]);
    std::vector<std::string> out = Python(kLogNameCheck, {logs[i]});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], "match") << logs[i];
  }
}

TEST_F(AbortReportTest, LevelTwoWritesNoDump) {
  EXPECT_EXIT(
      {
        std::filesystem::create_directories(Path("user"));
        SetEnvOverride_SYS(kOverrideQuarlex2_SYS, Path("user").c_str());
        WriteAbortReport_SYS("Memory Leak", "left", "rows", "", kReportFatal_SYS, nullptr);
      },
      testing::ExitedWithCode(1), "Memory Leak");
  ASSERT_EQ(Reports(".log").size(), 1u);
  EXPECT_TRUE(Reports(".mdmp").empty());
}

TEST_F(AbortReportTest, BeforeTheMachineStartsAReportIsTheMinimalOneOnStandardError) {
  EXPECT_EXIT(
      {
        sProcessAttach_SYS(nullptr, kDetachProcess_SYS, 0, 0);
        ProgrammingError_SYS("early.cpp", 3);
        FatalError_SYS(0, "Before the machine.");
      },
      testing::ExitedWithCode(1),
      "^Programming Error\n\nearly\\.cpp \\{3\\}\n"
      "Fatal Error\n\nBefore the machine\\.\n\nABNORMAL PROGRAM EXIT!\n$");
  // A process slot asked for before the start is fatal, not a recursion.
  EXPECT_EXIT(
      {
        sProcessAttach_SYS(nullptr, kDetachProcess_SYS, 0, 0);
        pLockProcessSlot_SYS(104);
      },
      testing::ExitedWithCode(1), "Unable to validate process object\\.\n\nABNORMAL PROGRAM EXIT!");
}

TEST_F(AbortReportTest, AReportThatFailsOrHangsStillEndsTheProcess) {
  // A fatal error inside the report: the minimal report, once.
  EXPECT_EXIT(
      {
        SetDumpHook_SYS([] { FatalError_SYS(0, "Inside the report."); });
        FatalError_SYS(0, "Outside.");
      },
      testing::ExitedWithCode(1), "^Fatal Error\n\nInside the report\\.\n\nABNORMAL PROGRAM EXIT!\n$");
  // A report that never finishes: the watchdog ends it.
  EXPECT_EXIT(
      {
        SetReportWatchdog_SYS(1);
        SetDumpHook_SYS([] {
          for (;;) port::Sleep(1000);
        });
        FatalError_SYS(0, "Stuck.");
      },
      testing::ExitedWithCode(1), "^Fatal Error\n\nStuck\\.\n\nABNORMAL PROGRAM EXIT!\n$");
}

TEST_F(AbortReportTest, ReporterGetsTheReportAndTheProgramGoesOn) {
  std::filesystem::create_directories(Path("inst/bin"));
  WriteFile(Path("inst/bin/zovabort.exe"), "#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/got\"\nexit 0\n");
  std::filesystem::permissions(Path("inst/bin/zovabort.exe"), std::filesystem::perms::owner_all);
  SetEnvOverride_SYS(kOverrideQuarlex_SYS, Path("inst").c_str());
  SetEnvOverride_SYS(kOverrideVevuzid_SYS, Path("temp").c_str());
  std::filesystem::create_directories(Path("temp"));
  {
    TRACE_FRAME();
    ProgrammingError_SYS("$Id: widget.cpp 4 $", 31);
  }
  EXPECT_EQ(ReadFile(Path("inst/bin/got")), Path("temp") + "/abortinfo.data");
  std::vector<std::string> records = ReadReport(Path("temp/abortinfo.data"));
  ASSERT_EQ(records.size(), 7u);
  EXPECT_EQ(records[0], "Programming Error");
  EXPECT_EQ(records[1], " widget.cpp 4 $ {31}");
  EXPECT_NE(records[2].find("TestBody"), std::string::npos);
  EXPECT_EQ(records[6], "ERROR");
  SetEnvOverride_SYS(kOverrideQuarlex_SYS, "");
  SetEnvOverride_SYS(kOverrideVevuzid_SYS, "");
}

// The names in the program's own folder's "aborts" folder, where no report
// may go.
std::set<std::string> BesideTheProgram() {
  std::set<std::string> names;
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  for (const auto &entry : std::filesystem::directory_iterator(program / "aborts", error))
    names.insert(entry.path().filename().string());
  return names;
}

// A report goes to the user folder's "aborts" folder, also when only the
// process environment names the user folder (the override's is checked
// above); without one, to the temp folder's (the user's private one when
// the platform names none); never beside the program.
TEST_F(AbortReportTest, AReportGoesBelowTheUserFolderElseTheTempFolderNeverBesideTheProgram) {
  struct Case {
    const char *name;
    const char *environment;   // the process environment's QUARLEX2
    const char *tempOverride;  // the process override of VEVUZID
    const char *expected;      // the folder holding "aborts"; null: the child's own folder
  };
  // Longer than a report's names can hold: it names no user folder.
  std::string deep(200, 'd');
  while (deep.size() < 1100) deep += "/" + std::string(200, 'd');
  const Case cases[] = {
      {"user folder from the environment", "env-user", nullptr, "env-user"},
      {"the platform's temp folder", nullptr, "platform-temp", "platform-temp"},
      {"the user's private temp folder", nullptr, nullptr, nullptr},
      {"a user folder too long to name", deep.c_str(), nullptr, nullptr},
  };
  const std::set<std::string> before = BesideTheProgram();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          // The run's user folder, which the child's registry names, is not
          // there; nor is a temp folder but the child's own through TMPDIR.
          port::RegKey key;
          if (port::RegOpenKey(port::RegRoot::LocalMachine, pcGetEnvString_SYS(2), &key) == port::RegStatus::Ok)
            port::RegDeleteValue(key, "QUARLEX2");
          SetVar("VEVUZID", nullptr);
          for (const char *folder : {c.environment, c.tempOverride})
            if (folder) std::filesystem::create_directories(Path(folder));
          if (c.environment) SetVar("QUARLEX2", Path(c.environment).c_str());
          if (c.tempOverride) SetEnvOverride_SYS(kOverrideVevuzid_SYS, Path(c.tempOverride).c_str());
          FatalError_SYS(0, "Placed.");
        },
        testing::ExitedWithCode(1), "Placed\\.\n\nABNORMAL PROGRAM EXIT! Generated [^\n]*/aborts/");
  }
  // Each child's folder lies in this test's folder: a report's place is
  // named by the folder holding its "aborts" folder, "" for the child's own.
  std::multiset<std::string> places, expected;
  for (const Case &c : cases) expected.insert(c.expected ? c.expected : "");
  for (const std::string &log : Reports(".log")) {
    const std::filesystem::path aborts = std::filesystem::path(log).parent_path();
    const std::filesystem::path holder = aborts.parent_path();
    EXPECT_EQ(aborts.filename(), "aborts") << log;
    if (holder.parent_path() == root_)
      places.insert("");
    else if (holder.parent_path().parent_path() == root_)
      places.insert(holder.filename().string());
    else
      places.insert(log);
  }
  EXPECT_EQ(places, expected);
  EXPECT_EQ(BesideTheProgram(), before);
}

// An exit that begins while a fatal report is under way does not end the
// process with its own status: another thread's exit waits for the report
// (here while the reporter runs, which waits for the process to end), and
// the reporting thread's own exit (here from the host's box) ends it with
// the report's status.
TEST_F(AbortReportTest, AnExitDuringAFatalReportEndsWithTheReportsStatus) {
  EXPECT_EXIT(
      {
        // The reporter tells through "ready" that it runs, then reads "gate"
        // until no one holds it open for writing: until this process ends.
        std::filesystem::create_directories(Path("inst/bin"));
        std::filesystem::create_directories(Path("temp"));
        ASSERT_EQ(mkfifo(Path("ready").c_str(), 0600), 0);
        ASSERT_EQ(mkfifo(Path("gate").c_str(), 0600), 0);
        WriteFile(Path("inst/bin/zovabort.exe"),
                  "#!/bin/sh\necho running > '" + Path("ready") + "'\nexec cat '" + Path("gate") + "' > /dev/null\n");
        std::filesystem::permissions(Path("inst/bin/zovabort.exe"), std::filesystem::perms::owner_all);
        SetEnvOverride_SYS(kOverrideQuarlex_SYS, Path("inst").c_str());
        SetEnvOverride_SYS(kOverrideVevuzid_SYS, Path("temp").c_str());
        ASSERT_GE(open(Path("gate").c_str(), O_RDWR | O_CLOEXEC), 0);  // open until the process ends
        std::thread([] { FatalError_SYS(0, "Reported."); }).detach();
        const int ready = open(Path("ready").c_str(), O_RDONLY | O_CLOEXEC);
        char word[8];
        ASSERT_GT(read(ready, word, sizeof word), 0);
        std::exit(0);
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EXIT(
      {
        SetAuthorizationMode_AP();
        SetAbortBox_SYS([](const char *, const char *) { std::exit(0); });
        FatalError_SYS(0, "Boxed.");
      },
      testing::ExitedWithCode(1), "Boxed\\.");
}

TEST_F(AbortReportTest, AbortNowEndsTheProcessOnlyForExactlyOne) {
  // The watcher looks at the value as soon as it starts, before it first
  // waits, and the end of the application object waits for its thread: the
  // value has been looked at when the release returns.
  for (const char *value : {"1 ", "01"}) {
    SetRegistryValue(kRegLocalMachine_SYS, pcGetEnvString_SYS(1), "ABORT_NOW", port::kRegSz, value);
    AP *ap = hCreateSharedAP("Setup", "1");
    ReleaseSharedAP(ap);
  }
  EXPECT_EXIT(
      {
        SetRegistryValue(kRegLocalMachine_SYS, pcGetEnvString_SYS(1), "ABORT_NOW", port::kRegSz, "1");
        hCreateSharedAP("Setup", "1");
        // The watcher's first look ends the process; the bound only guards
        // against one that never comes.
        port::Sleep(60000);
        std::_Exit(5);
      },
      testing::ExitedWithCode(1), "Abort Now Detected\\.");
}

// The platform threads a death test's child saw start and end.  They are
// counted again when the child's statics are destroyed: exit has then run
// its handlers and freed the registry's cache, so every watcher must have
// ended by then.
struct ChildThreads {
  std::atomic<int> expected{0};
  std::atomic<int> started{0};
  std::atomic<int> ended{0};
  port::Waitable *allStarted = nullptr;
  uint32_t process = 0;  // the child that counts them, not one forked from it
  ~ChildThreads() {
    if (process == port::ProcessId() && started.load() != ended.load())
      std::fprintf(stderr, "%d platform threads still run\n", started.load() - ended.load());
  }
} g_childThreads;

// Forks a process that ends the watchers (through the calls that end them
// with the application object, which stop them as exit does), then ends at
// once; tells on standard error when it does not end within the bound, which
// only guards against a stop that waits forever.  It ends through _exit: the
// sanitizer's leak check at exit takes the allocator's lock, which a thread
// of the parent may have held when it forked.
void ForkAndStopTheWatchers() {
  const pid_t child = fork();
  if (child == 0) {
    TermStackFlusherThread_SYS();
    TermAbortNowThread_SYS();
    _exit(0);
  }
  const int ended = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  pollfd done{ended, POLLIN, 0};
  int got = -1;
  for (auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(8); got < 0;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(guard - std::chrono::steady_clock::now()).count();
    got = ended >= 0 && left > 0 ? poll(&done, 1, static_cast<int>(left)) : 0;
    if (got < 0 && errno != EINTR) got = 0;
  }
  if (got == 0) {
    std::fprintf(stderr, "the forked process did not end\n");
    kill(child, SIGKILL);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (got > 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
    std::fprintf(stderr, "the forked process ended with status %d\n", status);
  if (ended >= 0) close(ended);
}

// A process may end through exit with its application object alive: exit
// stops and joins the watchers before it frees what they read.  The child
// tells on standard error that its watchers run, then ends; it must end with
// status 0 and nothing else on standard error, where the sanitizer reports
// a read of freed memory and the count above a watcher that outlived exit.
// A process forked from it (without exec) has none of the watchers' threads:
// stopping them there must not wait for them.
TEST_F(AbortReportTest, AProcessEndingWithItsWatchersRunningExitsCleanly) {
  struct Case {
    const char *flushPeriod;  // null: no stack flusher
    int threads;              // the watchers the application object starts
    bool forks;               // a process forked while they run stops them first
  } cases[] = {{nullptr, 1, false}, {"1", 2, false}, {"1", 2, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.threads << (c.forks ? " forked" : ""));
    EXPECT_EXIT(
        {
          std::filesystem::create_directories(Path("user"));
          SetEnvOverride_SYS(kOverrideQuarlex2_SYS, Path("user").c_str());
          if (c.flushPeriod) SetVar("QUARLEX_FLUSH_STACK", c.flushPeriod);
          g_childThreads.process = port::ProcessId();
          g_childThreads.expected = c.threads;
          g_childThreads.allStarted = port::CreateEvent(true, false);
          // The watchers are the only platform threads an application
          // object starts; the host's callbacks run as each starts and ends.
          SetThreadCallbacks_SYS(
              [] {
                sProcessAttach_SYS(nullptr, kAttachThread_SYS, 0, 0);
                if (++g_childThreads.started == g_childThreads.expected) port::SetEvent(g_childThreads.allStarted);
              },
              [] {
                sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0);
                ++g_childThreads.ended;
              });
          hCreateSharedAP("Setup", "1");
          port::WaitForOne(g_childThreads.allStarted, port::kInfinite);
          if (c.forks) ForkAndStopTheWatchers();
          std::fprintf(stderr, "%d watchers run\n", g_childThreads.started.load());
          std::exit(0);
        },
        testing::ExitedWithCode(0), "^" + std::to_string(c.threads) + " watchers run\n$");
  }
}

// Waits for the stack files the flusher makes in a folder to number count:
// those there once the folder is watched, then those closed after writing;
// the bound only guards against a flusher that never writes.  Returns the
// names seen.
std::set<std::string> WaitForStackFiles(const std::string &folder, size_t count) {
  std::set<std::string> names;
  const bool seen = testsupport::WaitForFolderChange(folder, [&](const std::string &name, bool closed) {
    if (name.empty() && !closed) {
      for (const auto &entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".stack") names.insert(entry.path().filename().string());
    } else if (closed && std::filesystem::path(name).extension() == ".stack") {
      names.insert(name);
    }
    return names.size() >= count;
  });
  EXPECT_TRUE(seen) << "stack files seen: " << names.size() << " of " << count << " in " << folder;
  return names;
}

// The tick count a stack file's name ends with: "<time>_<tick>.stack".
uint32_t TickOfStackFile(const std::string &path) {
  const std::string stem = std::filesystem::path(path).stem().string();
  return static_cast<uint32_t>(std::stoul(stem.substr(stem.rfind('_') + 1)));
}

TEST_F(AbortReportTest, StackFlusherWritesAtItsPeriod) {
  SetVar("QUARLEX2", Path("user").c_str());
  std::filesystem::create_directories(Path("user"));
  for (const char *period : {"0", "-5", "abc"}) {
    SetVar("QUARLEX_FLUSH_STACK", period);
    AP *ap = hCreateSharedAP("Setup", "1");
    ReleaseSharedAP(ap);
    EXPECT_FALSE(std::filesystem::exists(Path("user/stacks"))) << period;
  }
  // A period of one second: the flusher flushes at once, then after each
  // period.  Once a second file is begun, the end of the application object
  // wakes the flusher and waits for its thread, so that every flush begun is
  // complete when the end returns.  On a busy machine a third may begin
  // before the end reaches the flusher.
  std::filesystem::create_directories(Path("user/stacks"));
  SetVar("QUARLEX_FLUSH_STACK", "1");
  AP *ap = hCreateSharedAP("Setup", "1");
  WaitForStackFiles(Path("user/stacks"), 2);
  ReleaseSharedAP(ap);
  SetVar("QUARLEX_FLUSH_STACK", nullptr);
  std::vector<std::string> stacks = Reports(".stack");
  ASSERT_GE(stacks.size(), 2u);
  std::sort(stacks.begin(), stacks.end(),
            [](const std::string &a, const std::string &b) { return TickOfStackFile(a) < TickOfStackFile(b); });
  for (size_t i = 0; i < stacks.size(); ++i) {
    SCOPED_TRACE(stacks[i]);
    EXPECT_EQ(std::filesystem::path(stacks[i]).parent_path(), std::filesystem::path(Path("user/stacks")));
    EXPECT_EQ(ReadFile(stacks[i]).rfind("STACK INFO\n", 0), 0u);
    // The first flush was over before the second began, all while the
    // object was alive; a later one may meet the object ending, and then
    // has no pool to dump.
    if (i == 0) {
      EXPECT_EQ(ReadFile(stacks[i] + "_mp").rfind("MP Object Size", 0), 0u);
    }
    // Never before its period: the ticks in the names are the flushes'.
    if (i > 0) {
      EXPECT_GE(TickOfStackFile(stacks[i]) - TickOfStackFile(stacks[i - 1]), 1000u);
    }
  }
}

}  // namespace
