// The stack of running scripts and the processing-lineage records of runs:
// nesting, other threads, the abnormal-exit report.
#include <atomic>
#include <barrier>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gs/gs.h"
#include "gx_fixture.h"
#include "report_reader.h"

namespace {

// What the library functions saw: the lineage names in the order of the
// calls, and answers from other threads.
std::vector<std::string> g_seen;
// Starts as pointer value 1, not null, so a test can tell that the other thread really wrote null
// into it. SetUp resets it for each test.
StackLineage *g_otherThreadSaw = reinterpret_cast<StackLineage *>(1);
// Holds -1 until iLineage_T has stored the running-script count.
int32_t g_running = -1;
// Points at the barrier of the two-thread test only while that test runs, and is null otherwise.
std::barrier<> *g_meeting = nullptr;
// Atomic because both script threads may raise it at once.
std::atomic<int> g_met{0};

std::string Utf8(const std::u16string &text) { return sFromWide_GS(text); }

// Records the current lineage as "name|title|description", or "none" if there is no lineage. It
// then asks for the lineage from a new thread, and finally stores how many scripts are running.
int32_t iLineage_T(GXX *) {
  StackLineage *lineage = pGetCurrentLineage_GX();
  g_seen.push_back(lineage ? Utf8(lineage->wsName) + "|" + Utf8(lineage->wsTitle) + "|" +
                                 Utf8(lineage->wsDescription)
                           : "none");
  // The join happens before the test reads g_otherThreadSaw, so the write is visible to it.
  std::thread other([] { g_otherThreadSaw = pGetCurrentLineage_GX(); });
  other.join();
  g_running = lRunningScripts_GX();
  return 0;
}
// Runs the script named by its text argument through the caller's runner. The run's status becomes
// the function's result, and the script's own result is dropped.
int32_t iNested_T(GXX *gxx, void *name) {
  int32_t result = 0;
  return sRunGXX_GXP(gxx->hGXP, static_cast<const char *>(name), "", &result);
}
// Fails an assertion, which ends the process; the abnormal-exit test relies on this to get its
// report.
int32_t iDie_T(GXX *) {
  Assert_SYS(false);
  return 0;
}
// Two scripts on two threads meet here: both are running.
int32_t iMeet_T(GXX *) {
  // The first wait makes sure both scripts are inside their runs before either of them counts.
  g_meeting->arrive_and_wait();
  const int32_t running = lRunningScripts_GX();
  StackLineage *lineage = pGetCurrentLineage_GX();
  const std::string name = lineage ? Utf8(lineage->wsName) : "none";
  // The second wait keeps each run going until the other has counted, so neither count can drop to
  // 1 early.
  g_meeting->arrive_and_wait();
  if (running == 2 && (name == "left.gx" || name == "right.gx")) ++g_met;
  return 0;
}

// Make's section 202 lists these names in this order, so the scripts call them as functions 0 to
// 3.
const StaticLinkEntry kLineageLibrary[] = {
    {"iLineage_T", reinterpret_cast<void (*)()>(iLineage_T)},
    {"iNested_T", reinterpret_cast<void (*)()>(iNested_T)},
    {"iDie_T", reinterpret_cast<void (*)()>(iDie_T)},
    {"iMeet_T", reinterpret_cast<void (*)()>(iMeet_T)},
    {nullptr, nullptr},
};

class GxLineageTest : public GxTest {
protected:
  void SetUp() override {
    GxTest::SetUp();
    // Adds this table to module 0 beside the fixture's library table.
    ASSERT_EQ(sAddModule_GXP(gxp_, kLibraryModule_GXP, kLineageLibrary), 0);
    // These globals live at file scope, so each test starts them from known values.
    g_seen.clear();
    g_otherThreadSaw = reinterpret_cast<StackLineage *>(1);
    g_running = -1;
  }
  // A script with a 16-byte text at 16 (the argument of iNested_T), whose
  // code is the assembler's; its title is given.
  std::string Make(const std::string &name, const std::string &title, const std::string &text,
                   const std::string &code) {
    // Hex-encodes the text and pads it to 32 digits, giving 16 bytes. For example, "inner.gx"
    // gives 16 digits plus 16 zeros, so the name ends in zero bytes; a text longer than 16 bytes
    // is cut off.
    std::string hex;
    for (unsigned char c : text) {
      char two[3];
      std::snprintf(two, sizeof two, "%02X", c);
      hex += two;
    }
    hex.resize(32, '0');
    // The data is 16 zero bytes followed by the text at offset 16, where symbol "s" lies. In the
    // code, opcode 4 calls the function whose index comes first, with its result at 8 and its
    // arguments after that; the last number is the line.
    return Assemble1(name, Script({{100, R"({"kind":100,"text":")" + title + "\"}"},
                                   {200, R"({"kind":200,"zero":0,"data":")" + std::string(32, '0') + hex + "\"}"},
                                   {300, R"({"kind":300,"elements":[[0,0,"v"],[0,8,"r"],[2,16,"s"]]})"},
                                   {202, R"({"kind":202,"elements":[["iLineage_T",0,0],["iNested_T",0,1],
                                             ["iDie_T",0,0],["iMeet_T",0,0]]})"},
                                   {201, R"({"kind":201,"code":)" + code + "}"}}));
  }
};

