/*
 * Checks how names are resolved to functions: task factories come from a static registry the
 * fixture fills, and exported symbols are looked up in the program module. Each test binds through
 * the shared AP `ap_`, whose error slots record failed lookups.
 */
#include <gtest/gtest.h>

#include "ap/ap.h"
#include "isolated_fixture.h"
#include "port/port_fault.h"
#include "xiua/xiua.h"

namespace {

void MetaTask() {}
// The null pair ends the table.
const StaticLinkEntry kTasks[] = {{"@hCreateS_Sample_TASK@4", MetaTask}, {nullptr, nullptr}};

class BindersTest : public IsolatedTest {
protected:
  // The base setup runs first, so the AP and the registration belong to the isolated test folder.
  void SetUp() override {
    IsolatedTest::SetUp();
    ap_ = hCreateSharedAP("Setup", "1");
    sRegisterStaticModule_SYS(nullptr, kTasks);
  }
  // Teardown runs in the reverse order of setup. It clears any errors a test left on the AP before
  // the AP is released.
  void TearDown() override {
    UnRegisterStaticModule_SYS(nullptr, kTasks);
    ClearErr_AP(ap_);
    ReleaseSharedAP(ap_);
    IsolatedTest::TearDown();
  }
  AP *ap_ = nullptr;
};

TEST_F(BindersTest, FactoriesAreFoundInTheStaticRegistryOnly) {
  int32_t index = 5;
  void (*factory)() = nullptr;
  // The part before the colon is the module. A binding from the static registry reports index -1
  // instead of keeping the value passed in.
  EXPECT_EQ(sBindDynamic_SYS(ap_, "tasks:@hCreateS_Sample_TASK@4", &index, &factory), 0);
  EXPECT_EQ(factory, MetaTask);
  EXPECT_EQ(index, -1);
  // A miss returns 1, nulls the factory and records error 20003 with the module name as its first
  // parameter.
  EXPECT_EQ(sBindDynamic_SYS(ap_, "geo:hCreateMissing", &index, &factory), 1);
  EXPECT_EQ(factory, nullptr);
  EXPECT_EQ(CheckErr_AP(ap_), 20003);
  EXPECT_STREQ(pGetTLS_AP(ap_)->errors[0].parmValues[0], "geo");
  UnBindDynamic_SYS(ap_, -1);  // a static binding: nothing to release
}

TEST_F(BindersTest, FunctionsWithoutErrorFlagRegisterNothing) {
  int32_t index = 5;
  void (*found)() = nullptr;
  // The upper-case spelling still finds the registered factory.
  EXPECT_EQ(sBindFuncDynamic_SYS(ap_, "tasks", "@HCREATES_SAMPLE_TASK@4", &index, &found, 0), 0);
  EXPECT_EQ(found, MetaTask);
  EXPECT_EQ(sBindFuncDynamic_SYS(ap_, "tasks", "@sMissing@8", &index, &found, 0), 1);
  EXPECT_EQ(CheckErr_AP(ap_), 0);
  // Only a nonzero last argument turns a miss into a recorded error.
  EXPECT_EQ(sBindFuncDynamic_SYS(ap_, "tasks", "@sMissing@8", &index, &found, 1), 1);
  EXPECT_EQ(CheckErr_AP(ap_), 20003);
}

TEST_F(BindersTest, DecoratedExportNamesAreAskedWithoutTheirDecoration) {
  void *program = port::ProgramModule();
  EXPECT_EQ(fGetProcAddress_SYS(program, "@xiua_Init@0"), reinterpret_cast<void *>(&xiua_Init));
  EXPECT_EQ(fGetProcAddress_SYS(program, "xiua_Term"), reinterpret_cast<void *>(&xiua_Term));
  EXPECT_EQ(fGetProcAddress_SYS(program, "@no_such_export@8"), nullptr);
  EXPECT_EQ(fGetProcAddress_SYS(nullptr, "xiua_Init"), nullptr);
}

TEST_F(BindersTest, GuiTableHasItsVersionAndAReservedSlot) {
  GUIFUNCTIONS_SYS table{};
  EXPECT_EQ(sGetGUIFunctions_SYS(ap_, &table), 0);
  EXPECT_EQ(table.version, 1u);
  EXPECT_EQ(table.reserved, nullptr);
}

}  // namespace
