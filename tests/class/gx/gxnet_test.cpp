// GX.NET runs and the generated wrapper entries, against a stand-in of the
// bridge library installed in the installation's "bin" folder.
#include <filesystem>
#include <string>

#include "gs/gs.h"
#include "gx_fixture.h"
#include "gxnet_wrap.h"
#include "port/port_dynlib.h"

namespace {

struct Seen {
  int calls = 0;
  GXX *gxx = nullptr;
  std::string entry;
  std::string lineage;
  int32_t handle = 0;
  void *resource = nullptr;
  // Both start at -1 so that a passed 0 can be told apart from no call at all.
  int32_t flag = -1, number = -1;
  std::string first, second;
};
Seen g_seen;
// g_answer is what BridgeEntry_T returns, g_failByte goes into the wrapper's failure byte and
// g_answerByte is the wrapper's answer; SetUp restores 5, 0 and 1 so each test starts from a call
// that succeeds.
int32_t g_answer = 5;
uint8_t g_failByte = 0;
uint8_t g_answerByte = 1;

// Counts the call, keeps the GXX and the entry text, and records the name of the lineage current
// while it runs ("none" when there is none), so a test can check that the run pushed a lineage of
// its own.
int32_t BridgeEntry_T(GXX *gxx, const char *entry) {
  ++g_seen.calls;
  g_seen.gxx = gxx;
  g_seen.entry = entry;
  StackLineage *lineage = pGetCurrentLineage_GX();
  g_seen.lineage = lineage ? sFromWide_GS(lineage->wsName) : "none";
  return g_answer;
}
// Resolves the handle back to its resource through the runner, so a test can check which object
// the wrapper registered for the call.
uint8_t BridgeWizard_T(GXX *gxx, uint8_t *failed, int32_t handle, int32_t flag, int32_t number, const char *first,
                       const char *second) {
  ++g_seen.calls;
  g_seen.gxx = gxx;
  g_seen.handle = handle;
  // Cleared first, so that a failed lookup leaves nullptr rather than the previous call's
  // resource.
  g_seen.resource = nullptr;
  sGetResource_GXP(gxx->hGXP, handle, &g_seen.resource, nullptr);
  g_seen.flag = flag;
  g_seen.number = number;
  g_seen.first = first;
  g_seen.second = second;
  *failed = g_failByte;
  return g_answerByte;
}
// Registered under kLibraryModule_GXP in SetUp; the null pair ends the list.
const StaticLinkEntry kBridgeReports[] = {
    {"BridgeEntry_T", reinterpret_cast<void (*)()>(BridgeEntry_T)},
    {"BridgeWizard_T", reinterpret_cast<void (*)()>(BridgeWizard_T)},
    {nullptr, nullptr},
};

// kEntry is the item reported as missing when the assembly is absent, and kWrapper is the function
// name the wrapper puts in its error record.
constexpr const char *kEntry = "zovgxnet.dll(Quarlex.GX.CoordSysWizard.CoordSysWizardMain;bRun)";
constexpr const char *kWrapper = "Quarlex::GX::CoordSysWizard::CoordSysWizardMain::s_bRun";

class GxNetTest : public GxTest {
protected:
  // The order matters: "inst" is set as the install override before sGetPath_GS reads the install
  // path, so bin_ lies inside the test's folder. The globals are reset before gxx_ is created.
  void SetUp() override {
    GxTest::SetUp();
    ASSERT_EQ(sAddModule_GXP(gxp_, kLibraryModule_GXP, kBridgeReports), 0);
    std::filesystem::create_directories(Path("inst"));
    SetEnvOverride_SYS(kOverrideQuarlex_SYS, Path("inst").c_str());
    char install[1040];
    ASSERT_EQ(sGetPath_GS(kPathInstall_GS, install, sizeof install), 0);
    // "bin/" is appended with no separator, so the install path returned is taken to end in one.
    bin_ = std::string(install) + "bin/";
    std::filesystem::create_directories(bin_);
    g_seen = Seen{};
    g_answer = 5;
    g_failByte = 0;
    g_answerByte = 1;
    gxx_ = hCreatExtern_GXX(gxp_);
    ASSERT_NE(gxx_, nullptr);
  }
  // Empties process slot 201 as well, which ThePublicEntryRunsOnTheCurrentRunner fills with gxp_,
  // so a later test does not find a runner that is gone.
  void TearDown() override {
    if (gxx_) Destr_GXX(gxx_);
    auto **current = static_cast<GXP **>(pLockProcessSlot_SYS(201));
    *current = nullptr;
    UnlockProcessSlot_SYS(201);
    SetEnvOverride_SYS(kOverrideQuarlex_SYS, "");
    GxTest::TearDown();
  }
  void InstallBridge(const std::string &from) {
    // Overwrite is allowed so that successive table rows can replace the bridge file.
    std::filesystem::copy_file(from, bin_ + "TDDotNetBridge.dll", std::filesystem::copy_options::overwrite_existing);
  }
  // Only the presence of the assembly file is needed: runs succeed with this unloadable text in
  // it.
  void InstallAssembly() { WriteFile(bin_ + "zovgxnet.dll", "not loaded"); }
  std::string bin_;
  GXX *gxx_ = nullptr;
};

// The run is made while "outer" is the current lineage. The bridge's 5 becomes the result, the
// bridge sees the full entry path, and "outer" is current again afterwards.
TEST_F(GxNetTest, ARunIsHandedToTheBridgeUnderALineageOfItsOwn) {
  InstallBridge(ZOV_BRIDGE_STANDIN);
  StackLineage outer(u"outer");
  int32_t result = -1;
  const std::string entry = bin_ + "zovgxnet.dll(Quarlex.GX.NewGDB.NewGDB;Run)";
  EXPECT_EQ(sExecuteGXNET_GXX(gxx_, entry.c_str(), &result), 0) << LastMessage();
  EXPECT_EQ(result, 5);
  EXPECT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.gxx, gxx_);
  EXPECT_EQ(g_seen.entry, entry);
  // The run's lineage is named after the entry without its bin_ folder.
  EXPECT_EQ(g_seen.lineage, "zovgxnet.dll(Quarlex.GX.NewGDB.NewGDB;Run)");
  EXPECT_EQ(pGetCurrentLineage_GX(), &outer);
  // The bridge's answer does not change the status.
  g_answer = -3;
  EXPECT_EQ(sExecuteGXNET_GXX(gxx_, entry.c_str(), &result), 0);
  EXPECT_EQ(result, -3);
}

