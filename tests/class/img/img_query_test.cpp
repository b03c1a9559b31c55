// The image's numbered queries, extents and display range: the table of
// codes with their dummies and truncation, a location that cannot be read
// or is not a number, and GeoTIFFs that GDAL placed and summarised.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "baseimg_data_fixture.h"
#include "img_test_front.h"

namespace {

const char kOraclePath[] = ZOV_FIXTURE_DIR "/../class/img/img_gdal_oracle.py";

class ImgQueryTest : public BaseImgTest {
protected:
  // A 3 by 2 Float image in memory placed by the record.
  IMG *Placed(const IMG_INFO &info) {
    IMG *img = hCreatIMG(ap_, kFloat_GS, 1, 3, 2, nullptr, 1, 2);
    EXPECT_NE(img, nullptr);
    if (img) {
      EXPECT_EQ(CallSlot_IMG<12>(img->impl, int16_t(1)), 0);  // vectors are rows
      EXPECT_EQ(CallSlot_IMG<10>(img->impl, &info), 0);
    }
    return img;
  }
};

TEST_F(ImgQueryTest, CodesAnswerAsLongsAndDoublesAndUnknownOnesGiveDummies) {
  IMG *img = Placed({2.7, 1.5, 10.25, -20.75, -0.5});
  ASSERT_NE(img, nullptr);
  struct Case {
    int32_t code;
    int32_t asLong;
    double asDouble;
  } cases[] = {
      {3, kFloat_GS, kFloat_GS}, {4, kFloat_GS, kFloat_GS}, {6, 1, 1}, {7, 3, 3}, {8, 2, 2}, {9, 2, 2}, {10, 3, 3},
      // Doubles asked as longs are truncated toward zero.
      {11, 10, 10.25}, {12, -20, -20.75}, {13, 2, 2.7}, {14, 1, 1.5}, {15, 0, -0.5},
      {16, 0, 0.0}, {17, 1, 1.0},
      // Codes outside 0..19 have no answer.
      {20, GS_S4DM, GS_R8DM}, {-1, GS_S4DM, GS_R8DM}, {INT32_MIN, GS_S4DM, GS_R8DM}, {INT32_MAX, GS_S4DM, GS_R8DM},
  };
  // A record already on the stack stays, and none is added.
  RegistErr_AP(ap_, 24712, "test");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(lQuery_IMG(img, c.code), c.asLong);
    EXPECT_EQ(dQuery_IMG(img, c.code), c.asDouble);
    int32_t l = 0;
    double d = 0;
    QueryIMG(img, c.code, &l, kLong_GS);
    QueryIMG(img, c.code, &d, kDouble_GS);
    EXPECT_EQ(l, c.asLong);
    EXPECT_EQ(d, c.asDouble);
    EXPECT_EQ(Errors(), std::vector<int16_t>{24712});
  }
  // The flags agree with their own forwarders.
  for (int32_t code : {0, 1, 2, 5, 19}) {
    const int32_t flag = code == 0   ? sQueryWrite_IMG(img)
                         : code == 1 ? sQueryPG_IMG(img)
                         : code == 2 ? sQueryWritePG_IMG(img)
                         : code == 5 ? sQueryRender_IMG(img)
                                     : sQueryReverseLines_IMG(img);
    EXPECT_EQ(lQuery_IMG(img, code), flag) << code;
  }
  Destr_IMG(img);
}

TEST_F(ImgQueryTest, DoublesALongCannotHoldGiveTheLongDummy) {
  const double big = 3.0e9, nan = std::nan("");
  IMG *img = Placed({1, 1, 0, 0, 0});
  ASSERT_NE(img, nullptr);
  TestFront_IMG front;
  front.Install(img);
  front.AnswerInfo({1, 1, big, -big, nan});
  struct Case {
    int32_t code;
    int32_t asLong;
  } cases[] = {{11, GS_S4DM}, {12, GS_S4DM}, {15, GS_S4DM}, {13, 1}};
  for (const Case &c : cases) EXPECT_EQ(lQuery_IMG(img, c.code), c.asLong) << c.code;
  EXPECT_EQ(dQuery_IMG(img, 11), big);
  EXPECT_TRUE(std::isnan(dQuery_IMG(img, 15)));
  EXPECT_TRUE(Errors().empty());
  Destr_IMG(img);
}

