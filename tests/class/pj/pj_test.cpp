// The projection transform: its set-up and edge cases, the vector walkers,
// and whole transforms against PROJ pipelines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../ply/ply_fixture.h"
#include "pj/pj.h"
#include "pj_oracle.h"
#include "pply/pply.h"
#include "raw_grid.h"
#include "warp/warp.h"

namespace {

// Dummy marker that the transform leaves alone where a coordinate is dummy and writes where it
// cannot produce a value. The tests compare it with exact equality because it is copied, never
// computed.
constexpr double kDummy = -1.0e32;
// Datum record: name, major axis in metres, the 298.257223563 of the ellipsoid table, and last the
// prime meridian in degrees. PrimeMeridiansAndNullSides shows that a non-zero last field is added
// to longitudes.
const char kWGS84[] = "WGS 84,6378137,298.257223563,0";
// Same layout on the Clarke 1866 figures, which the PROJ pipelines below name clrk66.
const char kClarke[] = "Clarke datum,6378206.4,294.9786982,0";
// A seven-parameter change of the Clarke datum to WGS 84 (rotations in
// arc-seconds, scale in parts per million).
const char kSevenGXF[] = "Seven,-120.5,75.25,180.75,1.5,-0.75,2.25,3.5";
// The same seven values as kSevenGXF in PROJ's helmert terms. The 0.01 m agreement in
// SevenParametersAgainstPROJ holds only with this position-vector sign convention for the
// rotations.
const char kSevenProj[] =
    "+proj=helmert +x=-120.5 +y=75.25 +z=180.75 +rx=1.5 +ry=-0.75 +rz=2.25 +s=3.5 +convention=position_vector";

// Fixture that writes the lookup tables into the test folder and installs the raw grid reader. It
// records every system made through System or Empty so that TearDown frees them.
class TransformTest : public PolygonTest {
protected:
  // The parent's SetUp must run first: the tables are written under its folder through Path.
  void SetUp() override {
    PolygonTest::SetUp();
    WriteFile(Path("ellipsoid.csv"),
              "Ellipsoid,Major_axis,Eccentricity\nWGS 84,6378137,298.257223563\n"
              "International 1924,6378388,297\n");
    // The KKJ datum names the transform "KKJ to WGS 84 [KKJ]"; the bracketed tag is what
    // KKJAgainstPipeline sees as PJ_SHIFT_KKJ on that side.
    WriteFile(Path("datum.csv"),
              "Datum,Ellipsoid,Prime_meridian,Datum_trf,CODE\n"
              "WGS 84,WGS 84,0,WGS 84,4326\n"
              "KKJ,International 1924,0,KKJ to WGS 84 [KKJ],4123\n");
    WriteFile(Path("datumtrf.csv"),
              "Datum_trf,dX,dY,dZ,Rx,Ry,Rz,scale,datum,Area_of_use,CODE\n"
              "WGS 84,0,0,0,0,0,0,0,WGS 84,World,6326\n"
              "KKJ to WGS 84 [KKJ],-96.062,-82.428,-121.753,4.801,0.345,-1.376,1.496,KKJ,Finland,1\n");
    // Header-only tables: lookups in them find nothing, so names not given in full must come from
    // the other tables.
    WriteFile(Path("ldatum.csv"), "Name,Datum_trf\n");
    // The Finland row carries central meridian 27, scale 1 and false easting 3500000, the same
    // values as the tmKKJ step of KKJAgainstPipeline.
    WriteFile(Path("transform.csv"),
              "Transform,Method,Unit_length,Unit_angle,P1,P2,P3,P4,P5,P6,P7,P8,CODE\n"
              "Finland Uniform Coordinate System,Transverse Mercator,m,degree,0,27,,,1,3500000,0,,2393\n");
    WriteFile(Path("units.csv"), "Unit_length,Factor,Code\nm,1,9001\nftUS,0.3048006096012192,9003\n");
    WriteFile(Path("ipj_pcs.csv"), "PCS_name,Transform,Datum,CODE\n");
    // Lets the geoid .grd files written by raw_grid::Write be read. It is a global setting, so
    // TearDown resets it to null before the next test.
    SetGridReader_PJ(&raw_grid::kReader);
  }
  // Systems are freed first, then the global grid hooks are reset and the error and handle state
  // cleared, all before the parent removes the folder.
  void TearDown() override {
    for (IPJ *ipj : systems_) Destr_IPJ(ipj);
    SetGridReader_PJ(nullptr);
    SetShiftGrids_PJ(nullptr);
    ClearErr_AP(ap_);
    ClearHandles_AP(ap_);
    PolygonTest::TearDown();
  }
  // A system from GXF records, destroyed with the test.
  IPJ *System(const std::string &datum, const std::string &projection = "", const std::string &units = "",
              const std::string &datumtrf = "") {
    // The system is registered even when its definition fails, so a failed EXPECT_EQ still leaves
    // nothing unfreed.
    IPJ *ipj = hCreat_IPJ(ap_);
    EXPECT_EQ(sSetGXF_IPJ(ipj, "", datum.c_str(), projection.c_str(), units.c_str(), datumtrf.c_str()), 0)
        << Message();
    systems_.push_back(ipj);
    return ipj;
  }
  // A system with nothing set, standing for a side whose coordinates are unknown.
  IPJ *Empty() {
    systems_.push_back(hCreat_IPJ(ap_));
    return systems_.back();
  }
  std::vector<IPJ *> systems_;
};

// With identical sides no conversion is made (convert is 0). The single warp point moves a point
// from 500000, 6000000 to 500010, 5999980, and heights are untouched.
TEST_F(TransformTest, EqualSystemsApplyOnlyWarps) {
  IPJ *in = System(kWGS84, "TM,0,27,0.9996,500000,0", "m,1");
  IPJ *out = System(kWGS84, "TM,0,27,0.9996,500000,0", "m,1");
  WARP_POINT shift{0, 0, 10, -20};
  ASSERT_EQ(sAddWarp_IPJ(in, 1, 1, &shift), 0) << Message();
  PJ *pj = hCreatFromIPJ_PJ(ap_, in, out);
  ASSERT_NE(pj, nullptr) << Message();
  EXPECT_EQ(pj->convert, 0);
  // The second point has a dummy x; it must come out still dummy, not warped.
  double x[] = {500000, kDummy}, y[] = {6000000, 1}, z[] = {12.5, 3};
  ASSERT_EQ(sConvertArrayXYZ_PJ(pj, x, y, z, 2), 0) << Message();
  EXPECT_DOUBLE_EQ(x[0], 500010);
  EXPECT_DOUBLE_EQ(y[0], 5999980);
  EXPECT_EQ(z[0], 12.5);
  EXPECT_EQ(x[1], kDummy);
  Destr_PJ(pj);
}

// Same ellipsoid, only the prime meridian differs, so no datum shift is made. Longitude 1.0 gains
// 2.33722917 to become 3.33722917, while latitude and height are kept exactly.
TEST_F(TransformTest, PrimeMeridiansAndNullSides) {
  IPJ *paris = System("Paris,6378137,298.257223563,2.33722917");
  IPJ *greenwich = System("Paris,6378137,298.257223563,0");
  PJ *pj = hCreatFromIPJ_PJ(ap_, paris, greenwich);
  ASSERT_NE(pj, nullptr) << Message();
  EXPECT_EQ(pj->datumShift, 0);
  double x = 1.0, y = 48.8, z = 35.0;
  ASSERT_EQ(sConvertXYZ_PJ(pj, &x, &y, &z), 0);
  EXPECT_DOUBLE_EQ(x, 3.33722917);
  EXPECT_EQ(y, 48.8);
  EXPECT_EQ(z, 35.0);
  Destr_PJ(pj);

  // A null input: geographic on the output's datum into the output.
  IPJ *tm = System(kWGS84, "TM,0,27,0.9996,500000,0", "m,1");
  // Reference values from PROJ: degrees to radians, then the same transverse Mercator, giving
  // metres.
  std::vector<double> ex{25.5}, ey{60.25}, ez{0};
  ASSERT_TRUE(pj_oracle::Forward("+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step +proj=tmerc"
                                 " +approx +lon_0=27 +k=0.9996 +x_0=500000 +ellps=WGS84",
                                 ex, ey, ez));
  PJ *toTM = hCreatFromIPJ_PJ(ap_, nullptr, tm);
  ASSERT_NE(toTM, nullptr) << Message();
  EXPECT_EQ(sGetProjInfo_PJ(toTM, 0), 1);
  EXPECT_EQ(sGetProjInfo_PJ(toTM, 1), 11);
  EXPECT_EQ(sGetProjInfo_PJ(toTM, 3), 0);
  x = 25.5, y = 60.25;
  ASSERT_EQ(sConvertXY_PJ(toTM, &x, &y), 0) << Message();
  // Millimetre agreement in metres.
  EXPECT_NEAR(x, ex[0], 1e-3);
  EXPECT_NEAR(y, ey[0], 1e-3);
  // A null output: the input into geographic on its own datum.
  PJ *fromTM = hCreatFromIPJ_PJ(ap_, tm, nullptr);
  ASSERT_NE(fromTM, nullptr) << Message();
  ASSERT_EQ(sConvertXY_PJ(fromTM, &x, &y), 0);
  EXPECT_NEAR(x, 25.5, 1e-7);
  EXPECT_NEAR(y, 60.25, 1e-7);
  Destr_PJ(toTM);
  Destr_PJ(fromTM);
  // Both null: nothing to do.
  PJ *none = hCreatFromIPJ_PJ(ap_, nullptr, nullptr);
  ASSERT_NE(none, nullptr);
  x = 7;
  ASSERT_EQ(sConvertXY_PJ(none, &x, &y), 0);
  EXPECT_EQ(x, 7);
  Destr_PJ(none);
}

TEST_F(TransformTest, UnknownSides) {
  IPJ *unknown = Empty();
  IPJ *tm = System(kWGS84, "TM,0,27,0.9996,500000,0", "m,1");
  // Unset unit scales: only the warps would apply.
  PJ *same = hCreatFromIPJ_PJ(ap_, unknown, tm);
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->convert, 0);
  Destr_PJ(same);
  // Different unit scales: the units and prime meridians apply.
  IPJ *feet = Empty();
  // Only units are given, so the factor applies to all three coordinates; 1000 ftUS becomes
  // 304.8006096012192 m.
  ASSERT_EQ(sSetGXF_IPJ(feet, "*unknown", "", "", "ftUS,0.3048006096012192", ""), 0);
  PJ *pj = hCreatFromIPJ_PJ(ap_, feet, tm);
  ASSERT_NE(pj, nullptr) << Message();
  EXPECT_EQ(pj->convert, 1);
  double x = 1000, y = 2000, z = 10;
  ASSERT_EQ(sConvertXYZ_PJ(pj, &x, &y, &z), 0);
  EXPECT_DOUBLE_EQ(x, 1000 * 0.3048006096012192);
  EXPECT_DOUBLE_EQ(y, 2000 * 0.3048006096012192);
  EXPECT_DOUBLE_EQ(z, 10 * 0.3048006096012192);
  Destr_PJ(pj);
}

