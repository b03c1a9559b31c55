// Values of the file-backed image at points: the edge cases of the cell
// rules in both samplers, bilinear values at random points against
// scipy.ndimage.map_coordinates, node values of GeoTIFFs through the GDAL
// grid driver against gdallocationinfo, node positions and file ages.
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "baseimg_data_fixture.h"
#include "raw_values.h"
#include "img/baseimg_points.h"
#include "ipj/ipj.h"

namespace {

// Python script that serves as the reference: a "bilinear" request samples a raw grid at listed
// points, "tiff" writes a GeoTIFF and answers with its size, and "locate" reads node values from a
// GeoTIFF.
const char kOraclePath[] = ZOV_FIXTURE_DIR "/../class/img/baseimg_points_oracle.py";
// Value the image stores for and returns at dummy nodes and points off the grid, as the expected
// values below show.
constexpr double kDummy = -1.0e32;

// Splits on whitespace; parses the reference's answers and pulls the path (word 1) back out of a
// "tiff" request.
std::vector<std::string> Words(const std::string &text) {
  std::vector<std::string> words;
  std::stringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

class BaseImgPointsTest : public BaseImgTest {
protected:
  // A 4 x 3 Double grid in memory, node (c, r) = 10 r + c, at x = 100 +
  // 2 c, y = 50 + 4 r, with the listed nodes dummies.
  IMG *Small(const std::vector<std::pair<int, int>> &dummies = {}) {
    IMG *img = hCreat_BASEIMG(ap_, kDouble_GS, 1, 4, 3, nullptr, nullptr, 2, 1);
    EXPECT_NE(img, nullptr);
    images_.push_back(img);
    BASEIMG *b = Base(img);
    // Order is dx, dy, x0, y0, rotation: with these, node (c, r) sits at (100 + 2 c, 50 + 4 r).
    const IMG_INFO info{2.0, 4.0, 100.0, 50.0, 0.0};
    EXPECT_EQ(sSetInfo_BASEIMG(b, &info), 0);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) {
        // Each node holds a unique value, so an interpolated result shows which nodes it used: 11
        // is node (1, 1), 21 is node (1, 2).
        double value = 10.0 * r + c;
        for (auto [dc, dr] : dummies)
          if (dc == c && dr == r) value = kDummy;
        EXPECT_EQ(sSetE_BASEIMG(b, r, c, &value), 0);
      }
    return img;
  }
  // Both samplers at one point given in cell units.
  static void Both(BASEIMG *b, double u, double v, double *single, double *path) {
    // Turns cell units into coordinates, so u = 1.25, v = 0.5 lands at (102.5, 52).
    const double x = 100.0 + 2.0 * u, y = 50.0 + 4.0 * v;
    *single = dGetZ_BASEIMG(b, x, y);
    ASSERT_EQ(sGetZArray_BASEIMG(b, &x, &y, path, 1), 0);
  }
};

TEST_F(BaseImgPointsTest, CellRulesInBothSamplers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char *what;
    double u, v;
    double single, path;  // expected values of dGetZ and sGetZArray
    // RENDER 1 selects nearest-node sampling; 0 is bilinear.
    int16_t render;
    std::vector<std::pair<int, int>> dummies;
  };
  // The path extrapolates along the edge slope: at u = -0.5 on row 1 it gives 10 - 0.5 = 9.5.
  // Between one and two cells out it gives the value one cell further in, so -1.5 also gives 9.5.
  // dGetZ instead takes the node value on or very near a node row (10 at u = -0.5, and 0 at v =
  // 0.0005 where the path gives -0.495). It extrapolates only off a row (14.5 at u = -0.5, v =
  // 1.5). Two cells out, past the last node, or NaN gives the dummy.
  const Case cases[] = {
      {"node beside a dummy", 1, 1, 11, kDummy, 0, {{2, 1}}},
      {"near a node beside a dummy", 1.0005, 1.0005, 11, kDummy, 0, {{2, 2}}},
      {"inner point", 1.25, 0.5, 6.25, 6.25, 0, {}},
      {"half a cell before column 0", -0.5, 1.5, 14.5, 14.5, 0, {}},
      {"before column 0 on a row", -0.5, 1, 10, 9.5, 0, {}},
      {"before column 0 on a node row", -0.5, 0.0005, 0, -0.495, 0, {}},
      {"one cell before column 0", -1, 1, 10, 10, 0, {}},
      {"between one and two cells before", -1.5, 1, 10, 9.5, 0, {}},
      {"between one and two cells before, off a row", -1.5, 1.5, 14.5, 14.5, 0, {}},
      {"just short of two cells before", -1.999, 1, 10, 9.001, 0, {}},
      {"two cells before column 0", -2, 1, kDummy, kDummy, 0, {}},
      {"two and a half cells before", -2.5, 1, kDummy, kDummy, 0, {}},
      {"one cell before row 0", 1, -1, 1, 1, 0, {}},
      {"between one and two cells before row 0", 1, -1.5, 1, -4, 0, {}},
      {"two cells before row 0", 1, -2, kDummy, kDummy, 0, {}},
      {"both between one and two cells before", -1.5, -1.5, 0, -5.5, 0, {}},
      {"nearest, between one and two cells before", -1.5, 1.25, 10, 10, 1, {}},
      {"half a cell before row 0", 1, -0.5, 1, -4, 0, {}},
      {"last column is its own neighbour", 3.5, 1.5, 18, 18, 0, {}},
      {"last row is its own neighbour", 1.5, 2.5, 21.5, 21.5, 0, {}},
      {"past the last column", 4, 1, kDummy, kDummy, 0, {}},
      {"past the last row", 1, 3, kDummy, kDummy, 0, {}},
      {"NaN x", nan, 1, kDummy, kDummy, 0, {}},
      {"NaN y", 1, nan, kDummy, kDummy, 0, {}},
      {"nearest, fractions of one half", 1.5, 1.5, 11, 11, 1, {}},
      {"nearest, past one half in x", 1.75, 1.5, 12, 12, 1, {}},
      {"nearest, past one half in y", 1.25, 1.75, 21, 21, 1, {}},
      {"nearest takes a dummy corner", 1.75, 1.25, kDummy, kDummy, 1, {{2, 1}}},
      {"nearest ignores other dummies", 1.25, 1.25, 11, 11, 1, {{2, 2}}},
  };
  // Each case builds a fresh image, so dummies and RENDER from one case never reach the next.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    IMG *img = Small(c.dummies);
    BASEIMG *b = Base(img);
    SetParmL_BASEIMG(b, "RENDER", c.render);
    ASSERT_EQ(sQueryRender_BASEIMG(b), c.render);
    double single = 0, path = 0;
    Both(b, c.u, c.v, &single, &path);
    EXPECT_NEAR(single, c.single, 1e-9);
    EXPECT_NEAR(path, c.path, 1e-9);
    // The same through the image's table.
    const double x = 100.0 + 2.0 * c.u, y = 50.0 + 4.0 * c.v;
    // Slot 27 of the image's table is expected to give exactly what dGetZ gives, including the
    // RENDER setting.
    const double tabled = CallSlot_IMG<27>(img->impl, x, y);
    // NaN never compares equal to itself, so a NaN result is matched by kind rather than by value.
    if (std::isnan(single))
      EXPECT_TRUE(std::isnan(tabled));
    else
      EXPECT_EQ(tabled, single);
  }
}

