// Geoid grids opened as images: the images library installs its grid
// reader as it starts, so a transform to the installed datum with the EGM96
// geoid reads egm96_15.gtx through the grid drivers and gives the heights
// PROJ's vertical grid shift gives with the same file; grids that are
// damaged or not regular in longitude and latitude are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../dat/dat_fixture.h"
#include "../pj/pj_oracle.h"
#include "ipj/ipj.h"
#include "pg/pg.h"
#include "pj/pj.h"

namespace {

const std::string kGeoidFile = std::string(ZOV_CS_SYSTEM_FOLDER) + "/etc/egm96_15.gtx";

class ImageGeoidTest : public DatTest {
protected:
  void SetUp() override {
    DatTest::SetUp();
    // The tables are read from the "csv" folder of QUARLEX2, geoids from
    // the "etc" folder of QUARLEX.
    SetVar("QUARLEX2", ZOV_CS_USER_FOLDER);
    SetVar("QUARLEX", ZOV_CS_SYSTEM_FOLDER);
  }
  void TearDown() override {
    for (IPJ *ipj : systems_) Destr_IPJ(ipj);
    ClearErr_AP(ap_);
    ClearHandles_AP(ap_);
    DatTest::TearDown();
  }
  IPJ *System(const char *datum) {
    IPJ *ipj = hCreat_IPJ(ap_);
    EXPECT_EQ(sSetGXF_IPJ(ipj, "", datum, "", "", ""), 0) << Errors().size();
    systems_.push_back(ipj);
    return ipj;
  }
  int16_t LastError() {
    std::vector<int16_t> errors = Errors();
    return errors.empty() ? 0 : errors.back();
  }
  std::vector<IPJ *> systems_;
};

// Ellipsoidal heights on WGS 84 become EGM96 heights, h - N, at 10^4
// seeded positions over the whole globe and along the meridians next to
// the grid's seam; PROJ subtracts the same file's undulations.  A second
// transform finds the grid already shared.
TEST_F(ImageGeoidTest, Egm96HeightsMatchVerticalGridShift) {
  std::mt19937 random(9601);
  std::uniform_real_distribution<double> anyLon(-180.0, 180.0), anyLat(-90.0, 90.0), anyHeight(-500.0, 9000.0);
  const size_t n = 10000;
  std::vector<double> lon(n), lat(n), h(n);
  for (size_t i = 0; i < n; ++i) {
    // Every tenth point lies on a meridian 0.1 degrees from the seam.
    lon[i] = i % 10 == 0 ? -179.9 : i % 10 == 5 ? 179.9 : anyLon(random);
    lat[i] = anyLat(random);
    h[i] = anyHeight(random);
  }
  std::vector<double> px = lon, py = lat, pz = h;
  ASSERT_TRUE(pj_oracle::Forward("+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad"
                                 " +step +proj=vgridshift +grids=" +
                                     kGeoidFile + " +multiplier=-1 +step +proj=unitconvert +xy_in=rad +xy_out=deg",
                                 px, py, pz));
  IPJ *wgs = System("WGS 84");
  IPJ *egm96 = System("WGS 84 + EGM96 height");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    PJ *pj = hCreatFromIPJ_PJ(ap_, wgs, egm96);
    ASSERT_NE(pj, nullptr) << LastError() << " " << Parm(1) << " " << Parm(3);
    ASSERT_NE(pj->outGeoid, nullptr);
    std::vector<double> x = lon, y = lat, z = h;
    ASSERT_EQ(sConvertArrayXYZ_PJ(pj, x.data(), y.data(), z.data(), static_cast<int32_t>(n)), 0);
    Destr_PJ(pj);
    int far = 0;
    for (size_t i = 0; i < n; ++i) {
      ASSERT_FALSE(std::isnan(pz[i])) << lon[i] << " " << lat[i];
      if (std::fabs(z[i] - pz[i]) >= 0.001 && ++far <= 10)
        ADD_FAILURE() << lon[i] << " " << lat[i] << ": " << z[i] << " against " << pz[i];
    }
    EXPECT_EQ(far, 0);
    auto *shared = static_cast<SHAREDPG *>(hFindHandle_AP(ap_, kGeoidFile.c_str(), "SHAREDPG Object"));
    ASSERT_NE(shared, nullptr);
    // 1440 x 721 doubles are more than 4 MiB: the grid is paged.
    EXPECT_EQ(shared->pager->columns, 1440);
    EXPECT_EQ(shared->pager->rows, 721);
    EXPECT_EQ(shared->pager->inMemory, 0);
  }
}

