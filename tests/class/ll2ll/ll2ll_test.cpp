// Datum-shift grids: streams from an independent python writer
// (ll2ll_stream.py), wrapped and bare, and their refusals; the corrections
// against scipy's RegularGridInterpolator on the same lattice; missing
// nodes, the cell cache, heights and dummies; grid files found by name in
// the "etc" folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../pj/pj_oracle.h"
#include "../ply/ply_fixture.h"
#include "ipj/ipj.h"
#include "ll2ll/ll2ll.h"
#include "pg/pg.h"

namespace {

constexpr double kDummy = -1.0e32;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Corrections of a lattice at points, by scipy: linear inside, extended
// linearly from the edge cells outside (the cells the grid extrapolates
// from for points just below its origin).
const char *const kScipyOracle = R"(
import json, sys
import numpy as np
from scipy.interpolate import RegularGridInterpolator
for line in open(sys.argv[1]):
    r = json.loads(line)
    a, b = np.array(r["a"], dtype=float), np.array(r["b"], dtype=float)
    ys = r["y0"] + r["dy"] * np.arange(a.shape[0])
    xs = r["x0"] + r["dx"] * np.arange(a.shape[1])
    p = np.array(r["points"], dtype=float).reshape(-1, 2)[:, ::-1]
    fa = RegularGridInterpolator((ys, xs), a, method="linear", bounds_error=False, fill_value=None)
    fb = RegularGridInterpolator((ys, xs), b, method="linear", bounds_error=False, fill_value=None)
    print(" ".join("%.17g %.17g" % (u, v) for u, v in zip(fa(p), fb(p))))
)";

