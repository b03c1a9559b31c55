// Fixture of the driver-library tests: an isolated platform with an
// application object, the scriptable raw-file driver registered under the
// library names a test asks for, and the error stack at hand.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ap/ap.h"
#include "dat/dat.h"
#include "isolated_fixture.h"
#include "vv/vv.h"
#include "xgd_script_driver.h"

class DatTest : public IsolatedTest {
protected:
  void SetUp() override {
    IsolatedTest::SetUp();
    ap_ = hCreateSharedAP("Grid Driver Test", "1");
    ASSERT_NE(ap_, nullptr);
    ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.DEFAULT_XGD", ""), 0);
  }
  void TearDown() override {
    for (const StaticLinkEntry *table : registered_) UnRegisterStaticModule_SYS(nullptr, table);
    ClearErr_AP(ap_);
    ReleaseSharedAP(ap_);
    IsolatedTest::TearDown();
  }
  // The scriptable driver answers for the library name from now on.
  void Register(const char *library) {
    const StaticLinkEntry *table = ScriptDriverTable_TEST(library);
    ASSERT_EQ(sRegisterStaticModule_SYS(nullptr, table), 0);
    registered_.push_back(table);
  }
  // Numbers of the error records, oldest first.
  std::vector<int16_t> Errors() {
    std::vector<int16_t> numbers;
    APTLS *block = pGetTLS_AP(ap_);
    for (int i = 0; block && i < block->errorCount; ++i) numbers.push_back(block->errors[i].number);
    return numbers;
  }
  // Parameter %n of the newest record.
  std::string Parm(int n) {
    APTLS *block = pGetTLS_AP(ap_);
    if (!block || block->errorCount == 0) return {};
    const APERRREC &record = block->errors[block->errorCount - 1];
    return n <= record.parmCount ? record.parmValues[n - 1] : std::string();
  }
  // A raw grid of nx by ny Long values row * 100 + column.
  void WriteRawGrid(const std::string &file, int32_t nx, int32_t ny) {
    DAT *dat = hCreatXGD_DAT(ap_, (file + "(TST)").c_str(), 1);
    ASSERT_NE(dat, nullptr);
    auto *xgd = static_cast<XGD *>(hOpenInterface_DAT(dat, "XGD", ""));
    ASSERT_NE(xgd, nullptr) << CheckTopErr_AP(ap_) << " " << Parm(1) << " " << Parm(2);
    XGD_INFO info{nx, ny, 1, 3};
    ASSERT_EQ(xgd->sCreate(xgd, &info), 0);
    ASSERT_EQ(xgd->sStart(xgd, 0), 0);
    ASSERT_EQ(xgd->sSetPosition(xgd, 1, 0, 0), 0);
    VV *line = hCreat_VV(ap_, 3, nx);
    for (int32_t y = 0; y < ny; ++y) {
      for (int32_t x = 0; x < nx; ++x) {
        int32_t v = y * 100 + x;
        SetE_VV(line, x, &v);
      }
      ASSERT_EQ(xgd->sWriteLine(xgd, line), 0);
    }
    Destr_VV(line);
    ASSERT_EQ(sCloseInterface_DAT(dat, xgd), 0);
    Destr_DAT(dat);
  }

  AP *ap_ = nullptr;
  std::vector<const StaticLinkEntry *> registered_;
};
