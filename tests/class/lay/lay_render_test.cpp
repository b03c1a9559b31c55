// Layer rendering over a raw grid of the band tests' independent writer:
// lines coloured from the oracle's model of the band rows, padding 0; the
// index cache reused without starting the band, rebuilt when the grid's
// time or the transform's zones change, dropped by an abandoned rendering
// and by a change of the automatic rescaling, and not made at 4,000,000
// bytes; the rescaled zones spanning the values in view; colour bands'
// words with missing ones transparent; upside-down rows re-ordered.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "band/band.h"
#include "ipj/ipj.h"
#include "itr/itr.h"
#include "lay_fixture.h"

namespace {

using Lines = std::vector<std::vector<uint32_t>>;

class LayRenderTest : public LayTest {
protected:
  void SetUp() override {
    LayTest::SetUp();
    script_ = "import sys\nsys.path.insert(0, '" ZOV_FIXTURE_DIR "/../class/gs/comp')\n" +
              ReadFile(ZOV_FIXTURE_DIR "/../class/band/band_oracle.py");
    target_ = hCreat_IPJ(ap_);
    ASSERT_NE(target_, nullptr);
    ASSERT_EQ(Python(script_, {"raw " + Path("g.raw") + " 3 12 9 1 1 0 0 4"}), std::vector<std::string>{"ok"});
    lay_ = hCreat_LAY(agg_);
    ASSERT_NE(lay_, nullptr);
    ASSERT_NE(hCreat_BAND(lay_, (Path("g.raw") + "(TST;parmlist)").c_str()), nullptr);
    ITR *itr = hGetITR_LAY(lay_);
    itr->colorModel = 2;
    ASSERT_EQ(sSetSize_ITR(itr, 3), 0);
    const uint32_t colours[] = {0x0000FF, 0x00FF00, 0xFF0000};
    for (int k = 0; k < 3; ++k) itr->colors[k] = colours[k] | 0x01000000u;
    itr->levels[1] = -500000000;
    itr->levels[2] = 500000000;
    Reset_ITR(itr);
  }
  void TearDown() override {
    Destr_IPJ(target_);
    LayTest::TearDown();
  }
  // Renders rect at the size, reading count lines (all when -1).
  Lines Render(int32_t width, int32_t height, int16_t noAutoscale = 0, int32_t count = -1) {
    Lines lines;
    EXPECT_EQ(sStartRendering_LAY(lay_, kRect, width, height, target_, noAutoscale), 0) << CheckTopErr_AP(ap_);
    if (!lay_->rendering) return lines;
    started_ = lay_->bands[0]->rendering != 0;
    for (int32_t i = 0; i < (count < 0 ? height : count); ++i) {
      lines.emplace_back((width + 7) / 8 * 8, 0xDEADBEEFu);
      EXPECT_EQ(sNextLine_LAY(lay_, lines.back().data()), 0);
    }
    EndRendering_LAY(lay_);
    return lines;
  }
  // The band rows the oracle models, "|"-separated lines.
  std::vector<std::vector<int32_t>> Rows(const char *mode, int32_t width, int32_t height) {
    std::ostringstream request;
    request << "render " << Path("g.raw") << " " << mode << " " << kRect[0] << " " << kRect[1] << " " << kRect[2] << " "
            << kRect[3] << " " << width << " " << height << " 0 1 0";
    const std::vector<std::string> answer = Python(script_, {request.str()});
    std::vector<std::vector<int32_t>> out;
    std::istringstream rows(answer.empty() ? "" : answer[0]);
    for (std::string row; std::getline(rows, row, '|');) {
      std::istringstream values(row);
      out.emplace_back();
      for (long long v; values >> v;) out.back().push_back(static_cast<int32_t>(v));
      EXPECT_EQ(out.back().size(), static_cast<size_t>(width));
    }
    EXPECT_EQ(out.size(), static_cast<size_t>(height));
    return out;
  }
  // The band rows coloured through the transform.
  Lines Expected(int32_t width, int32_t height) {
    // The raw grid's scale: base 0, multiplier 1.
    ITR *itr = hGetITR_LAY(lay_);
    EXPECT_EQ(sSetLongZones_ITR(itr, 0, 1, 0), 0);
    Lines lines;
    for (const std::vector<int32_t> &longs : Rows("interp", width, height)) {
      lines.emplace_back((width + 7) / 8 * 8, 0u);
      EXPECT_EQ(sLongColor_ITR(itr, lines.back().data(), longs.data(), width), 0);
    }
    return lines;
  }

