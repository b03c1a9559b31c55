// The file-backed image: creation in memory and over a driver, the driver
// options, the lineage entry of a grid read, location and rotation warp,
// parameters in the block, the driver and the fallback, and the range of a
// new grid.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "baseimg_fixture.h"
#include "gs/gs.h"
#include "ipj/ipj.h"
#include "lineage.h"
#include "pg/pg.h"
#include "reg/reg.h"

namespace {

// Fixture for the image tests: every test starts with a 4 by 3 raw grid "g.raw" in the fixture's
// folder, which Open reaches through the TST driver with a parmlist option.
class BaseImgTest : public ImageTest {
protected:
  // The base fixture's setup runs first, and only then is the grid file written into its folder.
  void SetUp() override {
    ImageTest::SetUp();
    WriteRawGrid(Path("g.raw"), 4, 3);
  }
  // The options go after "parmlist" inside the parentheses, so each must start with ";", as in
  // ";flipwrite=1"; an empty string gives "g.raw(TST;parmlist)". The mode is passed on unchanged;
  // the tests use 0 and 2.
  IMG *Open(const std::string &options, int32_t mode) {
    return hCreatFile_IMG(ap_, kFileType_IMG, (Path("g.raw") + "(TST;parmlist" + options + ")").c_str(), mode);
  }
  // Lists the names of the regular files directly in root_, skipping folders. The names are
  // sorted, so two listings compare equal whatever order the directory gives them in.
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(root_))
      if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// An image made by hCreatIMG with no name has mode 2, and every slot of its table points at its
// BASEIMG. It is writable, has no driver, reports base 0 and multiplier 1, and its pager starts
// with Float dummies. It leaves no file and makes no driver call and no error.
TEST_F(BaseImgTest, AnImageInMemoryIsAWritablePagerOfDummies) {
  // A snapshot of the folder, compared after destruction to show that the memory image wrote
  // nothing.
  const std::vector<std::string> before = Files();
  IMG *img = hCreatIMG(ap_, kFloat_GS, 1, 5, 4, nullptr, 1, 2);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->mode, 2);
  EXPECT_EQ(img->name, nullptr);
  BASEIMG *b = Base(img);
  EXPECT_EQ(static_cast<void *>(b), static_cast<void *>(img->impl));
  for (int32_t k = 0; k < kSlots_IMG; ++k) EXPECT_EQ(img->impl->obj[k], b) << k;
  EXPECT_EQ(sQueryWrite_IMG(img), 1);
  EXPECT_EQ(sQueryKX_IMG(img), 0);
  EXPECT_EQ(hGethXGD_IMG(img), nullptr);
  // Both values start at 7, so the check shows sGetScale_IMG overwriting them with 0 and 1.
  double base = 7, mult = 7;
  EXPECT_EQ(sGetScale_IMG(img, &base, &mult), 0);
  EXPECT_EQ(base, 0.0);
  EXPECT_EQ(mult, 1.0);
  ASSERT_NE(b->pg, nullptr);
  // Only the four corners are checked: rows 0 and 3, columns 0 and 4, each holding the Float dummy
  // -1.0e32.
  for (int32_t row : {0, 3})
    for (int32_t column : {0, 4}) {
      float value = 0;
      ASSERT_EQ(GetE_PG(b->pg, row, column, &value), 0);
      EXPECT_EQ(value, -1.0e32f);
    }
  // No parameter block and no driver: RENDER alone is kept.
  SetParmL_IMG(img, "RENDER", 2);
  // NVPTS is dropped here. The typed getter answers -2147483647, the raw getter fails with -1, and
  // the raw setter still returns 0.
  SetParmL_IMG(img, "NVPTS", 9);
  EXPECT_EQ(b->renderFallback, 2);
  EXPECT_EQ(sQueryRender_IMG(img), 2);
  EXPECT_EQ(lGetParm_BASEIMG(b, "NVPTS"), -2147483647);
  char buffer[8] = {};
  EXPECT_EQ(sGetParm_IMG(img, "NVPTS", buffer, 8), -1);
  EXPECT_EQ(sSetParm_BASEIMG(b, "NVPTS", buffer, 8), 0);
  Destr_IMG(img);
  EXPECT_EQ(Files(), before);
  EXPECT_TRUE(Calls().empty());
  EXPECT_TRUE(Errors().empty());
}

