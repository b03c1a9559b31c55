// ESRI projection strings: the reader, the writer and its search of the
// "esri_cs" table, on small tables of the test's own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../ply/ply_fixture.h"
#include "ipj/ipj.h"
#include "ipj/ipj_esri.h"

namespace {

// Marks an unset parameter. Make fills every slot past the given list with it, the readers'
// expected slots use it for parameters a string leaves out, and the element scanner must return it
// for a number an element lacks.
constexpr double kDummy = -1.0e32;
// Eccentricity from the WGS 84 flattening f = 1/298.257223563, as e = sqrt(f(2 − f)), about
// 0.0818191908. This is the value GeographicString expects the reader to derive from the
// SPHEROID's second number.
const double kWgs84E = std::sqrt((1.0 / 298.257223563) * (2.0 - 1.0 / 298.257223563));

// Its names match the "ESRI" column of datum.csv and, with blanks for underscores, the ellipsoid
// alias row, so reading it resolves to the tables' WGS 84 rows. TableSearch expects a table row
// holding it to be written back byte for byte.
const char kGeographic[] =
    "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],"
    "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";

// A projected string on the geographic one above with the projection part
// given.
std::string Projected(const std::string &name, const std::string &tail, const std::string &geographic = kGeographic) {
  // Commas carry no blanks: for example, name "A" and tail "UNIT[\"Meter\",1]" give
  // PROJCS["A",GEOGCS[...],UNIT["Meter",1]]. The refused strings show that a blank after a comma
  // is not accepted.
  return "PROJCS[\"" + name + "\"," + geographic + "," + tail + "]";
}
// ProjectedStrings expects this to read as type 11 with latitude of origin in slot 0, central
// meridian in 1, scale factor in 4, and false easting and northing in 5 and 6; slots 2, 3 and 7
// stay unset.
const char kUtm33[] =
    "PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"False_Easting\",500000.0],PARAMETER[\"False_Northing\",0.0],"
    "PARAMETER[\"Central_Meridian\",15.0],PARAMETER[\"Scale_Factor\",0.9996],PARAMETER[\"Latitude_Of_Origin\",0.0],"
    "UNIT[\"Meter\",1.0]";

// Each test gets fresh CSV tables written to the fixture's paths, and one IPJ handle, ipj_, made
// on the fixture's ap_ after the tables exist.
class EsriTest : public PolygonTest {
protected:
  void SetUp() override {
    // The base runs first, because Path, WriteFile and ap_ are used right after.
    PolygonTest::SetUp();
    // The "link" row has an empty Factor, so the Link_Grid case shows that the factor is taken
    // from the UNIT element (0.2). PE_Unit maps a string's unit name, such as "Foot", to the row's
    // name, "foot".
    WriteFile(Path("units.csv"),
              "Unit_length,Factor,Code,Description,PE_Unit\n"
              "metre,1,9001,metre,Meter\n"
              "foot,0.3048,9002,foot,Foot\n"
              "link,,9098,link,Link\n");
    WriteFile(Path("ellipsoid.csv"),
              "Ellipsoid,Major_axis,Eccentricity,CODE\n"
              "WGS 84,6378137,298.257223563,7030\n"
              "GRS 1980,6378137,298.257222101,7019\n");
    // Maps "WGS 1984" (the SPHEROID name with blanks for underscores) to the "WGS 84" row;
    // GeographicString relies on this route for its ellipsoid.
    WriteFile(Path("ellipsoid_alias.csv"), "Ellipsoid_alias,Ellipsoid\nWGS 1984,WGS 84\n");
    // The ESRI column links GCS_WGS_1984 and GCS_Ours_1950 to their datums. ESRISHORTS gives
    // ShortA and ShortB as key prefixes, and TableSearch expects the row under the last one,
    // ShortB, to win.
    WriteFile(Path("datum.csv"),
              "Datum,Ellipsoid,Prime_meridian,Datum_trf,CODE,ESRI,ESRISHORTS,Geoid\n"
              "WGS 84,WGS 84,0,,4326,GCS_WGS_1984,ShortA|ShortB,\n"
              "Ours (1950),GRS 1980,0,,9999,GCS_Ours_1950,,\n");
    // The leading "*" is kept: NamesTheTablesDoNotHold expects the reader to keep "*Old Local"
    // rather than the WGS 84 it aliases.
    WriteFile(Path("Datum_Alias.csv"), "Datum_Alias,Datum,Datum_trf\n*Old Local,WGS 84,\n");
    // Starts each test with an empty esri_cs table, so the writer finds no row unless a test
    // writes one.
    EsriTable({});
    ipj_ = hCreat_IPJ(ap_);
  }
  void TearDown() override {
    // The handle goes before errors and handles of ap_ are cleared, and all of that before the
    // base tears down.
    Destr_IPJ(ipj_);
    ClearErr_AP(ap_);
    ClearHandles_AP(ap_);
    PolygonTest::TearDown();
  }
  // The "esri_cs" table with these rows (key, string); the shared tables
  // read before are dropped so the next reading sees it.
  void EsriTable(const std::vector<std::pair<std::string, std::string>> &rows) {
    std::string text = "ESRI_name,FULLSTRING\n";
    for (const auto &[key, full] : rows) {
      std::string quoted;
      // CSV quoting: each quote is doubled inside the quoted field, so PROJCS["A" is stored as
      // "PROJCS[""A""".
      for (char c : full) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
      text += key + ",\"" + quoted + "\"\n";
    }
    WriteFile(Path("esri_cs.csv"), text);
    ClearHandles_AP(ap_);
  }
  // Returns a copy, so changes reach the system only through SetDef_IPJ.
  IPJDEF Def() {
    IPJDEF def;
    GetDef_IPJ(ipj_, &def);
    return def;
  }
  // A system on WGS 84 in metres with the method and parameters given.
  void Make(int32_t type, const char *proj, std::vector<double> parameters, const char *unit = "metre",
            double scale = 1.0) {
    // Clearing first leaves nothing of the previous system, and Def then returns that cleared
    // definition to fill in.
    Clear_IPJ(ipj_);
    IPJDEF d = Def();
    std::strcpy(d.Datum, "WGS 84");
    std::strcpy(d.Ellipsoid, "WGS 84");
    d.Radius = 6378137.0;
    d.Eccentricity = kWgs84E;
    d.PrimeMeridian = 0.0;
    std::strcpy(d.Proj, proj);
    d.ProjType = type;
    std::strcpy(d.Units.Name, unit);
    d.Units.Scale = scale;
    // Eight slots. For example, {0, 15} gives 0 and 15 in slots 0 and 1 and kDummy in slots 2
    // through 7.
    for (int i = 0; i < 8; ++i) d.Parameters[i] = i < static_cast<int>(parameters.size()) ? parameters[i] : kDummy;
    SetDef_IPJ(ipj_, &d);
  }
  // Mode 1 lets the writer use the esri_cs table. TableSearch compares mode 1 against mode 0 where
  // no row should match, so mode 0 is the string built from the definition alone.
  std::string Written(int32_t mode = 1) {
    char text[2048];
    // Filling with 'x' makes a missing terminator show as trailing x's. The tests that expect ""
    // show that a refused system is written as a terminator at the start.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(sGetESRIIPJ(ipj_, text, sizeof text, mode), 0) << Message();
    return text;
  }
  IPJ *ipj_ = nullptr;
};

// ------------------------------------------------------------------ reader

TEST_F(EsriTest, GeographicString) {
  ASSERT_EQ(sScanESRI_IPJ(ipj_, kGeographic), 0) << Message();
  IPJDEF d = Def();
  EXPECT_EQ(d.ProjType, 1);
  EXPECT_EQ(+d.Radius, 6378137.0);
  EXPECT_NEAR(d.Eccentricity, 0.0818191908426, 5e-13);
  EXPECT_STREQ(d.Units.Name, "dega");
  EXPECT_EQ(+d.Units.Scale, 1.0);
  EXPECT_STREQ(d.Proj, "");
  EXPECT_STREQ(d.Datum, "WGS 84");  // by the "ESRI" column
  EXPECT_STREQ(d.Ellipsoid, "WGS 84");  // by "ellipsoid_alias"
  EXPECT_STREQ(d.Name, "WGS 84");
  EXPECT_EQ(sNumErrors_AP(ap_), 0);
}

// A leading "*" marks names that come from no table row, and a trailing "+" marks a prime meridian
// other than Greenwich. For example, D_Far_Away on Paris gives "Far Away", then "*Far Away", then
// "*Far Away+".
TEST_F(EsriTest, NamesTheTablesDoNotHold) {
  struct Case {
    std::string text;
    const char *datum, *ellipsoid;
    double meridian;
  } cases[] = {
      // Not in the "ESRI" column: the DATUM element's name less "D_",
      // blanks for underscores, marked.
      {"GEOGCS[\"GCS_My_Datum\",DATUM[\"D_Other\",SPHEROID[\"Own_Figure\",6378000,300]],PRIMEM[\"Greenwich\",0],"
       "UNIT[\"Degree\",0.0174532925199433]]",
       "*Other", "*Own Figure", 0},
      // Without a DATUM element: the GCS_ name.
      {"GEOGCS[\"GCS_My_Datum\",SPHEROID[\"Own_Figure\",6378000,300],PRIMEM[\"Greenwich\",0],"
       "UNIT[\"Degree\",0.0174532925199433]]",
       "*My Datum", "*Own Figure", 0},
      // A GEOGCS of an unknown name on a datum the table knows by its ESRI
      // name: that datum.
      {"GEOGCS[\"GCS_Ours_1950_Local\",DATUM[\"D_Ours_1950\",SPHEROID[\"GRS_1980\",6378137,298.257222101]],"
       "PRIMEM[\"Greenwich\",0],UNIT[\"Degree\",0.0174532925199433]]",
       "Ours (1950)", "GRS 1980", 0},
      // No GCS_ prefix: the DATUM element's name less "D_".
      {"GEOGCS[\"Local\",DATUM[\"D_Far_Away\",SPHEROID[\"GRS_1980\",6378137,298.257222101]],PRIMEM[\"Paris\",2.33722917],"
       "UNIT[\"Degree\",0.0174532925199433]]",
       "*Far Away+", "GRS 1980", 2.33722917},
      // An alias of "Datum_Alias" keeps its own marked name.
      {"GEOGCS[\"GCS_Old_Local\",DATUM[\"D_Old_Local\",SPHEROID[\"WGS_1984\",6378137,298.257223563]],"
       "PRIMEM[\"Greenwich\",0],UNIT[\"Degree\",0.0174532925199433]]",
       "*Old Local", "WGS 84", 0},
  };
  // Each case reads into the same handle; a successful read replaces whatever the previous case
  // left.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(sScanESRI_IPJ(ipj_, c.text.c_str()), 0) << Message();
    IPJDEF d = Def();
    EXPECT_STREQ(d.Datum, c.datum);
    EXPECT_STREQ(d.Ellipsoid, c.ellipsoid);
    EXPECT_EQ(+d.PrimeMeridian, c.meridian);
  }
}

