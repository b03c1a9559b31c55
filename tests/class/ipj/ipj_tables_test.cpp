// Ellipsoids, units and projections read from the coordinate-system
// tables, by name and by code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "../ply/ply_fixture.h"
#include "ipj/ipj.h"

namespace {

// Value the tests expect in every parameter slot a record leaves empty, and in the scale of a unit
// that could not be read.
constexpr double kDummy = -1.0e32;

// Each row after the header exercises one path of the reader: lookup by CODE, a row without a
// code, a method spelled in another case, the grad angle unit (100 and 20 grad are expected back
// as 90 and 18 degrees), packed degrees, two refused unit spellings, an empty method, an unknown
// method, a field that is not a number and an unknown length unit.
const char kTransform[] =
    "Transform,Method,Unit_length,Unit_angle,P1,P2,P3,P4,P5,P6,P7,P8,CODE\n"
    "UTM zone 33N,Transverse Mercator,m,Degree,0,15,,,0.9996,500000,0,,16033\n"
    "*Local grid,tm,ftUS,degree,0,-120,,,1,1000000,0,,\n"
    "Grad grid,TRANSVERSE MERCATOR,m,grad,100,20,,,1,0,0,,-1\n"
    "Packed grid,TMS,m,DDD.MMSSsss,-33.3000,151.1530,,,1,0,0,,\n"
    "Packed lower,TM,m,ddd.mmsssss,0,0,,,1,0,0,,\n"
    "Capital grad,TM,m,Grad,0,0,,,1,0,0,,\n"
    "Geographic entry,,m,degree,,,,,,,,,\n"
    "Odd method,Foo,m,degree,0,0,,,1,0,0,,\n"
    "Bad number,TM,m,degree,zero,0,,,1,0,0,,\n"
    "Odd unit,TM,furlongs,degree,0,0,,,1,0,0,,\n";

class TablesTest : public PolygonTest {
protected:
  void SetUp() override {
    PolygonTest::SetUp();
    WriteFile(Path("transform.csv"), kTransform);
    // vara has no code, so the Units test can only reach it by name.
    WriteFile(Path("units.csv"), "Unit_length,Factor,Code\nm,1,9001\nftUS,0.3048006096012192,9003\nvara,0.8359,\n");
    // WGS 84's third field is an inverse flattening, which the reader turns into the eccentricity
    // 0.0818191908426215; Plain and One are taken as eccentricities as written; Broken has a major
    // axis that is not a number.
    WriteFile(Path("ellipsoid.csv"),
              "Ellipsoid,Major_axis,Eccentricity\n"
              "WGS 84,6378137,298.257223563\n"
              "Plain,6378000,0.08181919\n"
              "One,6378000,1\n"
              "Broken,six,0.08\n");
    ipj_ = hCreat_IPJ(ap_);
  }
  void TearDown() override {
    Destr_IPJ(ipj_);
    ClearErr_AP(ap_);
    ClearHandles_AP(ap_);  // the shared tables read
    PolygonTest::TearDown();
  }
  // Returns a copy, so a definition taken before a read does not change with it.
  IPJDEF Def() {
    IPJDEF def;
    GetDef_IPJ(ipj_, &def);
    return def;
  }
  IPJ *ipj_ = nullptr;
};

TEST_F(TablesTest, TransformsByNameAndByCode) {
  struct Case {
    const char *text;
    int32_t type;
    std::string proj, unit;
    double p0, p1, p5;
  } cases[] = {
      {"utm zone 33n", 11, "UTM zone 33N", "m", 0, 15, 500000},
      {"16033", 11, "UTM zone 33N", "m", 0, 15, 500000},
      {"*Local grid", 11, "*Local grid", "ftUS", 0, -120, 1000000 * 0.30480061},
      {"-1", 11, "Grad grid", "m", 90, 18, 0},
      {"Geographic entry", 1, "Geographic entry", "m", kDummy, kDummy, kDummy},
  };
  // Each case starts from a cleared system, so nothing from the previous case can satisfy its
  // expectations.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Clear_IPJ(ipj_);
    ASSERT_EQ(sReadTransformIPJ(ipj_, c.text), 0) << Message();
    IPJDEF def = Def();
    EXPECT_EQ(def.ProjType, c.type);
    EXPECT_EQ(std::string(def.Proj), c.proj);
    EXPECT_EQ(std::string(def.Units.Name), c.unit);
    EXPECT_NEAR(def.Parameters[0], c.p0, 1e-9);
    EXPECT_NEAR(def.Parameters[1], c.p1, 1e-9);
    EXPECT_NEAR(def.Parameters[5], c.p5, 1e-6);
    // The stored checksum must equal the complement of a checksum run from all ones, for every
    // system read.
    EXPECT_EQ(ulGetCRC_IPJ(ipj_), ~ulCRC_IPJ(ipj_, 0xFFFFFFFFu));
  }
  // The scale factor is never scaled by the unit.
  ASSERT_EQ(sReadTransformIPJ(ipj_, "*Local grid"), 0);
  // "*Local grid" is in ftUS, yet its P5 of 1 comes back as 1.
  EXPECT_EQ(+Def().Parameters[4], 1.0);
  // The name is composed from the datum and the projection.
  IPJDEF def = Def();
  // The datum set here is what the read puts before " / " in the name.
  std::strcpy(def.Datum, "WGS 84");
  SetDef_IPJ(ipj_, &def);
  ASSERT_EQ(sReadTransformIPJ(ipj_, "UTM zone 33N"), 0);
  EXPECT_STREQ(Def().Name, "WGS 84 / UTM zone 33N");
}

