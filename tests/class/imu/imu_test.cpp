// Grid utilities: shaded relief against a numpy model per cell and against
// gdaldem hillshade (ZevenbergenThorne), the edge cases of the shading,
// sampled statistics against numpy, the standard difference and the
// shading object's destructor.
#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../img/baseimg_data_fixture.h"
#include "../img/raw_values.h"
#include "ap/ap.h"
#include "img/statimg.h"
#include "imu/imu.h"
#include "itr/itr.h"
#include "mp/mp.h"
#include "st/st.h"

namespace {

const char kOraclePath[] = ZOV_FIXTURE_DIR "/../class/imu/imu_shade_oracle.py";
// This is the dummy value the shading and standard-difference tests expect in double results.
// kFloatDummy marks dummy cells in the float grids.
constexpr double kDummy = -1.0e32;
constexpr float kFloatDummy = -1.0e32f;

class ImuTest : public BaseImgTest {
protected:
  // An in-memory Float image of nx by ny, values row by row (row 0 at the
  // lowest y), its vectors rows (kx 1) or columns (kx -1).
  IMG *Grid(int32_t nx, int32_t ny, const std::vector<float> &z, int16_t kx = 1, IMG_INFO info = {1, 1, 0, 0, 0}) {
    // These are in-memory base images created with the given kx. Each one goes into images_ so the
    // fixture keeps track of it.
    IMG *img = hCreat_BASEIMG(ap_, kFloat_GS, kx, nx, ny, nullptr, nullptr, 2, 1);
    EXPECT_NE(img, nullptr);
    images_.push_back(img);
    // The orientation is set again, and then the location record. The rotation and cell sizes in
    // info drive the slopes the shading computes.
    EXPECT_EQ(sOptKX_BASEIMG(Base(img), kx), 0);
    EXPECT_EQ(sSetInfo_BASEIMG(Base(img), &info), 0);
    // An empty z leaves the grid unwritten, which is how Shade builds its output grid.
    if (!z.empty()) {
      for (int32_t r = 0; r < ny; ++r)
        for (int32_t c = 0; c < nx; ++c) EXPECT_EQ(sSetE_BASEIMG(Base(img), r, c, &z[size_t(r) * nx + c]), 0);
    }
    return img;
  }
  std::vector<float> Values(IMG *img) {
    const int32_t nx = Base(img)->nx, ny = Base(img)->ny;
    std::vector<float> z(size_t(nx) * ny);
    for (int32_t r = 0; r < ny; ++r)
      for (int32_t c = 0; c < nx; ++c) EXPECT_EQ(sGetE_BASEIMG(Base(img), r, c, &z[size_t(r) * nx + c]), 0);
    return z;
  }
  // Shades z and returns the result; the three values are updated.
  std::vector<float> Shade(int32_t nx, int32_t ny, const std::vector<float> &z, double *inc, double *dec,
                           double *scale, int16_t kx = 1, IMG_INFO info = {1, 1, 0, 0, 0}) {
    IMG *source = Grid(nx, ny, z, kx, info);
    // The output gets the same shape, orientation and location as the source.
    IMG *out = Grid(nx, ny, {}, kx, info);
    // inc, dec and scale are passed by pointer. sShad_IMU replaces missing or out-of-range values,
    // and the tests read back what it chose.
    EXPECT_EQ(sShad_IMU(source, out, inc, dec, scale), 0);
    return Values(out);
  }
  // A smooth surface with noise, seeded.
  static std::vector<float> Surface(int32_t nx, int32_t ny, uint64_t seed) {
    // A fixed seed makes the surface the same on every run. The grid is a product of sines and
    // cosines plus a slope of 0.8 per row, with normal noise of deviation 3.
    std::mt19937_64 random(seed);
    std::normal_distribution<float> noise(0.0f, 3.0f);
    std::vector<float> z;
    for (int32_t r = 0; r < ny; ++r)
      for (int32_t c = 0; c < nx; ++c)
        z.push_back(float(40.0 * std::sin(c / 7.0) * std::cos(r / 5.0) + 0.8 * r) + noise(random));
    return z;
  }
};

TEST_F(ImuTest, ShadingMatchesTheNumpyModelPerCell) {
  const std::string oracle = ReadFile(kOraclePath);
  struct Case {
    const char *what;
    int32_t nx, ny;
    int16_t kx;
    double cell, inc, dec, scale, rotation;
    std::vector<std::pair<int, int>> dummies;
  } const cases[] = {
      {"rows", 37, 29, 1, 10, 45, 315, 2, 0, {}},
      {"columns", 37, 29, -1, 10, 30, 120, 3, 0, {}},
      {"rotated rows", 25, 31, 1, 5, 60, 200, 1.5, 20, {}},
      {"rotated columns", 25, 31, -1, 5, 60, 200, 1.5, 20, {}},
      {"dummy cells", 20, 18, 1, 10, 45, 45, 2, 0, {{0, 0}, {5, 7}, {6, 7}, {19, 3}, {10, 17}}},
      {"dummy cells, columns", 20, 18, -1, 10, 45, 45, 2, 0, {{5, 7}, {5, 8}, {12, 0}}},
      {"inclination 90", 15, 12, 1, 10, 90, 10, 2, 0, {}},
  };
  std::vector<std::string> requests;
  std::vector<std::vector<float>> ours;
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case &c = cases[k];
    // The seed is nx * 1000 + ny, so cases of the same size get the same surface.
    std::vector<float> z = Surface(c.nx, c.ny, uint64_t(c.nx * 1000 + c.ny));
    // Dummy cells are given as (column, row) pairs.
    for (auto [dc, dr] : c.dummies) z[size_t(dr) * c.nx + dc] = kFloatDummy;
    double inc = c.inc, dec = c.dec, scale = c.scale;
    ours.push_back(Shade(c.nx, c.ny, z, &inc, &dec, &scale, c.kx, {c.cell, c.cell, 500, 800, c.rotation}));
    const std::string grid = Path("z" + std::to_string(k) + ".f32");
    WriteValues(grid, z);
    std::ostringstream request;
    request.precision(17);
    request << "model " << grid << " " << c.nx << " " << c.ny << " " << c.cell << " " << c.inc << " " << c.dec << " "
            << c.scale << " " << c.rotation << " " << Path("r" + std::to_string(k) + ".f32");
    requests.push_back(request.str());
  }
  // Only the count of answers is checked here. The model writes each result to its r<k>.f32 file,
  // which is read below.
  ASSERT_EQ(Python(oracle, requests).size(), requests.size());
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case &c = cases[k];
    SCOPED_TRACE(c.what);
    const std::vector<float> want = ReadValues<float>(Path("r" + std::to_string(k) + ".f32"));
    ASSERT_EQ(want.size(), ours[k].size());
    int32_t wrong = 0, dummies = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      if (want[i] == kFloatDummy) {
        ++dummies;
        // The dummy count must equal the number of dummy inputs. So in the model a dummy cell
        // stays a single dummy and does not turn its neighbours into dummies.
        if (ours[k][i] != kFloatDummy) ++wrong;
      } else if (!(std::fabs(ours[k][i] - want[i]) <= 2e-6f)) {
        ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(dummies, int32_t(c.dummies.size()));
  }
}

