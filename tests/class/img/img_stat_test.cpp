// The statistics cache of an image: computing and caching, answering from
// the cache, the modes that never compute, the fix-ups of what a cache
// holds, colour images, images without valid values, counts beyond a long,
// a failing computation; and the statistics of GeoTIFFs through the grid
// driver against gdalinfo -stats.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "baseimg_data_fixture.h"
#include "img/statimg.h"
#include "img_front_fixture.h"

namespace {

class ImgStatTest : public BaseImgTest {
protected:
  IMG *Image(const std::vector<double> &values, int32_t nx, int32_t ny, GS_TYPE type = kFloat_GS) {
    const std::string file = Path("g" + std::to_string(serial_++) + ".raw");
    WriteGrid(file, type, nx, ny, values);
    IMG *img = Open(file + "(TST)", type, 2);
    EXPECT_NE(img, nullptr) << opened_;
    return img;
  }
  static int32_t CachedL(IMG *img, const char *name) { return CallSlot_IMG<31>(img->impl, name); }
  static double CachedD(IMG *img, const char *name) { return CallSlot_IMG<30>(img->impl, name); }
  static void Cache(IMG *img, int32_t valid, double minimum, double maximum, double mean, double variance) {
    SetParmL_IMG(img, "NVPTS", valid);
    const double values[4] = {minimum, maximum, mean, variance};
    const char *names[4] = {"ZMIN", "ZMAX", "ZMEA", "ZVAR"};
    for (int i = 0; i < 4; ++i) SetParmDIMG(img->impl, names[i], values[i]);
  }
  int serial_ = 0;
};

void ExpectStats(const IMG_STATS &got, const IMG_STATS &want) {
  EXPECT_EQ(got.valid, want.valid);
  EXPECT_EQ(got.dummies, want.dummies);
  EXPECT_EQ(got.minimum, want.minimum);
  EXPECT_EQ(got.maximum, want.maximum);
  EXPECT_DOUBLE_EQ(got.mean, want.mean);
  EXPECT_DOUBLE_EQ(got.deviation, want.deviation);
}

// Computed once, cached, then answered from the cache; a write's reset
// makes the next mode-0 call compute again, and mode 1 always computes.
TEST_F(ImgStatTest, ModeZeroComputesOnceAndThenAnswersFromTheCache) {
  IMG *img = Image({1, 2, GS_R8DM, 4, 5, 6}, 3, 2);
  CountingFront front;
  front.Install(img);
  ResetStats_IMG(img);
  EXPECT_EQ(CachedL(img, "NVPTS"), GS_S4DM);
  IMG_STATS first{}, second{};
  ASSERT_EQ(sStatistics_IMG(img, &first, 0), 0);
  // Sample deviation of 1, 2, 4, 5, 6: mean 3.6, squares sum 17.2.
  ExpectStats(first, {5, 1, 1, 6, 3.6, std::sqrt(17.2 / 4)});
  EXPECT_EQ(CachedL(img, "NVPTS"), 5);
  EXPECT_DOUBLE_EQ(CachedD(img, "ZVAR"), 17.2 / 4);
  ASSERT_EQ(sStatistics_IMG(img, &second, 0), 0);
  ExpectStats(second, first);
  EXPECT_EQ(front.calls, 1);
  ASSERT_EQ(sStatistics_IMG(img, &second, 1), 0);
  EXPECT_EQ(front.calls, 2);
  ResetStats_IMG(img);
  ASSERT_EQ(sStatistics_IMG(img, &second, 0), 0);
  EXPECT_EQ(front.calls, 3);
  ExpectStats(second, first);
}

// Modes 2 and 3 take the cache as it stands and never compute; mode 0
// computes as soon as one value is missing.  The dummy count is columns x
// rows minus the cached count, whatever the data holds now.
TEST_F(ImgStatTest, TheCacheIsTakenAsItStandsWithItsFixUps) {
  constexpr double D = GS_R8DM;
  constexpr int64_t N = GS_S8DM;
  const struct {
    const char *what;
    int32_t valid;
    double minimum, maximum, mean, variance;
    IMG_STATS want;
  } cases[] = {
      {"empty", GS_S4DM, D, D, D, D, {N, N, D, D, D, 1}},
      {"negative variance", 4, 1, 3, 2, -0.5, {4, 8, 1, 3, 2, 0}},
      {"minimum above maximum", 7, 5, 2, 9, 4, {7, 5, 0, 1, 0.5, 2}},
      {"count beyond the data", 20, 1, 2, 1.5, 0.25, {20, -8, 1, 2, 1.5, 0.5}},
      {"no variance", 3, 1, 2, 1.5, D, {3, 9, 1, 2, 1.5, 1}},
      {"no count", GS_S4DM, 1, 2, 1.5, 1, {N, N, 1, 2, 1.5, 1}},
  };
  IMG *img = Image(std::vector<double>(12, 1.0), 4, 3);
  CountingFront front;
  front.Install(img);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    for (int32_t mode : {2, 3}) {
      Cache(img, c.valid, c.minimum, c.maximum, c.mean, c.variance);
      IMG_STATS got{};
      ASSERT_EQ(sStatistics_IMG(img, &got, mode), 0);
      ExpectStats(got, c.want);
    }
    EXPECT_EQ(front.calls, 0);
  }
  // Complete caches answer mode 0; incomplete ones are computed (12 ones).
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Cache(img, c.valid, c.minimum, c.maximum, c.mean, c.variance);
    const int before = front.calls;
    IMG_STATS got{};
    ASSERT_EQ(sStatistics_IMG(img, &got, 0), 0);
    const bool complete = c.valid != GS_S4DM && c.variance != D;
    EXPECT_EQ(front.calls, before + (complete ? 0 : 1));
    if (complete) {
      ExpectStats(got, c.want);
    } else {
      EXPECT_EQ(got.valid, 12);
      EXPECT_EQ(got.minimum, 1.0);
    }
  }
}