// A seven-parameter datum change with no geoid named: datumShift is set and geoidMode stays 0.
TEST_F(TransformTest, DatumShiftWithoutGeoids) {
  IPJ *in = System(kClarke, "", "", kSevenGXF);
  IPJ *out = System(kWGS84);
  PJ *pj = hCreatFromIPJ_PJ(ap_, in, out);
  ASSERT_NE(pj, nullptr) << Message();
  EXPECT_EQ(pj->datumShift, 1);
  EXPECT_EQ(pj->geoidMode, 0);
  double x[] = {-100.0, kDummy, 10}, y[] = {40.0, 5, kDummy}, z[] = {100.0, 7, 8};
  ASSERT_EQ(sConvertArrayXYZ_PJ(pj, x, y, z, 3), 0) << Message();
  // The shift must move the longitude, but by less than 0.01 degree near 100 W, 40 N.
  EXPECT_NE(x[0], -100.0);
  EXPECT_NEAR(x[0], -100.0, 0.01);
  // No geoid: the datum shift carries no heights.
  for (double h : z) EXPECT_EQ(h, kDummy);
  EXPECT_EQ(x[1], kDummy);
  EXPECT_EQ(y[2], kDummy);
  // Without heights at all: as with dummy heights (taken as 0).
  double px = -100.0, py = 40.0, qx = -100.0, qy = 40.0, qz = kDummy;
  ASSERT_EQ(sConvertArrayXYZ_PJ(pj, &px, &py, nullptr, 1), 0);
  ASSERT_EQ(sConvertArrayXYZ_PJ(pj, &qx, &qy, &qz, 1), 0);
  EXPECT_EQ(px, qx);
  EXPECT_EQ(py, qy);
  EXPECT_EQ(qz, kDummy);
  // Not finite in: the dummy pair out.
  double nx = NAN, ny = 1;
  ASSERT_EQ(sConvertXY_PJ(pj, &nx, &ny), 0);
  EXPECT_EQ(nx, kDummy);
  EXPECT_EQ(ny, kDummy);
  Destr_PJ(pj);
}

TEST_F(TransformTest, LongitudeStaysOnItsSide) {
  // A shift of about 0.15 degrees east at the antimeridian.
  IPJ *in = System(kWGS84, "", "", "East,0,-16697.9,0,0,0,0,0");
  IPJ *out = System("Other,6378137,298.257223563,0", "", "", "None,0,0,0,0,0,0,0");
  PJ *pj = hCreatFromIPJ_PJ(ap_, in, out);
  ASSERT_NE(pj, nullptr) << Message();
  double x = 179.9, y = 0.0;
  ASSERT_EQ(sConvertXY_PJ(pj, &x, &y), 0) << Message();
  // 179.9 plus 0.15 stays 180.05 and is not wrapped to -179.95; likewise -179.95 becomes -179.8 on
  // its own side.
  EXPECT_NEAR(x, 180.05, 1e-3);
  x = -179.95, y = 0.0;
  ASSERT_EQ(sConvertXY_PJ(pj, &x, &y), 0);
  EXPECT_NEAR(x, -179.8, 1e-3);
  Destr_PJ(pj);
}

