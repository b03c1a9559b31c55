// Geoid grids shared per application object and their cached lookups; the
// undulations against PROJ's vertical grid shift on the same grid.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../ply/ply_fixture.h"
#include "pg/pg.h"
#include "pj/pj.h"
#include "pj_oracle.h"
#include "raw_grid.h"

namespace {

constexpr double kDummy = -1.0e32;

class GeoidTest : public PolygonTest {
protected:
  void SetUp() override {
    PolygonTest::SetUp();
    SetGridReader_PJ(&raw_grid::kReader);
    raw_grid::g_opens = 0;
  }
  void TearDown() override {
    ClearErr_AP(ap_);
    ClearHandles_AP(ap_);  // the shared grids
    SetGridReader_PJ(nullptr);
    PolygonTest::TearDown();
  }
  // A 4 x 3 grid over longitudes 10-13 and latitudes 40-42 in steps of 1,
  // values 10 x row + column, the last node dummy.
  std::string Small() {
    std::vector<double> v;
    for (int row = 0; row < 3; ++row)
      for (int column = 0; column < 4; ++column) v.push_back(10.0 * row + column);
    v.back() = kDummy;
    std::string path = Path("small.raw");
    raw_grid::Write(path, 4, 3, 1.0, 1.0, 10.0, 40.0, v);
    return path;
  }
};

TEST_F(GeoidTest, OneReadShared) {
  std::string path = Small();
  GEOID *a = hCreat_GEOID(ap_, path.c_str());
  GEOID *b = hCreat_GEOID(ap_, path.c_str());
  ASSERT_TRUE(a && b);
  EXPECT_EQ(raw_grid::g_opens, 1);
  EXPECT_NE(a->lookup, b->lookup);  // each its own cache
  EXPECT_EQ(a->lookup->pager, b->lookup->pager);
  EXPECT_EQ(a->originX, 10.0);
  EXPECT_EQ(a->originY, 40.0);
  Destr_GEOID(a);
  double lon = 10.5, lat = 40.5, und = 0;
  GetGeoidPJ(b, 1, &lon, &lat, &und);
  EXPECT_DOUBLE_EQ(und, 5.5);
  Destr_GEOID(b);
  // The grid stays with the application object until it ends.
  GEOID *c = hCreat_GEOID(ap_, path.c_str());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(raw_grid::g_opens, 1);
  Destr_GEOID(c);
}

TEST_F(GeoidTest, Lookups) {
  GEOID *g = hCreat_GEOID(ap_, Small().c_str());
  ASSERT_NE(g, nullptr);
  struct Case {
    double lon, lat, expected;
  } cases[] = {
      {10.0, 40.0, 0.0},      // a node
      {10.25, 40.5, 5.25},    // inside the first cell
      {10.75, 40.25, 3.25},   // same cell, from the cache
      {11.5, 41.0, 11.5},     // on a row of nodes
      {12.5, 41.0, kDummy},   // the cell above it has the dummy corner
      {9.5, 40.0, kDummy},    // west of the grid
      {9.9999, 40.5, kDummy}, // just west of it
      {10.5, 39.9999, kDummy},// just south of it
      {10.0, 43.5, kDummy},   // north of it
      {12.5, 41.5, kDummy},   // a cell with the dummy corner
      {12.25, 41.75, kDummy}, // again, from the cache
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.lon << " " << c.lat);
    double und = 0;
    GetGeoidPJ(g, 1, &c.lon, &c.lat, &und);
    if (c.expected == kDummy) {
      EXPECT_EQ(und, kDummy);
    } else {
      EXPECT_NEAR(und, c.expected, 1e-12);
    }
  }
  // Arrays: the same answers in one call.
  std::vector<double> lon, lat, und(std::size(cases));
  for (const Case &c : cases) {
    lon.push_back(c.lon);
    lat.push_back(c.lat);
  }
  GetGeoidPJ(g, static_cast<int32_t>(lon.size()), lon.data(), lat.data(), und.data());
  for (size_t i = 0; i < und.size(); ++i) EXPECT_NEAR(und[i], cases[i].expected, 1e-12) << i;
  Destr_GEOID(g);
}

