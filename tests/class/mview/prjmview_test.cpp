// The projection block in force, the working coordinate system and its
// transform (against pyproj), the view-to-plot matrix, and the clip
// polygons and clip areas of a view and its planes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gs/gs_string.h"
#include "matrix/matrix.h"
#include "mview/prjmview.h"
#include "pj/pj.h"
#include "ply/ply.h"
#include "view_fixture.h"

namespace {

class ProjectionTest : public ViewTest {
protected:
  void SetUp() override {
    ViewTest::SetUp();
    // The file finder looks for tables in the "csv" folder of QUARLEX2.
    SetVar("QUARLEX2", ZOV_CS_USER_FOLDER);
  }
  void TearDown() override {
    view_.h3DN = nullptr;
    for (IPJ *ipj : systems_) Destr_IPJ(ipj);
    ClearErr_AP(ap_);
    ClearHandles_AP(ap_);  // the coordinate-system tables read
    ViewTest::TearDown();
  }
  IPJ *System(const char *datum, const char *projection = "", const char *units = "") {
    IPJ *ipj = hCreat_IPJ(ap_);
    EXPECT_EQ(sSetGXF_IPJ(ipj, "", datum, projection, units, ""), 0);
    systems_.push_back(ipj);
    return ipj;
  }
  std::vector<IPJ *> systems_;
};

// The block in force: the view's own in a 2-D view and a 3-D view without
// planes; a 3-D view's default plane, the first plane when no default is
// found and the plane of the class "Plane" otherwise.
TEST_F(ProjectionTest, BlockInForce) {
  Groups(2);
  EXPECT_EQ(hGetProjectionMVIEW(&view_), &view_.Proj);
  view_.h3DN = reinterpret_cast<NAV_3DN *>(&view_);
  EXPECT_EQ(hGetProjectionMVIEW(&view_), &view_.Proj);
  Planes({"Section A", "Plan"});
  ASSERT_EQ(sSetClassName_MVIEW(&view_, "Plane", "no such plane"), 0);
  EXPECT_EQ(hGetProjectionMVIEW(&view_), &view_.pPlanes[0].Proj);
  ASSERT_EQ(sSetClassName_MVIEW(&view_, "Plane", "PLAN"), 0);
  EXPECT_EQ(hGetProjectionMVIEW(&view_), &view_.pPlanes[1].Proj);
  EXPECT_EQ(sNumErrors_AP(ap_), 0);
}

// The working system: the same as the view's leaves no transform (an
// earlier one is destroyed, the state back to 0); a different one makes
// the transform (state 0 becomes 1, 2 stays); a read-only view stores the
// system and builds nothing.
TEST_F(ProjectionTest, WorkingSystemAndItsTransform) {
  IPJ *utm = System("WGS 84", "TM,0,15,0.9996,500000,0", "m,1");
  IPJ *wgs = System("WGS 84");
  ASSERT_EQ(sCopy_IPJ(view_.Proj.hIPJ, utm), 0);
  ASSERT_EQ(sSetWorkingIPJ_MVIEW(&view_, wgs), 0);
  EXPECT_NE(view_.Proj.hWorkPJ, nullptr);
  EXPECT_EQ(view_.Proj.lWorkPJSet, 1);
  ASSERT_EQ(sSetWorkingIPJ_MVIEW(&view_, utm), 0);
  EXPECT_EQ(view_.Proj.hWorkPJ, nullptr);
  EXPECT_EQ(view_.Proj.lWorkPJSet, 0);
  EXPECT_TRUE(fCompare_IPJ(view_.Proj.hWorkIPJ, utm, 0));
  view_.Proj.lWorkPJSet = 2;
  ASSERT_EQ(sSetWorkingIPJ_MVIEW(&view_, wgs), 0);
  EXPECT_NE(view_.Proj.hWorkPJ, nullptr);
  EXPECT_EQ(view_.Proj.lWorkPJSet, 2);
  Destr_PJ(view_.Proj.hWorkPJ);
  view_.Proj.hWorkPJ = nullptr;
  view_.Proj.lWorkPJSet = 0;
  view_.sWritable = 0;
  ASSERT_EQ(sSetWorkingIPJ_MVIEW(&view_, wgs), 0);
  EXPECT_EQ(view_.Proj.hWorkPJ, nullptr);
  EXPECT_TRUE(fCompare_IPJ(view_.Proj.hWorkIPJ, wgs, 0));
  IPJ *out = System("");
  ASSERT_EQ(sGetIPJ_MVIEW(&view_, out), 0);
  EXPECT_TRUE(fCompare_IPJ(out, utm, 0));
}

// Points of a WGS 84 working system reach a UTM zone 33 north view through
// the working-to-view transform as pyproj's Transformer takes them, within
// the millimetre to which the coordinate systems' transverse Mercator (a
// series) follows PROJ's exact form inside the zone.
TEST_F(ProjectionTest, WorkingToViewAgainstPyproj) {
  ASSERT_EQ(sCopy_IPJ(view_.Proj.hIPJ, System("WGS 84", "TM,0,15,0.9996,500000,0", "m,1")), 0);
  ASSERT_EQ(sSetWorkingIPJ_MVIEW(&view_, System("WGS 84")), 0);
  ASSERT_NE(view_.Proj.hWorkPJ, nullptr);
  std::mt19937 random(20261214);
  std::uniform_real_distribution<double> lon(12.0, 18.0), lat(-79.0, 83.0);
  std::vector<double> x(200), y(200);
  std::vector<std::string> inputs;
  for (size_t i = 0; i < x.size(); ++i) {
    x[i] = lon(random);
    y[i] = lat(random);
    inputs.push_back(D(x[i]) + " " + D(y[i]));
  }
  const std::vector<std::string> expected = Python(
      "import sys\n"
      "from pyproj import Transformer\n"
      "t = Transformer.from_crs('EPSG:4326', 'EPSG:32633', always_xy=True)\n"
      "for line in open(sys.argv[1]).read().splitlines():\n"
      "    e, n = t.transform(*map(float, line.split()))\n"
      "    print(repr(e), repr(n))\n",
      inputs);
  ASSERT_EQ(expected.size(), x.size());
  ASSERT_EQ(sConvertArrayXYZ_PJ(view_.Proj.hWorkPJ, x.data(), y.data(), nullptr, static_cast<int32_t>(x.size())), 0);
  for (size_t i = 0; i < x.size(); ++i) {
    std::istringstream in(expected[i]);
    double e, n;
    in >> e >> n;
    EXPECT_NEAR(x[i], e, 1e-3) << inputs[i];
    EXPECT_NEAR(y[i], n, 1e-3) << inputs[i];
  }
}

// The view-to-plot matrix takes (x0, y0) to the plot origin and a view unit
// to 100 sx plot units.
TEST_F(ProjectionTest, ViewToPlot) {
  ASSERT_EQ(sSetTrans_MVIEW(&view_, 1000, 2000, 0.001, 0.001), 0);
  const PFN_2D_2D_MATRIX point = pGet_2D_2D_MATRIX(&view_.mViewToPlot);
  const struct {
    double in[2], out[2];
  } cases[] = {{{1000, 2000}, {0, 0}}, {{2000, 3000}, {100, 100}}, {{0, 0}, {-100, -200}}};
  for (const auto &c : cases) {
    double out[2];
    point(&view_.mViewToPlot, c.in, out);
    EXPECT_NEAR(out[0], c.out[0], 1e-9);
    EXPECT_NEAR(out[1], c.out[1], 1e-9);
  }
}

// A polygon with the given vertices (x, y pairs).
PLY *Polygon(AP *ap, const std::vector<double> &xy) {
  PLY *ply = hCreat_PLY(ap);
  VV *x = hCreat_VV(ap, kDouble_GS, 0), *y = hCreat_VV(ap, kDouble_GS, 0);
  for (size_t i = 0; i < xy.size() / 2; ++i) {
    SetE_VV(x, static_cast<int32_t>(i), &xy[2 * i]);
    SetE_VV(y, static_cast<int32_t>(i), &xy[2 * i + 1]);
  }
  EXPECT_EQ(sLoadVV_PLY(ply, x, y), 0);
  Destr_VV(x);
  Destr_VV(y);
  return ply;
}

// Clip areas: an empty set gives zero counts and empty blocks; polygons of
// 4, 5 and 3 vertices give those counts, 12 vertices, the second polygon's
// at 4 to 8; building again frees the first arrays (the pool would report
// them at the end of the test).
TEST_F(ProjectionTest, ClipAreas) {
  MVIEW_CLIPAREA &area = view_.ClipArea;
  ASSERT_EQ(sSetupClipAreaMVIEW(&view_, view_.hClipPPLY, &area), 0);
  EXPECT_EQ(area.lVertices, 0);
  EXPECT_EQ(area.lPolygons, 0);
  EXPECT_EQ(area.lInclusive, 0);
  EXPECT_NE(area.plCounts, nullptr);
  EXPECT_NE(area.pPoints, nullptr);
  const std::vector<std::vector<double>> polygons = {{0, 0, 1, 0, 1, 1, 0, 1},
                                                     {10, 10, 11, 10, 12, 11, 11, 12, 10, 11},
                                                     {20, 20, 21, 20, 20, 21}};
  for (size_t i = 0; i < polygons.size(); ++i) {
    PLY *ply = Polygon(ap_, polygons[i]);
    ASSERT_EQ(sLoadPLY_PPLY(view_.hClipPPLY, ply, 0), 0);
    Destr_PLY(ply);
  }
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(sSetupClipAreaMVIEW(&view_, view_.hClipPPLY, &area), 0);
    EXPECT_EQ(area.lPolygons, 3);
    EXPECT_EQ(area.lInclusive, lGetNumIncPLY_PPLY(view_.hClipPPLY));
    EXPECT_EQ(area.lVertices, 12);
    EXPECT_EQ(std::vector<int32_t>(area.plCounts, area.plCounts + 3), (std::vector<int32_t>{4, 5, 3}));
    for (int k = 0; k < 5; ++k) {
      EXPECT_EQ(area.pPoints[4 + k].x, polygons[1][2 * k]);
      EXPECT_EQ(area.pPoints[4 + k].y, polygons[1][2 * k + 1]);
    }
    EXPECT_EQ(area.pPoints[11].x, 20);
  }
}

