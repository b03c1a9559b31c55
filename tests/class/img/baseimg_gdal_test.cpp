// The file-backed image over the GDAL grid driver against GDAL itself: for
// every element type, the statistics by the line loop and by the pager and
// the range of a GeoTIFF that GDAL wrote match GDAL's exact statistics of
// the same file; a scaled Short grid read as Float equals what
// gdal_translate -unscale makes of it.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "baseimg_data_fixture.h"
#include "img/baseimg_stat.h"
#include "st/st.h"

namespace {

// Path of the Python script that answers the requests below; each call must return exactly one
// answer line per request, which the tests assert before reading any answer.
const char kOraclePath[] = ZOV_FIXTURE_DIR "/../class/img/baseimg_gdal_oracle.py";

// Splits on every separator, so "a  b" split on ' ' gives {"a", "", "b"}; a trailing separator
// adds no empty last part, and empty text gives no parts.
std::vector<std::string> Split(const std::string &text, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  return parts;
}

class BaseImgGdalTest : public BaseImgTest {
protected:
  // An assertion failing here ends the test before its body runs, so every test can rely on the
  // oracle script having been read.
  void SetUp() override {
    BaseImgTest::SetUp();
    SetVar("QUARLEX2", ZOV_CS_USER_FOLDER);
    oracle_ = ReadFile(kOraclePath);
    ASSERT_FALSE(oracle_.empty());
  }
  std::string oracle_;
};

// GDAL's relative agreement for sums formed in another order.
void ExpectClose(double got, double want, const char *what) {
  // The tolerance is relative with a floor of 1: a mean of 2500 may differ by 2.5e-6, while a mean
  // of 0.3 may differ by 1e-9.
  EXPECT_NEAR(got, want, 1e-9 * std::max(1.0, std::fabs(want))) << what;
}

TEST_F(BaseImgGdalTest, StatisticsAndRangeOfEveryTypeMatchGdal) {
  std::vector<std::string> requests;
  // Ten type codes times two seeds give twenty files; code 3 with seed 2 becomes "grid
  // <dir>/g3_2.tif 3 32", the last word being the oracle's seed.
  for (int code = 0; code <= 9; ++code)
    for (int seed : {1, 2})
      requests.push_back("grid " + Path("g" + std::to_string(code) + "_" + std::to_string(seed) + ".tif") + " " +
                         std::to_string(code) + " " + std::to_string(code * 10 + seed));
  const std::vector<std::string> answers = Python(oracle_, requests);
  ASSERT_EQ(answers.size(), requests.size());
  for (size_t r = 0; r < requests.size(); ++r) {
    SCOPED_TRACE(requests[r]);
    // Word 1 is the file path and word 2 the type code, so this only holds while the test folder's
    // path contains no blanks.
    const std::vector<std::string> words = Split(requests[r], ' ');
    const GS_TYPE type = static_cast<GS_TYPE>(std::stoi(words[2]));
    const std::vector<std::string> gdal = Split(answers[r], ' ');
    // The oracle's answer is five blank-separated fields: item count, minimum, maximum, mean and
    // population deviation.
    ASSERT_EQ(gdal.size(), 5u) << answers[r];
    const int64_t count = std::stoll(gdal[0]);
    const double minimum = std::stod(gdal[1]), maximum = std::stod(gdal[2]), mean = std::stod(gdal[3]),
                 deviation = std::stod(gdal[4]);
    const std::string name = words[1] + "(GRD)";
    // The "pager" pass makes the pager before the statistics; the "lines" pass expects the
    // statistics to leave no pager behind.
    for (const char *path : {"lines", "pager"}) {
      SCOPED_TRACE(path);
      IMG *img = Open(name, type, 0);
      ASSERT_NE(img, nullptr) << opened_;
      BASEIMG *b = Base(img);
      ASSERT_EQ(b->elementType, type);
      if (path[0] == 'p') {
        ASSERT_NE(hGethPG_BASEIMG(b), nullptr);
      }
      ST *st = hCreat_ST(ap_);
      ASSERT_EQ(sComputeST_BASEIMG(b, st), 0);
      EXPECT_EQ(sQueryPG_BASEIMG(b), path[0] == 'p' ? 1 : 0);
      ST_INFO info{};
      Get_ST(st, &info);
      EXPECT_EQ(info.items, count);
      EXPECT_EQ(info.minimum, minimum);
      EXPECT_EQ(info.maximum, maximum);
      ExpectClose(info.mean, mean, "mean");
      const double n = static_cast<double>(info.items);
      // The statistics object's variance is rescaled by (n - 1) / n before the root; with n = 4
      // and variance 2 that is sqrt(1.5).
      ExpectClose(std::sqrt(info.variance * (n - 1) / n), deviation, "population deviation");
      Destr_ST(st);
      double lo = 0, hi = 0;
      ASSERT_EQ(sRange_BASEIMG(b, &lo, &hi), 0);
      EXPECT_EQ(lo, minimum);
      EXPECT_EQ(hi, maximum);
      Close(img);
    }
  }
}

TEST_F(BaseImgGdalTest, AScaledShortReadAsFloatEqualsGdalTranslateUnscale) {
  std::vector<std::string> requests;
  for (int seed = 1; seed <= 4; ++seed)
    requests.push_back("unscale " + Path("s" + std::to_string(seed) + ".tif") + " " +
                       Path("u" + std::to_string(seed) + ".tif") + " " + std::to_string(seed));
  const std::vector<std::string> answers = Python(oracle_, requests);
  ASSERT_EQ(answers.size(), requests.size());
  for (size_t r = 0; r < requests.size(); ++r) {
    SCOPED_TRACE(requests[r]);
    // Rows of the unscaled grid are separated by '|', values within a row by blanks, and "D" marks
    // a dummy cell.
    const std::vector<std::string> rows = Split(answers[r], '|');
    IMG *img = Open(Split(requests[r], ' ')[1] + "(GRD)", kFloat_GS, 0);
    ASSERT_NE(img, nullptr) << opened_;
    BASEIMG *b = Base(img);
    // The file stores Shorts while the image reads Floats, so each value read has gone through the
    // grid's scaling.
    ASSERT_EQ(b->storageType, kShort_GS);
    ASSERT_EQ(static_cast<size_t>(b->ny), rows.size());
    for (int32_t y = 0; y < b->ny; ++y) {
      const std::vector<std::string> want = Split(rows[size_t(y)], ' ');
      const std::vector<double> got = Row(b, y);
      ASSERT_EQ(got.size(), want.size());
      for (size_t x = 0; x < got.size(); ++x) {
        if (want[x] == "D") {
          EXPECT_EQ(got[x], GS_R8DM) << y << " " << x;
          continue;
        }
        // The comparison is made in float, within four units in the last place.
        EXPECT_FLOAT_EQ(static_cast<float>(got[x]), std::stof(want[x])) << y << " " << x;
      }
    }
    Close(img);
  }
}

}  // namespace
