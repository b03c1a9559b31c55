// Running scripts by name: the search, the nesting limit, the legacy names
// run as GX.NET methods, the extension objects of a run and the command log.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ap/ap_services.h"
#include "ext/ext.h"
#include "gs/gs.h"
#include "gx_fixture.h"
#include "gxp/gxp_local.h"
#include "wa/wa.h"

namespace {

std::vector<int16_t> g_nested;
int g_runs = 0;
std::vector<std::string> g_events;
std::string g_bridgeEntry;

// Runs the script named by its argument from inside a run, so a script that names itself recurses
// until it is refused. The status is pushed after the inner run returns, so the innermost status
// comes first.
int32_t iRecurse_T(GXX *gxx, void *name) {
  ++g_runs;
  int32_t result = 0;
  g_nested.push_back(sRunGXX_GXP(gxx->hGXP, static_cast<const char *>(name), "", &result));
  return 0;
}
int32_t iCancel_T(GXX *gxx) {
  // Ending with 2 and no message is a cancel: the run returns 0 and lastStatus is 2, unless
  // cancelIsFailure is set.
  TerminateWrapper_GXX(gxx, 2, nullptr);
  return 0;
}
int32_t iFail_T(GXX *gxx) {
  // Ending with 3 and a message makes the run return 1 with lastStatus 1.
  TerminateWrapper_GXX(gxx, 3, "failed");
  return 0;
}
int32_t iResult_T(GXX *gxx) {
  // The run's result comes from lResult, so result_ reads 31.
  gxx->lResult = 31;
  return 0;
}
int32_t BridgeEntry_T(GXX *, const char *entry) {
  // Returns 5, which the legacy-name test sees as result_.
  g_bridgeEntry = entry;
  return 5;
}

const StaticLinkEntry kRunLibrary[] = {
    {"iRecurse_T", reinterpret_cast<void (*)()>(iRecurse_T)},
    {"iCancel_T", reinterpret_cast<void (*)()>(iCancel_T)},
    {"iFail_T", reinterpret_cast<void (*)()>(iFail_T)},
    {"iResult_T", reinterpret_cast<void (*)()>(iResult_T)},
    {"BridgeEntry_T", reinterpret_cast<void (*)()>(BridgeEntry_T)},
    {nullptr, nullptr},
};

}  // namespace

// The atlas-processing stand-in reports here.
extern "C" void AtlasEvent_T(const char *what, const char *name, int32_t status) {
  // Each report becomes one "what name status" string, for example "end fails 1", and the atlas
  // test compares the strings whole.
  g_events.push_back(std::string(what) + " " + name + " " + std::to_string(status));
}

namespace {

class GxpRunTest : public GxTest {
protected:
  void SetUp() override {
    GxTest::SetUp();
    ASSERT_EQ(sAddModule_GXP(gxp_, kLibraryModule_GXP, kRunLibrary), 0);
    // Scripts are searched for in inst/gx, while the bridge and atlas libraries are placed in
    // inst/bin.
    std::filesystem::create_directories(Path("inst/gx"));
    std::filesystem::create_directories(Path("inst/bin"));
    SetEnvOverride_SYS(kOverrideQuarlex_SYS, Path("inst").c_str());
    g_nested.clear();
    g_runs = 0;
    g_events.clear();
    g_bridgeEntry.clear();
  }
  void TearDown() override {
    // Closes whichever of the two log slots a test left open.
    for (int16_t which : {0, 1})
      if (gxp_->logs[which]) CloseLog_GXP(gxp_, which);
    SetEnvOverride_SYS(kOverrideQuarlex_SYS, "");
    GxTest::TearDown();
  }
  // A script at a path relative to the test's folder whose code calls one
  // function with the text at 16 (when the function takes one).
  std::string Make(const std::string &where, const std::string &function, const std::string &text = "") {
    // Each byte of text becomes two hex digits, then the hex is padded with '0' to 64 digits, that
    // is 32 bytes, or cut to them. For example, "deep.gx" gives 14 digits plus 50 zeros. The 32
    // zero digits in front put the text at byte 16.
    std::string hex;
    for (unsigned char c : text) {
      char two[3];
      std::snprintf(two, sizeof two, "%02X", c);
      hex += two;
    }
    hex.resize(64, '0');
    // Only iRecurse_T takes the text, so both the code and the declared argument count ("1" or
    // "0") depend on the function.
    const bool withText = function == "iRecurse_T";
    const std::string code = withText ? R"([[4,[0,8,16],3],[0,[],4]])" : R"([[4,[0,8],3],[0,[],4]])";
    return Assemble1(where, Script({{200, R"({"kind":200,"zero":0,"data":")" + std::string(32, '0') + hex + "\"}"},
                                    {300, R"({"kind":300,"elements":[[0,0,"v"],[0,8,"r"],[2,16,"s"]]})"},
                                    {202, R"({"kind":202,"elements":[[")" + function + "\",0," +
                                              (withText ? "1" : "0") + "]]}"},
                                    {201, R"({"kind":201,"code":)" + code + "}"}}));
  }
  void OpenLog() {
    // Marked as owned in logOwned, next to the writer in slot 0.
    gxp_->logs[0] = hCreat_WA(ap_, Path("log.txt").c_str(), 0, 1);
    ASSERT_NE(gxp_->logs[0], nullptr);
    gxp_->logOwned[0] = 1;
  }
  std::string CloseAndReadLog() {
    // The writer is taken out of the slot before it is destroyed, so TearDown does not close it
    // again and no "LOG CLOSED" head is added.
    WA *writer = gxp_->logs[0];
    gxp_->logs[0] = nullptr;
    Destr_WA(writer);
    return ReadFile(Path("log.txt"));
  }
  int16_t Run(const std::string &name, bool logged = false) {
    ClearErr_AP(ap_);
    result_ = -1;
    // The logged form goes through sRunGX_GXP, which writes the command log, and the other through
    // sRunGXX_GXP. result_ is set to -1 first so the tests can tell whether a run wrote it.
    return logged ? sRunGX_GXP(gxp_, name.c_str(), "", &result_) : sRunGXX_GXP(gxp_, name.c_str(), "", &result_);
  }
  int32_t result_ = 0;
};