// The zone is chosen by northing: exactly 7200000 goes to the southern affine and 7200000.001 to
// the northern one.
TEST_F(TransformTest, KKJPlaneZones) {
  struct Case {
    double e, n;
    bool north;
    bool roundTrip;
  } cases[] = {{3500000.0, 7200000.0, false, true},
               {3500000.0, 7200000.001, true, false},  // lands in the south zone: no way back
               {3500000.0, 7300000.0, true, true},
               {3400000.0, 6700000.0, false, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.n);
    double x = c.e, y = c.n;
    // The last argument selects the direction: 1 is used for the forward affine and 0 for the way
    // back.
    KKJPlanePJ(&x, &y, 1, 1);
    // Expected easting from the chosen zone's coefficients. EXPECT_DOUBLE_EQ allows only a few
    // ulps, so the transform must evaluate the same affine.
    double ex = c.north ? 1.0000006841 * c.e + 1.5179e-06 * c.n - 185.993
                        : 0.9999955294 * c.e - 6.8348e-06 * c.n - 107.85;
    EXPECT_DOUBLE_EQ(x, ex);
    // A point moved across the zone boundary is reversed with the other zone's affine, so only the
    // other cases are taken back, to within 2 cm.
    if (!c.roundTrip) continue;
    KKJPlanePJ(&x, &y, 1, 0);
    EXPECT_NEAR(x, c.e, 0.02);
    EXPECT_NEAR(y, c.n, 0.02);
  }
  // A dummy easting leaves the northing as it was.
  double x = kDummy, y = 7e6;
  KKJPlanePJ(&x, &y, 1, 1);
  EXPECT_EQ(y, 7e6);
}

// KKJ geographic to WGS 84 through the plane transform, against the same
// steps as a PROJ pipeline (transverse Mercator, the affine of the
// southern zone, inverse transverse Mercator on WGS 84).
TEST_F(TransformTest, KKJAgainstPipeline) {
  // Both systems come from the datum table by name: KKJ is taken through the plane transform, WGS
  // 84 through its parametric record.
  IPJ *kkj = System("KKJ");
  IPJ *wgs = System("WGS 84");
  PJ *pj = hCreatFromIPJ_PJ(ap_, kkj, wgs);
  ASSERT_NE(pj, nullptr) << Message();
  EXPECT_EQ(pj->inShift, PJ_SHIFT_KKJ);
  EXPECT_EQ(pj->outShift, PJ_SHIFT_PARAMETRIC);
  std::vector<double> x{25.0, 26.5, 28.0}, y{60.5, 62.0, 64.5}, z(3, 0.0);
  std::vector<double> px = x, py = y, pz = z;
  // The two steps differ only in ellipsoid (intl for International 1924). Between them the
  // pipeline applies the southern-zone affine of KKJPlaneZones, so all three points must fall in
  // that zone.
  const std::string tmKKJ = "+proj=tmerc +approx +lat_0=0 +lon_0=27 +k=1 +x_0=3500000 +y_0=0 +ellps=intl";
  const std::string tmWGS = "+proj=tmerc +approx +lat_0=0 +lon_0=27 +k=1 +x_0=3500000 +y_0=0 +ellps=WGS84";
  ASSERT_TRUE(pj_oracle::Forward("+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step " + tmKKJ +
                                     " +step +proj=affine +xoff=-107.85 +yoff=-125.056 +s11=0.9999955294"
                                     " +s12=-6.8348e-06 +s21=6.8348e-06 +s22=0.9999955294 +step +inv " +
                                     tmWGS + " +step +proj=unitconvert +xy_in=rad +xy_out=deg",
                                 px, py, pz));
  // No heights are passed; only x and y are compared.
  ASSERT_EQ(sConvertArrayXYZ_PJ(pj, x.data(), y.data(), nullptr, 3), 0) << Message();
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(x[i], px[i], 2e-7) << i;  // about 1 cm
    EXPECT_NEAR(y[i], py[i], 1e-7) << i;
  }
  Destr_PJ(pj);
}

// Both sides on the KKJ plane transform: the plane legs cancel and no
// auxiliary system is needed.
TEST_F(TransformTest, KKJOnBothSides) {
  IPJ *kkj = System("KKJ");
  // A copy of KKJ under another name that uses the same transform. Both plane legs cancel, so the
  // point comes back within 1e-9 degree.
  IPJ *other = System("KKJ copy,6378388,297,0", "", "", "KKJ to WGS 84 [KKJ]");
  PJ *pj = hCreatFromIPJ_PJ(ap_, kkj, other);
  ASSERT_NE(pj, nullptr) << Message();
  EXPECT_EQ(pj->inShift, PJ_SHIFT_KKJ);
  EXPECT_EQ(pj->outShift, PJ_SHIFT_KKJ);
  EXPECT_EQ(pj->kkjPlane, nullptr);
  double x = 25.0, y = 61.0;
  ASSERT_EQ(sConvertXY_PJ(pj, &x, &y), 0) << Message();
  EXPECT_NEAR(x, 25.0, 1e-9);
  EXPECT_NEAR(y, 61.0, 1e-9);
  Destr_PJ(pj);
}

TEST_F(TransformTest, SectionMode) {
  IPJ *in = System(kWGS84, "TM,0,27,0.9996,500000,0", "m,1");
  IPJ *out = System(kWGS84, "TM,0,24,0.9996,500000,0", "m,1");
  // Section view on both sides: heights of every point become dummy, the finite 5 included, while
  // x is still moved from zone 27 to zone 24.
  ASSERT_EQ(sSetSectionView_IPJ(in, 0, 0, 0, 0, 0), 0) << Message();
  ASSERT_EQ(sSetSectionView_IPJ(out, 0, 0, 0, 0, 0), 0) << Message();
  PJ *pj = hCreatFromIPJ_PJ(ap_, in, out);
  ASSERT_NE(pj, nullptr) << Message();
  double x[] = {500000, 510000}, y[] = {0, 0}, z[] = {kDummy, 5};
  ASSERT_EQ(sConvertArrayXYZ_PJ(pj, x, y, z, 2), 0) << Message();
  EXPECT_EQ(z[0], kDummy);
  EXPECT_EQ(z[1], kDummy);
  EXPECT_NE(x[0], 500000);
  Destr_PJ(pj);
}

TEST_F(TransformTest, RoundTrips) {
  IPJ *in = System(kClarke, "TM,0,27,0.9996,500000,0", "m,1", kSevenGXF);
  IPJ *out = System(kWGS84, "TM,0,24,0.9996,500000,0", "m,1");
  PJ *fwd = hCreatFromIPJ_PJ(ap_, in, out);
  PJ *rev = hCreatFromIPJ_PJ(ap_, out, in);
  ASSERT_TRUE(fwd && rev) << Message();
  double x = 420000, y = 6700000, ex = 0, ey = 0;
  // The point goes through fwd and then rev; ex and ey receive the round-trip error, required
  // under 1 cm after a real move.
  ASSERT_EQ(sConvertXYErr_PJ(fwd, rev, &x, &y, &ex, &ey), 0) << Message();
  EXPECT_NE(x, 420000);
  EXPECT_LT(ex, 0.01);
  EXPECT_LT(ey, 0.01);
  // A dummy x makes every error output dummy rather than zero.
  double dx = kDummy, dy = 5, dz = 0, ez = 0;
  ASSERT_EQ(sConvertXYZErr_PJ(fwd, rev, &dx, &dy, &dz, &ex, &ey, &ez), 0);
  EXPECT_EQ(ex, kDummy);
  EXPECT_EQ(ey, kDummy);
  EXPECT_EQ(ez, kDummy);
  Destr_PJ(fwd);
  Destr_PJ(rev);
}