// Stale companions of an earlier n.raw are deleted when NewGrid creates the grid. After Destr_IMG
// a fresh .gi holds four storage entries, and the metadata callback runs once, for n.raw.xml, with
// dataChanged set.
TEST_F(BaseImgTest, ANewGridDeletesTheCompanionsOfAnEarlierFile) {
  WriteFile(Path("n.raw.gi"), "not a storage file");
  WriteFile(Path("n.raw.xml"), "<old/>");
  IMG *img = NewGrid(Path("n.raw") + "(TST;parmlist)", kFloat_GS, 3, 2);
  ASSERT_NE(img, nullptr) << ::testing::PrintToString(Errors());
  EXPECT_FALSE(Exists(Path("n.raw.gi")));
  EXPECT_FALSE(Exists(Path("n.raw.xml")));
  EXPECT_EQ(Base(img)->changed, 1);
  EXPECT_EQ(Base(img)->newGrid, 1);
  Destr_IMG(img);
  // The new grid has its own companion, and its user metadata is written.
  EXPECT_EQ(OleList(Path("n.raw.gi")), "embededfiles ipj meta_ext reg");
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].xml, "n.raw.xml");
  EXPECT_TRUE(Calls()[0].dataChanged);
}

// In mode 0 the source map gains the grid's path, as UTF-16, with value 4. In mode 2 it stays
// empty. Each pass has its own StackLineage, so entries do not carry over.
TEST_F(BaseImgTest, AGridReadEntersTheLineageOnlyInModeZero) {
  for (int32_t mode : {0, 2}) {
    StackLineage lineage(u"test process");
    IMG *img = Open("", mode);
    ASSERT_NE(img, nullptr);
    Destr_IMG(img);
    std::map<std::u16string, int32_t> expected;
    if (mode == 0) expected[wsFromUTF8_GS(Path("g.raw").c_str())] = 4;
    EXPECT_EQ(lineage.mapSources, expected) << mode;
  }
}

// readorwrite and order_write each count 1 only in mode 2. flipwrite counts only for exactly 1, in
// either mode; 2 and -1 give 0. nextVector and readWriteMode stay 0 in every case.
TEST_F(BaseImgTest, DriverWriteOptionsCountAsTheyShould) {
  struct Case {
    const char *options;
    int32_t mode;
    int16_t readOrWrite, orderWrite, flipWrite;
  } cases[] = {
      {"", 2, 0, 0, 0},
      {";readorwrite=5;order_write=3", 2, 1, 1, 0},
      // Only a writable driver is asked for its write options.
      {";readorwrite=5;order_write=3", 0, 0, 0, 0},
      {";flipwrite=1", 2, 0, 0, 1},
      {";flipwrite=1", 0, 0, 0, 1},
      {";flipwrite=2", 2, 0, 0, 0},
      {";flipwrite=-1", 2, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.options) + " mode " + std::to_string(c.mode));
    IMG *img = Open(c.options, c.mode);
    ASSERT_NE(img, nullptr);
    BASEIMG *b = Base(img);
    EXPECT_EQ(b->readOrWrite, c.readOrWrite);
    EXPECT_EQ(b->orderWrite, c.orderWrite);
    EXPECT_EQ(b->nextVector, 0);
    EXPECT_EQ(sQueryReverseLines_IMG(img), c.flipWrite);
    EXPECT_EQ(b->readWriteMode, 0);
    Destr_IMG(img);
  }
}

