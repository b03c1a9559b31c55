// Library calls from scripts: how arguments and results travel, the
// checks of the call instruction, terminate requests and lazy binding.
#include <cstring>
#include <string>

#include "gx_run_fixture.h"

namespace {

using gxtest::H;

int16_t g_terminateCode = 0;
void *g_stringArg = nullptr;
GX *g_stringGX = nullptr;
int g_cleanups = 0;

int32_t iSeven_T(GXX *, void *a) {
  *static_cast<int32_t *>(a) = 7;
  return 99;
}
double rHalf_T(GXX *, void *a) { return *static_cast<double *>(a) / 2; }
int32_t iNone_T(GXX *) { return 42; }
int32_t iStr_T(GXX *gxx, void *s) {
  g_stringArg = s;
  g_stringGX = gxx->hGX;
  return 0;
}
int32_t iTerm_T(GXX *gxx) {
  TerminateWrapper_GXX(gxx, g_terminateCode, "stop");
  return 0;
}
void Cleanup(GXPCLEANUP *, void *, void *) { ++g_cleanups; }
int32_t iResult_T(GXX *gxx) {
  gxx->lResult = 1234;
  static int resource;
  EXPECT_NE(AddResource_GXX(gxx, &resource, nullptr, Cleanup, 0), 0);
  return 0;
}
// Rewrites the running script: the target of the conditional jump at word 8
// becomes 2, which is no target, and the limit at 12 becomes 100.
int32_t iFlip_T(GXX *gxx) {
  const uint32_t target = 2;
  std::memcpy(gxx->hGX->pCode + 9 * 4, &target, 4);
  const int32_t limit = 100;
  std::memcpy(gxx->hGX->pData + 12, &limit, 4);
  return 0;
}

const StaticLinkEntry kCallLibrary[] = {
    {"iSeven_T", reinterpret_cast<void (*)()>(iSeven_T)},
    {"rHalf_T", reinterpret_cast<void (*)()>(rHalf_T)},
    {"iNone_T", reinterpret_cast<void (*)()>(iNone_T)},
    {"iStr_T", reinterpret_cast<void (*)()>(iStr_T)},
    {"iTerm_T", reinterpret_cast<void (*)()>(iTerm_T)},
    {"iResult_T", reinterpret_cast<void (*)()>(iResult_T)},
    {"iFlip_T", reinterpret_cast<void (*)()>(iFlip_T)},
    {nullptr, nullptr},
};

// Function indexes of the scripts below.
enum : uint32_t { kSeven, kHalf, kNone, kStr, kTerm, kResult, kMissing };
const char kFunctions[] = R"([["iSeven_T",0,1],["rHalf_T",0,257],["iNone_T",0,0],["iStr_T",0,1],
                              ["iTerm_T",0,0],["iResult_T",0,0],["Missing",1,0]])";
const char kModules[] = R"([["lib"],["app"]])";

class GxCallTest : public GxRunTest {
protected:
  void SetUp() override {
    GxRunTest::SetUp();
    ASSERT_EQ(sAddModule_GXP(gxp_, kLibraryModule_GXP, kCallLibrary), 0);
    g_terminateCode = 0;
    g_stringArg = nullptr;
    g_cleanups = 0;
  }
  // A script typed by its symbol and static tables: int variable v at 0, a
  // static int constant 5 at 4, int r at 8, the text "hello" at 16, real
  // variable d (5.0) at 32, real dr at 40.  The code is the assembler's.
  GX *LoadTyped(const std::string &code) {
    if (gx_) Destr_GX(gx_);
    gx_ = nullptr;
    const std::string data = "00000000" "05000000" "00000000" "00000000"
                             "68656C6C6F000000" "0000000000000000"
                             "0000000000001440" "0000000000000000";
    const std::string path = Assemble1(
        "typed" + std::to_string(files_++) + ".gx",
        Script({{200, R"({"kind":200,"zero":0,"data":")" + data + "\"}"},
                {300, R"({"kind":300,"elements":[[0,0,"v"],[0,8,"r"],[2,16,"s"],[1,32,"d"],[1,40,"dr"]]})"},
                {302, R"({"kind":302,"elements":[[0,4]]})"},
                {202, std::string(R"({"kind":202,"elements":)") + kFunctions + "}"},
                {204, std::string(R"({"kind":204,"elements":)") + kModules + "}"},
                {201, R"({"kind":201,"code":)" + code + "}"}}));
    gx_ = hCreat_GX(gxp_, path.c_str());
    EXPECT_NE(gx_, nullptr) << LastMessage();
    return gx_;
  }
};