TEST_F(TransformTest, Vectors) {
  IPJ *in = System(kWGS84, "TM,0,27,0.9996,500000,0", "m,1");
  IPJ *out = System(kWGS84);
  PJ *pj = hCreatFromIPJ_PJ(ap_, in, out);
  ASSERT_NE(pj, nullptr);
  std::vector<double> xs, ys;
  // 3000 points along a line, each 50 m east and 100 m north of the last.
  for (int i = 0; i < 3000; ++i) {
    xs.push_back(400000 + i * 50.0);
    ys.push_back(6500000 + i * 100.0);
  }
  // z starts as a copy of the eastings, only to feed the three-vector walker.
  VV *x = From<double>(kDouble_GS, xs), *y = From<double>(kDouble_GS, ys), *z = From<double>(kDouble_GS, xs);
  ASSERT_EQ(sConvertVV_PJ(pj, x, y), 0);
  std::vector<double> ax = xs, ay = ys;
  ASSERT_EQ(sConvertArrayXYZ_PJ(pj, ax.data(), ay.data(), nullptr, 3000), 0);
  // The vector walker must give exactly what the array conversion gives, value for value.
  EXPECT_EQ(Values<double>(x, kDouble_GS), ax);
  EXPECT_EQ(Values<double>(y, kDouble_GS), ay);
  ASSERT_EQ(sConvertVV3_PJ(pj, x, y, z), 0);  // geographic to geographic now: unchanged
  // Empty vectors are accepted and give success.
  VV *empty = Make(kDouble_GS, 0);
  EXPECT_EQ(sConvertVV_PJ(pj, empty, empty), 0);
  Destr_VV(empty);
  Destr_VV(x);
  Destr_VV(y);
  Destr_VV(z);
  Destr_PJ(pj);
}

TEST_F(TransformTest, VectorsOfUnequalLengthAreFatal) {
  IPJ *in = System(kWGS84);
  // The same system on both sides, so the death below comes only from the mismatched lengths or
  // element types.
  PJ *pj = hCreatFromIPJ_PJ(ap_, in, in);
  VV *x = From<double>(kDouble_GS, {1, 2}), *y = From<double>(kDouble_GS, {1});
  VV *f = From<float>(kFloat_GS, {1, 2});
  // EXPECT_DEATH runs the call in a child process: unequal lengths, and double against float, end
  // the process instead of returning an error.
  EXPECT_DEATH(sConvertVV_PJ(pj, x, y), "");
  EXPECT_DEATH(sConvertVV_PJ(pj, x, f), "");
  Destr_VV(x);
  Destr_VV(y);
  Destr_VV(f);
  Destr_PJ(pj);
}

// Grid shifts through an installed grid table: a grid that adds a fixed
// correction, and the error when no grid module is there.
struct FixedGrid {
  // The two WGS 84 systems that CreateFixed makes for each grid, freed by DestroyFixed.
  IPJ *in, *out;
};
// The grid name is ignored. Each call makes new systems, which is why GridShifts sees different
// inGridIn and outGridIn. The struct travels as an opaque LL2LL pointer that every callback casts
// back.
LL2LL *CreateFixed(AP *ap, const char *) {
  auto *grid = new FixedGrid{hCreat_IPJ(ap), hCreat_IPJ(ap)};
  MakeWGS84_IPJ(grid->in);
  MakeWGS84_IPJ(grid->out);
  return reinterpret_cast<LL2LL *>(grid);
}
IPJ *FixedIn(LL2LL *grid) { return reinterpret_cast<FixedGrid *>(grid)->in; }
IPJ *FixedOut(LL2LL *grid) { return reinterpret_cast<FixedGrid *>(grid)->out; }
// Constant correction: +0.001 degree longitude and -0.002 latitude; FixedReverse subtracts exactly
// the same amounts.
void FixedForward(LL2LL *, double *lon, double *lat, double *) {
  *lon += 0.001;
  *lat -= 0.002;
}
void FixedReverse(LL2LL *, double *lon, double *lat, double *) {
  *lon -= 0.001;
  *lat += 0.002;
}
// Frees both systems made by CreateFixed and then the struct itself.
void DestroyFixed(LL2LL *grid) {
  auto *g = reinterpret_cast<FixedGrid *>(grid);
  Destr_IPJ(g->in);
  Destr_IPJ(g->out);
  delete g;
}
// Positional initialiser: the callbacks must follow the field order of PJ_SHIFTGRIDS.
const PJ_SHIFTGRIDS kFixed = {CreateFixed, FixedIn, FixedOut, FixedForward, FixedReverse, DestroyFixed};

// The tag before the colon names the grid. With no grid table installed, creation fails and the
// error parameter reads "NTv.ll2".
TEST_F(TransformTest, GridShifts) {
  IPJ *in = System(kWGS84, "", "", "Grid shift [NTv:x],0,0,0,0,0,0,0");
  IPJ *out = System("Other,6378137,298.257223563,0", "", "", "None,0,0,0,0,0,0,0");
  EXPECT_EQ(hCreatFromIPJ_PJ(ap_, in, out), nullptr);
  EXPECT_EQ(LastError(), 21749);
  EXPECT_EQ(LastParm("%1"), "NTv.ll2");
  ClearErr_AP(ap_);
  // After installing the table the same pair succeeds, and the input side applies FixedForward:
  // 10, 50 becomes 10.001, 49.998.
  SetShiftGrids_PJ(&kFixed);
  PJ *pj = hCreatFromIPJ_PJ(ap_, in, out);
  ASSERT_NE(pj, nullptr) << Message();
  EXPECT_EQ(pj->inShift, PJ_SHIFT_GRID);
  double x = 10.0, y = 50.0;
  ASSERT_EQ(sConvertXY_PJ(pj, &x, &y), 0) << Message();
  EXPECT_NEAR(x, 10.001, 1e-8);
  EXPECT_NEAR(y, 49.998, 1e-8);
  Destr_PJ(pj);
  // Each side's grid steps use its own grid's systems.
  IPJ *gridOut = System("Other,6378137,298.257223563,0", "", "", "Back [NTv2:y],0,0,0,0,0,0,0");
  pj = hCreatFromIPJ_PJ(ap_, in, gridOut);
  ASSERT_NE(pj, nullptr) << Message();
  EXPECT_EQ(pj->outShift, PJ_SHIFT_GRID);
  EXPECT_NE(pj->inGridIn, pj->outGridIn);
  EXPECT_EQ(pj->inGridIn, FixedIn(pj->inGrid));
  EXPECT_EQ(pj->outGridOut, FixedOut(pj->outGrid));
  x = 10.0, y = 50.0;
  ASSERT_EQ(sConvertXY_PJ(pj, &x, &y), 0) << Message();
  EXPECT_NEAR(x, 10.0, 1e-8);  // forward on the way in, reverse on the way out
  EXPECT_NEAR(y, 50.0, 1e-8);
  Destr_PJ(pj);
  // Grid names that are not bare file names are not looked for.
  IPJ *sneaky = System(kWGS84, "", "", "Grid shift [../x],0,0,0,0,0,0,0");
  EXPECT_EQ(hCreatFromIPJ_PJ(ap_, sneaky, out), nullptr);
  EXPECT_EQ(LastError(), 21749);
}