// FORCEXML is matched in any case and follows the value set, 1 then 0. CHANGEDXML set to 0 still
// leaves changedXml at 1. Under none of the four spellings does the name reach the block, and the
// raw getter fails for each.
TEST_F(BaseImgTest, XmlFlagsAreKeptOutOfTheBlockAndTheDriver) {
  IMG *img = Open("", 2);
  ASSERT_NE(img, nullptr);
  BASEIMG *b = Base(img);
  SetParmL_BASEIMG(b, "FORCEXML", 1);
  EXPECT_EQ(b->forceXml, 1);
  SetParmL_BASEIMG(b, "forcexml", 0);
  EXPECT_EQ(b->forceXml, 0);
  SetParmL_BASEIMG(b, "ChangedXml", 0);
  EXPECT_EQ(b->changedXml, 1);
  for (const char *name : {"FORCEXML", "forcexml", "CHANGEDXML", "ChangedXml"}) {
    EXPECT_EQ(hFind_REG(b->parms, name), nullptr) << name;
    char raw[4];
    EXPECT_NE(sGetParm_BASEIMG(b, name, raw, 4), 0) << name;
  }
  Destr_IMG(img);
}

// The raw setter sends ZMIN to the driver, so the raw getter reads back 3.5. The typed getter
// reads only the block and gives the dummy -1.0e32. The reverse holds for ZMAX. COLORDATA was
// never set and gives -2147483647.
TEST_F(BaseImgTest, TypedParametersUseTheBlockAloneWhenThereIsOne) {
  IMG *img = Open("", 2);
  ASSERT_NE(img, nullptr);
  BASEIMG *b = Base(img);
  const double zmin = 3.5;
  ASSERT_EQ(sSetParm_BASEIMG(b, "ZMIN", &zmin, 8), 0);  // the driver knows it now
  double raw = 0;
  ASSERT_EQ(sGetParm_BASEIMG(b, "ZMIN", &raw, 8), 0);
  EXPECT_EQ(raw, 3.5);
  EXPECT_EQ(dGetParm_BASEIMG(b, "ZMIN"), -1.0e32);
  SetParmD_BASEIMG(b, "ZMAX", 9.25);
  EXPECT_EQ(dGetParm_BASEIMG(b, "ZMAX"), 9.25);
  EXPECT_EQ(sGetParm_BASEIMG(b, "ZMAX", &raw, 8), 1);  // not the driver's
  SetParmL_BASEIMG(b, "NVPTS", 12);
  EXPECT_EQ(lGetParm_BASEIMG(b, "NVPTS"), 12);
  EXPECT_EQ(lGetParm_BASEIMG(b, "COLORDATA"), -2147483647);
  Destr_IMG(img);
}

// With the block emptied, sSetBASEIMG returns 0 for all four names but stores only render and
// TrendCoef, which the upper-case names then find. LOC_DX and BANDNAME are not stored.
TEST_F(BaseImgTest, TheCompanionLoaderCallbackTakesOnlyItsNames) {
  IMG *img = Open("", 2);
  ASSERT_NE(img, nullptr);
  BASEIMG *b = Base(img);
  sClear_REG(b->parms);
  const int32_t four = 4;
  const double eight = 8.5;
  EXPECT_EQ(sSetBASEIMG(b, "render", &four, 4), 0);
  EXPECT_EQ(sSetBASEIMG(b, "TrendCoef", &eight, 8), 0);
  EXPECT_EQ(sSetBASEIMG(b, "LOC_DX", &eight, 8), 0);
  EXPECT_EQ(sSetBASEIMG(b, "BANDNAME", "B1", 3), 0);
  EXPECT_EQ(lGetParm_BASEIMG(b, "RENDER"), 4);
  EXPECT_EQ(dGetParm_BASEIMG(b, "TRENDCOEF"), 8.5);
  EXPECT_EQ(hFind_REG(b->parms, "LOC_DX"), nullptr);
  EXPECT_EQ(hFind_REG(b->parms, "BANDNAME"), nullptr);
  Destr_IMG(img);
}

