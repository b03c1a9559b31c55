// Output grids made like a source image, and the projection and location
// setters that keep an image's metadata in step: GeoTIFFs that GDAL placed
// copied through the handle and compared by GDAL, every element type and
// storage order, colour sources, failures that leave nothing open, failing
// setters and the write-back of metadata by mode.
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "baseimg_data_fixture.h"
#include "img_test_front.h"
#include "ipj/ipj.h"
#include "meta/meta.h"
#include "zovutil.h"

namespace {

// The oracle script answers each request line with one line, so callers check that the answer
// count equals the request count before reading answers by index.
const char kOraclePath[] = ZOV_FIXTURE_DIR "/../class/img/img_gdal_oracle.py";

// Parameters handed to the recording driver ("REC"), as name=value.
std::vector<std::string> gSetParms;

// Takes the factory from the first entry of the script driver table registered as "d_tstxgd.dll".
DATFACTORY ScriptFactory() {
  return reinterpret_cast<DATFACTORY>(ScriptDriverTable_TEST("d_tstxgd.dll")[0].function);
}
// Holds the script interface's own parameter setter, saved by RecordingFactory so that
// RecordSetParm can forward to it; each new recording interface overwrites it.
int16_t (*gScriptSetParm)(XGD *, const char *, const void *, int32_t) = nullptr;
// Records only COLORDATA calls with a 4-byte buffer, as name=value with the value read as int32,
// then forwards every call unchanged and returns the script setter's status.
int16_t RecordSetParm(XGD *xgd, const char *name, const void *buffer, int32_t size) {
  if (std::strcmp(name, "COLORDATA") == 0 && size == 4) {
    int32_t value = 0;
    std::memcpy(&value, buffer, 4);
    gSetParms.push_back(std::string(name) + "=" + std::to_string(value));
  }
  return gScriptSetParm(xgd, name, buffer, size);
}
// Builds a script interface and swaps its setter for RecordSetParm; a null interface is returned
// as it is, with nothing swapped.
void *RecordingFactory(AP *ap, const char *type, const char *name, const char *code, const char *options,
                       DATCLOSE *close) {
  auto *xgd = static_cast<XGD *>(ScriptFactory()(ap, type, name, code, options, close));
  if (xgd) {
    gScriptSetParm = xgd->sSetParm;
    xgd->sSetParm = RecordSetParm;
  }
  return xgd;
}
// Registers RecordingFactory under "d_recxgd.dll"; the null pair ends the table.
const StaticLinkEntry kRecordingTable[] = {{"d_recxgd.dll", reinterpret_cast<void (*)()>(RecordingFactory)},
                                           {nullptr, nullptr}};

// Compares the five location fields exactly, with no tolerance, so a NaN in any field makes the
// infos differ.
bool SameInfo(const IMG_INFO &a, const IMG_INFO &b) {
  return a.dx == b.dx && a.dy == b.dy && a.x0 == b.x0 && a.y0 == b.y0 && a.rotation == b.rotation;
}

class ImgOutTest : public BaseImgTest {
protected:
  void SetUp() override {
    BaseImgTest::SetUp();
    // Each registered table is pushed onto registered_ right after its registration succeeds.
    ASSERT_EQ(sRegisterStaticModule_SYS(nullptr, kRecordingTable), 0);
    registered_.push_back(kRecordingTable);
    // The metadata holds projections through the object-type table that a
    // program registers as it starts.
    ASSERT_EQ(sRegisterStaticModule_SYS(nullptr, pObjectTypeTable_GUI()), 0);
    registered_.push_back(pObjectTypeTable_GUI());
    // gSetParms is global and outlives a test, so it is emptied for each one.
    gSetParms.clear();
  }
  // A 4 by 3 Float image in memory, placed and projected through the setters.
  IMG *Source(const IMG_INFO &info) {
    IMG *img = hCreatIMG(ap_, kFloat_GS, 1, 4, 3, nullptr, 1, 2);
    EXPECT_NE(img, nullptr);
    // A failed creation has already been recorded by EXPECT_NE; callers then stop on their own
    // ASSERT_NE.
    if (!img) return nullptr;
    EXPECT_EQ(CallSlot_IMG<12>(img->impl, int16_t(1)), 0);  // vectors are rows
    EXPECT_EQ(sSetInfo_IMG(img, &info), 0);
    return img;
  }
};

// The oracle first places six GeoTIFFs, then each is copied through an output grid, and finally
// the oracle compares each copy with its source.
TEST_F(ImgOutTest, OutputGridsCopyTheSourcesShapePlaceAndProjectionAsGdalSeesThem) {
  SetVar("QUARLEX2", ZOV_CS_USER_FOLDER);
  const std::string oracle = ReadFile(kOraclePath);
  // The oracle rotates the grids of seeds that are not multiples of 3.
  std::vector<std::string> places, compares;
  for (int seed = 1; seed <= 6; ++seed) {
    places.push_back("place " + Path("s" + std::to_string(seed) + ".tif") + " " + std::to_string(seed));
    compares.push_back("compare " + Path("o" + std::to_string(seed) + ".tif") + " " +
                       Path("s" + std::to_string(seed) + ".tif"));
  }
  // Placing must succeed for all six seeds before any file is opened.
  ASSERT_EQ(Python(oracle, places).size(), places.size());
  VV *line = hCreat_VV(ap_, kDouble_GS, 0);
  for (size_t k = 0; k < places.size(); ++k) {
    SCOPED_TRACE(places[k]);
    const std::string source = Path("s" + std::to_string(k + 1) + ".tif") + "(GRD)";
    const std::string output = Path("o" + std::to_string(k + 1) + ".tif") + "(GRD)";
    IMG *src = hCreatFile_IMG(ap_, kFileType_IMG, source.c_str(), 0);
    ASSERT_NE(src, nullptr) << CheckTopErr_AP(ap_);
    // The output takes its shape, location and projection from src; only the data is copied
    // afterwards.
    IMG *out = hCreatOut_IMG(ap_, kFileType_IMG, output.c_str(), src);
    ASSERT_NE(out, nullptr) << ::testing::PrintToString(Errors()) << " " << Parm(1) << " " << Parm(2);
    // A new output grid is opened in mode 2, the mode whose metadata is written back on
    // destruction.
    EXPECT_EQ(out->mode, 2);
    EXPECT_STREQ(pcNameIMG(out), output.c_str());
    // Code 3 is the element type, as the query table pairs it with kFloat_GS for a Float image.
    EXPECT_EQ(lQuery_IMG(out, 3), lQuery_IMG(src, 3));
    EXPECT_EQ(lQuery_IMG(out, 6), lQuery_IMG(src, 6));
    IMG_INFO a{}, b{};
    ASSERT_EQ(sGetInfo_IMG(src, &a), 0);
    ASSERT_EQ(sGetInfo_IMG(out, &b), 0);
    EXPECT_TRUE(SameInfo(a, b));
    IPJ *pa = hCreat_IPJ(ap_), *pb = hCreat_IPJ(ap_);
    ASSERT_EQ(sGetIPJ_IMG(src, pa), 0);
    ASSERT_EQ(sGetIPJ_IMG(out, pb), 0);
    // fCompare_IPJ gives 1 when the two projections match.
    EXPECT_EQ(fCompare_IPJ(pa, pb, 0), 1);
    Destr_IPJ(pa);
    Destr_IPJ(pb);
    EXPECT_NE(out->meta, nullptr);
    // Making the output marks its metadata as changed, so destroying it writes the metadata out.
    EXPECT_EQ(out->metaChanged, 1);
    // Each vector of lNE elements is copied in turn, so the oracle's value comparison can be
    // exactly 0.
    for (int32_t v = 0; v < lNV_IMG(src); ++v) {
      ASSERT_EQ(sReadV_IMG(src, v, 0, lNE_IMG(src), line), 0);
      ASSERT_EQ(sWriteV_IMG(out, v, 0, lNE_IMG(src), line), 0);
    }
    // The output is destroyed before the compare step, so the oracle reads a closed file.
    Destr_IMG(out);
    Destr_IMG(src);
    // Rotated or not, the grid and its system are written without a record.
    EXPECT_EQ(Errors(), std::vector<int16_t>{});
    ClearErr_AP(ap_);
  }
  Destr_VV(line);
  // Each answer holds nx, ny, a same-type flag, the largest transform difference, a same-SRS flag
  // and the largest value difference.
  const std::vector<std::string> answers = Python(oracle, compares);
  ASSERT_EQ(answers.size(), compares.size());
  for (size_t k = 0; k < compares.size(); ++k) {
    SCOPED_TRACE(compares[k] + " -> " + answers[k]);
    std::istringstream in(answers[k]);
    int nx = 0, ny = 0, sameType = 0, sameSrs = 0;
    double transform = -1, values = -1;
    in >> nx >> ny >> sameType >> transform >> sameSrs >> values;
    ASSERT_TRUE(in);
    EXPECT_EQ(sameType, 1);
    EXPECT_LE(transform, 1e-6);
    EXPECT_EQ(sameSrs, 1);
    EXPECT_EQ(values, 0.0);
  }
}

TEST_F(ImgOutTest, EveryElementTypeAndStorageOrderMakesAnOutputGrid) {
  // Cell sizes 2.5 and 1.5, origin (100, 200) and rotation 30, in the field order that SameInfo
  // reads.
  const IMG_INFO place{2.5, 1.5, 100, 200, 30};
  IMG *src = Source(place);
  ASSERT_NE(src, nullptr);
  // Ten element types, each in both storage orders, give twenty outputs.
  for (GS_TYPE type = 0; type <= 9; ++type) {
    for (int16_t kx : {1, -1}) {
      SCOPED_TRACE("type " + std::to_string(type) + " kx " + std::to_string(kx));
      // kx + 1 keeps the name free of a sign: type 3 with kx -1 writes "o3_0.raw", and with kx 1
      // it writes "o3_2.raw".
      const std::string name = Path("o" + std::to_string(type) + "_" + std::to_string(kx + 1) + ".raw") + "(TST;parmlist)";
      IMG *out = hCreatOutFile_IMG(ap_, type, &kx, name.c_str(), src);
      ASSERT_NE(out, nullptr) << CheckTopErr_AP(ap_);
      EXPECT_EQ(sElementType_IMG(out, 1), type);
      EXPECT_EQ(sQueryKX_IMG(out), kx);
      EXPECT_EQ(Errors(), std::vector<int16_t>{});
      Destr_IMG(out);
      // Reopening the closed file shows that the type, the 4 by 3 shape and the location were
      // stored, not just held in memory.
      IMG *back = hCreatFile_IMG(ap_, kFileType_IMG, name.c_str(), 0);
      ASSERT_NE(back, nullptr) << CheckTopErr_AP(ap_);
      EXPECT_EQ(sElementType_IMG(back, 0), type);
      EXPECT_EQ(lNX_IMG(back), 4);
      EXPECT_EQ(lNY_IMG(back), 3);
      IMG_INFO info{};
      ASSERT_EQ(sGetInfo_IMG(back, &info), 0);
      EXPECT_TRUE(SameInfo(info, place));
      Destr_IMG(back);
      ClearErr_AP(ap_);
    }
  }
  Destr_IMG(src);
}

TEST_F(ImgOutTest, ColourSourcesGiveTheirOwnTypeAndFlagToDoubleOutputs) {
  // All three cases open this same 4 by 3 raw grid; only the decoration differs.
  WriteRawGrid(Path("c.raw"), 4, 3);
  struct Case {
    const char *decoration;
    GS_TYPE type;
    std::vector<std::string> handed;
  } cases[] = {
      {"(TST;parmlist;colordata=1)", kLong_GS, {"COLORDATA=1"}},
      {"(TST;parmlist;colordata=0)", kDouble_GS, {"COLORDATA=0"}},
      {"(TST;parmlist)", kDouble_GS, {}},
  };
  // colordata=1 turns the Double request into a Long output and hands COLORDATA=1 to the driver;
  // without the parameter, nothing is handed.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.decoration);
    // Cleared per case, so each case sees only the parameters handed to its own output.
    gSetParms.clear();
    IMG *src = hCreatFile_IMG(ap_, kFileType_IMG, (Path("c.raw") + c.decoration).c_str(), 0);
    ASSERT_NE(src, nullptr) << CheckTopErr_AP(ap_);
    IMG *out = hCreatOut_IMG(ap_, kDouble_GS, (Path("co.raw") + "(REC;parmlist)").c_str(), src);
    ASSERT_NE(out, nullptr) << CheckTopErr_AP(ap_);
    EXPECT_EQ(sElementType_IMG(out, 1), c.type);
    std::vector<std::string> handed;
    // rfind at position 0 keeps only the entries that start with COLORDATA.
    for (const std::string &p : gSetParms)
      if (p.rfind("COLORDATA", 0) == 0) handed.push_back(p);
    EXPECT_EQ(handed, c.handed);
    Destr_IMG(out);
    Destr_IMG(src);
  }
}