TEST_F(GxpRunTest, TheEleventhNestedRunIsRefused) {
  Make("inst/gx/deep.gx", "iRecurse_T", "deep.gx");
  EXPECT_EQ(Run("deep"), 0) << LastMessage();
  // Ten runs enter iRecurse_T. The nested call made by the tenth is the eleventh run and is
  // refused, so that refusal is recorded first and the nine outer nested calls then report
  // success.
  EXPECT_EQ(g_runs, 10);
  ASSERT_EQ(g_nested.size(), 10u);
  EXPECT_EQ(g_nested.front(), 1);  // the innermost attempt
  for (size_t i = 1; i < g_nested.size(); ++i) EXPECT_EQ(g_nested[i], 0);
  EXPECT_EQ(Errors(), std::vector<int>{22632});
  EXPECT_EQ(LastParm("%1"), "GX");
  EXPECT_EQ(LastParm("%2"), "deep.gx");
  EXPECT_EQ(LastParm("%3"), "10");
  EXPECT_EQ(LastMessage(),
            "This GX \"deep.gx\" is running in an infinite loop. The maximum level of recursions supported is 10 "
            "levels.");
  // The nesting depth is back to 0 once the refused chain has unwound.
  EXPECT_EQ(gxp_->depth, 0);
}

TEST_F(GxpRunTest, ScriptsAreFoundInTheGXFoldersAndWithoutTheirFolder) {
  Make("inst/gx/found.gx", "iResult_T");
  EXPECT_EQ(Run("found"), 0) << LastMessage();
  EXPECT_EQ(result_, 31);
  EXPECT_EQ(Run("found.txt"), 0) << LastMessage();  // the extension is replaced
  // A folder that does not exist is dropped, and the name alone is found in the gx folder.
  EXPECT_EQ(Run(Path("no/such/folder/found.gx")), 0) << LastMessage();
  EXPECT_EQ(Run("nothere.gx"), 1);
  EXPECT_EQ(Errors(), std::vector<int>{22600});
  EXPECT_EQ(LastMessage(), "Unable to find the nothere.gx GX.");
}

TEST_F(GxpRunTest, LegacyNamesRunTheirGXNETMethods) {
  // The mapping ignores case, and a name not in it comes back as the same pointer.
  EXPECT_STREQ(pcMapGXNET_GXP("CREATE.gx"), "zovgxnet.dll(Quarlex.GX.NewGDB.NewGDB;Run)");
  EXPECT_STREQ(pcMapGXNET_GXP("gridvox.gx"), "zovgxnet.dll(Quarlex.GX.VoxUtils.VoxelGrid;Run)");
  EXPECT_STREQ(pcMapGXNET_GXP("v3dvox.GX"), "zovgxnet.dll(Quarlex.GX.VoxUtils.DispVoxGrid;Run)");
  const char *other = "other.gx";
  EXPECT_EQ(pcMapGXNET_GXP(other), other);
  // Without the method's assembly the replacement is reported.
  EXPECT_EQ(Run("create.gx"), 1);
  EXPECT_EQ(LastMessage(), "Unable to find the zovgxnet.dll(Quarlex.GX.NewGDB.NewGDB;Run) GX.NET.");
  WriteFile(Path("inst/bin/zovgxnet.dll"), "not loaded");
  std::filesystem::copy_file(ZOV_BRIDGE_STANDIN, Path("inst/bin/TDDotNetBridge.dll"));
  EXPECT_EQ(Run("create.gx"), 0) << LastMessage();
  EXPECT_EQ(result_, 5);
  // The bridge receives the entry with the assembly's full bin path.
  EXPECT_EQ(g_bridgeEntry, Path("inst/bin/zovgxnet.dll") + "(Quarlex.GX.NewGDB.NewGDB;Run)");
  // A GX.NET name without qualifiers names no method.
  EXPECT_EQ(Run("zovgxnet.dll"), 1);
  EXPECT_EQ(LastMessage(), "Unable to find the " + Path("inst/bin/zovgxnet.dll") + " GX.NET.");
  EXPECT_EQ(gxp_->depth, 0);
}

