// Coordinate systems written as and read from the five GXF records, with
// small coordinate-system tables of the test's own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../ply/ply_fixture.h"
#include "ipj/ipj.h"

namespace {

constexpr double kDummy = -1.0e32;
constexpr double kArcSecond = 4.84813681109536e-06;

struct Records {
  std::string name, datum, projection, units, datumtrf;
};

// What the file readers were handed, for the "<file>" form.
std::vector<std::string> g_read;
int16_t RecordWrp(IPJ *ipj, const char *path) {
  g_read.push_back(std::string("wrp ") + path);
  MakeWGS84_IPJ(ipj);
  return 0;
}
int16_t RecordPrj(IPJ *ipj, const char *path) {
  g_read.push_back(std::string("prj ") + path);
  MakeWGS84_IPJ(ipj);
  return 0;
}

class GXFTest : public PolygonTest {
protected:
  void SetUp() override {
    PolygonTest::SetUp();
    WriteFile(Path("ellipsoid.csv"),
              "Ellipsoid,Major_axis,Eccentricity\nWGS 84,6378137,298.257223563\nClarke 1866,6378206.4,294.9786982\n");
    WriteFile(Path("datum.csv"),
              "Datum,Ellipsoid,Prime_meridian,Datum_trf,CODE\n"
              "WGS 84,WGS 84,0,WGS 84,4326\n"
              "NAD27,Clarke 1866,0,NAD27 to WGS 84,4267\n");
    WriteFile(Path("datumtrf.csv"),
              "Datum_trf,dX,dY,dZ,Rx,Ry,Rz,scale,datum,Area_of_use,CODE\n"
              "WGS 84,0,0,0,0,0,0,0,WGS 84,World,6326\n"
              "NAD27 to WGS 84,-8,160,176,,,,,NAD27,USA,1173\n");
    WriteFile(Path("ldatum.csv"), "Name,Datum_trf\n");
    WriteFile(Path("transform.csv"),
              "Transform,Method,Unit_length,Unit_angle,P1,P2,P3,P4,P5,P6,P7,P8,CODE\n"
              "UTM zone 33N,Transverse Mercator,m,degree,0,15,,,0.9996,500000,0,,16033\n");
    WriteFile(Path("ipj_pcs.csv"),
              "PCS_name,Transform,Datum,CODE\nWGS 84 / UTM zone 33N,UTM zone 33N,WGS 84,32633\n");
    WriteFile(Path("units.csv"),
              "Unit_length,Factor,Code,Description\nm,1,9001,metre\nftUS,0.3048006096012192,9003,US survey foot\n"
              "km,1000,9036,kilometre\nbroken,lots,,\n");
    ipj_ = hCreat_IPJ(ap_);
    g_read.clear();
  }
  void TearDown() override {
    SetFileReaders_IPJ(nullptr, nullptr);
    Destr_IPJ(ipj_);
    ClearErr_AP(ap_);
    ClearHandles_AP(ap_);
    PolygonTest::TearDown();
  }
  IPJDEF Def() {
    IPJDEF def;
    GetDef_IPJ(ipj_, &def);
    return def;
  }
  int16_t Read(const Records &r, int32_t flags = 0) {
    return sInitGXFExIPJ(ipj_, r.name.c_str(), r.datum.c_str(), r.projection.c_str(), r.units.c_str(),
                         r.datumtrf.c_str(), flags);
  }
  Records Write(IPJ *ipj, int32_t size = 256) {
    std::vector<char> b(5 * static_cast<size_t>(size), 'x');
    char *p = b.data();
    GetGXF_IPJ(ipj, p, p + size, p + 2 * size, p + 3 * size, p + 4 * size, size);
    return {p, p + size, p + 2 * size, p + 3 * size, p + 4 * size};
  }
  IPJ *ipj_ = nullptr;
};

TEST_F(GXFTest, WritesUnknownAndGeographicSystems) {
  Records unknown = Write(ipj_);
  EXPECT_EQ(unknown.name, "*unknown");
  EXPECT_EQ(unknown.datum + unknown.projection + unknown.units + unknown.datumtrf, "");

  MakeWGS84_IPJ(ipj_);
  Records geographic = Write(ipj_);
  EXPECT_EQ(geographic.name, "\"WGS 84\"");  // a field with a blank is quoted
  EXPECT_EQ(geographic.datum, "\"WGS 84\",6378137,0.08181919084,0");
  EXPECT_EQ(geographic.projection, "");
  EXPECT_EQ(geographic.units, "dega,1");

  // Records are cut to the buffer and terminated.
  Records small = Write(ipj_, 8);
  EXPECT_EQ(small.datum.size(), 7u);
  EXPECT_EQ(small.datum, "\"WGS 84");
}

TEST_F(GXFTest, ReadsRecordsByValue) {
  struct Case {
    const char *what;
    Records records;
    int32_t type;
    double radius, eccentricity;
    std::string units;
    double scale;
  } cases[] = {
      {"unknown with units", {"*unknown", "", "", "m,1", ""}, 0, kDummy, kDummy, "m", 1.0},
      {"unknown, other spelling", {"<UNKNOWN>", "", "", "km", ""}, 0, kDummy, kDummy, "km", 1000.0},
      {"datum alone", {"", "Mine,6378000,0.08,0", "", "", ""}, 1, 6378000.0, 0.08, "dega", 1.0},
      {"inverse flattening", {"", "Mine,6378137,298.257223563,0", "", "", ""}, 1, 6378137.0,
       std::sqrt((2 - 1 / 298.257223563) / 298.257223563), "dega", 1.0},
      {"datum of the tables", {"", "NAD27", "", "", ""}, 1, 6378206.4, kDummy, "dega", 1.0},
      {"blanks around fields", {"", " Mine , 6378000 , 0.08 , 0 ", "", "", ""}, 1, 6378000.0, 0.08, "dega", 1.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int16_t before = sNumErrors_AP(ap_);
    ASSERT_EQ(Read(c.records), 0) << Message();
    EXPECT_EQ(sNumErrors_AP(ap_), before);  // failed lookups leave nothing
    IPJDEF def = Def();
    EXPECT_EQ(def.ProjType, c.type);
    EXPECT_EQ(+def.Radius, c.radius);
    if (c.eccentricity != kDummy) {
      EXPECT_NEAR(def.Eccentricity, c.eccentricity, 1e-15);
    }
    EXPECT_EQ(std::string(def.Units.Name), c.units);
    EXPECT_EQ(+def.Units.Scale, c.scale);
    EXPECT_EQ(ulGetCRC_IPJ(ipj_), ~ulCRC_IPJ(ipj_, 0xFFFFFFFFu));
  }
  EXPECT_NEAR(std::sqrt((2 - 1 / 298.257223563) / 298.257223563), 0.0818191908, 1e-10);
}

TEST_F(GXFTest, ReadsProjectionRecords) {
  const std::string datum = "Mine,6378137,298.257223563,0";
  Records tm{"Mine / Zone", datum, "Transverse Mercator,0,-63,0.9996,500000,0", "m,1", ""};
  ASSERT_EQ(Read(tm), 0) << Message();
  IPJDEF def = Def();
  EXPECT_EQ(def.ProjType, 11);
  const double expected[8] = {0, -63, kDummy, kDummy, 0.9996, 500000, 0, kDummy};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(+def.Parameters[i], expected[i]) << i;
  EXPECT_STREQ(def.Proj, "Zone");
  EXPECT_STREQ(def.Name, "Mine / Zone");

  // The short code; the projection named after the method without a "/".
  ASSERT_EQ(Read({"", datum, "tm,0,-60.5,1,0,0", "", ""}), 0);
  EXPECT_STREQ(Def().Proj, "*tm");
  // A transform of the tables by name.
  ASSERT_EQ(Read({"", datum, "UTM zone 33N", "", ""}), 0) << Message();
  EXPECT_EQ(+Def().Parameters[1], 15.0);

  // A projection name, the method's short code and the parameters' unit:
  // false easting and northing in that unit become metres.
  ASSERT_EQ(Read({"", datum, "My grid,TM,ftUS,0,-120,1,1000000,100", "", ""}), 0) << Message();
  def = Def();
  EXPECT_EQ(def.ProjType, 11);
  EXPECT_STREQ(def.Units.Name, "ftUS");
  EXPECT_DOUBLE_EQ(def.Parameters[5], 1000000 * 0.3048006096012192);
  EXPECT_DOUBLE_EQ(def.Parameters[6], 100 * 0.3048006096012192);
  EXPECT_EQ(+def.Parameters[4], 1.0);
}

TEST_F(GXFTest, ReadsDatumTransformsAndUnits) {
  const std::string datum = "Mine,6378137,298.257223563,0";
  ASSERT_EQ(Read({"", datum, "", "", "Shift,1,2,3,*,*,*,10"}), 0) << Message();
  IPJDEF def = Def();
  EXPECT_STREQ(def.DatumTrf, "Shift");
  EXPECT_EQ(def.Dx + def.Dy + def.Dz, 6.0);
  EXPECT_EQ(def.Rx + def.Ry + def.Rz, 0.0);
  EXPECT_DOUBLE_EQ(def.ScaleAdjust, 1.00001);

  ASSERT_EQ(Read({"", datum, "", "", "Turn,0,0,0,1,2,3,"}), 0) << Message();
  def = Def();
  EXPECT_DOUBLE_EQ(def.Rz, 3 * kArcSecond);
  EXPECT_EQ(+def.ScaleAdjust, 1.0);  // an empty scale is no scale change

  ASSERT_EQ(Read({"", datum, "", "", "NAD27 to WGS 84"}), 0) << Message();
  EXPECT_EQ(+Def().Dx, -8.0);

  struct Case {
    const char *units;
    const char *name;
    double scale;
  } units[] = {{"ftUS", "ftUS", 0.3048006096012192}, {"feet,0.3048", "feet", 0.3048}, {",2", "*unknown", 2.0}};
  for (const Case &c : units) {
    SCOPED_TRACE(c.units);
    ASSERT_EQ(Read({"", datum, "TM,0,-63,0.9996,500000,0", c.units, ""}), 0) << Message();
    EXPECT_STREQ(Def().Units.Name, c.name);
    EXPECT_EQ(+Def().Units.Scale, c.scale);
  }
}

TEST_F(GXFTest, NamedSystems) {
  int16_t before = sNumErrors_AP(ap_);
  ASSERT_EQ(Read({"WGS 84 / UTM zone 33N", "ignored", "ignored", "", ""}), 0) << Message();
  EXPECT_EQ(sNumErrors_AP(ap_), before);
  IPJDEF def = Def();
  EXPECT_EQ(def.ProjType, 11);
  EXPECT_EQ(+def.Parameters[1], 15.0);
  EXPECT_STREQ(def.Datum, "WGS 84");
  // A datum name.
  ASSERT_EQ(Read({"NAD27", "", "", "", ""}), 0) << Message();
  EXPECT_EQ(Def().ProjType, 1);
  EXPECT_EQ(+Def().Dx, -8.0);
  // An unknown name with nothing else to go on keeps the reader's errors.
  EXPECT_EQ(Read({"Nowhere", "", "", "", ""}), 1);
  EXPECT_GT(sNumErrors_AP(ap_), before);
  ClearErr_AP(ap_);
  // With other records it goes on without them.
  ASSERT_EQ(Read({"Nowhere", "Mine,6378000,0.08,0", "", "", ""}), 0);
  EXPECT_EQ(sNumErrors_AP(ap_), 0);
}

TEST_F(GXFTest, Failures) {
  const std::string datum = "Mine,6378137,298.257223563,0";
  struct Case {
    const char *what;
    Records records;
    int16_t status, error;
  } cases[] = {
      {"datum of three fields", {"n", "Mine,6378000,0.08", "", "", ""}, 2, 21738},
      {"datum number", {"n", "Mine,6378000,0.08x,0", "", "", ""}, 2, 21738},
      {"one field too few", {"n", datum, "Transverse Mercator,0,-63,0.9996,500000", "", ""}, 2, 21741},
      {"parameter number", {"n", datum, "TM,0,-63,abc,500000,0", "", ""}, 2, 21741},
      {"ROB too few", {"n", datum, "ROB,0,0", "", ""}, 2, 21741},
      {"LCC2B", {"n", datum, "LCC2B,0,0,0,0,0,0", "", ""}, 2, 21742},
      {"MERC2", {"n", datum, "MERC2", "", ""}, 2, 21742},
      {"CS", {"n", datum, "Cassini-Soldner,0,0,0,0", "", ""}, 2, 21742},
      {"SOM", {"n", datum, "SOM,0,0,0,0", "", ""}, 2, 21742},
      {"datum transform of seven fields", {"n", datum, "", "", "T,1,2,3,4,5,6"}, 2, 21739},
      {"datum transform number", {"n", datum, "", "", "T,1,2,3,4,5,6,x"}, 2, 21739},
      {"unit not in table", {"", datum, "", "furlong", ""}, 3, 21758},
      {"unit factor unreadable", {"", datum, "", "broken", ""}, 3, 21758},
      {"unit factor", {"", datum, "", "m,one", ""}, 3, 21758},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Read(c.records), c.status);
    EXPECT_EQ(LastError(), c.error);
    if (c.status == 2) {
      EXPECT_EQ(LastParm("%1"), c.records.name);
      EXPECT_EQ(LastParm("%2"), c.records.datum);
      EXPECT_EQ(LastParm("%3"), c.records.projection);
      EXPECT_EQ(LastParm("%4"), c.records.datumtrf);
    } else {
      EXPECT_EQ(LastParm("%1"), c.records.units);
    }
    EXPECT_EQ(sSetGXF_IPJ(ipj_, c.records.name.c_str(), c.records.datum.c_str(), c.records.projection.c_str(),
                          c.records.units.c_str(), c.records.datumtrf.c_str()),
              1);
    ClearErr_AP(ap_);
  }
  // The messages' first lines.
  Read({"n", "a,b", "", "", ""});
  EXPECT_NE(Message().find("Datum not recognized or not defined."), std::string::npos);
  Read({"", datum, "", "mile,x", ""});
  EXPECT_NE(Message().find("Invalid units/factor: \"mile,x\" on GXF parameters."), std::string::npos);
  ClearErr_AP(ap_);
  // A single unknown projection field: the transform lookup's errors stay.
  EXPECT_EQ(Read({"", datum, "Nonesuch", "", ""}), 1);
  EXPECT_NE(LastError(), 0);
}

TEST_F(GXFTest, ProjectionFiles) {
  SetFileReaders_IPJ(RecordWrp, RecordPrj);
  std::filesystem::create_directories(Path("a"));
  for (const char *file : {"sys.prj", "SYS.PRJ", "sys.wrp", "sys.txt"})
    WriteFile(Path(file), "whatever");
  std::filesystem::path kept = std::filesystem::current_path();
  std::filesystem::current_path(Path(""));
  struct Case {
    std::string name;
    int32_t flags;
    std::string read;
  } cases[] = {
      {"<sys.prj>", 0, "prj sys.prj"},
      {"<SYS.PRJ>", 0, "prj SYS.PRJ"},
      {"<sys.wrp>junk", 0, "wrp sys.wrp"},
      {"<sys.txt>", 0, ""},       // another kind: taken as a name
      {"<missing.prj>", 0, ""},  // no such file
      {"<.prj>", 0, ""},          // too short to be read
      {"<a/../sys.prj>", 0, ""},  // a parent step needs the caller's consent
      {"<a/../sys.prj>", kGXFAnyPath_IPJ, "prj a/../sys.prj"},
      {"<" + Path("sys.prj") + ">", 0, ""},
      {"<" + Path("sys.prj") + ">", kGXFAnyPath_IPJ, "prj " + Path("sys.prj")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    g_read.clear();
    int16_t status = Read({c.name, "", "", "", ""}, c.flags);
    if (c.read.empty()) {
      EXPECT_TRUE(g_read.empty());
      EXPECT_EQ(status, 1);  // looked up as a coordinate-system name
    } else {
      ASSERT_EQ(g_read.size(), 1u);
      EXPECT_EQ(g_read[0], c.read);
      EXPECT_EQ(status, 0);
      EXPECT_TRUE(fIsWGS84_IPJ(ipj_));
    }
    ClearErr_AP(ap_);
  }
  // The platform's own readers again: the file's system, whatever the
  // other records say.
  SetFileReaders_IPJ(nullptr, nullptr);
  g_read.clear();
  WriteFile(Path("real.prj"), "TM\n6378137,0.0818191908,-87,-98,-121\n");
  ASSERT_EQ(Read({"<real.prj>", "Mine,6378000,0.08,0", "ROB,0,0,0", "km", ""}), 0) << Message();
  EXPECT_TRUE(g_read.empty());
  EXPECT_EQ(Def().ProjType, 11);
  EXPECT_STREQ(Def().Datum, "*(6378137,0.0818191908)");
  EXPECT_EQ(+Def().Dx, 87.0);
  std::filesystem::current_path(kept);
}

// Every method that the records carry comes back as it was written.
// Records are platform text: a byte that is not UTF-8 is a character of
// the ANSI code page and is converted before it becomes a name, and a name
// cut to its field is never cut inside a character, so the records written
// back are UTF-8 and read again as the same system.
TEST_F(GXFTest, NamesAreUtf8) {
  ASSERT_EQ(Read({"", "R\xE9seau \xBD,6378137,298.257223563,0", "", "dega,1", ""}), 0) << Message();
  EXPECT_STREQ(Def().Datum, "R\xC3\xA9seau \xC2\xBD");
  std::string e70;
  for (int i = 0; i < 35; ++i) e70 += "\xC3\xA9";
  ASSERT_EQ(Read({"", "xy" + e70 + ",6378137,298.257223563,0", "", "dega,1", ""}), 0) << Message();
  // The field's 63 bytes would end inside the 31st character, which is left
  // out whole.
  EXPECT_EQ(std::string(Def().Datum), "xy" + e70.substr(0, 60));
  Records r = Write(ipj_, 1040);
  IPJ *back = hCreat_IPJ(ap_);
  ASSERT_EQ(sSetGXF_IPJ(back, r.name.c_str(), r.datum.c_str(), r.projection.c_str(), r.units.c_str(),
                        r.datumtrf.c_str()),
            0)
      << Message();
  EXPECT_EQ(fCompare_IPJ(back, ipj_, 0), 1);
  IPJDEF got;
  GetDef_IPJ(back, &got);
  EXPECT_STREQ(got.Datum, Def().Datum);
  Destr_IPJ(back);
}

// The writer quotes a name with a blank, a comma or a quote, doubling the
// quotes inside; the reader takes such a record as the name it quotes, so
// a name read back is the name written and the quotes do not grow.
TEST_F(GXFTest, QuotedNameRecordsAreTheNameTheyQuote) {
  ASSERT_EQ(Read({"\"Mine / Zone\"\"Q\"", "Mine,6378137,298.257223563,0", "TM,0,-63,0.9996,500000,0", "m,1", ""}), 0)
      << Message();
  EXPECT_STREQ(Def().Proj, "Zone\"Q");
  Records first = Write(ipj_, 1040);
  EXPECT_EQ(first.name, "\"Mine / Zone\"\"Q\"");
  ASSERT_EQ(Read(first), 0) << Message();
  EXPECT_EQ(Write(ipj_, 1040).name, first.name);
  // Any field is read the same way: a datum name that is or holds a quote
  // comes back as it was written, where its quotes grew on every trip.
  for (const char *datum : {"\"", "My \"best\" datum", "\"\""}) {
    SCOPED_TRACE(datum);
    IPJ *source = hCreat_IPJ(ap_);
    ASSERT_EQ(sInitGXFIPJ(source, "", "Mine,6378137,298.257223563,0", "", "dega,1", ""), 0) << Message();
    IPJDEF def;
    GetDef_IPJ(source, &def);
    std::strcpy(def.Datum, datum);
    SetDef_IPJ(source, &def);
    Records written = Write(source, 1040);
    Destr_IPJ(source);
    ASSERT_EQ(Read(written), 0) << Message();
    EXPECT_STREQ(Def().Datum, datum);
    EXPECT_EQ(Write(ipj_, 1040).datum, written.datum);
  }
  // A table's system named by its quoted name is found in the table.
  ASSERT_EQ(Read({"\"WGS 84 / UTM zone 33N\"", "", "", "", ""}), 0) << Message();
  EXPECT_EQ(Def().Parameters[5], 500000.0);
}

// The name record is the datum's name, " / " and the projection's name; a
// datum name holding a "/" of its own leaves the projection's name as it
// was, where it grew by the datum's tail on every write and read.
TEST_F(GXFTest, DatumNameWithSlashKeepsTheProjectionName) {
  const Records cases[] = {
      {"", "A/B,6378137,298.257223563,0", "TM,0,-63,0.9996,500000,0", "m,1", ""},
      {"\"A/B / Zone/2\"", "A/B,6378137,298.257223563,0", "TM,0,-63,0.9996,500000,0", "m,1", ""},
  };
  for (const Records &records : cases) {
    SCOPED_TRACE(records.name);
    ASSERT_EQ(Read(records), 0) << Message();
    const std::string proj = Def().Proj;
    Records first = Write(ipj_, 1040);
    ASSERT_EQ(Read(first), 0) << Message();
    EXPECT_EQ(std::string(Def().Proj), proj);
    EXPECT_EQ(Write(ipj_, 1040).name, first.name);
  }
  EXPECT_STREQ(Def().Proj, "Zone/2");
}

TEST_F(GXFTest, RoundTripPerMethod) {
  IPJ *back = hCreat_IPJ(ap_);
  for (int32_t type = 2; type < kMethods_IPJ; ++type) {
    if (type == 4 || type == 9 || type == 10 || type == 20) continue;
    SCOPED_TRACE(MethodRow_IPJ(type).name);
    IPJDEF def;
    Clear_IPJ(ipj_);
    GetDef_IPJ(ipj_, &def);
    def.ProjType = type;
    std::strcpy(def.Datum, "My datum");
    std::strcpy(def.Ellipsoid, "*unknown");
    def.Radius = 6378206.4;
    def.Eccentricity = 0.0822718542230039;
    def.PrimeMeridian = 2.33722917;
    std::strcpy(def.DatumTrf, "My shift");
    def.Dx = -8.5;
    def.Dy = 160.25;
    def.Dz = 176;
    def.Rx = 0.35 * kArcSecond;
    def.Ry = -1.5 * kArcSecond;
    def.Rz = 0;
    def.ScaleAdjust = 1 + 8.3e-6;
    std::strcpy(def.Units.Name, "ftUS");
    def.Units.Scale = 0.3048006096012192;
    // Every slot the method's parameter list names.
    char list[256];
    SetDef_IPJ(ipj_, &def);
    GetName_IPJ(ipj_, 11, list, sizeof list);
    const std::string labels = list;
    for (int32_t index = 0; index < kCanonicalParms_IPJ; ++index) {
      int32_t slot = MethodRow_IPJ(type).slot[index];
      if (slot >= 0 && (index != ipj_parm::SCALE || labels.find("SF") != std::string::npos))
        def.Parameters[slot] = 10.125 * (slot + 1) - 30.0;
    }
    std::strcpy(def.Proj, "My projection");
    SetDef_IPJ(ipj_, &def);
    Records r = Write(ipj_);
    ASSERT_EQ(sSetGXF_IPJ(back, r.name.c_str(), r.datum.c_str(), r.projection.c_str(), r.units.c_str(),
                          r.datumtrf.c_str()),
              0)
        << Message();
    IPJDEF got;
    GetDef_IPJ(back, &got);
    EXPECT_EQ(got.ProjType, type);
    EXPECT_STREQ(got.Datum, "My datum");
    EXPECT_STREQ(got.DatumTrf, "My shift");
    EXPECT_STREQ(got.Units.Name, "ftUS");
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(got.Parameters[i], def.Parameters[i], 1e-9) << i;
    const double pairs[][2] = {{got.Radius, def.Radius},   {got.Eccentricity, def.Eccentricity},
                               {got.PrimeMeridian, def.PrimeMeridian}, {got.Dx, def.Dx},
                               {got.Dy, def.Dy},           {got.Dz, def.Dz},
                               {got.Rx, def.Rx},           {got.Ry, def.Ry},
                               {got.Rz, def.Rz},           {got.ScaleAdjust, def.ScaleAdjust},
                               {got.Units.Scale, def.Units.Scale}};
    for (const auto &p : pairs) EXPECT_NEAR(p[0], p[1], 1e-12 * std::max(1.0, std::fabs(p[1])));
    // The same records come out again.
    Records again = Write(back);
    EXPECT_EQ(again.datum, r.datum);
    EXPECT_EQ(again.projection, r.projection);
    EXPECT_EQ(again.units, r.units);
    EXPECT_EQ(again.datumtrf, r.datumtrf);
  }
  Destr_IPJ(back);
}

}  // namespace
