#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "isolated_fixture.h"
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

TEST_F(AbortReportTest, AbortNowEndsTheProcessOnlyForExactlyOne) {
  for (const char *value : {"1 ", "01"}) {
    SetRegistryValue(kRegLocalMachine_SYS, pcGetEnvString_SYS(1), "ABORT_NOW", port::kRegSz, value);
    AP *ap = hCreateSharedAP("Setup", "1");
    port::Sleep(20);
    ReleaseSharedAP(ap);
  }
  EXPECT_EXIT(
      {
        SetRegistryValue(kRegLocalMachine_SYS, pcGetEnvString_SYS(1), "ABORT_NOW", port::kRegSz, "1");
        hCreateSharedAP("Setup", "1");
        port::Sleep(6000);
        std::_Exit(5);
      },
      testing::ExitedWithCode(1), "Abort Now Detected\\.");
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
  SetVar("QUARLEX_FLUSH_STACK", "2");
  AP *ap = hCreateSharedAP("Setup", "1");
  // The first flush happens at once.
  std::vector<std::string> stacks;
  for (int i = 0; i < 500 && stacks.size() < 1; ++i) {
    port::Sleep(10);
    stacks = Reports(".stack");
  }
  ReleaseSharedAP(ap);
  SetVar("QUARLEX_FLUSH_STACK", nullptr);
  ASSERT_FALSE(stacks.empty());
  EXPECT_EQ(ReadFile(stacks[0]).rfind("STACK INFO\n", 0), 0u);
  EXPECT_TRUE(std::filesystem::exists(stacks[0] + "_mp"));
}

}  // namespace