TEST_F(GeoidTest, CacheEdges) {
  GEOID *g = hCreat_GEOID(ap_, Small().c_str());
  ASSERT_NE(g, nullptr);
  ZPG *z = g->lookup;
  EXPECT_EQ(dGetZPJ(z, 0.5, 0.5), 5.5);
  ASSERT_EQ(z->cellRecorded, 1);
  EXPECT_EQ(z->cellRow, 0.0);
  // The upper edge of the cached cell (fy = 1) is the next cell's.
  EXPECT_EQ(dGetZPJ(z, 0.5, 1.0), 10.5);
  EXPECT_EQ(z->cellRow, 1.0);
  // The right edge likewise, and NaN is never taken from the cache.
  EXPECT_EQ(dGetZPJ(z, 1.0, 1.5), 16.0);
  EXPECT_EQ(z->cellColumn, 1.0);
  EXPECT_EQ(dGetZPJ(z, NAN, 1.5), kDummy);
  // A cell with a dummy corner: the slow path, then the cache.
  EXPECT_EQ(dGetZPJ(z, 2.5, 1.5), kDummy);
  EXPECT_EQ(z->cellHasDummy, 1);
  EXPECT_EQ(dGetZPJ(z, 2.75, 1.25), kDummy);
  EXPECT_EQ(dGetZPJ(z, 1.5, 1.5), 16.5);
  Destr_GEOID(g);
}

TEST_F(GeoidTest, PagedAtFourMebibytes) {
  struct Case {
    int32_t columns, rows;
    int16_t inMemory;
  } cases[] = {{512, 1024, 0}, {511, 1024, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.columns);
    std::vector<double> v(static_cast<size_t>(c.columns) * c.rows);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i % 1000);
    std::string path = Path("big" + std::to_string(c.columns) + ".raw");
    raw_grid::Write(path, c.columns, c.rows, 0.25, 0.25, 0.0, 0.0, v);
    SHAREDPG *shared = hCreat_SHAREDPG(ap_, path.c_str());
    ASSERT_NE(shared, nullptr) << Message();
    EXPECT_EQ(shared->pager->inMemory, c.inMemory);
    EXPECT_EQ(shared->pager->columns, c.columns);
    EXPECT_EQ(shared->pager->rows, c.rows);
    double value = 0;
    ASSERT_EQ(GetE_PG(shared->pager, c.rows - 1, c.columns - 1, &value), 0);
    EXPECT_EQ(value, v.back());
    Destr_SHAREDPG(shared);
  }
}

TEST_F(GeoidTest, Refusals) {
  struct Case {
    const char *what;
    double cellX, cellY, originX, rotation;
    const char *reason;
  } cases[] = {
      {"zero cell", 0.0, 1.0, 0.0, 0.0, "no grid location"},
      {"negative cell", 1.0, -1.0, 0.0, 0.0, "no grid location"},
      {"NaN cell", NAN, 1.0, 0.0, 0.0, "no grid location"},
      {"infinite origin", 1.0, 1.0, INFINITY, 0.0, "no grid location"},
      {"rotated", 1.0, 1.0, 0.0, 30.0, "rotated grid"},
      {"NaN rotation", 1.0, 1.0, 0.0, NAN, "rotated grid"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = Path("bad.raw");
    raw_grid::Write(path, 2, 2, c.cellX, c.cellY, c.originX, 0.0, {1, 2, 3, 4}, c.rotation);
    EXPECT_EQ(hCreat_GEOID(ap_, path.c_str()), nullptr);
    EXPECT_EQ(LastError(), 21934);
    EXPECT_EQ(LastParm("%3"), c.reason);
    ClearErr_AP(ap_);
  }
  // A grid without a rotation (the dummy) is taken.
  std::string unrotated = Path("unrotated.raw");
  raw_grid::Write(unrotated, 2, 2, 1.0, 1.0, 0.0, 0.0, {1, 2, 3, 4}, kDummy);
  GEOID *taken = hCreat_GEOID(ap_, unrotated.c_str());
  ASSERT_NE(taken, nullptr) << Message();
  Destr_GEOID(taken);
  EXPECT_EQ(hCreat_GEOID(ap_, Path("missing.raw").c_str()), nullptr);
  EXPECT_EQ(LastError(), 21934);
  SetGridReader_PJ(nullptr);
  EXPECT_EQ(hCreat_GEOID(ap_, Small().c_str()), nullptr);
  EXPECT_EQ(LastError(), 21934);
  EXPECT_EQ(LastParm("%3"), "no grid reader");
}

// The same grid as .gtx: PROJ's vertical grid shift adds the same
// undulations to a zero height.
TEST_F(GeoidTest, UndulationsAgainstVerticalGridShift) {
  const int columns = 9, rows = 7;
  std::vector<double> v;
  std::vector<float> f;
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column) {
      // Values exact in float32.
      double value = 40.0 + std::round(256.0 * std::sin(row * 0.7) * std::cos(column * 0.45)) / 64.0;
      v.push_back(value);
      f.push_back(static_cast<float>(value));
    }
  std::string raw = Path("geoid.raw"), gtx = Path("geoid.gtx");
  raw_grid::Write(raw, columns, rows, 0.5, 0.25, 5.0, 45.0, v);
  pj_oracle::WriteGtx(gtx, 45.0, 5.0, 0.25, 0.5, rows, columns, f);
  GEOID *g = hCreat_GEOID(ap_, raw.c_str());
  ASSERT_NE(g, nullptr);
  std::vector<double> lon, lat, x, y, z;
  // Positions off the nodes: within a thousandth of a cell of a node the
  // lookup answers the node's value.
  for (int i = 0; i < 200; ++i) {
    double fx = 0.013 + 0.97 * ((i * 37) % 100) / 100.0, fy = 0.017 + 0.96 * ((i * 91) % 100) / 100.0;
    lon.push_back(5.0 + (i % 8 + fx) * 0.5);
    lat.push_back(45.0 + ((i / 8) % 6 + fy) * 0.25);
    x.push_back(lon.back() * M_PI / 180.0);
    y.push_back(lat.back() * M_PI / 180.0);
    z.push_back(0.0);
  }
  std::vector<double> und(lon.size());
  GetGeoidPJ(g, static_cast<int32_t>(lon.size()), lon.data(), lat.data(), und.data());
  ASSERT_TRUE(pj_oracle::Forward("+proj=vgridshift +grids=" + gtx + " +multiplier=1", x, y, z));
  for (size_t i = 0; i < und.size(); ++i) EXPECT_NEAR(und[i], z[i], 1e-6) << lon[i] << " " << lat[i];
  Destr_GEOID(g);
}

