// The process runner: host objects, resources, the redirection table and
// the binder.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gx_fixture.h"
#include "sys/sys.h"

namespace {

using gxtest::Fn;

// Clean-up calls in the order they came, by resource.
std::vector<void *> g_cleaned;
// Checks that the context carries ap and mp, then records the resource. OtherCleanup records
// without checking. Lookups match on the clean-up function as well as on the resource, so the two
// are distinct clean-ups.
void Cleanup(GXPCLEANUP *context, void *resource, void *) {
  EXPECT_NE(context->ap, nullptr);
  EXPECT_NE(context->mp, nullptr);
  g_cleaned.push_back(resource);
}
void OtherCleanup(GXPCLEANUP *, void *resource, void *) { g_cleaned.push_back(resource); }

class GxpTest : public GxTest {
protected:
  void SetUp() override {
    GxTest::SetUp();
    g_cleaned.clear();
  }
  // Gives distinct addresses from things_. Its 4096 entries cover kResources_GXP + 1 resources and
  // R(100), which serves as a fake owner.
  void *R(int i) { return &things_[i]; }
  // The runner made again with a "gxredirect.csv" in the user's csv folder.
  void WithRedirection(const std::string &csv) {
    // The new runner is made after the file is written and QUARLEX2 is set, so it finds the table
    // when it is created.
    std::filesystem::create_directories(Path("user/csv"));
    WriteFile(Path("user/csv/gxredirect.csv"), csv);
    SetVar("QUARLEX2", Path("user").c_str());
    MakeRunner();
  }
  int things_[4096] = {};
};

// ---------------------------------------------------------------- host objects

TEST_F(GxpTest, HostObjectsAreNamedWithoutCase) {
  int window = 0, other = 0;
  EXPECT_EQ(sSetObj_GXP(gxp_, "DO32Wnd", &window), 0);
  // The same name in another case replaces the object.
  EXPECT_EQ(sSetObj_GXP(gxp_, "do32wnd", &other), 0);
  EXPECT_EQ(pGetObj_GXP(gxp_, "DO32WND"), &other);
  // Together with "DO32Wnd" this fills all kHostObjects_GXP places. One more name is refused with
  // 1 and no error, while an existing name in any case can still be replaced.
  for (int i = 1; i < kHostObjects_GXP; ++i)
    ASSERT_EQ(sSetObj_GXP(gxp_, ("object " + std::to_string(i)).c_str(), &window), 0) << i;
  EXPECT_EQ(sSetObj_GXP(gxp_, "one too many", &window), 1);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(sSetObj_GXP(gxp_, "OBJECT 7", &other), 0);
  EXPECT_EQ(pGetObj_GXP(gxp_, "object 7"), &other);
  ClearObj_GXP(gxp_);
  // ClearObj_GXP empties every place, so a new name fits again.
  EXPECT_EQ(pGetObj_GXP(gxp_, "object 7"), nullptr);
  EXPECT_EQ(sSetObj_GXP(gxp_, "one too many", &window), 0);
}

// ---------------------------------------------------------------- resources

TEST_F(GxpTest, HandlesCarryTheirSlotAndAnOddNumber) {
  // The first three registrations take slots 0 to 2. Each handle carries its slot in the high 16
  // bits, has the low bit set and has bits 14 and 15 clear.
  std::vector<int32_t> handles;
  for (int i = 0; i < 3; ++i) handles.push_back(lAddResource_GXP(gxp_, nullptr, R(i), nullptr, nullptr, 0, 0));
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(handles[i] & 1, 1);
    EXPECT_EQ(handles[i] & 0xC000, 0);
    EXPECT_EQ(handles[i] >> 16, i);
    void *resource = nullptr;
    EXPECT_EQ(sGetResource_GXP(gxp_, handles[i], &resource, nullptr), 0);
    EXPECT_EQ(resource, R(i));
  }
}

