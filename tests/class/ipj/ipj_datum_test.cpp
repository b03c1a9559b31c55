// Datums, datum transforms and projected coordinate systems read from the
// coordinate-system tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../ply/ply_fixture.h"
#include "ipj/ipj.h"

namespace {

// Dummy value the definition holds in a field that nothing has set; GDA94 below, with no
// transform, expects it in Dx.
constexpr double kDummy = -1.0e32;
// Radians in one arc second; rotations read from "datumtrf.csv" are expected as arc seconds times
// this, so 0.35 becomes about 1.6968e-06.
constexpr double kArcSecond = 4.84813681109536e-06;

class DatumTest : public PolygonTest {
protected:
  // The tables are written before the object is created, so every lookup in these tests finds
  // these rows and no others. They hold a datum with its own transform, one with none, one reached
  // through an alias, a transform reached through "ldatum", and a projected system whose datum is
  // missing.
  void SetUp() override {
    PolygonTest::SetUp();
    WriteFile(Path("ellipsoid.csv"),
              "Ellipsoid,Major_axis,Eccentricity\nWGS 84,6378137,298.257223563\nClarke 1866,6378206.4,294.9786982\n"
              "GRS 1980,6378137,298.257222101\n");
    WriteFile(Path("datum.csv"),
              "Datum,Ellipsoid,Prime_meridian,Datum_trf,CODE\n"
              "WGS 84,WGS 84,0,WGS 84,4326\n"
              "NAD27,Clarke 1866,0,NAD27 to WGS 84 [conus],4267\n"
              "GDA94,GRS 1980,0,,4283\n"
              "Paris datum,Clarke 1866,,,\n");
    WriteFile(Path("Datum_Alias.csv"), "Alias,Datum,Datum_trf\nNorth American 1927,NAD27,NAD27 alias shift\n");
    WriteFile(Path("datumtrf.csv"),
              "Datum_trf,dX,dY,dZ,Rx,Ry,Rz,scale,datum,Area_of_use,CODE\n"
              "WGS 84,0,0,0,0,0,0,0,WGS 84,World,6326\n"
              "NAD27 to WGS 84 [conus],-8,160,176,,,,,NAD27,USA,1173\n"
              "NAD27 alias shift,-10,158,187,0.35,0,0,8.3,NAD27,USA,1234\n");
    WriteFile(Path("ldatum.csv"), "Name,Datum_trf\nLocal shift,NAD27 alias shift\n");
    WriteFile(Path("transform.csv"),
              "Transform,Method,Unit_length,Unit_angle,P1,P2,P3,P4,P5,P6,P7,P8,CODE\n"
              "UTM zone 33N,Transverse Mercator,m,degree,0,15,,,0.9996,500000,0,,16033\n");
    WriteFile(Path("ipj_pcs.csv"),
              "PCS_name,Transform,Datum,CODE\n"
              "WGS 84 / UTM zone 33N,UTM zone 33N,WGS 84,32633\n"
              "NAD27 / zone,UTM zone 33N,NAD27,26733\n"
              "Lost / zone,UTM zone 33N,Lost,1\n");
    ipj_ = hCreat_IPJ(ap_);
  }
  // The object is destroyed before the error list and handles are cleared and before the base
  // fixture tears down.
  void TearDown() override {
    Destr_IPJ(ipj_);
    ClearErr_AP(ap_);
    ClearHandles_AP(ap_);
    PolygonTest::TearDown();
  }
  // Returns a copy, so a definition taken before a later read stays as it was;
  // AnExistingTransformIsKept compares two such copies.
  IPJDEF Def() {
    IPJDEF def;
    GetDef_IPJ(ipj_, &def);
    return def;
  }
  IPJ *ipj_ = nullptr;
};

TEST_F(DatumTest, DatumsByNameAliasAndCode) {
  struct Case {
    const char *datum, *transform;
    std::string name, trf;
    double dx;
  } cases[] = {
      {"WGS 84", "", "WGS 84", "WGS 84", 0.0},
      {"\"WGS 84\"", "", "WGS 84", "WGS 84", 0.0},
      {"*NAD27", "", "NAD27", "NAD27 to WGS 84 [conus]", -8.0},
      {"4326", "", "WGS 84", "WGS 84", 0.0},
      {"North American 1927", "", "NAD27", "NAD27 alias shift", -10.0},
      {"North American 1927", "NAD27 to WGS 84 [conus]", "NAD27", "NAD27 to WGS 84 [conus]", -8.0},
      {"GDA94", "", "GDA94", "", kDummy},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.datum);
    // Each case starts from a cleared object, so no transform from an earlier case carries over.
    Clear_IPJ(ipj_);
    int16_t before = sNumErrors_AP(ap_);
    ASSERT_EQ(sReadDatumIPJ(ipj_, c.datum, c.transform), 0) << Message();
    EXPECT_EQ(sNumErrors_AP(ap_), before);  // failed attempts leave nothing
    IPJDEF def = Def();
    EXPECT_EQ(std::string(def.Datum), c.name);
    EXPECT_EQ(std::string(def.Name), c.name);
    EXPECT_EQ(std::string(def.DatumTrf), c.trf);
    // Unary plus hands EXPECT_EQ a value rather than a reference to the field.
    EXPECT_EQ(+def.Dx, c.dx);
    // A datum alone gives type 1 with units "dega".
    EXPECT_EQ(def.ProjType, 1);
    EXPECT_STREQ(def.Units.Name, "dega");
    // The stored checksum must match one computed afresh over the new definition: the complement
    // of the running value seeded with all ones.
    EXPECT_EQ(ulGetCRC_IPJ(ipj_), ~ulCRC_IPJ(ipj_, 0xFFFFFFFFu));
  }
}

