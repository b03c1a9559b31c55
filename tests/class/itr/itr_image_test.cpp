// The colour transform of a grid image: the zoning methods over grids GDAL
// wrote (random, constant, without valid values), tables with and without
// zones, the image's default transform, the shaded-relief grid, its name,
// its reuse and its place when the source's folder (and the current one)
// is mounted read-only,
// and the colour-model check.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../img/baseimg_data_fixture.h"
#include "bf/bf.h"
#include "img/statimg.h"
#include "itr/itr.h"
#include "itr/itr_files.h"
#include "itr/itr_image.h"
#include "itr_tables.h"
#include "zovutil.h"

namespace {

class ItrImage : public WithDefaultTables<BaseImgTest> {
protected:
  void SetUp() override {
    BaseImgTest::SetUp();
    // The metadata holds transforms and projections through the object-type
    // table a program registers as it starts; the projections need the
    // coordinate-system tables.
    ASSERT_EQ(sRegisterStaticModule_SYS(nullptr, pObjectTypeTable_GUI()), 0);
    registered_.push_back(pObjectTypeTable_GUI());
    SetVar("QUARLEX2", ZOV_CS_USER_FOLDER);
    // The default tables are the installation's, found in its "tbl" folder.
    UseDefaultTables(ap_);
  }
  void TearDown() override {
    for (ITR *itr : made_) Destr_ITR(itr);
    BaseImgTest::TearDown();
  }
  // A GeoTIFF of the kind, opened for update as an image.
  IMG *Grid(const std::string &path, const std::string &kind) {
    const std::vector<std::string> answer =
        Python(ReadFile(ZOV_FIXTURE_DIR "/../class/itr/itr_grids.py"), {path + " " + kind});
    EXPECT_EQ(answer.size(), 1u);
    IMG *img = hCreatFile_IMG(ap_, kFloat_GS, (path + "(GRD)").c_str(), 2);
    EXPECT_NE(img, nullptr);
    if (img) images_.push_back(img);
    return img;
  }
  ITR *Keep(ITR *itr) {
    if (itr) made_.push_back(itr);
    return itr;
  }
  ITR *Table(const std::string &text) {
    ITR *itr = Keep(hCreat_ITR(ap_));
    EXPECT_EQ(sLoadA_ITR(itr, Text("t.tbl", text).c_str()), 0);
    return itr;
  }
  std::string Text(const std::string &name, const std::string &text) {
    WriteFile(Path(name), text);
    return Path(name);
  }
  // The error records, oldest first, with their parameters.
  std::string Stack() {
    std::string text;
    APTLS *block = pGetTLS_AP(ap_);
    for (int i = 0; block && i < block->errorCount; ++i) {
      const APERRREC &r = block->errors[i];
      text += std::to_string(r.number) + " " + r.function;
      for (int k = 0; k < r.parmCount; ++k) text += std::string(" ") + r.parmValues[k];
      text += "; ";
    }
    return text;
  }
  static std::vector<double> Levels(const ITR *itr) { return {itr->levels, itr->levels + itr->zones + 1}; }
  std::vector<ITR *> made_;
};

constexpr const char *kZones = "{ zone red green blue }\n10 255 0 0\n20 0 255 0\n30 0 0 255\n";

TEST_F(ItrImage, ZoningMethods) {
  IMG *empty = Grid(Path("empty.tif"), "empty");
  IMG *random = Grid(Path("random.tif"), "random");
  ASSERT_TRUE(empty && random);
  char shaded[64] = "x";
  // No valid values: limits over -1 to 1, normal zones about 0 by 0.1.
  ITR *linear = Keep(hCreatIMG_ITR(empty, kLinearZones_ITR, "", 0, shaded, sizeof shaded));
  ASSERT_NE(linear, nullptr) << Stack();
  EXPECT_STREQ(shaded, "");
  EXPECT_EQ(linear->dataMinimum, -1);
  EXPECT_EQ(linear->dataMaximum, 1);
  ITR *linearWant = Table(ReadFile(Path("install/tbl/colour.tbl")));
  ASSERT_EQ(sLinear_ITR(linearWant, -1, 1, 0), 0);
  EXPECT_EQ(Levels(linear), Levels(linearWant));
  ITR *normal = Keep(hCreatIMG_ITR(empty, kNormalZones_ITR, "", 0, shaded, sizeof shaded));
  ASSERT_NE(normal, nullptr);
  ITR *normalWant = Table(ReadFile(Path("install/tbl/colour.tbl")));
  ASSERT_EQ(sNormal_ITR(normalWant, 0.1, 0, 1, 0), 0);
  EXPECT_EQ(Levels(normal), Levels(normalWant));

  // A table with its own zones keeps them under method 0 and 1, and no
  // statistics are computed for it.
  const std::string zones = Text("z.zon", kZones);
  for (int32_t method : {kAutoZones_ITR, kLinearZones_ITR}) {
    SCOPED_TRACE(method);
    ITR *kept = Keep(hCreatIMG_ITR(random, method, zones.c_str(), 0, shaded, sizeof shaded));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(Levels(kept), (std::vector<double>{GS_R8MN, 10, 20, GS_R8MX}));
    IMG_STATS cached{};
    ASSERT_EQ(sStatistics_IMG(random, &cached, 2), 0);
    EXPECT_EQ(cached.valid, GS_S8DM);
  }
  // Method 6 returns the stored default unchanged; without a table, method
  // 0 uses it too.
  ITR *stored = Keep(hCreat_ITR(ap_));
  ASSERT_EQ(sGetDefITR_IMG(random, stored), 0);
  for (int32_t method : {kDefaultZones_ITR, kAutoZones_ITR}) {
    ITR *again = Keep(hCreatIMG_ITR(random, method, "", 0, shaded, sizeof shaded));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Levels(again), Levels(stored));
    EXPECT_EQ(std::memcmp(again->colors, stored->colors, sizeof stored->colors), 0);
  }
}