// No valid value gives 0, 1, 0.5, 1 and caches 0 valid values and a
// variance of 1; a single value has no deviation and caches no variance.
TEST_F(ImgStatTest, ImagesWithoutValidValuesOrWithOne) {
  const struct {
    std::vector<double> values;
    IMG_STATS want;
    double variance;
  } cases[] = {
      {{GS_R8DM, GS_R8DM, GS_R8DM, GS_R8DM}, {0, 4, 0, 1, 0.5, 1}, 1.0},
      {{GS_R8DM, 7.5, GS_R8DM, GS_R8DM}, {1, 3, 7.5, 7.5, 7.5, GS_R8DM}, GS_R8DM},
  };
  for (const auto &c : cases) {
    IMG *img = Image(c.values, 2, 2);
    IMG_STATS got{};
    ASSERT_EQ(sStatistics_IMG(img, &got, 1), 0);
    ExpectStats(got, c.want);
    EXPECT_EQ(CachedL(img, "NVPTS"), c.want.valid);
    EXPECT_EQ(CachedD(img, "ZVAR"), c.variance);
    EXPECT_EQ(CachedD(img, "ZMEA"), c.want.mean);
  }
}

// A colour image is never computed: the dummies, plus whatever the cache
// gave before it turned out incomplete, and nothing is cached.
TEST_F(ImgStatTest, AColourImageIsNeverComputed) {
  IMG *img = Image({1, 2, 3, 4}, 2, 2, kLong_GS);
  SetParmL_IMG(img, "RENDER", 2);
  ASSERT_EQ(sQueryRender_IMG(img), 2);
  CountingFront front;
  front.Install(img);
  for (int32_t mode : {0, 1}) {
    ResetStats_IMG(img);
    SetParmL_IMG(img, "NVPTS", 3);
    SetParmDIMG(img->impl, "ZMIN", 0.25);
    IMG_STATS got{};
    ASSERT_EQ(sStatistics_IMG(img, &got, mode), 0);
    if (mode == 0) {
      ExpectStats(got, {3, GS_S8DM, 0.25, GS_R8DM, GS_R8DM, GS_R8DM});
    } else {
      ExpectStats(got, {GS_S8DM, GS_S8DM, GS_R8DM, GS_R8DM, GS_R8DM, GS_R8DM});
    }
    EXPECT_EQ(CachedL(img, "NVPTS"), 3);
    EXPECT_EQ(CachedD(img, "ZMAX"), GS_R8DM);
  }
  EXPECT_EQ(front.calls, 0);
}

