// A fatal report finishes while other threads are busy in the places that
// used to stop it: one reads the registry, one keeps taking the allocator's
// lock, one sits in a trace frame.  Every kind of fatal end then gives the
// fatal status and a complete report file.  Run with --gtest_repeat=100 to
// try it many times.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cfenv>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "isolated_fixture.h"
#include "port/port_fault.h"
#include "report_reader.h"

namespace {

std::atomic<int> g_inLoop{0};  // busy threads that have gone once round their loops
volatile double g_divisor = 0.0;
volatile int g_sink = 0;

// Called at the end of each round; counts the thread in once.
void InLoop(bool &counted) {
  if (counted) return;
  counted = true;
  g_inLoop.fetch_add(1);
  g_inLoop.notify_all();
}

void RegistryReader(void *) {
  char value[1040];
  for (bool counted = false;; InLoop(counted))
    sRegistryGetVal_SYS(kRegLocalMachine_SYS, pcGetEnvString_SYS(1), "ABORT_NOW", kRegString_SYS, value,
                        sizeof value);
}

void AllocatorUser(void *) {
  for (bool counted = false;; InLoop(counted)) {
    struct mallinfo2 info = mallinfo2();
    g_sink = static_cast<int>(info.arena & 1);
    void *block = std::malloc(64 + (info.arena & 255));
    std::free(block);
    port::Sleep(0);
  }
}

__attribute__((noinline)) void BusyInsideATraceFrame() {
  TRACE_FRAME();
  for (bool counted = false;; InLoop(counted)) {
    TraceFrame inner("BusyInnerFrame", __FILE__, __LINE__, nullptr);
    port::Sleep(0);  // where a sanitizer that defers signals delivers them
  }
}

void TraceFramer(void *) { BusyInsideATraceFrame(); }

__attribute__((noinline, no_sanitize("address", "undefined"))) void ReadNull(volatile int *where) {
  g_sink = *where;
}

__attribute__((noinline)) double Divide() { return 1.0 / g_divisor; }

void StartBusyThreads() {
  for (THREADFUNC_SYS function : {RegistryReader, AllocatorUser, TraceFramer}) {
    int32_t id = 0;
    HTHREAD_SYS handle = nullptr;
    if (sCreateThread_SYS(0, nullptr, function, &id, &handle) != 0) std::_Exit(7);
  }
  // Each thread's count wakes this one.
  for (int in = g_inLoop.load(); in < 3; in = g_inLoop.load()) g_inLoop.wait(in);
}

class BusyFatalTest : public IsolatedTest {
protected:
  // Each case reports below its own user folder.
  std::vector<std::string> Reports(const std::string &user) {
    std::vector<std::string> found;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root_))
      if (entry.path().extension() == ".log" && entry.path().string().find("/" + user + "/") != std::string::npos)
        found.push_back(entry.path().string());
    return found;
  }
};

TEST_F(BusyFatalTest, EveryFatalKindFinishesWithTheFatalStatusAndACompleteReport) {
  struct Case {
    const char *user;
    const char *caption;
    void (*fatal)();
  } cases[] = {
      {"assertion", "Assertion Failed", [] { Assert_SYS(g_sink == 12345); }},
      {"fatal", "Fatal Error", [] { FatalError_SYS(0, "Busy threads."); }},
      {"segv", "Exception", [] { ReadNull(nullptr); }},
      {"fptrap", "Float Exception",
       [] {
         SetTestMode_SYS(1);
         feenableexcept(FE_DIVBYZERO);
         g_sink = Divide() > 0;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.user);
    EXPECT_EXIT(
        {
          // The reporting thread's frame, made before the busy threads make
          // theirs, sits in the first cell.
          TraceFrame frame("ReportingThread", __FILE__, __LINE__, nullptr);
          std::filesystem::create_directories(Path(c.user));
          SetEnvOverride_SYS(kOverrideQuarlex2_SYS, Path(c.user).c_str());
          port::SetUnhandledExceptionFilter(ExceptionFilter_SYS);
          StartBusyThreads();
          c.fatal();
          std::_Exit(9);
        },
        testing::ExitedWithCode(1), std::string(c.caption) + "\n\n(.|\n)*\nABNORMAL PROGRAM EXIT! Generated ");
  }
  // Checked once every case has run: a death test's child runs the test
  // again up to its own case.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.user);
    std::vector<std::string> reports = Reports(c.user);
    ASSERT_EQ(reports.size(), 1u);
    std::vector<std::string> records = ReadReport(reports[0]);
    ASSERT_EQ(records.size(), 7u);
    EXPECT_EQ(records[0], c.caption);
    EXPECT_EQ(records[6], "TERMINATE");
    // The parked threads' stacks are in.
    EXPECT_NE(records[2].find("BusyInsideATraceFrame"), std::string::npos) << records[2];
    EXPECT_NE(records[2].find("[Thread 0] (Current)\n\nReportingThread"), std::string::npos) << records[2];
    EXPECT_NE(records[2].find("AbortCode="), std::string::npos);
  }
}

}  // namespace
