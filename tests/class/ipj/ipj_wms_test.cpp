// WMS coordinate-system strings on the installation's tables; EPSG codes
// are checked against PROJ's own reading of the same codes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "../ply/ply_fixture.h"
#include "esri_oracle.h"
#include "ipj/ipj.h"
#include "ipj/ipj_wms.h"

namespace {

constexpr double kDummy = -1.0e32;

class WmsTest : public PolygonTest {
protected:
  void SetUp() override {
    PolygonTest::SetUp();
    SetVar("QUARLEX2", ZOV_CS_USER_FOLDER);
    ipj_ = hCreat_IPJ(ap_);
  }
  void TearDown() override {
    Destr_IPJ(ipj_);
    ClearErr_AP(ap_);
    ClearHandles_AP(ap_);
    PolygonTest::TearDown();
  }
  IPJDEF Def() {
    IPJDEF def;
    GetDef_IPJ(ipj_, &def);
    return def;
  }
  int16_t Scan(const char *text, double *box = nullptr) {
    ClearErr_AP(ap_);
    return sScanWMSCoordString_IPJ(ipj_, text, box);
  }
  IPJ *ipj_ = nullptr;
};

TEST_F(WmsTest, EpsgCodesAgainstProj) {
  struct Case {
    const char *text, *code;
    int32_t type;
  } cases[] = {
      {"EPSG:4326", "4326", 1},   {"epsg:4326", "4326", 1},   {"EPSG : 4258", "4258", 1},
      {"EPSG:32633", "32633", 11}, {"EPSG:32760", "32760", 11}, {"EPSG:2056", "2056", 21},
      {"EPSG:3035", "3035", 22},  {"EPSG:27700", "27700", 11},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(Scan(c.text), 0) << Message();
    IPJDEF d = Def();
    EXPECT_EQ(d.ProjType, c.type);
    esri_oracle::System theirs;
    ASSERT_TRUE(esri_oracle::FromDatabase("EPSG", c.code, &theirs));
    EXPECT_NEAR(d.Radius, theirs.a, 1e-6);
    EXPECT_NEAR(d.Eccentricity, theirs.e, 1e-12);
    if (c.type != 1) {
      EXPECT_NEAR(d.Units.Scale, theirs.unitFactor, 1e-12);
      // False easting is a parameter of every method here.
      int fe = theirs.parameters.count(8806) ? 8806 : theirs.parameters.count(8826) ? 8826 : 8816;
      EXPECT_NEAR(d.Parameters[5], theirs.parameters.at(fe), 1e-6);
    }
  }
}

TEST_F(WmsTest, RefusedStrings) {
  for (const char *text : {"EPSG:5000", "EPSG:1999", "EPSG", "EPSG:abc", "EPSG:", "CRS:84", "", "EPSG:4999",
                           "EPSG:3999", "AUTO:42001,9001,361,0", "AUTO:42001,9001,0,91", "AUTO:42001,9001,0",
                           "AUTO:x,9001,0,0", "AUTO:42004,9001,0,0"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Scan(text), 1);
    EXPECT_EQ(LastError(), 21975);
    EXPECT_EQ(LastParm("%1"), text);
  }
  // The datum is set before an unknown AUTO id is refused.
  EXPECT_EQ(Scan("AUTO:42004,9001,0,0"), 1);
  EXPECT_STREQ(Def().Datum, "WGS 84");
}

TEST_F(WmsTest, AutomaticProjections) {
  struct Case {
    const char *text;
    int32_t type;
    double p0, p1, p6;
    const char *proj, *name;
  } cases[] = {
      {"AUTO:42001,9001,-100,45", 11, 0, -99, 0, "UTM zone 14N", "WGS 84 / UTM zone 14N"},
      {"AUTO:42001,9001,-100,-45", 11, 0, -99, 10000000, "UTM zone 14S", "WGS 84 / UTM zone 14S"},
      {"AUTO:42002,9001,-99,45", 11, 0, -99, 0, "UTM zone 14N", "WGS 84 / UTM zone 14N"},
      {"AUTO:42002,9001,-100,45", 11, 0, -100, 0, "*Transverse Mercator", "WGS 84 / *Transverse Mercator"},
      {"AUTO:42003,9001,10,50", 15, 50, 10, 0, "*Oblique Stereographic", "WGS 84 / *Oblique Stereographic"},
      {"auto:42002,9001,270,10", 11, 0, -90, 0, "*Transverse Mercator", "WGS 84 / *Transverse Mercator"},
      {"AUTO:42002,9001,-200,10", 11, 0, 160, 0, "*Transverse Mercator", "WGS 84 / *Transverse Mercator"},
      {"AUTO:42001,9001,179.5,0,extra", 11, 0, 177, 0, "UTM zone 60N", "WGS 84 / UTM zone 60N"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(Scan(c.text), 0) << Message();
    IPJDEF d = Def();
    EXPECT_EQ(d.ProjType, c.type);
    EXPECT_EQ(d.Parameters[0], c.p0);
    EXPECT_EQ(d.Parameters[1], c.p1);
    EXPECT_EQ(d.Parameters[6], c.p6);
    EXPECT_STREQ(d.Proj, c.proj);
    EXPECT_STREQ(d.Name, c.name);
    EXPECT_STREQ(d.Units.Name, "m");
    EXPECT_STREQ(d.Datum, "WGS 84");
  }
}

TEST_F(WmsTest, Boxes) {
  double box[4] = {1, 2, 3, 4};
  // Metres: the box stays as it is.
  ASSERT_EQ(Scan("AUTO:42001,9001,-100,45", box), 0) << Message();
  EXPECT_EQ(box[0], 1.0);
  EXPECT_EQ(box[3], 4.0);
  // An unknown unit code.
  EXPECT_EQ(Scan("AUTO:42001,12345,-100,45", box), 1);
  EXPECT_EQ(LastError(), 21976);
  EXPECT_EQ(LastParm("%1"), "12345");
  // Other units would need the projected bounding rectangle.
  for (const char *text : {"AUTO:42001,9102,-100,45", "AUTO:42001,9002,-100,45"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Scan(text, box), 1);
    EXPECT_EQ(LastError(), 21977);
    EXPECT_EQ(Def().ProjType, 11);
  }
  // Without a box every unit code is accepted.
  for (const char *text : {"AUTO:42001,9102,-100,45", "AUTO:42001,12345,-100,45"}) EXPECT_EQ(Scan(text), 0);
  EXPECT_EQ(box[1], 2.0);
}

}  // namespace
