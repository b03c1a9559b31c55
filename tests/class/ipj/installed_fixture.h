// Tests on the coordinate-system tables the build writes: the file finder
// looks for them in the "csv" folder of QUARLEX2, and each test has one
// coordinate system of its own.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../ply/ply_fixture.h"
#include "ipj/ipj.h"
#include "ltb/ltb.h"

class CsTablesTest : public PolygonTest {
protected:
  void SetUp() override {
    PolygonTest::SetUp();
    SetVar("QUARLEX2", ZOV_CS_USER_FOLDER);
    ipj_ = hCreat_IPJ(ap_);
  }
  void TearDown() override {
    Destr_IPJ(ipj_);
    ClearErr_AP(ap_);
    ClearHandles_AP(ap_);  // the shared tables read
    PolygonTest::TearDown();
  }
  // The definition record is packed: its doubles are compared as values.
  IPJDEF Def() {
    IPJDEF def;
    GetDef_IPJ(ipj_, &def);
    return def;
  }
  // A column of a table, every record's text, in file order.
  std::vector<std::string> Column(const char *table, const char *field) {
    std::vector<std::string> out;
    LTB *t = hCreatShared_LTB(ap_, table, 0, 1, 0, "");
    EXPECT_NE(t, nullptr) << Message();
    if (!t) return out;
    int32_t f = lFindField_LTB(t, field);
    EXPECT_GE(f, 0) << field;
    for (int32_t r = 0; f >= 0 && r < lRecords_LTB(t); ++r) {
      char text[256] = {};
      sGetString_LTB(t, r, f, text, sizeof text);
      out.emplace_back(text);
    }
    Destr_LTB(t);
    return out;
  }
  IPJ *ipj_ = nullptr;
};
