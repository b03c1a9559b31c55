// Layer rendering over a raw grid of the band tests' independent writer:
// lines coloured from the oracle's model of the band rows, padding 0; the
// index cache reused without starting the band, rebuilt when the grid's
// time or the transform's zones change, dropped by an abandoned rendering
// and by a change of the automatic rescaling, and not made at 4,000,000
// bytes; the rescaled zones spanning the values in view.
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
  // The band rows the oracle models, coloured through the transform.
  Lines Expected(int32_t width, int32_t height) {
    std::ostringstream request;
    request << "render " << Path("g.raw") << " interp " << kRect[0] << " " << kRect[1] << " " << kRect[2] << " "
            << kRect[3] << " " << width << " " << height << " 0 1 0";
    const std::vector<std::string> answer = Python(script_, {request.str()});
    Lines lines;
    std::istringstream rows(answer.empty() ? "" : answer[0]);
    // The raw grid's scale: base 0, multiplier 1.
    ITR *itr = hGetITR_LAY(lay_);
    EXPECT_EQ(sSetLongZones_ITR(itr, 0, 1, 0), 0);
    for (std::string row; std::getline(rows, row, '|');) {
      std::istringstream values(row);
      std::vector<int32_t> longs;
      for (long long v; values >> v;) longs.push_back(static_cast<int32_t>(v));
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

}  // namespace