// A grid over the whole circle without a repeated meridian, starting at
// -180 or at 0: the cell after its last column interpolates with its first,
// and longitudes outside its range are wrapped into it, as PROJ's vertical
// grid shift does on the same grid as .gtx; a longitude a whole number of
// turns away gives the same undulation.
TEST_F(GeoidTest, WholeCircleAgainstVerticalGridShift) {
  const int columns = 12, rows = 7;
  std::vector<double> v;
  std::vector<float> f;
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column) {
      double value = 20.0 + std::round(256.0 * std::sin(row * 0.9 + 0.3) * std::cos(column * 0.5)) / 64.0;
      v.push_back(value);
      f.push_back(static_cast<float>(value));
    }
  std::mt19937 random(131);
  std::uniform_real_distribution<double> anyLon(-180.0, 180.0), anyLat(-89.9, 89.9);
  for (double origin : {-180.0, 0.0}) {
    SCOPED_TRACE(origin);
    const std::string tag = origin < 0 ? "west" : "zero";
    std::string raw = Path("world_" + tag + ".raw"), gtx = Path("world_" + tag + ".gtx");
    raw_grid::Write(raw, columns, rows, 30.0, 30.0, origin, -90.0, v);
    pj_oracle::WriteGtx(gtx, -90.0, origin, 30.0, 30.0, rows, columns, f);
    GEOID *g = hCreat_GEOID(ap_, raw.c_str());
    ASSERT_NE(g, nullptr) << Message();
    std::vector<double> lon = {-179.9, 179.9, -180.0, 180.0, 165.0, -15.0}, lat(lon.size(), 10.0);
    for (int i = 0; i < 300; ++i) {
      lon.push_back(anyLon(random));
      lat.push_back(anyLat(random));
    }
    std::vector<double> x, y, z(lon.size(), 0.0);
    for (size_t i = 0; i < lon.size(); ++i) {
      x.push_back(lon[i] * M_PI / 180.0);
      y.push_back(lat[i] * M_PI / 180.0);
    }
    std::vector<double> und(lon.size());
    GetGeoidPJ(g, static_cast<int32_t>(lon.size()), lon.data(), lat.data(), und.data());
    ASSERT_TRUE(pj_oracle::Forward("+proj=vgridshift +grids=" + gtx + " +multiplier=1", x, y, z));
    for (size_t i = 0; i < und.size(); ++i) {
      // Values lie within the lattice's range, so 1 mm is one part in 10^5.
      EXPECT_NEAR(und[i], z[i], 1e-6) << lon[i] << " " << lat[i];
      for (double turns : {-720.0, -360.0, 360.0, 720.0}) {
        double moved = lon[i] + turns, other = 0;
        GetGeoidPJ(g, 1, &moved, &lat[i], &other);
        EXPECT_NEAR(other, und[i], 1e-9) << moved << " " << lat[i];
      }
    }
    Destr_GEOID(g);
  }
}

}  // namespace