TEST_F(BaseImgPointsTest, DummyCoordinatesGiveTheDummyAndDoNotSteerThePath) {
  IMG *img = Small();
  BASEIMG *b = Base(img);
  EXPECT_EQ(dGetZ_BASEIMG(b, kDummy, 54.0), kDummy);
  EXPECT_EQ(dGetZ_BASEIMG(b, 102.0, kDummy), kDummy);
  const std::vector<double> x{kDummy, 101.0, 103.0, 102.0, 102.0, 105.0, kDummy};
  const std::vector<double> y{50.0, 52.0, kDummy, 54.0, 58.0, 51.0, 51.0};
  // Every output starts at 7, so a point the path failed to write would show up as 7.
  std::vector<double> z(x.size(), 7.0);
  ASSERT_EQ(sGetZArray_BASEIMG(b, x.data(), y.data(), z.data(), int32_t(x.size())), 0);
  // For example (101, 52) is u = 0.5, v = 0.5, so 0.5 + 5 = 5.5; (105, 51) is u = 2.5, v = 0.25,
  // so 2.5 + 2.5 = 5. Each dummy coordinate yields the dummy only at its own point.
  const std::vector<double> want{kDummy, 5.5, kDummy, 11, 21, 5, kDummy};
  for (size_t i = 0; i < z.size(); ++i) EXPECT_NEAR(z[i], want[i], 1e-12) << i;
  // A count of zero is accepted and succeeds.
  ASSERT_EQ(sGetZArray_BASEIMG(b, x.data(), y.data(), z.data(), 0), 0);
}