TEST_F(GxLineageTest, ARunsLineageIsFoundOnItsThreadOnly) {
  const std::string path = Make("one.gx", "One", "", R"([[4,[0,8],3],[0,[],4]])");
  int32_t result = -1;
  EXPECT_EQ(sRunGXX_GXP(gxp_, path.c_str(), "", &result), 0) << LastMessage();
  EXPECT_EQ(g_seen, std::vector<std::string>{"one.gx|One|Demo description"});
  EXPECT_EQ(g_otherThreadSaw, nullptr);
  EXPECT_EQ(g_running, 1);
  EXPECT_EQ(pGetCurrentLineage_GX(), nullptr);
  EXPECT_EQ(lRunningScripts_GX(), 0);
}

TEST_F(GxLineageTest, ANestedRunHidesTheOuterLineageWhileItLasts) {
  // Only its file is needed: outer.gx names it through its text "inner.gx".
  Make("inner.gx", "Inner", "", R"([[4,[0,8],3],[0,[],4]])");
  const std::string outer = Make("outer.gx", "Outer", "inner.gx",
                                 R"([[4,[0,8],3],[4,[1,8,16],4],[4,[0,8],5],[0,[],6]])");
  int32_t result = -1;
  EXPECT_EQ(sRunGXX_GXP(gxp_, outer.c_str(), Path("").c_str(), &result), 0) << LastMessage();
  EXPECT_EQ(g_seen, (std::vector<std::string>{"outer.gx|Outer|Demo description", "inner.gx|Inner|Demo description",
                                              "outer.gx|Outer|Demo description"}));
  EXPECT_EQ(pGetCurrentLineage_GX(), nullptr);
}

TEST_F(GxLineageTest, ARecordInTestSystemModeCarriesTheFixedValues) {
  // Test-system mode makes the record take fixed version, user, date and time values.
  SetTestSystemMode_SYS(1);
  {
    StackLineage lineage(u"process");
    EXPECT_EQ(pGetCurrentLineage_GX(), &lineage);
    EXPECT_EQ(lineage.wsName, u"process");
    EXPECT_EQ(lineage.wsVersion, u"TestingVersion");
    EXPECT_EQ(lineage.wsUser, u"TestingSystem\\Tester");
    EXPECT_EQ(lineage.dDate, 2003.0);
    EXPECT_EQ(lineage.dTime, 12.0);
    EXPECT_TRUE(lineage.wsTitle.empty() && lineage.wsDescription.empty());
    EXPECT_TRUE(lineage.mapParameters.empty() && lineage.mapSources.empty());
    EXPECT_EQ(lineage.pStack, pEnsureIStackTLS_SYS());
  }
  EXPECT_EQ(pGetCurrentLineage_GX(), nullptr);
  // Back in normal mode, the record carries the real version text.
  SetTestSystemMode_SYS(0);
  StackLineage normal(u"p");
  EXPECT_EQ(normal.wsVersion, u"Version 7.0 (J7)");
}