std::string Number(double v) {
  if (std::isnan(v)) return "\"nan\"";
  if (std::isinf(v)) return v > 0 ? "\"inf\"" : "\"-inf\"";
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

using Rows = std::vector<std::vector<double>>;

// Rows as JSON; NaN stands for a missing node (null, the float32 dummy).
std::string RowsJson(const Rows &rows) {
  std::string out = "[";
  for (size_t r = 0; r < rows.size(); ++r) {
    out += r ? ", [" : "[";
    for (size_t c = 0; c < rows[r].size(); ++c)
      out += (c ? ", " : "") + (std::isnan(rows[r][c]) ? std::string("null") : Number(rows[r][c]));
    out += "]";
  }
  return out + "]";
}

// The default lattice of the writer: 3 x 3 nodes, origin (0, 0), spacing 1.
const Rows kA3 = {{0.0, 1.0, 2.0}, {10.0, 11.0, 12.0}, {20.0, 21.0, 22.0}};
const Rows kB3 = {{0.5, -1.0, 3.0}, {2.0, 0.25, -4.0}, {1.0, 7.0, 0.0}};

class LL2LLTest : public PolygonTest {
protected:
  void TearDown() override {
    for (LL2LL *grid : made_) Destr_LL2LL(grid);
    ClearErr_AP(ap_);
    PolygonTest::TearDown();
  }
  // Streams of the python writer, one a request.
  std::vector<std::string> Streams(std::vector<std::string> requests) {
    for (std::string &request : requests) std::replace(request.begin(), request.end(), '\n', ' ');
    const std::string writer = std::string(ZOV_FIXTURE_DIR) + "/../class/ll2ll/ll2ll_stream.py";
    const std::string driver =
        "import runpy, sys\nsys.argv = ['ll2ll_stream.py', "
        "sys.argv[1]]\nrunpy.run_path('" +
        writer + "', run_name='__main__')\n";
    std::vector<std::string> out = Python(driver, requests);
    EXPECT_EQ(out.size(), requests.size());
    out.resize(requests.size());
    for (std::string &hex : out) hex = Unhex(hex);
    return out;
  }
  std::string Stream(const std::string &request) { return Streams({request})[0]; }
  static std::string Lattice(double x0, double y0, double dx, double dy, const Rows &a, const Rows &b) {
    return R"({"origin": [)" + Number(x0) + ", " + Number(y0) + R"(], "spacing": [)" + Number(dx) + ", " + Number(dy) +
           R"(], "a": )" + RowsJson(a) + R"(, "b": )" + RowsJson(b);
  }
  LL2LL *Read(const std::string &stream) {
    LL2LL *grid = ReadWith<LL2LL>(stream, hCreatS_LL2LL);
    if (grid) made_.push_back(grid);
    return grid;
  }
  LL2LL *Grid(double x0, double y0, double dx, double dy, const Rows &a, const Rows &b) {
    LL2LL *grid = Read(Stream(Lattice(x0, y0, dx, dy, a, b) + "}"));
    EXPECT_NE(grid, nullptr);
    return grid;
  }
  // scipy's corrections at the points (x, y pairs).
  std::vector<double> Scipy(double x0, double y0, double dx, double dy, const Rows &a, const Rows &b,
                            const std::vector<double> &points) {
    std::string request = R"({"x0": )" + Number(x0) + R"(, "y0": )" + Number(y0) + R"(, "dx": )" + Number(dx) +
                          R"(, "dy": )" + Number(dy) + R"(, "a": )" + RowsJson(a) + R"(, "b": )" + RowsJson(b) +
                          R"(, "points": [)";
    for (size_t i = 0; i < points.size(); ++i) request += (i ? ", " : "") + Number(points[i]);
    std::vector<std::string> out = Python(kScipyOracle, {request + "]}"});
    std::vector<double> values;
    if (out.size() != 1) return values;
    std::istringstream in(out[0]);
    for (double v; in >> v;) values.push_back(v);
    EXPECT_EQ(values.size(), points.size());
    return values;
  }
  std::vector<LL2LL *> made_;
};

// ---------------------------------------------------------------- streams

TEST_F(LL2LLTest, WrappedAndBareStreamsReadTheSameGrid) {
  const std::string common = Lattice(-10.5, 40.25, 0.25, 0.5, kA3, kB3) +
                             R"(, "input": {"name": "grid in", "proj_type": 1},
                                 "output": {"name": "grid out", "proj_type": 1})";
  struct Case {
    const char *name;
    const char *more;
    bool kept;
  } cases[] = {
      {"wrapped, UTF-8 texts", "", true},
      {"wrapped, legacy texts", R"(, "flags": 0)", true},
      {"wrapped, bare pager", R"(, "pager_bare": true)", true},
      {"wrapped, newer tail kept", R"(, "tail": "4e45574552")", true},
      {"bare", R"(, "bare": true, "pager_bare": true)", false},
      {"bare with wrapped pager", R"(, "bare": true)", false},
      {"odd pager column count", R"(, "extra_column": true)", true},
  };
  std::vector<std::string> requests;
  for (const Case &c : cases) requests.push_back(common + c.more + "}");
  std::vector<std::string> streams = Streams(requests);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    LL2LL *grid = Read(streams[i]);
    ASSERT_NE(grid, nullptr) << LastError() << " " << LastFunction();
    EXPECT_EQ(grid->originX, -10.5);
    EXPECT_EQ(grid->spacingX, 0.25);
    EXPECT_EQ(grid->originY, 40.25);
    EXPECT_EQ(grid->spacingY, 0.5);
    EXPECT_EQ(grid->columns, 3);
    EXPECT_EQ(grid->rows, 3);
    EXPECT_EQ(grid->keptStream != nullptr, cases[i].kept);
    EXPECT_EQ(grid->cachedColumn, -1);
    char name[256];
    GetName_IPJ(hGetInIPJ_LL2LL(grid), 0, name, sizeof name);
    EXPECT_STREQ(name, "grid in");
    GetName_IPJ(hGetOutIPJ_LL2LL(grid), 0, name, sizeof name);
    EXPECT_STREQ(name, "grid out");
    // Node (1, 1) of the writer's lattice.
    double dx = 0, dy = 0;
    Correction_LL2LL(grid, -10.25, 40.75, &dx, &dy);
    EXPECT_EQ(dx, 11.0);
    EXPECT_EQ(dy, 0.25);
  }
  EXPECT_EQ(hGetInIPJ_LL2LL(nullptr), nullptr);
  EXPECT_EQ(hGetOutIPJ_LL2LL(nullptr), nullptr);
}