// Without the atlas library a run reports nothing. Once it is installed, a run reports create,
// update, end (with the run's status) and destroy, and afterwards no extension object is left
// under the runner's address.
TEST_F(GxpRunTest, TheAtlasLibraryFollowsARunWithItsExtensionObject) {
  Make("inst/gx/plain.gx", "iResult_T");
  EXPECT_EQ(Run("plain"), 0);
  EXPECT_TRUE(g_events.empty());
  std::filesystem::copy_file(ZOV_ATLAS_STANDIN, Path("inst/bin/zov_atlasproc.dll"));
  EXPECT_EQ(Run("plain"), 0) << LastMessage();
  EXPECT_EQ(g_events, (std::vector<std::string>{"create plain 0", "update plain 0", "end plain 0", "destroy plain 0"}));
  EXPECT_EQ(bExist_EXT(hGethEXT_AP(ap_), reinterpret_cast<uintptr_t>(gxp_)), 0);
  g_events.clear();
  Make("inst/gx/fails.gx", "iFail_T");
  EXPECT_EQ(Run("fails"), 1);
  EXPECT_EQ(g_events, (std::vector<std::string>{"create fails 0", "update fails 0", "end fails 1", "destroy fails 0"}));
}

// Only runs whose name carries an extension and that end in success or failure are logged, a
// cancel never. The kind is padded to a fixed width and a longer kind gets a single space.
// Failures add " // Failed". Once logging is 0, LogCmd_GXP writes nothing.
TEST_F(GxpRunTest, LoggedRunsWriteOneLineEach) {
  Make("inst/gx/good.gx", "iResult_T");
  Make("inst/gx/bad.gx", "iFail_T");
  Make("inst/gx/cancel.gx", "iCancel_T");
  Make("temp.gx", "iResult_T");  // in the temporary folder
  OpenLog();
  EXPECT_EQ(Run("good.gx", true), 0);
  EXPECT_EQ(gxp_->lastStatus, 0);
  EXPECT_EQ(Run("bad.gx", true), 1);
  EXPECT_EQ(gxp_->lastStatus, 1);
  EXPECT_EQ(Run("cancel.gx", true), 0);
  EXPECT_EQ(gxp_->lastStatus, 2);
  gxp_->cancelIsFailure = 1;
  // cancelIsFailure makes a cancel return 1, but it is still not logged.
  EXPECT_EQ(Run("cancel.gx", true), 1);
  // A script given by a path in the temporary folder runs but is not logged.
  EXPECT_EQ(Run(Path("temp.gx"), true), 0);
  EXPECT_EQ(Run("good", true), 0);                   // no extension: run, not logged
  EXPECT_EQ(Run("nothere.gx", true), 1);             // logged by its name
  LogCmd_GXP(gxp_, "AVeryLongKindName", "text", 0);
  gxp_->logging = 0;
  LogCmd_GXP(gxp_, "GX", "not written", 0);
  EXPECT_EQ(CloseAndReadLog(), "GX             good.gx\r\n"
                               "GX             bad.gx // Failed\r\n"
                               "GX             nothere.gx // Failed\r\n"
                               "AVeryLongKindName text\r\n");
}

TEST_F(GxpRunTest, ALogHeadAndClosingALog) {
  WA *writer = hCreat_WA(ap_, Path("head.txt").c_str(), 0, 1);
  ASSERT_NE(writer, nullptr);
  SetTestSystemMode_SYS(1);
  WriteHeadGXP(writer, "TITLE", 0);
  Destr_WA(writer);
  char now[128];
  NowString_SYS(now, sizeof now);
  // A rule is "/" followed by 73 dashes. The head's time is expected to match NowString_SYS read
  // afterwards.
  const std::string rule = "/" + std::string(73, '-') + "\r\n";
  EXPECT_EQ(ReadFile(Path("head.txt")), rule + "/ TITLE : " + now + "\r\n" + rule);
  OpenLog();
  CloseLog_GXP(gxp_, 0);
  EXPECT_EQ(gxp_->logs[0], nullptr);
  // Closing writes a "LOG CLOSED" head and two empty lines, and empties the slot.
  EXPECT_EQ(ReadFile(Path("log.txt")), rule + "/ LOG CLOSED : " + now + "\r\n" + rule + "\r\n\r\n");
  CloseLog_GXP(gxp_, 1);  // nothing open
  // A null writer, or 2 as the third argument, ends the process through an assertion.
  EXPECT_EXIT(WriteHeadGXP(nullptr, "x", 0), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(WriteHeadGXP(hCreat_WA(ap_, Path("other.txt").c_str(), 0, 1), "x", 2), testing::ExitedWithCode(1),
              "Assertion Failed");
}

}  // namespace
