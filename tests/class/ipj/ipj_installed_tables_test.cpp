// The coordinate-system tables the build writes from the EPSG registry:
// the readers on their real rows, and what they read compared with PROJ's
// own reading of the same EPSG codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../ply/ply_fixture.h"
#include "installed_fixture.h"
#include "ipj/ipj.h"
#include "ltb/ltb.h"
#include "proj_registry.h"

namespace {

constexpr double kDummy = -1.0e32;
constexpr double kArcSecond = 4.84813681109536e-06;

// Equal within a relative tolerance, with a floor for values at zero.
::testing::AssertionResult Close(double ours, double theirs, double relative = 1e-9, double floor = 1e-12) {
  double limit = relative * std::fmax(std::fabs(ours), std::fabs(theirs)) + floor;
  if (std::fabs(ours - theirs) <= limit) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << ours << " vs " << theirs << " (difference " << ours - theirs << ")";
}

// How the tables lay out the EPSG methods that the method table expresses:
// EPSG method -> method code and {slot: EPSG parameter}.  A scale factor
// slot that EPSG does not carry holds 1.
struct Layout {
  int32_t type;
  std::map<int, int> slots;
};
const std::map<int, int> kNatural = {{0, 8801}, {1, 8802}, {4, 8805}, {5, 8806}, {6, 8807}};
const std::map<int, int> kNaturalNoScale = {{0, 8801}, {1, 8802}, {5, 8806}, {6, 8807}};
const std::map<int, int> kFalseOrigin = {{0, 8823}, {1, 8824}, {2, 8821}, {3, 8822}, {5, 8826}, {6, 8827}};
const std::map<int, Layout> kLayouts = {
    {9801, {2, kNatural}},
    {9802, {3, kFalseOrigin}},
    {9803, {4, kFalseOrigin}},
    {9822, {5, kFalseOrigin}},
    {9818, {7, kNaturalNoScale}},
    {9804, {8, kNatural}},
    {9805, {8, {{0, 8823}, {1, 8802}, {5, 8806}, {6, 8807}}}},
    {9806, {10, kNaturalNoScale}},
    {9807, {11, kNatural}},
    {9810, {14, kNatural}},
    {9829, {14, {{0, 8832}, {1, 8833}, {5, 8806}, {6, 8807}}}},
    {9809, {24, kNatural}},
    {9811, {16, kNaturalNoScale}},
    {9812, {17, {{0, 8811}, {1, 8812}, {2, 8813}, {3, 8814}, {4, 8815}, {5, 8806}, {6, 8807}}}},
    {9815, {21, {{0, 8811}, {1, 8812}, {2, 8813}, {3, 8814}, {4, 8815}, {5, 8816}, {6, 8817}}}},
    {9813, {19, {{0, 8811}, {1, 8812}, {2, 8813}, {4, 8815}, {5, 8806}, {6, 8807}}}},
    {9820, {22, kNaturalNoScale}},
};

class InstalledTablesTest : public CsTablesTest {
protected:
  // One field of the record keyed so in a table ("" when there is none).
  std::string Field(const char *table, const std::string &key, const char *field) {
    LTB *t = hCreatShared_LTB(ap_, table, 0, 1, 0, key.c_str());
    if (!t) {
      ClearErr_AP(ap_);
      return {};
    }
    char text[256] = {};
    sGetString_LTB(t, 0, lFindField_LTB(t, field), text, sizeof text);
    Destr_LTB(t);
    return text;
  }
  // Every step-th code of a table's "CODE" column, and the ones named.
  std::vector<std::string> Sample(const char *table, size_t step, std::vector<std::string> named) {
    std::vector<std::string> codes = Column(table, "CODE");
    for (size_t i = 0; i < codes.size(); i += step)
      if (!codes[i].empty()) named.push_back(codes[i]);
    return named;
  }
  // The datum transform the object holds against PROJ's parameters of the
  // transformation of that code.
  void ExpectTransform(const IPJDEF &def, int code) {
    double values[7];
    ASSERT_TRUE(proj_registry::ToWgs84(code, values)) << code;
    EXPECT_TRUE(Close(def.Dx, values[0])) << "dX";
    EXPECT_TRUE(Close(def.Dy, values[1])) << "dY";
    EXPECT_TRUE(Close(def.Dz, values[2])) << "dZ";
    EXPECT_TRUE(Close(def.Rx, values[3] * kArcSecond, 1e-9, 1e-20)) << "Rx";
    EXPECT_TRUE(Close(def.Ry, values[4] * kArcSecond, 1e-9, 1e-20)) << "Ry";
    EXPECT_TRUE(Close(def.Rz, values[5] * kArcSecond, 1e-9, 1e-20)) << "Rz";
    EXPECT_TRUE(Close(def.ScaleAdjust, 1.0 + values[6] * 1e-6, 1e-15, 0)) << "scale";
  }
  void ExpectFigure(const IPJDEF &def, const proj_registry::Crs &crs) {
    EXPECT_TRUE(Close(def.Radius, crs.a)) << "major axis";
    EXPECT_TRUE(Close(def.Eccentricity, crs.e)) << "eccentricity";
    EXPECT_TRUE(Close(def.PrimeMeridian, crs.primeMeridian)) << "prime meridian";
  }
};

TEST_F(InstalledTablesTest, ProjectedSystemsByCodeAndName) {
  struct Case {
    const char *text;
    const char *name, *datum, *proj;
    int32_t type;
  } cases[] = {
      {"32633", "WGS 84 / UTM zone 33N", "WGS 84", "UTM zone 33N", 11},
      {"32733", "WGS 84 / UTM zone 33S", "WGS 84", "UTM zone 33S", 11},
      {"\"WGS 84 / UTM zone 33N\"", "WGS 84 / UTM zone 33N", "WGS 84", "UTM zone 33N", 11},
      {"wgs 84 / utm zone 33n", "WGS 84 / UTM zone 33N", "WGS 84", "UTM zone 33N", 11},
      {"28355", "GDA94 / Map Grid of Australia zone 55", "GDA94", "Map Grid of Australia zone 55", 11},
      {"27572", "NTF (Paris) / Lambert zone II", "NTF (Paris)", "Lambert zone II", 2},
      {"3031", "WGS 84 / Antarctic Polar Stereographic", "WGS 84", "Antarctic Polar Stereographic", 14},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    Clear_IPJ(ipj_);
    ASSERT_EQ(sReadPCSIPJ(ipj_, c.text, ""), 0) << Message();
    IPJDEF def = Def();
    EXPECT_STREQ(def.Name, c.name);
    EXPECT_STREQ(def.Datum, c.datum);
    EXPECT_STREQ(def.Proj, c.proj);
    EXPECT_EQ(def.ProjType, c.type);
    // The datum's usual transform comes with it; WGS 84 needs none.
    std::string usual = Field("datum", c.datum, "Datum_trf");
    EXPECT_STREQ(def.DatumTrf, usual.c_str());
    EXPECT_EQ(def.Dx == kDummy, usual.empty());
  }
}

TEST_F(InstalledTablesTest, UtmNamesEqualTheRegistry) {
  for (int hemisphere : {32600, 32700}) {
    for (int zone = 1; zone <= 60; ++zone) {
      std::string code = std::to_string(hemisphere + zone);
      SCOPED_TRACE(code);
      ASSERT_EQ(sReadPCSIPJ(ipj_, code.c_str(), ""), 0) << Message();
      proj_registry::Crs crs;
      ASSERT_TRUE(proj_registry::Projected(hemisphere + zone, &crs));
      EXPECT_EQ(std::string(Def().Name), crs.name);
    }
  }
}

TEST_F(InstalledTablesTest, ZoneNamesFromRealRows) {
  // A UTM zone of the table on GDA94, its name composed again without a
  // projection name: the Australian zone name, which is also the name of
  // the registry's own projection for that zone.
  ASSERT_EQ(sReadDatumIPJ(ipj_, "gda94", ""), 0) << Message();
  ASSERT_EQ(sReadTransformIPJ(ipj_, "UTM zone 55S"), 0) << Message();
  IPJDEF def = Def();
  EXPECT_STREQ(def.Datum, "GDA94");
  EXPECT_STREQ(def.Name, "GDA94 / UTM zone 55S");
  def.Proj[0] = '\0';
  SetDef_IPJ(ipj_, &def);
  ComposeNameIPJ(ipj_);
  def = Def();
  EXPECT_STREQ(def.Proj, "Map Grid of Australia zone 55");
  EXPECT_EQ(Field("ipj_pcs", "GDA94 / MGA zone 55", "Transform"), std::string(def.Proj));

  // The same zone on WGS 84 gives the UTM name of either hemisphere.
  for (auto [transform, zone] : {std::pair{"UTM zone 33N", "UTM zone 33N"}, {"UTM zone 33S", "UTM zone 33S"}}) {
    Clear_IPJ(ipj_);
    ASSERT_EQ(sReadDatumIPJ(ipj_, "WGS 84", ""), 0) << Message();
    ASSERT_EQ(sReadTransformIPJ(ipj_, transform), 0) << Message();
    def = Def();
    std::strcpy(def.Proj, "*");
    SetDef_IPJ(ipj_, &def);
    ComposeNameIPJ(ipj_);
    EXPECT_STREQ(Def().Proj, zone);
    EXPECT_EQ(std::string(Def().Name), std::string("WGS 84 / ") + zone);
  }
}

TEST_F(InstalledTablesTest, UnitsOfRealSystems) {
  // A false easting in US survey feet is scaled by the built-in factor.
  ASSERT_EQ(sReadPCSIPJ(ipj_, "2227", ""), 0) << Message();
  IPJDEF def = Def();
  EXPECT_STREQ(def.Units.Name, "US survey foot");
  EXPECT_EQ(double{def.Units.Scale}, 0.30480061);
  EXPECT_DOUBLE_EQ(def.Parameters[5], 6561666.667 * 0.30480061);
  EXPECT_EQ(double{def.Parameters[4]}, kDummy);  // never scaled, and absent here
  char text[128];
  GetName_IPJ(ipj_, 7, text, sizeof text);
  EXPECT_STREQ(text, "US survey foot");

  // Clarke's foot: the built-in factor of the first of its two rows.
  ASSERT_EQ(sReadPCSIPJ(ipj_, "2314", ""), 0) << Message();
  EXPECT_STREQ(Def().Units.Name, "Clarke's foot");
  EXPECT_EQ(double{Def().Units.Scale}, 0.304797265);
  GetName_IPJ(ipj_, 7, text, sizeof text);
  EXPECT_STREQ(text, "Clarke's foot");

  // Grads: 52 grad of latitude are 46.8 degrees; the prime meridian of
  // Paris comes in degrees.
  ASSERT_EQ(sReadPCSIPJ(ipj_, "NTF (Paris) / Lambert zone II", ""), 0) << Message();
  def = Def();
  EXPECT_STREQ(Field("transform", "Lambert zone II", "Unit_angle").c_str(), "grad");
  EXPECT_DOUBLE_EQ(def.Parameters[0], 46.8);
  EXPECT_EQ(double{def.Parameters[1]}, 0.0);
  EXPECT_DOUBLE_EQ(def.PrimeMeridian, 2.33722917);

  // The units table by code and by factor.
  struct Case {
    const char *name;
    double scale;
    const char *found;
    double foundScale;
  } cases[] = {
      {"9003", kDummy, "US survey foot", 0.30480060960121924},
      {"", 0.3048, "foot", 0.3048},
      {"", 1.0, "metre", 1.0},
      // Unit names longer than a projection row holds go by their first 31
      // bytes.
      {"9301", kDummy, "British chain (Sears 1922 trunc", 20.116756},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.found);
    def = Def();
    std::strcpy(def.Units.Name, c.name);
    def.Units.Scale = c.scale;
    SetDef_IPJ(ipj_, &def);
    ASSERT_EQ(sFindUnitIPJ(ipj_), 0) << Message();
    EXPECT_STREQ(Def().Units.Name, c.found);
    EXPECT_DOUBLE_EQ(Def().Units.Scale, c.foundScale);
  }
  // A unit that only the table holds reads through it.
  ASSERT_EQ(sReadUnitsIPJ(ipj_, "British chain (Sears 1922 trunc"), 0) << Message();
  EXPECT_EQ(double{Def().Units.Scale}, 20.116756);
  EXPECT_EQ(Field("units", "British chain (Sears 1922 trunc", "Description"), "British chain (Sears 1922 truncated)");
}