// Headers of another kind, lattices that cannot be evaluated and damaged
// streams are refused, with the byte file back where it was (ReadWith
// checks the position).
TEST_F(LL2LLTest, RefusedStreams) {
  struct Case {
    const char *name;
    std::string request;
    int16_t error;  // 25301 for this reader's own refusal, 0 for another reader's
  } cases[] = {
      {"version 2", R"({"version": 2})", 25301},
      {"version 0", R"({"version": 0})", 25301},
      {"another tag", R"({"tag": 1347584032})", 25301},
      {"another marker", R"({"marker": 4291566081})", 25301},
      {"bare version 2", R"({"version": 2, "bare": true})", 25301},
      {"X spacing 0", R"({"spacing": [0, 1]})", 25301},
      {"X spacing negative", R"({"spacing": [-1, 1]})", 25301},
      {"Y spacing 0", R"({"spacing": [1, 0]})", 25301},
      {"Y spacing negative", R"({"spacing": [1, -0.5]})", 25301},
      {"X spacing NaN", R"({"spacing": ["nan", 1]})", 25301},
      {"Y spacing infinite", R"({"spacing": [1, "inf"]})", 25301},
      {"X spacing dummy", R"({"spacing": [null, 1]})", 25301},
      {"one node column", R"({"a": [[1], [2]], "b": [[1], [2]]})", 25301},
      {"one node column and a half", R"({"a": [[1], [2]], "b": [[1], [2]], "extra_column": true})", 25301},
      {"one node row", R"({"a": [[1, 2, 3]], "b": [[1, 2, 3]]})", 25301},
      {"a pager of bytes", R"({"pager_type": 6})", 25301},
      {"a pager of doubles", R"({"pager_type": 5})", 25301},
      {"cut in the output system", R"({"cut": 30})", 0},
      {"cut in the header", R"({"bare": true, "cut": 1000000})", 25301},
  };
  std::vector<std::string> requests;
  for (const Case &c : cases) requests.push_back(c.request);
  std::vector<std::string> streams = Streams(requests);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    ClearErr_AP(ap_);
    EXPECT_EQ(Read(streams[i]), nullptr);
    if (cases[i].error) {
      EXPECT_EQ(LastError(), cases[i].error);
      EXPECT_EQ(LastFunction(), "hCreatS_LL2LL");
      EXPECT_EQ(LastParm("%1"), "LL2LL");
      EXPECT_EQ(Message(), "Invalid LL2LL Object header.");
    } else {
      EXPECT_NE(LastError(), 0);
    }
  }
}

// The checked-in ".ll2" files (one wrapped, one bare) read, and the writer
// still makes them byte for byte.
TEST_F(LL2LLTest, FixtureFilesAreTheWritersBytes) {
  const char *requests[] = {R"({"origin": [24.0, 59.5], "spacing": [0.5, 0.25]})",
                            R"({"origin": [24.0, 59.5], "spacing": [0.5, 0.25], "bare": true, "pager_bare": true})"};
  const char *files[] = {"ll2ll/shift.ll2", "ll2ll/shift_bare.ll2"};
  std::vector<std::string> streams = Streams({requests[0], requests[1]});
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(files[i]);
    std::string bytes = ReadFile(std::string(ZOV_FIXTURE_DIR) + "/" + files[i]);
    EXPECT_EQ(Hex(bytes), Hex(streams[i]));
    LL2LL *grid = Read(bytes);
    ASSERT_NE(grid, nullptr);
    double dx = 0, dy = 0;
    Correction_LL2LL(grid, 24.5, 59.75, &dx, &dy);
    EXPECT_EQ(dx, 11.0);
    EXPECT_EQ(dy, 0.25);
  }
}

// ---------------------------------------------------------------- corrections