// A count beyond a long is reported in full and left out of the cache, so
// that no dummy count is ever derived from a clipped one; a failing
// computation returns 1 with its record and caches nothing.
TEST_F(ImgStatTest, CountsBeyondALongAreNotCachedAndFailuresCacheNothing) {
  IMG *img = Image({1, 2, 3, 4}, 2, 2);
  CountingFront front;
  front.Install(img);
  front.extraValid = int64_t{3000000000};
  IMG_STATS got{};
  ASSERT_EQ(sStatistics_IMG(img, &got, 1), 0);
  EXPECT_EQ(got.valid, 3000000004);
  EXPECT_EQ(CachedL(img, "NVPTS"), GS_S4DM);
  EXPECT_EQ(CachedD(img, "ZMAX"), 4.0);
  ASSERT_EQ(sStatistics_IMG(img, &got, 0), 0);
  EXPECT_EQ(front.calls, 2);

  front.extraValid = 0;
  front.fail = true;
  ResetStats_IMG(img);
  ClearErr_AP(ap_);
  EXPECT_EQ(sStatistics_IMG(img, &got, 0), 1);
  EXPECT_EQ(Errors(), std::vector<int16_t>{24605});
  EXPECT_EQ(CachedL(img, "NVPTS"), GS_S4DM);
  EXPECT_EQ(CachedD(img, "ZMIN"), GS_R8DM);
}

// GeoTIFFs written by GDAL with NoData, read through the grid driver:
// count, minimum, maximum, mean and (population) deviation as gdalinfo
// -stats gives them, answered again from the cache after the grid is
// opened anew.
TEST_F(ImgStatTest, GeoTiffStatisticsMatchGdalinfo) {
  SetVar("QUARLEX2", ZOV_CS_USER_FOLDER);
  const std::string oracle = ReadFile(ZOV_FIXTURE_DIR "/../class/img/img_stat_oracle.py");
  ASSERT_FALSE(oracle.empty());
  std::vector<std::string> requests;
  const GS_TYPE types[] = {kShort_GS, kLong_GS, kFloat_GS, kDouble_GS, kUChar_GS};
  for (GS_TYPE type : types)
    for (int seed : {1})
      requests.push_back(Path("s" + std::to_string(type) + "_" + std::to_string(seed) + ".tif") + " " +
                         std::to_string(type) + " " + std::to_string(type * 10 + seed));
  const std::vector<std::string> answers = Python(oracle, requests);
  ASSERT_EQ(answers.size(), requests.size());
  for (size_t r = 0; r < requests.size(); ++r) {
    SCOPED_TRACE(requests[r]);
    std::istringstream request(requests[r]), answer(answers[r]);
    std::string path;
    int type = 0;
    request >> path >> type;
    int64_t valid = 0, cells = 0;
    double minimum = 0, maximum = 0, mean = 0, deviation = 0;
    ASSERT_TRUE(answer >> valid >> cells >> minimum >> maximum >> mean >> deviation) << answers[r];
    IMG_STATS first{};
    for (int pass = 0; pass < 2; ++pass) {
      IMG *img = Open(path + "(GRD)", static_cast<GS_TYPE>(type), 2);
      ASSERT_NE(img, nullptr) << opened_;
      IMG_STATS got{};
      {
        CountingFront front;
        front.Install(img);
        ASSERT_EQ(sStatistics_IMG(img, &got, 0), 0);
        EXPECT_EQ(front.calls, pass == 0 ? 1 : 0);
      }
      if (pass == 0) {
        first = got;
      } else {
        ExpectStats(got, first);
      }
      EXPECT_EQ(got.valid, valid);
      EXPECT_EQ(got.dummies, cells - valid);
      // gdalinfo gives 14 significant digits; sums in another order agree
      // to about 1e-9.
      EXPECT_NEAR(got.minimum, minimum, 1e-13 * std::fabs(minimum));
      EXPECT_NEAR(got.maximum, maximum, 1e-13 * std::fabs(maximum));
      EXPECT_NEAR(got.mean, mean, 1e-9 * std::max(1.0, std::fabs(mean)));
      const double n = static_cast<double>(got.valid);
      EXPECT_NEAR(std::sqrt(got.deviation * got.deviation * (n - 1) / n), deviation,
                  1e-9 * std::max(1.0, deviation));
      Close(img);
    }
  }
}

}  // namespace
