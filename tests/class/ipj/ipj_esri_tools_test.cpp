// ESRI strings against the command-line tools and GDAL's reader: the
// strings that projinfo and gdalsrsinfo write for real systems, read by us,
// give PROJ's parameters of those systems; our strings, read by GDAL's
// ImportFromESRI, give the parameters of the system written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../ply/ply_fixture.h"
#include "installed_fixture.h"
#include "esri_oracle.h"
#include "ipj/ipj.h"
#include "ipj/ipj_esri.h"

namespace {

// Marks a value as absent. OurStringsReadByGdal skips any slot of ours that holds it, and the
// Python script below uses the same value as the default for parameters GDAL does not report.
constexpr double kDummy = -1.0e32;

::testing::AssertionResult Close(double ours, double theirs, double relative = 1e-9, double floor = 1e-9) {
  // The tolerance grows with the larger magnitude, and the floor lets values near zero pass. For
  // example, 500000 against 500000.0004 gives a limit of 1e-9*500000+1e-9, about 5.0e-4, so the
  // 4e-4 difference passes.
  double limit = relative * std::fmax(std::fabs(ours), std::fabs(theirs)) + floor;
  if (std::fabs(ours - theirs) <= limit) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << ours << " vs " << theirs;
}

// A program's standard output; "" when it fails.
std::string Output(const std::string &command) {
  std::string out;
  // Standard error is sent to /dev/null, so warnings from the tools never enter the captured text.
  // If popen itself fails, the empty string is returned.
  if (FILE *pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
    // A nonzero exit status throws away whatever was read. A failing program and a missing one
    // therefore look the same to callers, which assert on an empty result.
    if (pclose(pipe) != 0) return "";
  }
  return out;
}

// A WKT printed over several lines, as one line without the indentation.
std::string OneLine(const std::string &text) {
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    // Blanks, tabs and carriage returns are trimmed from both ends of each line. Blank lines are
    // dropped, and the pieces are joined with nothing between them.
    size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string::npos) out += line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
  }
  return out;
}

using Slots = std::map<int, int>;  // EPSG parameter -> Parameters slot
// Each map pairs a registry parameter code with the index in IPJDEF::Parameters where the reader
// must place it. The maps differ only in which codes a method carries; for example,
// kNaturalNoScale leaves out slot 4.
const Slots kNatural = {{8801, 0}, {8802, 1}, {8805, 4}, {8806, 5}, {8807, 6}};
const Slots kNaturalNoScale = {{8801, 0}, {8802, 1}, {8806, 5}, {8807, 6}};
const Slots kFalseOrigin = {{8821, 2}, {8822, 3}, {8823, 0}, {8824, 1}, {8826, 5}, {8827, 6}};
const Slots kHotineA = {{8811, 0}, {8812, 1}, {8815, 4}, {8806, 5}, {8807, 6}};
const Slots kHotineB = {{8811, 0}, {8812, 1}, {8813, 2}, {8815, 4}, {8816, 5}, {8817, 6}};

// Adds nothing of its own, so both tests run on CsTablesTest and use the ipj_, Def(), Message()
// and LastError() it provides.
class EsriToolsTest : public CsTablesTest {
protected:
};

// The ESRI string of a system ("EPSG:32633") from one of the writers.
using Source = std::string (*)(const std::string &code);
std::string FromProjApi(const std::string &code) {
  // Splits the code at fixed positions: the first four characters are the authority and everything
  // from index 5 is the number. Only four-letter authorities such as EPSG and ESRI split
  // correctly.
  return esri_oracle::EsriText(code.substr(0, 4).c_str(), code.substr(5).c_str());
}
std::string FromProjinfo(const std::string &code) {
  // The tool prints on one line already, but OneLine also removes the trailing newline the output
  // ends with.
  return OneLine(Output("/usr/bin/projinfo -q -o WKT1_ESRI --single-line " + code));
}
std::string FromGdalsrsinfo(const std::string &code) {
  return OneLine(Output("/usr/bin/gdalsrsinfo -o wkt_esri " + code));
}

// Parameterised by a writer function, so each TEST_P body runs once per writer.
class ToolStringsTest : public EsriToolsTest, public ::testing::WithParamInterface<Source> {};

