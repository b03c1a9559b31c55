// The transform on the coordinate-system tables the build installs: the
// Finnish KKJ datum goes through its plane transform, checked against PROJ
// pipelines of the same steps; the datum-shift grids the build writes from
// proj-data's NTv2 files hold the files' nodes (read by an independent
// python reader) and shift points as PROJ does with the same files; and
// the projection-file readers reached through a GXF "<file>" name in a
// fresh process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../ply/ply_fixture.h"
#include "ll2ll/ll2ll.h"
#include "pg/pg.h"
#include "pj/pj.h"
#include "pj_oracle.h"

namespace {

const std::string kToRadians = "+proj=unitconvert +xy_in=deg +xy_out=rad";
const std::string kToDegrees = "+proj=unitconvert +xy_in=rad +xy_out=deg";
// The Finland Uniform Coordinate System on KKJ's ellipsoid and on WGS 84.
const std::string kPlaneKKJ = "+proj=tmerc +approx +lat_0=0 +lon_0=27 +k=1 +x_0=3500000 +y_0=0 +ellps=intl";
const std::string kPlaneWGS = "+proj=tmerc +approx +lat_0=0 +lon_0=27 +k=1 +x_0=3500000 +y_0=0 +ellps=WGS84";

// The plane transform's affine steps: KKJ to WGS 84 and back, south and
// north of the northing 7200000.
std::string Affine(bool toWGS, bool north) {
  if (toWGS && north)
    return "+proj=affine +xoff=-185.993 +yoff=-132.881 +s11=1.0000006841 +s12=1.5179e-06 +s21=-1.5179e-06"
           " +s22=1.0000006841";
  if (toWGS)
    return "+proj=affine +xoff=-107.85 +yoff=-125.056 +s11=0.9999955294 +s12=-6.8348e-06 +s21=6.8348e-06"
           " +s22=0.9999955294";
  if (north)
    return "+proj=affine +xoff=185.993 +yoff=132.881 +s11=0.9999993159 +s12=-1.5179e-06 +s21=1.5179e-06"
           " +s22=0.9999993159";
  return "+proj=affine +xoff=107.85 +yoff=125.056 +s11=1.0000044706 +s12=6.8348e-06 +s21=-6.8348e-06"
         " +s22=1.0000044706";
}

std::string Pipeline(const std::vector<std::string> &steps) {
  std::string out = "+proj=pipeline";
  for (const std::string &step : steps) out += " +step " + step;
  return out;
}

class InstalledTransformTest : public PolygonTest {
protected:
  void SetUp() override {
    PolygonTest::SetUp();
    // The file finder looks for tables in the "csv" folder of QUARLEX2.
    SetVar("QUARLEX2", ZOV_CS_USER_FOLDER);
  }
  void TearDown() override {
    for (IPJ *ipj : systems_) Destr_IPJ(ipj);
    ClearErr_AP(ap_);
    ClearHandles_AP(ap_);
    PolygonTest::TearDown();
  }
  // A system from GXF name and datum records, destroyed with the test.
  IPJ *System(const char *name, const char *datum) {
    IPJ *ipj = hCreat_IPJ(ap_);
    EXPECT_EQ(sSetGXF_IPJ(ipj, name, datum, "", "", ""), 0) << Message();
    systems_.push_back(ipj);
    return ipj;
  }
  std::vector<IPJ *> systems_;
};

// KKJ's usual datum transform in the installed tables names the plane
// transform; its registry name and code still find it.
TEST_F(InstalledTransformTest, KKJDatumNamesThePlaneTransform) {
  IPJ *kkj = System("", "KKJ");
  char qualifier[256] = {};
  GetName_IPJ(kkj, 9, qualifier, sizeof qualifier);
  EXPECT_STREQ(qualifier, "KKJ");
  IPJDEF def;
  GetDef_IPJ(kkj, &def);
  const std::string usual = def.DatumTrf;
  for (const char *name : {"KKJ to WGS 84", "KKJ to WGS 84 (2)", "10099"}) {
    SCOPED_TRACE(name);
    IPJ *other = System("", "KKJ");
    ASSERT_EQ(sReadDatumTrfIPJ(other, name), 0) << Message();
    IPJDEF read;
    GetDef_IPJ(other, &read);
    if (name[0] != '1') {
      EXPECT_EQ(std::string(read.DatumTrf), usual);
    }
    EXPECT_EQ(double{read.Dx}, -96.062);
  }
  // The projected system of the plane carries the same transform.
  IPJ *plane = System("KKJ / Finland Uniform Coordinate System", "");
  GetName_IPJ(plane, 9, qualifier, sizeof qualifier);
  EXPECT_STREQ(qualifier, "KKJ");
}

// A datum whose registry name brackets its realisation (S-JTSK [JTSK03])
// carries a transform whose name holds no qualifier: the transform is the
// seven-parameter shift (EPSG 8368), not a grid file, and converts points
// as PROJ's Helmert of the same parameters does.
TEST_F(InstalledTransformTest, BracketedRealisationIsNoQualifier) {
  IPJ *jtsk = System("", "S-JTSK [JTSK03]");
  char qualifier[256] = {"x"};
  GetName_IPJ(jtsk, 9, qualifier, sizeof qualifier);
  EXPECT_STREQ(qualifier, "");
  IPJDEF def;
  GetDef_IPJ(jtsk, &def);
  EXPECT_STREQ(def.DatumTrf, "S-JTSK (JTSK03) to WGS 84 (1)");
  // The registry's own name of the transform finds it as a local name.
  IPJ *named = System("", "S-JTSK [JTSK03]");
  ASSERT_EQ(sReadDatumTrfIPJ(named, "S-JTSK [JTSK03] to WGS 84 (1)"), 0) << Message();
  GetDef_IPJ(named, &def);
  EXPECT_STREQ(def.DatumTrf, "S-JTSK (JTSK03) to WGS 84 (1)");
  IPJ *wgs = System("", "WGS 84");
  PJ *pj = hCreatFromIPJ_PJ(ap_, jtsk, wgs);
  ASSERT_NE(pj, nullptr) << Message();
  std::vector<double> lon = {17.1, 19.5, 21.9, 20.3}, lat = {48.1, 48.8, 49.3, 48.5}, z(4, 0.0);
  std::vector<double> elon = lon, elat = lat, ez = z;
  ASSERT_TRUE(pj_oracle::Forward(
      Pipeline({kToRadians, "+proj=cart +ellps=bessel",
                "+proj=helmert +convention=coordinate_frame +x=485.021 +y=169.465 +z=483.839 +rx=-7.786342 "
                "+ry=-4.397554 +rz=-4.102655 +s=0",
                "+inv +proj=cart +ellps=WGS84", kToDegrees}),
      elon, elat, ez));
  ASSERT_EQ(sConvertArrayXYZ_PJ(pj, lon.data(), lat.data(), nullptr, 4), 0) << Message();
  for (size_t i = 0; i < lon.size(); ++i) {
    EXPECT_NEAR(lon[i], elon[i], 1e-8) << i;
    EXPECT_NEAR(lat[i], elat[i], 1e-8) << i;
  }
  Destr_PJ(pj);
}

// Points on KKJ, geographic or on the plane, to geographic WGS 84 and back,
// against PROJ's pipeline of the same steps: the plane on KKJ's ellipsoid,
// the affine of the point's zone, the plane on WGS 84.
TEST_F(InstalledTransformTest, KKJAgainstPipelineOnTheInstalledTables) {
  IPJ *geographic = System("", "KKJ");
  IPJ *plane = System("KKJ / Finland Uniform Coordinate System", "");
  IPJ *wgs = System("", "WGS 84");
  // Within 3 degrees of the plane's central meridian, where the transverse
  // Mercator series of both sides agree.
  struct Zone {
    bool north;
    std::vector<double> lon, lat;  // on KKJ
  } zones[] = {{false, {25.0, 26.5, 28.0, 24.2}, {60.5, 62.0, 64.5, 63.0}},
               {true, {26.0, 24.0, 28.5, 27.0}, {66.0, 68.5, 69.5, 65.5}}};
  for (const Zone &zone : zones) {
    SCOPED_TRACE(zone.north ? "north" : "south");
    const size_t n = zone.lon.size();
    // The points on KKJ's plane, and their WGS 84 longitude and latitude.
    std::vector<double> e = zone.lon, nn = zone.lat, z(n, 0.0);
    ASSERT_TRUE(pj_oracle::Forward(Pipeline({kToRadians, kPlaneKKJ}), e, nn, z));
    for (double north : nn) ASSERT_EQ(north > 7200000.0, zone.north);
    std::vector<double> lon = e, lat = nn;
    ASSERT_TRUE(pj_oracle::Forward(Pipeline({Affine(true, zone.north), "+inv " + kPlaneWGS, kToDegrees}), lon, lat,
                                   z));
    // Back from WGS 84: the zone is chosen on the WGS 84 plane.
    std::vector<double> be = lon, bn = lat;
    ASSERT_TRUE(pj_oracle::Forward(Pipeline({kToRadians, kPlaneWGS}), be, bn, z));
    for (double north : bn) ASSERT_EQ(north > 7200000.0, zone.north);
    std::vector<double> backLon = lon, backLat = lat, backE = lon, backN = lat;
    ASSERT_TRUE(pj_oracle::Forward(
        Pipeline({kToRadians, kPlaneWGS, Affine(false, zone.north), "+inv " + kPlaneKKJ, kToDegrees}), backLon,
        backLat, z));
    ASSERT_TRUE(pj_oracle::Forward(Pipeline({kToRadians, kPlaneWGS, Affine(false, zone.north)}), backE, backN, z));

    struct Direction {
      const char *name;
      IPJ *in, *out;
      std::vector<double> x, y, ex, ey;
      double toleranceX, toleranceY;
    } directions[] = {
        // About 1 cm in degrees, as the transform's own pipeline test.
        {"KKJ to WGS 84", geographic, wgs, zone.lon, zone.lat, lon, lat, 2e-7, 1e-7},
        {"WGS 84 to KKJ", wgs, geographic, lon, lat, backLon, backLat, 2e-7, 1e-7},
        {"KKJ plane to WGS 84", plane, wgs, e, nn, lon, lat, 2e-7, 1e-7},
        {"WGS 84 to KKJ plane", wgs, plane, lon, lat, backE, backN, 0.01, 0.01},
    };
    for (Direction &d : directions) {
      SCOPED_TRACE(d.name);
      PJ *pj = hCreatFromIPJ_PJ(ap_, d.in, d.out);
      ASSERT_NE(pj, nullptr) << Message();
      EXPECT_EQ(d.in == wgs ? pj->outShift : pj->inShift, PJ_SHIFT_KKJ);
      ASSERT_EQ(sConvertArrayXYZ_PJ(pj, d.x.data(), d.y.data(), nullptr, static_cast<int32_t>(n)), 0)
          << Message();
      for (size_t i = 0; i < n; ++i) {
        EXPECT_NEAR(d.x[i], d.ex[i], d.toleranceX) << i;
        EXPECT_NEAR(d.y[i], d.ey[i], d.toleranceY) << i;
      }
      Destr_PJ(pj);
    }
  }
}

// proj-data's NTv2 grid files, each installed as "<name>.ll2".
std::vector<std::string> Ntv2Files() {
  std::vector<std::string> out;
  for (const auto &entry : std::filesystem::directory_iterator("/usr/share/proj"))
    if (entry.path().extension() == ".gsb") out.push_back(entry.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Every node of each installed grid, read back by the grid reader, is the
// NTv2 file's node: seconds of arc become degrees, west-positive longitude
// shifts east-positive, and each row runs from the west.  The grid keeps
// float32 values, so a node agrees to the rounding of one float32.
TEST_F(InstalledTransformTest, InstalledGridsHoldTheirNtv2Nodes) {
  SetVar("QUARLEX", ZOV_CS_SYSTEM_FOLDER);
  const std::vector<std::string> files = Ntv2Files();
  ASSERT_GE(files.size(), 4u);
  std::vector<std::string> requests;
  for (const std::string &file : files)
    requests.push_back(file + " " + Path(std::filesystem::path(file).stem().string() + ".nodes"));
  const std::vector<std::string> lines =
      Python(ReadFile(std::string(ZOV_FIXTURE_DIR) + "/../class/ll2ll/ntv2_read.py"), requests);
  ASSERT_EQ(lines.size(), files.size());
  size_t line = 0;
  for (const std::string &file : files) {
    const std::string name = std::filesystem::path(file).stem().string();
    SCOPED_TRACE(name);
    std::istringstream header(lines[line++]);
    int32_t columns = 0, rows = 0;
    double south = 0, west = 0, stepY = 0, stepX = 0;
    ASSERT_TRUE(header >> columns >> rows >> south >> west >> stepY >> stepX);
    LL2LL *grid = hCreat_LL2LL(ap_, name.c_str());
    ASSERT_NE(grid, nullptr) << Message();
    EXPECT_EQ(grid->columns, columns);
    EXPECT_EQ(grid->rows, rows);
    EXPECT_NEAR(grid->originX, -west / 3600.0, 1e-12);
    EXPECT_NEAR(grid->originY, south / 3600.0, 1e-12);
    EXPECT_NEAR(grid->spacingX, stepX / 3600.0, 1e-15);
    EXPECT_NEAR(grid->spacingY, stepY / 3600.0, 1e-15);
    const std::string nodes = ReadFile(Path(name + ".nodes"));
    ASSERT_EQ(nodes.size(), static_cast<size_t>(rows) * columns * 16);
    int64_t differing = 0;
    for (int32_t r = 0; r < rows && grid->rows == rows && grid->columns == columns; ++r) {
      for (int32_t k = 0; k < columns; ++k) {
        double shifts[2];  // latitude, longitude (west-positive), seconds of arc
        std::memcpy(shifts, nodes.data() + (static_cast<size_t>(r) * columns + k) * 16, sizeof shifts);
        const double latShift = shifts[0], lonShift = shifts[1];
        float a = 0, b = 0;
        const int32_t c = columns - 1 - k;
        ASSERT_EQ(GetE_PG(grid->grid, r, 2 * c, &a), 0);
        ASSERT_EQ(GetE_PG(grid->grid, r, 2 * c + 1, &b), 0);
        const bool same = std::fabs(a * 3600.0 + lonShift) <= 2.5e-7 * std::fabs(lonShift) &&
                          std::fabs(b * 3600.0 - latShift) <= 2.5e-7 * std::fabs(latShift);
        if (!same && differing++ < 5)
          ADD_FAILURE() << "row " << r << " column " << c << ": " << a * 3600.0 << " " << b * 3600.0 << " for "
                        << -lonShift << " " << latShift;
      }
    }
    EXPECT_EQ(differing, 0);
    Destr_LL2LL(grid);
  }
}

// Points inside each grid through the datum transforms the tables name
// with it: the transform of geographic points on the grid's datum to the
// datum it shifts to equals PROJ's horizontal grid shift with the same NTv2
// file within 1 mm, and, where PROJ picks that grid for the pair of EPSG
// systems (as cs2cs does), the transform to WGS 84 equals PROJ's result.
TEST_F(InstalledTransformTest, GridTransformsAgainstProj) {
  SetVar("QUARLEX", ZOV_CS_SYSTEM_FOLDER);
  // target: the datum the points go to, when not the grid's own: another
  // figure, reached through geocentric coordinates.
  struct Case {
    const char *datum, *transform, *grid, *epsg, *target;
  } cases[] = {
      {"DHDN", "DHDN to WGS 84 (4) [BETA2007]", "BETA2007", "EPSG:4314", ""},
      {"DHDN", "DHDN to ETRS89 (8) [BETA2007]", "BETA2007", "", "ETRS89"},
      {"RD/83", "RD/83 to WGS 84 (1) [BETA2007]", "BETA2007", "", ""},
      {"CH1903", "CH1903 to WGS 84 (3) [CHENYX06_etrs]", "CHENYX06_etrs", "", ""},
      {"CH1903", "CH1903 to CH1903+ (1) [CHENYX06a]", "CHENYX06a", "", ""},
      {"NTF", "WGS 84 to NTF (3) [ntf_r93]", "ntf_r93", "EPSG:4275", ""},
      {"NZGD49", "NZGD49 to WGS 84 (3) [nzgd2kgrid0005]", "nzgd2kgrid0005", "EPSG:4272", ""},
  };
  std::mt19937 random(85);
  // Metres of a difference in degrees at a latitude.
  auto metres = [](double dLon, double dLat, double lat) {
    return std::hypot(dLon * 111320.0 * std::cos(lat * M_PI / 180.0), dLat * 111320.0);
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.transform);
    LL2LL *grid = hCreat_LL2LL(ap_, c.grid);
    ASSERT_NE(grid, nullptr) << Message();
    IPJDEF target;
    GetDef_IPJ(hGetOutIPJ_LL2LL(grid), &target);
    std::uniform_real_distribution<double> px(grid->originX, grid->originX + (grid->columns - 1) * grid->spacingX);
    std::uniform_real_distribution<double> py(grid->originY, grid->originY + (grid->rows - 1) * grid->spacingY);
    Destr_LL2LL(grid);
    const size_t n = 400;
    std::vector<double> lon(n), lat(n), zero(n, 0.0);
    for (size_t i = 0; i < n; ++i) {
      lon[i] = px(random);
      lat[i] = py(random);
    }
    IPJ *in = System("", c.datum);
    ASSERT_EQ(sReadDatumTrfIPJ(in, c.transform), 0) << Message();

    std::vector<double> elon = lon, elat = lat, ez = zero;
    ASSERT_TRUE(pj_oracle::Forward(Pipeline({kToRadians, "+proj=hgridshift +grids=/usr/share/proj/" +
                                                             std::string(c.grid) + ".gsb",
                                             kToDegrees}),
                                   elon, elat, ez));
    PJ *pj = hCreatFromIPJ_PJ(ap_, in, System("", c.target[0] ? c.target : target.Datum));
    ASSERT_NE(pj, nullptr) << Message();
    EXPECT_EQ(pj->inShift, PJ_SHIFT_GRID);
    std::vector<double> x = lon, y = lat;
    ASSERT_EQ(sConvertArrayXYZ_PJ(pj, x.data(), y.data(), nullptr, static_cast<int32_t>(n)), 0) << Message();
    Destr_PJ(pj);
    for (size_t i = 0; i < n; ++i) {
      ASSERT_FALSE(std::isnan(elon[i])) << lon[i] << " " << lat[i];
      ASSERT_LT(metres(x[i] - elon[i], y[i] - elat[i], lat[i]), 0.001) << lon[i] << " " << lat[i];
    }
    if (!c.epsg[0]) continue;

    std::vector<double> clon = lon, clat = lat;
    ASSERT_TRUE(pj_oracle::CrsToCrs(c.epsg, "EPSG:4326", clon, clat));
    pj = hCreatFromIPJ_PJ(ap_, in, System("", "WGS 84"));
    ASSERT_NE(pj, nullptr) << Message();
    x = lon;
    y = lat;
    ASSERT_EQ(sConvertArrayXYZ_PJ(pj, x.data(), y.data(), nullptr, static_cast<int32_t>(n)), 0) << Message();
    Destr_PJ(pj);
    size_t gridded = 0;
    for (size_t i = 0; i < n; ++i) {
      // PROJ takes another operation outside the grid transform's area.
      if (std::isnan(clon[i]) || metres(clon[i] - elon[i], clat[i] - elat[i], lat[i]) > 1e-6) continue;
      ++gridded;
      EXPECT_LT(metres(x[i] - clon[i], y[i] - clat[i], lat[i]), 0.001) << lon[i] << " " << lat[i];
    }
    EXPECT_GE(gridded, n / 4);
  }
}

// The datum with a geoid finds its geoid file where the build copies it,
// in the installation's "etc" folder; without a grid reader the transform
// to it is refused with 21934, naming that file.
TEST_F(InstalledTransformTest, GeoidDatumFindsItsInstalledGeoid) {
  SetVar("QUARLEX", ZOV_CS_SYSTEM_FOLDER);
  IPJ *wgs = System("", "WGS 84");
  IPJ *egm96 = System("", "WGS 84 + EGM96 height");
  char geoid[1040] = {};
  GetName_IPJ(egm96, 14, geoid, sizeof geoid);
  EXPECT_STREQ(geoid, "egm96_15.gtx");
  SetGridReader_PJ(nullptr);
  EXPECT_EQ(hCreatFromIPJ_PJ(ap_, wgs, egm96), nullptr);
  EXPECT_EQ(LastError(), 21934);
  EXPECT_EQ(LastParm("%1"), std::string(ZOV_CS_SYSTEM_FOLDER) + "/etc/egm96_15.gtx");
  EXPECT_EQ(LastParm("%3"), "no grid reader");
}

// A GXF name "<file>" reads ".prj" and ".wrp" files with the platform's own
// readers from the start of a process: the child is a fresh run of this
// program in which nothing installed a reader, and its exit code says what
// it found (0 both read as written).
TEST_F(InstalledTransformTest, ProjectionFilesFromAFreshProcess) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a new run, not a fork
  auto child = [this]() {
    // Relative names in the work folder, as a program's user gives them.
    WriteFile(Path("zone35.prj"), "TM\n6378137,0.0818191908426\nZ35\n0\n0.9996\n500000,0\n1\n1\n");
    WriteFile(Path("shifted.wrp"), "WGS 84 / UTM zone 35N\n\n\n\n\n1,1\n500000 6700000 500010 6699980\n");
    IPJ *ipj = hCreat_IPJ(ap_);
    int code = 0;
    IPJDEF def;
    if (sSetGXF_IPJ(ipj, "<zone35.prj>", "", "", "", "") != 0) {
      code = 1;
    } else {
      GetDef_IPJ(ipj, &def);
      if (def.ProjType != 11 || def.Parameters[1] != 27.0 || def.Parameters[4] != 0.9996 ||
          def.Parameters[5] != 500000.0 || std::string(def.Name) != "<zone35.prj>")
        code = 2;
    }
    if (code == 0 && sSetGXF_IPJ(ipj, "<shifted.wrp>", "", "", "", "") != 0) {
      code = 3;
    } else if (code == 0) {
      GetDef_IPJ(ipj, &def);
      double x = 500000, y = 6700000, z = 0;
      if (def.ProjType != 11 || std::string(def.Name) != "<shifted.wrp>" ||
          sConvertWarpFor_IPJ(ipj, &x, &y, &z) != 0 || x != 500010 || y != 6699980)
        code = 4;
    }
    if (code != 0) std::fprintf(stderr, "code %d: %s\n", code, Message().c_str());
    Destr_IPJ(ipj);
    std::fflush(stderr);
    std::_Exit(code);
  };
  EXPECT_EXIT(child(), testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