// A ".ll2" grid of the platform's own, written by the independent stream
// writer: constant corrections of +0.001 degrees in X and -0.002 in Y.
TEST_F(TransformTest, GridShiftThroughGridFile) {
  // The grid is looked for in user/etc under the folder given by QUARLEX2.
  SetVar("QUARLEX2", Path("user").c_str());
  std::filesystem::create_directories(Path("user/etc"));
  const std::string writer = std::string(ZOV_FIXTURE_DIR) + "/../class/ll2ll/ll2ll_stream.py";
  // Runs the stream writer as a script with the JSON as its only argument; the single printed line
  // is the grid in hex.
  const std::string driver = "import runpy, sys\nsys.argv = ['ll2ll_stream.py', sys.argv[1]]\nrunpy.run_path('" +
                             writer + "', run_name='__main__')\n";
  // 3 x 3 nodes from 9 E, 49 N at 1 degree, covering 9-11 E and 49-51 N, so 10.25, 50.5 lies
  // inside. "a" holds longitude corrections and "b" latitude corrections.
  std::vector<std::string> out = Python(driver, {R"({"origin": [9, 49], "spacing": [1, 1], )"
                                                 R"("a": [[0.001, 0.001, 0.001], [0.001, 0.001, 0.001], [0.001, 0.001, 0.001]], )"
                                                 R"("b": [[-0.002, -0.002, -0.002], [-0.002, -0.002, -0.002], [-0.002, -0.002, -0.002]]})"});
  ASSERT_EQ(out.size(), 1u);
  WriteFile(Path("user/etc/shift.ll2"), Unhex(out[0]));
  // Both tag forms, with or without the text after the colon, find shift.ll2.
  IPJ *in = System(kWGS84, "", "", "Grid shift [shift:x],0,0,0,0,0,0,0");
  IPJ *back = System("Third,6378137,298.257223563,0", "", "", "Back [shift],0,0,0,0,0,0,0");
  IPJ *out84 = System("Other,6378137,298.257223563,0", "", "", "None,0,0,0,0,0,0,0");
  PJ *pj = hCreatFromIPJ_PJ(ap_, in, out84);
  ASSERT_NE(pj, nullptr) << Message();
  EXPECT_EQ(pj->inShift, PJ_SHIFT_GRID);
  double x = 10.25, y = 50.5;
  ASSERT_EQ(sConvertXY_PJ(pj, &x, &y), 0) << Message();
  // float32 corrections
  EXPECT_NEAR(x, 10.251, 1e-8);
  EXPECT_NEAR(y, 50.498, 1e-8);
  Destr_PJ(pj);
  // The reverse correction on the way out.
  pj = hCreatFromIPJ_PJ(ap_, out84, back);
  ASSERT_NE(pj, nullptr) << Message();
  x = 10.251, y = 50.498;
  ASSERT_EQ(sConvertXY_PJ(pj, &x, &y), 0) << Message();
  EXPECT_NEAR(x, 10.25, 1e-8);
  EXPECT_NEAR(y, 50.5, 1e-8);
  Destr_PJ(pj);
}

// Writes lattices of longitude and latitude corrections (degrees) as NTv2
// grids through GDAL's driver; the second grid of a request holds the
// corrections negated.
const char *const kGdalNtv2 = R"(
import json, sys
import numpy as np
from osgeo import gdal
gdal.UseExceptions()
for line in open(sys.argv[1]):
    r = json.loads(line)
    for path, sign in ((r["path"], 1.0), (r["negated"], -1.0)):
        a = sign * np.array(r["a"], dtype=np.float64)
        b = sign * np.array(r["b"], dtype=np.float64)
        rows, columns = a.shape
        ds = gdal.GetDriverByName("NTv2").Create(path, columns, rows, 4, gdal.GDT_Float32)
        ds.SetGeoTransform([r["x0"] - r["dx"] / 2, r["dx"], 0, r["y0"] + (rows - 0.5) * r["dy"], 0, -r["dy"]])
        # Rows from the north; seconds of arc, longitudes positive west.
        lat, lon = (b * 3600.0)[::-1], (-a * 3600.0)[::-1]
        assert (lat.astype(np.float32) == lat).all() and (lon.astype(np.float32) == lon).all()
        for band, values in enumerate((lat, lon, 0 * lat, 0 * lat)):
            ds.GetRasterBand(band + 1).WriteArray(values.astype(np.float32))
        ds = None
    print("written")
)";

// Points through cct (decimal degrees or metres in, as the definition
// takes them); false when cct fails or answers another number of points.
bool Cct(const std::string &definition, const std::string &folder, std::vector<double> &x, std::vector<double> &y) {
  // Each line holds x, y, then zero height and time, with 17 significant digits so cct reads the
  // exact doubles.
  const std::string in = folder + "/cct.in";
  {
    std::ofstream out(in);
    out.precision(17);
    for (size_t i = 0; i < x.size(); ++i) out << x[i] << " " << y[i] << " 0 0\n";
  }
  // cct prints 15 decimals, and its error output is dropped so only coordinate lines are read.
  FILE *pipe = popen(("/usr/bin/cct -d 15 " + definition + " '" + in + "' 2>/dev/null").c_str(), "r");
  if (!pipe) return false;
  std::string text;
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, n);
  // A non-zero exit status from cct fails the comparison even when it printed lines.
  if (pclose(pipe) != 0) return false;
  std::istringstream lines(text);
  size_t i = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    double px = 0, py = 0;
    // Lines not starting with two numbers are skipped.
    if (!(fields >> px >> py)) continue;
    // More answers than points sent is a failure, as is fewer (checked on return).
    if (i >= x.size()) return false;
    x[i] = px;
    y[i] = py;
    ++i;
  }
  return i == x.size();
}