TEST_F(InstalledTablesTest, BuiltInUnitsAgreeWithTheTable) {
  std::vector<std::string> names = Column("units", "Unit_length");
  std::vector<std::string> factors = Column("units", "Factor");
  ASSERT_EQ(names.size(), factors.size());
  int builtIn = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    double factor = rDistUnitFactor_IPJ(names[i].c_str());
    if (factor == kDummy) continue;
    ++builtIn;
    EXPECT_TRUE(Close(factor, std::stod(factors[i]), 1e-7, 0)) << names[i];
  }
  EXPECT_GE(builtIn, 30);
}

TEST_F(InstalledTablesTest, DatumsByCodeNameAndAlias) {
  // By code: the record's name, not the code.
  ASSERT_EQ(sReadDatumIPJ(ipj_, "4326", ""), 0) << Message();
  IPJDEF def = Def();
  EXPECT_STREQ(def.Datum, "WGS 84");
  EXPECT_STREQ(def.Ellipsoid, "WGS 84");
  EXPECT_EQ(double{def.Radius}, 6378137.0);
  EXPECT_NEAR(def.Eccentricity, 0.0818191908426, 1e-13);
  EXPECT_EQ(def.ProjType, 1);
  EXPECT_EQ(double{def.Dx}, kDummy);
  EXPECT_STREQ(def.DatumTrf, "");

  // "*NAD27" is not in the table; "NAD27" is, with its usual transform.
  Clear_IPJ(ipj_);
  ASSERT_EQ(sReadDatumIPJ(ipj_, "*NAD27", ""), 0) << Message();
  def = Def();
  EXPECT_STREQ(def.Datum, "NAD27");
  EXPECT_STREQ(def.Ellipsoid, "Clarke 1866");
  std::string usual = Field("datum", "NAD27", "Datum_trf");
  ASSERT_FALSE(usual.empty());
  EXPECT_STREQ(def.DatumTrf, usual.c_str());
  EXPECT_NE(double{def.Dx}, kDummy);
  EXPECT_EQ(LastError(), 0);

  // Other names of a datum: the geodetic datum's own name, its outside
  // name; a transform given by the caller wins over the alias row's.
  for (const char *alias : {"North American Datum 1927", "D_North_American_1927"}) {
    SCOPED_TRACE(alias);
    Clear_IPJ(ipj_);
    ASSERT_EQ(sReadDatumIPJ(ipj_, alias, ""), 0) << Message();
    EXPECT_STREQ(Def().Datum, "NAD27");
    EXPECT_STREQ(Def().DatumTrf, usual.c_str());
    Clear_IPJ(ipj_);
    ASSERT_EQ(sReadDatumIPJ(ipj_, alias, "NAD27 to WGS 84 (4)"), 0) << Message();
    EXPECT_STREQ(Def().DatumTrf, "NAD27 to WGS 84 (4)");
    ExpectTransform(Def(), 1173);
  }

  // A transform alone brings its datum; a local name finds the usual one.
  Clear_IPJ(ipj_);
  ASSERT_EQ(sReadDatumIPJ(ipj_, "", "OSGB36 to WGS 84 (6)"), 0) << Message();
  def = Def();
  EXPECT_STREQ(def.Datum, "OSGB36");
  EXPECT_STREQ(def.Ellipsoid, "Airy 1830");
  EXPECT_EQ(def.ProjType, 1);
  ExpectTransform(def, 1314);
  Clear_IPJ(ipj_);
  ASSERT_EQ(sReadDatumTrfIPJ(ipj_, "OSGB36 to WGS 84"), 0) << Message();
  EXPECT_STREQ(Def().DatumTrf, Field("ldatum", "OSGB36 to WGS 84", "Datum_trf").c_str());
  EXPECT_STREQ(Def().Datum, "OSGB36");
}

