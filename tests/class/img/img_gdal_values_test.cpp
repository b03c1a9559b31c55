// Values of files GDAL wrote, read through the image layer over the GDAL
// grid driver, against GDAL's own reading: every integer type with values
// at and around its dummy and its limits, with no NoData, with the dummy
// as NoData and with another NoData, a greyscale PNG, files with GDAL's
// exact statistics beside them, and the real types; in the file's own
// type (as the driver hands it out) and as Double.  Output grids of every
// element type, unrotated and rotated, read back by GDAL: values,
// geotransform and coordinate system, with no abnormal-exit report.
#include <cmath>
#include <filesystem>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "baseimg_data_fixture.h"
#include "gs/gs_convert.h"
#include "img/statimg.h"
#include "ipj/ipj.h"
#include "raw_values.h"
#include "zovutil.h"

namespace {

const char kOraclePath[] = ZOV_FIXTURE_DIR "/../class/img/img_values_oracle.py";

struct FileCase {
  const char *kind;    // GDAL's type name, or PNG
  const char *noData;  // "-" for none
  bool stats;          // GDAL's exact statistics stored beside the file
  GS_TYPE own;         // the platform's type of the file's values
  GS_TYPE handedOut;   // what the driver's type query answers
};

// The platform takes a real value as valid only when it is finite, not
// denormal and inside -9.0e31..1.0e32 in the type it is read in; GDAL
// takes every value that is not NoData.
template <typename Real>
bool PlatformValid(Real value, Real lowest, Real highest) {
  if (!std::isfinite(value)) return false;
  if (value != 0 && std::fabs(value) < std::numeric_limits<Real>::min()) return false;
  return value >= lowest && value <= highest;
}

// What the image must give for GDAL's value (NaN: NoData), read as type.
double Expected(double gdal, GS_TYPE own, GS_TYPE read) {
  if (std::isnan(gdal)) return GS_R8DM;
  if (own != kFloat_GS && own != kDouble_GS) return gdal;
  // The Float dummy stays the dummy through any conversion.
  if (own == kFloat_GS && static_cast<float>(gdal) == GS_R4DM) return GS_R8DM;
  if (read == kFloat_GS) {
    const float f = static_cast<float>(gdal);
    return PlatformValid(f, GS_R4MN, GS_R4MX) ? f : GS_R8DM;
  }
  return PlatformValid(gdal, GS_R8MN, GS_R8MX) ? gdal : GS_R8DM;
}

// The dummy of an integer type of at most 32 bits, as a number.
double FileDummy(GS_TYPE type) {
  switch (type) {
    case kUChar_GS: return GS_U1DM;
    case kUShort_GS: return GS_U2DM;
    case kShort_GS: return GS_S2DM;
    case kULong_GS: return GS_U4DM;
    default: return GS_S4DM;
  }
}

class ImgGdalValuesTest : public BaseImgTest {
protected:
  void SetUp() override {
    BaseImgTest::SetUp();
    oracle_ = ReadFile(kOraclePath);
    ASSERT_FALSE(oracle_.empty());
    // The metadata of output grids holds their projections through the
    // object-type table a program registers as it starts.
    ASSERT_EQ(sRegisterStaticModule_SYS(nullptr, pObjectTypeTable_GUI()), 0);
    registered_.push_back(pObjectTypeTable_GUI());
  }
  std::string oracle_;
};

TEST_F(ImgGdalValuesTest, EveryValueCountMinimumAndMaximumAreGdals) {
  const FileCase cases[] = {
      {"Byte", "-", false, kUChar_GS, kShort_GS},
      {"Byte", "255", false, kUChar_GS, kUChar_GS},
      {"Byte", "0", false, kUChar_GS, kShort_GS},
      {"Byte", "-9999", false, kUChar_GS, kShort_GS},
      {"Byte", "-", true, kUChar_GS, kUChar_GS},
      {"PNG", "-", false, kUChar_GS, kShort_GS},
      {"UInt16", "-", false, kUShort_GS, kLong_GS},
      {"UInt16", "65535", false, kUShort_GS, kUShort_GS},
      {"UInt16", "7", false, kUShort_GS, kLong_GS},
      {"Int16", "-", false, kShort_GS, kLong_GS},
      {"Int16", "-32767", false, kShort_GS, kShort_GS},
      {"Int16", "-9999", false, kShort_GS, kLong_GS},
      {"Int16", "-", true, kShort_GS, kShort_GS},
      {"Int32", "-", false, kLong_GS, kXLong_GS},
      {"Int32", "-2147483647", false, kLong_GS, kLong_GS},
      {"Int32", "-9999", false, kLong_GS, kXLong_GS},
      {"UInt32", "-", false, kULong_GS, kXLong_GS},
      {"UInt32", "4294967295", false, kULong_GS, kULong_GS},
      {"UInt32", "0", false, kULong_GS, kXLong_GS},
      {"UInt32", "-", true, kULong_GS, kULong_GS},
      {"Float32", "-", false, kFloat_GS, kFloat_GS},
      {"Float32", "-1e32", false, kFloat_GS, kFloat_GS},
      {"Float32", "-9999", false, kFloat_GS, kFloat_GS},
      {"Float32", "nan", false, kFloat_GS, kFloat_GS},
      {"Float64", "-", false, kDouble_GS, kDouble_GS},
      {"Float64", "-1e32", false, kDouble_GS, kDouble_GS},
      {"Float64", "-9999", false, kDouble_GS, kDouble_GS},
  };
  std::vector<std::string> requests;
  for (size_t k = 0; k < std::size(cases); ++k) {
    const FileCase &c = cases[k];
    const std::string path = Path("f" + std::to_string(k) + (std::strcmp(c.kind, "PNG") == 0 ? ".png" : ".tif"));
    requests.push_back("write " + path + " " + c.kind + " " + c.noData + " " + (c.stats ? "stats" : "plain") + " " +
                       std::to_string(k + 1));
  }
  const std::vector<std::string> answers = Python(oracle_, requests);
  ASSERT_EQ(answers.size(), requests.size());
  for (size_t k = 0; k < std::size(cases); ++k) {
    const FileCase &c = cases[k];
    SCOPED_TRACE(requests[k] + " -> " + answers[k]);
    const std::string path = requests[k].substr(6, requests[k].find(' ', 6) - 6);
    std::istringstream in(answers[k]);
    int32_t nx = 0, ny = 0;
    int64_t count = 0;
    std::string low, high;  // infinities among them
    in >> nx >> ny >> count >> low >> high;
    ASSERT_TRUE(in);
    const double minimum = std::strtod(low.c_str(), nullptr), maximum = std::strtod(high.c_str(), nullptr);
    const std::vector<double> gdal = ReadValues<double>(path + ".values");
    ASSERT_EQ(gdal.size(), size_t(nx) * size_t(ny));
    const bool real = c.own == kFloat_GS || c.own == kDouble_GS;
    for (const GS_TYPE asked : {kFileType_IMG, kDouble_GS}) {
      SCOPED_TRACE(asked == kDouble_GS ? "as Double" : "in the file's type");
      IMG *img = hCreatFile_IMG(ap_, asked, (path + "(GRD)").c_str(), 0);
      ASSERT_NE(img, nullptr) << ::testing::PrintToString(Errors()) << " " << Parm(1) << " " << Parm(2);
      images_.push_back(img);
      EXPECT_EQ(sElementType_IMG(img, 0), c.own);
      const GS_TYPE type = sElementType_IMG(img, 1);
      EXPECT_EQ(type, asked == kDouble_GS ? kDouble_GS : c.handedOut);
      ASSERT_EQ(lNE_IMG(img), nx);
      ASSERT_EQ(lNV_IMG(img), ny);
      VV *row = hCreat_VV(ap_, type, nx);
      ASSERT_NE(row, nullptr);
      int32_t wrong = 0;
      std::string first;
      int64_t valid = 0;
      double low = 0, high = 0;
      for (int32_t y = 0; y < ny; ++y) {
        ASSERT_EQ(sReadV_IMG(img, y, 0, nx, row), 0);
        for (int32_t x = 0; x < nx; ++x) {
          alignas(8) unsigned char element[8];
          GetE_VV(row, x, element);
          const double got = dConvert_GS(element, type);
          const double want = Expected(gdal[size_t(y) * nx + x], c.own, type == kFloat_GS ? kFloat_GS : kDouble_GS);
          if (got != want) {
            if (wrong++ == 0) first = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(got);
          }
          if (want != GS_R8DM) {
            low = valid == 0 ? want : std::min(low, want);
            high = valid == 0 ? want : std::max(high, want);
            ++valid;
          }
        }
      }
      Destr_VV(row);
      EXPECT_EQ(wrong, 0) << "first at " << first;
      // GDAL's own count and range; for the real types those of its values
      // the platform takes as valid.
      if (!real) {
        EXPECT_EQ(valid, count);
        EXPECT_EQ(low, minimum);
        EXPECT_EQ(high, maximum);
      } else {
        EXPECT_LE(valid, count);
      }
      IMG_STATS stats{};
      ASSERT_EQ(sStatistics_IMG(img, &stats, 0), 0) << ::testing::PrintToString(Errors());
      EXPECT_EQ(stats.valid, valid);
      EXPECT_EQ(stats.dummies, int64_t(nx) * ny - valid);
      EXPECT_EQ(stats.minimum, low);
      EXPECT_EQ(stats.maximum, high);
      EXPECT_EQ(Errors(), std::vector<int16_t>{});
    }
  }
}

// An image asked for in the file's own integer type, over a grid the
// driver hands out wider, holds the stored numbers (not values scaled into
// its range): in its own type each of GDAL's values, those the type cannot
// hold as ordinary values the dummy.
TEST_F(ImgGdalValuesTest, AnImageOfTheFilesOwnTypeHoldsTheStoredNumbers) {
  const struct {
    const char *kind;
    GS_TYPE own;
    double lowest, highest;  // its ordinary values
  } cases[] = {
      {"Int16", kShort_GS, GS_S2MN, GS_S2MX},
      {"UInt16", kUShort_GS, 0, GS_U2MX},
      {"Int32", kLong_GS, GS_S4MN, GS_S4MX},
  };
  std::vector<std::string> requests;
  for (size_t k = 0; k < std::size(cases); ++k)
    requests.push_back("write " + Path("own" + std::to_string(k) + ".tif") + " " + cases[k].kind + " - plain " +
                       std::to_string(40 + k));
  const std::vector<std::string> answers = Python(oracle_, requests);
  ASSERT_EQ(answers.size(), requests.size());
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(requests[k]);
    const std::string path = Path("own" + std::to_string(k) + ".tif");
    int32_t nx = 0, ny = 0;
    std::istringstream(answers[k]) >> nx >> ny;
    const std::vector<double> gdal = ReadValues<double>(path + ".values");
    ASSERT_EQ(gdal.size(), size_t(nx) * size_t(ny));
    IMG *img = hCreatFile_IMG(ap_, cases[k].own, (path + "(GRD)").c_str(), 0);
    ASSERT_NE(img, nullptr) << ::testing::PrintToString(Errors());
    images_.push_back(img);
    XGD *xgd = hGethXGD_IMG(img);
    XGD_INFO info{};
    ASSERT_EQ(xgd->sGetInfo(xgd, &info), 0);
    EXPECT_NE(info.type, cases[k].own);  // handed out wider
    double base = -1, mult = -1;
    ASSERT_EQ(sGetScale_IMG(img, &base, &mult), 0);
    EXPECT_EQ(base, 0.0);
    EXPECT_EQ(mult, 1.0);
    VV *row = hCreat_VV(ap_, cases[k].own, nx);
    int32_t wrong = 0;
    for (int32_t y = 0; y < ny; ++y) {
      ASSERT_EQ(sReadV_IMG(img, y, 0, nx, row), 0);
      for (int32_t x = 0; x < nx; ++x) {
        alignas(8) unsigned char element[8];
        GetE_VV(row, x, element);
        const double got = dConvert_GS(element, cases[k].own);
        const double value = gdal[size_t(y) * nx + x];
        const double want = value >= cases[k].lowest && value <= cases[k].highest ? value : GS_R8DM;
        wrong += got != want;
      }
    }
    Destr_VV(row);
    EXPECT_EQ(wrong, 0);
  }
}