// The 3 x 3 lattice: cells, their edges, truncation toward zero and points
// that are not numbers.
TEST_F(LL2LLTest, ThreeByThreeCases) {
  LL2LL *grid = Grid(0.0, 0.0, 1.0, 1.0, kA3, kB3);
  ASSERT_NE(grid, nullptr);
  struct Case {
    const char *name;
    double x, y;
    bool inside;
  } cases[] = {
      {"inside the first cell", 0.5, 0.5, true},
      {"a node", 1.0, 1.0, true},
      {"the origin", 0.0, 0.0, true},
      {"last cell, near its far corner", 1.999999, 1.999999, true},
      {"c = 2 is not below columns - 1", 2.0, 0.5, false},
      {"r = 2 is not below rows - 1", 0.5, 2.0, false},
      {"x = -0.5 truncates to cell 0 and extrapolates", -0.5, 0.5, true},
      {"y = -0.5 truncates to row 0 and extrapolates", 1.5, -0.5, true},
      {"x = -1 is column -1", -1.0, 0.5, false},
      {"x not a number", kNaN, 0.5, false},
      {"y not a number", 0.5, kNaN, false},
      {"x beyond the integers", 1e300, 0.5, false},
      {"y far below", 0.5, -1e300, false},
      {"x infinite", std::numeric_limits<double>::infinity(), 0.5, false},
  };
  std::vector<double> points;
  for (const Case &c : cases) points.insert(points.end(), {std::isnan(c.x) ? 0.0 : c.x, std::isnan(c.y) ? 0.0 : c.y});
  // scipy cannot take infinities or 1e300 sensibly; its answers are used
  // for the inside points only.
  for (size_t i = 0; i < points.size(); ++i)
    if (!std::isfinite(points[i]) || std::fabs(points[i]) > 1e6) points[i] = 0.0;
  std::vector<double> expected = Scipy(0.0, 0.0, 1.0, 1.0, kA3, kB3, points);
  ASSERT_EQ(expected.size(), points.size());
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.name);
    double dx = 0, dy = 0;
    Correction_LL2LL(grid, c.x, c.y, &dx, &dy);
    double x = c.x, y = c.y, z = kDummy;
    ConvertInXYZ_LL2LL(grid, &x, &y, &z);
    if (!c.inside) {
      EXPECT_EQ(dx, kDummy);
      EXPECT_EQ(dy, kDummy);
      // The point passes unchanged (bit for bit, NaN included).
      EXPECT_EQ(std::memcmp(&x, &c.x, sizeof x), 0);
      EXPECT_EQ(std::memcmp(&y, &c.y, sizeof y), 0);
      continue;
    }
    EXPECT_NEAR(dx, expected[2 * i], 1e-12);
    EXPECT_NEAR(dy, expected[2 * i + 1], 1e-12);
    EXPECT_EQ(x, c.x + dx);
    EXPECT_EQ(y, c.y + dy);
    EXPECT_EQ(z, kDummy);
  }
  // At a node the corrections are the node's values exactly.
  double dx = 0, dy = 0;
  Correction_LL2LL(grid, 1.0, 1.0, &dx, &dy);
  EXPECT_EQ(dx, 11.0);
  EXPECT_EQ(dy, 0.25);
  // With dX != dY the Y correction varies along X by the B slope of the row.
  double dx2 = 0, dy2 = 0;
  Correction_LL2LL(grid, 0.25, 0.0, &dx, &dy);
  Correction_LL2LL(grid, 0.75, 0.0, &dx2, &dy2);
  EXPECT_DOUBLE_EQ((dy2 - dy) / 0.5, kB3[0][1] - kB3[0][0]);
}

// A 9 x 7 lattice with unequal spacings and random corrections, at random
// points inside and just around it, against scipy, in and out.
TEST_F(LL2LLTest, RandomLatticeAgainstScipy) {
  std::mt19937_64 random(20261213);
  std::uniform_real_distribution<double> value(-0.01, 0.01);
  Rows a(7, std::vector<double>(9)), b = a;
  for (auto *rows : {&a, &b})
    for (auto &row : *rows)
      for (double &v : row) v = static_cast<float>(value(random));  // exact in float32
  const double x0 = -10.5, y0 = 40.25, dx = 0.25, dy = 0.5;
  LL2LL *grid = Grid(x0, y0, dx, dy, a, b);
  ASSERT_NE(grid, nullptr);
  std::uniform_real_distribution<double> px(x0, x0 + 8 * dx), py(y0, y0 + 6 * dy);
  std::vector<double> points;
  for (int i = 0; i < 3000; ++i) points.insert(points.end(), {px(random), py(random)});
  std::vector<double> expected = Scipy(x0, y0, dx, dy, a, b, points);
  ASSERT_EQ(expected.size(), points.size());
  int checked = 0;
  for (size_t i = 0; i < points.size() / 2; ++i) {
    const double x = points[2 * i], y = points[2 * i + 1];
    double cx = 0, cy = 0;
    Correction_LL2LL(grid, x, y, &cx, &cy);
    if (cx == kDummy) {
      // Only a rounding of the last cell's far edge may fall outside.
      EXPECT_GE(x - x0, 8 * dx * (1 - 1e-12));
      continue;
    }
    ++checked;
    ASSERT_NEAR(cx, expected[2 * i], 1e-15) << x << " " << y;
    ASSERT_NEAR(cy, expected[2 * i + 1], 1e-15) << x << " " << y;
    double ix = x, iy = y, iz = kDummy, ox = x, oy = y, oz = kDummy;
    ConvertInXYZ_LL2LL(grid, &ix, &iy, &iz);
    ConvertOutXYZ_LL2LL(grid, &ox, &oy, &oz);
    EXPECT_EQ(ix, x + cx);
    EXPECT_EQ(iy, y + cy);
    EXPECT_EQ(ox, x - cx);
    EXPECT_EQ(oy, y - cy);
  }
  EXPECT_GT(checked, 2900);
}