  static constexpr double kRect[4] = {0, 0, 12, 9};
  std::string script_;
  IPJ *target_ = nullptr;
  LAY *lay_ = nullptr;
  bool started_ = false;
};

TEST_F(LayRenderTest, CacheReusedUntilTheGridOrTheZonesChange) {
  const Lines expected = Expected(13, 7);
  ASSERT_EQ(expected.size(), 7u);
  EXPECT_EQ(Render(13, 7), expected);
  EXPECT_TRUE(started_);
  ASSERT_NE(lay_->cache, nullptr);
  // The same rendering again reads no band line.
  EXPECT_EQ(Render(13, 7), expected);
  EXPECT_FALSE(started_);
  // Another grid time rebuilds the cache.
  Touch(Path("g.raw"), 1700000000);
  EXPECT_EQ(Render(13, 7), expected);
  EXPECT_TRUE(started_);
  EXPECT_EQ(Render(13, 7), expected);
  EXPECT_FALSE(started_);
  // So does an edit of the zones through the layer's transform.
  ITR *itr = hGetITR_LAY(lay_);
  itr->levels[2] = 0;
  Reset_ITR(itr);
  const Lines edited = Expected(13, 7);
  EXPECT_NE(edited, expected);
  EXPECT_EQ(Render(13, 7), edited);
  EXPECT_TRUE(started_);
}

TEST_F(LayRenderTest, ColourBandsDeliverTheirWordsWithMissingOnesTransparent) {
  // The same grid read as colours: its rows as they are, the missing value
  // a pixel without colour, the padding 0.
  Destr_BAND(lay_->bands[0]);
  ASSERT_NE(hCreat_BAND(lay_, (Path("g.raw") + "(TST;parmlist;render=2)").c_str()), nullptr);
  Lines expected;
  bool missing = false;
  for (const std::vector<int32_t> &row : Rows("near", 13, 7)) {
    expected.emplace_back(16, 0u);
    for (size_t i = 0; i < row.size(); ++i) {
      missing |= row[i] == -2147483647;
      expected.back()[i] = row[i] == -2147483647 ? 0u : static_cast<uint32_t>(row[i]);
    }
  }
  EXPECT_TRUE(missing);
  EXPECT_EQ(sQueryUseITR_LAY(lay_), 0);
  EXPECT_EQ(Render(13, 7), expected);
  EXPECT_EQ(lay_->colourMode, 1);
  EXPECT_EQ(lay_->lineSize, 64);
  ASSERT_NE(lay_->cache, nullptr);
  EXPECT_EQ(Render(13, 7), expected);
  EXPECT_FALSE(started_);
}

// A grid rendered by its driver whose rows come bottom line first: row r
// holds r + 1 in its top byte, pixel 0 of each row is empty.
struct UpsideDownPlugin {
  PLUGIN_BAND ops;
  int32_t width = 0, next = 0;
  static UpsideDownPlugin *Of(PLUGIN_BAND *self) { return reinterpret_cast<UpsideDownPlugin *>(self); }
  static int16_t Set(PLUGIN_BAND *, const char *, const void *) { return 0; }
  static int16_t Query(PLUGIN_BAND *, double *extent, int32_t, int32_t, IPJ *, int32_t *order, int32_t *swap) {
    extent[0] = extent[1] = 0;
    extent[2] = extent[3] = 100;
    *order = 1;
    *swap = 0;
    return 0;
  }
  static int16_t Start(PLUGIN_BAND *self, const double *, int32_t width, int32_t, IPJ *, int16_t) {
    Of(self)->width = width;
    Of(self)->next = 0;
    return 0;
  }
  static int16_t Next(PLUGIN_BAND *self, uint32_t *row) {
    UpsideDownPlugin *p = Of(self);
    for (int32_t i = 0; i < p->width; ++i) row[i] = i == 0 ? 0 : 0x00030201u + uint32_t(p->next + 1) * 0x01000000u;
    ++p->next;
    return 0;
  }
  static int16_t End(PLUGIN_BAND *) { return 0; }
  UpsideDownPlugin() : ops{Set, Query, Start, Next, End} {}
};

TEST_F(LayRenderTest, UpsideDownBandsAreReorderedThroughTheCache) {
  Destr_BAND(lay_->bands[0]);
  BAND *band = hCreat_BAND(lay_, Path("plugin.grd").c_str());
  ASSERT_NE(band, nullptr);
  UpsideDownPlugin plugin;
  // A connected plug-in grid, as a connection leaves it.
  band->plugin = band->connected = band->renderModeKnown = 1;
  band->renderMode = 2;
  band->inverted = 1;
  band->pluginTable = &plugin.ops;
  Lines expected;
  for (uint32_t r = 0; r < 5; ++r) {
    expected.emplace_back(16, 0x00030201u + (5 - r) * 0x01000000u);
    expected.back()[0] = 0;
    for (size_t i = 11; i < 16; ++i) expected.back()[i] = 0;
  }
  EXPECT_EQ(Render(11, 5), expected);
  EXPECT_EQ(lay_->reverse, 0);
  EXPECT_EQ(lay_->extraction, nullptr);
  ASSERT_NE(lay_->cache, nullptr);
  EXPECT_EQ(band->rendering, 0);
}

TEST_F(LayRenderTest, AbandonedRenderingKeepsNoCache) {
  const Lines some = Render(13, 7, 0, 3);
  EXPECT_EQ(some.size(), 3u);
  EXPECT_EQ(lay_->cache, nullptr);
  EXPECT_EQ(lay_->bands[0]->rendering, 0);
  EXPECT_EQ(Render(13, 7), Expected(13, 7));
  EXPECT_NE(lay_->cache, nullptr);
}

TEST_F(LayRenderTest, CacheBelowFourMillionBytes) {
  struct Case {
    int32_t width, height;
    bool cache;
  } cases[] = {{8000, 500, false}, {8000, 499, true}, {7993, 500, false}, {7992, 500, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.height);
    ASSERT_EQ(sStartRendering_LAY(lay_, kRect, c.width, c.height, target_, 0), 0);
    EXPECT_EQ(lay_->cache != nullptr, c.cache);
    EndRendering_LAY(lay_);
    EXPECT_EQ(lay_->cache, nullptr);  // abandoned
  }
}

TEST_F(LayRenderTest, AutomaticRescaling) {
  ITR *itr = hGetITR_LAY(lay_);
  itr->model = 1;  // linear
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.AUTORESCALE", "yes"), 0);
  ASSERT_EQ(sStartRendering_LAY(lay_, kRect, 13, 7, target_, 0), 0);
  ASSERT_NE(lay_->renderItr, nullptr);
  EXPECT_EQ(lay_->currentItr, lay_->renderItr);
  // The rescaled zones lie within the values in view, unlike the own ones.
  EXPECT_GT(lay_->renderItr->levels[1], -500000000);
  EXPECT_EQ(lay_->cacheFilling, 0);  // the rescaling completed the cache
  std::vector<uint32_t> line(16);
  for (int i = 0; i < 7; ++i) ASSERT_EQ(sNextLine_LAY(lay_, line.data()), 0);
  EndRendering_LAY(lay_);
  EXPECT_EQ(lay_->renderItr, nullptr);
  EXPECT_EQ(lay_->cacheRescaled, 1);
  ASSERT_NE(lay_->cache, nullptr);
  Render(13, 7);
  EXPECT_FALSE(started_);
  // Switching the setting off drops the cache; so does the no-autoscale
  // flag, without reading the setting.
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.AUTORESCALE", "No"), 0);
  EXPECT_EQ(Render(13, 7), Expected(13, 7));
  EXPECT_TRUE(started_);
  EXPECT_EQ(lay_->cacheRescaled, 0);
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.AUTORESCALE", "Yes"), 0);
  EXPECT_EQ(Render(13, 7, 1), Expected(13, 7));
  EXPECT_FALSE(started_);
  EXPECT_EQ(lay_->cacheRescaled, 0);
}

TEST_F(LayRenderTest, EqualAreaOverOneValue) {
  // A grid of one cell: its low and high limits coincide.
  ASSERT_EQ(Python(script_, {"raw " + Path("one.raw") + " 3 1 1 1 1 0 0 1"}), std::vector<std::string>{"ok"});
  Destr_BAND(lay_->bands[0]);
  ASSERT_NE(hCreat_BAND(lay_, (Path("one.raw") + "(TST;parmlist)").c_str()), nullptr);
  hGetITR_LAY(lay_)->model = 3;  // equal area
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.AUTORESCALE", "Yes"), 0);
  const double rect[4] = {-0.5, -0.5, 0.5, 0.5};
  ASSERT_EQ(sStartRendering_LAY(lay_, rect, 4, 4, target_, 0), 0) << CheckTopErr_AP(ap_);
  ASSERT_NE(lay_->renderItr, nullptr);
  std::vector<uint32_t> line(8), first(8);
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(sNextLine_LAY(lay_, line.data()), 0);
    if (i == 0) first = line;
    EXPECT_EQ(line, first);
  }
  EndRendering_LAY(lay_);
  EXPECT_NE(first[0], 0u) << "the cell (seed 1) holds a value";
}

}  // namespace