// Rotation 30 builds a warp and 0 removes it. A step whose first field is 0, or whose second is
// -1, fails with status 1 and error 24654, and it leaves the earlier warp and infoChanged at 0.
TEST_F(BaseImgTest, LocationChangesRebuildTheRotationWarp) {
  IMG *img = Open("", 2);
  ASSERT_NE(img, nullptr);
  BASEIMG *b = Base(img);
  struct Step {
    IMG_INFO info;
    int16_t status;
    int16_t warp;
    std::vector<int16_t> errors;
  } steps[] = {
      {{2, 2, 100, 200, 30}, 0, 1, {}},
      {{2, 2, 100, 200, 0}, 0, 0, {}},
      {{2, 2, 100, 200, 30}, 0, 1, {}},
      {{0, 2, 100, 200, 0}, 1, 1, {24654}},  // refused before anything changes
      {{2, -1, 100, 200, 0}, 1, 1, {24654}},
      {{2, 2, 100, 200, 0}, 0, 0, {}},
  };
  for (const Step &s : steps) {
    SCOPED_TRACE(s.info.rotation);
    // infoChanged is reset before each step, so the check below sees only this step's effect.
    b->infoChanged = 0;
    EXPECT_EQ(sSetInfo_BASEIMG(b, &s.info), s.status);
    EXPECT_EQ(Errors(), s.errors);
    ClearErr_AP(ap_);
    EXPECT_EQ(fHasWarp_IPJ(b->ipj), s.warp);
    EXPECT_EQ(b->infoChanged, s.status ? 0 : 1);
    if (!s.status) {
      double rotation = 0;
      // A successful step stores its rotation in the block under LOC_ROT.
      EXPECT_EQ(sGetdouble_REG(b->parms, "LOC_ROT", &rotation), 0);
      EXPECT_EQ(rotation, s.info.rotation);
    }
  }
  // A rotated grid's element 500 along x lies on the rotated axis.
  const IMG_INFO rotated{2, 2, 100, 200, 30};
  ASSERT_EQ(sSetInfo_BASEIMG(b, &rotated), 0);
  double x = 100 + 1000, y = 200, z = 0;
  ASSERT_EQ(sConvertWarpFor_IPJ(b->ipj, &x, &y, &z), 0);
  EXPECT_NEAR(x, 100 + 1000 * std::cos(M_PI / 6), 1e-6);
  EXPECT_NEAR(y, 200 + 1000 * std::sin(M_PI / 6), 1e-6);
  Destr_IMG(img);
  // The location reached the driver when the image closed.
  IMG *again = Open(";hasnoproj", 0);
  ASSERT_NE(again, nullptr);
  IMG_INFO info{};
  EXPECT_EQ(sGetInfo_IMG(again, &info), 0);
  EXPECT_EQ(info.rotation, 30);
  EXPECT_EQ(info.x0, 100);
  Destr_IMG(again);
}

// Float and Long ranges set no stored scaling, while Short 0..1000 and Char -5..5 do. An infinite
// maximum, or a driver answering multiplier 0, fails with 24656.
TEST_F(BaseImgTest, RangesOfNewGridsSetTheStoredScaling) {
  struct Case {
    GS_TYPE type;
    const char *options;
    double minimum, maximum;
    int16_t status;
    std::vector<int16_t> errors;
    bool scaled;
  } cases[] = {
      {kFloat_GS, "", 0, 1000, 0, {}, false},
      {kLong_GS, "", 0, 1000, 0, {}, false},
      {kShort_GS, "", 0, 1000, 0, {}, true},
      {kChar_GS, "", -5, 5, 0, {}, true},
      {kShort_GS, "", 0, INFINITY, 1, {24656}, false},
      // A driver that computes its own scaling and answers a multiplier 0.
      {kShort_GS, ";basemultfunc", 0, 1000, 1, {24656}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + c.options + " " + std::to_string(c.maximum));
    IMG *img = NewGrid(Path("r.raw") + "(TST;parmlist" + c.options + ")", c.type, 3, 2);
    ASSERT_NE(img, nullptr);
    BASEIMG *b = Base(img);
    if (std::strstr(c.options, "basemultfunc")) {
      const double zero = 0, base = 1;
      // Base 1 and multiplier 0 are put in the driver before the range is set, so it answers
      // multiplier 0.
      ASSERT_EQ(sSetParm_BASEIMG(b, "BASEMULT_BASE", &base, 8), 0);
      ASSERT_EQ(sSetParm_BASEIMG(b, "BASEMULT_MULT", &zero, 8), 0);
    }
    // deferredScale is set to 1 before each call. The check below expects it cleared only when the
    // type is below kLong_GS and the call succeeds.
    b->deferredScale = 1;
    EXPECT_EQ(sSetRange_BASEIMG(b, c.minimum, c.maximum), c.status);
    EXPECT_EQ(Errors(), c.errors);
    ClearErr_AP(ap_);
    EXPECT_EQ(b->storeConversion.active != 0, c.scaled);
    EXPECT_EQ(b->deferredScale, c.type >= kLong_GS || c.status ? 1 : 0);
    // The expected scaling comes from BaseMult_GS over the same range. The driver and
    // storeConversion must agree with it, with readMul equal to the reciprocal of the multiplier.
    if (c.scaled) {
      double base, mult;
      BaseMult_GS(c.minimum, c.maximum, c.type, &base, &mult);
      XGD_SCALE told{};
      ASSERT_EQ(b->xgd->sGetScaling(b->xgd, &told), 0);
      EXPECT_EQ(told.base, base);
      EXPECT_EQ(told.mult, mult);
      EXPECT_EQ(b->storeConversion.base, base);
      EXPECT_EQ(b->storeConversion.writeMul, mult);
      EXPECT_EQ(b->storeConversion.readMul, 1 / mult);
    }
    // A grid that may not be written refuses a range.
    b->writable = 0;
    EXPECT_EQ(sSetRange_BASEIMG(b, 0, 1), 1);
    EXPECT_EQ(Errors(), std::vector<int16_t>{24601});
    ClearErr_AP(ap_);
    b->writable = 1;
    Destr_IMG(img);
  }
}