// A node holding the dummy makes every point of the four cells around it
// pass unchanged; the cells beyond them still convert.
TEST_F(LL2LLTest, MissingNodeBlanksItsFourCells) {
  Rows a(4, std::vector<double>(4, 1.0)), b(4, std::vector<double>(4, 2.0));
  a[1][1] = kNaN;  // node (column 1, row 1): the float32 dummy in the stream
  LL2LL *grid = Grid(0.0, 0.0, 1.0, 1.0, a, b);
  ASSERT_NE(grid, nullptr);
  struct Case {
    double x, y;
    bool corrected;
  } cases[] = {
      {0.5, 0.5, false},
      {1.5, 0.5, false},
      {0.5, 1.5, false},
      {1.5, 1.5, false},
      {0.25, 0.75, false},  // the same cell again, answered
                            // from the cache
      {2.5, 0.5, true},
      {0.5, 2.5, true},
      {2.5, 2.5, true},
      {1.5, 2.5, true},
      {1.5, 1.5, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    double x = c.x, y = c.y, z = kDummy;
    ConvertInXYZ_LL2LL(grid, &x, &y, &z);
    EXPECT_EQ(x, c.corrected ? c.x + 1.0 : c.x);
    EXPECT_EQ(y, c.corrected ? c.y + 2.0 : c.y);
  }
}

// The cell cache never changes a result: points in runs, with points
// outside and in other cells between them, give the corrections of grids
// that load the point's cell afresh (one of the two had another cell last).
TEST_F(LL2LLTest, CacheNeverChangesAResult) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  Rows a(5, std::vector<double>(6)), b = a;
  for (auto *rows : {&a, &b})
    for (auto &row : *rows)
      for (double &v : row) v = value(random);
  a[3][4] = kNaN;
  const std::string stream = Stream(Lattice(100.0, -20.0, 0.3, 0.7, a, b) + "}");
  LL2LL *warm = Read(stream);
  LL2LL *afterA = Read(stream);
  LL2LL *afterB = Read(stream);
  ASSERT_TRUE(warm && afterA && afterB);
  std::uniform_real_distribution<double> px(99.5, 102.0), py(-20.5, -16.9);
  std::vector<std::pair<double, double>> points;
  for (int i = 0; i < 300; ++i) {
    // Runs of points in one cell, broken by points elsewhere.
    double x = px(random), y = py(random);
    for (int k = 0; k < 3; ++k) points.emplace_back(x + 0.01 * k, y);
  }
  points.emplace_back(100.1, -19.9);
  points.emplace_back(500.0, 500.0);  // outside, between two points of one cell
  points.emplace_back(100.2, -19.8);
  for (const auto &[x, y] : points) {
    double cx = 0, cy = 0, ax = 0, ay = 0, bx = 0, by = 0, ignored = 0;
    Correction_LL2LL(warm, x, y, &cx, &cy);
    Correction_LL2LL(afterA, 100.1, -19.9, &ignored, &ignored);  // cell (0, 0)
    Correction_LL2LL(afterA, x, y, &ax, &ay);
    Correction_LL2LL(afterB, 101.3, -17.5, &ignored,
                     &ignored);  // cell (4, 3), a missing node
    Correction_LL2LL(afterB, x, y, &bx, &by);
    for (double other : {ax, bx}) ASSERT_EQ(std::memcmp(&cx, &other, sizeof cx), 0) << x << " " << y;
    for (double other : {ay, by}) ASSERT_EQ(std::memcmp(&cy, &other, sizeof cy), 0) << x << " " << y;
  }
}