// A missing, unloadable or entry-less bridge: the error, the result left
// alone, the lineage gone.
TEST_F(GxNetTest, ABridgeThatCannotBeUsedFailsTheRun) {
  // Each row is one way the bridge can be unusable. Nothing removes the file between rows, so
  // "missing" has to come first, and the "no entry" row overwrites the file the row before it
  // wrote.
  struct Row {
    const char *what;
    const char *install;  // null: none; "": a file that is no library
    int error;
    std::string message;
  };
  const Row rows[] = {
      {"missing", nullptr, 22600, "Unable to find the TDDotNetBridge.dll DLL."},
      {"not a library", "", 21040, "Unable to load GX.NET module TDDotNetBridge.dll."},
      {"no entry", ZOV_BRIDGE_NOENTRY, 21041,
       "The entry point tuvon_dotnet_bridge was not found in the GX.NET module TDDotNetBridge.dll."},
  };
  for (const Row &row : rows) {
    if (row.install && row.install[0]) InstallBridge(row.install);
    if (row.install && !row.install[0]) WriteFile(bin_ + "TDDotNetBridge.dll", "MZ not a library");
    ClearErr_AP(ap_);
    // 77 is a sentinel that shows the run does not write the result when it fails.
    int32_t result = 77;
    EXPECT_EQ(sExecuteGXNET_GXX(gxx_, "a.dll(B.C;D)", &result), 1) << row.what;
    EXPECT_EQ(result, 77) << row.what;
    EXPECT_EQ(Errors(), std::vector<int>{row.error}) << row.what;
    EXPECT_EQ(LastMessage(), row.message) << row.what;
    EXPECT_EQ(pGetCurrentLineage_GX(), nullptr) << row.what;
  }
}