// A copy of an integer grid made with the default element type keeps the
// file's type and NoData: GDAL's files of each type, with values at the
// type's dummy and its limits, with and without NoData, copied row by row
// through the image layer, read back by GDAL with the source's type and
// NoData and the same number in every cell.  Where a dummy is written to a
// copy without NoData, the dummy of the file's type becomes its NoData.
TEST_F(ImgGdalValuesTest, ACopyWithTheDefaultTypeKeepsTheFilesTypeNoDataAndEveryValue) {
  const struct {
    const char *kind;
    const char *noData;  // "-" for none
    GS_TYPE own, handedOut;
    bool dummy;  // a dummy written over the first cell
  } cases[] = {
      {"Byte", "-", kUChar_GS, kShort_GS, false},      {"Byte", "0", kUChar_GS, kShort_GS, false},
      {"Byte", "255", kUChar_GS, kUChar_GS, false},    {"Int16", "-", kShort_GS, kLong_GS, false},
      {"Int16", "-9999", kShort_GS, kLong_GS, false},  {"Int16", "-32767", kShort_GS, kShort_GS, false},
      {"UInt16", "-", kUShort_GS, kLong_GS, false},    {"UInt16", "7", kUShort_GS, kLong_GS, false},
      {"UInt32", "-", kULong_GS, kXLong_GS, false},    {"UInt32", "0", kULong_GS, kXLong_GS, false},
      {"Byte", "-", kUChar_GS, kShort_GS, true},       {"UInt16", "-", kUShort_GS, kLong_GS, true},
      {"Int16", "-9999", kShort_GS, kLong_GS, true},   {"UInt32", "-", kULong_GS, kXLong_GS, true},
  };
  std::vector<std::string> writes, sames;
  for (size_t k = 0; k < std::size(cases); ++k) {
    const std::string source = Path("c" + std::to_string(k) + ".tif"), copy = Path("c" + std::to_string(k) + "_copy.tif");
    writes.push_back("write " + source + " " + cases[k].kind + " " + cases[k].noData + " plain " + std::to_string(60 + k));
    sames.push_back("same " + copy + " " + source);
  }
  ASSERT_EQ(Python(oracle_, writes).size(), writes.size());
  std::vector<int> changed(std::size(cases), 0);  // cells whose number the dummy changed
  for (size_t k = 0; k < std::size(cases); ++k) {
    const auto &c = cases[k];
    SCOPED_TRACE(writes[k]);
    IMG *src = hCreatFile_IMG(ap_, kFileType_IMG, (Path("c" + std::to_string(k) + ".tif") + "(GRD)").c_str(), 0);
    ASSERT_NE(src, nullptr) << ::testing::PrintToString(Errors());
    images_.push_back(src);
    EXPECT_EQ(sElementType_IMG(src, 1), c.handedOut);
    EXPECT_EQ(sElementType_IMG(src, 0), c.own);
    EXPECT_EQ(lQuery_IMG(src, 4), c.own);
    const std::string copy = Path("c" + std::to_string(k) + "_copy.tif") + "(GRD)";
    IMG *out = hCreatOutFile_IMG(ap_, kFileType_IMG, nullptr, copy.c_str(), src);
    ASSERT_NE(out, nullptr) << ::testing::PrintToString(Errors()) << " " << Parm(1) << " " << Parm(2);
    EXPECT_EQ(sElementType_IMG(out, 1), c.handedOut);
    EXPECT_EQ(sElementType_IMG(out, 0), c.own);
    VV *row = hCreat_VV(ap_, c.handedOut, 0);
    for (int32_t v = 0; v < lNV_IMG(src); ++v) {
      ASSERT_EQ(sReadV_IMG(src, v, 0, lNE_IMG(src), row), 0);
      if (c.dummy && v == 0) {
        // The cell's number in the copy is the copy's NoData: the
        // source's, or the dummy of the file's type.  It differs from the
        // source's unless the cell was missing there, or held that dummy.
        alignas(8) unsigned char element[8];
        ASSERT_EQ(GetE_VV(row, 0, element), 0);
        const bool missing = sCheckDummy_GS(element, c.handedOut) != 0;
        changed[k] = std::strcmp(c.noData, "-") != 0 ? !missing : dConvert_GS(element, c.handedOut) != FileDummy(c.own);
        Dummy_GS(element, c.handedOut);
        ASSERT_EQ(SetE_VV(row, 0, element), 0);
      }
      ASSERT_EQ(sWriteV_IMG(out, v, 0, lNE_IMG(src), row), 0);
    }
    Destr_VV(row);
    EXPECT_EQ(Errors(), std::vector<int16_t>{}) << Parm(1) << " " << Parm(2);
    // The sources have no coordinate system: the write-back of the copy's
    // metadata at its destruction refuses the empty one, which is ignored.
    Destr_IMG(out);
    ClearErr_AP(ap_);
  }
  const std::vector<std::string> answers = Python(oracle_, sames);
  ASSERT_EQ(answers.size(), sames.size());
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(sames[k] + " -> " + answers[k]);
    std::istringstream in(answers[k]);
    std::string copyType, sourceType, copyNoData, sourceNoData;
    int cells = -1;
    in >> copyType >> sourceType >> copyNoData >> sourceNoData >> cells;
    ASSERT_TRUE(in);
    EXPECT_EQ(copyType, sourceType);
    if (cases[k].dummy && std::strcmp(cases[k].noData, "-") == 0) {
      EXPECT_EQ(copyNoData, std::to_string(static_cast<int64_t>(FileDummy(cases[k].own))));
    } else {
      EXPECT_EQ(copyNoData, sourceNoData);
    }
    EXPECT_EQ(cells, changed[k]);
  }
}

