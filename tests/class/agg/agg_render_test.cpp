// Aggregate rendering: the layers' lines combined by every render mode and
// colour model against a numpy model, the edges of a start, and the drawing
// into a target (a recording one for the order of its operations, the
// cairo image target read back at 1:1).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../gs/python_oracle.h"
#include "../lay/lay_fixture.h"
#include "agg/agg_line.h"
#include "agg/agg_render.h"
#include "agg/agg_render_local.h"
#include "band/band.h"
#include "ipj/ipj.h"
#include "itr/itr.h"
#include "mm/mm.h"
#include "port/draw/draw_xpd.h"

namespace {

using Image = std::vector<uint8_t>;  // lines of blocks x 32 bytes, one after another

// A target that records its operations and keeps the lines it is given.
struct RecordingTarget {
  int16_t supports = 1;
  int32_t disableAutoscale = 0;
  double clip[4] = {-1e300, -1e300, 1e300, 1e300};
  int32_t width = 0, height = 0;
  int32_t lineBytes = 0;
  std::vector<std::string> calls;
  Image lines;
  std::string removeAtStart;  // a file that goes when the image starts

  int16_t sGetParm(const char *name, int32_t *value) {
    calls.push_back(std::string("parm ") + name);
    *value = disableAutoscale;
    return 0;
  }
  int16_t bSupportsImage() {
    calls.push_back("supports");
    return supports;
  }
  int16_t sClipRect(double rect[4]) {
    calls.push_back("clip");
    rect[0] = std::max(rect[0], clip[0]);
    rect[1] = std::max(rect[1], clip[1]);
    rect[2] = std::min(rect[2], clip[2]);
    rect[3] = std::min(rect[3], clip[3]);
    return 0;
  }
  int16_t sImageSize(const double *, int32_t *w, int32_t *h, int32_t) {
    calls.push_back("size");
    *w = width;
    *h = height;
    return 0;
  }
  int16_t sStartImage(const double *, int32_t w, int32_t h, int32_t) {
    calls.push_back("start " + std::to_string(w) + "x" + std::to_string(h));
    lineBytes = Blocks_AGG(w) * kBlockBytes_AGG;
    if (!removeAtStart.empty()) std::filesystem::remove(removeAtStart);
    return 0;
  }
  int16_t sImageLine(const uint8_t *line) {
    lines.insert(lines.end(), line, line + lineBytes);
    return 0;
  }
  int16_t sEndImage(int32_t abandon) {
    calls.push_back("end " + std::to_string(abandon) + " after " + std::to_string(lines.size() / lineBytes));
    return 0;
  }
};

std::string HexOf(const Image &bytes) { return oracle::Hex(bytes.data(), bytes.size()); }
Image FromHex(const std::string &hex) {
  Image out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

int16_t g_stopAtCheck = -1;  // the stop check (counted from 0) that answers "stop"
int16_t g_checks = 0;
std::vector<std::string> g_progress;  // names and counts reported
int16_t StopCheck(void *, int32_t) { return g_checks++ == g_stopAtCheck; }
int16_t ProgressOn(void *, int16_t) { return 0; }
void ProgressName(void *, int32_t, const char *name, int16_t mode) {
  g_progress.push_back(std::string(name) + " " + std::to_string(mode));
}
void ProgressPercent(void *, int32_t, int16_t percent) { g_progress.push_back(std::to_string(percent) + "%"); }
void ProgressCount(void *, int32_t, int32_t count, int32_t total) {
  g_progress.push_back(std::to_string(count) + "/" + std::to_string(total));
}

class AggRender : public LayTest {
protected:
  void SetUp() override {
    LayTest::SetUp();
    target_ = hCreat_IPJ(ap_);
    ASSERT_NE(target_, nullptr);
    // Lines of two blocks with padding.
    grids_ = RawGrids({"g1.raw", "g2.raw", "g3.raw", "gone.raw"});
  }
  void TearDown() override {
    SetProg_AP(ap_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    OverrideMMX_SYS(-1);
    Destr_IPJ(target_);
    LayTest::TearDown();
  }
  // Raw grids of 13 x 7 Long values in +-2e9 of the band tests' writer,
  // cells of 1 from (10, 20), a tenth missing; their band names.
  std::vector<std::string> RawGrids(const std::vector<std::string> &files) {
    const std::string script = "import sys\nsys.path.insert(0, '" ZOV_FIXTURE_DIR "/../class/gs/comp')\n" +
                               ReadFile(ZOV_FIXTURE_DIR "/../class/band/band_oracle.py");
    std::vector<std::string> requests, names;
    for (size_t i = 0; i < files.size(); ++i) {
      requests.push_back("raw " + Path(files[i]) + " 3 13 7 1 1 10 20 " + std::to_string(i + 1));
      names.push_back(Path(files[i]) + "(TST;parmlist)");
    }
    EXPECT_EQ(Python(script, requests), std::vector<std::string>(files.size(), "ok"));
    return names;
  }
  // A layer over the grid whose transform of the model has eight zones
  // over the grid's values, of colours that differ from layer to layer.
  LAY *Layer(AGG *agg, int16_t model, const std::string &grid) {
    LAY *lay = hCreat_LAY(agg);
    EXPECT_NE(lay, nullptr);
    ITR *itr = hGetITR_LAY(lay);
    EXPECT_EQ(sSetColor_ITR(itr, model), 0);
    EXPECT_EQ(sSetSize_ITR(itr, 8), 0);
    for (int k = 0; k < 8; ++k) {
      itr->colors[k] = (0x9E3779B9u * static_cast<uint32_t>(k + 8 * agg->layerCount + 1) >> 8) | 0x01000000u;
      if (k > 0) itr->levels[k] = -2.0e9 + 5.0e8 * k;
    }
    Reset_ITR(itr);
    EXPECT_NE(hCreat_BAND(lay, grid.c_str()), nullptr);
    return lay;
  }
  // A layer's own lines over the rectangle, in the aggregate's model.
  Image LayerLines(LAY *lay, int16_t aggModel, const double *rect = kRect, int16_t noAutoscale = 0) {
    int16_t model = sQueryColorModel_LAY(lay);
    if (sQueryUseITR_LAY(lay) == 0 || model == 0) model = kRGB_AGG;
    const int32_t bytes = Blocks_AGG(kWidth) * kBlockBytes_AGG;
    Image out(static_cast<size_t>(bytes) * kHeight);
    EXPECT_EQ(sStartRendering_LAY(lay, rect, kWidth, kHeight, target_, noAutoscale), 0);
    for (int32_t y = 0; y < kHeight; ++y) {
      uint8_t *line = &out[static_cast<size_t>(y) * bytes];
      EXPECT_EQ(sNextLine_LAY(lay, reinterpret_cast<uint32_t *>(line)), 0);
      ConvertModelAGG(model, aggModel, line, kWidth);
    }
    EndRendering_LAY(lay);
    return out;
  }
  Image AggLines(AGG *agg) {
    const int32_t bytes = Blocks_AGG(kWidth) * kBlockBytes_AGG;
    Image out(static_cast<size_t>(bytes) * kHeight);
    EXPECT_EQ(sStartRendering_AGG(agg, kRect, kWidth, kHeight, target_, 0), 0) << CheckTopErr_AP(ap_);
    for (int32_t y = 0; y < kHeight; ++y) EXPECT_EQ(sNextLine_AGG(agg, &out[static_cast<size_t>(y) * bytes]), 0);
    EndRendering_AGG(agg);
    return out;
  }
  static void Out(int16_t model, const Image &in, Image *out) {
    out->resize(in.size());
    const int32_t blocks = static_cast<int32_t>(in.size() / kBlockBytes_AGG);
    if (model == kHSV_AGG)
      OutHSVAGG(in.data(), out->data(), blocks);
    else if (model == kCMY_AGG)
      OutCMYAGG(in.data(), out->data(), blocks);
    else
      OutRGBAGG(in.data(), out->data(), blocks);
  }
  static constexpr int32_t kWidth = 13, kHeight = 7;
  static constexpr double kRect[4] = {10, 20, 23, 27};
  IPJ *target_ = nullptr;
  std::vector<std::string> grids_;
};

TEST_F(AggRender, LayersCombineAsTheNumpyModel) {
  struct Case {
    const char *what;
    std::vector<int16_t> layerModels;
    int16_t model;
    int32_t mode;
    int16_t mmx;
  } cases[] = {
      {"one layer as it is", {kRGB_AGG}, kRGB_AGG, 0, 1},
      {"one HSV layer into CMY", {kHSV_AGG}, kCMY_AGG, 1, 1},
      {"two layers summed, packed", {kRGB_AGG, kCMY_AGG}, kRGB_AGG, 0, 1},
      {"two layers summed, scalar", {kRGB_AGG, kRGB_AGG}, kCMY_AGG, 0, 0},
      {"three layers, covered mean", {kHSV_AGG, kRGB_AGG, kCMY_AGG}, kRGB_AGG, 1, 1},
      {"three layers, mean over all", {kRGB_AGG, kRGB_AGG, kRGB_AGG}, kHSV_AGG, 2, 1},
      {"mode 7 sums, packed", {kRGB_AGG, kRGB_AGG, kRGB_AGG}, kRGB_AGG, 7, 1},
      {"mode 7 sums, scalar", {kCMY_AGG, kRGB_AGG, kRGB_AGG}, kCMY_AGG, 7, 0},
  };
  // Each case's layers render alone, then together; one numpy run models
  // every case.
  std::vector<std::string> requests;
  std::vector<Image> got;
  for (const Case &c : cases) {
    OverrideMMX_SYS(c.mmx);
    AGG *agg = hCreat_AGG(ap_);
    ASSERT_NE(agg, nullptr);
    SetModel_AGG(agg, c.model);
    agg->renderMode = c.mode;
    std::string request = std::to_string(c.mode) + " " + std::to_string(c.mmx);
    for (size_t k = 0; k < c.layerModels.size(); ++k)
      request += " " + HexOf(LayerLines(Layer(agg, c.layerModels[k], grids_[k]), c.model));
    requests.push_back(request);
    got.push_back(AggLines(agg));
    Destr_AGG(agg);
  }
  const std::vector<std::string> answers =
      Python(ReadFile(ZOV_FIXTURE_DIR "/../class/agg/agg_render_oracle.py"), requests);
  ASSERT_EQ(answers.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    SCOPED_TRACE(c.what);
    const Image combined = FromHex(answers[i]);
    Image want;
    Out(c.model, combined, &want);
    EXPECT_EQ(HexOf(got[i]), HexOf(want));
    // Packed sums count the covering layers in the coverage.
    uint8_t most = 0;
    for (size_t k = 3; k < combined.size(); k += 4) most = std::max(most, combined[k]);
    if (c.layerModels.size() == 3) {
      EXPECT_EQ(most, c.mode != 1 && c.mode != 2 && c.mmx ? 3 : 1);
    }
  }
}

TEST_F(AggRender, WithoutLayersLinesAreEmpty) {
  // Every pixel, padding too: nothing in HSV and RGB, white without
  // coverage in CMY.
  for (int16_t model : {kHSV_AGG, kRGB_AGG, kCMY_AGG})
    for (int32_t mode : {0, 1, 2}) {
      SetModel_AGG(agg_, model);
      agg_->renderMode = mode;
      const Image got = AggLines(agg_);
      const uint8_t colour = model == kCMY_AGG ? 255 : 0;
      for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], i % 4 == 3 ? 0 : colour) << "model " << model << " mode " << mode << " byte " << i;
    }
}

TEST_F(AggRender, AFailingLayerStartEndsTheStartedOnes) {
  LAY *first = Layer(agg_, kRGB_AGG, grids_[0]);
  // A grid that is not there: the second layer cannot tell how it renders.
  LAY *second = Layer(agg_, kRGB_AGG, Path("none.raw(TST;parmlist)"));
  EXPECT_EQ(sStartRendering_AGG(agg_, kRect, kWidth, kHeight, target_, 0), 1);
  EXPECT_FALSE(Errors().empty());
  EXPECT_EQ(agg_->rendering, 0);
  EXPECT_EQ(agg_->accumulator, nullptr);
  EXPECT_EQ(agg_->composite, nullptr);
  EXPECT_EQ(agg_->layerLine, nullptr);
  for (LAY *lay : {first, second}) {
    EXPECT_EQ(lay->rendering, 0);
    EXPECT_EQ(lay->bands[0]->rendering, 0);
  }
  // A layer without bands fails the start before any layer renders.
  Destr_LAY(second);
  ClearErr_AP(ap_);
  LAY *bare = hCreat_LAY(agg_);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(sStartRendering_AGG(agg_, kRect, kWidth, kHeight, target_, 0), 1);
  EXPECT_EQ(Errors(), std::vector<int16_t>{25308});
  EXPECT_EQ(first->rendering, 0);
  EXPECT_EQ(agg_->rendering, 0);
}

// A band that hands out colours: every pixel but the first red 0x40, green
// 0x80, blue 0xC0.
struct ColourPlugin {
  PLUGIN_BAND ops;
  int32_t width = 0;
  static ColourPlugin *Of(PLUGIN_BAND *self) { return reinterpret_cast<ColourPlugin *>(self); }
  static int16_t Set(PLUGIN_BAND *, const char *, const void *) { return 0; }
  static int16_t Query(PLUGIN_BAND *, double *extent, int32_t, int32_t, IPJ *, int32_t *order, int32_t *swap) {
    extent[0] = extent[1] = 0;
    extent[2] = extent[3] = 100;
    *order = *swap = 0;
    return 0;
  }
  static int16_t Start(PLUGIN_BAND *self, const double *, int32_t width, int32_t, IPJ *, int16_t) {
    Of(self)->width = width;
    return 0;
  }
  static int16_t Next(PLUGIN_BAND *self, uint32_t *row) {
    for (int32_t i = 0; i < Of(self)->width; ++i) row[i] = i == 0 ? 0 : 0x01C08040u;
    return 0;
  }
  static int16_t End(PLUGIN_BAND *) { return 0; }
  ColourPlugin() : ops{Set, Query, Start, Next, End} {}
};

TEST_F(AggRender, AColourBandCombinesAsRGB) {
  // The layer's transform says HSV; its band's colours are RGB all the same.
  LAY *lay = hCreat_LAY(agg_);
  ASSERT_NE(lay, nullptr);
  ASSERT_EQ(sSetColor_ITR(hGetITR_LAY(lay), kHSV_AGG), 0);
  BAND *band = hCreat_BAND(lay, "plugin.grd");
  ASSERT_NE(band, nullptr);
  ColourPlugin plugin;
  band->plugin = band->connected = band->renderModeKnown = 1;
  band->renderMode = 2;
  band->pluginTable = &plugin.ops;
  for (int16_t model : {kRGB_AGG, kCMY_AGG}) {
    SetModel_AGG(agg_, model);
    const Image got = AggLines(agg_);
    const int32_t bytes = Blocks_AGG(kWidth) * kBlockBytes_AGG;
    for (int32_t y = 0; y < kHeight; ++y)
      for (int32_t x = 0; x < bytes / 4; ++x) {
        const uint8_t *p = &got[static_cast<size_t>(y) * bytes + 4 * static_cast<size_t>(x)];
        const bool covered = x > 0 && x < kWidth;
        const std::vector<uint8_t> want = covered ? std::vector<uint8_t>{0xC0, 0x80, 0x40, 1} : std::vector<uint8_t>(4);
        EXPECT_EQ(std::vector<uint8_t>(p, p + 4), want) << model << " " << x << "," << y;
      }
  }
}

TEST_F(AggRender, DisableAutoscaleRendersWithoutRescaling) {
  LAY *lay = Layer(agg_, kRGB_AGG, grids_[0]);
  // Zones far above the data: unrescaled, every value falls into one zone.
  ASSERT_EQ(sLinear_ITR(hGetITR_LAY(lay), 1.0e6, 2.0e6, -1.0e32), 0);
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.AUTORESCALE", "Yes"), 0);
  double extents[4];
  ASSERT_EQ(sQuerySize_AGG(agg_, extents, target_), 0);
  std::vector<std::string> drawn, own;
  for (int16_t disable : {1, 0}) {
    RecordingTarget target;
    target.width = kWidth;
    target.height = kHeight;
    target.disableAutoscale = disable;
    EXPECT_EQ(sRenderTargetAGG(agg_, "grid", &target, target_), 0);
    drawn.push_back(HexOf(target.lines));
    Image lines;
    Out(kRGB_AGG, LayerLines(lay, kRGB_AGG, extents, disable), &lines);
    own.push_back(HexOf(lines));
  }
  EXPECT_EQ(drawn, own);
  EXPECT_NE(drawn[0], drawn[1]);
}

// The drawing into a target: what it is asked, in order, and the lines it
// gets against the aggregate's own.
TEST_F(AggRender, DrawingIntoATarget) {
  Layer(agg_, kRGB_AGG, grids_[0]);
  LAY *failing = nullptr;
  struct Case {
    const char *what;
    int16_t supports;
    double clipXmax;
    int32_t width, height;
    int16_t stopAt;  // stop check answering "stop", -1 none
    bool failStart;
    int16_t status;
    std::vector<std::string> calls;
    int32_t lines;
  } cases[] = {
      {"no raster images", 0, 1e300, 13, 7, -1, false, 0, {"supports"}, 0},
      {"clipped away", 1, 5, 13, 7, -1, false, 0, {"supports", "parm DISABLE_AUTOSCALE", "clip"}, 0},
      {"zero pixels", 1, 1e300, 0, 7, -1, false, 0, {"supports", "parm DISABLE_AUTOSCALE", "clip", "size"}, 0},
      {"whole", 1, 1e300, 13, 23, -1, false, 0,
       {"supports", "parm DISABLE_AUTOSCALE", "clip", "size", "start 13x23", "end 0 after 23"}, 23},
      {"stop before line 10", 1, 1e300, 13, 23, 1, false, 1,
       {"supports", "parm DISABLE_AUTOSCALE", "clip", "size", "start 13x23", "end 1 after 10"}, 10},
      {"failed start", 1, 1e300, 13, 23, -1, true, 1,
       {"supports", "parm DISABLE_AUTOSCALE", "clip", "size", "start 13x23", "end 1 after 0"}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ClearErr_AP(ap_);
    // A second layer whose grid goes between the extents and the start.
    if (c.failStart && !failing) failing = Layer(agg_, kRGB_AGG, grids_[3]);
    g_checks = 0;
    g_stopAtCheck = c.stopAt;
    g_progress.clear();
    SetProg_AP(ap_, nullptr, ProgressOn, ProgressName, ProgressPercent, ProgressCount, StopCheck, nullptr, nullptr,
               nullptr);
    RecordingTarget target;
    target.supports = c.supports;
    target.clip[2] = c.clipXmax;
    target.width = c.width;
    target.height = c.height;
    if (c.failStart) target.removeAtStart = Path("gone.raw");
    EXPECT_EQ(sRenderTargetAGG(agg_, "grid", &target, target_), c.status);
    EXPECT_EQ(target.calls, c.calls);
    EXPECT_EQ(agg_->rendering, 0);
    const int32_t bytes = Blocks_AGG(c.width) * kBlockBytes_AGG;
    ASSERT_EQ(target.lines.size(), static_cast<size_t>(bytes) * c.lines);
    if (c.stopAt >= 0) {
      EXPECT_EQ(Errors(), std::vector<int16_t>{11000});
    }
    if (c.status != 0) {
      EXPECT_FALSE(Errors().empty());
    }
    if (c.lines == 0 || c.status != 0) continue;
    // The name before the first line and again after it, counts before
    // every tenth line, and the end.
    // (The first start caches the grid under a name of its own.)
    ASSERT_FALSE(g_progress.empty());
    EXPECT_EQ(g_progress[0], "Drawing: grid 1");
    const auto first = std::find(g_progress.begin(), g_progress.end(), "0/23");
    EXPECT_EQ(std::vector<std::string>(first, g_progress.end()),
              (std::vector<std::string>{"0/23", "Drawing: grid 1", "10/23", "20/23", "100%"}));
    // The lines are the aggregate's own over the same rectangle.
    double rect[4];
    ASSERT_EQ(sQuerySize_AGG(agg_, rect, target_), 0);
    Image own(target.lines.size());
    ASSERT_EQ(sStartRendering_AGG(agg_, rect, c.width, c.height, target_, 0), 0);
    for (int32_t y = 0; y < c.height; ++y) ASSERT_EQ(sNextLine_AGG(agg_, &own[static_cast<size_t>(y) * bytes]), 0);
    EndRendering_AGG(agg_);
    EXPECT_EQ(HexOf(target.lines), HexOf(own));
  }
}

// The cairo image target read back: at one pixel a cell, every pixel is
// the aggregate's line pixel, the first line at the bottom, covered pixels
// opaque and uncovered ones transparent.
TEST_F(AggRender, TheImageTargetShowsTheLinesAtOneToOne) {
  Layer(agg_, kRGB_AGG, grids_[0]);
  Layer(agg_, kHSV_AGG, grids_[1]);
  agg_->renderMode = 1;
  double extents[4];
  ASSERT_EQ(sQuerySize_AGG(agg_, extents, target_), 0);
  ASSERT_EQ(std::vector<double>(extents, extents + 4), (std::vector<double>{9.5, 19.5, 22.5, 26.5}));
  const int32_t bytes = Blocks_AGG(kWidth) * kBlockBytes_AGG;
  Image lines(static_cast<size_t>(bytes) * kHeight);
  ASSERT_EQ(sStartRendering_AGG(agg_, extents, kWidth, kHeight, target_, 0), 0);
  for (int32_t y = 0; y < kHeight; ++y) ASSERT_EQ(sNextLine_AGG(agg_, &lines[static_cast<size_t>(y) * bytes]), 0);
  EndRendering_AGG(agg_);
  port::draw::Status status;
  auto xpd = port::draw::Xpd::Create(port::draw::Xpd::Kind::Image, "", kWidth, kHeight, extents, 0, &status);
  ASSERT_TRUE(xpd);
  ASSERT_EQ(sRenderXPD_AGG(agg_, "grid", xpd.get(), target_), 0) << CheckTopErr_AP(ap_);
  ASSERT_EQ(xpd->Finish(), port::draw::Status::Ok);
  int32_t covered = 0;
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x) {
      const uint8_t *p = &lines[static_cast<size_t>(kHeight - 1 - y) * bytes + 4 * static_cast<size_t>(x)];
      const uint32_t want = p[3] == 0 ? 0u : 0xFF000000u | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
      covered += p[3] != 0;
      ASSERT_EQ(xpd->Picture()->GetPixel(x, y), want) << x << "," << y;
    }
  EXPECT_GT(covered, 0);
  EXPECT_LT(covered, kWidth * kHeight);
}

}  // namespace