// A ".ll2" grid as the datum shift of either side of a transform, against
// cct's horizontal grid shift on the same lattice written as NTv2 by GDAL:
// the input side adds the corrections, the output side subtracts those
// taken at its own point (the negated grid's forward shift), within 1e-9
// degree.  Random corrections of a few seconds of arc, exact in float32 in
// both units.
TEST_F(TransformTest, GridShiftAgainstCct) {
  SetVar("QUARLEX2", Path("user").c_str());
  std::filesystem::create_directories(Path("user/etc"));
  // Fixed seed, so the same lattice and points are drawn on every run.
  std::mt19937 random(1060);
  // Steps divided by 2^18 give multiples of 2^-18 degree up to 600/262144 ≈ 0.00229 degree, about
  // 8.2 seconds. Times 3600 they are 225k / 2^14 with |225k| ≤ 135000 < 2^24, so they are exact in
  // float32 in both units.
  std::uniform_int_distribution<int> steps(-600, 600);
  // Nodes from 8 E to 9.25 E and from 47 N to 49 N.
  const int rows = 5, columns = 6;
  const double x0 = 8.0, y0 = 47.0, dx = 0.25, dy = 0.5;
  // Rows of node values from the south as JSON; a few seconds of arc.
  auto lattice = [&] {
    std::string out = "[";
    for (int r = 0; r < rows; ++r) {
      out += r ? ", [" : "[";
      for (int c = 0; c < columns; ++c) {
        char value[40];
        std::snprintf(value, sizeof value, "%.17g", steps(random) / 262144.0);
        out += (c ? ", " : "") + std::string(value);
      }
      out += "]";
    }
    return out + "]";
  };
  // One draw of values goes to both writers, so the .ll2 and the NTv2 grids hold identical
  // corrections.
  const std::string values = R"("a": )" + lattice() + R"(, "b": )" + lattice();
  const std::string writer = std::string(ZOV_FIXTURE_DIR) + "/../class/ll2ll/ll2ll_stream.py";
  const std::string driver = "import runpy, sys\nsys.argv = ['ll2ll_stream.py', sys.argv[1]]\n"
                             "runpy.run_path('" + writer + "', run_name='__main__')\n";
  std::vector<std::string> ll2 = Python(driver, {"{" + values + R"(, "origin": [8.0, 47.0], "spacing": [0.25, 0.5]})"});
  ASSERT_EQ(ll2.size(), 1u);
  WriteFile(Path("user/etc/lattice.ll2"), Unhex(ll2[0]));
  const std::string forward = Path("forward.gsb"), negated = Path("negated.gsb");
  // GDAL writes the forward grid and its negation; the script prints a single "written" when done.
  ASSERT_EQ(Python(kGdalNtv2, {"{" + values + R"(, "x0": 8.0, "y0": 47.0, "dx": 0.25, "dy": 0.5, "path": ")" +
                               forward + R"(", "negated": ")" + negated + "\"}"}),
            std::vector<std::string>{"written"});

  IPJ *shifted = System(kWGS84, "", "", "Grid shift [lattice],0,0,0,0,0,0,0");
  IPJ *plain = System("Other,6378137,298.257223563,0", "", "", "None,0,0,0,0,0,0,0");
  // The output-side grid, found through the "lattice" part of its tag.
  IPJ *back = System("Third,6378137,298.257223563,0", "", "", "Back [lattice:rest],0,0,0,0,0,0,0");
  // Central meridian 9 is UTM zone 32, which the projected case uses in PROJ.
  IPJ *utm = System(kWGS84, "TM,0,9,0.9996,500000,0", "m,1", "Grid shift [lattice],0,0,0,0,0,0,0");
  const std::string shift = " +step +proj=hgridshift +grids=";
  const std::string inDegrees = "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad";
  const std::string outDegrees = " +step +proj=unitconvert +xy_in=rad +xy_out=deg";
  struct Case {
    const char *name;
    IPJ *in, *out;
    std::string pipeline;
    bool projected;
  } cases[] = {
      {"input side", shifted, plain, inDegrees + shift + forward + outDegrees, false},
      {"output side", plain, back, inDegrees + shift + negated + outDegrees, false},
      {"projected input side", utm, plain, inDegrees + shift + forward + outDegrees, true},
  };
  // Random points inside the lattice, its nodes, and points on its cell
  // edges.
  std::uniform_real_distribution<double> px(x0, x0 + (columns - 1) * dx - 1e-9), py(y0, y0 + (rows - 1) * dy - 1e-9);
  std::vector<double> lon, lat;
  for (int i = 0; i < 1500; ++i) {
    lon.push_back(px(random));
    lat.push_back(py(random));
  }
  // For each cell: its south-west node, the midpoint of its south edge, and a point a quarter up
  // its west edge.
  for (int c = 0; c + 1 < columns; ++c)
    for (int r = 0; r + 1 < rows; ++r) {
      lon.insert(lon.end(), {x0 + c * dx, x0 + (c + 0.5) * dx, x0 + c * dx});
      lat.insert(lat.end(), {y0 + r * dy, y0 + r * dy, y0 + (r + 0.25) * dy});
    }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PJ *pj = hCreatFromIPJ_PJ(ap_, c.in, c.out);
    ASSERT_NE(pj, nullptr) << Message();
    // The case with the grid on the output side must report it there; the others report it on the
    // input side.
    EXPECT_EQ(c.in == plain ? pj->outShift : pj->inShift, PJ_SHIFT_GRID);
    std::vector<double> x = lon, y = lat, z(lon.size(), 0.0);
    std::vector<double> ex = x, ey = y;
    if (c.projected) {
      // The projected side takes the points as UTM zone 32 coordinates;
      // cct shifts the geographic points of our own inverse projection, so
      // that the two transverse Mercator series (a tenth of a millimetre
      // apart) do not enter.
      ASSERT_TRUE(pj_oracle::Forward("+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step "
                                     "+proj=utm +zone=32 +ellps=WGS84",
                                     x, y, z));
      // Our own inverse of the projected side, run on the UTM points, gives the geographic points
      // handed to cct.
      PJ *inverse = hCreatFromIPJ_PJ(ap_, c.in, nullptr);
      ASSERT_NE(inverse, nullptr) << Message();
      ex = x, ey = y;
      ASSERT_EQ(sConvertArrayXYZ_PJ(inverse, ex.data(), ey.data(), nullptr, static_cast<int32_t>(ex.size())), 0);
      Destr_PJ(inverse);
    }
    // The cct input file is written into the fixture's folder.
    ASSERT_TRUE(Cct(c.pipeline, root_, ex, ey)) << c.pipeline;
    ASSERT_EQ(sConvertArrayXYZ_PJ(pj, x.data(), y.data(), nullptr, static_cast<int32_t>(x.size())), 0) << Message();
    for (size_t i = 0; i < x.size(); ++i) {
      // ASSERT stops at the first mismatch instead of reporting up to thousands of them.
      ASSERT_NEAR(x[i], ex[i], 1e-9) << i << ": " << lon[i] << " " << lat[i];
      ASSERT_NEAR(y[i], ey[i], 1e-9) << i << ": " << lon[i] << " " << lat[i];
    }
    Destr_PJ(pj);
  }
}

// The same transverse Mercator on one datum, zone to zone and to
// geographic, against PROJ.
TEST_F(TransformTest, ZoneToZoneAgainstPROJ) {
  IPJ *z27 = System(kWGS84, "TM,0,27,0.9996,500000,0", "m,1");
  IPJ *z24 = System(kWGS84, "TM,0,24,0.9996,500000,0", "m,1");
  IPJ *geo = System(kWGS84);
  const std::string tm27 = "+proj=tmerc +approx +lat_0=0 +lon_0=27 +k=0.9996 +x_0=500000 +y_0=0 +ellps=WGS84";
  const std::string tm24 = "+proj=tmerc +approx +lat_0=0 +lon_0=24 +k=0.9996 +x_0=500000 +y_0=0 +ellps=WGS84";
  std::vector<double> xs, ys;
  for (int i = 0; i < 50; ++i) {
    // Longitudes span 24-27 E and latitudes -60 to 70. Since 17 and 50 share no factor, (i*17)%50
    // takes each of 0..49 once; for example i=1 gives -60 + 130*17/49 ≈ -14.9.
    std::vector<double> lon{24.0 + 3.0 * i / 49.0}, lat{-60.0 + 130.0 * ((i * 17) % 50) / 49.0}, h{0};
    // PROJ projects each point into zone 27; these eastings and northings are the inputs.
    ASSERT_TRUE(pj_oracle::Forward("+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step " + tm27,
                                   lon, lat, h));
    xs.push_back(lon[0]);
    ys.push_back(lat[0]);
  }
  struct Case {
    IPJ *out;
    std::string steps;
    double tolerance;
  } cases[] = {
      {z24, "+step " + tm24, 0.01},
      {geo, "+step +proj=unitconvert +xy_in=rad +xy_out=deg", 1e-7},
  };
  for (const Case &c : cases) {
    std::vector<double> px = xs, py = ys, pz(xs.size(), 0.0);
    // The reference runs the inverse of zone 27 followed by the case's steps on the same inputs.
    ASSERT_TRUE(pj_oracle::Forward("+proj=pipeline +step +inv " + tm27 + " " + c.steps, px, py, pz));
    PJ *pj = hCreatFromIPJ_PJ(ap_, z27, c.out);
    ASSERT_NE(pj, nullptr) << Message();
    std::vector<double> x = xs, y = ys;
    ASSERT_EQ(sConvertArrayXYZ_PJ(pj, x.data(), y.data(), nullptr, static_cast<int32_t>(x.size())), 0);
    for (size_t i = 0; i < x.size(); ++i) {
      EXPECT_NEAR(x[i], px[i], c.tolerance) << i;
      EXPECT_NEAR(y[i], py[i], c.tolerance) << i;
    }
    Destr_PJ(pj);
  }
}