TEST_F(GxpTest, ARepeatedResourceKeepsItsHandle) {
  const int32_t first = lAddResource_GXP(gxp_, nullptr, R(0), nullptr, nullptr, 0, 0);
  EXPECT_NE(first, 0);
  // The same resource with the same owner and no clean-up returns its handle again. A lookup that
  // names a different clean-up finds nothing.
  EXPECT_EQ(lAddResource_GXP(gxp_, nullptr, R(0), nullptr, nullptr, 0, 0), first);
  EXPECT_EQ(lFindResource_GXP(gxp_, nullptr, R(0), nullptr), first);
  EXPECT_EQ(lFindResource_GXP(gxp_, nullptr, R(0), Cleanup), 0);
  // Another owner is another registration.
  auto *owner = reinterpret_cast<GXX *>(R(100));
  const int32_t second = lAddResource_GXP(gxp_, owner, R(0), nullptr, nullptr, 0, 0);
  EXPECT_NE(second, first);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(GxpTest, ACleanupForAPlainResourceIsRefusedAndCalled) {
  ASSERT_NE(lAddResource_GXP(gxp_, nullptr, R(0), nullptr, nullptr, 0, 0), 0);
  // Adding a clean-up to a resource already registered without one fails with 22620 followed by
  // 22621, and the clean-up is called once with R(0).
  EXPECT_EQ(lAddResource_GXP(gxp_, nullptr, R(0), R(1), Cleanup, 0, 0), 0);
  EXPECT_EQ(Errors(), (std::vector<int>{22620, 22621}));
  EXPECT_EQ(g_cleaned, std::vector<void *>{R(0)});
}

TEST_F(GxpTest, AFullTableRefusesAndCleansUp) {
  for (int i = 0; i < kResources_GXP; ++i)
    ASSERT_NE(lAddResource_GXP(gxp_, nullptr, R(i), nullptr, nullptr, 0, 0), 0) << i;
  // The table is full, so the extra resource is refused with 22621 and its clean-up is called at
  // once.
  EXPECT_EQ(lAddResource_GXP(gxp_, nullptr, R(kResources_GXP), nullptr, Cleanup, 0, 0), 0);
  EXPECT_EQ(Errors(), std::vector<int>{22621});
  EXPECT_EQ(LastMessage(), "Attempting to load too many resources.");
  EXPECT_EQ(g_cleaned, std::vector<void *>{R(kResources_GXP)});
}

TEST_F(GxpTest, ChildrenGoBeforeTheirParent) {
  const int32_t parent = lAddResource_GXP(gxp_, nullptr, R(0), nullptr, Cleanup, 0, 0);
  const int32_t child = lAddResource_GXP(gxp_, nullptr, R(1), nullptr, Cleanup, parent, 0);
  lAddResource_GXP(gxp_, nullptr, R(2), nullptr, Cleanup, child, 0);
  lAddResource_GXP(gxp_, nullptr, R(3), nullptr, OtherCleanup, parent, 0);
  const int32_t other = lAddResource_GXP(gxp_, nullptr, R(4), nullptr, Cleanup, 0, 0);
  // Deleting with invoke 1 goes depth first: each child's own children go before it, children in
  // the order they were added, and the parent last. R(2), R(1), R(3), R(0) follow from that, while
  // R(4) is untouched.
  EXPECT_EQ(sDelResource_GXP(gxp_, nullptr, parent, 1), 0);
  EXPECT_EQ(g_cleaned, (std::vector<void *>{R(2), R(1), R(3), R(0)}));
  // Without invoke the resource's own clean-up is not called, its
  // children's are.
  g_cleaned.clear();
  lAddResource_GXP(gxp_, nullptr, R(5), nullptr, Cleanup, other, 0);
  EXPECT_EQ(sDelResource_GXP(gxp_, nullptr, other, 0), 0);
  EXPECT_EQ(g_cleaned, std::vector<void *>{R(5)});
  EXPECT_TRUE(Errors().empty());
}

TEST_F(GxpTest, AChainAsLongAsTheTableGoesDeepestFirst) {
  int32_t parent = 0;
  int32_t root = 0;
  for (int i = 0; i < kResources_GXP; ++i) {
    // Each resource is added under the one before, so the last one added is the deepest.
    parent = lAddResource_GXP(gxp_, nullptr, R(i), nullptr, Cleanup, parent, 0);
    ASSERT_NE(parent, 0) << i;
    if (i == 0) root = parent;
  }
  EXPECT_EQ(sDelResource_GXP(gxp_, nullptr, root, 1), 0);
  ASSERT_EQ(g_cleaned.size(), static_cast<size_t>(kResources_GXP));
  for (int i = 0; i < kResources_GXP; ++i) ASSERT_EQ(g_cleaned[static_cast<size_t>(i)], R(kResources_GXP - 1 - i));
  // Every slot is free again, so the next registration gets slot 0.
  EXPECT_EQ(lAddResource_GXP(gxp_, nullptr, R(0), nullptr, nullptr, 0, 0) >> 16, 0);
}

TEST_F(GxpTest, AStaleHandleIsReportedOnlyOnAReusedSlot) {
  const int32_t first = lAddResource_GXP(gxp_, nullptr, R(0), nullptr, nullptr, 0, 0);
  EXPECT_EQ(sDelResource_GXP(gxp_, nullptr, first, 1), 0);
  // A second delete of the same handle fails with no error while its slot is empty.
  EXPECT_EQ(sDelResource_GXP(gxp_, nullptr, first, 1), 1);
  EXPECT_TRUE(Errors().empty());
  const int32_t second = lAddResource_GXP(gxp_, nullptr, R(1), nullptr, nullptr, 0, 0);
  ASSERT_EQ(second >> 16, first >> 16);
  ASSERT_NE(second, first);
  // Once the slot is reused, the number differs, so the old handle is caught as stale and
  // reported.
  EXPECT_EQ(sDelResource_GXP(gxp_, nullptr, first, 1), 1);
  EXPECT_EQ(Errors(), std::vector<int>{22622});
  EXPECT_EQ(LastMessage(), "GX using deleted or invalid handle.");
  // Handles that name no slot in use, or no slot at all.
  ClearErr_AP(ap_);
  // Slot 1 is not in use, slot 0x7FFF lies beyond the table, and -1 is negative; each fails with
  // no error.
  for (int32_t bad : {(1 << 16) | 1, int32_t(0x7FFF0001), -1}) EXPECT_EQ(sDelResource_GXP(gxp_, nullptr, bad, 1), 1);
  EXPECT_TRUE(Errors().empty());
  void *resource = nullptr;
  EXPECT_EQ(sGetResource_GXP(gxp_, second, &resource, nullptr), 0);
  EXPECT_EQ(resource, R(1));
}

TEST_F(GxpTest, AParentThatIsNoLongerLiveIsRefused) {
  const int32_t parent = lAddResource_GXP(gxp_, nullptr, R(0), nullptr, nullptr, 0, 0);
  sDelResource_GXP(gxp_, nullptr, parent, 1);
  // A deleted parent is refused with 22622 and the child's clean-up is called.
  EXPECT_EQ(lAddResource_GXP(gxp_, nullptr, R(1), nullptr, Cleanup, parent, 0), 0);
  EXPECT_EQ(Errors(), std::vector<int>{22622});
  EXPECT_EQ(g_cleaned, std::vector<void *>{R(1)});
  ClearErr_AP(ap_);
  // A parent handle beyond the table gives the same error.
  EXPECT_EQ(lAddResource_GXP(gxp_, nullptr, R(2), nullptr, nullptr, int32_t(0x7FFF0001), 0), 0);
  EXPECT_EQ(Errors(), std::vector<int>{22622});
}

TEST_F(GxpTest, AnOwnersResourcesGoTogether) {
  auto *run = reinterpret_cast<GXX *>(R(100));
  const int32_t parent = lAddResource_GXP(gxp_, run, R(0), nullptr, Cleanup, 0, 0);
  lAddResource_GXP(gxp_, nullptr, R(1), nullptr, Cleanup, parent, 0);  // the runner's, under the run's
  lAddResource_GXP(gxp_, run, R(2), nullptr, Cleanup, 0, 0);
  const int32_t kept = lAddResource_GXP(gxp_, nullptr, R(3), nullptr, Cleanup, 0, 0);
  // The run's resources go, and so does R(1): it belongs to the runner but sits under the run's
  // R(0). The order R(1), R(0), R(2) follows the parent rule. Destr_GXP later cleans what remains,
  // here R(3).
  CleanResources_GXP(gxp_, run);
  EXPECT_EQ(g_cleaned, (std::vector<void *>{R(1), R(0), R(2)}));
  EXPECT_EQ(sGetResource_GXP(gxp_, kept, nullptr, nullptr), 0);
  g_cleaned.clear();
  Destr_GXP(gxp_);
  gxp_ = nullptr;
  EXPECT_EQ(g_cleaned, std::vector<void *>{R(3)});
}

TEST_F(GxpTest, TheCurrentRunnerIsTheOneInItsProcessSlot) {
  // hGetCurrent_GXP reads process slot 201, and destroying the runner in it empties the slot.
  EXPECT_EQ(hGetCurrent_GXP(), nullptr);
  auto **slot = static_cast<GXP **>(pLockProcessSlot_SYS(201));
  *slot = gxp_;
  UnlockProcessSlot_SYS(201);
  EXPECT_EQ(hGetCurrent_GXP(), gxp_);
  Destr_GXP(gxp_);
  gxp_ = nullptr;
  EXPECT_EQ(hGetCurrent_GXP(), nullptr);
}

// ---------------------------------------------------------------- binding

struct Bound {
  std::vector<GXFMODULE> modules;
  std::vector<GXFFUNC> functions;
  // table is one entry longer than functions and is filled with LibOther, so the trailing entry
  // shows the binder writes only as many entries as there are functions.
  std::vector<GXFUNC_GXP> table;
};

Bound Names(std::vector<const char *> modules, std::vector<std::pair<const char *, int32_t>> functions) {
  Bound b;
  for (const char *m : modules) b.modules.push_back(GXFMODULE{m});
  // The second member of each pair indexes modules, and the third field is always 0.
  for (auto [name, module] : functions) b.functions.push_back(GXFFUNC{name, module, 0});
  b.table.assign(b.functions.size() + 1, Fn(gxtest::LibOther));
  return b;
}

int16_t Bind(GXP *gxp, Bound &b) {
  // Used when a list is empty, so sBind_GXP gets a real pointer together with a count of 0.
  static const GXFMODULE noModule = {""};
  static const GXFFUNC noFunction = {"", 0, 0};
  return sBind_GXP(gxp, static_cast<int32_t>(b.modules.size()), b.modules.empty() ? &noModule : b.modules.data(),
                   static_cast<int32_t>(b.functions.size()), b.functions.empty() ? &noFunction : b.functions.data(),
                   b.table.data());
}

TEST_F(GxpTest, EmptyListsBindNothing) {
  Bound b = Names({}, {{"iAdd_LIB", 0}});
  EXPECT_EQ(Bind(gxp_, b), 0);
  // With no modules, nothing is bound and the table keeps its fill.
  EXPECT_EQ(b.table[0], Fn(gxtest::LibOther));
  Bound c = Names({"lib"}, {});
  EXPECT_EQ(Bind(gxp_, c), 0);
}

TEST_F(GxpTest, NamesBindInTheLibraryThenTheApplication) {
  Bound b = Names({"lib", "app", "App"}, {
      {"iAdd_LIB", 0},    // the library
      {"IADD_lib", 0},    // names compare without case
      {"iUnder_LIB", 0},  // registered with a leading underscore
      {"AppFunc", 1},     // module "app": the application only
      {"NoSuch", 1},      // a missing application function stays unbound
      {"AppFunc", 2},     // "App" is no application module, but the search reaches the application
      {"iAdd_LIB", 1},    // the library is not searched for "app"
  });
  EXPECT_EQ(Bind(gxp_, b), 0);
  // The two unbound functions stay null, and the trailing entry keeps its fill.
  const std::vector<GXFUNC_GXP> expected = {Fn(gxtest::LibAdd),  Fn(gxtest::LibAdd), Fn(gxtest::LibUnder),
                                            Fn(gxtest::AppFunc), nullptr,            Fn(gxtest::AppFunc),
                                            nullptr,             Fn(gxtest::LibOther)};
  EXPECT_EQ(b.table, expected);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(GxpTest, AMissingLibraryFunctionUnbindsEverything) {
  for (const char *module : {"lib", "App"}) {
    Bound b = Names({module}, {{"iAdd_LIB", 0}, {"Missing_LIB", 0}, {"iOther_LIB", 0}});
    ClearErr_AP(ap_);
    EXPECT_EQ(Bind(gxp_, b), 1);
    // One missing library function nulls the whole table, whichever module name the script gave.
    // The error then names the missing function and the module as given.
    EXPECT_EQ(b.table, (std::vector<GXFUNC_GXP>{nullptr, nullptr, nullptr, Fn(gxtest::LibOther)}));
    EXPECT_EQ(Errors(), std::vector<int>{20004});
    EXPECT_EQ(LastMessage(), std::string("Unable to locate the Missing_LIB function in the ") + module +
                                 " dynamic object.");
  }
}

TEST_F(GxpTest, LongNamesAreCutAndTooManyModulesRefused) {
  std::string longName(300, 'x');
  Bound b = Names({"lib"}, {{longName.c_str(), 0}});
  EXPECT_EQ(Bind(gxp_, b), 1);
  // The reported name is cut to 254 characters.
  EXPECT_EQ(LastParm("%1"), std::string(254, 'x'));
  std::vector<std::string> names(64, "m");
  std::vector<const char *> modules;
  for (auto &n : names) modules.push_back(n.c_str());
  // Sixty-four modules are one too many, so the bind fails with 20004 and nothing is bound.
  Bound many = Names(modules, {{"iAdd_LIB", 63}});
  ClearErr_AP(ap_);
  EXPECT_EQ(Bind(gxp_, many), 1);
  EXPECT_EQ(LastError(), 20004);
  EXPECT_EQ(many.table[0], nullptr);
}

TEST_F(GxpTest, WithoutACompleteTableThereIsNoRedirection) {
  EXPECT_EQ(bHasRedirection_GXP(gxp_), 0);
  // A redirection table needs all four header columns. A three-column header or an empty file
  // gives no table, and no error.
  WithRedirection("Function,NewModule,NewFunction\niAdd_LIB,other,\n");
  EXPECT_EQ(bHasRedirection_GXP(gxp_), 0);
  WithRedirection("");
  EXPECT_EQ(bHasRedirection_GXP(gxp_), 0);
  EXPECT_TRUE(Errors().empty());
  WithRedirection("Function,NewModule,NewFunction,DecoratedFunction\n");
  EXPECT_EQ(bHasRedirection_GXP(gxp_), 1);
}

TEST_F(GxpTest, RedirectionRows) {
  WithRedirection(
      "Function,NewModule,NewFunction,DecoratedFunction\n"
      "oldA,newmod,,\n"
      "oldB,NEWMOD,,\n"
      "oldC,lib2,\"i Add _LIB\",\n"
      "oldD,lib2,ignored,@dec@8\n"
      "oldE,,iOther_LIB,\n"
      "App1,app,AppFunc,\n");
  struct Case {
    const char *function;
    const char *module, *newFunction;
    int16_t result;
  } cases[] = {
      {"oldA", "newmod", "oldA", 1},    {"oldB", "NEWMOD", "oldB", 1}, {"oldC", "lib2", "iAdd_LIB", 1},
      {"oldD", "lib2", "@dec@8", 1},    {"oldE", "", "iOther_LIB", 0}, {"notInTable", "lib", "notInTable", 0},
      {"olda", "lib", "olda", 0},  // keys are exact
  };
  for (const Case &c : cases) {
    // module starts as "lib", so the cases that return 0 show it unchanged.
    char module[1040] = "lib";
    char function[1040];
    std::strcpy(function, c.function);
    EXPECT_EQ(bCheckRedirectedGXP(gxp_, c.function, module, sizeof module, function, sizeof function), c.result)
        << c.function;
    EXPECT_STREQ(module, c.module) << c.function;
    EXPECT_STREQ(function, c.newFunction) << c.function;
  }
}

TEST_F(GxpTest, RedirectedScriptsBind) {
  static const StaticLinkEntry moved[] = {{"oldA", gxtest::LibOther}, {"oldB", gxtest::AppFunc}, {nullptr, nullptr}};
  WithRedirection(
      "Function,NewModule,NewFunction,DecoratedFunction\n"
      "oldA,newmod,,\n"
      "oldB,NEWMOD,,\n"
      "oldC,lib2,\"i Add_LIB\",\n"
      "oldD,lib2,ignored,@dec@8\n"
      "gone,lib2,Missing_LIB,\n");
  ASSERT_EQ(sAddModule_GXP(gxp_, kLibraryModule_GXP, moved), 0);
  Bound b = Names({"lib"}, {{"oldA", 0}, {"oldB", 0}, {"oldC", 0}, {"oldD", 0}, {"iUnder_LIB", 0}});
  // oldA and oldB keep their names and bind to the moved entries, oldC binds through its new name
  // and oldD through its decorated one. iUnder_LIB has no row and binds as usual.
  EXPECT_EQ(Bind(gxp_, b), 0);
  const std::vector<GXFUNC_GXP> expected = {Fn(gxtest::LibOther), Fn(gxtest::AppFunc), Fn(gxtest::LibAdd),
                                            Fn(gxtest::Decorated), Fn(gxtest::LibUnder), Fn(gxtest::LibOther)};
  EXPECT_EQ(b.table, expected);
  // The caller's lists are left as they were.
  EXPECT_STREQ(b.functions[2].name, "oldC");
  EXPECT_EQ(b.functions[2].module, 0);

  Bound gone = Names({"lib"}, {{"iAdd_LIB", 0}, {"gone", 0}});
  EXPECT_EQ(Bind(gxp_, gone), 1);
  EXPECT_EQ(gone.table[0], nullptr);
  // The failure names the row's new function and new module, not the script's.
  EXPECT_EQ(LastParm("%1"), "Missing_LIB");
  EXPECT_EQ(LastParm("%2"), "lib2");
}

TEST_F(GxpTest, RedirectionBeyondTheBinderLimitsIsRefused) {
  // 63 rows that each name a module of their own: the script's module and
  // 63 more are one too many.
  std::string csv = "Function,NewModule,NewFunction,DecoratedFunction\n";
  for (int i = 0; i < 63; ++i) csv += "f" + std::to_string(i) + ",mod" + std::to_string(i) + ",,\n";
  // 20 new names of 1000 characters overflow the 16384 bytes of new names.
  for (int i = 0; i < 20; ++i) csv += "g" + std::to_string(i) + ",lib," + std::string(1000, 'a' + i) + ",\n";
  WithRedirection(csv);
  std::vector<std::string> names;
  for (int i = 0; i < 63; ++i) names.push_back("f" + std::to_string(i));
  std::vector<std::pair<const char *, int32_t>> functions;
  for (const std::string &n : names) functions.push_back({n.c_str(), 0});
  Bound modules = Names({"lib"}, functions);
  EXPECT_EQ(Bind(gxp_, modules), 1);
  // The failure is reported on the row that pushes the module count over the limit, f62 with
  // mod62.
  EXPECT_EQ(LastParm("%1"), "f62");
  EXPECT_EQ(LastParm("%2"), "mod62");

  names.clear();
  functions.clear();
  for (int i = 0; i < 20; ++i) names.push_back("g" + std::to_string(i));
  for (const std::string &n : names) functions.push_back({n.c_str(), 0});
  Bound texts = Names({"lib"}, functions);
  ClearErr_AP(ap_);
  // Overflowing the space for new names also fails with 20004 and leaves the table unbound.
  EXPECT_EQ(Bind(gxp_, texts), 1);
  EXPECT_EQ(LastError(), 20004);
  EXPECT_EQ(texts.table[0], nullptr);
}

}  // namespace