TEST_F(GxNetTest, OnlyTheTwoLibraryNamesAreEverLoaded) {
  // The stand-in under its build name, or under another one, is refused.
  EXPECT_EQ(port::LoadAllowedLibrary(ZOV_BRIDGE_STANDIN), nullptr);
  const std::string other = bin_ + "other.dll";
  std::filesystem::copy_file(ZOV_BRIDGE_STANDIN, other);
  EXPECT_EQ(port::LoadAllowedLibrary(other.c_str()), nullptr);
  // A folder of the allowed name is no library.
  std::filesystem::create_directories(bin_ + "zov_atlasproc.dll");
  EXPECT_EQ(port::LoadAllowedLibrary((bin_ + "zov_atlasproc.dll").c_str()), nullptr);
  InstallBridge(ZOV_BRIDGE_STANDIN);
  void *library = port::LoadAllowedLibrary((bin_ + "TDDotNetBridge.dll").c_str());
  EXPECT_NE(library, nullptr);
  EXPECT_NE(fGetProcAddress_SYS(library, "tuvon_dotnet_bridge"), nullptr);
  port::FreeAllowedLibrary(library);
  // Only the final name is judged: a Windows folder prefix is accepted, while an extra suffix
  // after the allowed name is refused.
  EXPECT_TRUE(port::IsAllowedLibraryName("C:\\x\\zov_atlasproc.dll"));
  EXPECT_FALSE(port::IsAllowedLibraryName("TDDotNetBridge.dll.so"));
}

TEST_F(GxNetTest, TheWrapperPassesTheObjectAsAResourceOfTheCall) {
  InstallAssembly();
  InstallBridge(ZOV_BRIDGE_STANDIN);
  int object = 0;
  bool answer = false;
  // true reaches the export as flag 1, and an answer byte of 1 becomes answer true.
  EXPECT_EQ(dotnet_Quarlex_GX_CoordSysWizard_CoordSysWizardMain_bRun(gxx_, &object, true, 42, "IPJ Object",
                                                                      "META Browser", &answer),
            0)
      << LastMessage();
  EXPECT_TRUE(answer);
  EXPECT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.gxx, gxx_);
  // A non-zero handle that resolves to &object shows the wrapper registered the object just for
  // this call.
  EXPECT_NE(g_seen.handle, 0);
  EXPECT_EQ(g_seen.resource, &object);
  EXPECT_EQ(g_seen.flag, 1);
  EXPECT_EQ(g_seen.number, 42);
  EXPECT_EQ(g_seen.first, "IPJ Object");
  EXPECT_EQ(g_seen.second, "META Browser");
  // The registration made for the call is gone again.
  EXPECT_EQ(lFindResource_GXX(gxx_, &object, nullptr), 0);
  EXPECT_TRUE(Errors().empty());
}

// An object registered before the call keeps its handle and its registration. Here false arrives
// as 0 and an answer byte of 0 gives false.
TEST_F(GxNetTest, AnObjectRegisteredBeforeKeepsItsHandleAndRegistration) {
  InstallAssembly();
  InstallBridge(ZOV_BRIDGE_STANDIN);
  int object = 0;
  const int32_t handle = AddResource_GXX(gxx_, &object, nullptr, nullptr, 0);
  ASSERT_NE(handle, 0);
  bool answer = false;
  g_answerByte = 0;
  EXPECT_EQ(dotnet_Quarlex_GX_CoordSysWizard_CoordSysWizardMain_bRun(gxx_, &object, false, -1, "", "", &answer), 0);
  EXPECT_FALSE(answer);
  EXPECT_EQ(g_seen.handle, handle);
  EXPECT_EQ(g_seen.flag, 0);
  EXPECT_EQ(lFindResource_GXX(gxx_, &object, nullptr), handle);
}

TEST_F(GxNetTest, TheExportsFailureByteFailsTheCallAfterTheAnswerIsStored) {
  InstallAssembly();
  InstallBridge(ZOV_BRIDGE_STANDIN);
  int object = 0;
  bool answer = false;
  g_failByte = 1;
  // Status 1 comes from g_failByte, yet answer is still true, because the answer is written before
  // the failure is acted on.
  EXPECT_EQ(dotnet_Quarlex_GX_CoordSysWizard_CoordSysWizardMain_bRun(gxx_, &object, true, 1, "a", "b", &answer), 1);
  EXPECT_TRUE(answer);
}