TEST_F(TablesTest, PackedDegreesAndAngleUnits) {
  ASSERT_EQ(sReadTransformIPJ(ipj_, "Packed grid"), 0) << Message();
  IPJDEF def = Def();
  EXPECT_EQ(def.ProjType, 12);
  // -33.3000 in DDD.MMSSsss is 33 degrees 30 minutes south, that is -33.5.
  EXPECT_NEAR(def.Parameters[0], -(33 + 30.0 / 60), 1e-12);
  // 151.1530 is 151 degrees 15 minutes 30 seconds.
  EXPECT_NEAR(def.Parameters[1], 151 + 15.0 / 60 + 30.0 / 3600, 1e-12);
  EXPECT_EQ(+def.Parameters[2], kDummy);  // empty field
  struct Case {
    const char *text;
    const char *unit;
  } refused[] = {{"Packed lower", "ddd.mmsssss"}, {"Capital grad", "Grad"}};
  for (const Case &c : refused) {
    EXPECT_EQ(sReadTransformIPJ(ipj_, c.text), 1);
    EXPECT_EQ(LastError(), 21734);
    EXPECT_EQ(LastParm("%1"), c.unit);
    // Unit_angle is column 3 of the header, counted from 0.
    EXPECT_EQ(LastParm("%2"), "3");
    EXPECT_NE(Message().find("Unknown Unit_angle"), std::string::npos);
    // What was written before the failure stays.
    EXPECT_EQ(Def().ProjType, 11);
    ClearErr_AP(ap_);
  }
}

TEST_F(TablesTest, FailuresOfTransforms) {
  struct Case {
    const char *text;
    int16_t error;
    std::string parameter;
  } cases[] = {
      {"Odd method", 21751, "Foo"},
      {"99999", 21773, "99999"},
      {"", 21773, ""},  // not the first record without a code
      {" 16033 ", 21773, " 16033 "},  // codes compare as text
      {"No such grid", 21743, "No such grid"},
      {"Bad number", 21732, "zero"},
      {"Odd unit", 21743, "furlongs"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // Each failure is tried on a defined system, so the test can see what the failure leaves
    // behind.
    ASSERT_EQ(sReadTransformIPJ(ipj_, "UTM zone 33N"), 0);
    EXPECT_EQ(sReadTransformIPJ(ipj_, c.text), 1);
    EXPECT_EQ(LastError(), c.error);
    EXPECT_EQ(LastParm("%1"), c.parameter);
    if (c.error == 21751) {
      EXPECT_EQ(Message(), "The \"Foo\" EPSG projection is not supported in this release.");
      EXPECT_EQ(Def().ProjType, 0);
      // An unsupported method empties the whole system, not just the failing field.
      EXPECT_EQ(fEmpty_IPJ(ipj_), 1);
    }
    ClearErr_AP(ap_);
  }
}

TEST_F(TablesTest, Ellipsoids) {
  struct Case {
    const char *name;
    double radius, eccentricity;
  } cases[] = {
      {"wgs 84", 6378137, 0.0818191908426215},
      {"Plain", 6378000, 0.08181919},
      {"One", 6378000, 1.0},
  };
  for (const Case &c : cases) {
    ASSERT_EQ(sReadEllipsoidIPJ(ipj_, c.name), 0);
    IPJDEF def = Def();
    // Lookup ignores case, but the stored name keeps the spelling of the call.
    EXPECT_STREQ(def.Ellipsoid, c.name);  // as the caller wrote it
    EXPECT_EQ(+def.Radius, c.radius);
    EXPECT_NEAR(def.Eccentricity, c.eccentricity, 1e-15);
  }
  // Major_axis "six" is not a number, 21732; a name missing from the table gives 21743.
  EXPECT_EQ(sReadEllipsoidIPJ(ipj_, "Broken"), 1);
  EXPECT_EQ(LastError(), 21732);
  EXPECT_EQ(sReadEllipsoidIPJ(ipj_, "Absent"), 1);
  EXPECT_EQ(LastError(), 21743);
}

TEST_F(TablesTest, Units) {
  struct Case {
    const char *name;
    int16_t status;
    double scale;
  } cases[] = {
      {"metre", 0, 1.0}, {"", 0, 1.0}, {"FEET", 0, 0.3048}, {"vara", 0, 0.8359}, {"furlong", 1, kDummy},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    IPJ_UNITS before;
    GetUnits_IPJ(ipj_, &before);
    EXPECT_EQ(sReadUnitsIPJ(ipj_, c.name), c.status);
    IPJ_UNITS units;
    GetUnits_IPJ(ipj_, &units);
    EXPECT_EQ(+units.Scale, c.scale);
    // On failure the scale becomes the dummy value, but the name stays as it was before the call.
    EXPECT_STREQ(units.Name, c.status == 0 ? c.name : before.Name);
    ClearErr_AP(ap_);
  }
}

// A table without the fields a reader needs is refused with the field.
TEST_F(TablesTest, MissingFields) {
  // The table is rewritten after SetUp; it lacks several fields, and the error names Unit_length.
  WriteFile(Path("transform.csv"), "Transform,Method,CODE\nA,TM,1\n");
  EXPECT_EQ(sReadTransformIPJ(ipj_, "A"), 1);
  EXPECT_EQ(LastError(), 21731);
  EXPECT_EQ(LastParm("%1"), "Unit_length");
}

}  // namespace