TEST_F(ImgGdalValuesTest, OutputGridsOfEveryTypeAndRotationAreGdals) {
  // A user folder of the test's own, with the coordinate-system tables:
  // abnormal-exit reports would land in its "aborts".
  std::filesystem::create_directories(Path("user"));
  std::filesystem::create_directory_symlink(std::string(ZOV_CS_USER_FOLDER) + "/csv", Path("user/csv"));
  SetVar("QUARLEX2", Path("user").c_str());
  // GDAL's names of the platform's element types 0 to 9.
  const char *const kGdalTypes[10] = {"SignedByte", "UInt16", "Int16",  "Int32",  "Float32",
                                      "Float64",    "Byte",   "UInt32", "Int64", "UInt64"};
  const double rotations[] = {0.0, 30.0, -135.0};
  std::vector<std::string> sources, compares;
  for (double rotation : rotations) {
    const std::string source = Path("s" + std::to_string(sources.size()) + ".tif");
    sources.push_back("source " + source + " 32633 " + std::to_string(rotation) + " " +
                      std::to_string(sources.size() + 1));
  }
  ASSERT_EQ(Python(oracle_, sources), std::vector<std::string>(sources.size(), "ok"));
  VV *row = hCreat_VV(ap_, kDouble_GS, 0);
  for (size_t r = 0; r < std::size(rotations); ++r) {
    const std::string source = Path("s" + std::to_string(r) + ".tif");
    IMG *src = hCreatFile_IMG(ap_, kDouble_GS, (source + "(GRD)").c_str(), 0);
    ASSERT_NE(src, nullptr) << ::testing::PrintToString(Errors());
    images_.push_back(src);
    IMG_INFO place{};
    ASSERT_EQ(sGetInfo_IMG(src, &place), 0);
    EXPECT_NEAR(place.rotation, rotations[r], 1e-9);
    for (GS_TYPE type = 0; type <= 9; ++type) {
      SCOPED_TRACE("rotation " + std::to_string(rotations[r]) + " type " + std::to_string(type));
      const std::string output = Path("o" + std::to_string(r) + "_" + std::to_string(type) + ".tif");
      IMG *out = hCreatOutFile_IMG(ap_, type, nullptr, (output + "(GRD)").c_str(), src);
      ASSERT_NE(out, nullptr) << ::testing::PrintToString(Errors());
      for (int32_t v = 0; v < lNV_IMG(src); ++v) {
        ASSERT_EQ(sReadV_IMG(src, v, 0, lNE_IMG(src), row), 0);
        ASSERT_EQ(sWriteV_IMG(out, v, 0, lNE_IMG(src), row), 0);
      }
      Destr_IMG(out);
      // A write that succeeds leaves nothing on the error stack.
      EXPECT_EQ(Errors(), std::vector<int16_t>{});
      ClearErr_AP(ap_);
      compares.push_back("compare " + output + " " + source + " " + kGdalTypes[type]);
      if (type != kDouble_GS) continue;
      // Read back, the grid has the source's system, rotation included.
      IMG *back = hCreatFile_IMG(ap_, kFileType_IMG, (output + "(GRD)").c_str(), 0);
      ASSERT_NE(back, nullptr) << ::testing::PrintToString(Errors());
      EXPECT_EQ(sElementType_IMG(back, 0), type);
      IPJ *a = hCreat_IPJ(ap_), *b = hCreat_IPJ(ap_);
      ASSERT_EQ(sGetIPJ_IMG(src, a), 0);
      ASSERT_EQ(sGetIPJ_IMG(back, b), 0);
      EXPECT_EQ(fCompare_IPJ(a, b, 0), 1);
      EXPECT_EQ(fHasWarp_IPJ(b), rotations[r] != 0.0 ? 1 : 0);
      Destr_IPJ(a);
      Destr_IPJ(b);
      Destr_IMG(back);
    }
  }
  Destr_VV(row);
  const std::vector<std::string> answers = Python(oracle_, compares);
  ASSERT_EQ(answers.size(), compares.size());
  for (size_t k = 0; k < compares.size(); ++k) {
    SCOPED_TRACE(compares[k] + " -> " + answers[k]);
    std::istringstream in(answers[k]);
    int sameType = 0, sameSrs = 0, sameNoData = 0;
    double transform = -1, values = -1;
    in >> sameType >> transform >> sameSrs >> sameNoData >> values;
    ASSERT_TRUE(in);
    EXPECT_EQ(sameType, 1);
    EXPECT_LE(transform, 1e-6);
    EXPECT_EQ(sameSrs, 1);
    EXPECT_EQ(sameNoData, 1);
    EXPECT_EQ(values, 0.0);
  }
  // No abnormal-exit report, in the user folder or the temporary one.
  for (const char *folder : {"user/aborts", "aborts"}) {
    std::error_code error;
    int reports = 0;
    for (const auto &entry : std::filesystem::directory_iterator(Path(folder), error)) {
      ADD_FAILURE() << entry.path() << ": " << ReadFile(entry.path().string());
      ++reports;
    }
    EXPECT_EQ(reports, 0) << folder;
  }
}

}  // namespace