// A path along x reads columns, one along y or of one point reads rows:
// over a driver of rows the first makes the image take its grid into the
// pager, the others do not; the values are the same.
TEST_F(BaseImgPointsTest, PathDirectionFollowsTheFirstAndLastValidPoints) {
  std::vector<double> grid;
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 5; ++c) grid.push_back(r * r + 3.0 * c);
  WriteGrid(Path("path.raw"), kDouble_GS, 5, 6, grid);
  struct Case {
    const char *what;
    std::vector<double> x, y;
    int16_t pager;
  } const cases[] = {
      {"along x", {0.5, 1.5, 3.9, 2.2}, {1.2, 1.7, 2.1, 1.9}, 1},
      {"along y", {0.5, 1.5, 1.0}, {0.2, 3.7, 4.6}, 0},
      {"one point", {kDummy, 2.5, kDummy}, {1.0, 3.5, 2.0}, 0},
      {"first and last valid coincide", {1.5, 3.5, 1.5}, {2.5, 0.5, 2.5}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Reopened for each case so that a pager taken by one case cannot affect the next.
    IMG *img = Open(Path("path.raw") + "(TST)", kDouble_GS, 0);
    ASSERT_NE(img, nullptr) << opened_;
    BASEIMG *b = Base(img);
    std::vector<double> z(c.x.size());
    ASSERT_EQ(sGetZArray_BASEIMG(b, c.x.data(), c.y.data(), z.data(), int32_t(z.size())), 0);
    // Only the case whose first and last valid points differ in x takes the pager. The coinciding
    // case counts as one point even though its middle point is elsewhere.
    EXPECT_EQ(sQueryPG_BASEIMG(b), c.pager);
    for (size_t i = 0; i < z.size(); ++i) {
      const double single = dGetZ_BASEIMG(b, c.x[i], c.y[i]);
      EXPECT_NEAR(z[i], single, 1e-12 * std::max(1.0, std::fabs(single))) << i;
    }
    Close(img);
  }
}