TEST_F(InstalledTablesTest, DatumTransformRowsInThePositionVectorSense) {
  // Seconds of arc to radians: a rotation of 0.35" (DHDN).
  ASSERT_EQ(sReadDatumTrfIPJ(ipj_, "DHDN to WGS 84 (1)"), 0) << Message();
  IPJDEF def = Def();
  EXPECT_DOUBLE_EQ(def.Ry, 0.35 * kArcSecond);
  EXPECT_DOUBLE_EQ(def.ScaleAdjust, 1.0 + 8.3e-6);
  EXPECT_STREQ(def.Datum, "DHDN");
  // By code the object keeps the code as the transform's name.  A
  // coordinate-frame rotation of the registry (CH1903) reads with its
  // rotations' signs turned.
  for (int code : {1753, 15929, 1311, 1173}) {
    SCOPED_TRACE(code);
    Clear_IPJ(ipj_);
    std::string text = std::to_string(code);
    ASSERT_EQ(sReadDatumTrfIPJ(ipj_, text.c_str()), 0) << Message();
    EXPECT_EQ(std::string(Def().DatumTrf), text);
    ExpectTransform(Def(), code);
  }
}

TEST_F(InstalledTablesTest, RowsThatCannotBeRead) {
  // An EPSG method outside the method table: refused, the object cleared.
  ASSERT_EQ(sReadPCSIPJ(ipj_, "3857", ""), 1);
  EXPECT_EQ(LastError(), 21751);
  EXPECT_EQ(LastParm("%1"), "Popular Visualisation Pseudo Mercator");
  IPJDEF def = Def();
  EXPECT_EQ(def.ProjType, 0);
  EXPECT_STREQ(def.Datum, "");
  EXPECT_STREQ(def.Name, "");
  EXPECT_EQ(double{def.Radius}, kDummy);
  // Left out: a south-orientated Transverse Mercator, a Mercator with a
  // scale factor below 1, and a code the registry does not have.
  for (const char *code : {"2046", "3002", "99999"}) {
    SCOPED_TRACE(code);
    ClearErr_AP(ap_);
    EXPECT_EQ(sReadPCSIPJ(ipj_, code, ""), 1);
    EXPECT_EQ(LastError(), 21773);
    EXPECT_EQ(LastParm("%1"), code);
  }
  ClearErr_AP(ap_);
  EXPECT_EQ(sReadPCSIPJ(ipj_, "Hartebeesthoek94 / Lo15", ""), 1);
  EXPECT_EQ(LastError(), 21743);

  // No row names the south-oriented method, and every Mercator row has
  // scale 1: the table's methods would read them otherwise than meant.
  std::vector<std::string> methods = Column("transform", "Method");
  std::vector<std::string> scales = Column("transform", "P5");
  ASSERT_EQ(methods.size(), scales.size());
  ASSERT_GT(methods.size(), 2000u);
  for (size_t i = 0; i < methods.size(); ++i) {
    int32_t type = eFindProjType_IPJ(methods[i].c_str());
    EXPECT_NE(type, 12) << i;
    if (type == 8) {
      EXPECT_EQ(scales[i], "1") << i;
    }
  }
}