// Shifts of geographic points against PROJ's horizontal grid shift on the
// same lattice, written as an NTv2 grid (seconds of arc, exact in both
// units).  PROJ holds the corrections as float32 radians, so the shifts are
// kept to the size of real datum shifts, where that costs well under 1e-9
// degree.
TEST_F(LL2LLTest, GeographicShiftsAgainstProjGridShift) {
  std::mt19937 random(60);
  std::uniform_int_distribution<int> steps(-600, 600);
  Rows a(5, std::vector<double>(6)), b = a;
  for (auto *rows : {&a, &b})
    for (auto &row : *rows)
      for (double &v : row) v = steps(random) / 262144.0;  // a few seconds of arc, as datum shifts are
  const double x0 = 10.0, y0 = 50.0, dx = 0.25, dy = 0.5;
  LL2LL *grid = Grid(x0, y0, dx, dy, a, b);
  ASSERT_NE(grid, nullptr);
  const std::string path = Path("shift.gsb");
  const std::string writer = ReadFile(std::string(ZOV_FIXTURE_DIR) + "/../class/ll2ll/ntv2_grid.py");
  ASSERT_EQ(Python(writer, {R"({"path": ")" + path + R"(", "x0": 10.0, "y0": 50.0, "dx": 0.25, "dy": 0.5, "a": )" +
                            RowsJson(a) + R"(, "b": )" + RowsJson(b) + "}"}),
            std::vector<std::string>{"written"});
  std::uniform_real_distribution<double> px(x0, x0 + 5 * dx - 1e-9), py(y0, y0 + 4 * dy - 1e-9);
  std::vector<double> xs, ys, zs;
  for (int i = 0; i < 2000; ++i) {
    xs.push_back(px(random));
    ys.push_back(py(random));
    zs.push_back(0.0);
  }
  // Nodes and cell edges too.
  for (int c = 0; c < 5; ++c)
    for (int r = 0; r < 4; ++r) {
      xs.push_back(x0 + c * dx);
      ys.push_back(y0 + r * dy);
      zs.push_back(0.0);
    }
  std::vector<double> px2 = xs, py2 = ys, pz2 = zs;
  ASSERT_TRUE(
      pj_oracle::Forward("+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step "
                         "+proj=hgridshift +grids=" +
                             path + " +step +proj=unitconvert +xy_in=rad +xy_out=deg",
                         px2, py2, pz2));
  for (size_t i = 0; i < xs.size(); ++i) {
    double x = xs[i], y = ys[i], z = kDummy;
    ConvertInXYZ_LL2LL(grid, &x, &y, &z);
    ASSERT_NEAR(x, px2[i], 1e-9) << xs[i] << " " << ys[i];
    ASSERT_NEAR(y, py2[i], 1e-9) << xs[i] << " " << ys[i];
  }
}