TEST_F(BaseImgPointsTest, RandomPointsMatchMapCoordinates) {
  const int32_t nx = 61, ny = 47;
  const IMG_INFO info{2.5, 1.5, 100.0, -40.0, 0.0};
  // Fixed seed, so the grid, the points and the reference file are the same on every run.
  std::mt19937_64 random(20261214);
  std::normal_distribution<double> value(200.0, 1000.0);
  std::vector<double> grid(size_t(nx) * ny);
  for (double &v : grid) v = value(random);
  WriteGrid(Path("random.raw"), kDouble_GS, nx, ny, grid, {0, 1}, info);
  WriteValues(Path("random.grid"), grid);
  // Points range over the whole grid in cell units, up to and including the last column and row.
  std::uniform_real_distribution<double> u(0.0, nx - 1.0), v(0.0, ny - 1.0);
  const int32_t n = 10000;
  std::vector<double> x(n), y(n), xy;
  for (int32_t i = 0; i < n; ++i) {
    x[i] = info.x0 + u(random) * info.dx;
    y[i] = info.y0 + v(random) * info.dy;
    xy.push_back(x[i]);
    xy.push_back(y[i]);
  }
  WriteValues(Path("random.xy"), xy);
  std::ostringstream request;
  request.precision(17);
  request << "bilinear " << Path("random.grid") << " " << nx << " " << ny << " " << Path("random.xy") << " "
          << Path("random.z") << " " << info.x0 << " " << info.y0 << " " << info.dx << " " << info.dy;
  // The reference writes its values to random.z and answers with just their count.
  const std::vector<std::string> answer = Python(ReadFile(kOraclePath), {request.str()});
  ASSERT_EQ(answer, std::vector<std::string>{std::to_string(n)});
  const std::vector<double> want = ReadValues<double>(Path("random.z"));
  ASSERT_EQ(want.size(), size_t(n));

  IMG *img = Open(Path("random.raw") + "(TST)", kDouble_GS, 0);
  ASSERT_NE(img, nullptr) << opened_;
  BASEIMG *b = Base(img);
  // Relative to the largest corner of the cell: a value near 0 between
  // corners of a thousand keeps only the corners' absolute precision.
  auto close = [&](double got, int32_t i) {
    // Cell of the point by truncation; the min below clamps to the last node for points on the
    // last column or row.
    const int32_t c = int32_t((x[i] - info.x0) / info.dx), r = int32_t((y[i] - info.y0) / info.dy);
    double scale = std::fabs(want[i]);
    for (int32_t dr : {0, 1})
      for (int32_t dc : {0, 1})
        scale = std::max(scale, std::fabs(grid[size_t(std::min(r + dr, ny - 1)) * nx + size_t(std::min(c + dc, nx - 1))]));
    // For example, a result near 0.3 between corners of about 1500 is allowed an error up to
    // 1.5e-9.
    return std::fabs(got - want[i]) <= 1e-12 * scale;
  };
  int32_t wrong = 0;
  for (int32_t i = 0; i < n; ++i)
    if (!close(dGetZ_BASEIMG(b, x[i], y[i]), i)) ++wrong;
  EXPECT_EQ(wrong, 0) << "single points";
  // The path in its random order, and sorted along x and along y, so that
  // both line directions are taken; then again with the grid held in the
  // image's pager, whose blocks are read directly.
  std::vector<int32_t> order(n);
  for (int32_t i = 0; i < n; ++i) order[i] = i;
  // Passes 0 to 2 use random order, then sorted by x, then sorted by y, going through the image's
  // lines. Passes 3 to 5 repeat them with the grid held in the pager.
  for (int pass = 0; pass < 6; ++pass) {
    SCOPED_TRACE(pass);
    // Resetting the order makes pass 3 repeat pass 0's random order exactly.
    if (pass == 3) {
      ASSERT_NE(hGethPG_BASEIMG(b), nullptr);
      for (int32_t i = 0; i < n; ++i) order[i] = i;
    }
    if (pass % 3 == 1) std::sort(order.begin(), order.end(), [&](int32_t a, int32_t c) { return x[a] < x[c]; });
    if (pass % 3 == 2) std::sort(order.begin(), order.end(), [&](int32_t a, int32_t c) { return y[a] < y[c]; });
    std::vector<double> px(n), py(n), pz(n);
    for (int32_t i = 0; i < n; ++i) px[i] = x[order[i]], py[i] = y[order[i]];
    // Slot 28 is the path sampler. Its output is in path order, so each result is checked against
    // its point through order[i].
    ASSERT_EQ(CallSlot_IMG<28>(img->impl, px.data(), py.data(), pz.data(), n), 0);
    wrong = 0;
    for (int32_t i = 0; i < n; ++i)
      if (!close(pz[i], order[i])) ++wrong;
    EXPECT_EQ(wrong, 0);
  }
}