// The system read from the tables against PROJ's reading of the same code:
// figure, prime meridian, units and every parameter of the method.
TEST_F(InstalledTablesTest, ProjectedSystemsEqualTheRegistry) {
  std::vector<std::string> codes =
      Sample("ipj_pcs", 20,
             {"32633", "32733", "28355", "2227", "27572", "3031", "5041", "27200", "28992", "3035", "31300", "31370",
              "2056", "3375", "29702", "2154", "5070", "3395", "3994", "2314", "3857", "2193", "21781", "3383"});
  int compared = 0;
  for (const std::string &code : codes) {
    SCOPED_TRACE(code);
    proj_registry::Crs crs;
    ASSERT_TRUE(proj_registry::Projected(std::stoi(code), &crs));
    ClearErr_AP(ap_);
    Clear_IPJ(ipj_);
    auto layout = kLayouts.find(crs.methodCode);
    if (layout == kLayouts.end()) {
      EXPECT_EQ(sReadPCSIPJ(ipj_, code.c_str(), ""), 1);
      EXPECT_EQ(LastError(), 21751) << crs.methodCode;
      continue;
    }
    ASSERT_EQ(sReadPCSIPJ(ipj_, code.c_str(), ""), 0) << Message();
    IPJDEF def = Def();
    ++compared;
    ExpectFigure(def, crs);
    EXPECT_EQ(def.ProjType, layout->second.type);
    // The built-in unit factors are rounded to about nine digits.
    EXPECT_TRUE(Close(def.Units.Scale, crs.unitFactor, 1e-7, 0)) << def.Units.Name;
    for (auto [slot, parameter] : layout->second.slots) {
      SCOPED_TRACE(slot);
      ASSERT_TRUE(crs.parameters.count(parameter)) << parameter;
      double theirs = crs.parameters[parameter];
      if (slot == 6 && crs.methodCode == 9829) {
        // EPSG's false origin lies at the pole, the table's on the latitude
        // of true scale: a m(phi) nearer the equator.
        double phi = crs.parameters[8832] * M_PI / 180.0, s = std::sin(std::fabs(phi));
        double radius = crs.a * std::cos(phi) / std::sqrt(1.0 - crs.e * crs.e * s * s);
        theirs += phi > 0 ? -radius : radius;
      }
      if (slot == 5 || slot == 6) {
        // Back to the system's own unit, then to metres by PROJ's factor.
        EXPECT_TRUE(Close(def.Parameters[slot] / def.Units.Scale * crs.unitFactor, theirs, 1e-9, 1e-6));
      } else {
        EXPECT_TRUE(Close(def.Parameters[slot], theirs));
      }
    }
    if (layout->second.slots.count(4) == 0 && (def.ProjType == 8 || def.ProjType == 14)) {
      EXPECT_EQ(double{def.Parameters[4]}, 1.0);
    }
  }
  EXPECT_GE(compared, 200);
}

