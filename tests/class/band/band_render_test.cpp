// Band rendering: rows of ordinary grids against a numpy model of the
// sampling tables and against scipy's bilinear interpolation; the zoom
// rules; plug-in grids rendered natively through a plug-in table; the
// strip layout and orientation codes of re-projected rendering.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "band/band_local.h"
#include "band_fixture.h"
#include "ipj/ipj.h"

namespace {

std::vector<std::string> Split(const std::string &text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

class BandRenderTest : public BandTest {
protected:
  // The rows of a whole rendering, "|"-separated as the oracle gives them.
  std::string Render(BAND *band, const double rect[4], int32_t width, int32_t height, double *base, double *mult,
                     int16_t *single) {
    EXPECT_EQ(sStartRendering_BAND(band, rect, width, height, base, mult, single, target_), 0)
        << CheckTopErr_AP(ap_);
    std::vector<uint32_t> row(static_cast<size_t>((width + 7) / 8 * 8));
    std::string text;
    for (int32_t j = 0; j < height; ++j) {
      EXPECT_EQ(sNextLine_BAND(band, row.data()), 0);
      if (j) text += "|";
      for (int32_t i = 0; i < width; ++i) text += (i ? " " : "") + std::to_string(static_cast<int32_t>(row[i]));
    }
    EndRendering_BAND(band);
    return text;
  }
};

// Random areas over a Long and a scaled Float grid, zoomed in and out:
// every row equals the model of the tables; interpolated rows agree with
// scipy's bilinear interpolation within the fractions' rounding.
TEST_F(BandRenderTest, RowsMatchTheModelAndScipy) {
  struct Grid {
    std::string file;
    int type, nx, ny;
    double dx, dy, x0, y0;
  } grids[] = {{"l.raw", 3, 37, 23, 2.0, 3.0, 10.0, 20.0}, {"f.raw", 4, 40, 30, 1.5, 1.0, -5.0, 7.0}};
  std::mt19937 random(20261214);
  std::vector<std::string> requests;
  std::vector<std::string> got;
  for (size_t g = 0; g < std::size(grids); ++g) {
    const Grid &grid = grids[g];
    const std::string file = RawGrid(grid.file, grid.type, grid.nx, grid.ny, int(g) + 11, grid.dx, grid.dy, grid.x0,
                                 grid.y0);
    const std::string name = file + "(TST;parmlist)";
    BAND *band = hCreat_BAND(Lay(), name.c_str());
    ASSERT_NE(band, nullptr);
    for (int k = 0; k < 6; ++k) {
      std::uniform_real_distribution<double> u(0.0, 1.0);
      const double w = grid.nx * grid.dx, h = grid.ny * grid.dy;
      // Zoomed in (interpolated) for even k, out by more than 2 (nearest)
      // for odd k; the area starts a little outside the grid.
      const int32_t width = 7 + int32_t(u(random) * 20), height = 5 + int32_t(u(random) * 15);
      const double zoom = k % 2 ? 2.5 + u(random) * 2 : 0.1 + u(random) * 0.3;
      const double xmin = grid.x0 - grid.dx * (0.2 + u(random)) + u(random) * w * 0.3;
      const double ymin = grid.y0 - grid.dy * (0.2 + u(random)) + u(random) * h * 0.3;
      const double rect[4] = {xmin, ymin, xmin + width * grid.dx * zoom, ymin + height * grid.dy * zoom};
      double base = 0, mult = 0;
      int16_t single = -1;
      got.push_back(Render(band, rect, width, height, &base, &mult, &single));
      EXPECT_EQ(band->nearest, k % 2) << k;
      EXPECT_EQ(single, grid.type == 4 ? 1 : 0);
      std::ostringstream request;
      request.precision(17);
      request << "render " << file << " " << (k % 2 ? "near" : "interp") << " " << rect[0] << " " << rect[1] << " "
              << rect[2] << " " << rect[3] << " " << width << " " << height << " " << base << " " << mult << " "
              << int(grid.type == 4);
      requests.push_back(request.str());
      if (k % 2 == 0) {
        std::ostringstream scipy;
        scipy.precision(17);
        scipy << "scipy " << file << " " << rect[0] << " " << rect[1] << " " << rect[2] << " " << rect[3] << " "
              << width << " " << height << " " << base << " " << mult;
        requests.push_back(scipy.str());
        got.push_back("");
      }
    }
    Destr_BAND(band);
  }
  const std::vector<std::string> answers = Oracle(requests);
  ASSERT_EQ(answers.size(), requests.size());
  int compared = 0;
  for (size_t i = 0; i < requests.size(); ++i) {
    if (requests[i].rfind("render", 0) == 0) {
      EXPECT_EQ(got[i], answers[i]) << requests[i];
      continue;
    }
    // The scipy rows against the rendering before them.
    const std::vector<std::string> ours = Split(got[i - 1], '|'), theirs = Split(answers[i], '|');
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t r = 0; r < ours.size(); ++r) {
      const std::vector<std::string> a = Split(ours[r], ' '), b = Split(theirs[r], ' ');
      ASSERT_EQ(a.size(), b.size());
      for (size_t c = 0; c < a.size(); ++c) {
        if (b[c] == "-") continue;
        const std::vector<std::string> vt = Split(b[c], ',');
        EXPECT_NEAR(std::stod(a[c]), std::stod(vt[0]), std::stod(vt[1])) << requests[i] << " " << r << " " << c;
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 100);
}

// Renderings out of the band's mapped cache entry, on a table of windows
// and zooms (the grid's corners, the last row and column, beyond them),
// equal the model of the tables.  The view the first rendering makes serves
// the next ones; an entry made again by another band, or a grid written
// anew, between renderings is taken up: the rows follow the entry's file.
TEST_F(BandRenderTest, RenderingsOutOfTheKeptViewMatchTheModel) {
  // 37 x 23 cells of 2 x 3 from (10, 20): edges at x 10 and 84, y 20 and 89.
  const std::string file = RawGrid("v.raw", 3, 37, 23, 31, 2.0, 3.0, 10.0, 20.0);
  const std::string first = RawGrid("v0.raw", 3, 37, 23, 31, 2.0, 3.0, 10.0, 20.0);  // the model's copy
  Touch(file, 1700000000);
  const std::string name = file + "(TST;parmlist)";
  struct Case {
    bool nearest;
    double rect[4];
    int32_t width, height;
  } cases[] = {
      {true, {10, 20, 84, 89}, 12, 7},     // the whole grid
      {true, {60, 70, 84, 89}, 4, 2},      // up to the last row and column
      {true, {70, 80, 94, 99}, 4, 3},      // across them
      {false, {74, 80, 84, 89}, 10, 6},    // zoomed in up to the last row and column
      {false, {8, 17, 20, 29}, 12, 6},     // across the first ones
      {false, {30, 40, 70, 80}, 25, 20},   // inside
  };
  BAND *band = hCreat_BAND(Lay(), name.c_str());
  ASSERT_NE(band, nullptr);
  std::vector<std::string> requests, got;
  auto renderAll = [&](const std::string &model) {
    for (const Case &c : cases) {
      double base = 0, mult = 0;
      got.push_back(Render(band, c.rect, c.width, c.height, &base, &mult, nullptr));
      EXPECT_EQ(band->nearest, c.nearest ? 1 : 0);
      EXPECT_NE(band->view.bytes, nullptr) << "not rendered out of a view";
      std::ostringstream request;
      request.precision(17);
      request << "render " << model << " " << (c.nearest ? "near" : "interp") << " " << c.rect[0] << " "
              << c.rect[1] << " " << c.rect[2] << " " << c.rect[3] << " " << c.width << " " << c.height << " "
              << base << " " << mult << " 0";
      requests.push_back(request.str());
    }
  };
  renderAll(first);
  const unsigned char *view = band->view.bytes;
  const port::FileIdentity identity = band->view.identity;
  renderAll(first);
  EXPECT_EQ(band->view.bytes, view);
  EXPECT_EQ(band->view.identity, identity);
  // Another band over the grid makes the entry again, on a new file.
  BAND *other = hCreat_BAND(Lay(), name.c_str());
  ASSERT_NE(other, nullptr);
  other->target = target_;
  ASSERT_EQ(sVerifyCacheBAND(other), 0);
  other->target = nullptr;
  ASSERT_EQ(sConnectDataBAND(other), 0);
  ASSERT_EQ(sMakeCacheBAND(other), 0);
  Destr_BAND(other);
  renderAll(first);
  EXPECT_NE(band->view.identity.inode, identity.inode);
  // The grid written anew, with other values and a later time.
  RawGrid("v.raw", 3, 37, 23, 32, 2.0, 3.0, 10.0, 20.0);
  Touch(file, 1700003600);
  renderAll(file);
  Destr_BAND(band);
  const std::vector<std::string> answers = Oracle(requests);
  ASSERT_EQ(answers.size(), got.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], answers[i]) << requests[i];
  // The whole grid after it was written anew is another grid.
  EXPECT_NE(got[0], got[3 * std::size(cases)]);
}

// Zoomed out by more than 2 in both directions: nearest; in one only:
// interpolated; render modes 1 and 2 always nearest.
TEST_F(BandRenderTest, ZoomRules) {
  const std::string file = RawGrid("z.raw", 3, 10, 10, 3, 1.0, 1.0, 0.0, 0.0) + "(TST;parmlist)";
  BAND *band = hCreat_BAND(Lay(), file.c_str());
  ASSERT_NE(band, nullptr);
  struct Case {
    double cw, ch;
    int16_t nearest;
  } cases[] = {{2.5, 2.5, 1}, {2.5, 1.0, 0}, {1.0, 2.5, 0}, {2.0, 2.0, 0}, {0.5, 0.5, 0}};
  for (const Case &c : cases) {
    const double rect[4] = {0, 0, 4 * c.cw, 4 * c.ch};
    double base, mult;
    Render(band, rect, 4, 4, &base, &mult, nullptr);
    EXPECT_EQ(band->nearest, c.nearest) << c.cw << " " << c.ch;
  }
  Destr_BAND(band);
}

// Rows read from the grid while rendering from the image (no cache entry
// without a target): consecutive output rows in one grid interval read
// nothing, a step of 1 reads one new row (the old lower row is exchanged),
// a step of 2 reads two.
TEST_F(BandRenderTest, GridRowsReadOncePerInterval) {
  const std::string file = RawGrid("t.raw", 3, 6, 12, 4) + "(TST;parmlist)";
  BAND *band = hCreat_BAND(Lay(), file.c_str());
  ASSERT_NE(band, nullptr);
  struct Case {
    double ch;  // output row height in cells
    int32_t height;
    const char *reads;
  } cases[] = {
      {0.25, 8, "r0 r1 r2 "},         // rows 0 0 0 0 1 1 1 1: one exchange
      {2.0, 3, "r0 r1 r2 r3 r4 r5 "},  // rows 0 2 4: two reads each
      {1.0, 3, "r0 r1 r2 r3 "},        // rows 0 1 2: one read each after the first
  };
  for (const Case &c : cases) {
    const double rect[4] = {0, 0, 6 * 0.5, c.height * c.ch};
    double base, mult;
    ASSERT_EQ(sStartRendering_BAND(band, rect, 6, c.height, &base, &mult, nullptr, nullptr), 0);
    ASSERT_EQ(band->nearest, 0);
    ASSERT_NE(band->xgd, nullptr);
    char trace[256] = "";
    band->xgd->sGetParm(band->xgd, "TRACE", trace, sizeof trace);
    const std::string before = trace;
    std::vector<uint32_t> row(8);
    for (int32_t j = 0; j < c.height; ++j) ASSERT_EQ(sNextLine_BAND(band, row.data()), 0);
    band->xgd->sGetParm(band->xgd, "TRACE", trace, sizeof trace);
    EXPECT_EQ(std::string(trace).substr(before.size()), c.reads) << c.ch;
    EndRendering_BAND(band);
  }
  Destr_BAND(band);
}

// A plug-in table of the test: row r holds pixels r + 1 (red 1 and blue
// 3 in each byte pair), pixel 0 of every row empty; it counts its calls.
struct TestPlugin {
  PLUGIN_BAND ops;
  int32_t width = 0, next = 0, starts = 0, ends = 0, swap = 0, failAt = -1;
  static TestPlugin *Of(PLUGIN_BAND *self) { return reinterpret_cast<TestPlugin *>(self); }
  static int16_t Set(PLUGIN_BAND *, const char *, const void *) { return 0; }
  static int16_t Query(PLUGIN_BAND *self, double *extent, int32_t, int32_t, IPJ *, int32_t *order, int32_t *swap) {
    extent[0] = extent[1] = 0;
    extent[2] = extent[3] = 100;
    *order = 0;
    *swap = Of(self)->swap;
    return 0;
  }
  static int16_t Start(PLUGIN_BAND *self, const double *, int32_t width, int32_t, IPJ *, int16_t) {
    Of(self)->width = width;
    Of(self)->next = 0;
    ++Of(self)->starts;
    return 0;
  }
  static int16_t Next(PLUGIN_BAND *self, uint32_t *row) {
    TestPlugin *p = Of(self);
    if (p->next == p->failAt) return 1;
    for (int32_t i = 0; i < p->width; ++i) row[i] = i == 0 ? 0 : 0x00030201u + uint32_t(p->next) * 0x01000000u;
    ++p->next;
    return 0;
  }
  static int16_t End(PLUGIN_BAND *self) {
    ++Of(self)->ends;
    return 0;
  }
  TestPlugin() : ops{Set, Query, Start, Next, End} {}
};
static_assert(offsetof(TestPlugin, ops) == 0);

TEST_F(BandRenderTest, NativePluginRowsSwapAndEndOnce) {
  for (int32_t swap : {0, 1}) {
    BAND *band = hCreat_BAND(Lay(), "plugin.grd");
    ASSERT_NE(band, nullptr);
    TestPlugin plugin;
    plugin.swap = swap;
    // A connected plug-in grid, as a connection leaves it.
    band->plugin = band->connected = band->renderModeKnown = 1;
    band->renderMode = 2;
    band->pluginTable = &plugin.ops;
    band->swapRedBlue = static_cast<int16_t>(swap);
    const double rect[4] = {0, 0, 10, 10};
    double base = 0, mult = 0;
    int16_t single = 5;
    ASSERT_EQ(sStartRendering_BAND(band, rect, 11, 3, &base, &mult, &single, target_), 0);
    EXPECT_EQ(base, -1.0e32);
    EXPECT_EQ(mult, -1.0e32);
    EXPECT_EQ(single, 0);
    EXPECT_EQ(sQueryRend_BAND(band), 2);
    std::vector<uint32_t> row(16, 0xDEADBEEF);
    for (uint32_t r = 0; r < 3; ++r) {
      ASSERT_EQ(sNextLine_BAND(band, row.data()), 0);
      EXPECT_EQ(row[0], 0u);
      EXPECT_EQ(row[10], (swap ? 0x00010203u : 0x00030201u) + r * 0x01000000u) << r;
      EXPECT_EQ(row[11], 0xDEADBEEFu) << "the row's padding is not touched";
    }
    EXPECT_EQ(plugin.ends, 0);
    EndRendering_BAND(band);
    EXPECT_EQ(plugin.starts, 1);
    EXPECT_EQ(plugin.ends, 1);
    EXPECT_EQ(band->connected, 1);
    Destr_BAND(band);
  }
}

// A footprint rendered into a buffer: rows from the top, or from the last
// row upward when inverted; coloured pixels get top byte 0xFF, empty ones
// stay 0; red and blue exchanged on exactly the footprint's width; the
// plug-in's rendering ended once, also after a row failure.
TEST_F(BandRenderTest, FootprintsRenderedThroughThePlugin) {
  BAND *band = hCreat_BAND(Lay(), "plugin.grd");
  ASSERT_NE(band, nullptr);
  TestPlugin plugin;
  band->pluginTable = &plugin.ops;
  const double rect[4] = {0, 0, 5, 3};
  for (int16_t inverted : {0, 1}) {
    band->inverted = inverted;
    band->swapRedBlue = inverted;  // both ways once
    std::vector<uint32_t> buffer(5 * 3 + 8, 0xDEADBEEFu);
    ASSERT_EQ(sRenderToBufferBAND(band, buffer.data(), 5, 3, rect), 0);
    for (uint32_t r = 0; r < 3; ++r) {
      const uint32_t delivered = inverted ? 2 - r : r;  // the plug-in's row at buffer row r
      const uint32_t colour = (inverted ? 0x00010203u : 0x00030201u) | 0xFF000000u;
      EXPECT_EQ(buffer[r * 5], 0u) << r;
      EXPECT_EQ(buffer[r * 5 + 4], colour | (delivered << 24)) << r;
    }
    EXPECT_EQ(buffer[15], 0xDEADBEEFu) << "written past the footprint";
  }
  EXPECT_EQ(plugin.starts, 2);
  EXPECT_EQ(plugin.ends, 2);
  // A row that fails: status 1, the rendering still ended.
  plugin.failAt = 1;
  std::vector<uint32_t> buffer(5 * 3);
  EXPECT_EQ(sRenderToBufferBAND(band, buffer.data(), 5, 3, rect), 1);
  EXPECT_EQ(plugin.ends, 3);
  ClearErr_AP(ap_);
  Destr_BAND(band);
}

// A re-projected plug-in rendering between two equal systems: strips of
// colours with top byte 1 where the plug-in gave a colour and 0x80000001
// where it gave none; each footprint ends its own rendering and the end of
// the whole rendering calls the plug-in no more.
TEST_F(BandRenderTest, ReprojectedStrips) {
  BAND *band = hCreat_BAND(Lay(), "plugin.grd");
  ASSERT_NE(band, nullptr);
  TestPlugin plugin;
  band->plugin = band->connected = band->renderModeKnown = band->pluginReproject = 1;
  band->renderMode = 2;
  band->pluginTable = &plugin.ops;
  band->imageIpj = hCreat_IPJ(ap_);
  band->reprojTarget = hCreat_IPJ(ap_);
  ASSERT_TRUE(band->imageIpj && band->reprojTarget);
  const double rect[4] = {10, 10, 90, 50};
  double base, mult;
  ASSERT_EQ(sStartRendering_BAND(band, rect, 16, 8, &base, &mult, nullptr, target_), 0) << CheckTopErr_AP(ap_);
  EXPECT_EQ(band->orientation, 0);
  EXPECT_EQ(band->stripRows, 8);
  std::vector<uint32_t> row(16);
  int32_t coloured = 0;
  for (int32_t j = 0; j < 8; ++j) {
    ASSERT_EQ(sNextLine_BAND(band, row.data()), 0) << CheckTopErr_AP(ap_);
    for (uint32_t v : row) {
      EXPECT_TRUE(v == 0x80000001u || (v >> 24) == 1u) << std::hex << v;
      coloured += v != 0x80000001u;
    }
  }
  EXPECT_GT(coloured, 0);
  const int32_t ends = plugin.ends;
  EXPECT_EQ(plugin.starts, ends);
  EXPECT_GE(ends, 1);
  EndRendering_BAND(band);
  EXPECT_EQ(plugin.ends, ends);
  Destr_BAND(band);
}

TEST(BandLayoutTest, StripLayout) {
  struct Case {
    int32_t width, height, rows, tileWidth, across, stripWidth;
  } cases[] = {
      {1000, 700, 700, 1000, 1, 1000},
      {10000, 5000, 800, 800, 13, 10400},
      {8000000, 3, 1, 1, 8000000, 8000000},
      {2000000000, 2, 1, 1, 2000000000, 2000000000},
  };
  for (const Case &c : cases) {
    int32_t rows, tileWidth, across, stripWidth;
    StripLayoutBAND(c.width, c.height, &rows, &tileWidth, &across, &stripWidth);
    EXPECT_EQ(std::vector<int32_t>({rows, tileWidth, across, stripWidth}),
              std::vector<int32_t>({c.rows, c.tileWidth, c.across, c.stripWidth}))
        << c.width << " x " << c.height;
  }
}

TEST(BandLayoutTest, OrientationCodes) {
  const double s[4] = {0, 0, 100, 50};
  const double ll[2] = {0, 0}, lr[2] = {100, 0}, ur[2] = {100, 50}, ul[2] = {0, 50};
  auto corners = [](const double *a, const double *b, const double *c, const double *d) {
    std::vector<double> v{a[0], a[1], b[0], b[1], c[0], c[1], d[0], d[1]};
    return v;
  };
  struct Case {
    std::vector<double> corners;
    int32_t code;
  } cases[] = {
      {corners(ll, lr, ur, ul), 0},
      {corners(lr, ll, ul, ur), 1},  // mirrored in x
      {corners(ul, ur, lr, ll), 2},
      {corners(ur, ul, ll, lr), 3},
      {{0.5, 0.2, 99.6, -0.3, 100.4, 49.8, -0.9, 50.4}, 0},  // within 1 percent
      {{4, 0, 100, 4, 96, 50, 0, 46}, 4},                    // rotated a few degrees
  };
  for (const Case &c : cases) {
    double at[4][2];
    for (int k = 0; k < 4; ++k) at[k][0] = c.corners[2 * k], at[k][1] = c.corners[2 * k + 1];
    EXPECT_EQ(lOrientationBAND(at, s), c.code);
  }
}

}  // namespace