// The clip polygons in force: the view's own in a 2-D view, the first
// plane's in a 3-D view without a default plane, each given the view
// coordinate system of its block.
TEST_F(ProjectionTest, ClipPolygonsInForce) {
  IPJ *utm = System("WGS 84", "TM,0,15,0.9996,500000,0", "m,1");
  ASSERT_EQ(sCopy_IPJ(view_.Proj.hIPJ, utm), 0);
  EXPECT_EQ(hGetPPLY_MVIEW(&view_), view_.hClipPPLY);
  EXPECT_TRUE(fCompare_IPJ(view_.hClipPPLY->ipj, utm, 0));
  Groups(1);
  Planes({"A", "B"});
  ASSERT_EQ(sSetClassName_MVIEW(&view_, "Plane", "nothing"), 0);
  ASSERT_EQ(sCopy_IPJ(view_.pPlanes[0].Proj.hIPJ, System("WGS 84")), 0);
  EXPECT_EQ(hGetPPLY_MVIEW(&view_), view_.pPlanes[0].hClipPPLY);
  ASSERT_EQ(sSetClassName_MVIEW(&view_, "Plane", "b"), 0);
  EXPECT_EQ(hGetPPLY_MVIEW(&view_), view_.pPlanes[1].hClipPPLY);
}

}  // namespace
