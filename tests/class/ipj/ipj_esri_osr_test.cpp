// ESRI strings against GDAL's osr, by where they put a point.
//
// Every projected system of the installation's tables, written as our ESRI
// string, read by osr and projected by PROJ, lands where PROJ puts the EPSG
// system of the same code, at the centre of the area of use that EPSG gives
// it: within 1 cm.  Both sides are projected by PROJ, so the error of our
// own transverse Mercator series plays no part: what is checked is that the
// string says the system.  A system the writer refuses must be one whose
// method or parameters no string of the reader's methods expresses.
//
// Strings of real systems from PROJ's writer, read by us and projected by
// our own methods, land where osr's reading of the same string puts the
// point: double stereographic national grids, oblique stereographic
// strings, and the grads of the NTF (Paris) zones.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../gs/python_oracle.h"
#include "esri_oracle.h"
#include "installed_fixture.h"
#include "ipj/ipj.h"
#include "ipj/ipj_esri.h"

namespace {

constexpr double kLimit = 0.01;  // metres
constexpr int kShards = 128;  // each case within seconds under the sanitizers

std::string Script() {
  std::ifstream in(std::string(ZOV_FIXTURE_DIR) + "/../class/ipj/esri_osr.py");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Methods the reader takes but the writer builds no string for: a system of
// them is written only when the "esri_cs" table holds its string.
const std::set<int> kStoredOnly = {9806 /* Cassini-Soldner */, 9820 /* Lambert Azimuthal Equal Area */};

// Why no ESRI string expresses a system of PROJ's database ("" when one
// does): methods the reader has no name for, the polar stereographic aspects
// with a latitude of true scale, and Hotine systems whose grid is rectified
// by an angle other than the azimuth.
std::string NoString(const esri_oracle::System &s) {
  static const std::map<int, const char *> kMethods = {
      {9803, "Lambert Conic Conformal (2SP Belgium)"},
      {9808, "Transverse Mercator (South Orientated)"},
      {9813, "Laborde Oblique Mercator"},
      {9829, "Polar Stereographic (variant B)"},
      {9830, "Polar Stereographic (variant C)"},
  };
  auto method = kMethods.find(s.methodCode);
  if (method != kMethods.end()) return method->second;
  if (s.methodCode == 9812 || s.methodCode == 9815) {
    auto azimuth = s.parameters.find(8813), angle = s.parameters.find(8814);
    if (azimuth != s.parameters.end() && angle != s.parameters.end() &&
        std::fabs(std::remainder(angle->second - azimuth->second, 360.0)) > 1e-9)
      return "rectified grid angle other than the azimuth";
  }
  return "";
}

class EsriOsrTest : public CsTablesTest {};
class EsriOsrTableTest : public EsriOsrTest, public ::testing::WithParamInterface<int> {};

TEST_P(EsriOsrTableTest, OurStringsLandWhereTheCodeLands) {
  std::vector<std::string> codes = Column("ipj_pcs", "CODE");
  ASSERT_GT(codes.size(), 1000u);
  std::string input = "compare\n";
  std::map<std::string, std::string> written;
  std::map<std::string, double> units;
  int judged = 0, unsupported = 0;
  for (size_t i = static_cast<size_t>(GetParam()); i < codes.size(); i += kShards) {
    const std::string &code = codes[i];
    Clear_IPJ(ipj_);
    if (sReadPCSIPJ(ipj_, code.c_str(), "") != 0) {
      // Rows of EPSG methods the system has no formulas for are no systems
      // of ours; any other row must be read.
      EXPECT_EQ(LastError(), 21751) << "EPSG " << code << " cannot be read: " << Message();
      ClearErr_AP(ap_);
      ++unsupported;
      continue;
    }
    char text[4096];
    ASSERT_EQ(sGetESRI_IPJ(ipj_, text, sizeof text), 0) << code << " " << Message();
    input += code + "\t" + text + "\n";
    written[code] = text;
    units[code] = Def().Units.Scale;
    ++judged;
  }
  ASSERT_GT(judged, 0);
  std::istringstream out(oracle::RunPython(Script(), input));
  std::string line;
  int answered = 0, refused = 0;
  while (std::getline(out, line)) {
    std::istringstream fields(line);
    std::string code, first;
    fields >> code >> first;
    ++answered;
    SCOPED_TRACE("EPSG " + code + ": " + written[code]);
    esri_oracle::System theirs;
    ASSERT_TRUE(esri_oracle::FromDatabase("EPSG", code.c_str(), &theirs));
    std::string why = NoString(theirs);
    if (first == "refused") {
      ++refused;
      EXPECT_TRUE(why != "" || kStoredOnly.count(theirs.methodCode))
          << "refused, though method " << theirs.methodCode << " has a string";
      continue;
    }
    EXPECT_EQ(why, "") << "written, though it has no string: " << why;
    ASSERT_NE(first, "error") << line;
    double x = std::stod(first), y = 0, X = 0, Y = 0;
    fields >> y >> X >> Y;
    // The tables' reader takes some unit factors from its own list, which
    // holds them to nine digits (the US survey foot as 0.30480061): the
    // string says that factor, and the point may be off by its difference
    // from EPSG's, times the coordinates.
    double unitError = std::fabs(units[code] / theirs.unitFactor - 1.0) * std::hypot(x, y);
    EXPECT_LE(std::hypot(X - x, Y - y), kLimit + unitError)
        << "ours (" << X << ", " << Y << ") EPSG (" << x << ", " << y << ")";
  }
  EXPECT_EQ(answered, judged);
  RecordProperty("written", judged - refused);
  RecordProperty("refused", refused);
  RecordProperty("unsupported", unsupported);
}

INSTANTIATE_TEST_SUITE_P(Shards, EsriOsrTableTest, ::testing::Range(0, kShards));

// Strings of PROJ's writer, read by us and projected by our methods, and
// osr's projection of the same string: within 1 cm.
TEST_F(EsriOsrTest, StringsOfRealSystemsLandWhereOsrPutsThem) {
  // Oblique "Stereographic" strings over the areas of two national grids.
  const char *rd =
      "PROJCS[\"RD_Stereographic\",GEOGCS[\"GCS_Amersfoort\",DATUM[\"D_Amersfoort\",SPHEROID[\"Bessel_1841\","
      "6377397.155,299.1528128]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],"
      "PROJECTION[\"Stereographic\"],PARAMETER[\"False_Easting\",155000.0],PARAMETER[\"False_Northing\",463000.0],"
      "PARAMETER[\"Central_Meridian\",5.38763888888889],PARAMETER[\"Scale_Factor\",0.9999079],"
      "PARAMETER[\"Latitude_Of_Origin\",52.1561605555556],UNIT[\"Meter\",1.0]]";
  const char *south =
      "PROJCS[\"Tasmania_Stereographic\",GEOGCS[\"GCS_GDA_1994\",DATUM[\"D_GDA_1994\",SPHEROID[\"GRS_1980\","
      "6378137.0,298.257222101]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],"
      "PROJECTION[\"Stereographic\"],PARAMETER[\"False_Easting\",500000.0],PARAMETER[\"False_Northing\",10000000.0],"
      "PARAMETER[\"Central_Meridian\",147.0],PARAMETER[\"Scale_Factor\",0.9999],"
      "PARAMETER[\"Latitude_Of_Origin\",-42.0],UNIT[\"Meter\",1.0]]";
  // Polar "Stereographic" strings with the parameters of the UPS zones.
  const char *north =
      "PROJCS[\"North_Stereographic\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\","
      "6378137.0,298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],"
      "PROJECTION[\"Stereographic\"],PARAMETER[\"False_Easting\",2000000.0],PARAMETER[\"False_Northing\",2000000.0],"
      "PARAMETER[\"Central_Meridian\",0.0],PARAMETER[\"Scale_Factor\",0.994],"
      "PARAMETER[\"Latitude_Of_Origin\",90.0],UNIT[\"Meter\",1.0]]";
  std::string southText = north;
  southText.replace(southText.find("90.0"), 4, "-90.0");
  const char *southPole = southText.c_str();
  struct Case {
    const char *code;  // the area of use
    int32_t type;
    const char *text = nullptr;  // PROJ's string of the code when null
  } cases[] = {
      // An oblique "Stereographic" string is the oblique stereographic.
      {"28992", 15, rd}, {"28355", 15, south},
      // Double stereographic: the EPSG oblique stereographic.
      {"28991", 24}, {"28992", 24}, {"3844", 24}, {"3120", 24}, {"2172", 24}, {"2173", 24}, {"2174", 24},
      {"31700", 24}, {"2036", 24},
      // Parameters in grads, the Paris meridian in degrees.
      {"27500", 2}, {"27561", 2}, {"27562", 2}, {"27563", 2}, {"27564", 2}, {"27571", 2}, {"27572", 2},
      {"27573", 2}, {"27574", 2},
      // A stereographic string at a pole is the polar aspect.
      {"5041", 14, north}, {"5042", 14, southPole},
  };
  auto text = [](const Case &c) { return c.text ? std::string(c.text) : esri_oracle::EsriText("EPSG", c.code); };
  std::string input = "point\n";
  for (const Case &c : cases) input += std::string(c.code) + "\t" + text(c) + "\n";
  std::istringstream out(oracle::RunPython(Script(), input));
  std::string line;
  size_t index = 0;
  while (std::getline(out, line)) {
    ASSERT_LT(index, std::size(cases));
    const Case &c = cases[index++];
    std::string string = text(c);
    SCOPED_TRACE(string);
    std::istringstream fields(line);
    std::string code;
    double lon = 0, lat = 0, X = 0, Y = 0;
    ASSERT_TRUE(fields >> code >> lon >> lat >> X >> Y) << line;
    ASSERT_EQ(code, c.code);
    ASSERT_EQ(sScanESRI_IPJ(ipj_, string.c_str()), 0) << Message();
    IPJDEF d = Def();
    EXPECT_EQ(d.ProjType, c.type);
    double x = lon, y = lat;
    ASSERT_EQ(sInitProj_IPJ(ipj_, 2), 0) << Message();
    ASSERT_EQ(sLL2PCS_IPJ(ipj_, &x, &y), 0) << Message();
    EXPECT_LE(std::hypot(x * d.Units.Scale - X, y * d.Units.Scale - Y), kLimit)
        << "ours (" << x * d.Units.Scale << ", " << y * d.Units.Scale << ") osr (" << X << ", " << Y << ")";
  }
  EXPECT_EQ(index, std::size(cases));
}

}  // namespace
