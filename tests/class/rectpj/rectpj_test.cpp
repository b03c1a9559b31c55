// Raster-rectangle re-projection and the choice of its output grid: the
// snapping of grids to cell multiples, the three-digit cell size, poles,
// the size limit, the control grid's steps, rows across the 180th
// meridian, flipped rasters and colour sampling at the raster's edges; and
// whole re-projected rasters against gdalwarp's bilinear warp on the same
// output grid.
#include "rectpj/rectpj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "../ply/ply_fixture.h"
#include "img/pjimg_blend.h"
#include "ipj/ipj_class.h"
#include "pj/clippj.h"
#include "pj/pj.h"
#include "rectpj/rectpj_local.h"

namespace {

constexpr double kDummy = -1.0e32;
const char kWGS84[] = "WGS 84,6378137,298.257223563,0";
const char kUtm33[] = "TM,0,15,0.9996,500000,0";
const char kUtm60[] = "TM,0,177,0.9996,500000,0";
const char kPolar[] = "PS,90,0,0.994,0,0";

uint32_t Pack(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  const uint8_t bytes[4] = {r, g, b, a};
  uint32_t c;
  std::memcpy(&c, bytes, 4);
  return c;
}
uint8_t Byte(uint32_t c, int k) {
  uint8_t bytes[4];
  std::memcpy(bytes, &c, 4);
  return bytes[k];
}

class RectTest : public PolygonTest {
 protected:
  void TearDown() override {
    for (IRECTPJ *r : made_) r->Destroy();
    for (PJ *pj : transforms_) Destr_PJ(pj);
    for (IPJ *ipj : systems_) Destr_IPJ(ipj);
    ClearErr_AP(ap_);
    PolygonTest::TearDown();
  }
  IPJ *System(const std::string &projection = "", const std::string &units = "") {
    IPJ *ipj = hCreat_IPJ(ap_);
    EXPECT_EQ(sSetGXF_IPJ(ipj, "", kWGS84, projection.c_str(), units.c_str(), ""), 0);
    systems_.push_back(ipj);
    return ipj;
  }
  IPJ *Utm(const char *projection = kUtm33) { return System(projection, "m,1"); }
  PJ *Transform(IPJ *in, IPJ *out) {
    PJ *pj = hCreatFromIPJ_PJ(ap_, in, out);
    EXPECT_NE(pj, nullptr);
    if (pj) transforms_.push_back(pj);
    return pj;
  }
  // The grid choice from in to out.
  int16_t Choose(IPJ *in, IPJ *out, int16_t variant, const RECTPJ_GRID &source, RECTPJ_GRID *grid,
                 double extent[4] = nullptr, double cx = kDummy, double cy = kDummy, double margin = 0.01) {
    return sChooseGrid_RECTPJ(Transform(in, out), Transform(out, in), variant, &source, cx, cy, margin, grid, extent);
  }
  // A re-projection; grid carries the requested cell sizes (or with
  // kGiven_RECTPJ the whole grid) and receives the output grid.
  RECTPJ *Make(IPJ *in, IPJ *out, const RECTPJ_GRID &source, RECTPJ_GRID *grid, int32_t flags) {
    IRECTPJ *r = IRECTPJ::ipCreate(ap_, in, out, 1, source.nx, source.ny, source.x0, source.y0, source.dx, source.dy,
                                   &grid->nx, &grid->ny, &grid->x0, &grid->y0, &grid->dx, &grid->dy, flags);
    if (r) made_.push_back(r);
    return static_cast<RECTPJ *>(r);
  }
  std::vector<IRECTPJ *> made_;
  std::vector<PJ *> transforms_;
  std::vector<IPJ *> systems_;
};

// ---------------------------------------------------------------- NiceGrid

TEST_F(RectTest, NiceGridSnapsToCellMultiples) {
  struct Case {
    double xmin, ymin, xmax, ymax, cx, cy;
    double x0, y0;
    int32_t nx, ny;
  } cases[] = {
      // Bounds within a thousandth of a cell of a multiple snap to it.
      {9.9995, 9.9995, 20.0005, 20.0005, 1, 1, 10, 10, 11, 11},
      // Beyond that tolerance a column or row is added on that side.
      {9.998, 0.5, 20.002, 3.5, 1, 1, 9, 0, 13, 5},
      {-7.25, -3.0, 7.25, 3.0, 0.5, 2, -7.5, -4, 31, 5},
      {0, 0, 0.3, 0.3, 0.1, 0.1, 0, 0, 4, 4},
      {500012.5, 4999987.5, 500987.5, 5001012.5, 25, 25, 500000, 4999975, 41, 43},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.xmin << " " << c.xmax << " " << c.cx);
    double x0 = 0, y0 = 0;
    int32_t nx = 0, ny = 0;
    ASSERT_EQ(NiceGrid(c.xmin, c.ymin, c.xmax, c.ymax, c.cx, c.cy, &x0, &y0, &nx, &ny), 0);
    EXPECT_NEAR(x0, c.x0, 1e-9 * std::fabs(c.x0) + 1e-12);
    EXPECT_NEAR(y0, c.y0, 1e-9 * std::fabs(c.y0) + 1e-12);
    EXPECT_EQ(nx, c.nx);
    EXPECT_EQ(ny, c.ny);
    // The grid covers the extent up to the snapping tolerance.
    EXPECT_LE(x0, c.xmin + 0.001 * c.cx);
    EXPECT_GE(x0 + (nx - 1) * c.cx, c.xmax - 0.001 * c.cx);
  }
  // Counts beyond 32 bits fail and leave the outputs alone.
  double x0 = 7, y0 = 7;
  int32_t nx = 7, ny = 7;
  EXPECT_EQ(NiceGrid(0, 0, 1e12, 1, 1, 1, &x0, &y0, &nx, &ny), 1);
  EXPECT_EQ(NiceGrid(0, 0, 1, 3e9, 1, 1, &x0, &y0, &nx, &ny), 1);
  EXPECT_EQ(x0, 7);
  EXPECT_EQ(nx, 7);
}