TEST_F(InstalledTablesTest, GeographicSystemsEqualTheRegistry) {
  std::vector<std::string> codes = Sample("datum", 2, {"4326", "4267", "4269", "4283", "4807", "4230", "4277", "4301"});
  std::vector<std::string> transformCodes = Column("datumtrf", "CODE");
  std::vector<std::string> transformNames = Column("datumtrf", "Datum_trf");
  std::map<std::string, int> transformCode;
  for (size_t i = 0; i < transformNames.size(); ++i)
    if (!transformCodes[i].empty()) transformCode[transformNames[i]] = std::stoi(transformCodes[i]);
  // A datum with a geoid is a compound system of the registry: its figure
  // and transform are its horizontal system's, and it names its geoid file.
  const std::vector<std::string> datumCodes = Column("datum", "CODE"), geoids = Column("datum", "Geoid");
  std::vector<std::string> withGeoid;
  for (size_t i = 0; i < datumCodes.size() && i < geoids.size(); ++i)
    if (!geoids[i].empty()) withGeoid.push_back(datumCodes[i]);
  ASSERT_EQ(withGeoid, std::vector<std::string>{"9707"});
  codes.erase(std::remove(codes.begin(), codes.end(), "9707"), codes.end());
  ASSERT_EQ(sReadDatumIPJ(ipj_, "9707", ""), 0) << Message();
  IPJDEF egm96 = Def();
  EXPECT_STREQ(egm96.Datum, "WGS 84 + EGM96 height");
  proj_registry::Crs wgs84;
  ASSERT_TRUE(proj_registry::Geographic(4326, &wgs84));
  ExpectFigure(egm96, wgs84);
  EXPECT_STREQ(egm96.DatumTrf, "");
  char geoid[256] = {};
  GetName_IPJ(ipj_, 14, geoid, sizeof geoid);
  EXPECT_STREQ(geoid, "egm96_15.gtx");
  int shifted = 0;
  for (const std::string &code : codes) {
    SCOPED_TRACE(code);
    proj_registry::Crs crs;
    ASSERT_TRUE(proj_registry::Geographic(std::stoi(code), &crs));
    Clear_IPJ(ipj_);
    ASSERT_EQ(sReadDatumIPJ(ipj_, code.c_str(), ""), 0) << Message();
    IPJDEF def = Def();
    EXPECT_EQ(std::string(def.Datum), crs.name);
    ExpectFigure(def, crs);
    if (def.DatumTrf[0]) {
      ASSERT_TRUE(transformCode.count(def.DatumTrf)) << def.DatumTrf;
      ExpectTransform(def, transformCode[def.DatumTrf]);
      ++shifted;
    }
  }
  EXPECT_GE(shifted, 100);
}

