// The metadata cache of an image handle: the first update makes it with
// both token tables and writes the image's state; names and keywords that
// are there are kept; the boundary is built once and afterwards only
// relabelled with a new projection; direction 1 applies the metadata's
// location and projection; the display mode follows colour images; element
// types and storage orders the enumerations cannot name are left unset;
// a location that is not a number fails.  And the default colour transform
// kept in the metadata.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "baseimg_data_fixture.h"
#include "img/img_meta.h"
#include "img/img_schema.h"
#include "img/statimg.h"
#include "img_front_fixture.h"
#include "ipj/ipj.h"
#include "itr/itr.h"
#include "meta/meta.h"
#include "mp/mp.h"
#include "ply/ply.h"
#include "pply/pply.h"
#include "warp/warp.h"
#include "zovutil.h"

namespace {

constexpr int32_t kDataClass = 0, kName = 7, kKeywords = 10, kCoordinateSystem = 13, kBoundary = 15,
                  kCentreX = 16, kCentreY = 17, kMinX = 19, kMinY = 20, kMaxX = 22, kMaxY = 23, kResolution = 25;

class ImgMetaTest : public BaseImgTest {
protected:
  // The object types reach the store through the table that a program
  // registers as it attaches.
  void SetUp() override {
    BaseImgTest::SetUp();
    ASSERT_EQ(sRegisterStaticModule_SYS(nullptr, pObjectTypeTable_GUI()), 0);
  }
  // An in-memory image of nx by ny placed by the record, with the handle's
  // name set as a grid opened from that name would have it (none for "").
  IMG *Memory(GS_TYPE type, const IMG_INFO &location, const std::string &name = "", int32_t nx = 4,
              int32_t ny = 3) {
    IMG *img = hCreatIMG(ap_, type, 1, nx, ny, nullptr, 1, 2);
    EXPECT_NE(img, nullptr);
    if (!img) return nullptr;
    memory_.push_back(img);
    EXPECT_EQ(CallSlot_IMG<10>(img->impl, &location), 0);
    if (!name.empty()) {
      img->name = static_cast<char *>(IAlloc_MP(hGethMP_AP(ap_), int32_t(name.size() + 1), "test", __FILE__, __LINE__, 0));
      std::memcpy(img->name, name.c_str(), name.size() + 1);
    }
    return img;
  }
  void TearDown() override {
    for (IMG *img : memory_) Destr_IMG(img);
    UnRegisterStaticModule_SYS(nullptr, pObjectTypeTable_GUI());
    BaseImgTest::TearDown();
  }
  static int32_t G(IMG *img, int32_t entry) { return img->gridTokens[entry]; }
  static int32_t D(IMG *img, int32_t entry) { return img->dataTokens[entry]; }
  // A value of the grid classes, or of Data with data set.
  static double Real(IMG *img, int32_t object, int32_t attribute) {
    double value = -7.0;
    EXPECT_EQ(sGetAttribValue_META(img->meta, object, attribute, img->meta->tokens[kPdR8], &value), 0);
    return value;
  }
  static int32_t Long(IMG *img, int32_t object, int32_t attribute, int32_t type) {
    int32_t value = -7;
    if (hFindData_META(img->meta, object, attribute) == -1) return -99;  // no value
    EXPECT_EQ(sGetAttribValue_META(img->meta, object, attribute, type, &value), 0);
    return value;
  }
  static std::string Text(IMG *img, int32_t attribute) {
    char text[1040] = {};
    if (hFindData_META(img->meta, D(img, kDataClass), attribute) == -1) return "<none>";
    EXPECT_EQ(sGetAttribString_META(img->meta, D(img, kDataClass), attribute, text, sizeof text), 0);
    return text;
  }
  static void SetText(IMG *img, int32_t attribute, const char *text) {
    ASSERT_EQ(sSetAttribValue_META(img->meta, D(img, kDataClass), attribute, img->meta->tokens[kPdString], text), 0);
  }
  // The boundary: its description, rectangle and whether it is in WGS 84.
  struct Boundary {
    std::string description;
    double rectangle[4];
    bool wgs84;
  };
  Boundary GetBoundary(IMG *img) {
    Boundary out{"<none>", {0, 0, 0, 0}, false};
    PPLY *set = hCreat_PPLY(ap_);
    if (sGetObject_META(img->meta, D(img, kDataClass), D(img, kBoundary), set) == 0) {
      out.description = set->description ? set->description : "";
      EXPECT_EQ(lGetNumPLY_PPLY(set), 1);
      EXPECT_EQ(sExtent_PLY(hGetPLY_PPLY(set, 0), out.rectangle), 0);
      out.wgs84 = fIsWGS84_IPJ(set->ipj) == 1;
    }
    Destr_PPLY(set);
    return out;
  }
  static void SetWGS84(IMG *img) {
    IPJ *ipj = hCreat_IPJ(img->ap);
    MakeWGS84_IPJ(ipj);
    ASSERT_EQ(CallSlot_IMG<6>(img->impl, ipj), 0);
    Destr_IPJ(ipj);
  }
  std::vector<IMG *> memory_;
};

// The first update makes the metadata and both token tables and writes the
// image's state; a second reuses them.
TEST_F(ImgMetaTest, TheFirstUpdateMakesTheMetadataAndWritesTheImage) {
  IMG *img = Memory(kFloat_GS, {2, 3, 100, 200, 0});
  ASSERT_EQ(img->meta, nullptr);
  ASSERT_EQ(sUpdateMETAIMG(img, 0, 0), 0) << CheckTopErr_AP(ap_);
  META *meta = img->meta;
  ASSERT_NE(meta, nullptr);
  for (int32_t token : img->gridTokens) EXPECT_NE(token, -1);
  for (int i = 0; i < kDataTokens_IMG; ++i) EXPECT_EQ(img->dataTokens[i] == -1, i == 12) << i;
  const int32_t t4 = meta->tokens[kPdI4], data = D(img, kDataClass), grid = G(img, kImgGrid);
  const int32_t location = G(img, kImgLocation), statistics = G(img, kImgStatistics);
  EXPECT_EQ(Long(img, grid, G(img, kImgXDimension), t4), 4);
  EXPECT_EQ(Long(img, grid, G(img, kImgYDimension), t4), 3);
  EXPECT_EQ(Long(img, grid, G(img, kImgElementType), G(img, kImgElementTypeEnum)), 2);
  EXPECT_EQ(Long(img, grid, G(img, kImgStorage), G(img, kImgStorageSenseEnum)), 0);
  EXPECT_EQ(Long(img, G(img, kImgDisplay), G(img, kImgDisplayAttribute), G(img, kImgDisplayModeEnum)), 0);
  const struct {
    int32_t object, attribute;
    double want;
  } reals[] = {{location, G(img, kImgXOrigin), 100},  {location, G(img, kImgYOrigin), 200},
               {location, G(img, kImgXSeparation), 2}, {location, G(img, kImgYSeparation), 3},
               {location, G(img, kImgRotation), 0},    {data, D(img, kMinX), 100},
               {data, D(img, kMinY), 200},             {data, D(img, kMaxX), 106},
               {data, D(img, kMaxY), 206},             {data, D(img, kCentreX), 103},
               {data, D(img, kCentreY), 203},          {data, D(img, kResolution), 2.5},
               {statistics, G(img, kImgMinimum), GS_R8DM}, {statistics, G(img, kImgDeviation), 1}};
  for (const auto &r : reals) EXPECT_EQ(Real(img, r.object, r.attribute), r.want) << r.attribute;
  EXPECT_EQ(Long(img, statistics, G(img, kImgDummies), t4), GS_S4DM);
  for (int32_t entry : {kMinX, kMinY, kMaxX, kMaxY, kCentreX, kCentreY, kResolution, kBoundary})
    EXPECT_EQ(bEditableAttribute_META(meta, D(img, entry)), 0) << entry;
  EXPECT_EQ(Text(img, D(img, kName)), "<none>");
  EXPECT_EQ(Text(img, D(img, kKeywords)), "Grid");
  const Boundary first = GetBoundary(img);
  EXPECT_EQ(first.description, "BoundingBox");
  const double rectangle[4] = {100, 200, 106, 206};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(first.rectangle[i], rectangle[i]);

  // Again after the image moved and got statistics: the same store and
  // tokens, new values, and the boundary as it was built.
  int32_t tokens[kGridTokens_IMG];
  std::memcpy(tokens, img->gridTokens, sizeof tokens);
  const IMG_INFO moved{2, 3, 500, 600, 0};
  ASSERT_EQ(CallSlot_IMG<10>(img->impl, &moved), 0);
  ASSERT_EQ(sUpdateMETAIMG(img, 0, 0), 0);
  EXPECT_EQ(img->meta, meta);
  EXPECT_EQ(std::memcmp(tokens, img->gridTokens, sizeof tokens), 0);
  EXPECT_EQ(Real(img, location, G(img, kImgXOrigin)), 500);
  EXPECT_EQ(Real(img, data, D(img, kMaxY)), 606);
  const Boundary second = GetBoundary(img);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(second.rectangle[i], rectangle[i]);
  EXPECT_EQ(lCheckSanity_META(meta), 0);
}

// The base name of the handle's name, once; keywords "Grid" once; values
// already there are never overwritten.
TEST_F(ImgMetaTest, NamesAndKeywordsAreWrittenOnceAndNeverOverwritten) {
  const struct {
    const char *name, *base, *description;
  } cases[] = {
      {"c:\\data\\mag.grd(GRD)", "mag", "BoundingBox[mag.grd]"},
      {"/survey/2019/dem.tif(GRD;TILED=YES)", "dem", "BoundingBox[dem.tif]"},
      {"noext(TST)", "noext", "BoundingBox[noext]"},
      {"", "<none>", "BoundingBox"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    IMG *img = Memory(kDouble_GS, {1, 1, 0, 0, 0}, c.name);
    ASSERT_EQ(sUpdateMETAIMG(img, 0, 0), 0);
    EXPECT_EQ(Text(img, D(img, kName)), c.base);
    EXPECT_EQ(Text(img, D(img, kKeywords)), "Grid");
    EXPECT_EQ(GetBoundary(img).description, c.description);
    SetText(img, D(img, kName), "Survey A");
    SetText(img, D(img, kKeywords), "Magnetics");
    ASSERT_EQ(sUpdateMETAIMG(img, 0, 0), 0);
    EXPECT_EQ(Text(img, D(img, kName)), "Survey A");
    EXPECT_EQ(Text(img, D(img, kKeywords)), "Magnetics");
  }
}

// A new projection of the image is stored and relabels the boundary, whose
// points stay.
TEST_F(ImgMetaTest, ANewProjectionKeepsTheBoundaryPoints) {
  IMG *img = Memory(kFloat_GS, {10, 10, 1000, 2000, 0}, "grid.grd(GRD)");
  ASSERT_EQ(sUpdateMETAIMG(img, 0, 0), 0);
  const Boundary before = GetBoundary(img);
  EXPECT_FALSE(before.wgs84);
  // Moved and in a new system: only the projection reaches the boundary.
  const IMG_INFO moved{10, 10, 0, 0, 0};
  ASSERT_EQ(CallSlot_IMG<10>(img->impl, &moved), 0);
  SetWGS84(img);
  ASSERT_EQ(sUpdateMETAIMG(img, 0, 0), 0);
  IPJ *stored = hCreat_IPJ(ap_);
  ASSERT_EQ(sGetObject_META(img->meta, D(img, kDataClass), D(img, kCoordinateSystem), stored), 0);
  EXPECT_EQ(fIsWGS84_IPJ(stored), 1);
  Destr_IPJ(stored);
  const Boundary after = GetBoundary(img);
  EXPECT_TRUE(after.wgs84);
  EXPECT_EQ(after.description, "BoundingBox[grid.grd]");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(after.rectangle[i], before.rectangle[i]);
}

// Direction 1 applies the metadata's location and projection to the image;
// a changed Y separation alone counts as a moved image and rebuilds the
// boundary; metadata without a projection leaves the image's.
TEST_F(ImgMetaTest, DirectionOneAppliesTheMetadataToTheImage) {
  IMG *img = Memory(kFloat_GS, {2, 2, 10, 20, 0});
  SetWGS84(img);
  ASSERT_EQ(sUpdateMETAIMG(img, 0, 0), 0);
  img->metaChanged = 0;
  // Unchanged metadata changes nothing.
  ASSERT_EQ(sUpdateMETAIMG(img, 1, 0), 0);
  EXPECT_EQ(GetBoundary(img).rectangle[3], 24);

  const double dy = 5;
  ASSERT_EQ(sSetAttribValue_META(img->meta, G(img, kImgLocation), G(img, kImgYSeparation), img->meta->tokens[kPdR8],
                                 &dy),
            0);
  ASSERT_EQ(sUpdateMETAIMG(img, 1, 0), 0) << CheckTopErr_AP(ap_);
  IMG_INFO info{};
  ASSERT_EQ(sGetInfo_IMG(img, &info), 0);
  EXPECT_EQ(info.dy, 5);
  EXPECT_EQ(img->metaChanged, 1);
  const Boundary rebuilt = GetBoundary(img);
  EXPECT_EQ(rebuilt.rectangle[1], 20);
  EXPECT_EQ(rebuilt.rectangle[3], 30);
  EXPECT_TRUE(rebuilt.wgs84);
  EXPECT_EQ(Real(img, D(img, kDataClass), D(img, kResolution)), 3.5);

  // An empty projection in the metadata leaves the image's own.
  IPJ *empty = hCreat_IPJ(ap_), *now = hCreat_IPJ(ap_);
  ASSERT_EQ(sSetObject_META(img->meta, D(img, kDataClass), D(img, kCoordinateSystem), empty), 0);
  ASSERT_EQ(sUpdateMETAIMG(img, 1, 0), 0);
  ASSERT_EQ(sGetIPJ_IMG(img, now), 0);
  EXPECT_EQ(fIsWGS84_IPJ(now), 1);

  // Another known one goes to the image, the image's own not written over
  // it first; the location must be there to apply.
  IMG *other = Memory(kFloat_GS, {2, 2, 10, 20, 0});
  SetWGS84(other);
  ASSERT_EQ(sUpdateMETAIMG(other, 0, 0), 0);
  ASSERT_EQ(sDeleteData_META(other->meta, hFindData_META(other->meta, G(other, kImgLocation), G(other, kImgXOrigin))),
            0);
  ClearErr_AP(ap_);
  EXPECT_EQ(sUpdateMETAIMG(other, 1, 0), 1);
  EXPECT_EQ(Errors(), std::vector<int16_t>{29919});
  ClearErr_AP(ap_);
  const double x0 = 10;
  ASSERT_EQ(sSetAttribValue_META(other->meta, G(other, kImgLocation), G(other, kImgXOrigin),
                                 other->meta->tokens[kPdR8], &x0),
            0);
  IPJ *warped = hCreat_IPJ(ap_);
  MakeWGS84_IPJ(warped);
  const WARP_POINT points[2] = {{0, 0, 1, 1}, {10, 0, 11, 1}};
  ASSERT_EQ(sAddWarp_IPJ(warped, 2, 2, points), 0);
  ASSERT_EQ(sSetObject_META(other->meta, D(other, kDataClass), D(other, kCoordinateSystem), warped), 0);
  ASSERT_EQ(sUpdateMETAIMG(other, 1, 0), 0) << CheckTopErr_AP(ap_);
  ASSERT_EQ(sGetIPJ_IMG(other, now), 0);
  EXPECT_EQ(fCompare_IPJ(now, warped, 0), 1);
  EXPECT_EQ(fHasWarp_IPJ(now), 1);
  Destr_IPJ(warped);
  Destr_IPJ(now);
  Destr_IPJ(empty);
}

// The display mode: set from the render mode when there is none, kept
// otherwise, and always "Colors" for a colour image.
TEST_F(ImgMetaTest, AColourImageAlwaysShowsColors) {
  const struct {
    int32_t stored;  // -1: none
    int32_t render, want;
  } cases[] = {{-1, 0, 0}, {-1, 1, 1}, {-1, 2, 2}, {-1, 7, 0}, {1, 0, 1}, {0, 2, 2}, {1, 2, 2}, {2, 1, 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.stored) + " " + std::to_string(c.render));
    IMG *img = Memory(kFloat_GS, {1, 1, 0, 0, 0});
    ASSERT_EQ(sUpdateMETAIMG(img, 0, 0), 0);
    const int32_t display = G(img, kImgDisplay), shown = G(img, kImgDisplayAttribute),
                  type = G(img, kImgDisplayModeEnum);
    if (c.stored >= 0) {
      ASSERT_EQ(sSetAttribValue_META(img->meta, display, shown, type, &c.stored), 0);
    } else {
      ASSERT_EQ(sDeleteData_META(img->meta, hFindData_META(img->meta, display, shown)), 0);
    }
    SetParmL_IMG(img, "RENDER", c.render);
    ASSERT_EQ(sUpdateMETAIMG(img, 0, 0), 0);
    EXPECT_EQ(Long(img, display, shown, type), c.want);
  }
}

// Element types and storage orders the enumerations cannot name leave
// their attribute without a value and the update goes on; an unnamed
// element type is an ordinary grid and makes no report, an unnamed
// storage order a programming-error report.
TEST_F(ImgMetaTest, TypesAndOrdersWithoutANameAreLeftUnset) {
  const struct {
    GS_TYPE type;
    int16_t kx;
    int32_t element, storage;  // -99: no value
  } cases[] = {{kChar_GS, 1, 4, 0},     {kUShort_GS, -1, 5, 1},  {kShort_GS, 0, 0, 0},  {kLong_GS, -2, 1, 2},
               {kFloat_GS, 2, 2, 3},    {kDouble_GS, 1, 3, 0},   {kUChar_GS, 1, -99, 0}, {kULong_GS, 1, -99, 0},
               {kXLong_GS, 3, -99, -99}, {kUXLong_GS, -3, -99, -99}};
  // Each report leaves a log in the isolated folder's "aborts".
  const auto reports = [this] {
    std::vector<std::string> logs;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator(Path("aborts"), error))
      logs.push_back(entry.path().string());
    return logs;
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.kx));
    const size_t before = reports().size();
    IMG *img = Memory(c.type, {1, 1, 0, 0, 0});
    CountingFront front;
    front.Install(img);
    front.overrideKX = true;
    front.kx = c.kx;
    ASSERT_EQ(sUpdateMETAIMG(img, 0, 0), 0);
    const int32_t grid = G(img, kImgGrid);
    EXPECT_EQ(Long(img, grid, G(img, kImgElementType), G(img, kImgElementTypeEnum)), c.element);
    EXPECT_EQ(Long(img, grid, G(img, kImgStorage), G(img, kImgStorageSenseEnum)), c.storage);
    EXPECT_EQ(Text(img, D(img, kKeywords)), "Grid");
    EXPECT_EQ(Real(img, G(img, kImgStatistics), G(img, kImgDeviation)), 1);
    const std::vector<std::string> after = reports();
    EXPECT_EQ(after.size() > before, c.storage == -99);
    for (const std::string &log : after) EXPECT_NE(ReadFile(log).find("Programming Error"), std::string::npos);
  }
}

