// Layer rendering over a raw grid of the band tests' independent writer:
// lines coloured from the oracle's model of the band rows, padding 0; the
// index cache reused without starting the band, rebuilt when the grid's
// time or the transform's zones change, dropped by an abandoned rendering
// and by a change of the automatic rescaling, and not made at 4,000,000
// bytes; the rescaled zones spanning the values in view, with and without
// a cache (numpy's statistics of the band's rows); colour bands' words with
// missing ones transparent; upside-down rows re-ordered through the cache,
// or through a temporary file when no cache can be had, with its progress
// texts, the user's stop and the failures of the file and the band.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "band/band.h"
#include "bf/bf.h"
#include "ipj/ipj.h"
#include "itr/itr.h"
#include "lay_fixture.h"
#include "sys/sys.h"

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

// A grid rendered by its driver whose rows come bottom line first: pixel 0
// of each row is empty, pixel i of the r-th row delivered holds Word(r, i).
// It can fail at a given row.
struct UpsideDownPlugin {
  PLUGIN_BAND ops;
  int32_t width = 0, next = 0, failAt = -1;
  static uint32_t Word(int32_t row, int32_t i) {
    return i == 0 ? 0x80000001u : static_cast<uint32_t>(row + 1) << 16 | static_cast<uint32_t>(i & 0xFFFF);
  }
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
    if (p->next == p->failAt) return 1;
    for (int32_t i = 0; i < p->width; ++i) row[i] = Word(p->next, i);
    ++p->next;
    return 0;
  }
  static int16_t End(PLUGIN_BAND *) { return 0; }
  UpsideDownPlugin() : ops{Set, Query, Start, Next, End} {}
};

// The layer's first band replaced by a connected plug-in grid, as a
// connection leaves it.
class UpsideDownTest : public LayRenderTest {
protected:
  void SetUp() override {
    LayRenderTest::SetUp();
    Destr_BAND(lay_->bands[0]);
    ASSERT_NO_FATAL_FAILURE(PluginBand());
  }
  void PluginBand() {
    band_ = hCreat_BAND(lay_, Path("plugin.grd").c_str());
    ASSERT_NE(band_, nullptr);
    band_->plugin = band_->connected = band_->renderModeKnown = 1;
    band_->renderMode = 2;
    band_->inverted = 1;
    band_->pluginTable = &plugin_.ops;
  }
  // Line j of a rendering of the size: the plug-in's row height - 1 - j,
  // the empty pixel and the padding 0.
  static bool IsLine(const std::vector<uint32_t> &line, int32_t j, int32_t width, int32_t height) {
    for (int32_t i = 0; i < static_cast<int32_t>(line.size()); ++i) {
      const uint32_t want = i == 0 || i >= width ? 0u : UpsideDownPlugin::Word(height - 1 - j, i);
      if (line[static_cast<size_t>(i)] != want) return false;
    }
    return true;
  }
  UpsideDownPlugin plugin_;
  BAND *band_ = nullptr;
};

TEST_F(UpsideDownTest, ReorderedThroughTheCache) {
  const Lines lines = Render(11, 5);
  ASSERT_EQ(lines.size(), 5u);
  for (int32_t j = 0; j < 5; ++j) EXPECT_TRUE(IsLine(lines[static_cast<size_t>(j)], j, 11, 5)) << j;
  EXPECT_EQ(lay_->reverse, 0);
  EXPECT_EQ(lay_->extraction, nullptr);
  ASSERT_NE(lay_->cache, nullptr);
  EXPECT_EQ(band_->rendering, 0);
}