// There is no Clear_IPJ between the two reads. GDA94 has an empty Datum_trf, so the transform read
// first, with its shifts, rotations and scale, must survive the datum change.
TEST_F(DatumTest, AnExistingTransformIsKept) {
  ASSERT_EQ(sReadDatumTrfIPJ(ipj_, "NAD27 alias shift"), 0);
  IPJDEF before = Def();
  ASSERT_EQ(sReadDatumIPJ(ipj_, "GDA94", ""), 0);
  IPJDEF after = Def();
  EXPECT_STREQ(after.Datum, "GDA94");
  EXPECT_STREQ(after.DatumTrf, before.DatumTrf);
  EXPECT_EQ(+after.Dx, +before.Dx);
  EXPECT_EQ(+after.Rx, +before.Rx);
  EXPECT_EQ(+after.ScaleAdjust, +before.ScaleAdjust);
}

// With no datum given, the datum comes from the "datum" column of the transform's row.
TEST_F(DatumTest, TransformsBringTheirDatum) {
  ASSERT_EQ(sReadDatumIPJ(ipj_, "", "NAD27 alias shift"), 0) << Message();
  IPJDEF def = Def();
  EXPECT_STREQ(def.Datum, "NAD27");
  EXPECT_EQ(def.ProjType, 1);
  EXPECT_STREQ(def.DatumTrf, "NAD27 alias shift");
  EXPECT_NEAR(def.Rx, 0.35 * kArcSecond, 1e-20);
  EXPECT_NEAR(def.Rx, 1.6968e-06, 1e-10);
  // The scale column is in parts per million: 8.3 becomes 1 + 8.3e-6.
  EXPECT_EQ(+def.ScaleAdjust, 1.0 + 8.3e-6);
  EXPECT_EQ(+def.Dy, 158.0);

  // By code the transform keeps the code as its name; through "ldatum"
  // the name found there.
  Clear_IPJ(ipj_);
  ASSERT_EQ(sReadDatumTrfIPJ(ipj_, "1234"), 0) << Message();
  EXPECT_STREQ(Def().DatumTrf, "1234");
  Clear_IPJ(ipj_);
  ASSERT_EQ(sReadDatumTrfIPJ(ipj_, "Local shift"), 0) << Message();
  EXPECT_STREQ(Def().DatumTrf, "NAD27 alias shift");
  // Neither the lookup by code nor the one through "ldatum" may leave an error behind.
  EXPECT_EQ(sNumErrors_AP(ap_), 0);
  // Empty rotations are none.
  ASSERT_EQ(sReadDatumTrfIPJ(ipj_, "NAD27 to WGS 84 [conus]"), 0);
  EXPECT_EQ(+Def().Rx, 0.0);
  EXPECT_EQ(+Def().ScaleAdjust, 1.0);
}

TEST_F(DatumTest, Failures) {
  struct Case {
    const char *datum, *transform;
    int16_t error;
  } cases[] = {
      {"Nowhere", "", 21743},
      {"99", "", 21773},
      {"", "No shift", 21743},
      {"", "777", 21773},
  };
  // An unknown name is expected to give 21743 and an unknown numeric code 21773, whether it stands
  // for a datum or a transform.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.datum);
    EXPECT_EQ(sReadDatumIPJ(ipj_, c.datum, c.transform), 1);
    EXPECT_EQ(LastError(), c.error);
    // Clearing after each case means LastError sees only that case.
    ClearErr_AP(ap_);
  }
  // A datum found nowhere leaves the errors of every attempt.
  EXPECT_EQ(sReadDatumIPJ(ipj_, "*Nowhere", ""), 1);
  EXPECT_GE(sNumErrors_AP(ap_), 3);
}

TEST_F(DatumTest, ProjectedSystems) {
  struct Case {
    const char *name, *transform;
    std::string fullName, trf;
  } cases[] = {
      {"WGS 84 / UTM zone 33N", "", "WGS 84 / UTM zone 33N", "WGS 84"},
      {"\"WGS 84 / UTM zone 33N\"", "", "WGS 84 / UTM zone 33N", "WGS 84"},
      {"32633", "", "WGS 84 / UTM zone 33N", "WGS 84"},
      {"26733", "NAD27 alias shift", "NAD27 / UTM zone 33N", "NAD27 alias shift"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Clear_IPJ(ipj_);
    // The expected name joins the datum and transform names: code 26733 gives "NAD27 / UTM zone
    // 33N", not its row's "NAD27 / zone", and the transform passed in replaces the datum's own.
    ASSERT_EQ(sReadPCSIPJ(ipj_, c.name, c.transform), 0) << Message();
    IPJDEF def = Def();
    EXPECT_EQ(std::string(def.Name), c.fullName);
    EXPECT_EQ(def.ProjType, 11);
    EXPECT_EQ(std::string(def.DatumTrf), c.trf);
    EXPECT_EQ(ulGetCRC_IPJ(ipj_), ~ulCRC_IPJ(ipj_, 0xFFFFFFFFu));
  }
  // "4" matches no CODE in "ipj_pcs.csv", so it fails as an unknown code.
  EXPECT_EQ(sReadPCSIPJ(ipj_, "4", ""), 1);
  EXPECT_EQ(LastError(), 21773);
  ClearErr_AP(ap_);
  // The row exists, but its datum "Lost" is in no table, so this fails as an unknown datum name.
  EXPECT_EQ(sReadPCSIPJ(ipj_, "Lost / zone", ""), 1);
  EXPECT_EQ(LastError(), 21743);
}

}  // namespace