// Files that are no regular longitude/latitude grid: the geoid is refused
// with 21934 naming the file and the reason, and no transform is made.
TEST_F(ImageGeoidTest, DamagedOrRotatedGridsAreRefused) {
  const std::vector<float> nine = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // A .gtx header: lat0, lon0, dlat, dlon (big-endian doubles), rows and
  // columns (big-endian int32), then the values.
  pj_oracle::WriteGtx(Path("good.gtx"), 40.0, 5.0, 0.5, 0.5, 3, 3, nine);
  pj_oracle::WriteGtx(Path("beyond.gtx"), 40.0, 5.0, 0.5, 0.5, 3000, 3000, nine);
  pj_oracle::WriteGtx(Path("zerostep.gtx"), 40.0, 5.0, 0.0, 0.5, 3, 3, nine);
  pj_oracle::WriteGtx(Path("nanstep.gtx"), 40.0, 5.0, 0.5, NAN, 3, 3, nine);
  pj_oracle::WriteGtx(Path("nocolumns.gtx"), 40.0, 5.0, 0.5, 0.5, 3, -3, nine);
  pj_oracle::WriteGtx(Path("southward.gtx"), 40.0, 5.0, -0.5, 0.5, 3, 3, nine);
  pj_oracle::WriteGtx(Path("westward.gtx"), 40.0, 5.0, 0.5, -0.5, 3, 3, nine);
  {
    std::string bytes = ReadFile(Path("good.gtx"));
    WriteFile(Path("short.gtx"), bytes.substr(0, 20));
  }
  // A rotated GeoTIFF, as GDAL writes one.
  std::vector<std::string> done =
      Python("import sys\n"
             "from osgeo import gdal\n"
             "path = open(sys.argv[1]).read().strip()\n"
             "d = gdal.GetDriverByName('GTiff').Create(path, 4, 3, 1, gdal.GDT_Float32)\n"
             "d.SetGeoTransform((5.0, 0.4330127, 0.25, 41.0, 0.25, -0.4330127))\n"
             "d.GetRasterBand(1).Fill(12.5)\n"
             "d = None\n"
             "print('ok')\n",
             {Path("rotated.tif")});
  ASSERT_EQ(done, std::vector<std::string>{"ok"});
  const char *shorter = "it is shorter than its header says";
  const char *step = "its header gives a cell size that is not positive";
  struct Case {
    const char *file;
    const char *reason;
    const char *driverReason;  // the driver's record beneath; null: GDAL's own
  } cases[] = {
      {"short.gtx", "not a grid file", nullptr},     {"beyond.gtx", "not a grid file", shorter},
      {"zerostep.gtx", "not a grid file", nullptr},  {"nanstep.gtx", "not a grid file", nullptr},
      {"nocolumns.gtx", "not a grid file", nullptr}, {"southward.gtx", "not a grid file", step},
      {"westward.gtx", "not a grid file", step},     {"missing.gtx", "not a grid file", nullptr},
      {"rotated.tif", "rotated grid", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = Path(c.file);
    EXPECT_EQ(hCreat_GEOID(ap_, path.c_str()), nullptr);
    EXPECT_EQ(LastError(), 21934);
    EXPECT_EQ(Parm(1), path);
    EXPECT_EQ(Parm(3), c.reason);
    if (c.driverReason) {
      APTLS *block = pGetTLS_AP(ap_);
      ASSERT_GE(block->errorCount, 2);
      const APERRREC &beneath = block->errors[block->errorCount - 2];
      EXPECT_EQ(beneath.number, 24712);
      ASSERT_GE(beneath.parmCount, 2);
      EXPECT_EQ(std::string(beneath.parmValues[1]), c.driverReason);
    }
    EXPECT_EQ(hFindHandle_AP(ap_, path.c_str(), "SHAREDPG Object"), nullptr);
    ClearErr_AP(ap_);
  }
  // The intact grid opens, and its nodes are the file's.
  GEOID *geoid = hCreat_GEOID(ap_, Path("good.gtx").c_str());
  ASSERT_NE(geoid, nullptr) << LastError() << " " << Parm(3);
  EXPECT_DOUBLE_EQ(geoid->originX, 5.0);
  EXPECT_DOUBLE_EQ(geoid->originY, 40.0);
  const double lon[] = {5.0, 6.0, 5.5}, lat[] = {40.0, 40.0, 41.0};
  double und[3] = {};
  GetGeoidPJ(geoid, 3, lon, lat, und);
  EXPECT_EQ(und[0], 1.0);
  EXPECT_EQ(und[1], 3.0);
  EXPECT_EQ(und[2], 8.0);
  Destr_GEOID(geoid);
}

}  // namespace