// The progress host of the application: the names and counts reported,
// and a stop requested at a given check.
struct ProgressLog {
  std::vector<std::string> names;
  std::vector<std::pair<int32_t, int32_t>> counts;
  std::vector<int16_t> percents;
  int64_t checks = 0, stopAt = -1;
  static ProgressLog *Of(void *user) { return static_cast<ProgressLog *>(user); }
  static int16_t On(void *, int16_t) { return 0; }
  static void Name(void *user, int32_t, const char *name, int16_t) { Of(user)->names.emplace_back(name); }
  static void Percent(void *user, int32_t, int16_t percent) { Of(user)->percents.push_back(percent); }
  static void Count(void *user, int32_t, int32_t count, int32_t total) { Of(user)->counts.emplace_back(count, total); }
  static int16_t Stop(void *user, int32_t) { return Of(user)->checks++ == Of(user)->stopAt ? 1 : 0; }
};

// A cache of 8190 x 5120 colour pixels (160 MiB) is more than the memory
// pool hands out in one block: the rows go through a temporary file.
class ExtractionTest : public UpsideDownTest {
protected:
  static constexpr int32_t kWidth = 8190, kHeight = 5120;
  void SetUp() override {
    UpsideDownTest::SetUp();
    SetProg_AP(ap_, &log_, ProgressLog::On, ProgressLog::Name, ProgressLog::Percent, ProgressLog::Count, ProgressLog::Stop,
               nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    SetProg_AP(ap_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    UpsideDownTest::TearDown();
  }
  int16_t Start() { return sStartRendering_LAY(lay_, kRect, kWidth, kHeight, target_, 0); }
  // The temporary files of this process in the folder.
  static std::vector<std::string> TempFiles(const std::string &folder) {
    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
      if (entry.path().string().find("_zovtmp") != std::string::npos) files.push_back(entry.path().string());
    return files;
  }
  ProgressLog log_;
};

TEST_F(ExtractionTest, LinesComeFromTheFileTheRightWayUp) {
  ASSERT_EQ(Start(), 0) << CheckTopErr_AP(ap_);
  // The pool's refusal of the cache is no error of the rendering.
  EXPECT_EQ(sNumErrors_AP(ap_), 0);
  EXPECT_EQ(lay_->cache, nullptr);
  ASSERT_NE(lay_->extraction, nullptr);
  EXPECT_EQ(band_->rendering, 0);
  const std::string file = lay_->extraction->pcName();
  EXPECT_EQ(log_.names, std::vector<std::string>({"Extraction through Plugin...",
                                                  "Rendering extracted file from Plugin..."}));
  ASSERT_EQ(log_.counts.size(), static_cast<size_t>(kHeight));
  for (int32_t i = 0; i < kHeight; ++i)
    ASSERT_EQ(log_.counts[static_cast<size_t>(i)], std::make_pair(i, kHeight));
  log_.counts.clear();
  // Every line but the last read back; a stop at the last fails it.
  log_.stopAt = log_.checks + kHeight - 1;
  std::vector<uint32_t> line(8192);
  int32_t wrong = 0;
  for (int32_t j = 0; j < kHeight - 1; ++j) {
    std::fill(line.begin(), line.end(), 0xDEADBEEFu);
    ASSERT_EQ(sNextLine_LAY(lay_, line.data()), 0) << j;
    wrong += IsLine(line, j, kWidth, kHeight) ? 0 : 1;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(sNextLine_LAY(lay_, line.data()), 1);
  EXPECT_EQ(CheckTopErr_AP(ap_), 11000);
  ClearErr_AP(ap_);
  ASSERT_EQ(log_.counts.size(), static_cast<size_t>(kHeight));
  EXPECT_EQ(log_.counts.back(), std::make_pair(kHeight - 1, kHeight));
  EndRendering_LAY(lay_);
  EXPECT_EQ(log_.percents, std::vector<int16_t>{100});
  EXPECT_EQ(lay_->rendering, 0);
  // The file stays with the layer until the next extraction replaces it.
  EXPECT_EQ(std::filesystem::file_size(file), uintmax_t{32768} * kHeight);
  log_.stopAt = -1;
  ASSERT_EQ(Start(), 0) << CheckTopErr_AP(ap_);
  EXPECT_FALSE(std::filesystem::exists(file));
  const std::string second = lay_->extraction->pcName();
  // A file cut short under the rendering fails the line it cannot fill.
  for (int32_t j = 0; j < 3; ++j) ASSERT_EQ(sNextLine_LAY(lay_, line.data()), 0);
  std::filesystem::resize_file(second, uintmax_t{32768} * 3 + 100);
  EXPECT_EQ(sNextLine_LAY(lay_, line.data()), 1);
  EXPECT_EQ(CheckTopErr_AP(ap_), 20654);
  ClearErr_AP(ap_);
  EndRendering_LAY(lay_);
  Destr_LAY(lay_);
  lay_ = nullptr;
  EXPECT_FALSE(std::filesystem::exists(second));
}

TEST_F(ExtractionTest, AFailedExtractionLeavesTheLayerIdle) {
  // A regular file where the temporary folder should be; a temporary
  // folder that fills after a few lines; the plug-in failing; the user's
  // stop.
  struct Case {
    const char *name;
    const char *folder;  // the temporary folder, the test's own when null
    int32_t failAt;
    int64_t stopAt;
    int16_t error;  // the top record: cannot open, cannot write, the grid, cancelled
  } cases[] = {
      {"file", "afile", -1, -1, 21934},
      {"full", "full", -1, -1, 20604},
      {"plug-in", nullptr, 3, -1, 25307},
      {"stop", nullptr, -1, 10, 11000},
  };
  WriteFile(Path("afile"), "x");
  std::filesystem::create_directories(Path("full"));
  const bool mounted = mount("tmpfs", Path("full").c_str(), "tmpfs", 0, "size=64k") == 0;
  struct Unmount {
    std::string path;
    bool mounted;
    ~Unmount() {
      if (mounted) umount(path.c_str());
    }
  } unmount{Path("full"), mounted};
  // The temporary folder as the platform sees it: the process override.
  const char *override = pcGetEnvOverride_SYS("VEVUZID");
  struct Restore {
    std::string saved;
    ~Restore() { SetEnvOverride_SYS(kOverrideVevuzid_SYS, saved.c_str()); }
  } restore{override ? override : ""};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "full" && !mounted) continue;  // mounting needs CAP_SYS_ADMIN
    const std::string folder = c.folder ? Path(c.folder) : root_;
    SetEnvOverride_SYS(kOverrideVevuzid_SYS, folder.c_str());
    Destr_LAY(lay_);
    lay_ = hCreat_LAY(agg_);
    ASSERT_NE(lay_, nullptr);
    ASSERT_NO_FATAL_FAILURE(PluginBand());
    plugin_.failAt = c.failAt;
    log_.checks = 0;
    log_.stopAt = c.stopAt;
    EXPECT_EQ(Start(), 1);
    EXPECT_EQ(CheckTopErr_AP(ap_), c.error);
    ClearErr_AP(ap_);
    EXPECT_EQ(lay_->rendering, 0);
    EXPECT_EQ(band_->rendering, 0);
    EXPECT_EQ(band_->pluginRendering, 0);
    EXPECT_EQ(lay_->line, nullptr);
    EXPECT_EQ(lay_->cache, nullptr);
    EXPECT_EQ(lay_->extracting, 0);
    // Nothing of the failed extraction is left behind.
    EXPECT_EQ(lay_->extraction, nullptr);
    if (std::filesystem::is_directory(folder)) {
      EXPECT_EQ(TempFiles(folder), std::vector<std::string>{});
    }
    // The layer renders again, here through the cache.
    plugin_.failAt = -1;
    log_.stopAt = -1;
    const Lines lines = Render(11, 5);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(IsLine(lines[4], 4, 11, 5));
  }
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

// A double as text that reads back to the same value.
std::string Exact(double value) {
  std::ostringstream text;
  text.precision(17);
  text << value;
  return text.str();
}

// 8000 x 500 index pixels are 4,000,000 bytes: no cache, so the band is
// read once for the statistics (twice for equal areas) and started again
// for the lines.  The model: the band's own rows of the view, their
// statistics from numpy.
class RescaleWithoutCacheTest : public LayRenderTest, public testing::WithParamInterface<int16_t> {};

TEST_P(RescaleWithoutCacheTest, ZonesFitTheValuesInView) {
  constexpr int32_t kW = 8000, kH = 500;
  BAND *band = lay_->bands[0];
  double base = 0, multiplier = 0;
  int16_t single = 0;
  ASSERT_EQ(sStartRendering_BAND(band, kRect, kW, kH, &base, &multiplier, &single, target_), 0);
  std::vector<std::vector<int32_t>> rows(kH, std::vector<int32_t>(kW));
  {
    std::vector<uint32_t> line(kW);
    std::ofstream out(Path("rows.bin"), std::ios::binary);
    for (std::vector<int32_t> &row : rows) {
      ASSERT_EQ(sNextLine_BAND(band, line.data()), 0);
      std::memcpy(row.data(), line.data(), sizeof(int32_t) * kW);
      out.write(reinterpret_cast<const char *>(row.data()), sizeof(int32_t) * kW);
    }
  }
  EndRendering_BAND(band);
  const std::vector<std::string> answer =
      Python("import sys, numpy as np\n"
             "for line in open(sys.argv[1]):\n"
             "    path, base, mult = line.split()\n"
             "    v = np.fromfile(path, dtype='<i4')\n"
             "    d = v[v != -2147483647] / float(mult) + float(base)\n"
             "    q = np.quantile(d, [1 / 3, 2 / 3])\n"
             "    print('%.17g %.17g %.17g %.17g %.17g' % (d.min(), d.max(), d.mean(), q[0], q[1]))\n",
             {Path("rows.bin") + " " + Exact(base) + " " + Exact(multiplier)});
  ASSERT_EQ(answer.size(), 1u);
  double minimum = 0, maximum = 0, mean = 0, third = 0, twoThirds = 0;
  std::istringstream(answer[0]) >> minimum >> maximum >> mean >> third >> twoThirds;
  const double range = maximum - minimum;
  ASSERT_GT(range, 0);
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.AUTORESCALE", "Yes"), 0);
  hGetITR_LAY(lay_)->model = GetParam();
  ASSERT_EQ(sStartRendering_LAY(lay_, kRect, kW, kH, target_, 0), 0) << CheckTopErr_AP(ap_);
  EXPECT_EQ(lay_->cache, nullptr);
  ASSERT_NE(lay_->renderItr, nullptr);
  // The limits of the middle zone.
  const double low = lay_->renderItr->levels[1], high = lay_->renderItr->levels[2];
  switch (GetParam()) {
    case 1:  // linear: thirds of the range
      EXPECT_NEAR(low, minimum + range / 3, range * 1e-9);
      EXPECT_NEAR(high, minimum + 2 * range / 3, range * 1e-9);
      break;
    case 2:  // normal: symmetric about the mean
      EXPECT_NEAR((low + high) / 2, mean, range * 1e-9);
      EXPECT_LT(low, mean);
      break;
    default:  // equal areas: the tertiles, within one of 4096 histogram bins
      EXPECT_NEAR(low, third, range / 4096);
      EXPECT_NEAR(high, twoThirds, range / 4096);
  }
  // The lines: the band's rows coloured through the rescaled zones.
  std::vector<uint32_t> line(kW), want(kW);
  int32_t wrong = 0;
  for (const std::vector<int32_t> &row : rows) {
    ASSERT_EQ(sNextLine_LAY(lay_, line.data()), 0);
    ASSERT_EQ(sLongColor_ITR(lay_->renderItr, want.data(), row.data(), kW), 0);
    wrong += line == want ? 0 : 1;
  }
  EXPECT_EQ(wrong, 0);
  EndRendering_LAY(lay_);
  EXPECT_EQ(lay_->cache, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Methods, RescaleWithoutCacheTest, testing::Values(int16_t{1}, int16_t{2}, int16_t{3}));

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