// ---------------------------------------------------------------- the output grid choice

TEST_F(RectTest, CellSizeKeepsThreeDigitsOrTakesTheSourceCell) {
  // Between two equal systems the projected extent is the source's, so the
  // automatic cell is the smaller of W / trunc(sqrt(N W / H)) and
  // H / trunc(sqrt(N H / W)) with N = (nx + 1)(ny + 1).
  struct Case {
    int32_t nx, ny;
    double dx;
    double cell;
  } cases[] = {
      {9, 5, 0.15425, 0.123},    // 0.1234 -> 0.123
      {9, 5, 15432.0, 12300.0},  // 12345.6 -> 12300
      {100, 100, 0.01, 0.01},    // 0.0098 or 0.0099 is within 5 % of the source cell
      {100, 100, 10.0, 10.0},    // 9.80 or 9.90 likewise
      {21, 11, 1.0, 0.909},      // 0.90909 is 9 % off: three digits
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.nx << " x " << c.dx);
    const RECTPJ_GRID source{1000.0, 2000.0, c.dx, c.dx, c.nx, c.ny};
    RECTPJ_GRID grid{};
    double extent[4];
    ASSERT_EQ(Choose(Utm(), Utm(), RECTPJ_GRID_PJIMG, source, &grid, extent), 0);
    EXPECT_NEAR(grid.dx, c.cell, 1e-12 * c.cell);
    EXPECT_EQ(grid.dx, grid.dy);
    // The margin of 1 % on each side lies inside the grid.
    const double w = extent[2] - extent[0], h = extent[3] - extent[1];
    EXPECT_NEAR(w, (c.nx - 1) * c.dx, 1e-6 * w);
    EXPECT_LE(grid.x0, extent[0] - 0.01 * w + 0.001 * grid.dx);
    EXPECT_GE(grid.x0 + (grid.nx - 1) * grid.dx, extent[2] + 0.01 * w - 0.001 * grid.dx);
    EXPECT_LE(grid.y0, extent[1] - 0.01 * h + 0.001 * grid.dy);
    EXPECT_GE(grid.y0 + (grid.ny - 1) * grid.dy, extent[3] + 0.01 * h - 0.001 * grid.dy);
    // The grid lines lie on multiples of the cell.
    EXPECT_NEAR(grid.x0 / grid.dx, std::round(grid.x0 / grid.dx), 1e-6);
  }
}