// A seven-parameter change between two datums, transverse Mercator on both
// sides, against PROJ's pipeline through geocentric coordinates.
TEST_F(TransformTest, SevenParametersAgainstPROJ) {
  IPJ *in = System(kClarke, "TM,0,27,0.9996,500000,0", "m,1", kSevenGXF);
  IPJ *out = System(kWGS84, "TM,0,24,0.9996,500000,0", "m,1");
  PJ *pj = hCreatFromIPJ_PJ(ap_, in, out);
  ASSERT_NE(pj, nullptr) << Message();
  const std::string pipeline =
      "+proj=pipeline +step +inv +proj=tmerc +approx +lat_0=0 +lon_0=27 +k=0.9996 +x_0=500000 +y_0=0 +ellps=clrk66"
      " +step +proj=cart +ellps=clrk66 +step " +
      std::string(kSevenProj) +
      " +step +inv +proj=cart +ellps=WGS84"
      " +step +proj=tmerc +approx +lat_0=0 +lon_0=24 +k=0.9996 +x_0=500000 +y_0=0 +ellps=WGS84";
  std::vector<double> x, y;
  for (int i = 0; i < 60; ++i) {
    // Eastings from 330000 to 500000, scattered by (i*7)%60, a permutation of 0..59 since 7 and 60
    // share no factor. Northings rise evenly from 1000000 to 8000000.
    x.push_back(330000 + 170000.0 * ((i * 7) % 60) / 59.0);
    y.push_back(1000000 + 7000000.0 * i / 59.0);
  }
  std::vector<double> px = x, py = y, pz(x.size(), 0.0);
  // PROJ receives zero heights while the transform gets none; the datum shift carries no heights
  // in any case.
  ASSERT_TRUE(pj_oracle::Forward(pipeline, px, py, pz));
  ASSERT_EQ(sConvertArrayXYZ_PJ(pj, x.data(), y.data(), nullptr, static_cast<int32_t>(x.size())), 0) << Message();
  for (size_t i = 0; i < x.size(); ++i) {
    EXPECT_NEAR(x[i], px[i], 0.01) << i;
    EXPECT_NEAR(y[i], py[i], 0.01) << i;
  }
  Destr_PJ(pj);
}

// A polygon of another system added to a polygon set, and the set moved
// to a third system, against PROJ's pipelines for the same vertices.
TEST_F(TransformTest, PolygonSetsReprojectAgainstPROJ) {
  IPJ *z27 = System(kWGS84, "TM,0,27,0.9996,500000,0", "m,1");
  IPJ *z24 = System(kWGS84, "TM,0,24,0.9996,500000,0", "m,1");
  IPJ *clarke = System(kClarke, "TM,0,27,0.9996,500000,0", "m,1", kSevenGXF);
  const std::string tm27 = "+proj=tmerc +approx +lat_0=0 +lon_0=27 +k=0.9996 +x_0=500000 +y_0=0 +ellps=WGS84";
  const std::string tm24 = "+proj=tmerc +approx +lat_0=0 +lon_0=24 +k=0.9996 +x_0=500000 +y_0=0 +ellps=WGS84";
  const std::string tm27c = "+proj=tmerc +approx +lat_0=0 +lon_0=27 +k=0.9996 +x_0=500000 +y_0=0 +ellps=clrk66";
  // An octagon in zone 24 around 25.3 E, 61 N, within 3 degrees of both
  // central meridians.
  Vertices octagon;
  for (int i = 0; i < 8; ++i) {
    double a = i * M_PI / 4;
    // Vertices on an ellipse of 40 km by 25 km around 570000, 6765000 in zone 24.
    octagon.emplace_back(570000.0 + 40000.0 * std::cos(a), 6765000.0 + 25000.0 * std::sin(a));
  }
  // Passes a vertex list through a PROJ pipeline and returns the converted list.
  auto expected = [&](const std::string &pipeline, const Vertices &from) {
    std::vector<double> x, y, z(from.size(), 0.0);
    for (const auto &[vx, vy] : from) {
      x.push_back(vx);
      y.push_back(vy);
    }
    EXPECT_TRUE(pj_oracle::Forward(pipeline, x, y, z));
    Vertices out;
    for (size_t i = 0; i < x.size(); ++i) out.emplace_back(x[i], y[i]);
    return out;
  };
  // Vertex counts must match, and each vertex must agree within 1 mm.
  auto near = [](const Vertices &got, const Vertices &want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].first, want[i].first, 0.001) << i;
      EXPECT_NEAR(got[i].second, want[i].second, 0.001) << i;
    }
  };

  PPLY *set = hCreat_PPLY(ap_);
  ASSERT_NE(set, nullptr);
  // The set is in zone 27, so a polygon loaded from zone 24 must come out converted into zone 27.
  ASSERT_EQ(sSetIPJ_PPLY(set, z27), 0) << Message();
  PLY *ply = Polygon(octagon);
  ASSERT_EQ(sSetIPJ_PLY(ply, z24), 0) << Message();
  ASSERT_EQ(sLoadPLY_PPLY(set, ply, 0), 0) << Message();
  Destr_PLY(ply);
  Vertices in27 = expected("+proj=pipeline +step +inv " + tm24 + " +step " + tm27, octagon);
  {
    SCOPED_TRACE("zone to zone");
    near(VerticesOf(hGetPLY_PPLY(set, 0)), in27);
  }

  // A polygon on another datum: through geocentric coordinates and the
  // seven-parameter change to WGS 84.
  PLY *other = Polygon(in27);
  ASSERT_EQ(sSetIPJ_PLY(other, clarke), 0) << Message();
  ASSERT_EQ(sLoadPLY_PPLY(set, other, 1), 0) << Message();
  Destr_PLY(other);
  Vertices fromClarke = expected("+proj=pipeline +step +inv " + tm27c + " +step +proj=cart +ellps=clrk66 +step " +
                                     std::string(kSevenProj) + " +step +inv +proj=cart +ellps=WGS84 +step " + tm27,
                                 in27);
  {
    SCOPED_TRACE("datum change");
    near(VerticesOf(hGetPLY_PPLY(set, 1)), fromClarke);
  }
  // The whole set moved into zone 24: every polygon converted from what it
  // held.
  Vertices held0 = VerticesOf(hGetPLY_PPLY(set, 0)), held1 = VerticesOf(hGetPLY_PPLY(set, 1));
  ASSERT_EQ(sChangeIPJ_PPLY(set, z24), 0) << Message();
  {
    SCOPED_TRACE("set changed");
    const std::string back = "+proj=pipeline +step +inv " + tm27 + " +step " + tm24;
    near(VerticesOf(hGetPLY_PPLY(set, 0)), expected(back, held0));
    near(VerticesOf(hGetPLY_PPLY(set, 1)), expected(back, held1));
  }
  Destr_PPLY(set);
}

}  // namespace

