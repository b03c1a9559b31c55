// WMS coordinate-system strings on the installation's tables; EPSG codes
// are checked against PROJ's own reading of the same codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "../pj/bounds_oracle.h"
#include "../ply/ply_fixture.h"
#include "installed_fixture.h"
#include "esri_oracle.h"
#include "ipj/ipj.h"
#include "ipj/ipj_wms.h"

namespace {

class WmsTest : public CsTablesTest {
protected:
  int16_t Scan(const char *text, double *box = nullptr) {
    ClearErr_AP(ap_);
    return sScanWMSCoordString_IPJ(ipj_, text, box);
  }
};

TEST_F(WmsTest, EpsgCodesAgainstProj) {
  struct Case {
    const char *text, *code;
    int32_t type;
  } cases[] = {
      {"EPSG:4326", "4326", 1},   {"epsg:4326", "4326", 1},   {"EPSG : 4258", "4258", 1},
      {"EPSG:32633", "32633", 11}, {"EPSG:32760", "32760", 11}, {"EPSG:2056", "2056", 21},
      {"EPSG:3035", "3035", 22},  {"EPSG:27700", "27700", 11},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(Scan(c.text), 0) << Message();
    IPJDEF d = Def();
    EXPECT_EQ(d.ProjType, c.type);
    esri_oracle::System theirs;
    ASSERT_TRUE(esri_oracle::FromDatabase("EPSG", c.code, &theirs));
    EXPECT_NEAR(d.Radius, theirs.a, 1e-6);
    EXPECT_NEAR(d.Eccentricity, theirs.e, 1e-12);
    if (c.type != 1) {
      EXPECT_NEAR(d.Units.Scale, theirs.unitFactor, 1e-12);
      // False easting is a parameter of every method here.
      int fe = theirs.parameters.count(8806) ? 8806 : theirs.parameters.count(8826) ? 8826 : 8816;
      EXPECT_NEAR(d.Parameters[5], theirs.parameters.at(fe), 1e-6);
    }
  }
}

TEST_F(WmsTest, RefusedStrings) {
  for (const char *text : {"EPSG:5000", "EPSG:1999", "EPSG", "EPSG:abc", "EPSG:", "CRS:84", "", "EPSG:4999",
                           "EPSG:3999", "AUTO:42001,9001,361,0", "AUTO:42001,9001,0,91", "AUTO:42001,9001,0",
                           "AUTO:x,9001,0,0", "AUTO:42004,9001,0,0"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Scan(text), 1);
    EXPECT_EQ(LastError(), 21975);
    EXPECT_EQ(LastParm("%1"), text);
  }
  // The datum is set before an unknown AUTO id is refused.
  EXPECT_EQ(Scan("AUTO:42004,9001,0,0"), 1);
  EXPECT_STREQ(Def().Datum, "WGS 84");
}

TEST_F(WmsTest, AutomaticProjections) {
  struct Case {
    const char *text;
    int32_t type;
    double p0, p1, p6;
    const char *proj, *name;
  } cases[] = {
      {"AUTO:42001,9001,-100,45", 11, 0, -99, 0, "UTM zone 14N", "WGS 84 / UTM zone 14N"},
      {"AUTO:42001,9001,-100,-45", 11, 0, -99, 10000000, "UTM zone 14S", "WGS 84 / UTM zone 14S"},
      {"AUTO:42002,9001,-99,45", 11, 0, -99, 0, "UTM zone 14N", "WGS 84 / UTM zone 14N"},
      {"AUTO:42002,9001,-100,45", 11, 0, -100, 0, "*Transverse Mercator", "WGS 84 / *Transverse Mercator"},
      {"AUTO:42003,9001,10,50", 15, 50, 10, 0, "*Oblique Stereographic", "WGS 84 / *Oblique Stereographic"},
      {"auto:42002,9001,270,10", 11, 0, -90, 0, "*Transverse Mercator", "WGS 84 / *Transverse Mercator"},
      {"AUTO:42002,9001,-200,10", 11, 0, 160, 0, "*Transverse Mercator", "WGS 84 / *Transverse Mercator"},
      {"AUTO:42001,9001,179.5,0,extra", 11, 0, 177, 0, "UTM zone 60N", "WGS 84 / UTM zone 60N"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(Scan(c.text), 0) << Message();
    IPJDEF d = Def();
    EXPECT_EQ(d.ProjType, c.type);
    EXPECT_EQ(d.Parameters[0], c.p0);
    EXPECT_EQ(d.Parameters[1], c.p1);
    EXPECT_EQ(d.Parameters[6], c.p6);
    EXPECT_STREQ(d.Proj, c.proj);
    EXPECT_STREQ(d.Name, c.name);
    EXPECT_STREQ(d.Units.Name, "m");
    EXPECT_STREQ(d.Datum, "WGS 84");
  }
}

// A program's standard output; "" when it fails.
std::string Output(const std::string &command) {
  std::string out;
  if (FILE *pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
    if (pclose(pipe) != 0) return "";
  }
  return out;
}

::testing::AssertionResult Close(double ours, double theirs) {
  double limit = 1e-9 * std::fmax(std::fabs(ours), std::fabs(theirs)) + 1e-9;
  if (std::fabs(ours - theirs) <= limit) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << ours << " vs " << theirs;
}

// EPSG parameter -> Parameters slot.
using Slots = std::map<int, int>;
const Slots kNatural = {{8801, 0}, {8802, 1}, {8805, 4}, {8806, 5}, {8807, 6}};
const Slots kNaturalNoScale = {{8801, 0}, {8802, 1}, {8806, 5}, {8807, 6}};
const Slots kHotineB = {{8811, 0}, {8812, 1}, {8813, 2}, {8815, 4}, {8816, 5}, {8817, 6}};

// The same strings as gdalsrsinfo reads them (its WKT, read back by PROJ):
// the same method, ellipsoid, unit and parameters within 1e-9.  AUTO:42003
// is left out: it is the oblique stereographic here and the orthographic
// there.  gdalsrsinfo keeps a longitude beyond 180 as given, so central
// meridians are compared a whole turn apart.
TEST_F(WmsTest, AgainstGdalsrsinfo) {
  struct Case {
    const char *text;
    int32_t type;
    int methodCode;  // EPSG method of gdalsrsinfo's system; 0 geographic
    Slots slots;
  } cases[] = {
      {"AUTO:42001,9001,-100,45", 11, 9807, kNatural},
      {"AUTO:42001,9001,-100,-45", 11, 9807, kNatural},
      {"AUTO:42001,9001,179.5,0", 11, 9807, kNatural},
      {"AUTO:42001,9001,-180,10", 11, 9807, kNatural},
      {"AUTO:42001,9001,3.25,-0.5", 11, 9807, kNatural},
      {"AUTO:42002,9001,-99,45", 11, 9807, kNatural},
      {"AUTO:42002,9001,-100.25,-30.5", 11, 9807, kNatural},
      {"AUTO:42002,9001,270,10", 11, 9807, kNatural},
      {"AUTO:42002,9001,-200,-10", 11, 9807, kNatural},
      {"EPSG:4326", 1, 0, {}},
      {"EPSG:4258", 1, 0, {}},
      {"EPSG:32633", 11, 9807, kNatural},
      {"EPSG:32760", 11, 9807, kNatural},
      {"EPSG:27700", 11, 9807, kNatural},
      {"EPSG:3035", 22, 9820, kNaturalNoScale},
      {"EPSG:2056", 21, 9815, kHotineB},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const std::string wkt = Output(std::string("/usr/bin/gdalsrsinfo -o wkt2 '") + c.text + "'");
    ASSERT_FALSE(wkt.empty());
    esri_oracle::System theirs;
    ASSERT_TRUE(esri_oracle::FromText(wkt, &theirs)) << wkt;
    ASSERT_EQ(Scan(c.text), 0) << Message();
    IPJDEF d = Def();
    EXPECT_EQ(d.ProjType, c.type);
    EXPECT_EQ(theirs.projected, c.type != 1);
    EXPECT_EQ(theirs.methodCode, c.methodCode);
    EXPECT_TRUE(Close(d.Radius, theirs.a)) << "major axis";
    EXPECT_TRUE(Close(d.Eccentricity, theirs.e)) << "eccentricity";
    EXPECT_TRUE(Close(d.PrimeMeridian, theirs.primeMeridian)) << "prime meridian";
    if (c.type == 1) continue;
    EXPECT_TRUE(Close(d.Units.Scale, theirs.unitFactor)) << "unit";
    for (const auto &[parameter, slot] : c.slots) {
      ASSERT_EQ(theirs.parameters.count(parameter), 1u) << parameter;
      double value = theirs.parameters.at(parameter);
      if (parameter == 8802) value -= 360.0 * std::round((value - d.Parameters[slot]) / 360.0);
      EXPECT_TRUE(Close(d.Parameters[slot], value)) << "parameter " << parameter;
    }
  }
}

// A box in the AUTO unit becomes the projected bounding rectangle in the
// system's metres, against PROJ's proj_trans_bounds (21 points a side) from
// the same box in that unit, within 1e-6 of the box size.  Boxes are
// centred on the central meridian, where both sample the parallels'
// extremes.
TEST_F(WmsTest, BoxesAgainstProj) {
  const std::string geographic = "+proj=longlat +datum=WGS84 +type=crs";
  struct Case {
    const char *text;
    std::string from, to;
    double box[4];
  } cases[] = {
      {"AUTO:42001,9102,-100,45", geographic, "+proj=utm +zone=14 +datum=WGS84 +type=crs", {-101, 44, -97, 47}},
      {"AUTO:42001,9102,-100,-45", geographic, "+proj=utm +zone=14 +south +datum=WGS84 +type=crs",
       {-103, -47, -95, -43}},
      {"AUTO:42002,9102,-100,45", geographic,
       "+proj=tmerc +lon_0=-100 +k=0.9996 +x_0=500000 +datum=WGS84 +type=crs", {-110, 30, -90, 60}},
      {"AUTO:42003,9102,10,50", geographic,
       "+proj=stere +lat_0=50 +lon_0=10 +k=1 +x_0=0 +y_0=0 +datum=WGS84 +type=crs", {0, 40, 20, 60}},
      // The last zone before the antimeridian.
      {"AUTO:42001,9102,179.5,10", geographic, "+proj=utm +zone=60 +datum=WGS84 +type=crs",
       {176, 5, 179.9, 15}},
      {"AUTO:42001,9002,-100,45", "+proj=utm +zone=14 +datum=WGS84 +units=ft +type=crs",
       "+proj=utm +zone=14 +datum=WGS84 +type=crs", {1000000, 15000000, 2000000, 16000000}},
      {"AUTO:42003,9003,10,50", "+proj=stere +lat_0=50 +lon_0=10 +k=1 +datum=WGS84 +units=us-ft +type=crs",
       "+proj=stere +lat_0=50 +lon_0=10 +k=1 +datum=WGS84 +type=crs", {-300000, -200000, 400000, 100000}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    double ours[4] = {c.box[0], c.box[1], c.box[2], c.box[3]}, theirs[4];
    ASSERT_TRUE(bounds_oracle::Bounds(c.from, c.to, c.box, theirs));
    const int16_t before = sNumErrors_AP(ap_);
    ASSERT_EQ(Scan(c.text, ours), 0) << Message();
    EXPECT_EQ(sNumErrors_AP(ap_), before);
    // The system is the same as without a box.
    EXPECT_STREQ(Def().Units.Name, "m");
    const double size = std::max(theirs[2] - theirs[0], theirs[3] - theirs[1]);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(ours[k], theirs[k], 1e-6 * size) << k;
  }
}

TEST_F(WmsTest, BoxEdgeCases) {
  // Metres: the box stays as it is.
  {
    double box[4] = {1, 2, 3, 4};
    ASSERT_EQ(Scan("AUTO:42001,9001,-100,45", box), 0) << Message();
    EXPECT_EQ(box[0], 1.0);
    EXPECT_EQ(box[1], 2.0);
    EXPECT_EQ(box[2], 3.0);
    EXPECT_EQ(box[3], 4.0);
  }
  // An unknown unit code: 21976, the box untouched, the system set.
  {
    double box[4] = {1, 2, 3, 4};
    EXPECT_EQ(Scan("AUTO:42001,12345,-100,45", box), 1);
    EXPECT_EQ(LastError(), 21976);
    EXPECT_EQ(LastParm("%1"), "12345");
    EXPECT_EQ(LastParm("%2"), "AUTO:42001,12345,-100,45");
    EXPECT_EQ(Message(), "Unknown EPSG unit \"12345\" in WMS projection string \"AUTO:42001,12345,-100,45\".");
    EXPECT_EQ(box[0], 1.0);
    EXPECT_EQ(box[3], 4.0);
    EXPECT_EQ(Def().ProjType, 11);
  }
  // A reversed box is refused by the bounding rectangle, the system set.
  {
    double box[4] = {-98, 44, -101, 47};
    EXPECT_EQ(Scan("AUTO:42001,9102,-100,45", box), 1);
    EXPECT_EQ(LastError(), 21752);
    EXPECT_EQ(box[0], -98.0);
    EXPECT_EQ(Def().ProjType, 11);
  }
  // A zero-height box in feet: its two corners in metres, through the
  // inverse and forward projection (within a millimetre).
  {
    double box[4] = {1000000, 15000000, 2000000, 15000000};
    ASSERT_EQ(Scan("AUTO:42001,9002,-100,45", box), 0) << Message();
    EXPECT_NEAR(box[0], 304800, 1e-3);
    EXPECT_NEAR(box[2], 609600, 1e-3);
    EXPECT_NEAR(box[1], 4572000, 1e-3);
    EXPECT_NEAR(box[3], 4572000, 1e-3);
  }
  // Without a box every unit code is accepted.
  for (const char *text : {"AUTO:42001,9102,-100,45", "AUTO:42001,12345,-100,45", "AUTO:42003,9002,10,50"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Scan(text), 0) << Message();
  }
  // EPSG codes take no box.
  double box[4] = {1, 2, 3, 4};
  ASSERT_EQ(Scan("EPSG:32633", box), 0) << Message();
  EXPECT_EQ(box[0], 1.0);
  EXPECT_EQ(box[3], 4.0);
}

// Units of the table without a usable length cannot carry a box: 21976
// as for a unit that is not there, the box untouched.
TEST_F(WmsTest, UnitsWithoutALength) {
  std::filesystem::create_directories(Path("user/csv"));
  WriteFile(Path("user/csv/ellipsoid.csv"), "Ellipsoid,Major_axis,Eccentricity\nWGS 84,6378137,298.257223563\n");
  WriteFile(Path("user/csv/datum.csv"), "Datum,Ellipsoid,Prime_meridian,Datum_trf,CODE\nWGS 84,WGS 84,0,,4326\n");
  WriteFile(Path("user/csv/units.csv"), "Unit_length,Factor,Code\nmetre,1,9001\nblank,,9050\nnought,0,9051\n"
                                        "backwards,-0.3,9052\nyard,0.9144,9096\n");
  SetVar("QUARLEX2", Path("user").c_str());
  for (const char *text : {"AUTO:42001,9050,-100,45", "AUTO:42001,9051,-100,45", "AUTO:42001,9052,-100,45"}) {
    SCOPED_TRACE(text);
    double box[4] = {1, 2, 3, 4};
    EXPECT_EQ(Scan(text, box), 1);
    EXPECT_EQ(LastError(), 21976);
    EXPECT_EQ(box[0], 1.0);
    EXPECT_EQ(box[3], 4.0);
  }
  // A unit of the table with a length converts (through the inverse and
  // forward projection, within a millimetre).
  double box[4] = {546000, 5000000, 548000, 5001000};
  ASSERT_EQ(Scan("AUTO:42002,9096,-100,45", box), 0) << Message();
  EXPECT_NEAR(box[0], 546000 * 0.9144, 1e-3);
  EXPECT_NEAR(box[1], 5000000 * 0.9144, 1e-3);
  EXPECT_NEAR(box[2], 548000 * 0.9144, 1e-3);
  EXPECT_NEAR(box[3], 5001000 * 0.9144, 1e-3);
}

}  // namespace