// Names come back as "datum / projection", with underscores turned to blanks and "*" on a
// projection name the tables lack. Lengths are converted to metres: Feet_Grid's 1000 and 2000 feet
// become 1000 × 0.3048 = 304.8 and 609.6, and Link_Grid's 10 links become 10 × 0.2 = 2. Grads
// become degrees: 52 grad gives 46.8 and 1 grad gives 0.9.
TEST_F(EsriTest, ProjectedStrings) {
  struct Case {
    std::string text;
    int32_t type;
    std::vector<double> slots;  // Parameters 0-7
    const char *unit;
    double scale;
    const char *name;
  } cases[] = {
      {Projected("WGS_1984_UTM_Zone_33N", kUtm33), 11, {0, 15, kDummy, kDummy, 0.9996, 500000, 0, kDummy}, "metre", 1,
       "WGS 84 / UTM zone 33N"},
      // One standard parallel: the one-parallel Lambert conic.
      {Projected("Lambert_One",
                 "PROJECTION[\"Lambert_Conformal_Conic\"],PARAMETER[\"False_Easting\",500000],"
                 "PARAMETER[\"False_Northing\",300000],PARAMETER[\"Central_Meridian\",-5.4],"
                 "PARAMETER[\"Standard_Parallel_1\",33.3],PARAMETER[\"Scale_Factor\",0.999625769],"
                 "PARAMETER[\"Latitude_Of_Origin\",33.3],UNIT[\"Meter\",1]"),
       2, {33.3, -5.4, kDummy, kDummy, 0.999625769, 500000, 300000, kDummy}, "metre", 1, "WGS 84 / *Lambert One"},
      {Projected("Lambert_Two",
                 "PROJECTION[\"Lambert_Conformal_Conic\"],PARAMETER[\"False_Easting\",400000],"
                 "PARAMETER[\"False_Northing\",400000],PARAMETER[\"Central_Meridian\",13.3333333333333],"
                 "PARAMETER[\"Standard_Parallel_1\",49],PARAMETER[\"Standard_Parallel_2\",46],"
                 "PARAMETER[\"Latitude_Of_Origin\",47.5],UNIT[\"Meter\",1]"),
       3, {49, 46, 47.5, 13.3333333333333, kDummy, 400000, 400000, kDummy}, "metre", 1, "WGS 84 / *Lambert Two"},
      // Feet: false easting and northing in metres; a unit row without a
      // factor takes the element's.
      {Projected("Feet_Grid",
                 "PROJECTION[\"Gauss_Kruger\"],PARAMETER[\"False_Easting\",1000],PARAMETER[\"False_Northing\",2000],"
                 "PARAMETER[\"Central_Meridian\",9],PARAMETER[\"Scale_Factor\",1],UNIT[\"Foot\",0.3048]"),
       11, {kDummy, 9, kDummy, kDummy, 1, 304.8, 609.6, kDummy}, "foot", 0.3048, "WGS 84 / *Feet Grid"},
      {Projected("Link_Grid", "PROJECTION[\"Cassini\"],PARAMETER[\"False_Easting\",10],UNIT[\"Link\",0.2]"), 10,
       {kDummy, kDummy, kDummy, kDummy, kDummy, 2, kDummy, kDummy}, "link", 0.2, "WGS 84 / *Link Grid"},
      // No row for the unit: its own name and number.
      {Projected("US_Feet",
                 "PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"False_Easting\",1000],UNIT[\"Foot_US\","
                 "0.3048006096012192]"),
       11, {kDummy, kDummy, kDummy, kDummy, kDummy, 304.8006096012192, kDummy, kDummy}, "Foot_US",
       0.3048006096012192, "WGS 84 / *US Feet"},
      // Datum name and a leading number are dropped from the projection name.
      {Projected("WGS_84_2193_Local_Grid", "PROJECTION[\"Robinson\"],UNIT[\"Meter\",1]"), 23,
       {kDummy, kDummy, kDummy, kDummy, kDummy, kDummy, kDummy, kDummy}, "metre", 1, "WGS 84 / *Local Grid"},
      {Projected("WGS_84_", "PROJECTION[\"Robinson\"],UNIT[\"Meter\",1]"), 23,
       {kDummy, kDummy, kDummy, kDummy, kDummy, kDummy, kDummy, kDummy}, "metre", 1, "WGS 84 / *ESRI Meter"},
      // Angles in grads: parameters and prime meridian to degrees, but the
      // Paris meridian as such strings give it, in degrees.
      {Projected("Grads",
                 "PROJECTION[\"Lambert_Conformal_Conic\"],PARAMETER[\"False_Easting\",600000],"
                 "PARAMETER[\"False_Northing\",2200000],PARAMETER[\"Central_Meridian\",1],"
                 "PARAMETER[\"Standard_Parallel_1\",52],PARAMETER[\"Scale_Factor\",0.99987742],"
                 "PARAMETER[\"Latitude_Of_Origin\",52],UNIT[\"Meter\",1]",
                 "GEOGCS[\"GCS_NTF_Paris\",DATUM[\"D_NTF\",SPHEROID[\"Clarke_1880_IGN\",6378249.2,293.466021293627]],"
                 "PRIMEM[\"Paris\",2.33722917],UNIT[\"Grad\",0.0157079632679489]]"),
       2, {46.8, 0.9, kDummy, kDummy, 0.99987742, 600000, 2200000, kDummy}, "metre", 1, "*NTF+ / *Grads"},
      // The stereographic string is polar at a pole, oblique elsewhere; the
      // double stereographic is the conformal-sphere form.
      {Projected("Polar", "PROJECTION[\"Stereographic\"],PARAMETER[\"Latitude_Of_Origin\",-90],UNIT[\"Meter\",1]"),
       14, {-90, kDummy, kDummy, kDummy, kDummy, kDummy, kDummy, kDummy}, "metre", 1, "WGS 84 / *Polar"},
      {Projected("Oblique", "PROJECTION[\"Stereographic\"],PARAMETER[\"Latitude_Of_Origin\",52],UNIT[\"Meter\",1]"),
       15, {52, kDummy, kDummy, kDummy, kDummy, kDummy, kDummy, kDummy}, "metre", 1, "WGS 84 / *Oblique"},
      {Projected("Double",
                 "PROJECTION[\"Double_Stereographic\"],PARAMETER[\"Latitude_Of_Origin\",52],UNIT[\"Meter\",1]"),
       24, {52, kDummy, kDummy, kDummy, kDummy, kDummy, kDummy, kDummy}, "metre", 1, "WGS 84 / *Double"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(sScanESRI_IPJ(ipj_, c.text.c_str()), 0) << Message();
    IPJDEF d = Def();
    EXPECT_EQ(d.ProjType, c.type);
    // The tolerance is relative, so slots expected to be 0 must be exact, while kDummy slots pass
    // only near -1e32.
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(d.Parameters[i], c.slots[i], 1e-9 * std::fabs(c.slots[i])) << i;
    EXPECT_STREQ(d.Units.Name, c.unit);
    EXPECT_EQ(+d.Units.Scale, c.scale);
    EXPECT_STREQ(d.Name, c.name);
  }
}

// The 5000 characters of the COMMENT put the UNIT more than 4 kB into the text, and both the
// narrow form and the char16_t form must still reach it.
TEST_F(EsriTest, TheWholeTextIsRead) {
  // A long element before the unit: the unit after 4 kB still counts.
  std::string text = Projected("Long", "PROJECTION[\"Transverse_Mercator\"],COMMENT[\"" + std::string(5000, 'c') +
                                           "\"],UNIT[\"Foot\",0.3048]");
  ASSERT_EQ(sScanESRI_IPJ(ipj_, text.c_str()), 0) << Message();
  EXPECT_STREQ(Def().Units.Name, "foot");
  // The text is all ASCII, so widening each char one by one gives the same string.
  std::u16string wide(text.begin(), text.end());
  ASSERT_EQ(sScanESRI_IPJ(ipj_, wide), 0) << Message();
  EXPECT_STREQ(Def().Units.Name, "foot");
}

// Cases cover: a leading blank, lower-case keywords, a blank after a comma, and cut-off text. They
// also cover an unknown method or none, and SPHEROID numbers that are refused: -1 and 0.5 as the
// second number, 0 as the first, or a missing number (a second number of 0 is a sphere and is
// accepted). A missing meridian value, a missing or negative unit factor, and trailing garbage are
// refused as well.
TEST_F(EsriTest, RefusedStringsLeaveTheSystemCleared) {
  const std::string cases[] = {
      std::string(" ") + kGeographic,
      "geogcs" + std::string(kGeographic + 6),
      "projcs" + Projected("X", kUtm33).substr(6),
      "PROJCS[\"X\", " + std::string(kGeographic) + "," + kUtm33 + "]",
      "PROJCS[\"X\"",
      "PROJCS[\"X",
      Projected("Unknown", "PROJECTION[\"Krovak\"],UNIT[\"Meter\",1]"),
      Projected("No_Method", "UNIT[\"Meter\",1]"),
      "GEOGCS[\"GCS_A\",DATUM[\"D_A\",SPHEROID[\"S\",6378137,-1]],PRIMEM[\"Greenwich\",0],UNIT[\"Degree\",1]]",
      "GEOGCS[\"GCS_A\",DATUM[\"D_A\",SPHEROID[\"S\",6378137,0.5]],PRIMEM[\"Greenwich\",0],UNIT[\"Degree\",1]]",
      "GEOGCS[\"GCS_A\",DATUM[\"D_A\",SPHEROID[\"S\",0,298]],PRIMEM[\"Greenwich\",0],UNIT[\"Degree\",1]]",
      "GEOGCS[\"GCS_A\",DATUM[\"D_A\",SPHEROID[\"S\",6378137]],PRIMEM[\"Greenwich\",0],UNIT[\"Degree\",1]]",
      "GEOGCS[\"GCS_A\",DATUM[\"D_A\",SPHEROID[\"S\",6378137,298]],PRIMEM[\"Greenwich\"],UNIT[\"Degree\",1]]",
      "GEOGCS[\"GCS_A\",DATUM[\"D_A\",SPHEROID[\"S\",6378137,298]],PRIMEM[\"Greenwich\",0],UNIT[\"Furlong\"]]",
      "GEOGCS[\"GCS_A\",DATUM[\"D_A\",SPHEROID[\"S\",6378137,298]],PRIMEM[\"Greenwich\",0],UNIT[\"Furlong\",-2]]",
      "GEOGCS[\"GCS_A\",DATUM[\"D_A\"",
      "GEOGCS[\"GCS_A\",DATUM[\"D_A\",SPHEROID[\"S\",6378137,298",
      "GEOGCS[\"GCS_A\"],garbage",
      "GEOGCS[\"GCS_A",
      // No figure of the earth: a DATUM holding other text, or none.
      "GEOGCS[\"GCS_A\",DATUM[\"D_A\",TOWGS84[\"x\"]],PRIMEM[\"Greenwich\",0],UNIT[\"Degree\",1]]",
      "GEOGCS[\"GCS_A\",PRIMEM[\"Greenwich\",0],UNIT[\"Degree\",1]]",
      // No unit of the projected coordinates (an authority code in quotes
      // hides the UNIT after it).
      Projected("Hidden", "PROJECTION[\"Mercator\"],PARAMETER[\"False_Easting\",7],AUTHORITY[\"EPSG\",\"1\"],"
                          "UNIT[\"Foot\",0.3048]"),
      // Stereographic origins near a pole but not at it, or beyond it.
      Projected("S", "PROJECTION[\"Stereographic\"],PARAMETER[\"Latitude_Of_Origin\",89.95],UNIT[\"Meter\",1]"),
      Projected("S", "PROJECTION[\"Stereographic\"],PARAMETER[\"Latitude_Of_Origin\",91],UNIT[\"Meter\",1]"),
      Projected("S", "PROJECTION[\"Double_Stereographic\"],PARAMETER[\"Latitude_Of_Origin\",-89.95],"
                     "UNIT[\"Meter\",1]"),
  };
  for (const std::string &text : cases) {
    SCOPED_TRACE(text);
    // Making a foot-unit system first makes the clearing visible and shows that the unit survives
    // it. Clearing errors means LastError and LastParm belong to this read alone.
    Make(11, "Kept", {0, 15}, "foot", 0.3048);
    ClearErr_AP(ap_);
    EXPECT_EQ(sScanESRI_IPJ(ipj_, text.c_str()), 1);
    // The error carries the whole refused text as its "%1" parameter.
    EXPECT_EQ(LastError(), 21978);
    EXPECT_EQ(LastParm("%1"), text);
    IPJDEF d = Def();
    EXPECT_EQ(d.ProjType, 0);
    EXPECT_STREQ(d.Datum, "");
    EXPECT_STREQ(d.Units.Name, "foot");  // kept through the clearing
  }
}

// Because " PRIMEM" with a leading blank is not read as PRIMEM, the Paris value 2.3 is ignored and
// the meridian stays 0.
TEST_F(EsriTest, SphereAndBlankKeyword) {
  // A sphere has eccentricity 0; " PRIMEM" is another keyword and ignored.
  ASSERT_EQ(sScanESRI_IPJ(ipj_, "GEOGCS[\"GCS_Sphere\",DATUM[\"D_Sphere\",SPHEROID[\"Ball\",6371000,0]], "
                                "PRIMEM[\"Paris\",2.3],UNIT[\"Degree\",0.0174532925199433]]"),
            0)
      << Message();
  IPJDEF d = Def();
  EXPECT_EQ(+d.Eccentricity, 0.0);
  EXPECT_EQ(+d.Radius, 6371000.0);
  EXPECT_EQ(+d.PrimeMeridian, 0.0);
}

// The scanner returns 1 when only closing brackets, commas and line ends remain, and returns 0 for
// an element. It sets error to 1 on malformed text. After an element it leaves the cursor past up
// to two numbers, before the closing bracket; it stops early at a nested element (PROJCS leaves
// "GEOGCS[") or at a quoted second value (AUTHORITY leaves "\"1\"]"). That quoted value is what
// hides a UNIT after an AUTHORITY in the refused strings.
TEST_F(EsriTest, ElementScanner) {
  struct Case {
    const char *text;
    int16_t end, error;
    const char *keyword, *name;
    double first, second;
    const char *rest;
  } cases[] = {
      {"]],\r\n", 1, 0, "", "", kDummy, kDummy, ""},
      {",UNIT[\"Foot\",0.3048]]", 0, 0, "UNIT", "Foot", 0.3048, kDummy, "]]"},
      {"SPHEROID[\"S\",6378137,298.25]", 0, 0, "SPHEROID", "S", 6378137, 298.25, "]"},
      {"PROJCS[\"N\",GEOGCS[", 0, 0, "PROJCS", "N", kDummy, kDummy, "GEOGCS["},
      {"AUTHORITY[\"EPSG\",\"1\"]", 0, 0, "AUTHORITY", "EPSG", kDummy, kDummy, "\"1\"]"},
      {"NOBRACKET", 0, 1, "", "", kDummy, kDummy, nullptr},
      {"A[\"", 0, 1, "A", "", kDummy, kDummy, nullptr},
      {"A[\"open", 0, 1, "A", "", kDummy, kDummy, nullptr},
      {"A[\"name\"", 0, 1, "A", "name", kDummy, kDummy, nullptr},
      {"A[\"name\",12", 0, 1, "A", "name", kDummy, kDummy, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    const char *cursor = c.text;
    char keyword[64] = "", name[64] = "";
    // Starting the numbers at 1 shows that the scanner writes kDummy into them rather than leaving
    // them as they were.
    double first = 1, second = 1;
    int16_t error = 0;
    EXPECT_EQ(fScanElementESRI(&cursor, keyword, sizeof keyword, name, sizeof name, &first, &second, &error), c.end);
    EXPECT_EQ(error, c.error);
    EXPECT_STREQ(keyword, c.keyword);
    EXPECT_STREQ(name, c.name);
    // The cursor and numbers are checked only for a scanned element; after an error or at the end
    // they are not specified by these cases.
    if (!c.error && !c.end) {
      EXPECT_EQ(first, c.first);
      EXPECT_EQ(second, c.second);
      EXPECT_STREQ(cursor, c.rest);
    }
  }
  // Long keywords and names are cut to their buffers.
  std::string longText = std::string(100, 'k') + "[\"" + std::string(100, 'n') + "\"]";
  const char *cursor = longText.c_str();
  char keyword[64], name[8];
  double first, second;
  int16_t error = 0;
  EXPECT_EQ(fScanElementESRI(&cursor, keyword, sizeof keyword, name, sizeof name, &first, &second, &error), 0);
  EXPECT_EQ(std::string(keyword), std::string(63, 'k'));
  EXPECT_EQ(std::string(name), std::string(7, 'n'));
}

// ------------------------------------------------------------------ writer

TEST_F(EsriTest, BuiltStrings) {
  // This differs from kGeographic: the spheroid is named "WGS_84", whole numbers lose ".0", and
  // the degree factor has more digits. So a built GEOGCS is not byte-identical to a table's.
  const std::string geographic =
      "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_84\",6378137,298.257223563]],PRIMEM[\"Greenwich\","
      "0],UNIT[\"Degree\",0.0174532925199432955]]";
  // The projection name becomes the PROJCS name with blanks turned to underscores: "UTM zone 33N"
  // gives "UTM_zone_33N".
  Make(11, "UTM zone 33N", {0, 15, kDummy, kDummy, 0.9996, 500000, 0});
  EXPECT_EQ(Written(),
            "PROJCS[\"UTM_zone_33N\"," + geographic +
                ",PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"False_Easting\",500000],PARAMETER[\"False_"
                "Northing\",0],PARAMETER[\"Central_Meridian\",15],PARAMETER[\"Scale_Factor\",0.9996],PARAMETER["
                "\"Latitude_Of_Origin\",0],UNIT[\"Meter\",1]]");
  // Geographic: the GEOGCS alone.
  Make(1, "", {});
  EXPECT_EQ(Written(), geographic);
  // Two parallels in either order: the smaller first.
  Make(3, "*Cone (A)", {46, 49, 47.5, 13, 1, 400000, 400000});
  EXPECT_EQ(Written(),
            "PROJCS[\"Cone_A\"," + geographic +
                ",PROJECTION[\"Lambert_Conformal_Conic\"],PARAMETER[\"False_Easting\",400000],PARAMETER[\"False_"
                "Northing\",400000],PARAMETER[\"Central_Meridian\",13],PARAMETER[\"Scale_Factor\",1],PARAMETER["
                "\"Standard_Parallel_1\",46],PARAMETER[\"Standard_Parallel_2\",49],PARAMETER[\"Latitude_Of_"
                "Origin\",47.5],UNIT[\"Meter\",1]]");
  Make(3, "*Cone (A)", {49, 46, 47.5, 13, 1, 400000, 400000});
  std::string swapped = Written();
  EXPECT_NE(swapped.find("\"Standard_Parallel_1\",46],PARAMETER[\"Standard_Parallel_2\",49]"), std::string::npos);
  // New Zealand Map Grid: its fixed parameters, and nothing for a grid
  // that holds others (the string would say another system).
  Make(16, "NZMG", {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(Written(), "");
  Make(16, "NZMG", {-41, 173, kDummy, kDummy, kDummy, 2510000, 6023150});
  EXPECT_NE(Written().find("PROJECTION[\"New_Zealand_Map_Grid\"],PARAMETER[\"False_Easting\",2510000],PARAMETER["
                           "\"False_Northing\",6023150],PARAMETER[\"Longitude_Of_Origin\",173],PARAMETER[\"Latitude_"
                           "Of_Origin\",-41],UNIT"),
            std::string::npos);
}

TEST_F(EsriTest, BuiltPieces) {
  struct Case {
    const char *what;
    std::string expected;  // a piece the string holds
  };
  // Feet: false easting and northing in the string's own unit.
  Make(11, "Feet", {0, 15, kDummy, kDummy, 1, 304.8, 609.6}, "foot", 0.3048);
  std::string feet = Written();
  EXPECT_NE(feet.find("\"False_Easting\",1000],PARAMETER[\"False_Northing\",2000]"), std::string::npos) << feet;
  EXPECT_NE(feet.find("UNIT[\"Foot\",0.3048]]"), std::string::npos) << feet;
  // A unit without a row keeps its own name; a built-in short name is
  // found under its long name.
  Make(11, "X", {0, 15, kDummy, kDummy, 1, 0, 0}, "Furlong", 201.168);
  EXPECT_NE(Written().find("UNIT[\"Furlong\",201.168]]"), std::string::npos);
  // "m" has no row in units.csv, yet it is written as "Meter".
  Make(11, "X", {0, 15, kDummy, kDummy, 1, 0, 0}, "m", 1);
  EXPECT_NE(Written().find("UNIT[\"Meter\",1]]"), std::string::npos);
  // Sphere, another prime meridian, a datum without a row, grads.
  Make(11, "X", {0, 15, kDummy, kDummy, 1, 0, 0});
  IPJDEF d = Def();
  d.Eccentricity = 0.0;
  d.PrimeMeridian = 2.33722917;
  std::strcpy(d.Datum, "*My Datum (1900)");
  // With eccentricity 0, the spheroid is written with the radius and a second number of 0, its
  // name without the "*".
  std::strcpy(d.Ellipsoid, "*Ball");
  SetDef_IPJ(ipj_, &d);
  std::string odd = Written();
  EXPECT_EQ(odd, "");  // the parentheses would be dropped: another datum
  // The "+" marker and the "*" are dropped from the written names, and the meridian is named
  // "Non-Greenwich".
  std::strcpy(d.Datum, "*My Datum 1900+");
  SetDef_IPJ(ipj_, &d);
  odd = Written();
  EXPECT_NE(odd.find("GEOGCS[\"GCS_My_Datum_1900\",DATUM[\"D_My_Datum_1900\",SPHEROID[\"Ball\",6378137,0]],PRIMEM["
                     "\"Non-Greenwich\",2.33722917]"),
            std::string::npos)
      << odd;
  // A geographic system in grads: the prime meridian in grads.
  d.ProjType = 1;
  std::strcpy(d.Units.Name, "grad");
  d.Units.Scale = 0.9;
  SetDef_IPJ(ipj_, &d);
  EXPECT_NE(Written().find("PRIMEM[\"Non-Greenwich\",2.5969213],UNIT[\"Grad\",0.015707963267948967]]"),
            std::string::npos)
      << Written();
  // Methods without a text, and the unknown method: an empty string.
  for (int32_t type : {0, 4, 9, 10, 12, 13, 18, 19, 20, 22}) {
    SCOPED_TRACE(type);
    Make(type, "X", {0, 15, 0, 0, 1, 0, 0, 0});
    EXPECT_EQ(Written(), "");
  }
}

// Stereographic off the pole it is meant for, or a Hotine with a rectifying angle unlike its
// azimuth (53.3158 against 53.1301), is written as "" in both modes.
TEST_F(EsriTest, SystemsNoStringExpresses) {
  struct Case {
    const char *what;
    int32_t type;
    std::vector<double> parameters;
  } cases[] = {
      {"polar stereographic true to scale at 71 degrees", 14, {-71, 0, kDummy, kDummy, 1, 0, 0}},
      {"polar stereographic near the pole", 14, {89.95, 0, kDummy, kDummy, 0.994, 0, 0}},
      {"oblique stereographic on the pole", 15, {90, 0, kDummy, kDummy, 0.994, 0, 0}},
      {"oblique stereographic near the pole", 15, {-89.95, 0, kDummy, kDummy, 0.994, 0, 0}},
      {"double stereographic near the pole", 24, {89.95, 0, kDummy, kDummy, 0.994, 0, 0}},
      {"Hotine rectified by another angle", 17, {4, 115, 53.3158204722, 53.1301023611, 0.99984, 0, 0}},
      {"Hotine rectified by the right angle", 21, {46, 7, 60, 90, 1, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Make(c.type, "X", c.parameters);
    EXPECT_EQ(Written(1), "");
    EXPECT_EQ(Written(0), "");
  }
  // The figure of the earth must be there.
  Make(11, "X", {0, 15, kDummy, kDummy, 1, 0, 0});
  IPJDEF d = Def();
  // An unset radius alone is enough for the writer to give "".
  d.Radius = kDummy;
  SetDef_IPJ(ipj_, &d);
  EXPECT_EQ(Written(), "");
  // The same methods where a string says them.
  for (const Case &c : std::vector<Case>{{"polar stereographic at the pole", 14, {90, 0, kDummy, kDummy, 0.994, 0, 0}},
                                        {"double stereographic at the pole", 24, {-90, 0, kDummy, kDummy, 0.994, 0, 0}},
                                        {"Hotine rectified by the azimuth", 17, {4, 115, 53.1, 53.1, 0.99984, 0, 0}}}) {
    SCOPED_TRACE(c.what);
    Make(c.type, "X", c.parameters);
    EXPECT_NE(Written(), "");
  }
}

// Every method that has a string is written in feet and read back, and the result must compare
// equal to the source system.
TEST_F(EsriTest, WrittenStringsReadBackAsTheSameSystem) {
  struct Case {
    int32_t type;
    std::vector<double> parameters;
  } cases[] = {
      {2, {33.3, -5.4, kDummy, kDummy, 0.999625769, 500000, 300000}},
      {3, {46, 49, 47.5, 13.3333333333333, kDummy, 400000, 400000}},
      {5, {29.5, 45.5, 23, -96, kDummy, 0, 0}},
      {6, {29.5, 45.5, 23, -96, kDummy, 10, 20}},
      {7, {8.25, -81, kDummy, kDummy, kDummy, 1000000, 1092972.1}},
      {8, {0, 10, kDummy, kDummy, kDummy, 0, 0}},
      {11, {0, 15, kDummy, kDummy, 0.9996, 500000, 10000000}},
      {14, {-90, 0, kDummy, kDummy, 0.994, 2000000, 2000000}},
      {15, {52.1561605555556, 5.38763888888889, kDummy, kDummy, 0.9999079, 155000, 463000}},
      {24, {52.1561605555556, 5.38763888888889, kDummy, kDummy, 0.9999079, 155000, 463000}},
      {24, {-90, 0, kDummy, kDummy, 0.994, 2000000, 2000000}},
      {16, {-41, 173, kDummy, kDummy, kDummy, 2510000, 6023150}},
      {17, {45.3091666666667, -86, -22.74444, kDummy, 0.9996, 2546731.496, -4354009.816}},
      {21, {46.9524055555556, 7.43958333333333, 90, kDummy, 1, 2600000, 1200000}},
      {23, {kDummy, 0, kDummy, kDummy, kDummy, 0, 0}},
  };
  // A second handle keeps ipj_ as the reference the read-back is compared with.
  IPJ *back = hCreat_IPJ(ap_);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    // The fixed parameters of the New Zealand grid are metres.
    if (c.type == 16)
      Make(c.type, "Grid", c.parameters);
    else
      Make(c.type, "Grid", c.parameters, "foot", 0.3048);
    std::string text = Written();
    ASSERT_EQ(sScanESRI_IPJ(back, text.c_str()), 0) << text << Message();
    EXPECT_TRUE(fCompare_IPJ(back, ipj_, 13)) << text;
  }
  Destr_IPJ(back);
}

// Strings naming a geographic system the tables do not know keep the
// datum they name: written, the datum comes back as read, and the written
// string reads as the same system and writes itself again.
TEST_F(EsriTest, UnknownNamesKeepTheirDatum) {
  // Closes the DATUM and the GEOGCS, so each case only supplies the two names in front.
  const std::string spheroid = "SPHEROID[\"GRS_1980\",6378137.0,298.257222101]],PRIMEM[\"Greenwich\",0.0],"
                               "UNIT[\"Degree\",0.0174532925199433]]";
  struct Case {
    std::string geogcs, datum;  // as the string names them
    const char *read;           // the datum read
    std::string writtenGeogcs;  // the GEOGCS written back
  } cases[] = {
      {"GCS_North_American_3151", "D_North_American_1983", "*North American 1983", "GCS_North_American_1983"},
      {"GCS_Unknown", "D_Made_Up_Datum", "*Made Up Datum", "GCS_Made_Up_Datum"},
      {"Local_System", "D_North_American_1983", "*North American 1983", "GCS_North_American_1983"},
      {"GCS_Made_Up_Datum", "D_Made_Up_Datum", "*Made Up Datum", "GCS_Made_Up_Datum"},
      // Known by the datum's ESRI name.
      {"GCS_Ours_Local", "D_Ours_1950", "Ours (1950)", "GCS_Ours_1950"},
      {"GCS_Ours_1950", "D_Ours_1950", "Ours (1950)", "GCS_Ours_1950"},
  };
  IPJ *back = hCreat_IPJ(ap_);
  for (const Case &c : cases) {
    // Each pair of names is tried alone and inside a PROJCS; both must keep the datum.
    for (bool projected : {false, true}) {
      std::string geographic = "GEOGCS[\"" + c.geogcs + "\",DATUM[\"" + c.datum + "\"," + spheroid;
      std::string text = projected ? Projected("Grid", kUtm33, geographic) : geographic;
      SCOPED_TRACE(text);
      ASSERT_EQ(sScanESRI_IPJ(ipj_, text.c_str()), 0) << Message();
      EXPECT_STREQ(Def().Datum, c.read);
      std::string written = Written();
      EXPECT_NE(written.find("GEOGCS[\"" + c.writtenGeogcs + "\",DATUM[\"" + c.datum + "\","), std::string::npos)
          << written;
      // Writing the read-back system again, through sGetESRI_IPJ, must give the same text, so one
      // pass through the reader fixes the string.
      ASSERT_EQ(sScanESRI_IPJ(back, written.c_str()), 0) << written << Message();
      EXPECT_TRUE(fCompare_IPJ(back, ipj_, 13)) << written;
      char again[2048];
      ASSERT_EQ(sGetESRI_IPJ(back, again, sizeof again), 0);
      EXPECT_EQ(std::string(again), written);
    }
  }
  Destr_IPJ(back);
}

// A buffer the size of the string, with no room for the terminator, is refused with return 1 and
// error 21979, and its first byte is set to the terminator. One byte more succeeds.
TEST_F(EsriTest, BufferTooSmall) {
  Make(11, "UTM zone 33N", {0, 15, kDummy, kDummy, 0.9996, 500000, 0});
  std::string whole = Written();
  std::vector<char> small(whole.size(), 'x');  // one short for the terminator
  EXPECT_EQ(sGetESRI_IPJ(ipj_, small.data(), static_cast<int32_t>(small.size())), 1);
  EXPECT_EQ(small[0], '\0');
  EXPECT_EQ(LastError(), 21979);
  ClearErr_AP(ap_);
  std::vector<char> exact(whole.size() + 1, 'x');
  EXPECT_EQ(sGetESRI_IPJ(ipj_, exact.data(), static_cast<int32_t>(exact.size())), 0);
  EXPECT_EQ(std::string(exact.data()), whole);
  // The wide form is sized to the string, however long.
  IPJDEF d = Def();
  // A 60-character projection name makes the string longer, and the char16_t form must still match
  // the narrow one character for character.
  std::strcpy(d.Proj, std::string(60, 'p').c_str());
  SetDef_IPJ(ipj_, &d);
  std::u16string wide;
  ASSERT_EQ(sGetESRI_IPJ(ipj_, &wide), 0);
  EXPECT_EQ(std::string(wide.begin(), wide.end()), Written());
}

// ------------------------------------------------------------------ table search

TEST_F(EsriTest, TableSearch) {
  // Swaps the central meridian of kUtm33 for the given one, written by std::to_string: for
  // example, -81 becomes "-81.000000".
  auto utm = [](const char *name, double central, const char *geographic = kGeographic) {
    std::string tail = kUtm33;
    std::string from = "\"Central_Meridian\",15.0", to = "\"Central_Meridian\"," + std::to_string(central);
    tail.replace(tail.find(from), from.size(), to);
    return Projected(name, tail, geographic);
  };
  struct Case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> rows;
    const char *proj;
    double central;
    std::string expected;  // "" : the built string
  } cases[] = {
      {"utm_ shortened key", {{"utm_17n", utm("Found_17N", -81)}}, "UTM zone 17N", -81,
       utm("Found_17N", -81)},
      {"datum prefix", {{"WGS_1984_UTM_Zone_17N", utm("Prefixed", -81)}}, "UTM zone 17N", -81,
       utm("Prefixed", -81)},
      {"trailing N dropped", {{"custom_grid_", utm("Dropped", 3)}}, "Custom Grid N", 3, utm("Dropped", 3)},
      {"last short name first",
       {{"ShortA_Custom_Grid", utm("From_A", 3)}, {"ShortB_Custom_Grid", utm("From_B", 3)}},
       "Custom Grid",
       3,
       utm("From_B", 3)},
      {"another central meridian is rejected", {{"Custom_Grid", utm("Other", 9)}}, "Custom Grid", 3, ""},
      {"an unreadable string is rejected", {{"Custom_Grid", "PROJCS[\"broken\""}}, "Custom Grid", 3, ""},
      {"another datum is rejected",
       {{"Custom_Grid",
         utm("Other_Datum", 3,
             "GEOGCS[\"GCS_Ours_1950\",DATUM[\"D_Ours\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],PRIMEM["
             "\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]")}},
       "Custom Grid",
       3,
       ""},
      {"the name as fallback", {{"WGS_84_/_Custom_Grid", utm("By_Name", 3)}}, "Custom Grid", 3, utm("By_Name", 3)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EsriTable(c.rows);
    Make(11, c.proj, {0, c.central, kDummy, kDummy, 0.9996, 500000, 0});
    IPJDEF d = Def();
    std::strcpy(d.Name, (std::string("WGS 84 / ") + c.proj).c_str());
    SetDef_IPJ(ipj_, &d);
    // Passing over rows posts no error: the error count must not change.
    int16_t depth = sNumErrors_AP(ap_);
    std::string text = Written();
    EXPECT_EQ(sNumErrors_AP(ap_), depth);
    EXPECT_EQ(text, c.expected.empty() ? Written(0) : c.expected);
  }
  // Geographic: "GCS_" and the datum name, else the ESRI datum name.
  EsriTable({{"GCS_WGS_84", std::string(kGeographic)}});
  Make(1, "", {});
  EXPECT_EQ(Written(), kGeographic);
  EsriTable({{"GCS_WGS_1984", std::string(kGeographic)}});
  EXPECT_EQ(Written(), kGeographic);
}

}  // namespace