// Each case makes a fresh source, breaks one step of making the output, and expects a null result
// with the matching record.
TEST_F(ImgOutTest, FailuresLeaveNothingOpen) {
  enum Fault { kNoColumns, kNoLocation, kNoInterface };
  struct Case {
    Fault fault;
    const char *decoration;
    std::vector<int16_t> errors;
  } cases[] = {
      {kNoColumns, "(TST;parmlist)", {24611}},
      // After the new image exists: it goes, with its interface.
      {kNoLocation, "(TST;parmlist)", {24712}},
      {kNoInterface, "(TST;parmlist;factory=fail)", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fault);
    IMG *src = Source({1, 1, 0, 0, 0});
    ASSERT_NE(src, nullptr);
    TestFront_IMG front;
    front.Install(src);
    if (c.fault == kNoColumns) front.NoColumns();
    if (c.fault == kNoLocation) front.FailInfo();
    const std::string name = Path("failed.raw") + c.decoration;
    // In every case no handle comes back.
    EXPECT_EQ(hCreatOut_IMG(ap_, kFloat_GS, name.c_str(), src), nullptr);
    // A factory that fails says nothing of its own.
    if (c.fault != kNoInterface) {
      EXPECT_EQ(Errors(), c.errors);
    }
    // The column fault's record carries its parameters: an empty first, then 0 and 3.
    if (c.fault == kNoColumns) {
      EXPECT_EQ(Parm(1), "");
      EXPECT_EQ(Parm(2), "0");
      EXPECT_EQ(Parm(3), "3");
    }
    ClearErr_AP(ap_);
    Destr_IMG(src);
  }
}