TEST_F(GxLineageTest, ARecordLeavesWithItsOwnEntryWhateverLiesAboveIt) {
  IStack *stack = pEnsureIStackTLS_SYS();
  const size_t before = static_cast<size_t>(stack->End() - stack->Begin());
  // The stack grows by four here: outer, 41, inner, 42.
  auto outer = std::make_unique<StackLineage>(u"outer");
  stack->Push(boost::any(41));
  auto inner = std::make_unique<StackLineage>(u"inner");
  stack->Push(boost::any(42));
  // Removing outer takes out its own entry from below the others, which leaves inner, 41 and 42
  // and a size of before + 3.
  outer.reset();
  EXPECT_EQ(pGetCurrentLineage_GX(), inner.get());
  ASSERT_EQ(static_cast<size_t>(stack->End() - stack->Begin()), before + 3);
  EXPECT_EQ(boost::any_cast<int>(*(stack->RBegin())), 42);
  // Reading down from the top, the stack holds 42, then inner, then 41.
  EXPECT_EQ(boost::any_cast<int>(*(stack->RBegin() + 2)), 41);
  inner.reset();
  EXPECT_EQ(pGetCurrentLineage_GX(), nullptr);
  // The destructors leave the plain values in place, so the test pops them itself.
  stack->Pop();
  stack->Pop();
  EXPECT_EQ(static_cast<size_t>(stack->End() - stack->Begin()), before);
}

TEST_F(GxLineageTest, ScriptsOnTwoThreadsShareTheStackOfRunningScripts) {
  const std::string left = Make("left.gx", "L", "", R"([[4,[3,8],3],[0,[],4]])");
  const std::string right = Make("right.gx", "R", "", R"([[4,[3,8],3],[0,[],4]])");
  // Fixed dates: the lineage records of both threads then never ask the C
  // library for the local time, whose own lock the thread checker cannot see.
  SetTestSystemMode_SYS(1);
  std::barrier<> meeting(2);
  g_meeting = &meeting;
  g_met = 0;
  int32_t results[2] = {0, 0};
  // Preset to -1 so that a thread which never reached the run shows up as a failure.
  int16_t statuses[2] = {-1, -1};
  auto run = [&](int i, const std::string &path) {
    // Each thread registers with the system layer before it makes its own runner, and detaches
    // after destroying it.
    sProcessAttach_SYS(nullptr, kAttachThread_SYS, 0, 0);
    GXP *gxp = hCreat_GXP(ap_, ini_);
    sAddModule_GXP(gxp, kLibraryModule_GXP, kLineageLibrary);
    statuses[i] = sRunGXX_GXP(gxp, path.c_str(), "", &results[i]);
    Destr_GXP(gxp);
    sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0);
  };
  std::thread a(run, 0, left);
  std::thread b(run, 1, right);
  a.join();
  b.join();
  // The barrier is local to this test, so the global must not keep pointing at it.
  g_meeting = nullptr;
  EXPECT_EQ(statuses[0], 0);
  EXPECT_EQ(statuses[1], 0);
  // A count of 2 means each script saw two running scripts and a lineage named left.gx or
  // right.gx.
  EXPECT_EQ(g_met, 2);
  EXPECT_EQ(lRunningScripts_GX(), 0);
}

TEST_F(GxLineageTest, TheAbnormalExitReportListsTheRunningScriptsOuterFirst) {
  Make("inner.gx", "Inner", "", R"([[4,[2,8],7],[0,[],8]])");
  const std::string outer = Make("outer.gx", "Outer", "inner.gx", R"([[4,[1,8,16],3],[0,[],4]])");
  // The child process points the override at a folder inside the test's folder, so the report is
  // found by the recursive search below.
  EXPECT_EXIT(
      {
        std::filesystem::create_directories(Path("user"));
        SetEnvOverride_SYS(kOverrideQuarlex2_SYS, Path("user").c_str());
        int32_t result = 0;
        sRunGXX_GXP(gxp_, outer.c_str(), Path("").c_str(), &result);
      },
      testing::ExitedWithCode(1), "Assertion Failed");
  std::string text;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(Path("")))
    if (entry.path().extension() == ".log")
      for (const std::string &record : ReadReport(entry.path().string())) text += record;
  // The stack section starts at this header, and both entries are searched for only after it.
  const size_t stack = text.find("\n[GX Stack]\n\n");
  ASSERT_NE(stack, std::string::npos) << text;
  // The child ran in a folder of its own: the names are compared from
  // their file-name parts on.
  const size_t outerAt = text.find("/outer.gx(line=3 opcode=4)\n Function = iNested_T(s=\"inner.gx\")", stack);
  const size_t innerAt = text.find("GX = inner.gx(line=7 opcode=4)\n Function = iDie_T()", stack);
  EXPECT_NE(outerAt, std::string::npos) << text.substr(stack);
  EXPECT_NE(innerAt, std::string::npos) << text.substr(stack);
  // The outer entry must come before the inner one in the report.
  EXPECT_LT(outerAt, innerAt);
}

}  // namespace