TEST_F(RectTest, RequestedCellsAndTheSizeLimit) {
  // Requested cell sizes are used as they are.
  RECTPJ_GRID grid{};
  const RECTPJ_GRID source{14.0, 44.0, 0.01, 0.01, 201, 201};
  ASSERT_EQ(Choose(System(), Utm(), RECTPJ_GRID_RECTPJ, source, &grid, nullptr, 250.0, 500.0), 0);
  EXPECT_EQ(grid.dx, 250.0);
  EXPECT_EQ(grid.dy, 500.0);
  EXPECT_EQ(std::fmod(grid.x0, 250.0), 0.0);
  EXPECT_EQ(std::fmod(grid.y0, 500.0), 0.0);
  // A source whose estimated grid exceeds 500000 columns fails, also with
  // requested cell sizes; the outputs stay as they were.
  const RECTPJ_GRID wide{0.0, 0.0, 1.0, 1.0, 1000000, 2};
  for (double cell : {kDummy, 1.0}) {
    RECTPJ_GRID untouched{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(Choose(Utm(), Utm(), RECTPJ_GRID_RECTPJ, wide, &untouched, nullptr, cell, cell), 1);
    EXPECT_EQ(untouched.nx, 5);
    EXPECT_EQ(untouched.x0, 1);
  }
  // An estimate of 433000 columns is accepted.
  const RECTPJ_GRID tall{0.0, 0.0, 1.0, 1.0, 250000, 2};
  EXPECT_EQ(Choose(Utm(), Utm(), RECTPJ_GRID_RECTPJ, tall, &grid, nullptr, 1000.0, 1.0), 0);
}

TEST_F(RectTest, OneCellSourcesAndPoles) {
  // One cell has no extent: the projected image's choice fails, the
  // re-projection's widens it by half a projected cell.
  const RECTPJ_GRID one{15.0, 45.0, 0.01, 0.01, 1, 1};
  RECTPJ_GRID grid{};
  IPJ *geographic = System(), *utm = Utm();
  EXPECT_EQ(Choose(geographic, utm, RECTPJ_GRID_PJIMG, one, &grid), 1);
  double extent[4];
  ASSERT_EQ(Choose(geographic, utm, RECTPJ_GRID_RECTPJ, one, &grid, extent), 0);
  // About 790 m by 1110 m of a 0.01 degree cell at 45 N: half the mean.
  const double half = (extent[2] - extent[0]) * 0.5;
  EXPECT_NEAR(half, 475.0, 30.0);
  EXPECT_NEAR(extent[3] - extent[1], 2 * half, 1e-6);
  EXPECT_GE(grid.nx, 1);
  // One column that stays one (between equal systems): the zero width
  // gets half the projected resolution, which is the halved mean of a
  // cell's width (none) and height (100 m).
  const RECTPJ_GRID column{500000.0, 5000000.0, 100.0, 100.0, 1, 11};
  ASSERT_EQ(Choose(utm, Utm(), RECTPJ_GRID_RECTPJ, column, &grid, extent), 0);
  EXPECT_NEAR(extent[0], 500000.0 - 25.0, 1e-6);
  EXPECT_NEAR(extent[2], 500000.0 + 25.0, 1e-6);
  EXPECT_EQ(Choose(utm, Utm(), RECTPJ_GRID_PJIMG, column, &grid, extent), 1);

  // A polar raster around the north pole shown in geographic coordinates
  // reaches 90 exactly before the margin, and beyond it after.
  const RECTPJ_GRID polar{-500000.0, -500000.0, 10000.0, 10000.0, 101, 101};
  IPJ *ps = System(kPolar, "m,1");
  for (int16_t variant : {RECTPJ_GRID_PJIMG, RECTPJ_GRID_RECTPJ}) {
    SCOPED_TRACE(variant);
    ASSERT_EQ(Choose(ps, geographic, variant, polar, &grid, extent), 0);
    EXPECT_EQ(extent[3], 90.0);
    EXPECT_GT(grid.y0 + (grid.ny - 1) * grid.dy, 90.0);
    EXPECT_GT(extent[1], 80.0);
  }
  // The same raster away from the pole keeps its sampled top.
  const RECTPJ_GRID off{-500000.0, -3000000.0, 10000.0, 10000.0, 101, 101};
  ASSERT_EQ(Choose(ps, geographic, RECTPJ_GRID_RECTPJ, off, &grid, extent), 0);
  EXPECT_LT(extent[3], 90.0);
}

// ---------------------------------------------------------------- construction

TEST_F(RectTest, ControlStepsFollowTheGridSizeAndFlags) {
  struct Case {
    int32_t cells, flags;
    int32_t step, control;
  } cases[] = {
      {100, 0, 3, 35},
      {20, 0, 1, 20},
      {1000, kCoarse_RECTPJ, 32, 33},
      {1000, 0, 10, 101},
      {63, 0, 1, 63},
      {64, 0, 2, 33},
      {17, kCoarse_RECTPJ, 1, 17},
      {1, 0, 1, 1},
      {4096, kCoarse_RECTPJ, 32, 129},
      {4096, 0, 10, 411},
  };
  IPJ *a = Utm(), *b = Utm();
  const RECTPJ_GRID source{500000.0, 5000000.0, 10.0, 10.0, 100, 100};
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.cells << " flags " << c.flags);
    RECTPJ_GRID grid{500000.0, 5000000.0, 10.0, 10.0, c.cells, 7};
    RECTPJ *r = Make(a, b, source, &grid, c.flags | kGiven_RECTPJ);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->stepX(), c.step);
    EXPECT_EQ(r->controlColumns(), c.control);
    EXPECT_EQ(r->stepY(), 1);
    EXPECT_EQ(r->controlRows(), 7);
    // The caller's grid comes back as given.
    EXPECT_EQ(grid.nx, c.cells);
    EXPECT_EQ(grid.x0, 500000.0);
    // Both directions alike.
    RECTPJ_GRID turned{500000.0, 5000000.0, 10.0, 10.0, 7, c.cells};
    RECTPJ *t = Make(a, b, source, &turned, c.flags | kGiven_RECTPJ);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->stepY(), c.step);
    EXPECT_EQ(t->controlRows(), c.control);
  }
}