// Geographic grids over the whole circle: a position at any longitude is
// wrapped into the grid, and a grid without a repeated meridian
// interpolates the cell after its last column with its first.  scipy's
// interpolation on the lattice laid out over three turns is the reference.
// The same lattice over projected coordinates is not wrapped.
TEST_F(LL2LLTest, WholeCircleGridsWrapLongitudes) {
  std::mt19937 random(62);
  std::uniform_int_distribution<int> steps(-600, 600);
  const int unique = 12;
  Rows a(3, std::vector<double>(unique)), b = a;
  for (auto *rows : {&a, &b})
    for (auto &row : *rows)
      for (double &v : row) v = steps(random) / 262144.0;
  struct Case {
    const char *what;
    double origin;
    bool repeated;  // the last column repeats the first meridian
  } cases[] = {{"from -180", -180.0, false}, {"from 0", 0.0, false}, {"repeated meridian", -180.0, true}};
  // The grids, and the lattice over three turns from one turn west of each
  // origin with the points, for scipy; the python runs once for all.
  std::vector<std::string> grids, oracles;
  std::vector<std::vector<double>> points;
  for (const Case &c : cases) {
    Rows ga = a, gb = b, ta(a.size()), tb(b.size());
    for (size_t r = 0; r < a.size(); ++r) {
      if (c.repeated) {
        ga[r].push_back(a[r][0]);
        gb[r].push_back(b[r][0]);
      }
      for (int column = 0; column <= 3 * unique; ++column) {
        ta[r].push_back(a[r][column % unique]);
        tb[r].push_back(b[r][column % unique]);
      }
    }
    grids.push_back(Lattice(c.origin, -30.0, 30.0, 30.0, ga, gb) + "}");
    std::uniform_real_distribution<double> px(c.origin - 360.0, c.origin + 720.0), py(-30.0, 30.0 - 1e-9);
    std::vector<double> p = {c.origin + 345.0, 0.0, c.origin + 359.9, 10.0, c.origin - 0.1, -10.0};
    for (int i = 0; i < 300; ++i) {
      p.push_back(px(random));
      p.push_back(py(random));
    }
    std::string request = R"({"x0": )" + Number(c.origin - 360.0) + R"(, "y0": -30, "dx": 30, "dy": 30, "a": )" +
                          RowsJson(ta) + R"(, "b": )" + RowsJson(tb) + R"(, "points": [)";
    for (size_t i = 0; i < p.size(); ++i) request += (i ? ", " : "") + Number(p[i]);
    oracles.push_back(request + "]}");
    points.push_back(p);
  }
  grids.push_back(Lattice(-180.0, -30.0, 30.0, 30.0, a, b) +
                  R"(, "input": {"name": "plane", "proj_type": 11, "units_name": "m", "units_scale": 1.0}})");
  const std::vector<std::string> streams = Streams(grids);
  const std::vector<std::string> answers = Python(kScipyOracle, oracles);
  ASSERT_EQ(answers.size(), std::size(cases));
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].what);
    LL2LL *grid = Read(streams[k]);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->longitudeWrap, cases[k].repeated ? 1 : 2);
    std::istringstream in(answers[k]);
    for (size_t i = 0; i < points[k].size(); i += 2) {
      double ex = 0, ey = 0, dx = 0, dy = 0;
      ASSERT_TRUE(in >> ex >> ey);
      Correction_LL2LL(grid, points[k][i], points[k][i + 1], &dx, &dy);
      ASSERT_NEAR(dx, ex, 1e-12) << points[k][i] << " " << points[k][i + 1];
      ASSERT_NEAR(dy, ey, 1e-12) << points[k][i] << " " << points[k][i + 1];
    }
  }
  // Projected coordinates: no wrap, a point past the last column passes.
  LL2LL *plane = Read(streams.back());
  ASSERT_NE(plane, nullptr);
  EXPECT_EQ(plane->longitudeWrap, 0);
  double dx = 0, dy = 0;
  Correction_LL2LL(plane, 175.0, 0.0, &dx, &dy);
  EXPECT_EQ(dx, kDummy);
  Correction_LL2LL(plane, 165.0 + 360.0, 0.0, &dx, &dy);
  EXPECT_EQ(dy, kDummy);
}

// Heights and dummies through the conversions.
TEST_F(LL2LLTest, HeightsAndDummies) {
  LL2LL *grid = Grid(0.0, 0.0, 1.0, 1.0, kA3, kB3);
  ASSERT_NE(grid, nullptr);
  struct Case {
    const char *name;
    double x, y, z;
    double ex, ey, ez;
  } cases[] = {
      {"a real height becomes the dummy", 1.0, 1.0, 250.0, 12.0, 1.25, kDummy},
      {"outside the grid the height still becomes the dummy", 5.0, 5.0, 250.0, 5.0, 5.0, kDummy},
      {"a dummy height stays", 1.0, 1.0, kDummy, 12.0, 1.25, kDummy},
      {"x the dummy: y too, z untouched", kDummy, 1.0, 250.0, kDummy, kDummy, 250.0},
      {"y the dummy: x too", 1.0, kDummy, 250.0, kDummy, kDummy, 250.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    double x = c.x, y = c.y, z = c.z;
    ConvertInXYZ_LL2LL(grid, &x, &y, &z);
    EXPECT_EQ(x, c.ex);
    EXPECT_EQ(y, c.ey);
    EXPECT_EQ(z, c.ez);
  }
  double dx = 0, dy = 0, dz = 0;
  Correction2_LL2LL(grid, 1.0, 1.0, &dx, &dy, &dz);
  EXPECT_EQ(dx, 11.0);
  EXPECT_EQ(dy, 0.25);
  EXPECT_EQ(dz, kDummy);
  // Out subtracts the correction taken at the given point.
  double x = 1.0, y = 1.0, z = kDummy;
  ConvertOutXYZ_LL2LL(grid, &x, &y, &z);
  EXPECT_EQ(x, -10.0);
  EXPECT_EQ(y, 0.75);
}

TEST_F(LL2LLTest, EmptyGridHasTheCreationValues) {
  LL2LL *grid = hCreatLL2LL(ap_);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->tag, kTag_LL2LL);
  EXPECT_EQ(grid->originX, kDummy);
  EXPECT_EQ(grid->spacingY, kDummy);
  EXPECT_EQ(grid->columns, -2147483647);
  EXPECT_EQ(grid->rows, -2147483647);
  EXPECT_EQ(grid->grid, nullptr);
  EXPECT_EQ(grid->keptStream, nullptr);
  EXPECT_EQ(grid->cachedColumn, -1);
  EXPECT_EQ(grid->cachedRow, -1);
  EXPECT_EQ(grid->coefficients[7], kDummy);
  Destr_LL2LL(grid);
}