TEST_F(GxCallTest, VariablesTakeTheFunctionsChangesAndConstantsKeepTheirValues) {
  ASSERT_NE(LoadTyped(R"([[4,[0,8,0],3],[4,[0,8,4],4],[0,[],5]])"), nullptr);
  EXPECT_EQ(Execute(), 0) << LastMessage();
  EXPECT_EQ(Int(0), 7);
  EXPECT_EQ(Int(4), 5);
  EXPECT_EQ(Int(8), 99);
}

TEST_F(GxCallTest, TheResultIsStoredBeforeTheArgumentsAreCopiedBack) {
  ASSERT_NE(LoadTyped(R"([[4,[0,0,0],3],[0,[],5]])"), nullptr);
  EXPECT_EQ(Execute(), 0) << LastMessage();
  EXPECT_EQ(Int(0), 7);
}

TEST_F(GxCallTest, AStringArrivesAsItsAddressInTheData) {
  ASSERT_NE(LoadTyped(R"([[4,[3,8,16],3],[0,[],5]])"), nullptr);
  EXPECT_EQ(Execute(), 0) << LastMessage();
  EXPECT_EQ(g_stringGX, gx_);
  EXPECT_EQ(g_stringArg, gx_->pData + 16);
  EXPECT_STREQ(static_cast<const char *>(g_stringArg), "hello");
}

TEST_F(GxCallTest, CallsWithoutArgumentsAndWithARealResult) {
  ASSERT_NE(LoadTyped(R"([[4,[2,8],3],[132,[1,40,32],4],[0,[],5]])"), nullptr);
  EXPECT_EQ(Execute(), 0) << LastMessage();
  EXPECT_EQ(Int(8), 42);
  EXPECT_EQ(Real(40), 2.5);
  EXPECT_EQ(Real(32), 5.0);
}

TEST_F(GxCallTest, TheResultWordAndTheRunsResourcesEndWithTheRun) {
  ASSERT_NE(LoadTyped(R"([[4,[5,8],3],[0,[],5]])"), nullptr);
  EXPECT_EQ(Execute(), 0) << LastMessage();
  EXPECT_EQ(result_, 1234);
  EXPECT_EQ(g_cleanups, 1);
}

// A counted loop "i = i + 5; c = i < n; if c jump back" ran to its end, so
// its last three instructions are known good; a library function then
// changes the jump's target to one that is not, and the loop is entered
// again: the jump is checked as if for the first time and fails.
TEST_F(GxCallTest, WhatALibraryFunctionChangesInTheCodeIsCheckedAgain) {
  // Ints i 0, the step 5 at 4, c 8, n 12, the call's result 16.
  ASSERT_NE(LoadData(20, "[]", R"([["iFlip_T",0,0]])", kModules), nullptr);
  SetCode({H(11, 4, 1), 0, 0, 4, H(17, 4, 2), 8, 0, 12, H(2, 3, 3), 0, 8, H(4, 3, 4), 0, 16, H(1, 2, 5), 0,
           H(0, 1, 6)});
  PutInt(4, 5);
  PutInt(12, 15);
  EXPECT_EQ(Execute(), 1);
  EXPECT_EQ(LastParm("%3"), "Invalid Jump Location");
  EXPECT_EQ(LastParm("%4"), "8");
  EXPECT_EQ(LastParm("%5"), "2");
  EXPECT_EQ(Int(0), 20);
  EXPECT_EQ(Int(8), 1);
}

TEST_F(GxCallTest, AFunctionThatIsNotBoundStopsTheRun) {
  ASSERT_NE(LoadTyped(R"([[4,[6,8],3],[0,[],5]])"), nullptr);
  EXPECT_EQ(Execute(), 1);
  EXPECT_EQ(Errors(), std::vector<int>{21021});
  EXPECT_EQ(LastMessage(), "The Missing GX method is not available in this application.");
}

// Terminate codes 0 to 3: the run's status, its error and the instruction
// after the call not executed.
TEST_F(GxCallTest, TerminateRequestsEndTheRunAfterTheCall) {
  struct Row {
    int16_t code;
    int16_t status;
    std::vector<int> errors;
    std::string message;
  };
  const Row rows[] = {
      {0, 0, {}, ""},
      {1, 1, {21023}, "stop (Run Stopped on line 3 of the GX.)"},
      {2, 2, {}, ""},
      {3, 1, {21031}, "stop"},
  };
  ASSERT_NE(LoadTyped(R"([[4,[4,8],3],[6,[0,4],4],[0,[],5]])"), nullptr);
  for (const Row &row : rows) {
    g_terminateCode = row.code;
    EXPECT_EQ(Execute(), row.status) << row.code;
    EXPECT_EQ(Errors(), row.errors) << row.code;
    if (!row.message.empty()) {
      EXPECT_EQ(LastMessage(), row.message);
    }
    EXPECT_EQ(Int(0), 0) << row.code;
  }
}