TEST_F(RectTest, AutomaticGridAndFailedConstruction) {
  IPJ *geographic = System(), *utm = Utm();
  const RECTPJ_GRID source{14.0, 44.0, 0.01, 0.01, 201, 201};
  RECTPJ_GRID grid{0, 0, kDummy, kDummy, 0, 0}, chosen{};
  RECTPJ *r = Make(geographic, utm, source, &grid, 0);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(Choose(geographic, utm, RECTPJ_GRID_RECTPJ, source, &chosen), 0);
  EXPECT_EQ(grid.x0, chosen.x0);
  EXPECT_EQ(grid.y0, chosen.y0);
  EXPECT_EQ(grid.dx, chosen.dx);
  EXPECT_EQ(grid.nx, chosen.nx);
  EXPECT_EQ(grid.ny, chosen.ny);
  EXPECT_EQ(r->convertedPoints(), int64_t{r->controlColumns()} * r->controlRows());

  // Failures give null and leave the caller's values alone.
  struct Case {
    const char *name;
    RECTPJ_GRID source, grid;
    int32_t flags;
  } cases[] = {
      {"estimate beyond 500000", {0.0, 0.0, 1.0, 1.0, 1000000, 2}, {0, 0, kDummy, kDummy, 0, 0}, 0},
      {"no input cells", {14.0, 44.0, 0.01, 0.01, 0, 0}, {0, 0, kDummy, kDummy, 0, 0}, 0},
      {"given grid without columns", source, {500000, 5000000, 10, 10, 0, 5}, kGiven_RECTPJ},
      {"given grid of cells without size", source, {500000, 5000000, 0, 10, 5, 5}, kGiven_RECTPJ},
      {"given grid of NaN origin", source, {std::nan(""), 5000000, 10, 10, 5, 5}, kGiven_RECTPJ},
      // 2^31 - 1 columns and rows: the control grid's count does not fit
      // the pool, and its size is counted in 64 bits.
      {"control grid beyond 32 bits", source, {500000, 5000000, 1, 1, INT32_MAX, INT32_MAX}, kGiven_RECTPJ},
      // 20001 x 20001 control points: a count that fits, bytes that do not.
      {"control grid beyond the pool", source, {500000, 5000000, 1, 1, 200000, 200000}, kGiven_RECTPJ},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RECTPJ_GRID g = c.grid;
    const bool latlong = c.source.dx < 1;
    EXPECT_EQ(Make(latlong ? geographic : utm, utm, c.source, &g, c.flags), nullptr);
    EXPECT_EQ(g.nx, c.grid.nx);
    EXPECT_EQ(g.dx, c.grid.dx);
  }
}

TEST_F(RectTest, ObjectsOfCoordinateSystemsGiveTheSameReprojection) {
  // The objects' factory works on the process application object, held
  // here for the whole case.
  AP *shared = hCreateSharedAP("Re-projection Test", "1");
  ASSERT_NE(shared, nullptr);
  {
    IPJ *geographic = hCreat_IPJ(shared), *utm = hCreat_IPJ(shared);
    ASSERT_EQ(sSetGXF_IPJ(geographic, "", kWGS84, "", "", ""), 0);
    ASSERT_EQ(sSetGXF_IPJ(utm, "", kWGS84, kUtm33, "m,1", ""), 0);
    IIPJ *in = IIPJ::ipCreate(geographic, 1), *out = IIPJ::ipCreate(utm, 1);
    ASSERT_TRUE(in && out);
    const RECTPJ_GRID source{14.0, 44.0, 0.01, 0.01, 201, 151};
    RECTPJ_GRID byHandle{0, 0, kDummy, kDummy, 0, 0}, byObject = byHandle;
    IRECTPJ *h = IRECTPJ::ipCreate(shared, geographic, utm, 1, source.nx, source.ny, source.x0, source.y0, source.dx,
                                   source.dy, &byHandle.nx, &byHandle.ny, &byHandle.x0, &byHandle.y0, &byHandle.dx,
                                   &byHandle.dy, kFlip_RECTPJ);
    IRECTPJ *o =
        IRECTPJ::ipCreate(in, out, 1, source.nx, source.ny, source.x0, source.y0, source.dx, source.dy, &byObject.nx,
                          &byObject.ny, &byObject.x0, &byObject.y0, &byObject.dx, &byObject.dy, kFlip_RECTPJ);
    ASSERT_TRUE(h && o);
    EXPECT_EQ(std::memcmp(&byHandle, &byObject, sizeof byHandle), 0);
    std::vector<double> x1(byHandle.nx + 64), y1(x1.size()), x2(x1.size()), y2(x1.size());
    for (int32_t row : {0, 7, byHandle.ny - 1}) {
      h->sSampleLine(row, x1.data(), y1.data());
      o->sSampleLine(row, x2.data(), y2.data());
      for (int32_t i = 0; i < byHandle.nx; ++i) {
        ASSERT_EQ(x1[i], x2[i]);
        ASSERT_EQ(y1[i], y2[i]);
      }
    }
    h->Destroy();
    o->Destroy();
    in->Destroy();
    out->Destroy();
  }
  ClearErr_AP(shared);
  ReleaseSharedAP(shared);
}