// sSaveParmsBASEIMG sends NVPTS and ZVAR from the block to the driver opened with directflush,
// which then answers them through its own getter.
TEST_F(BaseImgTest, SavedParametersReachTheDriver) {
  IMG *img = Open(";directflush", 2);
  ASSERT_NE(img, nullptr);
  BASEIMG *b = Base(img);
  SetParmL_BASEIMG(b, "NVPTS", 77);
  SetParmD_BASEIMG(b, "ZVAR", 1.25);
  ASSERT_EQ(sSaveParmsBASEIMG(b), 0);
  int32_t count = 0;
  double variance = 0;
  ASSERT_EQ(b->xgd->sGetParm(b->xgd, "NVPTS", &count, 4), 0);
  ASSERT_EQ(b->xgd->sGetParm(b->xgd, "ZVAR", &variance, 8), 0);
  EXPECT_EQ(count, 77);
  EXPECT_EQ(variance, 1.25);
  // Names the block does not hold are not sent.
  double none;
  EXPECT_NE(b->xgd->sGetParm(b->xgd, "ZMIN", &none, 8), 0);
  Destr_IMG(img);
}

// Slot 36 copies SURVEY from the source's driver into the target through the target's raw setter.
// A memory image as the source returns 0.
TEST_F(BaseImgTest, ParametersCopyToAnotherImagesRawSetter) {
  WriteRawGrid(Path("t.raw"), 2, 2);
  IMG *source = Open("", 2);
  // The target is opened in mode 2 over its own 2 by 2 grid.
  IMG *target = hCreatFile_IMG(ap_, kFileType_IMG, (Path("t.raw") + "(TST;parmlist)").c_str(), 2);
  ASSERT_NE(source, nullptr);
  ASSERT_NE(target, nullptr);
  ASSERT_EQ(sSetParm_BASEIMG(Base(source), "SURVEY", "abc", 4), 0);
  EXPECT_EQ(CallSlot_IMG<36>(source->impl, target->impl), 0);
  char text[16] = {};
  EXPECT_EQ(sGetParm_BASEIMG(Base(target), "SURVEY", text, sizeof text), 0);
  EXPECT_STREQ(text, "abc");
  // Without a driver there is nothing to copy.
  IMG *memory = hCreatIMG(ap_, kFloat_GS, 0, 2, 2, nullptr, 1, 2);
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(CallSlot_IMG<36>(memory->impl, target->impl), 0);
  Destr_IMG(memory);
  Destr_IMG(target);
  Destr_IMG(source);
}

}  // namespace