// Operations on a null or foreign handle are broken preconditions.
TEST_F(LL2LLTest, HandlesAreChecked) {
  double dx = 0, dy = 0, dz = 0, x = 0, y = 0, z = 0;
  LL2LL foreign{};
  EXPECT_EXIT(Correction_LL2LL(nullptr, 0, 0, &dx, &dy), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(Correction2_LL2LL(&foreign, 0, 0, &dx, &dy, &dz), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(ConvertInXYZ_LL2LL(&foreign, &x, &y, &z), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(ConvertOutXYZ_LL2LL(nullptr, &x, &y, &z), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(Destr_LL2LL(&foreign), testing::ExitedWithCode(1), "Assertion Failed");
}

// ---------------------------------------------------------------- grid files

TEST_F(LL2LLTest, GridFilesByName) {
  SetVar("QUARLEX2", Path("user").c_str());
  SetVar("QUARLEX", Path("install").c_str());
  std::filesystem::create_directories(Path("user/etc"));
  std::filesystem::create_directories(Path("install/etc"));
  std::vector<std::string> streams = Streams({R"({"origin": [0, 0]})", R"({"origin": [7, 0]})", R"({"version": 2})"});
  WriteFile(Path("user/etc/shift.ll2"), streams[0]);
  WriteFile(Path("install/etc/shift.ll2"),
            streams[1]);  // the user's comes first
  WriteFile(Path("install/etc/other.ll2"), streams[1]);
  WriteFile(Path("user/etc/broken.ll2"), streams[2]);
  WriteFile(Path("user/secret.ll2"), streams[0]);
  struct Case {
    const char *name;
    double originX;  // of the grid opened; NaN for none
    int16_t error;
    const char *parameter;
  } cases[] = {
      {"shift", 0.0, 0, ""},
      {"shift:rest of the qualifier", 0.0, 0, ""},
      {"other", 7.0, 0, ""},
      {"missing", kNaN, 21749, "missing.ll2"},
      {"missing:shift", kNaN, 21749, "missing.ll2"},
      {"broken", kNaN, 25301, "LL2LL"},
      {"../secret", kNaN, 21749, "../secret.ll2"},
      {"etc/shift", kNaN, 21749, "etc/shift.ll2"},
      {"etc\\shift", kNaN, 21749, "etc\\shift.ll2"},
      {"", kNaN, 21749, ".ll2"},
  };
  const std::string absolute = Path("user/secret");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ClearErr_AP(ap_);
    LL2LL *grid = hCreat_LL2LL(ap_, c.name);
    if (std::isnan(c.originX)) {
      EXPECT_EQ(grid, nullptr);
      EXPECT_EQ(LastError(), c.error);
      EXPECT_EQ(LastParm("%1"), c.parameter);
      if (c.error == 21749) {
        EXPECT_EQ(Message(), "Datum correction table '" + std::string(c.parameter) +
                                 "' not found in the /user/etc or /etc directories.");
      }
      continue;
    }
    ASSERT_NE(grid, nullptr);
    made_.push_back(grid);
    EXPECT_EQ(grid->originX, c.originX);
  }
  // A root is refused like a folder.
  ClearErr_AP(ap_);
  EXPECT_EQ(hCreat_LL2LL(ap_, absolute.c_str()), nullptr);
  EXPECT_EQ(LastError(), 21749);
}

}  // namespace