// A GeoTIFF written by GDAL, opened by name as Double: the metadata names
// the file's own type (Int16, though the grid driver hands a file without
// NoData out as Long, which keeps a value of -32767 a value), and its
// extents are the centres of the corner cells of GDAL's geotransform.
TEST_F(ImgMetaTest, AGeoTiffOpenedByNameDescribesItsFile) {
  SetVar("QUARLEX2", ZOV_CS_USER_FOLDER);
  const std::string path = Path("mag.tif");
  const std::vector<std::string> answer = Python(
      "import sys\n"
      "import numpy as np\n"
      "from osgeo import gdal\n"
      "gdal.UseExceptions()\n"
      "path = open(sys.argv[1]).read().strip()\n"
      "d = gdal.GetDriverByName('GTiff').Create(path, 7, 5, 1, gdal.GDT_Int16)\n"
      "d.SetGeoTransform([330000.0, 25.0, 0.0, 6200000.0, 0.0, -40.0])\n"
      "d.GetRasterBand(1).WriteArray(np.arange(35, dtype=np.int16).reshape(5, 7))\n"
      "d = None\n"
      "gt = gdal.Open(path).GetGeoTransform()\n"
      "print(gt[0] + gt[1] / 2, gt[3] + gt[5] * 4.5, gt[0] + gt[1] * 6.5, gt[3] + gt[5] / 2)\n",
      {path});
  ASSERT_EQ(answer.size(), 1u);
  double want[4];
  ASSERT_EQ(std::sscanf(answer[0].c_str(), "%lf %lf %lf %lf", &want[0], &want[1], &want[2], &want[3]), 4);
  IMG *img = hCreatFile_IMG(ap_, kDouble_GS, (path + "(GRD)").c_str(), 0);
  ASSERT_NE(img, nullptr) << CheckTopErr_AP(ap_);
  memory_.push_back(img);
  ASSERT_EQ(sUpdateMETAIMG(img, 0, 0), 0) << CheckTopErr_AP(ap_);
  const int32_t grid = G(img, kImgGrid), data = D(img, kDataClass);
  EXPECT_EQ(Long(img, grid, G(img, kImgElementType), G(img, kImgElementTypeEnum)), 0);
  EXPECT_EQ(Long(img, grid, G(img, kImgXDimension), img->meta->tokens[kPdI4]), 7);
  EXPECT_EQ(Text(img, D(img, kName)), "mag");
  const Boundary boundary = GetBoundary(img);
  EXPECT_EQ(boundary.description, "BoundingBox[mag.tif]");
  const int32_t entries[4] = {kMinX, kMinY, kMaxX, kMaxY};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Real(img, data, D(img, entries[i])), want[i]) << i;
    EXPECT_EQ(boundary.rectangle[i], want[i]) << i;
  }
}