namespace {

// Heights through geoid grids named by the datum transforms, against PROJ's
// vertical grid shift on the same grids written as .gtx.
class GeoidModeTest : public TransformTest {
protected:
  // Both grids are written under user/etc, where QUARLEX2 makes them found.
  void SetUp() override {
    TransformTest::SetUp();
    SetVar("QUARLEX2", Path("user").c_str());
    // geoa holds values near +40 and geob values near -20 (sign -0.5).
    Grid("geoa", 1.0);
    Grid("geob", -0.5);
  }
  // A 9 x 7 grid over 5-9 E, 45-46.5 N, written both ways.
  void Grid(const std::string &name, double sign) {
    const int columns = 9, rows = 7;
    std::vector<double> v;
    std::vector<float> f;
    for (int row = 0; row < rows; ++row)
      for (int column = 0; column < columns; ++column) {
        // Values are multiples of 1/64 (1/128 for geob), so float32 holds them exactly and both
        // files agree. For example, row 0, column 0 of geoa: round(256*sin(1)) = 215, and 40 +
        // 215/64 = 43.359375.
        double value = sign * (40.0 + std::round(256.0 * std::sin(row * 0.7 + sign) * std::cos(column * 0.45)) / 64.0);
        v.push_back(value);
        f.push_back(static_cast<float>(value));
      }
    // Where the platform's data files of the user are found.
    std::filesystem::create_directories(Path("user/etc"));
    // 9 columns at 0.5 degree from 5 E and 7 rows at 0.25 degree from 45 N, passed in each
    // writer's own argument order.
    raw_grid::Write(Path("user/etc/" + name + ".grd"), columns, rows, 0.5, 0.25, 5.0, 45.0, v);
    pj_oracle::WriteGtx(Path(name + ".gtx"), 45.0, 5.0, 0.25, 0.5, rows, columns, f);
  }
  // Heights of points through the PROJ grid shifts given.
  std::vector<double> Shifted(const std::string &shifts, const std::vector<double> &lon,
                              const std::vector<double> &lat, std::vector<double> z) {
    std::vector<double> x, y;
    for (size_t i = 0; i < lon.size(); ++i) {
      // The pipeline has no unit conversion, so positions go to PROJ in radians; z is a copy and
      // is returned shifted.
      x.push_back(lon[i] * M_PI / 180);
      y.push_back(lat[i] * M_PI / 180);
    }
    EXPECT_TRUE(pj_oracle::Forward("+proj=pipeline " + shifts, x, y, z));
    return z;
  }
  // The sign of the multiplier sets, per case, the direction in which the grid value is applied.
  std::string VGrid(const std::string &name, int multiplier) {
    return "+step +proj=vgridshift +grids=" + Path(name + ".gtx") + " +multiplier=" + std::to_string(multiplier) + " ";
  }
};

TEST_F(GeoidModeTest, Modes) {
  // The fourth height is dummy and must stay dummy in every mode.
  std::vector<double> lon{5.3, 6.77, 8.1, 8.9}, lat{45.1, 45.6, 46.2, 46.4}, z{100, 0, -20, kDummy};
  IPJ *wgs = System("WGS 84");
  IPJ *a = System("Alpine,6378137,298.257223563,0", "", "", "Alp [:geoa],10,-5,3,0,0,0,0");
  IPJ *b = System("Basin,6378137,298.257223563,0", "", "", "Bas [:geob],-10,5,-3,0,0,0,0");
  IPJ *a2 = System("Alpine too,6378137,298.257223563,0", "", "", "Alp [:geoa],10,-5,3,0,0,0,0");
  // A geoid name with a folder part: no geoid is used, mode 0 and dummy heights result.
  IPJ *sneaky = System("Basin,6378137,298.257223563,0", "", "", "Bas [:../geob],-10,5,-3,0,0,0,0");
  struct Case {
    const char *what;
    IPJ *in, *out;
    int32_t mode;
    std::string shifts;  // empty: heights become dummies
  } cases[] = {
      {"WGS 84 in", wgs, a, 1, VGrid("geoa", -1)},
      {"WGS 84 out", a, wgs, 2, VGrid("geoa", 1)},
      // Both: looked up at the WGS 84 positions, which the input's
      // transform gives.
      {"both", a, b, 3,
       "+step +proj=push +v_3 +step +proj=cart +ellps=WGS84 +step +proj=helmert +x=10 +y=-5 +z=3 +step +inv "
       "+proj=cart +ellps=WGS84 +step +proj=pop +v_3 " +
           VGrid("geoa", 1) + VGrid("geob", -1)},
      {"the same geoid cancels", a, a2, 0, ""},
      {"a geoid name with a folder", wgs, sneaky, 0, ""},
  };
  // A geoid file that cannot be read: no transform.
  raw_grid::Write(Path("user/etc/broken.grd"), 2, 2, 0.0, 1.0, 0.0, 0.0, {1, 2, 3, 4});
  // The 0.0 spacing makes the grid unusable, so the transform is refused with an error.
  IPJ *broken = System("Broken,6378137,298.257223563,0", "", "", "Br [:broken],1,2,3,0,0,0,0");
  EXPECT_EQ(hCreatFromIPJ_PJ(ap_, wgs, broken), nullptr);
  EXPECT_EQ(LastError(), 21934);
  ClearErr_AP(ap_);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PJ *pj = hCreatFromIPJ_PJ(ap_, c.in, c.out);
    ASSERT_NE(pj, nullptr) << Message();
    EXPECT_EQ(pj->geoidMode, c.mode);
    std::vector<double> x = lon, y = lat, h = z;
    ASSERT_EQ(sConvertArrayXYZ_PJ(pj, x.data(), y.data(), h.data(), 4), 0) << Message();
    // Mode 1 looks the geoids up at the input positions, mode 2 at the
    // output ones.
    std::vector<double> expected =
        c.shifts.empty() ? std::vector<double>(4, kDummy)
                         : Shifted(c.shifts, c.mode == 2 ? x : lon, c.mode == 2 ? y : lat, z);
    // Only the three finite heights are compared with PROJ; the dummy fourth is checked on its
    // own.
    for (int i = 0; i < 3; ++i) {
      // Cases expecting no heights want the exact dummy, not a value near it.
      if (expected[i] == kDummy) {
        EXPECT_EQ(h[i], kDummy) << i;
      } else {
        EXPECT_NEAR(h[i], expected[i], 1e-6) << i;
      }
    }
    EXPECT_EQ(h[3], kDummy);
    Destr_PJ(pj);
  }
}

}  // namespace