TEST_F(ImgQueryTest, AnUnreadableLocationGivesDummiesAndFailedExtentsWithItsRecords) {
  IMG *img = Placed({1, 1, 5, 7, 0});
  ASSERT_NE(img, nullptr);
  TestFront_IMG front;
  front.Install(img);
  front.FailInfo();
  for (int32_t code = 11; code <= 15; ++code) {
    EXPECT_EQ(lQuery_IMG(img, code), GS_S4DM);
    EXPECT_EQ(dQuery_IMG(img, code), GS_R8DM);
  }
  EXPECT_EQ(lQuery_IMG(img, 7), 3);
  EXPECT_TRUE(Errors().empty());
  double extents[4] = {1, 2, 3, 4};
  EXPECT_EQ(sGetExtents_IMG(img, extents), 1);
  EXPECT_EQ(Errors(), std::vector<int16_t>{24712});
  EXPECT_EQ(extents[0], 1);
  EXPECT_EQ(extents[3], 4);
  Destr_IMG(img);
}

TEST_F(ImgQueryTest, ExtentsOfPlacedImagesAndOfLocationsThatAreNotNumbers) {
  const double nan = std::nan("");
  struct Case {
    IMG_INFO info;
    int32_t nx, ny;
    int16_t status;
    double extents[4];
  } cases[] = {
      {{2, 3, 10, 20, 0}, 1, 1, 0, {10, 20, 10, 20}},
      // Up to the rounding of the degree factor.
      {{1, 1, 5, 7, 90}, 3, 2, 0, {4, 7, 5, 9}},
      {{nan, 1, 5, 7, 0}, 3, 2, 1, {-1, -1, -1, -1}},
      {{1, 1, 5, nan, 0}, 3, 2, 1, {-1, -1, -1, -1}},
      {{1, 1, 5, 7, nan}, 1, 1, 1, {-1, -1, -1, -1}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.info.rotation) + " " + std::to_string(c.nx));
    IMG *img = hCreatIMG(ap_, kFloat_GS, 1, c.nx, c.ny, nullptr, 1, 2);
    ASSERT_NE(img, nullptr);
    // The base holds no location that is not a number; a front can answer one.
    TestFront_IMG front;
    front.Install(img);
    front.AnswerInfo(c.info);
    double extents[4] = {-1, -1, -1, -1};
    EXPECT_EQ(sGetExtents_IMG(img, extents), c.status);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(extents[i], c.extents[i], 1e-8) << i;
    EXPECT_EQ(Errors(), c.status ? std::vector<int16_t>{24606} : std::vector<int16_t>{});
    ClearErr_AP(ap_);
    Destr_IMG(img);
  }
}

// Writes rows of a Double image through the handle.
void WriteRows(IMG *img, VV *line, const std::vector<double> &values) {
  const int32_t nx = lNX_IMG(img);
  for (int32_t y = 0; y < lNY_IMG(img); ++y) {
    ASSERT_EQ(Setr_VV(line, 0, nx, values.data() + size_t(y) * size_t(nx), kDouble_GS), 0);
    ASSERT_EQ(sWriteV_IMG(img, y, 0, nx, line), 0);
  }
}