TEST_F(InstalledTablesTest, DatumTransformsEqualTheRegistry) {
  std::vector<std::string> codes = Sample("datumtrf", 2, {"1173", "1311", "1314", "1753", "15929"});
  for (const std::string &code : codes) {
    SCOPED_TRACE(code);
    Clear_IPJ(ipj_);
    ASSERT_EQ(sReadDatumTrfIPJ(ipj_, code.c_str()), 0) << Message();
    ExpectTransform(Def(), std::stoi(code));
  }
  // A transform of a datum-shift grid names its grid file in brackets,
  // holds no parameters (the grid does the shift) and has no code.
  const std::vector<std::string> names = Column("datumtrf", "Datum_trf"), all = Column("datumtrf", "CODE");
  size_t grids = 0;
  for (size_t i = 0; i < names.size() && i < all.size(); ++i) {
    const size_t open = names[i].rfind(" [");
    if (open == std::string::npos || names[i].back() != ']' || names[i].substr(open) == " [KKJ]") continue;
    SCOPED_TRACE(names[i]);
    ++grids;
    EXPECT_EQ(all[i], "");
    Clear_IPJ(ipj_);
    ASSERT_EQ(sReadDatumTrfIPJ(ipj_, names[i].c_str()), 0) << Message();
    const IPJDEF def = Def();
    for (double v : {double{def.Dx}, double{def.Dy}, double{def.Dz}, double{def.Rx}, double{def.Ry}, double{def.Rz}})
      EXPECT_EQ(v, 0.0);
    EXPECT_EQ(double{def.ScaleAdjust}, 1.0);
    char grid[256] = {};
    GetName_IPJ(ipj_, 9, grid, sizeof grid);
    EXPECT_EQ(grid, names[i].substr(open + 2, names[i].size() - open - 3));
  }
  EXPECT_GE(grids, 10u);
}

}  // namespace