TEST_F(RectTest, BrokenPreconditionsAreFatal) {
  IPJ *a = Utm(), *b = Utm();
  const RECTPJ_GRID source{500000.0, 5000000.0, 10.0, 10.0, 100, 100};
  RECTPJ_GRID given{500000.0, 5000000.0, 10.0, 10.0, 20, 20};
  RECTPJ *r = Make(a, b, source, &given, kGiven_RECTPJ);
  ASSERT_NE(r, nullptr);
  std::vector<double> x(64), y(64);
  struct Case {
    const char *name;
    std::function<void()> action;
  } cases[] = {
      {"cell width 0",
       [&] {
         RECTPJ_GRID g{0, 0, kDummy, kDummy, 0, 0};
         Make(a, b, {0, 0, 0.0, 1.0, 5, 5}, &g, 0);
       }},
      {"negative rows",
       [&] {
         RECTPJ_GRID g{0, 0, kDummy, kDummy, 0, 0};
         Make(a, b, {0, 0, 1.0, 1.0, 5, -1}, &g, 0);
       }},
      {"one requested cell size",
       [&] {
         RECTPJ_GRID g{0, 0, 10.0, kDummy, 0, 0};
         Make(a, b, source, &g, 0);
       }},
      {"reversed extent",
       [&] {
         double x0, y0;
         int32_t nx, ny;
         NiceGrid(2, 0, 1, 1, 1, 1, &x0, &y0, &nx, &ny);
       }},
      {"row past the grid", [&] { r->sSampleLine(20, x.data(), y.data()); }},
      {"negative row", [&] { r->sSampleLine(-1, x.data(), y.data()); }},
      {"no locations",
       [&] {
         uint32_t c = 0, out;
         r->SampleColors(&c, 1, nullptr, nullptr, &out);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(c.action(), testing::ExitedWithCode(1), "Assertion Failed");
  }
}

// ---------------------------------------------------------------- rows

TEST_F(RectTest, RowsBetweenEqualSystemsAreTheCellCentres) {
  IPJ *a = Utm(), *b = Utm();
  const RECTPJ_GRID source{400000.0, 4000000.0, 30.0, 30.0, 500, 500};
  for (int32_t flags : {0, kFlip_RECTPJ, kCoarse_RECTPJ, kCoarse_RECTPJ | kFlip_RECTPJ}) {
    SCOPED_TRACE(flags);
    RECTPJ_GRID grid{400000.0, 4000000.0, 25.0, 20.0, 333, 257};
    RECTPJ *r = Make(a, b, source, &grid, flags | kGiven_RECTPJ);
    ASSERT_NE(r, nullptr);
    const double y1 = source.y0 + (source.ny - 1) * source.dy;
    std::vector<double> x(400), y(400);
    for (int32_t row : {0, 1, 5, 31, 32, 100, 255, 256}) {
      ASSERT_EQ(r->sSampleLine(row, x.data(), y.data()), 0);
      // With the flip, output row 0 is the top grid row and Y is mirrored
      // about the input raster's middle.
      const int32_t gridRow = (flags & kFlip_RECTPJ) ? grid.ny - 1 - row : row;
      double expectY = grid.y0 + gridRow * grid.dy;
      if (flags & kFlip_RECTPJ) expectY = source.y0 + y1 - expectY;
      for (int32_t i = 0; i < grid.nx; ++i) {
        ASSERT_NEAR(x[i], grid.x0 + i * grid.dx, 1e-6) << row << " " << i;
        ASSERT_NEAR(y[i], expectY, 1e-6) << row << " " << i;
      }
    }
  }
}

TEST_F(RectTest, InterpolatedRowsStayNearTheExactTransform) {
  // UTM rows into a geographic raster: every cell against the transform of
  // that very cell.  Between control points the error is the curvature of
  // the projection over 10 (or 32) cells.
  IPJ *geographic = System(), *utm = Utm();
  const RECTPJ_GRID source{13.0, 43.0, 0.005, 0.005, 801, 801};
  PJ *exact = Transform(utm, geographic);
  for (int32_t flags : {0, kCoarse_RECTPJ}) {
    RECTPJ_GRID grid{0, 0, kDummy, kDummy, 0, 0};
    RECTPJ *r = Make(geographic, utm, source, &grid, flags);
    ASSERT_NE(r, nullptr);
    std::vector<double> x(grid.nx + r->controlColumns()), y(x.size());
    double worst = 0;
    for (int32_t row = 0; row < grid.ny; row += 7) {
      ASSERT_EQ(r->sSampleLine(row, x.data(), y.data()), 0);
      for (int32_t i = 0; i < grid.nx; i += 3) {
        double ex = grid.x0 + i * grid.dx, ey = grid.y0 + row * grid.dy;
        ASSERT_EQ(sConvertXY_PJ(exact, &ex, &ey), 0);
        worst = std::max({worst, std::fabs(ex - x[i]), std::fabs(ey - y[i])});
      }
    }
    // Well below a hundredth of an input cell.
    EXPECT_LT(worst, 0.01 * source.dx) << flags;
  }
}

TEST_F(RectTest, RowsAcrossTheDatelineRunOnAndFoldIntoTheRaster) {
  // A geographic raster from 170 to 190 east (or from -190 to -170) under
  // a polar stereographic system: control rows come back from the
  // transform as -175..-180, 180..175; they are made continuous and folded
  // into the raster's own range.  Under UTM zone 60 the transform itself
  // runs on past 180, and the raster from 170 is found as it is.
  IPJ *geographic = System();
  struct Case {
    const char *projection;
    double west, south;
  } cases[] = {{kPolar, 170.0, 70.0}, {kPolar, -190.0, 70.0}, {kUtm60, 170.0, 40.0}};
  for (const Case &c : cases) {
    const double west = c.west;
    SCOPED_TRACE(::testing::Message() << c.projection << " " << west);
    IPJ *projected = System(c.projection, "m,1");
    const RECTPJ_GRID source{west, c.south, 0.05, 0.05, 401, 201};
    RECTPJ_GRID grid{0, 0, kDummy, kDummy, 0, 0};
    RECTPJ *r = Make(geographic, projected, source, &grid, 0);
    ASSERT_NE(r, nullptr);
    ASSERT_GT(r->stepX(), 1);
    std::vector<uint32_t> colours(401 * 201, Pack(200, 100, 50, 255));
    std::vector<double> x(grid.nx + r->controlColumns()), y(x.size());
    std::vector<uint32_t> out(grid.nx);
    const double east = west + 400 * 0.05;
    int64_t inside = 0;
    for (int32_t row = 0; row < grid.ny; ++row) {
      ASSERT_EQ(r->sSampleLine(row, x.data(), y.data()), 0);
      // Continuous over the raster: neighbouring cells inside it never
      // jump by half the globe.
      for (int32_t i = 1; i < grid.nx; ++i) {
        if (x[i - 1] < west || x[i - 1] > east || x[i] < west || x[i] > east) continue;
        ASSERT_LT(std::fabs(x[i] - x[i - 1]), 1.0) << row << " " << i;
      }
      r->SampleColors(colours.data(), grid.nx, x.data(), y.data(), out.data());
      for (int32_t i = 0; i < grid.nx; ++i) inside += out[i] != 0;
    }
    // The raster is found on both sides of the meridian: most of the
    // output grid (the rest is margin and the curved edges) samples it.
    EXPECT_GT(inside, int64_t{grid.nx} * grid.ny / 2);
  }
}

// ---------------------------------------------------------------- colours

TEST_F(RectTest, SampleColorsAtTheEdgesOfTheRaster) {
  IPJ *a = Utm(), *b = Utm();
  // 4 x 3 cells of 10 m from (0, 0).
  const RECTPJ_GRID source{0.0, 0.0, 10.0, 10.0, 4, 3};
  RECTPJ_GRID grid{0.0, 0.0, 10.0, 10.0, 4, 3};
  RECTPJ *r = Make(a, b, source, &grid, kGiven_RECTPJ);
  ASSERT_NE(r, nullptr);
  std::vector<uint32_t> colours(12);
  for (int i = 0; i < 12; ++i) colours[i] = Pack(uint8_t(10 * i), uint8_t(200 - 10 * i), uint8_t(7 * i), 255);
  const double nan = std::nan("");
  auto blend = [&](int c00, int c01, int c10, int c11, double fx, double fy) {
    uint8_t p[4][4], out[4];
    const int idx[4] = {c00, c01, c10, c11};
    for (int k = 0; k < 4; ++k) std::memcpy(p[k], &colours[idx[k]], 4);
    BilinearColorAlphaPJIMG(p[0], p[1], p[2], p[3], &fx, &fy, out);
    uint32_t c;
    std::memcpy(&c, out, 4);
    return c;
  };
  struct Case {
    const char *name;
    double x, y;
    uint32_t expected;
  } cases[] = {
      {"first cell", 0.0, 0.0, blend(0, 1, 4, 5, 0.0, 0.0)},
      {"inside", 12.5, 17.5, blend(5, 6, 9, 10, 0.25, 0.75)},
      {"just before the last column", 29.999, 5.0, blend(2, 3, 6, 7, 29.999 / 10.0 - 2.0, 0.5)},
      {"last column", 30.0, 5.0, 0},
      {"last row", 5.0, 20.0, 0},
      {"left of the raster", -0.001, 5.0, 0},
      {"below the raster", 5.0, -0.001, 0},
      {"dummy", kDummy, 5.0, 0},
      {"dummy Y", 5.0, kDummy, 0},
      {"NaN", nan, 5.0, 0},
      {"too large for an index", 1e300, 5.0, 0},
      {"infinite", std::numeric_limits<double>::infinity(), 5.0, 0},
  };
  std::vector<double> xs, ys;
  for (const Case &c : cases) {
    xs.push_back(c.x);
    ys.push_back(c.y);
  }
  std::vector<uint32_t> out(xs.size(), 0xDEADBEEF);
  r->SampleColors(colours.data(), static_cast<int32_t>(xs.size()), xs.data(), ys.data(), out.data());
  for (size_t i = 0; i < xs.size(); ++i) EXPECT_EQ(out[i], cases[i].expected) << cases[i].name;

  // Along the first row (Y null) and down the first column (X null).
  const double along[] = {5.0, 25.0, 30.0, -1.0};
  uint32_t line[4];
  r->SampleColors(colours.data(), 4, along, nullptr, line);
  EXPECT_EQ(line[0], blend(0, 1, 0, 1, 0.5, 0.0));
  EXPECT_EQ(line[1], blend(2, 3, 2, 3, 0.5, 0.0));
  EXPECT_EQ(line[2], 0u);
  EXPECT_EQ(line[3], 0u);
  const double down[] = {5.0, 15.0, 20.0};
  r->SampleColors(colours.data(), 3, nullptr, down, line);
  EXPECT_EQ(line[0], blend(0, 0, 4, 4, 0.0, 0.5));
  EXPECT_EQ(line[1], blend(4, 4, 8, 8, 0.0, 0.5));
  EXPECT_EQ(line[2], 0u);
  // The first entry forwards to the second.
  IRECTPJ *face = r;
  face->SampleColors(colours.data(), 2, along, nullptr, line);
  EXPECT_EQ(line[0], blend(0, 1, 0, 1, 0.5, 0.0));

  // Fully transparent corners give nothing.
  std::vector<uint32_t> clear(12, Pack(90, 80, 70, 0));
  const double px = 12.5, py = 7.5;
  r->SampleColors(clear.data(), 1, &px, &py, line);
  EXPECT_EQ(line[0], 0u);
}

TEST_F(RectTest, OneColumnRasterReadsOnlyItsColumn) {
  // Exactly one column of colours (the sanitizer watches the reads).
  IPJ *a = Utm(), *b = Utm();
  const RECTPJ_GRID source{0.0, 0.0, 10.0, 10.0, 1, 5};
  RECTPJ_GRID grid{0.0, 0.0, 10.0, 10.0, 1, 5};
  RECTPJ *r = Make(a, b, source, &grid, kGiven_RECTPJ);
  ASSERT_NE(r, nullptr);
  std::vector<uint32_t> column = {Pack(0, 0, 0, 255), Pack(100, 50, 20, 255), Pack(200, 100, 40, 255),
                                  Pack(100, 0, 0, 255), Pack(0, 0, 0, 255)};
  const double y[] = {15.0, 30.0, 40.0};
  const double x[] = {0.0, 0.0, 0.0};
  uint32_t out[3];
  r->SampleColors(column.data(), 3, nullptr, y, out);
  EXPECT_EQ(Byte(out[0], 0), 150);
  EXPECT_EQ(Byte(out[0], 1), 75);
  EXPECT_EQ(Byte(out[0], 3), 255);
  EXPECT_EQ(Byte(out[1], 0), 100);
  EXPECT_EQ(out[2], 0u);
  // Both given: one column has no cell to the right.
  r->SampleColors(column.data(), 3, x, y, out);
  EXPECT_EQ(out[0], 0u);
  EXPECT_EQ(out[1], 0u);
}

// ---------------------------------------------------------------- against gdalwarp

// gdalwarp's bilinear warp of an RGBA raster (north up) onto a grid.  With
// "alpha" the fourth band is the raster's alpha, which weights the colour
// samples; the output's alpha is then the bilinear warp of that band as
// plain values (gdalwarp's own destination alpha follows rules of its own).
const char *const kGdalWarp = R"(
import json, sys
import numpy as np
from osgeo import gdal, osr
gdal.UseExceptions()
for line in open(sys.argv[1]):
    r = json.loads(line)
    nx, ny, dx, dy = r["nx"], r["ny"], r["dx"], r["dy"]
    data = np.fromfile(r["input"], dtype=np.uint8).reshape(ny, nx, 4)
    src = gdal.GetDriverByName("MEM").Create("", nx, ny, 4, gdal.GDT_Byte)
    src.SetGeoTransform((r["x0"] - dx / 2, dx, 0, r["y0"] + (ny - 0.5) * dy, 0, -dy))
    srs = osr.SpatialReference()
    srs.SetFromUserInput(r["from"])
    srs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    src.SetProjection(srs.ExportToWkt())
    for b in range(4):
        src.GetRasterBand(b + 1).WriteArray(data[:, :, b])
    g = r["grid"]
    def warp(alpha):
        src.GetRasterBand(4).SetColorInterpretation(gdal.GCI_AlphaBand if alpha else gdal.GCI_Undefined)
        out = gdal.Warp("", src, format="MEM", dstSRS=r["to"], resampleAlg="bilinear", errorThreshold=0,
                        outputBounds=(g[0] - g[2] / 2, g[1] - g[3] / 2, g[0] + (g[4] - 0.5) * g[2],
                                      g[1] + (g[5] - 0.5) * g[3]), width=g[4], height=g[5], multithread=False,
                        srcAlpha=alpha, dstAlpha=alpha)
        return np.stack([out.GetRasterBand(b + 1).ReadAsArray() for b in range(4)], axis=-1).astype(np.uint8)
    warped = warp(False)
    if r["alpha"]:
        weighted = warp(True)
        warped[:, :, 0:3] = weighted[:, :, 0:3]
    warped.tofile(r["output"])
    print("ok")
)";

TEST_F(RectTest, RasterAgainstGdalwarp) {
  IPJ *geographic = System(), *utm = Utm();
  const std::string latlong = "+proj=longlat +datum=WGS84 +no_defs";
  const std::string utm33 = "+proj=utm +zone=33 +datum=WGS84 +units=m +no_defs";
  struct Case {
    const char *name;
    RECTPJ_GRID source;
    int32_t flags;
    int tolerance;
    bool translucent;
  } cases[] = {
      // Fewer than 64 output columns and rows: every cell is transformed.
      {"every cell", {14.2, 44.1, 0.02, 0.015, 40, 50}, 0, 1, false},
      {"control grid of 10", {14.0, 44.0, 0.004, 0.003, 300, 400}, 0, 2, false},
      {"control grid of 32", {14.0, 44.0, 0.004, 0.003, 300, 400}, kCoarse_RECTPJ, 2, false},
      // Alpha from 60 to 255: channels weighted by it.
      {"translucent, every cell", {14.2, 44.1, 0.02, 0.015, 40, 50}, 0, 1, true},
      {"translucent, control grid of 10", {14.0, 44.0, 0.004, 0.003, 300, 400}, 0, 2, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const RECTPJ_GRID &s = c.source;
    // A smooth raster, north up: row 0 is the top.
    std::vector<uint32_t> colours(size_t(s.nx) * s.ny);
    for (int32_t j = 0; j < s.ny; ++j)
      for (int32_t i = 0; i < s.nx; ++i)
        colours[size_t(j) * s.nx + i] =
            Pack(uint8_t(127.5 + 120 * std::sin(i * 0.05)), uint8_t(127.5 + 120 * std::cos(j * 0.04)),
                 uint8_t(127.5 + 100 * std::sin((i + j) * 0.03)),
                 c.translucent ? uint8_t(157.5 + 97 * std::sin(i * 0.07 + j * 0.05)) : uint8_t(255));
    RECTPJ_GRID grid{0, 0, kDummy, kDummy, 0, 0};
    RECTPJ *r = Make(geographic, utm, s, &grid, c.flags | kFlip_RECTPJ);
    ASSERT_NE(r, nullptr);
    if (c.tolerance == 1) {
      ASSERT_EQ(r->stepX(), 1);
      ASSERT_EQ(r->stepY(), 1);
    }
    const std::string input = Path("source.rgba"), output = Path("warped.rgba");
    WriteFile(input, std::string(reinterpret_cast<const char *>(colours.data()), colours.size() * 4));
    char request[1024];
    std::snprintf(
        request, sizeof request,
        R"({"input": "%s", "output": "%s", "nx": %d, "ny": %d, "x0": %.17g, "y0": %.17g, "dx": %.17g, )"
        R"("dy": %.17g, "from": "%s", "to": "%s", "grid": [%.17g, %.17g, %.17g, %.17g, %d, %d], "alpha": %d})",
        input.c_str(), output.c_str(), s.nx, s.ny, s.x0, s.y0, s.dx, s.dy, latlong.c_str(), utm33.c_str(), grid.x0,
        grid.y0, grid.dx, grid.dy, grid.nx, grid.ny, c.translucent ? 1 : 0);
    ASSERT_EQ(Python(kGdalWarp, {request}), std::vector<std::string>{"ok"});
    const std::string warped = ReadFile(output);
    ASSERT_EQ(warped.size(), size_t(grid.nx) * grid.ny * 4);

    std::vector<double> x(grid.nx + r->controlColumns()), y(x.size());
    std::vector<uint32_t> ours(grid.nx);
    int64_t compared = 0, covered = 0;
    int worst = 0;
    for (int32_t row = 0; row < grid.ny; ++row) {
      r->sSampleLine(row, x.data(), y.data());
      r->SampleColors(colours.data(), grid.nx, x.data(), y.data(), ours.data());
      for (int32_t i = 0; i < grid.nx; ++i) {
        covered += ours[i] != 0;
        // Cells whose four neighbours lie a full cell inside the raster,
        // where both warps blend four real pixels.
        const double fx = (x[i] - s.x0) / s.dx, fy = (y[i] - s.y0) / s.dy;
        if (!(fx >= 1 && fx <= s.nx - 3 && fy >= 1 && fy <= s.ny - 3)) continue;
        ++compared;
        const auto *theirs = reinterpret_cast<const uint8_t *>(warped.data()) + (size_t(row) * grid.nx + i) * 4;
        for (int k = 0; k < 4; ++k) worst = std::max(worst, std::abs(int(Byte(ours[i], k)) - int(theirs[k])));
      }
    }
    EXPECT_LE(worst, c.tolerance);
    // Most of the grid (the rest is margin and the curved edges) compares.
    EXPECT_GT(compared, int64_t{grid.nx} * grid.ny / 2);
    EXPECT_GE(covered, compared);
  }
}

}  // namespace