TEST_F(ImgQueryTest, RangesFollowWrittenValuesWithinDisplayableLimits) {
  const double d = GS_R8DM;
  struct Case {
    std::vector<double> values;
    int32_t render;
    double minimum, maximum;
  } cases[] = {
      {{1, 2, 3, 4, 5, 6}, 0, 1, 6},
      {{3.5, 3.5, d, 3.5, d, 3.5}, 0, 3.5, 4.5},
      // No valid value: the statistics give 0 to 1.
      {{d, d, d, d, d, d}, 0, 0, 1},
      // A colour grid is never summarised: all dummies, and -9e31 + 1 is -9e31.
      {{1, 2, 3, 4, 5, 6}, 2, -9e31, -9e31},
  };
  VV *line = hCreat_VV(ap_, kDouble_GS, 3);
  int file = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.values[0]) + " render " + std::to_string(c.render));
    // A grid file keeps its statistics cache in its parameters.
    IMG *img = NewGrid(Path("r" + std::to_string(++file) + ".raw") + "(TST;parmlist)", kDouble_GS, 3, 2);
    ASSERT_NE(img, nullptr);
    if (c.render) SetParmL_IMG(img, "RENDER", c.render);
    // Values written after a first range replace it: every write forgets
    // the cached statistics.
    WriteRows(img, line, {100, 100, 100, 100, 100, 100});
    double minimum = 0, maximum = 0;
    ASSERT_EQ(sRange_IMG(img, &minimum, &maximum), 0);
    WriteRows(img, line, c.values);
    ASSERT_EQ(sRange_IMG(img, &minimum, &maximum), 0);
    EXPECT_EQ(minimum, c.minimum);
    EXPECT_EQ(maximum, c.maximum);
    EXPECT_TRUE(Errors().empty());
    Destr_IMG(img);
  }
  Destr_VV(line);
  // Statistics beyond the dummies, as a cache may hold them, are held to
  // the displayable limits.
  IMG *img = NewGrid(Path("cached.raw") + "(TST;parmlist)", kDouble_GS, 3, 2);
  ASSERT_NE(img, nullptr);
  SetParmL_IMG(img, "NVPTS", 6);
  for (const auto &[name, value] : {std::pair{"ZMIN", -9.5e31}, {"ZMAX", 5e32}, {"ZMEA", 0.0}, {"ZVAR", 1.0}})
    SetParmDIMG(img->impl, name, value);
  double minimum = 0, maximum = 0;
  ASSERT_EQ(sRange_IMG(img, &minimum, &maximum), 0);
  EXPECT_EQ(minimum, -9e31);
  EXPECT_EQ(maximum, 1e32);
  Destr_IMG(img);
}

TEST_F(ImgQueryTest, GeoTiffsAnswerAsGdalPlacesAndSummarisesThem) {
  SetVar("QUARLEX2", ZOV_CS_USER_FOLDER);
  std::vector<std::string> requests;
  for (int seed = 1; seed <= 12; ++seed)
    requests.push_back("place " + Path("p" + std::to_string(seed) + ".tif") + " " + std::to_string(seed));
  const std::vector<std::string> answers = Python(ReadFile(kOraclePath), requests);
  ASSERT_EQ(answers.size(), requests.size());
  for (size_t r = 0; r < requests.size(); ++r) {
    SCOPED_TRACE(requests[r] + " -> " + answers[r]);
    std::istringstream in(answers[r]);
    double gdal[13];
    for (double &v : gdal) in >> v;
    ASSERT_TRUE(in) << answers[r];
    const std::string name = requests[r].substr(6, requests[r].rfind(' ') - 6) + "(GRD)";
    IMG *img = hCreatFile_IMG(ap_, kFileType_IMG, name.c_str(), 0);
    ASSERT_NE(img, nullptr) << CheckTopErr_AP(ap_) << " " << Parm(1) << " " << Parm(2);
    EXPECT_EQ(lQuery_IMG(img, 7), gdal[0]);
    EXPECT_EQ(lQuery_IMG(img, 8), gdal[1]);
    // The location: bottom-left cell centre, sizes and rotation.
    for (int32_t code = 11; code <= 15; ++code) {
      const double want = gdal[code - 9];
      EXPECT_NEAR(dQuery_IMG(img, code), want, 1e-9 * std::max(1.0, std::fabs(want))) << code;
    }
    double extents[4];
    ASSERT_EQ(sGetExtents_IMG(img, extents), 0);
    // The stored degree factor differs from pi/180 in the 11th digit.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(extents[i], gdal[7 + i], 1e-6 * std::max(1.0, std::fabs(gdal[7 + i])));
    double minimum = 0, maximum = 0;
    ASSERT_EQ(sRange_IMG(img, &minimum, &maximum), 0);
    EXPECT_EQ(minimum, gdal[11]);
    EXPECT_EQ(maximum, gdal[12] - gdal[11] <= 1e-30 ? gdal[11] + 1 : gdal[12]);
    Destr_IMG(img);
  }
}

}  // namespace