TEST_F(ItrImage, EqualAreaOnAConstantGrid) {
  IMG *constant = Grid(Path("const.tif"), "const");
  ASSERT_NE(constant, nullptr);
  char shaded[8];
  ITR *itr = Keep(hCreatIMG_ITR(constant, kEqualAreaZones_ITR, "", 0, shaded, sizeof shaded));
  ASSERT_NE(itr, nullptr) << Stack();
  const int32_t n = itr->zones;
  ASSERT_EQ(n, 32);
  for (int32_t i = 1; i < n; ++i) EXPECT_NEAR(itr->levels[i], 7 + (double(i) / n) / 4096, 1e-12) << i;
}

TEST_F(ItrImage, ColourModelOfTheTable) {
  IMG *random = Grid(Path("random.tif"), "random");
  ASSERT_NE(random, nullptr);
  // A stream file of a transform with zones but no colour model.
  ITR *none = Table(kZones);
  none->colorModel = 0;
  const std::string stream = Path("none.itr");
  IBF *file = IBF::ipCreateFile(ap_, stream.c_str(), kWriteNew_BF);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(sSerial_ITR(none, file), 0);
  file->Destroy();
  char shaded[8];
  EXPECT_EQ(hCreatIMG_ITR(random, kAutoZones_ITR, stream.c_str(), 0, shaded, sizeof shaded), nullptr);
  EXPECT_EQ(Errors().back(), 25306);
}

TEST_F(ItrImage, ShadedRelief) {
  std::filesystem::create_directories(Path("data"));
  const std::string source = Path("data/mag.grd");
  IMG *random = Grid(Path("data/mag.tif"), "random");
  ASSERT_NE(random, nullptr);
  // The source as a grid without qualifier: its shaded grid is beside it.
  IMG *out = hCreatOut_IMG(ap_, kFloat_GS, (source + "(GRD)").c_str(), random);
  ASSERT_NE(out, nullptr) << Stack();
  Destr_IMG(out);
  IMG *mag = hCreatFile_IMG(ap_, kFloat_GS, source.c_str(), 0);
  ASSERT_NE(mag, nullptr) << Errors().size();
  images_.push_back(mag);
  Touch(source, 1000000000);
  char shaded[1024];
  ITR *first = Keep(hCreatIMG_ITR(mag, kShadedZones_ITR, "", 0, shaded, sizeof shaded));
  ASSERT_NE(first, nullptr);
  const std::string want = Path("data/mag_grd_s.grd(grd)");
  EXPECT_EQ(std::string(shaded), want);
  EXPECT_TRUE(Exists(Path("data/mag_grd_s.grd")));
  EXPECT_EQ(first->shadeInclination, 45);
  EXPECT_EQ(first->shadeDeclination, 45);
  EXPECT_NE(first->shadeScale, GS_R8DM);  // computed while shading
  EXPECT_EQ(first->zones, 64);             // the grey ramp
  const auto written = std::filesystem::last_write_time(Path("data/mag_grd_s.grd"));
  // Again on the unchanged source: the shaded grid is reused, the scale not
  // computed, the zones the same.
  ITR *second = Keep(hCreatIMG_ITR(mag, kShadedZones_ITR, "", 0, shaded, sizeof shaded));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(std::filesystem::last_write_time(Path("data/mag_grd_s.grd")), written);
  EXPECT_EQ(second->shadeScale, GS_R8DM);
  EXPECT_EQ(Levels(second), Levels(first));
  // The name is cut to the caller's buffer.
  char small[12];
  ITR *cut = Keep(hCreatIMG_ITR(mag, kShadedZones_ITR, "", 0, small, sizeof small));
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(std::string(small), want.substr(0, sizeof small - 1));
}