// A location that is not a number places the image nowhere: the update
// fails with its record.
TEST_F(ImgMetaTest, ALocationThatIsNotANumberFails) {
  IMG *img = Memory(kFloat_GS, {1, 1, std::nan(""), 0, 0});
  ClearErr_AP(ap_);
  EXPECT_EQ(sUpdateMETAIMG(img, 0, 0), 1);
  EXPECT_EQ(Errors(), std::vector<int16_t>{24606});
}

// The default colour transform lives in the metadata: stored without a
// driver and read back; an image with none answers 1 and leaves the error
// stack as it was; a driver's grid keeps it across closing and opening.
TEST_F(ImgMetaTest, TheDefaultColourTransformLivesInTheMetadata) {
  ITR *itr = hCreat_ITR(ap_), *back = hCreat_ITR(ap_);
  ASSERT_EQ(sSetSize_ITR(itr, 7), 0);
  char want[64] = {}, got[64] = {};
  ASSERT_EQ(sGenDisplayText_ITR(itr, want, sizeof want), 0);

  IMG *img = Memory(kFloat_GS, {1, 1, 0, 0, 0});
  ASSERT_EQ(sSetDefITR_IMG(img, itr), 0);
  EXPECT_EQ(img->metaChanged, 1);
  ASSERT_EQ(sGetDefITR_IMG(img, back), 0);
  ASSERT_EQ(sGenDisplayText_ITR(back, got, sizeof got), 0);
  EXPECT_STREQ(got, want);

  const std::string file = Path("c.raw");
  WriteGrid(file, kFloat_GS, 2, 2, {1, 2, 3, 4});
  IMG *grid = Open(file + "(TST)", kFloat_GS, 2);
  ASSERT_NE(grid, nullptr) << opened_;
  RegistErr_AP(ap_, 24605, "test");
  EXPECT_EQ(sGetDefITR_IMG(grid, back), 1);
  EXPECT_EQ(Errors(), std::vector<int16_t>{24605});
  ClearErr_AP(ap_);
  ASSERT_EQ(sSetDefITR_IMG(grid, itr), 0);
  EXPECT_TRUE(Errors().empty());
  Close(grid);
  grid = Open(file + "(TST)", kFloat_GS, 0);
  ASSERT_NE(grid, nullptr) << opened_;
  ITR *reopened = hCreat_ITR(ap_);
  ASSERT_EQ(sGetDefITR_IMG(grid, reopened), 0);
  ASSERT_EQ(sGenDisplayText_ITR(reopened, got, sizeof got), 0);
  EXPECT_STREQ(got, want);
  Destr_ITR(reopened);
  Destr_ITR(back);
  Destr_ITR(itr);
}

}  // namespace