TEST_F(GxNetTest, TheWrapperReportsWhatIsMissingUnderItsName) {
  struct Row {
    const char *what;
    bool assembly;
    const char *bridge;
    int error;
    std::string p1, p2;
  };
  const std::string exportName = "dotnet_Quarlex_GX_CoordSysWizard_CoordSysWizardMain_bRun";
  const Row rows[] = {
      {"no assembly (looked for first)", false, ZOV_BRIDGE_STANDIN, 22600, kEntry, "GX"},
      {"no bridge", true, nullptr, 22600, "TDDotNetBridge.dll", "DLL"},
      {"bridge not a library", true, "", 21040, "TDDotNetBridge.dll", ""},
      {"bridge without the export", true, ZOV_BRIDGE_NOENTRY, 21041, exportName, "TDDotNetBridge.dll"},
  };
  // Both files are removed at the start of each row, so every row stands alone. In each row the
  // export is never reached and the call's registration is gone again.
  for (const Row &row : rows) {
    std::filesystem::remove(bin_ + "zovgxnet.dll");
    std::filesystem::remove(bin_ + "TDDotNetBridge.dll");
    if (row.assembly) InstallAssembly();
    if (row.bridge && row.bridge[0]) InstallBridge(row.bridge);
    if (row.bridge && !row.bridge[0]) WriteFile(bin_ + "TDDotNetBridge.dll", "not a library");
    ClearErr_AP(ap_);
    int object = 0;
    bool answer = true;
    EXPECT_EQ(dotnet_Quarlex_GX_CoordSysWizard_CoordSysWizardMain_bRun(gxx_, &object, true, 1, "a", "b", &answer), 1)
        << row.what;
    EXPECT_TRUE(answer) << row.what;  // not written
    ASSERT_EQ(Errors(), std::vector<int>{row.error}) << row.what;
    EXPECT_EQ(LastParm("%1"), row.p1) << row.what;
    EXPECT_EQ(LastParm("%2"), row.p2) << row.what;
    APTLS *block = pGetTLS_AP(ap_);
    // The error is filed under the wrapper's public name rather than under the export's name.
    EXPECT_STREQ(block->errors[0].function, kWrapper) << row.what;
    EXPECT_EQ(lFindResource_GXX(gxx_, &object, nullptr), 0) << row.what;
    EXPECT_EQ(g_seen.calls, 0) << row.what;
  }
}

TEST_F(GxNetTest, ThePublicEntryRunsOnTheCurrentRunner) {
  InstallAssembly();
  InstallBridge(ZOV_BRIDGE_STANDIN);
  int object = 0;
  bool answer = false;
  // With process slot 201 empty there is no current runner, so s_bRun asserts and the process
  // exits with code 1.
  EXPECT_EXIT(Quarlex::GX::CoordSysWizard::CoordSysWizardMain::s_bRun(&object, true, 3, "IPJ Object", "META Browser",
                                                                       &answer),
              testing::ExitedWithCode(1), "Assertion Failed");
  auto **current = static_cast<GXP **>(pLockProcessSlot_SYS(201));
  *current = gxp_;
  UnlockProcessSlot_SYS(201);
  EXPECT_EQ(Quarlex::GX::CoordSysWizard::CoordSysWizardMain::s_bRun(&object, true, 3, "IPJ Object", "META Browser",
                                                                     &answer),
            0)
      << LastMessage();
  EXPECT_TRUE(answer);
  EXPECT_EQ(g_seen.number, 3);
  // s_bRun makes its own GXX on the runner in the slot rather than using the fixture's gxx_.
  EXPECT_NE(g_seen.gxx, gxx_);
  g_failByte = 1;
  EXPECT_EQ(Quarlex::GX::CoordSysWizard::CoordSysWizardMain::s_bRun(&object, true, 3, "a", "b", &answer), 1);
}

}  // namespace