TEST_F(BaseImgPointsTest, NodesOfGeoTiffsMatchGdalLocationInfo) {
  // Folder variable set before any GRD image is opened.
  SetVar("QUARLEX2", ZOV_CS_USER_FOLDER);
  const std::string oracle = ReadFile(kOraclePath);
  const int seeds[] = {1, 2};
  std::vector<std::string> make, locate;
  // One "tiff" request per seed; the reference answers each with "nx ny".
  for (int seed : seeds) make.push_back("tiff " + Path("nodes" + std::to_string(seed) + ".tif") + " " + std::to_string(seed));
  const std::vector<std::string> sizes = Python(oracle, make);
  ASSERT_EQ(sizes.size(), make.size());
  std::vector<std::vector<double>> ours(make.size());
  for (size_t k = 0; k < make.size(); ++k) {
    SCOPED_TRACE(make[k]);
    const std::string tif = Words(make[k])[1];
    const std::vector<std::string> size = Words(sizes[k]);
    ASSERT_EQ(size.size(), 2u);
    IMG *img = Open(tif + "(GRD)", kFloat_GS, 0);
    ASSERT_NE(img, nullptr) << opened_;
    BASEIMG *b = Base(img);
    // The GRD driver must report the same size the reference wrote.
    ASSERT_EQ(b->nx, std::stoi(size[0]));
    ASSERT_EQ(b->ny, std::stoi(size[1]));
    std::vector<double> xy;
    for (int32_t r = 0; r < b->ny; ++r)
      for (int32_t c = 0; c < b->nx; ++c) {
        double x = 0, y = 0;
        // Slot 29 gives the position of node (c, r). Sampling there checks the node lookup and the
        // position mapping together.
        ASSERT_EQ(CallSlot_IMG<29>(img->impl, c, r, &x, &y), 0);
        xy.push_back(x);
        xy.push_back(y);
        ours[k].push_back(dGetZ_BASEIMG(b, x, y));
      }
    // Named by index k, not seed, so it matches the order of the answers.
    const std::string points = Path("nodes" + std::to_string(k) + ".xy");
    WriteValues(points, xy);
    locate.push_back("locate " + tif + " " + points);
    Close(img);
  }
  const std::vector<std::string> answers = Python(oracle, locate);
  ASSERT_EQ(answers.size(), locate.size());
  for (size_t k = 0; k < locate.size(); ++k) {
    SCOPED_TRACE(locate[k]);
    const std::vector<std::string> gdal = Words(answers[k]);
    ASSERT_EQ(gdal.size(), ours[k].size());
    int32_t dummies = 0, wrong = 0;
    for (size_t i = 0; i < gdal.size(); ++i) {
      // Compared as float because the image was opened as Float; a GDAL dummy must come back as
      // exactly kDummy.
      const float want = std::stof(gdal[i]);
      if (want == float(kDummy)) {
        ++dummies;
        if (ours[k][i] != kDummy) ++wrong;
      } else if (float(ours[k][i]) != want) {
        ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0);
    // Each test file must hold dummies, so the dummy branch is always exercised.
    EXPECT_GT(dummies, 0);
  }
}

TEST_F(BaseImgPointsTest, NodePositionsFollowTheRotationWarp) {
  IMG *img = Small();
  BASEIMG *b = Base(img);
  double x = 0, y = 0;
  ASSERT_EQ(sGetXY_BASEIMG(b, 3, 2, &x, &y), 0);
  // Unrotated node (3, 2) is at (100 + 2 * 3, 50 + 4 * 2).
  EXPECT_DOUBLE_EQ(x, 106.0);
  EXPECT_DOUBLE_EQ(y, 58.0);
  const IMG_INFO rotated{2.0, 4.0, 100.0, 50.0, 30.0};
  ASSERT_EQ(sSetInfo_BASEIMG(b, &rotated), 0);
  // A nonzero rotation must install a warp in the projection for the rotation to be applied.
  ASSERT_TRUE(fHasWarp_IPJ(b->ipj));
  ASSERT_EQ(sGetXY_BASEIMG(b, 3, 2, &x, &y), 0);
  const double a = 30.0 * M_PI / 180.0;
  // The offsets (6, 8) from the origin are rotated 30 degrees counterclockwise.
  EXPECT_NEAR(x, 100.0 + 6.0 * std::cos(a) - 8.0 * std::sin(a), 1e-9);
  EXPECT_NEAR(y, 50.0 + 6.0 * std::sin(a) + 8.0 * std::cos(a), 1e-9);
  // An image with no projection at all places its nodes unrotated.
  IMG *plain = hCreat_BASEIMG(ap_, kDouble_GS, 1, 2, 2, nullptr, nullptr, 2, 1);
  images_.push_back(plain);
  // No info was set, so the image has no projection at all.
  ASSERT_EQ(Base(plain)->ipj, nullptr);
  ASSERT_EQ(sGetXY_BASEIMG(Base(plain), 1, 1, &x, &y), 0);
  // With no info, node (1, 1) lands at (1, 1): unit spacing from a zero origin.
  EXPECT_EQ(x, 1.0);
  EXPECT_EQ(y, 1.0);
}

TEST_F(BaseImgPointsTest, FileNewer) {
  const std::string a = Path("a.txt"), b = Path("b.txt");
  WriteFile(a, "a");
  WriteFile(b, "b");
  struct Case {
    const char *what;
    long long ta, tb;
    int16_t newer;
  } const cases[] = {
      {"same second", 1700000000, 1700000000, 0},
      {"a a second later", 1700000001, 1700000000, 1},
      {"a a second earlier", 1700000000, 1700000001, 0},
      {"a a day later", 1700086400, 1700000000, 1},
      {"a a year earlier", 1668464000, 1700000000, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Touch sets each file's time in whole seconds; only a strictly later time counts as newer.
    Touch(a, c.ta);
    Touch(b, c.tb);
    EXPECT_EQ(bFileNewer_IMG(a.c_str(), b.c_str()), c.newer);
  }
  // A missing first file is never newer, a missing second file loses to an existing one, and two
  // missing files give 0.
  EXPECT_EQ(bFileNewer_IMG(Path("none").c_str(), b.c_str()), 0);
  EXPECT_EQ(bFileNewer_IMG(a.c_str(), Path("none").c_str()), 1);
  EXPECT_EQ(bFileNewer_IMG(Path("none").c_str(), Path("none2").c_str()), 0);
}

}  // namespace