TEST_F(ImgOutTest, SettersChangeTheImageAndItsMetadataAndReportFailure) {
  IPJ *utm = hCreat_IPJ(ap_);
  MakeWGS84_IPJ(utm);
  // Types the metadata's enumerations cannot name are set as well.
  for (GS_TYPE type : {kFloat_GS, kUChar_GS, kUXLong_GS}) {
    SCOPED_TRACE(type);
    // kUChar_GS and kUXLong_GS lie outside the six element types that the schema's enumeration
    // names.
    IMG *img = hCreatIMG(ap_, type, 1, 4, 3, nullptr, 1, 2);
    ASSERT_NE(img, nullptr);
    const IMG_INFO place{3, 4, -50, 60, 0};
    // Setting the location creates the metadata when it is missing and marks it changed.
    EXPECT_EQ(sSetInfo_IMG(img, &place), 0);
    ASSERT_NE(img->meta, nullptr);
    EXPECT_EQ(img->metaChanged, 1);
    IMG_INFO info{};
    ASSERT_EQ(sGetInfo_IMG(img, &info), 0);
    EXPECT_TRUE(SameInfo(info, place));
    // The flag is reset so that only the projection setter can set it again.
    img->metaChanged = 0;
    EXPECT_EQ(sSetIPJ_IMG(img, utm), 0);
    EXPECT_EQ(img->metaChanged, 1);
    IPJ *kept = hCreat_IPJ(ap_);
    // The projection is read straight from the metadata item dataTokens[0] under attribute
    // dataTokens[13], and then again through the getter.
    ASSERT_EQ(sGetObject_META(img->meta, img->dataTokens[0], img->dataTokens[13], kept), 0);
    EXPECT_EQ(fCompare_IPJ(kept, utm, 0), 1);
    ASSERT_EQ(sGetIPJ_IMG(img, kept), 0);
    EXPECT_EQ(fCompare_IPJ(kept, utm, 0), 1);
    Destr_IPJ(kept);
    EXPECT_EQ(Errors(), std::vector<int16_t>{});
    Destr_IMG(img);
    ClearErr_AP(ap_);
  }
  // A refused location: 1 with its record, nothing marked for write-back.
  IMG *img = hCreatIMG(ap_, kFloat_GS, 1, 4, 3, nullptr, 1, 2);
  // A front whose location setter fails: the call returns 1 with record 24712 and marks nothing
  // for write-back.
  ASSERT_NE(img, nullptr);
  TestFront_IMG front;
  front.Install(img);
  front.FailSetInfo();
  const IMG_INFO place{1, 1, 0, 0, 0};
  EXPECT_EQ(sSetInfo_IMG(img, &place), 1);
  EXPECT_EQ(Errors(), std::vector<int16_t>{24712});
  EXPECT_EQ(img->metaChanged, 0);
  Destr_IMG(img);
  Destr_IPJ(utm);
}

// Both modes mark the metadata changed, yet only mode 2 writes it back when the image is
// destroyed.
TEST_F(ImgOutTest, ReadOnlyImagesNeverWriteTheirMetadataBack) {
  for (int32_t mode : {0, 2}) {
    SCOPED_TRACE(mode);
    IMG *img = hCreatIMG(ap_, kFloat_GS, 1, 4, 3, nullptr, 1, 2);
    ASSERT_NE(img, nullptr);
    img->mode = mode;
    TestFront_IMG front;
    front.Install(img);
    // The front records whether metadata is written, which shows in metaWritten after Destr_IMG.
    front.RecordMeta();
    const IMG_INFO place{2, 2, 10, 10, 0};
    ASSERT_EQ(sSetInfo_IMG(img, &place), 0);
    ASSERT_EQ(img->metaChanged, 1);
    Destr_IMG(img);
    EXPECT_EQ(front.metaWritten, mode != 0);
  }
}

}  // namespace