TEST_F(ImuTest, ShadingMatchesGdaldemHillshadeInside) {
  const std::string oracle = ReadFile(kOraclePath);
  const int32_t nx = 53, ny = 41;
  const std::vector<float> z = Surface(nx, ny, 7);
  WriteValues(Path("dem.f32"), z);
  struct Case {
    double inc, dec, scale;
  } const cases[] = {{45, 315, 1}, {30, 90, 2.5}, {70, 200, 0.5}};
  std::vector<std::string> requests;
  for (size_t k = 0; k < std::size(cases); ++k) {
    std::ostringstream request;
    request << "gdaldem " << Path("dem.f32") << " " << nx << " " << ny << " 10 " << cases[k].inc << " "
            << cases[k].dec << " " << cases[k].scale << " " << Path("grey" + std::to_string(k) + ".u8");
    requests.push_back(request.str());
  }
  ASSERT_EQ(Python(oracle, requests).size(), requests.size());
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(requests[k]);
    double inc = cases[k].inc, dec = cases[k].dec, scale = cases[k].scale;
    const std::vector<float> ours = Shade(nx, ny, z, &inc, &dec, &scale, 1, {10, 10, 0, 0, 0});
    const std::vector<uint8_t> grey = ReadValues<uint8_t>(Path("grey" + std::to_string(k) + ".u8"));
    ASSERT_EQ(grey.size(), ours.size());
    int32_t wrong = 0;
    // Only interior cells are compared, because the outer row and column are where the two
    // computations are not expected to agree.
    for (int32_t r = 1; r < ny - 1; ++r)
      for (int32_t c = 1; c < nx - 1; ++c) {
        const size_t i = size_t(r) * nx + c;
        // The shade is mapped to gdaldem's grey levels: shades at or below 0 become 1, and 1
        // becomes 255. For example, a shade of 0.5 gives 128. One level of rounding difference is
        // allowed.
        const double level = 1.0 + 254.0 * std::max(0.0f, ours[i]);
        if (std::fabs(level - grey[i]) > 1.0) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(ImuTest, ShadingEdgeCases) {
  // A flat grid: the standard difference is 0, so the scale becomes 1, and
  // every cell is lit at the sine of the inclination.
  {
    // All three arguments start out as the dummy, so the defaults 45, 45 and 1 are what sShad_IMU
    // supplies.
    double inc = kDummy, dec = kDummy, scale = kDummy;
    const std::vector<float> r = Shade(6, 5, std::vector<float>(30, 12.5f), &inc, &dec, &scale);
    EXPECT_EQ(inc, 45.0);
    EXPECT_EQ(dec, 45.0);
    EXPECT_EQ(scale, 1.0);
    for (float v : r) EXPECT_NEAR(v, 0.7071068f, 1e-6f);
  }
  // A caller's scale that cannot exaggerate is computed like a missing one.
  for (double given : {0.0, -2.0, std::nan(""), HUGE_VAL}) {
    SCOPED_TRACE(given);
    double inc = 45, dec = 45, scale = given;
    Shade(6, 5, std::vector<float>(30, 1.0f), &inc, &dec, &scale);
    EXPECT_EQ(scale, 1.0);
  }
  // The scale from a ramp rising 2 per cell along x on cells of 4: the
  // differences per unit are 0.5 along and 0 across.
  {
    std::vector<float> z;
    for (int r = 0; r < 5; ++r)
      for (int c = 0; c < 6; ++c) z.push_back(2.0f * c);
    double inc = 45, dec = 45, scale = kDummy;
    Shade(6, 5, z, &inc, &dec, &scale, 1, {4, 4, 0, 0, 0});
    // By the definition checked in StandardDifferenceOfARandomGridMatchesItsDefinition, the mean
    // square is (0.5^2 + 0^2) / 2 = 0.125.
    EXPECT_DOUBLE_EQ(scale, 2.5 / std::sqrt(0.125));
  }
  // One vector: no standard difference; the row is still shaded, with no
  // slope across it.
  {
    IMG *line = Grid(5, 1, {0, 1, 3, 6, 10});
    double d = 0;
    // With one row there are no differences across, so no triangle exists and the dummy is
    // returned with status 0.
    ASSERT_EQ(sStdDiff_IMU(line, &d), 0);
    EXPECT_EQ(d, kDummy);
    double inc = 45, dec = 90, scale = 1;
    const std::vector<float> r = Shade(5, 1, {0, 1, 3, 6, 10}, &inc, &dec, &scale);
    // End cells use one-sided differences and inner cells use central ones: (3 - 0) / 2 = 1.5, (6
    // - 1) / 2 = 2.5 and (10 - 3) / 2 = 3.5.
    const float slopes[] = {1, 1.5f, 2.5f, 3.5f, 4};
    for (int i = 0; i < 5; ++i) {
      const double p = slopes[i], want = (std::sin(M_PI / 4) - std::cos(M_PI / 4) * p) / std::sqrt(1 + p * p);
      EXPECT_NEAR(r[size_t(i)], want, 1e-5) << i;
    }
  }
  // Inclination 120 is limited to 90: R = k / sqrt(dx^2 + dy^2 + k^2).
  {
    std::vector<float> z;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) z.push_back(float(c * c + 2 * r));
    double inc = 120, dec = 30, scale = 2;
    const std::vector<float> r = Shade(4, 4, z, &inc, &dec, &scale, 1, {5, 5, 0, 0, 0});
    EXPECT_EQ(inc, 90.0);
    // k is the cell size over the scale. So dx / k = 2 / 2.5 = 0.8 is the slope per unit, 0.4,
    // times the scale of 2.
    const double k = 5.0 / 2.0;
    // Cell (1, 1): central differences (6 - 2) / 2 along x, (5 - 1) / 2 along y.
    const double dx = 2.0, dy = 2.0;
    EXPECT_NEAR(r[1 * 4 + 1], k / std::sqrt(dx * dx + dy * dy + k * k), 1e-6);
  }
}

TEST_F(ImuTest, ShadingForgetsTheStatisticsTheOutputHadCached) {
  IMG *source = Grid(6, 5, std::vector<float>(30, 12.5f));
  // A grid file keeps its statistics cache in its parameters.
  IMG *out = NewGrid(Path("shade.raw") + "(TST;parmlist)", kFloat_GS, 6, 5);
  ASSERT_NE(out, nullptr);
  images_.push_back(out);
  VV *row = hCreat_VV(ap_, kFloat_GS, 6);
  const float five = 5.0f;
  ASSERT_EQ(sFillN_VV(row, 0, 6, &five), 0);
  for (int32_t v = 0; v < 5; ++v) ASSERT_EQ(sWriteV_IMG(out, v, 0, 6, row), 0);
  Destr_VV(row);
  IMG_STATS before{};
  // This mode-0 call computes a maximum of 5 and caches it. If shading left the cache in place,
  // the call after shading would answer 5 again.
  ASSERT_EQ(sStatistics_IMG(out, &before, 0), 0);
  ASSERT_EQ(before.maximum, 5.0);
  double inc = 45, dec = 45, scale = 1;
  ASSERT_EQ(sShad_IMU(source, out, &inc, &dec, &scale), 0);
  IMG_STATS after{};
  ASSERT_EQ(sStatistics_IMG(out, &after, 0), 0);
  // The flat source shades every cell to sin 45 degrees, so both the minimum and the maximum must
  // be that new value.
  EXPECT_NEAR(after.minimum, 0.7071068, 1e-6);
  EXPECT_NEAR(after.maximum, 0.7071068, 1e-6);
  EXPECT_EQ(after.valid, 30);
}

TEST_F(ImuTest, AStopRequestEndsTheShadingWithTheRowsWrittenSoFar) {
  const std::vector<float> z = Surface(8, 6, 3);
  IMG *source = Grid(8, 6, z);
  IMG *out = Grid(8, 6, std::vector<float>(48, 5.0f));
  // The stop request makes sShad_IMU return 1. Row 0 has already been replaced, and the last cell
  // still holds the 5 it was filled with.
  StopAfter(2);
  double inc = 45, dec = 45, scale = 1;
  EXPECT_EQ(sShad_IMU(source, out, &inc, &dec, &scale), 1);
  NoStop();
  const std::vector<float> r = Values(out);
  EXPECT_NE(r[0], 5.0f);
  EXPECT_EQ(r[47], 5.0f);
}

TEST_F(ImuTest, SampledStatistics) {
  const std::string oracle = ReadFile(kOraclePath);
  struct Case {
    const char *what;
    int32_t nx, ny, maximum;
    int32_t step;
  } const cases[] = {
      {"all points", 40, 30, 0, 1},
      {"maximum not reached", 40, 30, 1200, 1},
      {"1000 x 1000 at 100000", 1000, 1000, 100000, 3},
      {"step of 5 along columns", 300, 200, 2400, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> z = Surface(c.nx, c.ny, 11);
    // z[5] is row 0, column 5. It is sampled as a dummy only where the lattice reaches it, as with
    // step 5 along columns.
    z[5] = kFloatDummy;
    // Only the 300-column case is stored as columns (kx -1), and the rows flag below keys off the
    // same width.
    IMG *img = Grid(c.nx, c.ny, z, c.nx == 300 ? -1 : 1);
    ST *st = hCreat_ST(ap_);
    ASSERT_EQ(sStat_IMU(img, st, c.maximum), 0);
    ST_INFO info{};
    Get_ST(st, &info);
    // The same lattice taken here: every step-th vector and element.
    const bool rows = c.nx != 300;
    const int32_t nv = rows ? c.ny : c.nx, ne = rows ? c.nx : c.ny;
    int64_t items = 0, dummies = 0;
    double sum = 0, low = 1e300, high = -1e300;
    // The lattice starts at vector 0 and element 0 and takes every step-th one in both directions.
    // Dummies are counted separately from items.
    for (int32_t v = 0; v < nv; v += c.step)
      for (int32_t e = 0; e < ne; e += c.step) {
        const float value = rows ? z[size_t(v) * c.nx + e] : z[size_t(e) * c.nx + v];
        if (value == kFloatDummy) {
          ++dummies;
          continue;
        }
        ++items;
        sum += value;
        low = std::min(low, double(value));
        high = std::max(high, double(value));
      }
    EXPECT_EQ(info.items, items);
    EXPECT_EQ(info.dummies, dummies);
    EXPECT_EQ(info.minimum, low);
    EXPECT_EQ(info.maximum, high);
    EXPECT_NEAR(info.mean, sum / double(items), 1e-9 * std::max(1.0, std::fabs(info.mean)));
    Destr_ST(st);
  }
}

TEST_F(ImuTest, StandardDifferenceOfARandomGridMatchesItsDefinition) {
  const int32_t nx = 31, ny = 23;
  std::vector<float> z = Surface(nx, ny, 5);
  z[40] = kFloatDummy;
  for (int16_t kx : {1, -1}) {
    SCOPED_TRACE(kx);
    // The cells are 2 by 3, so the spacing along the vectors is 2 for rows and 3 for columns, and
    // the spacing across them is the other.
    IMG *img = Grid(nx, ny, z, kx, {2, 3, 0, 0, 0});
    double d = 0;
    ASSERT_EQ(sStdDiff_IMU(img, &d), 0);
    // Differences along x per 2, along y per 3, wherever both ends and the
    // third corner of the cell's first triangle are present.
    double sum = 0;
    int64_t count = 0;
    const int32_t nv = kx == 1 ? ny : nx, ne = kx == 1 ? nx : ny;
    auto at = [&](int32_t v, int32_t e) { return double(kx == 1 ? z[size_t(v) * nx + e] : z[size_t(e) * nx + v]); };
    const double along = kx == 1 ? 2 : 3, across = kx == 1 ? 3 : 2;
    for (int32_t v = 0; v + 1 < nv; ++v)
      for (int32_t e = 0; e + 1 < ne; ++e) {
        const double a = at(v, e), b = at(v, e + 1), c = at(v + 1, e);
        if (a == double(kFloatDummy) || b == double(kFloatDummy) || c == double(kFloatDummy)) continue;
        // Each complete triangle adds two squared differences per unit, one along the vector and
        // one across it, and the result is their root mean square.
        count += 2;
        sum += std::pow((c - a) / across, 2) + std::pow((b - a) / along, 2);
      }
    // The tolerance is relative to the result itself.
    EXPECT_NEAR(d, std::sqrt(sum / double(count)), 1e-12 * d);
  }
}

TEST_F(ImuTest, ShadingObjectIsDestroyedWithItsColourTransform) {
  for (bool withTransform : {true, false}) {
    // The object is built by hand in memory from the AP's pool and tagged, so that Destr_SHD runs
    // both with a colour transform and with a null one.
    auto *shd = static_cast<SHD *>(IAlloc_MP(hGethMP_AP(ap_), sizeof(SHD), "test", __FILE__, __LINE__, 0));
    ASSERT_NE(shd, nullptr);
    *shd = SHD{ap_, withTransform ? hCreat_ITR(ap_) : nullptr, kTag_SHD};
    Destr_SHD(shd);
  }
}

}  // namespace
