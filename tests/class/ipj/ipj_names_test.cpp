// Names, units and parameters of a coordinate system; the built-in linear
// units and the composed display name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../ply/ply_fixture.h"
#include "ipj/ipj.h"
#include "proj_oracle.h"
#include "warp/warp.h"

namespace {

// Make sets Units.Scale to this value, which counts as a scale that is not known.
constexpr double kDummy = -1.0e32;

class NamesTest : public PolygonTest {
protected:
  void TearDown() override {
    if (ipj_) Destr_IPJ(ipj_);
    ClearHandles_AP(ap_);  // the shared tables read
    PolygonTest::TearDown();
  }
  IPJ *Make(int32_t type, const char *datum = "WGS 84", const char *proj = "") {
    // Unlike the fixture in the method tests, this Make destroys any earlier object itself.
    if (ipj_) Destr_IPJ(ipj_);
    ipj_ = hCreat_IPJ(ap_);
    IPJDEF def{};
    std::strcpy(def.Datum, datum);
    std::strcpy(def.Proj, proj);
    def.Radius = 6378137.0;
    def.Eccentricity = 0.0818191908426215;
    def.Dx = kDummy;
    def.ScaleAdjust = 1.0;
    def.Units.Scale = kDummy;
    def.ProjType = type;
    // Lon0 15 is the centre of UTM zone 33 ((15 + 183) / 6 = 33), and with FN 0 the composed name
    // is "UTM zone 33N".
    const double parameters[8] = {0.0, 15.0, kDummy, kDummy, 0.9996, 500000.0, 0.0, kDummy};
    std::memcpy(def.Parameters, parameters, sizeof parameters);
    SetDef_IPJ(ipj_, &def);
    return ipj_;
  }
  std::string Name(int32_t kind, int32_t size = 256) {
    // The buffer is filled with 'x' before the call, so a write that is too long or has no
    // terminator changes the string that is returned; only the text up to the first NUL is kept.
    std::string text(static_cast<size_t>(size), 'x');
    GetName_IPJ(ipj_, kind, text.data(), size);
    return text.c_str();
  }
  void Units(const char *name, double scale) {
    IPJ_UNITS units{};
    std::strcpy(units.Name, name);
    units.Scale = scale;
    // SetUnits_IPJ fills in whichever of the name or the scale is missing from units.csv, as the
    // tests below show.
    SetUnits_IPJ(ipj_, &units);
  }
  IPJ_UNITS Units() {
    IPJ_UNITS units;
    GetUnits_IPJ(ipj_, &units);
    return units;
  }
  void UnitsTable() {
    // The file lists name, factor, EPSG code and description. Here "grad" has a factor of 100 and
    // a description of its own, so when that description appears, it was read from this table.
    WriteFile(Path("units.csv"),
              "Unit_length,Factor,Code,Description\n"
              "m,1,9001,metre\n"
              "ftUS,0.3048006096012192,9003,US survey foot\n"
              "grad,100,9105,a distance of a hundred metres\n"
              "link,0.201168,9098,Gunter's link\n");
  }
  IPJ *ipj_ = nullptr;
};

TEST_F(NamesTest, KindsOfAnEmptyAndOfAProjectedSystem) {
  Make(0);
  EXPECT_EQ(Name(0), "*unknown");
  EXPECT_EQ(Name(6), "unknown");
  EXPECT_EQ(Name(7), "unknown");
  EXPECT_EQ(Name(8), "Unknown projection");
  EXPECT_EQ(Name(10), "*unknown");
  // Kinds 13 and 15 and the out-of-range kind -1 give empty text.
  EXPECT_EQ(Name(13), "");
  EXPECT_EQ(Name(15), "");
  EXPECT_EQ(Name(-1), "");
  char text[16];
  // For an unknown system the display text is the "*unknown" name, which fits in 16 bytes.
  EXPECT_EQ(sGenDisplayText_IPJ(ipj_, text, sizeof text), 0);
  EXPECT_STREQ(text, "*unknown");

  Make(11, "WGS 84", "UTM zone 33N");
  IPJDEF def;
  GetDef_IPJ(ipj_, &def);
  std::strcpy(def.Name, "WGS 84 / UTM zone 33N");
  std::strcpy(def.Ellipsoid, "WGS 84");
  // Kind 9 takes "NADCON", the text in the brackets before the colon; kind 14 builds
  // "conus.grd(GRD)" from the text after the colon.
  std::strcpy(def.DatumTrf, "NAD27 to WGS 84 [NADCON:conus]");
  def.Dx = -8.0;
  def.Dy = 160.0;
  def.Dz = 176.0;
  // 206264.806... is the number of arc-seconds in a radian, so Rx is one arc-second and kind 13
  // reports it as 1.
  def.Rx = 1.0 / 206264.80624709636;
  // An adjustment of 1.000001 is 1 part per million, which is the seventh value of kind 13.
  def.ScaleAdjust = 1.000001;
  std::strcpy(def.Units.Name, "m");
  def.Units.Scale = 1.0;
  SetDef_IPJ(ipj_, &def);
  struct Case {
    int32_t kind;
    std::string text;
  } cases[] = {
      {0, "WGS 84 / UTM zone 33N"},
      {1, "UTM zone 33N"},
      {2, "Transverse Mercator"},
      {3, "WGS 84"},
      {4, "WGS 84"},
      {5, "NAD27 to WGS 84 [NADCON:conus]"},
      {6, "m"},
      {7, "metre"},
      {8, "Projected coordinate (x,y)"},
      {9, "NADCON"},
      {10, "0,15,0.9996,500000,0"},
      {11, "Lat0,Lon0,SF,FE,FN"},
      {12, "6378137,0.0818191908426215,0"},
      {14, "conus.grd(GRD)"},
  };
  // Kind 10 gives only the parameters the method uses, in the order kind 11 names them; the dummy
  // slots are left out.
  for (const Case &c : cases) EXPECT_EQ(Name(c.kind), c.text) << c.kind;
  // Rotation in arc-seconds and scale in parts per million.
  std::string transform = Name(13);
  double values[7];
  ASSERT_EQ(std::sscanf(transform.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf,%lf", &values[0], &values[1], &values[2],
                        &values[3], &values[4], &values[5], &values[6]),
            7)
      << transform;
  EXPECT_EQ(values[0], -8.0);
  EXPECT_NEAR(values[3], 1.0, 1e-12);
  EXPECT_NEAR(values[6], 1.0, 1e-6);
  // Cut to the buffer.
  EXPECT_EQ(Name(0, 7), "WGS 84");
  EXPECT_EQ(Name(0, 1), "");
}

TEST_F(NamesTest, BracketQualifierAndGeoidFile) {
  struct Case {
    const char *trf;
    std::string qualifier;
  } cases[] = {{"A to B [EPSG:1234]", "EPSG"}, {"A to B [1234]", "1234"}, {"A to B", ""}};
  for (const Case &c : cases) {
    Make(11);
    IPJDEF def;
    GetDef_IPJ(ipj_, &def);
    std::strcpy(def.DatumTrf, c.trf);
    SetDef_IPJ(ipj_, &def);
    EXPECT_EQ(Name(9), c.qualifier) << c.trf;
  }
  // No grid in the transform: the datum table names the geoid, the entry
  // with a leading "*" first.
  WriteFile(Path("datum.csv"), "Datum,Ellipsoid,Geoid\nWGS 84,WGS 84,plain\n*WGS 84,WGS 84,egm\n");
  Make(11);
  EXPECT_EQ(Name(14), "egm");
}

// Degree names match whatever their case or scale; a metre name with a scale of 0 and an empty
// name both give "unknown"; a name missing from the table is returned as it is.
TEST_F(NamesTest, FullUnitNames) {
  UnitsTable();
  struct Case {
    const char *name;
    double scale;
    std::string full;
  } cases[] = {
      {"dega", 1.0, "degrees"}, {"DEGREE", 0.5, "degrees"},  {"m", 1.0, "metre"},
      {"m", 0.0, "unknown"},    {"", 1.0, "unknown"},        {"ftUS", 0.3048006096012192, "US survey foot"},
      {"grad", 100.0, "a distance of a hundred metres"}, {"odd", 7.0, "odd"},
  };
  for (const Case &c : cases) {
    Make(11);
    IPJDEF def;
    GetDef_IPJ(ipj_, &def);
    std::strcpy(def.Units.Name, c.name);
    def.Units.Scale = c.scale;
    SetDef_IPJ(ipj_, &def);
    EXPECT_EQ(Name(7), c.full) << c.name;
  }
}

TEST_F(NamesTest, UnitsCompletedFromTheTable) {
  UnitsTable();
  struct Case {
    const char *name;
    double scale;
    std::string completedName;
    double completedScale;
  } cases[] = {
      {"ftUS", kDummy, "ftUS", 0.3048006096012192},
      {"9003", kDummy, "ftUS", 0.3048006096012192},  // by code
      {"", 0.30480061, "ftUS", 0.30480061},          // by factor to 7 digits
      {"", 0.3048, "", 0.3048},                      // no factor agrees
      {"furlong", kDummy, "furlong", kDummy},        // not in the table
      {"m", 2.0, "m", 2.0},                          // both set: untouched
      {"m", -1.0, "m", 1.0},                         // a scale not above 0 is unknown
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Make(11);
    // The method is prepared first, so that the test can show that setting the units drops the
    // preparation.
    ASSERT_EQ(sInitProj_IPJ(ipj_, 2), 0);
    Units(c.name, c.scale);
    EXPECT_STREQ(Units().Name, c.completedName.c_str());
    // The unary plus hands EXPECT_EQ a value instead of binding a reference to the field.
    EXPECT_EQ(+Units().Scale, c.completedScale);
    // The stored CRC must equal the complement of a fresh CRC seeded with 0xFFFFFFFF, so setting
    // the units also updates the stored CRC.
    EXPECT_EQ(ulGetCRC_IPJ(ipj_), ~ulCRC_IPJ(ipj_, 0xFFFFFFFFu));
    // The prepared method was dropped with the old units.
    double x = 15.0, y = 0.0;
    EXPECT_EXIT(sLL2PCS_IPJ(ipj_, &x, &y), testing::ExitedWithCode(1), "Assertion Failed");
  }
  // A geographic system keeps its degrees.
  Make(1);
  IPJDEF def;
  GetDef_IPJ(ipj_, &def);
  std::strcpy(def.Units.Name, "dega");
  def.Units.Scale = 1.0;
  SetDef_IPJ(ipj_, &def);
  // Metres asked of a geographic system are ignored: it keeps "dega".
  Units("m", 1.0);
  EXPECT_STREQ(Units().Name, "dega");
}

TEST_F(NamesTest, MissingUnitsTableFailsAndSetUnitsClearsItsRecords) {
  Make(11);
  // Neither a name nor a scale is set, so nothing is looked up and the table is never opened.
  EXPECT_EQ(sFindUnitIPJ(ipj_), 0);  // both unset: nothing to look up
  IPJDEF def;
  GetDef_IPJ(ipj_, &def);
  std::strcpy(def.Units.Name, "ftUS");
  SetDef_IPJ(ipj_, &def);
  // No units.csv was written in this test, so the lookup by name fails with error 21730.
  EXPECT_EQ(sFindUnitIPJ(ipj_), 1);
  EXPECT_EQ(LastError(), 21730);
  ClearErr_AP(ap_);
  // Setting the units through SetUnits_IPJ adds no error when the table is missing, and the scale
  // stays the dummy.
  Units("ftUS", kDummy);
  EXPECT_EQ(sNumErrors_AP(ap_), 0);
  EXPECT_STREQ(Units().Name, "ftUS");
  EXPECT_EQ(+Units().Scale, kDummy);
}

TEST_F(NamesTest, ParametersByCanonicalIndex) {
  Make(11);
  // Canonical indices go through the method's slots, so SCALE reaches Parameters[4] and LON_ORIGIN
  // reaches Parameters[1].
  EXPECT_EQ(dGetParm_IPJ(ipj_, ipj_parm::SCALE), 0.9996);
  EXPECT_EQ(dGetParm_IPJ(ipj_, ipj_parm::LON_ORIGIN), 15.0);
  EXPECT_EQ(dGetParm_IPJ(ipj_, ipj_parm::AZIMUTH), kDummy);
  uint32_t crc = ulGetCRC_IPJ(ipj_);
  // TM has no azimuth slot, so this write changes nothing, and the CRC stays the same.
  SetParm_IPJ(ipj_, ipj_parm::AZIMUTH, 30.0);
  EXPECT_EQ(ulGetCRC_IPJ(ipj_), crc);
  SetParm_IPJ(ipj_, ipj_parm::FALSE_NORTH, 10000000.0);
  IPJDEF def;
  GetDef_IPJ(ipj_, &def);
  EXPECT_EQ(+def.Parameters[6], 10000000.0);
  // A write that does land updates the stored CRC.
  EXPECT_NE(ulGetCRC_IPJ(ipj_), crc);
  EXPECT_EQ(ulGetCRC_IPJ(ipj_), ~ulCRC_IPJ(ipj_, 0xFFFFFFFFu));
  Make(18);
  SetParm_IPJ(ipj_, ipj_parm::POINT2_LON, 7.0);
  EXPECT_EQ(dGetParm_IPJ(ipj_, ipj_parm::POINT2_LON), 7.0);
  // Index 13 has no meaning for row 18 and stops at an assertion.
  EXPECT_EXIT(dGetParm_IPJ(ipj_, 13), testing::ExitedWithCode(1), "Assertion Failed");
}

TEST(DistanceUnits, FactorsByName) {
  struct Case {
    const char *name;
    double factor;
  } cases[] = {{"FEET", 0.3048}, {"ftus", 0.30480061}, {"", 1.0}, {"furlong", kDummy},
               {"Clarke's foot", 0.304797265}, {"NAUTICAL MILE", 1852.0}, {"Bin82.5ftUS", 25.14605029}};
  // Names match whatever their case; an empty name is the metre, and an unknown name gives the
  // dummy.
  for (const Case &c : cases) EXPECT_EQ(rDistUnitFactor_IPJ(c.name), c.factor) << c.name;
}

TEST(DistanceUnits, NamesByFactor) {
  struct Case {
    double factor;
    int32_t full;
    std::string name;
  } cases[] = {
      {0.3048, 0, "ft"},         {0.3048, 1, "foot"},   {1000.5, 1, "kilometre"}, {1002.0, 1, ""},
      {0.3048006, 0, "ftUS"},    {1.0, 0, "m"},          {1.0, 1, "metre"},        {0.304797265, 1, "Clarke's foot"},
      {0.0, 0, ""},              {-3.0, 0, ""},          {kDummy, 1, ""},          {0.0005, 0, ""},
      {0.0001, 1, ""},           {1852.0, 0, "NM"},
  };
  // full 0 asks for the short name and 1 for the long one. A factor a twentieth of a percent off
  // still matches, but two tenths of a percent off does not; factors that are zero, negative, the
  // dummy or tiny match nothing.
  for (const Case &c : cases) EXPECT_EQ(pcDistUnitName_IPJ(c.factor, c.full), c.name) << c.factor;
}

TEST_F(NamesTest, ComposedNames) {
  struct Case {
    int32_t type;
    const char *datum;
    const char *proj;
    double centralMeridian, falseNorthing;
    std::string name, projAfter;
  } cases[] = {
      {11, "WGS 84", "", 15, 0, "WGS 84 / UTM zone 33N", "UTM zone 33N"},
      {12, "WGS 84", "*old", 15, 10000000, "WGS 84 / UTM zone 33S", "UTM zone 33S"},
      {11, "WGS 84", "", 16, 0, "WGS 84 / *unknown", ""},
      {11, "gda94", "", 147, 10000000, "gda94 / Map Grid of Australia zone 55", "Map Grid of Australia zone 55"},
      {11, "AGD66", "", 147, 10000000, "AGD66 / Australian Map Grid zone 55", "Australian Map Grid zone 55"},
      {11, "Ain el Abd", "", 51, 0, "Ain el Abd / Bahrain State Grid", "Bahrain State Grid"},
      {11, "WGS 84", "My grid", 15, 0, "WGS 84 / My grid", "My grid"},
      {11, "WGS 84", "", -177, 0, "WGS 84 / UTM zone 1N", "UTM zone 1N"},
      {11, "WGS 84", "", 15, 5, "WGS 84 / *unknown", ""},
      {1, "NAD27", "", 15, 0, "NAD27", ""},
      {0, "NAD27", "", 15, 0, "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Make(c.type, c.datum, c.proj);
    IPJDEF def;
    GetDef_IPJ(ipj_, &def);
    def.Parameters[1] = c.centralMeridian;
    def.Parameters[6] = c.falseNorthing;
    SetDef_IPJ(ipj_, &def);
    ComposeName_IPJ(ipj_);
    GetDef_IPJ(ipj_, &def);
    EXPECT_EQ(std::string(def.Name), c.name);
    EXPECT_EQ(std::string(def.Proj), c.projAfter);
  }
}

// The names of the UTM zones on WGS 84 are those of PROJ's database.
TEST_F(NamesTest, UtmNamesAgreeWithProjsDatabase) {
  for (int hemisphere : {0, 1})
    for (int zone = 1; zone <= 60; ++zone) {
      Make(11, "WGS 84");
      // Zone z is centred on 6z - 183 degrees, and 32600 + z and 32700 + z are the EPSG codes of
      // WGS 84 UTM north and south.
      SetParm_IPJ(ipj_, ipj_parm::LON_ORIGIN, 6.0 * zone - 183.0);
      SetParm_IPJ(ipj_, ipj_parm::FALSE_NORTH, hemisphere ? 10000000.0 : 0.0);
      ComposeName_IPJ(ipj_);
      EXPECT_EQ(Name(0), proj_oracle::CrsName((hemisphere ? 32700 : 32600) + zone));
    }
}

// Every built-in unit that PROJ's database names the same way has the
// database's factor to 1e-7.
TEST_F(NamesTest, UnitFactorsAgreeWithProjsDatabase) {
  std::vector<std::string> rows = Python(
      "import sqlite3, sys\n"
      "db = sqlite3.connect('file:/usr/share/proj/proj.db?mode=ro', uri=True)\n"
      "for name, factor in db.execute(\"select name, conv_factor from unit_of_measure \"\n"
      "                               \"where auth_name = 'EPSG' and type = 'length'\"):\n"
      "    print('%s|%.17g' % (name, factor))\n",
      {""});
  int compared = 0;
  for (const std::string &row : rows) {
    // The factor never contains '|', so the last bar separates it even from a name that contains
    // one.
    size_t bar = row.rfind('|');
    ASSERT_NE(bar, std::string::npos) << row;
    std::string name = row.substr(0, bar);
    double factor = std::stod(row.substr(bar + 1));
    double ours = rDistUnitFactor_IPJ(name.c_str());
    // Units the library does not know are skipped, and the count of at least 40 keeps the test
    // from passing when nothing was compared.
    if (ours == kDummy) continue;
    ++compared;
    EXPECT_NEAR(ours / factor, 1.0, 1e-7) << name;
  }
  EXPECT_GE(compared, 40);
}

// Clearing the warps rebuilds the name and leaves a CRC of what remains.
TEST_F(NamesTest, ClearWarpRebuildsTheName) {
  Make(11);
  const WARP_POINT points[] = {{0, 0, 1, 1}, {1, 0, 2, 1}, {0, 1, 1, 2}};
  ASSERT_EQ(sAddWarp_IPJ(ipj_, 3, 3, points), 0);
  // Once the warps are cleared, the name is composed again from the UTM parameters and the CRC
  // matches what remains.
  EXPECT_EQ(sClearWarp_IPJ(ipj_), 0);
  EXPECT_EQ(fHasWarp_IPJ(ipj_), 0);
  EXPECT_EQ(Name(0), "WGS 84 / UTM zone 33N");
  EXPECT_EQ(ulGetCRC_IPJ(ipj_), ~ulCRC_IPJ(ipj_, 0xFFFFFFFFu));
}

}  // namespace
