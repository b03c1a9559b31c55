// The script debugger's entry points: a recording debugger attached to the
// application object sees every stepped instruction with its file, line and
// the run's cookie, the end of every run however it ended, and its release
// when the application object goes.
#include <string>
#include <vector>

#include "gx_run_fixture.h"

namespace {

struct StepCall {
  GX *gx;
  std::string file;
  int32_t line;
  int32_t cookie;
};

struct Recorder {
  GXDEBUGGER_AP entries;
  std::vector<StepCall> steps;
  std::vector<GXDEBUGGER_AP *> ends;
  std::vector<GXDEBUGGER_AP *> releases;
  // At each end: the steps seen so far, the runs still on the stack of
  // running scripts and whether the run's lineage record is still current.
  std::vector<size_t> stepsAtEnd;
  std::vector<int32_t> runningAtEnd;
  std::vector<bool> lineageAtEnd;
};
Recorder *g_recorder = nullptr;

// The cookie is the debugger's own: it counts the steps of a run.
void OnStep(GX *gx, const char *file, int32_t line, int32_t *cookie) {
  g_recorder->steps.push_back({gx, file ? file : "(null)", line, *cookie});
  ++*cookie;
}
void OnEnd(GXDEBUGGER_AP *debugger) {
  g_recorder->ends.push_back(debugger);
  g_recorder->stepsAtEnd.push_back(g_recorder->steps.size());
  g_recorder->runningAtEnd.push_back(lRunningScripts_GX());
  g_recorder->lineageAtEnd.push_back(pGetCurrentLineage_GX() != nullptr);
}
void OnRelease(GXDEBUGGER_AP *debugger) { g_recorder->releases.push_back(debugger); }

// A host whose check for a cancel always answers yes.
int16_t OnProgress(void *, int16_t) { return 0; }
void OnName(void *, int32_t, const char *, int16_t) {}
void OnUpdate(void *, int32_t, int16_t) {}
void OnUpdateL(void *, int32_t, int32_t, int32_t) {}
int16_t OnCheckStop(void *, int32_t) { return 1; }

class GxDebugTest : public GxRunTest {
protected:
  void SetUp() override {
    GxRunTest::SetUp();
    recorder_.entries = {OnRelease, OnStep, OnEnd};
    g_recorder = &recorder_;
    EXPECT_EQ(pGetGXDebugger_AP(ap_), nullptr) << "the application object starts without a debugger";
    SetGXDebugger_AP(ap_, &recorder_.entries);
  }
  void TearDown() override {
    SetGXDebugger_AP(ap_, nullptr);
    SetProg_AP(ap_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    GxRunTest::TearDown();
    g_recorder = nullptr;
  }

  // Assembles and loads a script of 16 data bytes (ints at 0, 4, 8, 12,
  // typed by a lookup table so that any code loads) with the code given as
  // the assembler's JSON instruction list.
  GX *LoadCode(const std::string &code) {
    if (gx_) Destr_GX(gx_);
    gx_ = nullptr;
    const std::string path = Assemble1("debug" + std::to_string(files_++) + ".gx",
                                       Script({{200, R"({"kind":200,"zero":16,"data":""})"},
                                               {205, R"({"kind":205,"elements":[]})"},
                                               {300, R"({"kind":300,"elements":[]})"},
                                               {201, R"({"kind":201,"code":)" + code + "}"}}));
    gx_ = hCreat_GX(gxp_, path.c_str());
    EXPECT_NE(gx_, nullptr) << LastMessage();
    return gx_;
  }

  Recorder recorder_{};
};

// Data: a counter at 0, the step 1 at 4, the limit 3 at 8, a condition at
// 12.  The loop counts to the limit: its conditional jump back (opcode 2)
// is never stepped, the jump on a false condition (opcode 3) is.
const char *const kLoop = R"([[11,[0,0,4],10],[17,[12,0,8],11],[2,[0,12],12],[3,[56,12],13],[0,[],14]])";

struct RunRow {
  const char *what;
  std::string code;
  bool cancel;
  int16_t status;
  std::vector<int32_t> lines;
  std::vector<int> errors;
};

TEST_F(GxDebugTest, EveryRunStepsItsInstructionsWithAFreshCookieAndEndsOnce) {
  const RunRow rows[] = {
      {"loop to its end", kLoop, false, 0, {10, 11, 10, 11, 10, 11, 13, 14}, {}},
      {"bad jump", R"([[11,[0,0,4],20],[1,[2],21],[0,[],22]])", false, 1, {20, 21}, {21022}},
      {"division by zero", R"([[14,[0,4,12],30],[0,[],31]])", false, 1, {30}, {21029}},
      {"cancel at a call", R"([[11,[0,0,4],40],[4,[0,8,0,4],41],[0,[],42]])", true, 1, {40, 41}, {}},
      {"code ends after an unstepped jump", R"([[2,[0,12],50]])", false, 1, {}, {21022}},
      {"line 65535", R"([[0,[],65535]])", false, 0, {65535}, {}},
  };
  for (const RunRow &row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_NE(LoadCode(row.code), nullptr);
    const std::string file = szName_GXF(gx_->hGXF);
    if (row.cancel) SetProg_AP(ap_, nullptr, OnProgress, OnName, OnUpdate, OnUpdateL, OnCheckStop, nullptr, nullptr, nullptr);
    recorder_.steps.clear();
    recorder_.ends.clear();
    recorder_.stepsAtEnd.clear();
    recorder_.runningAtEnd.clear();
    recorder_.lineageAtEnd.clear();
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE("run " + std::to_string(run));
      const size_t before = recorder_.steps.size();
      PutInt(0, 0);
      PutInt(4, 1);
      PutInt(8, 3);
      PutInt(12, 0);
      EXPECT_EQ(Execute(), row.status);
      EXPECT_EQ(Errors(), row.errors);
      ASSERT_EQ(recorder_.steps.size() - before, row.lines.size());
      for (size_t i = 0; i < row.lines.size(); ++i) {
        const StepCall &step = recorder_.steps[before + i];
        EXPECT_EQ(step.gx, gx_);
        EXPECT_EQ(step.file, file);
        EXPECT_EQ(step.line, row.lines[i]) << "step " << i;
        EXPECT_EQ(step.cookie, static_cast<int32_t>(i)) << "the cookie persists within the run only";
      }
      ASSERT_EQ(recorder_.ends.size(), static_cast<size_t>(run + 1)) << "one end per run";
      EXPECT_EQ(recorder_.ends.back(), &recorder_.entries);
      EXPECT_EQ(recorder_.stepsAtEnd.back(), recorder_.steps.size()) << "end comes after the last step";
      EXPECT_EQ(recorder_.runningAtEnd.back(), 1) << "end comes before the run leaves the stack";
      EXPECT_TRUE(recorder_.lineageAtEnd.back()) << "end comes before the lineage record goes";
    }
    EXPECT_EQ(lRunningScripts_GX(), 0);
    EXPECT_EQ(pGetCurrentLineage_GX(), nullptr);
    SetProg_AP(ap_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  EXPECT_TRUE(recorder_.releases.empty());
}

TEST_F(GxDebugTest, ARunWithoutADebuggerCallsNothingAndOneAttachedLaterSeesWholeRuns) {
  ASSERT_NE(LoadCode(kLoop), nullptr);
  PutInt(4, 1);
  PutInt(8, 3);
  SetGXDebugger_AP(ap_, nullptr);
  EXPECT_EQ(Execute(), 0);
  EXPECT_EQ(Int(0), 3);
  EXPECT_TRUE(recorder_.steps.empty());
  EXPECT_TRUE(recorder_.ends.empty());

  SetGXDebugger_AP(ap_, &recorder_.entries);
  EXPECT_EQ(pGetGXDebugger_AP(ap_), &recorder_.entries);
  PutInt(0, 0);
  EXPECT_EQ(Execute(), 0);
  EXPECT_EQ(recorder_.steps.size(), 8u);
  EXPECT_EQ(recorder_.ends.size(), 1u);
}

// The application object releases its debugger once when it is destroyed,
// and not one that was detached before.
class GxDebuggerReleaseTest : public IsolatedTest {};

TEST_F(GxDebuggerReleaseTest, TheApplicationObjectReleasesItsDebuggerOnceWhenDestroyed) {
  Recorder recorder{};
  recorder.entries = {OnRelease, OnStep, OnEnd};
  g_recorder = &recorder;
  for (bool detach : {false, true}) {
    SCOPED_TRACE(detach ? "detached first" : "attached");
    recorder.releases.clear();
    AP *ap = hCreateSharedAP("Debugger Test", "1");
    ASSERT_NE(ap, nullptr);
    ASSERT_EQ(lSharedCount_AP(), 1) << "the test holds the only reference";
    EXPECT_EQ(pGetGXDebugger_AP(ap), nullptr);
    SetGXDebugger_AP(ap, &recorder.entries);
    if (detach) SetGXDebugger_AP(ap, nullptr);
    EXPECT_TRUE(recorder.releases.empty()) << "attaching and detaching release nothing";
    ReleaseSharedAP(ap);
    EXPECT_EQ(lSharedCount_AP(), 0);
    EXPECT_EQ(recorder.releases, detach ? std::vector<GXDEBUGGER_AP *>{} : std::vector<GXDEBUGGER_AP *>{&recorder.entries});
  }
  EXPECT_TRUE(recorder.steps.empty());
  EXPECT_TRUE(recorder.ends.empty());
  g_recorder = nullptr;
}

}  // namespace