// The source's folder mounted read-only: the shaded grid goes to the
// current folder under its own name, where a second call finds and reuses
// it; with the current folder read-only as well, to the temporary folder
// under a name from the source's full path.
TEST_F(ItrImage, ShadedReliefOfAReadOnlyFolder) {
  std::filesystem::create_directories(Path("src"));
  std::filesystem::create_directories(Path("ro"));
  IMG *random = Grid(Path("src/mag.tif"), "random");
  ASSERT_NE(random, nullptr);
  Touch(Path("src/mag.tif"), 1000000000);
  if (mount(Path("src").c_str(), Path("ro").c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "bind mounts need CAP_SYS_ADMIN";
  struct Unmount {
    std::string path;
    ~Unmount() { umount(path.c_str()); }
  } unmount{Path("ro")};
  ASSERT_EQ(mount(nullptr, Path("ro").c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);
  ASSERT_EQ(sFileAccess_SYS(Path("ro/probe").c_str(), 1), 0);
  IMG *mag = hCreatFile_IMG(ap_, kFloat_GS, (Path("ro/mag.tif") + "(GRD;comp=none)").c_str(), 0);
  ASSERT_NE(mag, nullptr);
  images_.push_back(mag);
  const std::string file = "mag_GRD_comp=none_s.grd";
  char shaded[1024];
  // The fixture's current folder is its own, writable one.
  ITR *first = Keep(hCreatIMG_ITR(mag, kShadedZones_ITR, "", 0, shaded, sizeof shaded));
  ASSERT_NE(first, nullptr) << Stack();
  EXPECT_EQ(std::string(shaded), file + "(grd)");
  EXPECT_TRUE(Exists(Path(file)));
  EXPECT_FALSE(Exists(Path("ro/" + file)));
  EXPECT_NE(first->shadeScale, GS_R8DM);  // computed while shading
  const auto written = std::filesystem::last_write_time(Path(file));
  ITR *second = Keep(hCreatIMG_ITR(mag, kShadedZones_ITR, "", 0, shaded, sizeof shaded));
  ASSERT_NE(second, nullptr) << Stack();
  EXPECT_EQ(std::string(shaded), file + "(grd)");
  EXPECT_EQ(std::filesystem::last_write_time(Path(file)), written);
  EXPECT_EQ(second->shadeScale, GS_R8DM);  // reused, not shaded again
  EXPECT_EQ(Levels(second), Levels(first));

  // Current folder read-only too: the temporary folder (the fixture's own).
  std::filesystem::remove(Path(file));
  struct Back {
    std::filesystem::path to;
    ~Back() { std::filesystem::current_path(to); }
  } back{std::filesystem::current_path()};
  std::filesystem::current_path(Path("ro"));
  ITR *third = Keep(hCreatIMG_ITR(mag, kShadedZones_ITR, "", 0, shaded, sizeof shaded));
  ASSERT_NE(third, nullptr) << Stack();
  std::string folder = Path("ro/");
  for (char &c : folder)
    if (c == '/') c = '_';
  char temp[1024];
  ASSERT_EQ(sGetPath_GS(kPathTemp_GS, temp, sizeof temp), 0);
  const std::string want = temp + folder.substr(1) + file + "(grd)";
  EXPECT_EQ(std::string(shaded), want);
  EXPECT_TRUE(Exists(want.substr(0, want.size() - 5)));
  EXPECT_FALSE(Exists(Path(file)));
  EXPECT_FALSE(Exists(Path("ro/" + file)));
}

}  // namespace