TEST_P(ToolStringsTest, ReadByUs) {
  struct Case {
    const char *code;
    int32_t type;
    Slots slots;
  } cases[] = {
      {"EPSG:32633", 11, kNatural},      {"EPSG:3035", 22, kNaturalNoScale}, {"EPSG:5070", 5, kFalseOrigin},
      {"EPSG:27200", 16, kNaturalNoScale}, {"EPSG:3395", 8, kNaturalNoScale}, {"EPSG:28992", 24, kNatural},
      {"EPSG:2056", 21, kHotineB},       {"EPSG:3078", 17, kHotineA},        {"EPSG:31287", 3, kFalseOrigin},
      {"EPSG:26191", 2, kNatural},       {"EPSG:2066", 10, kNaturalNoScale}, {"EPSG:5472", 7, kNaturalNoScale},
      {"ESRI:54030", 23, {{8802, 1}, {8806, 5}, {8807, 6}}},
  };
  for (const Case &c : cases) {
    std::string code = c.code;
    esri_oracle::System theirs;
    // The registry's values are fetched before any writer runs, so a failed lookup stops the test
    // without a string being produced.
    ASSERT_TRUE(esri_oracle::FromDatabase(code.substr(0, 4).c_str(), code.substr(5).c_str(), &theirs)) << code;
    std::string text = GetParam()(code);
    SCOPED_TRACE(text);
    ASSERT_FALSE(text.empty()) << code;
    // The reader returns 0 on success; on failure, Message() adds the error text to the assertion.
    ASSERT_EQ(sScanESRI_IPJ(ipj_, text.c_str()), 0) << Message();
    IPJDEF d = Def();
    EXPECT_EQ(d.ProjType, c.type);
    EXPECT_TRUE(Close(d.Radius, theirs.a)) << "major axis";
    EXPECT_TRUE(Close(d.Eccentricity, theirs.e)) << "eccentricity";
    EXPECT_TRUE(Close(d.Units.Scale, theirs.unitFactor)) << "unit";
    // Each expected code must appear exactly once among the registry's parameters before its slot
    // is compared.
    for (const auto &[parameter, slot] : c.slots) {
      ASSERT_EQ(theirs.parameters.count(parameter), 1u) << parameter;
      EXPECT_TRUE(Close(d.Parameters[slot], theirs.parameters.at(parameter))) << "parameter " << parameter;
    }
    // An azimuth may be written a full turn away from the registry's.
    if (c.type == 17) {
      // Only the azimuth is checked here, because kHotineA maps no slot for it. std::remainder
      // brings the difference into [-180, 180]. For example, a slot value of -270 against 90 gives
      // remainder(-360, 360) = 0, so the check passes, while any other difference fails.
      double azimuth = theirs.parameters.at(8813);
      double turns = std::remainder(d.Parameters[2] - azimuth, 360.0);
      EXPECT_TRUE(Close(azimuth + turns, azimuth));
    }
  }
  // Methods the reader has no form for.
  for (const char *code : {"EPSG:3857", "EPSG:3031", "EPSG:5514"}) {
    SCOPED_TRACE(code);
    std::string text = GetParam()(code);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(sScanESRI_IPJ(ipj_, text.c_str()), 1);
    EXPECT_EQ(LastError(), 21978);
    ClearErr_AP(ap_);
  }
}

// The name generator turns the parameter index into a test-name suffix, so its order must match
// the Values list.
INSTANTIATE_TEST_SUITE_P(Writers, ToolStringsTest, ::testing::Values(FromProjApi, FromProjinfo, FromGdalsrsinfo),
                         [](const ::testing::TestParamInfo<Source> &info) {
                           return std::string(info.index == 0 ? "ProjApi" : info.index == 1 ? "Projinfo"
                                                                                                : "Gdalsrsinfo");
                         });

