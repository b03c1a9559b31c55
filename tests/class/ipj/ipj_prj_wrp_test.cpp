// Projection files (".prj") and warp projection files (".wrp") on small
// tables of the test's own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../ply/ply_fixture.h"
#include "ipj/ipj.h"
#include "ipj/ipj_files.h"
#include "ipj/ipj_local.h"
#include "warp/warp.h"

namespace {

// Value the reader leaves in Dx when a datum brings no transform; the tests compare against it
// exactly.
constexpr double kDummy = -1.0e32;
// One arc second in radians: the files give rotations in arc seconds and the definition holds them
// in radians, so a rotation of 1 reads back as 1 * kArcSecond.
constexpr double kArcSecond = 4.84813681109536e-06;

// Each test gets its own small coordinate-system tables in the test folder and a fresh IPJ handle;
// Prj and Wrp write a file there, clear the error stack and read it into that handle.
class FileTest : public PolygonTest {
protected:
  void SetUp() override {
    PolygonTest::SetUp();
    WriteFile(Path("ellipsoid.csv"), "Ellipsoid,Major_axis,Eccentricity\nWGS 84,6378137,298.257223563\n");
    WriteFile(Path("datum.csv"), "Datum,Ellipsoid,Prime_meridian,Datum_trf,CODE\nWGS 84,WGS 84,0,WGS 84,4326\n");
    // Two transforms: "WGS 84" with all shifts zero, and "Shifted" with translations only and
    // empty rotation fields.
    WriteFile(Path("datumtrf.csv"),
              "Datum_trf,dX,dY,dZ,Rx,Ry,Rz,scale,datum,Area_of_use,CODE\n"
              "WGS 84,0,0,0,0,0,0,0,WGS 84,World,6326\nShifted,1,2,3,,,,,WGS 84,Here,9\n");
    WriteFile(Path("ldatum.csv"), "Name,Datum_trf\n");
    WriteFile(Path("units.csv"), "Unit_length,Factor,Code,Description\nmetre,1,9001,metre\nfoot,0.3048,9002,foot\n"
                                 "zero,0,,\n");
    // WGS84 names a datum and SHIFT, of type D, names the transform "Shifted", so both ways of
    // naming through mapproj.csv can be read.
    WriteFile(Path("mapproj.csv"), "Name,Type,POSC\nWGS84,Datum,WGS 84\nSHIFT,D,Shifted\n");
    // PLAIN has a figure only, SHIFTED has a figure and seven shifts, and BROKEN has a word for
    // its eccentricity; BROKEN sits on the file's fourth line, which is why its error reports line
    // "4".
    WriteFile(Path("mapproj.dtm"),
              "/ figures and shifts of the file's own datums\n"
              "PLAIN, 6378000, 0.08\n"
              "SHIFTED,6378100,0.081,-10,20,-30,1,2,3 / with a shift\n"
              "BROKEN,6378100,eighty\n");
    // Created after the tables are written and destroyed in TearDown before the error stack and
    // handles of ap_ are cleared.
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
  // Reads the lines as a ".prj" file.
  int16_t Prj(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines) text += line + "\n";
    WriteFile(Path("test.prj"), text);
    ClearErr_AP(ap_);
    // The name is passed without ".prj" although the file is written with it, so the reader has to
    // add the extension; PrjWarpAndName expects the full path in Name.
    return sReadPRJIPJ(ipj_, Path("test").c_str());
  }
  int16_t Wrp(const std::string &text, const char *name = "test.wrp") {
    WriteFile(Path(name), text);
    ClearErr_AP(ap_);
    // Adding a warp of no points before every read is what lets the "0 0" style cases see -100
    // after earlier cases fitted a warp.
    sAddWarp_IPJ(ipj_, 0, 0, nullptr);
    return sReadWRPIPJ(ipj_, Path(name).c_str());
  }
  // -100 stands for "no forward warp", matching the warp column of the cases in WrpTypesAndCounts.
  int32_t WarpType() { return ipj_->forward ? ipj_->forward->Type : -100; }
  // One point moved from (0,0) to (5,5) gives the handle a warp, so a test can see whether the
  // next read drops it.
  void AddShift() {
    WARP_POINT point{0, 0, 5, 5};
    ASSERT_EQ(sAddWarp_IPJ(ipj_, 1, 1, &point), 0);
  }
  IPJ *ipj_ = nullptr;
};

// ------------------------------------------------------------------ .prj

TEST_F(FileTest, PrjKeywords) {
  struct Case {
    const char *keyword;
    int16_t status;
    int32_t type;
  } cases[] = {{"tm", 0, 11}, {"TMX", 0, 11}, {"OM1", 0, 18}, {"OM2", 0, 17}, {"om", 0, 17}, {"PS", 0, 14},
               {"LL", 0, 1},  {"lc", 0, 3},   {"EM", 0, 8},   {"SM", 0, 13},  {"AC", 0, 5},  {"NA", 0, 7},
               {"EC", 0, 6},  {"UN", 0, 0},   {"XY", 1, -1},  {"", 1, -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keyword);
    EXPECT_EQ(Prj({c.keyword}), c.status);
    if (c.status == 0) {
      EXPECT_EQ(Def().ProjType, c.type);
    } else {
      EXPECT_EQ(LastError(), 21701);
      EXPECT_EQ(LastParm("%2"), "1");
    }
  }
}

TEST_F(FileTest, PrjDatumLine) {
  // Figure and shifts given in the file.
  ASSERT_EQ(Prj({"TM", "6378137,0.0818191908,-87,-98,-121"}), 0) << Message();
  IPJDEF d = Def();
  // A datum given by figure is named "*(" plus its two numbers, and so is its ellipsoid.
  EXPECT_STREQ(d.Datum, "*(6378137,0.0818191908)");
  EXPECT_STREQ(d.Ellipsoid, "*(6378137,0.0818191908)");
  // Translations are stored with their signs reversed, so -87 becomes Dx 87, and the transform
  // name marks this with "*-".
  EXPECT_STREQ(d.DatumTrf, "*-(-87,-98,-121)");
  EXPECT_EQ(+d.Dx, 87.0);
  EXPECT_EQ(+d.Dy, 98.0);
  EXPECT_EQ(+d.Dz, 121.0);
  EXPECT_EQ(+d.Rx, 0.0);
  EXPECT_EQ(+d.Rz, 0.0);
  EXPECT_EQ(+d.Radius, 6378137.0);
  ASSERT_EQ(Prj({"TM", "6378137,0.0818191908,1,2,3,0.5,1,1.5"}), 0) << Message();
  d = Def();
  EXPECT_STREQ(d.DatumTrf, "*-(1,2,3,0.5,1,1.5)");
  // Rotations keep their sign: 0.5,1,1.5 gives Ry = 1 arc second while the translation 3 becomes
  // Dz -3.
  EXPECT_NEAR(d.Ry, 1.0 * kArcSecond, 1e-20);
  EXPECT_EQ(+d.Dz, -3.0);
  // A dummy first shift: no transform.
  ASSERT_EQ(Prj({"TM", "6378137,0.0818191908,*,5"}), 0) << Message();
  d = Def();
  EXPECT_STREQ(d.DatumTrf, "");
  EXPECT_EQ(+d.Dx, kDummy);

  struct Failure {
    std::vector<std::string> lines;
    int16_t error;
    const char *line;
  } failures[] = {
      {{"TM", "0,0.08"}, 21720, "2"},
      {{"TM", "6378137,1.5"}, 21720, "2"},
      {{"TM", "6378137,0.08,x"}, 21701, "2"},
      {{"TM", ""}, 21701, "2"},
      {{"TM", ",,6378137"}, 21701, "2"},
      {{"TM", "NOWHERE"}, 21704, nullptr},
      {{"TM", "BROKEN"}, 21704, "4"},
  };
  for (const Failure &f : failures) {
    SCOPED_TRACE(f.lines[1]);
    EXPECT_EQ(Prj(f.lines), 1);
    EXPECT_EQ(LastError(), f.error);
    if (f.line) {
      EXPECT_EQ(LastParm("%2"), f.line);
    }
  }
  // Geographic needs no datum line.
  EXPECT_EQ(Prj({"LL", ""}), 0) << Message();
}

// Names from mapproj.dtm match in any case and come back upper-cased with "*" before them, used as
// transform name too when the line has shifts; a name from mapproj.csv gives the table's datum and
// its transform.
TEST_F(FileTest, PrjNamedDatums) {
  struct Case {
    const char *name;
    const char *datum, *transform;
    double radius, dx;
  } cases[] = {
      {"plain", "*PLAIN", "", 6378000, kDummy},
      {"Shifted", "*SHIFTED", "*SHIFTED", 6378100, 10},
      {"wgs84", "WGS 84", "WGS 84", 6378137, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Prj({"TM", c.name, "15"}), 0) << Message();
    IPJDEF d = Def();
    EXPECT_STREQ(d.Datum, c.datum);
    EXPECT_STREQ(d.DatumTrf, c.transform);
    EXPECT_EQ(+d.Radius, c.radius);
    EXPECT_EQ(+d.Dx, c.dx);
    EXPECT_EQ(d.ProjType, 11);
  }
  IPJDEF d = Def();
  ASSERT_EQ(Prj({"TM", "SHIFTED"}), 0);
  d = Def();
  // SHIFTED's -30 and 3 read back as Dz 30 and Rz 3 arc seconds, the same sign rules as a figure
  // written in the file.
  EXPECT_EQ(+d.Dz, 30.0);
  EXPECT_NEAR(d.Rz, 3 * kArcSecond, 1e-20);
  EXPECT_EQ(sNumErrors_AP(ap_), 0);
}

TEST_F(FileTest, PrjMeridianScaleUnitsOrder) {
  ASSERT_EQ(Prj({"TM", "WGS84", "Z33"}), 0) << Message();
  IPJDEF d = Def();
  EXPECT_EQ(d.Parameters[4], 0.9996);
  EXPECT_EQ(d.Parameters[5], 500000.0);
  // The central meridian lands with line 4.
  ASSERT_EQ(Prj({"TM", "WGS84", "z33", "0"}), 0) << Message();
  EXPECT_EQ(Def().Parameters[1], 15.0);
  for (const char *meridian : {"Z61", "-181"}) {
    SCOPED_TRACE(meridian);
    EXPECT_EQ(Prj({"TM", "WGS84", meridian}), 1);
    EXPECT_EQ(LastError(), 21707);
  }
  // Scale: 0 refused, empty keeps the method's.
  EXPECT_EQ(Prj({"LC", "WGS84", "10", "45,40,50", "0"}), 1);
  EXPECT_EQ(LastError(), 21722);
  ASSERT_EQ(Prj({"LC", "WGS84", "10", "45,40,50", ""}), 0) << Message();
  d = Def();
  EXPECT_EQ(d.Parameters[4], 1.0);
  EXPECT_EQ(d.Parameters[3], 10.0);
  EXPECT_EQ(d.Parameters[2], 45.0);
  EXPECT_EQ(d.Parameters[0], 40.0);
  EXPECT_EQ(d.Parameters[1], 50.0);
  // Feet: false origin to metres, the unit named by the table.
  ASSERT_EQ(Prj({"TM", "WGS84", "15", "0", "1", "1000,2000", "0.3048", "-1"}), 0) << Message();
  d = Def();
  EXPECT_EQ(+d.Units.Scale, 0.3048);
  EXPECT_STREQ(d.Units.Name, "foot");
  EXPECT_NEAR(d.Parameters[5], 304.8, 1e-9);
  EXPECT_NEAR(d.Parameters[6], 609.6, 1e-9);
  EXPECT_EQ(d.Order, 1);
  ASSERT_EQ(Prj({"TM", "WGS84", "15", "0", "1", "0,0", "foot", "2"}), 0) << Message();
  EXPECT_EQ(Def().Order, 1);  // 2 leaves the order
  EXPECT_EQ(+Def().Units.Scale, 0.3048);
  // A unit whose factor is 0 is refused with 21726; an unknown unit name also fails.
  EXPECT_EQ(Prj({"TM", "WGS84", "15", "0", "1", "0,0", "zero"}), 1);
  EXPECT_EQ(LastError(), 21726);
  EXPECT_EQ(Prj({"TM", "WGS84", "15", "0", "1", "0,0", "furlong"}), 1);
  // Two-point oblique Mercator and the azimuth of the one-point form.
  ASSERT_EQ(Prj({"OM1", "WGS84", "10", "45,40,41,5,6"}), 0) << Message();
  d = Def();
  EXPECT_EQ(d.Parameters[7], 45.0);
  EXPECT_EQ(d.Parameters[0], 40.0);
  EXPECT_EQ(d.Parameters[2], 41.0);
  EXPECT_EQ(d.Parameters[1], 5.0);
  EXPECT_EQ(d.Parameters[3], 6.0);
  ASSERT_EQ(Prj({"OM2", "WGS84", "10", "45,,,,,,,30"}), 0) << Message();
  d = Def();
  EXPECT_EQ(d.Parameters[0], 45.0);
  EXPECT_EQ(d.Parameters[1], 10.0);
  EXPECT_EQ(d.Parameters[2], 30.0);
}

TEST_F(FileTest, PrjWarpAndName) {
  // Reading all eight lines drops any warp on the handle and composes a projection name starting
  // with "*"; stopping earlier keeps the warp and leaves Proj empty.
  const std::vector<std::string> eight = {"TM", "PLAIN", "Z33", "0", "", "", "", "1"};
  // Eight lines: the warps go and the projection name is composed.
  AddShift();
  ASSERT_EQ(Prj(eight), 0) << Message();
  EXPECT_FALSE(fHasWarp_IPJ(ipj_));
  EXPECT_EQ(Def().Proj[0], '*');
  EXPECT_GT(std::strlen(Def().Proj), 1u);
  EXPECT_EQ(std::string(Def().Name), "<" + Path("test.prj") + ">");
  // Ending before line 8: the warps stay, no projection name.
  AddShift();
  ASSERT_EQ(Prj({"TM", "WGS84", "Z33", "0"}), 0) << Message();
  EXPECT_TRUE(fHasWarp_IPJ(ipj_));
  EXPECT_STREQ(Def().Proj, "");
  // A shift warp from line 10.
  std::vector<std::string> warped = eight;
  warped.insert(warped.end(), {" / 1 / ", "0,0,10,20"});
  ASSERT_EQ(Prj(warped), 0) << Message();
  EXPECT_EQ(WarpType(), 1);
  warped[8] = "5";
  EXPECT_EQ(Prj(warped), 1);
  EXPECT_EQ(LastError(), 21716);
  warped[8] = "one";
  EXPECT_EQ(Prj(warped), 1);
  EXPECT_EQ(LastError(), 21701);
  // UN: only the warp.
  ASSERT_EQ(Prj({"UN", "", "", "", "", "", "", "", "1", "0,0,1,1"}), 0) << Message();
  EXPECT_EQ(WarpType(), 1);
  // A missing file.
  ClearErr_AP(ap_);
  EXPECT_EQ(sReadPRJIPJ(ipj_, Path("absent.prj").c_str()), 1);
  EXPECT_NE(LastError(), 0);
}

// ------------------------------------------------------------------ .wrp

const char kBase[] = "\nWGS 84\n\n\n\n";

TEST_F(FileTest, WrpTypesAndCounts) {
  const std::string points = "0,0,10,10\n100 0 110 5\n0 100 5 110\n100,100,120,120\n50 50 60 60\n";
  struct Case {
    const char *line6;
    int16_t status, error;
    int32_t warp;  // type of the warp fitted, -100 none
  } cases[] = {
      {"4,3", 0, 0, 3},       {"2 5", 0, 0, 2},        {"1,1,9,9", 0, 0, 1}, {"0 0", 0, 0, -100},
      {"3 0", 0, 0, -100},    {"0 12", 0, 0, -100},    {"6 10", 1, 21747, -100}, {"8,10", 1, 21747, -100},
      {"-1 4", 1, 21747, -100}, {"5", 1, 21746, -100}, {"x 4", 1, 21745, -100}, {"4 -2", 1, 21745, -100},
      {"4 99", 1, 21745, -100}, {"4 2147483647", 1, 21745, -100},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line6);
    EXPECT_EQ(Wrp(kBase + std::string(c.line6) + "\n" + points), c.status) << Message();
    if (c.error) {
      EXPECT_EQ(LastError(), c.error);
    }
    EXPECT_EQ(WarpType(), c.warp);
    EXPECT_EQ(std::string(Def().Name), "<" + Path("test.wrp") + ">");
  }
  // The type's own check of too few points.
  EXPECT_EQ(Wrp(kBase + std::string("5 2\n0,0,1,1\n5,5,6,6\n")), 1);
  // A file that ends early names the line before the missing one.
  EXPECT_EQ(Wrp(kBase + std::string("1 3\n0,0,1,1\n")), 1);
  EXPECT_EQ(LastError(), 21745);
  EXPECT_EQ(LastParm("%2"), "7");
  EXPECT_EQ(Wrp(kBase + std::string("1 2\n\n0,0,1,1\n")), 1);
  EXPECT_EQ(LastError(), 21746);
  EXPECT_EQ(LastParm("%2"), "7");
  EXPECT_EQ(Wrp(kBase + std::string("1 1\n0,0,1,one\n")), 1);
  EXPECT_EQ(LastError(), 21745);
}

TEST_F(FileTest, WrpFileForms) {
  IPJDEF before = Def();
  EXPECT_EQ(Wrp("one\ntwo\nthree\nfour\nfive\n"), 1);
  EXPECT_EQ(LastError(), 21744);
  EXPECT_STREQ(Def().Name, before.Name);
  // A name line naming another file is passed over; the extension is added.
  WriteFile(Path("named.wrp"), std::string("<other.wrp>") + kBase + "1 1\n0,0,3,4\n");
  ClearErr_AP(ap_);
  ASSERT_EQ(sReadWRPIPJ(ipj_, Path("named").c_str()), 0) << Message();
  EXPECT_EQ(std::string(Def().Name), "<" + Path("named.wrp") + ">");
  EXPECT_STREQ(Def().Datum, "WGS 84");
  EXPECT_EQ(WarpType(), 1);
  double x = 1, y = 1, z = 0;
  ASSERT_EQ(sConvertWarpFor_IPJ(ipj_, &x, &y, &z), 0);
  // The single point moves (0,0) to (3,4), so (1,1) is shifted to (4,5).
  EXPECT_NEAR(x, 4, 1e-9);
  EXPECT_NEAR(y, 5, 1e-9);
}

}  // namespace