// A cancel asked for before a call stops the run before the function is
// called, one asked for during it after the call; neither leaves an error.
int g_checks = 0;
int g_stopAt = 0;
int16_t OnProgress(void *, int16_t) { return 0; }
void OnName(void *, int32_t, const char *, int16_t) {}
void OnUpdate(void *, int32_t, int16_t) {}
void OnUpdateL(void *, int32_t, int32_t, int32_t) {}
int16_t OnCheckStop(void *, int32_t) { return ++g_checks == g_stopAt ? 1 : 0; }

TEST_F(GxCallTest, ACancelStopsTheRunAroundACall) {
  ASSERT_NE(LoadTyped(R"([[4,[0,8,0],3],[0,[],5]])"), nullptr);
  SetProg_AP(ap_, nullptr, OnProgress, OnName, OnUpdate, OnUpdateL, OnCheckStop, nullptr, nullptr, nullptr);
  for (int stopAt : {1, 2}) {
    g_checks = 0;
    g_stopAt = stopAt;
    PutInt(0, 0);
    PutInt(8, 0);
    EXPECT_EQ(Execute(), 1) << stopAt;
    EXPECT_TRUE(Errors().empty()) << stopAt;
    EXPECT_EQ(g_checks, stopAt);
    EXPECT_EQ(Int(8), stopAt == 1 ? 0 : 99) << "the function was called";
    EXPECT_EQ(Int(0), stopAt == 1 ? 0 : 7);
  }
  SetProg_AP(ap_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Damaged calls, with a lookup table typing ints at 0 to 15 (the code walk
// of the type map would refuse the code).
TEST_F(GxCallTest, DamagedCallsStopTheRunWithTheReason) {
  struct Row {
    const char *what;
    std::vector<uint32_t> code;
    const char *reason;
  };
  const Row rows[] = {
      {"index past the list", {H(4, 3, 2), 7, 8, H(0, 1, 3)}, "Invalid Function Call"},
      {"negative index", {H(4, 3, 2), 0xFFFFFFFFu, 8, H(0, 1, 3)}, "Invalid Function Call"},
      {"fifty arguments", {}, "Invalid Function Call"},
      {"integer call of a real function", {H(4, 4, 2), kHalf, 8, 0, H(0, 1, 3)}, "Function Return Conflict"},
      {"real call of an integer function", {H(132, 3, 2), kNone, 8, H(0, 1, 3)}, "Function Return Conflict"},
      {"too few arguments", {H(4, 3, 2), kSeven, 8, H(0, 1, 3)},
       "Function Parameters do not match actual function"},
      {"too many arguments", {H(4, 4, 2), kNone, 8, 0, H(0, 1, 3)},
       "Function Parameters do not match actual function"},
      {"result outside", {H(4, 3, 2), kNone, 16, H(0, 1, 3)}, "Invalid Memory Access"},
      {"real result straddles", {H(132, 4, 2), kHalf, 12, 0, H(0, 1, 3)}, "Invalid Memory Access"},
      {"argument outside", {H(4, 4, 2), kSeven, 8, 400, H(0, 1, 3)}, "Invalid Memory Access"},
      {"argument of undecided width", {H(4, 4, 2), kSeven, 8, 13, H(0, 1, 3)}, "Invalid Memory Access"},
  };
  ASSERT_NE(LoadData(16, "[[0,32]]", kFunctions, kModules), nullptr);
  // A width the type map left undecided, as a damaged file can leave one
  // inside another value: no argument can be made of it.
  gx_->pbTypes[13] = 0x11;
  for (const Row &row : rows) {
    std::vector<uint32_t> code = row.code;
    if (code.empty()) {
      code = {H(4, 53, 2), kSeven, 8};
      code.resize(53, 0);
      code.push_back(H(0, 1, 3));
    }
    SetCode(code);
    EXPECT_EQ(Execute(), 1) << row.what;
    ASSERT_EQ(Errors(), std::vector<int>{21022}) << row.what;
    EXPECT_EQ(LastParm("%3"), row.reason) << row.what;
  }
}

// ---------------------------------------------------------------- contexts and binding
class GxBindTest : public GxTest {
protected:
  void TearDown() override {
    for (GXX *gxx : contexts_) Destr_GXX(gxx);
    GxTest::TearDown();
  }
  GXX *Context() {
    GXX *gxx = hCreatExtern_GXX(gxp_);
    EXPECT_NE(gxx, nullptr);
    contexts_.push_back(gxx);
    return gxx;
  }
  std::vector<GXX *> contexts_;
};

TEST_F(GxBindTest, AnOutsideContextCarriesTheRunnerAndNoScript) {
  GXX *gxx = Context();
  EXPECT_EQ(gxx->pfnBind, &BindFunc);
  EXPECT_EQ(hGethAP_GXX(gxx), ap_);
  EXPECT_EQ(gxx->hGXP, gxp_);
  EXPECT_EQ(gxx->hGX, nullptr);
  EXPECT_EQ(gxx->ppfnShared, pGetSharedFuncs_GXP(gxp_));
  EXPECT_EQ(gxx->tag, 0x20585847u);
  TerminateWrapper_GXX(gxx, 1, "first");
  TerminateWrapper_GXX(gxx, 3, nullptr);
  EXPECT_EQ(gxx->sTerminate, 4);
  EXPECT_STREQ(gxx->szTerminate, "first");
  TerminateWrapper_GXX(gxx, 0, std::string(400, 'x').c_str());
  EXPECT_EQ(std::string(gxx->szTerminate), std::string(255, 'x'));
}

TEST_F(GxBindTest, SharedSlotsAreBoundOnceForEveryContextOfTheRunner) {
  GXX *first = Context();
  GXX *second = Context();
  EXPECT_EQ(first->pfnBind(first, 5, "iAdd_LIB", "lib", nullptr), gxtest::Fn(gxtest::LibAdd));
  // The second context finds the slot filled: the name no longer matters.
  EXPECT_EQ(second->pfnBind(second, 5, "NoSuchFunction", "lib", nullptr), gxtest::Fn(gxtest::LibAdd));
  // Local slots belong to their context.
  EXPECT_EQ(BindFunc(first, -7, "iOther_LIB", "lib", nullptr), gxtest::Fn(gxtest::LibOther));
  EXPECT_EQ(first->pfnLocal[6], gxtest::Fn(gxtest::LibOther));
  EXPECT_EQ(second->pfnLocal[6], nullptr);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(GxBindTest, WhatCannotBeBoundGives31009AndATerminateRequest) {
  struct Row {
    int32_t index;
    const char *function;
    void *caller;
  };
  const Row rows[] = {
      {0, "NoSuchFunction", nullptr},
      {1, "iAdd_LIB", reinterpret_cast<void *>(gxtest::LibAdd)},  // resolves to the asking stub
      {-8, "iAdd_LIB", nullptr},
      {kSharedFuncs_GXP, "iAdd_LIB", nullptr},
      {-2147483647 - 1, "iAdd_LIB", nullptr},
  };
  for (const Row &row : rows) {
    GXX *gxx = Context();
    ClearErr_AP(ap_);
    EXPECT_EQ(BindFunc(gxx, row.index, row.function, "lib", row.caller), nullptr) << row.index;
    EXPECT_EQ(LastError(), 31009) << row.index;
    EXPECT_EQ(LastParm("%1"), row.function);
    EXPECT_EQ(gxx->sTerminate, 2);
    EXPECT_STREQ(gxx->szTerminate, row.function);
  }
  EXPECT_EQ(pGetSharedFuncs_GXP(gxp_)[1], nullptr);
}

TEST_F(GxBindTest, ResourcesOfAContextAndFailuresAsTerminateRequests) {
  GXX *gxx = Context();
  static int object;
  const int32_t handle = AddResource_GXX(gxx, &object, nullptr, nullptr, 0);
  ASSERT_NE(handle, 0);
  EXPECT_EQ(lFindResource_GXX(gxx, &object, nullptr), handle);
  EXPECT_EQ(lFindResource_GXX(Context(), &object, nullptr), 0);
  DelResource_GXX(gxx, handle);
  EXPECT_EQ(gxx->sTerminate, 0);
  EXPECT_EQ(lFindResource_GXX(gxx, &object, nullptr), 0);
  DelResource_GXX(gxx, handle);
  EXPECT_EQ(gxx->sTerminate, 2);
  EXPECT_STREQ(gxx->szTerminate, "Invalid resource/handle");
  // A parent that is no live handle: registering fails.
  GXX *other = Context();
  EXPECT_EQ(AddResource_GXX(other, &object, nullptr, nullptr, 3), 0);
  EXPECT_EQ(other->sTerminate, 2);
  EXPECT_STREQ(other->szTerminate, "AddResource_GXX");
}

}  // namespace