TEST_F(EsriToolsTest, OurStringsReadByGdal) {
  // OGC parameter names as GDAL reports them, and the Parameters slot of
  // each; false easting and northing (slots 5 and 6) are compared in metres.
  using Names = std::vector<std::pair<std::string, int>>;
  const Names tm = {{"latitude_of_origin", 0}, {"central_meridian", 1}, {"scale_factor", 4}};
  const Names hotine = {{"latitude_of_center", 0}, {"longitude_of_center", 1}, {"azimuth", 2}, {"scale_factor", 4}};
  struct Case {
    const char *code;
    Names names;
  } cases[] = {
      {"32633", tm},
      {"32760", tm},
      {"26191", tm},
      {"31287", {{"latitude_of_origin", 2}, {"central_meridian", 3}}},
      {"2230", {{"latitude_of_origin", 2}, {"central_meridian", 3}}},
      {"27200", {{"latitude_of_origin", 0}, {"central_meridian", 1}}},
      {"5472", {{"latitude_of_origin", 0}, {"central_meridian", 1}}},
      {"3078", hotine},
      {"2056", hotine},
  };
  // Every string of both writer modes, one a line, for one run of GDAL.
  std::vector<IPJDEF> systems;
  std::string lines;
  for (const Case &c : cases) {
    Clear_IPJ(ipj_);
    // Each case starts from a cleared object, so nothing read for the previous code carries over.
    ASSERT_EQ(sReadPCSIPJ(ipj_, c.code, ""), 0) << c.code << Message();
    for (int32_t mode : {0, 1}) {
      char text[1040];
      ASSERT_EQ(sGetESRIIPJ(ipj_, text, sizeof text, mode), 0) << Message();
      ASSERT_NE(text[0], '\0') << c.code;
      lines += std::string(text) + "\n";
      // Def() is recorded after every write, once per mode. systems[i] therefore belongs to line i
      // of lines, which is the same line GDAL answers on line i.
      systems.push_back(Def());
    }
  }
  std::string input = Path("strings.txt"), script = Path("osr.py");
  std::ofstream(input) << lines;
  // For each line, the script prints the semi-major axis, the inverse flattening, the linear unit
  // factor and then each parameter in names, separated by spaces. Parameters that are absent print
  // as -1e32.
  std::ofstream(script)
      << "import sys\nfrom osgeo import osr\nosr.UseExceptions()\n"
         "names = ['false_easting', 'false_northing', 'latitude_of_origin', 'central_meridian', 'scale_factor',\n"
         "         'standard_parallel_1', 'standard_parallel_2', 'latitude_of_center', 'longitude_of_center',\n"
         "         'azimuth']\n"
         "for line in open(sys.argv[1]):\n"
         "    s = osr.SpatialReference()\n"
         "    s.ImportFromESRI([line.strip()])\n"
         "    values = [s.GetSemiMajor(), s.GetInvFlattening(), s.GetLinearUnits()]\n"
         "    values += [s.GetProjParm(n, -1e32) for n in names]\n"
         "    print(' '.join(repr(v) for v in values))\n";
  // Both paths are single-quoted for the shell. If Python or the osgeo module fails, Output
  // returns "" and the first getline below fails.
  std::istringstream out(Output("/usr/bin/python3 '" + script + "' '" + input + "'"));
  // Must list the same names in the same order as the script, because the values are read by
  // position.
  const std::vector<std::string> names = {"false_easting",       "false_northing",      "latitude_of_origin",
                                          "central_meridian",    "scale_factor",        "standard_parallel_1",
                                          "standard_parallel_2", "latitude_of_center", "longitude_of_center",
                                          "azimuth"};
  size_t index = 0;
  std::istringstream text(lines);
  for (const Case &c : cases) {
    for (int mode = 0; mode < 2; ++mode, ++index) {
      std::string written;
      std::getline(text, written);
      SCOPED_TRACE(written);
      std::string row;
      ASSERT_TRUE(std::getline(out, row)) << "GDAL gave no answer";
      std::istringstream values(row);
      double a = 0, rf = 0, unit = 0;
      values >> a >> rf >> unit;
      std::map<std::string, double> parameters;
      for (const std::string &name : names) values >> parameters[name];
      const IPJDEF &d = systems[index];
      EXPECT_TRUE(Close(a, d.Radius));
      // The eccentricity comes from the flattening: e = sqrt(f(2-f)). For rf 298.257223563, f is
      // about 0.0033528 and e is about 0.0818192.
      double f = 1.0 / rf;
      EXPECT_TRUE(Close(std::sqrt(f * (2.0 - f)), d.Eccentricity));
      EXPECT_TRUE(Close(unit, d.Units.Scale));
      // GDAL gives false easting and northing in the system's linear unit. Multiplying by that
      // unit gives metres, checked here to within a 1e-6 m floor.
      EXPECT_TRUE(Close(parameters["false_easting"] * unit, d.Parameters[5], 1e-9, 1e-6));
      EXPECT_TRUE(Close(parameters["false_northing"] * unit, d.Parameters[6], 1e-9, 1e-6));
      for (const auto &[name, slot] : c.names) {
        double ours = d.Parameters[slot];
        if (ours == kDummy) continue;
        EXPECT_TRUE(Close(parameters[name], ours)) << name;
      }
    }
  }
}

}  // namespace
