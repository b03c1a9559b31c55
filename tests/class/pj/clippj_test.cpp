// Projected bounding rectangles and volumes: the edge cases of the
// rectangle, resolution and volume entries, and rectangles between
// geographic, UTM, polar stereographic and Lambert azimuthal systems
// against PROJ's proj_trans_bounds (21 points a side).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../ply/ply_fixture.h"
#include "bounds_oracle.h"
#include "pj/clippj.h"
#include "pj/pj.h"

namespace {

constexpr double kDummy = -1.0e32;
const char kWGS84[] = "WGS 84,6378137,298.257223563,0";

struct Rect {
  double minX, minY, maxX, maxY;
};

bool ProjBounds(const std::string &from, const std::string &to, const Rect &in, Rect *out) {
  const double box[4] = {in.minX, in.minY, in.maxX, in.maxY};
  double result[4];
  if (!bounds_oracle::Bounds(from, to, box, result)) return false;
  *out = {result[0], result[1], result[2], result[3]};
  return true;
}

const char kGeographic[] = "+proj=longlat +datum=WGS84 +type=crs";
const char kUtm33[] = "+proj=utm +zone=33 +datum=WGS84 +type=crs";

class BoundsTest : public PolygonTest {
protected:
  void TearDown() override {
    for (PJ *pj : transforms_) Destr_PJ(pj);
    for (IPJ *ipj : systems_) Destr_IPJ(ipj);
    ClearErr_AP(ap_);
    PolygonTest::TearDown();
  }
  IPJ *System(const std::string &projection = "", const std::string &units = "") {
    IPJ *ipj = hCreat_IPJ(ap_);
    EXPECT_EQ(sSetGXF_IPJ(ipj, "", kWGS84, projection.c_str(), units.c_str(), ""), 0) << Message();
    systems_.push_back(ipj);
    return ipj;
  }
  PJ *Transform(IPJ *in, IPJ *out) {
    PJ *pj = hCreatFromIPJ_PJ(ap_, in, out);
    EXPECT_NE(pj, nullptr) << Message();
    if (pj) transforms_.push_back(pj);
    return pj;
  }
  int16_t Bounds(PJ *pj, Rect *r, uint8_t report = 1, double tolerance = 1e32) {
    return sProjBoundingRect_PJ(pj, &r->minX, &r->minY, &r->maxX, &r->maxY, tolerance, report);
  }
  int16_t Errors() { return sNumErrors_AP(ap_); }
  std::vector<PJ *> transforms_;
  std::vector<IPJ *> systems_;
};

// Geographic, UTM, polar stereographic and Lambert azimuthal rectangles in
// both directions, against PROJ within 1e-6 of the box size.
TEST_F(BoundsTest, RectanglesAgainstProj) {
  const std::string geographic = kGeographic;
  struct Case {
    const char *name;
    const char *gxfIn, *unitsIn, *gxfOut, *unitsOut;
    std::string projIn, projOut;
    Rect rect;
  } cases[] = {
      {"geographic to UTM 33", "", "", "TM,0,15,0.9996,500000,0", "m,1", geographic,
       "+proj=utm +zone=33 +datum=WGS84 +type=crs", {12, 40, 18, 50}},
      {"UTM 33 to geographic", "TM,0,15,0.9996,500000,0", "m,1", "", "",
       "+proj=utm +zone=33 +datum=WGS84 +type=crs", geographic, {300000, 4500000, 700000, 5500000}},
      {"southern UTM to geographic", "TM,0,-3,0.9996,500000,10000000", "m,1", "", "",
       "+proj=utm +zone=30 +south +datum=WGS84 +type=crs", geographic, {350000, 6000000, 650000, 7000000}},
      {"geographic to polar stereographic", "", "", "PS,90,0,0.994,0,0", "m,1", geographic,
       "+proj=stere +lat_0=90 +lon_0=0 +k=0.994 +x_0=0 +y_0=0 +datum=WGS84 +type=crs", {-30, 60, 30, 80}},
      {"polar stereographic to geographic", "PS,90,0,0.994,0,0", "m,1", "", "",
       "+proj=stere +lat_0=90 +lon_0=0 +k=0.994 +x_0=0 +y_0=0 +datum=WGS84 +type=crs", geographic,
       {500000, -500000, 1500000, 500000}},
      {"geographic to LAEA", "", "", "LAEA,52,10,4321000,3210000", "m,1", geographic,
       "+proj=laea +lat_0=52 +lon_0=10 +x_0=4321000 +y_0=3210000 +datum=WGS84 +type=crs", {0, 45, 20, 60}},
      {"LAEA to geographic", "LAEA,52,10,4321000,3210000", "m,1", "", "",
       "+proj=laea +lat_0=52 +lon_0=10 +x_0=4321000 +y_0=3210000 +datum=WGS84 +type=crs", geographic,
       {3821000, 2710000, 4821000, 3710000}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PJ *pj = Transform(System(c.gxfIn, c.unitsIn), System(c.gxfOut, c.unitsOut));
    ASSERT_NE(pj, nullptr);
    Rect ours = c.rect, proj{};
    ASSERT_TRUE(ProjBounds(c.projIn, c.projOut, c.rect, &proj));
    const int16_t before = Errors();
    ASSERT_EQ(Bounds(pj, &ours), 0) << Message();
    EXPECT_EQ(Errors(), before);  // rejected samples leave no records
    const double size = std::max(proj.maxX - proj.minX, proj.maxY - proj.minY);
    EXPECT_NEAR(ours.minX, proj.minX, 1e-6 * size);
    EXPECT_NEAR(ours.minY, proj.minY, 1e-6 * size);
    EXPECT_NEAR(ours.maxX, proj.maxX, 1e-6 * size);
    EXPECT_NEAR(ours.maxY, proj.maxY, 1e-6 * size);
    // The entry with a resolution: the mean of the projected cell sizes for
    // the same 100 x 50 cells... of a rectangle 100 cells wide.
    Rect again = c.rect;
    double resolution = (c.rect.maxX - c.rect.minX) / 100.0;
    ASSERT_EQ(sProjBoundingRectRes_PJ(pj, &again.minX, &again.minY, &again.maxX, &again.maxY, &resolution, 1e32, 1),
              0);
    const double cellsX = 100.0, cellsY = (c.rect.maxY - c.rect.minY) / ((c.rect.maxX - c.rect.minX) / 100.0);
    EXPECT_NEAR(resolution, ((ours.maxX - ours.minX) / cellsX + (ours.maxY - ours.minY) / cellsY) * 0.5,
                1e-9 * size);
  }
}

TEST_F(BoundsTest, EdgeCases) {
  IPJ *geographic = System();
  IPJ *utm = System("TM,0,15,0.9996,500000,0", "m,1");
  PJ *pj = Transform(geographic, utm);
  ASSERT_NE(pj, nullptr);

  // Zero width: the two corners, converted and sorted, no other test.
  {
    Rect r{14, 50, 14, 40}, proj{};
    ASSERT_EQ(Bounds(pj, &r), 0);
    double ax = 14, ay = 50, bx = 14, by = 40;
    ASSERT_TRUE(bounds_oracle::Point(kGeographic, kUtm33, &ax, &ay));
    ASSERT_TRUE(bounds_oracle::Point(kGeographic, kUtm33, &bx, &by));
    proj = {std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
    // Within a millimetre: the two Transverse Mercator series differ by
    // a tenth of one here.
    EXPECT_NEAR(r.minX, proj.minX, 1e-3);
    EXPECT_NEAR(r.minY, proj.minY, 1e-3);
    EXPECT_NEAR(r.maxX, proj.maxX, 1e-3);
    EXPECT_NEAR(r.maxY, proj.maxY, 1e-3);
    EXPECT_LT(r.minX, r.maxX);  // a zero-width line still has an X extent once projected
  }
  // Reversed or dummy rectangles: 21752, unchanged; no record without report.
  struct Invalid {
    const char *name;
    Rect rect;
  } invalid[] = {
      {"max X below min X", {18, 40, 12, 50}},
      {"max Y below min Y", {12, 50, 18, 40.5}},
      {"min X the dummy", {kDummy, 40, 18, 50}},
      {"min Y the dummy", {12, kDummy, 18, 50}},
  };
  for (const Invalid &c : invalid) {
    SCOPED_TRACE(c.name);
    for (uint8_t report : {1, 0}) {
      ClearErr_AP(ap_);
      Rect r = c.rect;
      EXPECT_EQ(Bounds(pj, &r, report), 1);
      EXPECT_EQ(std::memcmp(&r, &c.rect, sizeof r), 0);
      EXPECT_EQ(LastError(), report ? 21752 : 0);
    }
  }
  ClearErr_AP(ap_);
  Rect reversed{18, 40, 12, 50};
  Bounds(pj, &reversed);
  EXPECT_EQ(Message(), "Invalid projection clipping range (xmin,xmax,ymin,ymax) = (18,12,40,50)");

  // The same system on both sides: every sample is accepted and the box is
  // the input, up to the step arithmetic.
  {
    PJ *same = Transform(utm, System("TM,0,15,0.9996,500000,0", "m,1"));
    Rect r{300000, 4500000, 700000, 5500000};
    ASSERT_EQ(Bounds(same, &r, 1, kDummy), 0);
    EXPECT_NEAR(r.minX, 300000, 1e-6);
    EXPECT_NEAR(r.minY, 4500000, 1e-6);
    EXPECT_NEAR(r.maxX, 700000, 1e-6);
    EXPECT_NEAR(r.maxY, 5500000, 1e-6);
  }

  // Resolutions: 0 and negative fail with 21753 whatever the report flag;
  // the dummy passes through.
  for (double bad : {0.0, -2.5}) {
    ClearErr_AP(ap_);
    Rect r{12, 40, 18, 50};
    double resolution = bad;
    EXPECT_EQ(sProjBoundingRectRes_PJ(pj, &r.minX, &r.minY, &r.maxX, &r.maxY, &resolution, 1e32, 0), 1);
    EXPECT_EQ(LastError(), 21753);
    EXPECT_EQ(r.minX, 12);
  }
  EXPECT_EQ(Message(), "Invalid resolution (-2.5)");
  Rect r{12, 40, 18, 50};
  double resolution = kDummy;
  EXPECT_EQ(sProjBoundingRectRes_PJ(pj, &r.minX, &r.minY, &r.maxX, &r.maxY, &resolution, 1e32, 1), 0);
  EXPECT_EQ(resolution, kDummy);
  // A zero-width rectangle halves the Y term.
  Rect line{14, 40, 14, 50};
  resolution = 1.0;
  EXPECT_EQ(sProjBoundingRectRes_PJ(pj, &line.minX, &line.minY, &line.maxX, &line.maxY, &resolution, 1e32, 1), 0);
  EXPECT_DOUBLE_EQ(resolution, (line.maxY - line.minY) / 10.0 * 0.5);
}

// Rectangles far beyond the projection's reach, with the default tolerance:
// no sample comes back where it started, or only the centre does.  Both fail
// with 21754; with report 0 without a record.
TEST_F(BoundsTest, NothingOrOnlyTheCentreConverts) {
  PJ *pj = Transform(System("TM,0,15,0.9996,500000,0", "m,1"), System());
  ASSERT_NE(pj, nullptr);
  for (uint8_t report : {1, 0}) {
    ClearErr_AP(ap_);
    Rect r{-4e30, -4e30, -3e30, -3e30};
    EXPECT_EQ(Bounds(pj, &r, report, kDummy), 1);
    EXPECT_EQ(r.minX, 1e32);
    EXPECT_EQ(r.minY, 1e32);
    EXPECT_EQ(r.maxX, -9e31);
    EXPECT_EQ(r.maxY, -9e31);
    EXPECT_EQ(LastError(), report ? 21754 : 0);
  }
  // Only the centre (0, 0) comes back: the result is that one point, of
  // zero width, so it fails all the same.
  for (uint8_t report : {1, 0}) {
    ClearErr_AP(ap_);
    Rect r{-1e30, -1e30, 1e30, 1e30};
    EXPECT_EQ(Bounds(pj, &r, report, kDummy), 1);
    EXPECT_EQ(LastError(), report ? 21754 : 0);
    if (report) {
      EXPECT_EQ(Message(), "Boundary is invalid in the required projection.");
    }
    double cx = 0, cy = 0;
    ASSERT_TRUE(bounds_oracle::Point(kUtm33, kGeographic, &cx, &cy));
    // 500 km from the central meridian the two transverse Mercator series
    // are a millimetre or two apart.
    EXPECT_NEAR(r.minX, cx, 1e-7);
    EXPECT_NEAR(r.minY, cy, 1e-7);
    EXPECT_EQ(r.minX, r.maxX);
    EXPECT_EQ(r.minY, r.maxY);
  }
}

// A Robinson system on either side turns every tolerance into 1e32: the
// result is that of tolerance 1e32 whatever tolerance is asked for, also
// where samples beyond the central meridian's opposite come back a turn
// away.  The same rectangles to or from Mercator show that the tolerance
// then matters.
TEST_F(BoundsTest, RobinsonIgnoresTheTolerance) {
  IPJ *geographic = System();
  struct Case {
    const char *name;
    const char *projection;
    bool toProjection;
    Rect rect;
    bool robinson;
  } cases[] = {
      {"geographic to Robinson, over the far meridian", "ROB,0,0,0", true, {100, -40, 260, 40}, true},
      {"geographic to Robinson, inside", "ROB,10,1000,-2000", true, {-20, 10, 40, 70}, true},
      {"Robinson to geographic", "ROB,0,0,0", false, {-5e6, -3e6, 5e6, 3e6}, true},
      {"geographic to Mercator, over the far meridian", "MERC1,0,0,1,0,0", true, {100, -40, 260, 40}, false},
      {"Mercator to geographic", "MERC1,0,0,1,0,0", false, {-5e6, -3e6, 5e6, 3e6}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    IPJ *projected = System(c.projection, "m,1");
    PJ *pj = c.toProjection ? Transform(geographic, projected) : Transform(projected, geographic);
    ASSERT_NE(pj, nullptr);
    Rect wide = c.rect;
    ASSERT_EQ(Bounds(pj, &wide, 1, 1e32), 0) << Message();
    bool anyDiffers = false;
    for (double tolerance : {1e-300, kDummy, 0.0, -1.0, 1e-9}) {
      SCOPED_TRACE(tolerance);
      ClearErr_AP(ap_);
      Rect r = c.rect;
      const int16_t status = Bounds(pj, &r, 0, tolerance);
      const bool same = status == 0 && std::memcmp(&r, &wide, sizeof r) == 0;
      if (c.robinson) {
        EXPECT_TRUE(same) << r.minX << " " << r.minY << " " << r.maxX << " " << r.maxY;
      }
      anyDiffers = anyDiffers || !same;
    }
    EXPECT_EQ(anyDiffers, !c.robinson);
  }
  // Over the far meridian, Robinson takes the samples beyond it as the
  // longitudes a turn away: the box spans the map from the first sample
  // past the meridian (-178.75, a step of 1.25 degrees beyond 180) to the
  // eastern edge.
  IPJ *robinson = System("ROB,0,0,0", "m,1");
  PJ *pj = Transform(geographic, robinson);
  Rect r{100, -40, 260, 40};
  ASSERT_EQ(Bounds(pj, &r, 1, kDummy), 0) << Message();
  double west = -178.75, east = 179.99, westLat = 0, eastLat = 0;
  ASSERT_EQ(sConvertXY_PJ(pj, &west, &westLat), 0);
  ASSERT_EQ(sConvertXY_PJ(pj, &east, &eastLat), 0);
  EXPECT_NEAR(r.minX, west, 1e-3);
  EXPECT_GT(r.maxX, east);
}

TEST_F(BoundsTest, Volumes) {
  PJ *pj = Transform(System(), System("TM,0,15,0.9996,500000,0", "m,1"));
  ASSERT_NE(pj, nullptr);
  double volume[6] = {12, 40, -100, 18, 50, 2000};
  ASSERT_EQ(sProjBoundingVolume_PJ(pj, volume), 0) << Message();
  // The four plane corners through PROJ; heights pass through a plane
  // change.
  double box[6] = {1e32, 1e32, 1e32, -9e31, -9e31, -9e31};
  for (double x : {12.0, 18.0})
    for (double y : {40.0, 50.0}) {
      double px = x, py = y;
      ASSERT_TRUE(bounds_oracle::Point(kGeographic, kUtm33, &px, &py));
      box[0] = std::min(box[0], px), box[3] = std::max(box[3], px);
      box[1] = std::min(box[1], py), box[4] = std::max(box[4], py);
    }
  EXPECT_NEAR(volume[0], box[0], 1e-3);
  EXPECT_NEAR(volume[1], box[1], 1e-3);
  EXPECT_NEAR(volume[3], box[3], 1e-3);
  EXPECT_NEAR(volume[4], box[4], 1e-3);
  EXPECT_EQ(volume[2], -100);
  EXPECT_EQ(volume[5], 2000);
  // Corners that all come out as dummies leave no box: status 1 with 21754
  // and the start values, not an inverted box reported as success.
  ClearErr_AP(ap_);
  double dummies[6] = {kDummy, kDummy, 0, kDummy, kDummy, 10};
  EXPECT_EQ(sProjBoundingVolume_PJ(pj, dummies), 1);
  EXPECT_EQ(LastError(), 21754);
  const double start[6] = {1e32, 1e32, 1e32, -9e31, -9e31, -9e31};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(dummies[k], start[k]) << k;
}

TEST_F(BoundsTest, BrokenPreconditions) {
  double r[4] = {0, 0, 1, 1};
  EXPECT_EXIT(sProjBoundingRect_PJ(nullptr, &r[0], &r[1], &r[2], &r[3], 1e32, 1), testing::ExitedWithCode(1),
              "Assertion Failed");
  double volume[6] = {};
  EXPECT_EXIT(sProjBoundingVolume_PJ(nullptr, volume), testing::ExitedWithCode(1), "Assertion Failed");
}

}  // namespace
