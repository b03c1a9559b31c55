// Projection files (".prj") that name their datum, read through the datum
// tables the build writes (mapproj.csv among the coordinate-system tables,
// mapproj.dtm in the installation's "etc" folder), and what they give
// compared with PROJ's reading of the EPSG codes the tables name.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "../ply/ply_fixture.h"
#include "installed_fixture.h"
#include "ipj/ipj.h"
#include "ipj/ipj_files.h"
#include "ltb/ltb.h"
#include "proj_registry.h"
#include "transform_source.h"

namespace {

constexpr double kDummy = -1.0e32;
constexpr double kArcSecond = 4.84813681109536e-06;
const std::string kDtmPath = std::string(ZOV_CS_SYSTEM_FOLDER) + "/etc/mapproj.dtm";

::testing::AssertionResult Close(double ours, double theirs, double relative = 1e-12, double floor = 1e-12) {
  double limit = relative * std::fmax(std::fabs(ours), std::fabs(theirs)) + floor;
  if (std::fabs(ours - theirs) <= limit) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << ours << " vs " << theirs << " (difference " << ours - theirs << ")";
}

std::string Lower(std::string text) {
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// One datum line of mapproj.dtm: its name, whether it carries shifts, and
// the EPSG codes its comment names as its source (the geographic system
// whose figure it has, then the transform its shifts come from).
struct DtmLine {
  std::string name;
  size_t fields = 0;
  std::vector<int> codes;
};

std::vector<std::string> DtmText() {
  std::vector<std::string> lines;
  std::ifstream file(kDtmPath);
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

std::vector<DtmLine> DtmLines() {
  std::vector<DtmLine> out;
  const std::regex code("EPSG ([0-9]+)");
  for (const std::string &line : DtmText()) {
    std::string data = line.substr(0, line.find('/'));
    if (data.find_first_not_of(" \t") == std::string::npos) continue;
    DtmLine entry;
    std::string comment = line.substr(data.size());
    for (std::sregex_iterator i(comment.begin(), comment.end(), code), end; i != end; ++i)
      entry.codes.push_back(std::atoi((*i)[1].str().c_str()));
    size_t start = 0;
    while (start < data.size()) {
      size_t stop = data.find_first_of(", ", start);
      if (stop == std::string::npos) stop = data.size();
      if (stop > start) {
        if (entry.fields == 0) entry.name = data.substr(start, stop - start);
        ++entry.fields;
      }
      start = stop + 1;
    }
    out.push_back(entry);
  }
  return out;
}

class PrjTablesTest : public CsTablesTest {
protected:
  // mapproj.dtm is in the "etc" folder of QUARLEX.
  void SetUp() override {
    CsTablesTest::SetUp();
    SetVar("QUARLEX", ZOV_CS_SYSTEM_FOLDER);
  }
  int16_t Prj(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines) text += line + "\n";
    WriteFile(Path("named.prj"), text);
    ClearErr_AP(ap_);
    return sReadPRJIPJ(ipj_, Path("named.prj").c_str());
  }
  // Datum transform name -> its EPSG code, from the table the readers use.
  std::map<std::string, int> TransformCodes() {
    std::vector<std::string> names = Column("datumtrf", "Datum_trf"), codes = Column("datumtrf", "CODE");
    std::map<std::string, int> out;
    for (size_t i = 0; i < names.size() && i < codes.size(); ++i) out[names[i]] = std::atoi(codes[i].c_str());
    return out;
  }
  void ExpectFigure(const IPJDEF &def, int crsCode) {
    proj_registry::Crs crs;
    ASSERT_TRUE(proj_registry::Geographic(crsCode, &crs)) << crsCode;
    EXPECT_TRUE(Close(def.Radius, crs.a)) << "major axis";
    EXPECT_TRUE(Close(def.Eccentricity, crs.e)) << "eccentricity";
  }
  void ExpectShifts(const IPJDEF &def, int transformCode) {
    double values[7];
    ASSERT_TRUE(proj_registry::ToWgs84(transformCode, values)) << transformCode;
    EXPECT_TRUE(Close(def.Dx, values[0])) << "dX";
    EXPECT_TRUE(Close(def.Dy, values[1])) << "dY";
    EXPECT_TRUE(Close(def.Dz, values[2])) << "dZ";
    EXPECT_TRUE(Close(def.Rx, values[3] * kArcSecond, 1e-9, 1e-20)) << "Rx";
    EXPECT_TRUE(Close(def.Ry, values[4] * kArcSecond, 1e-9, 1e-20)) << "Ry";
    EXPECT_TRUE(Close(def.Rz, values[5] * kArcSecond, 1e-9, 1e-20)) << "Rz";
  }
};

// Every name of mapproj.csv, as written and in lower case (the datum line
// is upper-cased), gives the geographic system or transform its EPSG code
// names in PROJ: the name, the figure and the shifts to WGS 84.
TEST_F(PrjTablesTest, CsvNamesGiveTheRegistrysDatums) {
  std::vector<std::string> names = Column("mapproj", "Name"), types = Column("mapproj", "Type"),
                           codes = Column("mapproj", "CODE");
  ASSERT_EQ(names.size(), types.size());
  ASSERT_EQ(names.size(), codes.size());
  std::set<std::string> shipped(names.begin(), names.end());
  for (const char *common : {"WGS84", "NAD83", "NAD27", "ED50", "ETRS89", "GDA94"})
    EXPECT_TRUE(shipped.count(common)) << common;
  std::map<std::string, int> transformCodes = TransformCodes();
  int transforms = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    int code = std::atoi(codes[i].c_str());
    bool transform = types[i][0] == 'D' || types[i][0] == 'd';
    transforms += transform;
    for (const std::string &spelling : {names[i], Lower(names[i])}) {
      SCOPED_TRACE(spelling);
      Clear_IPJ(ipj_);
      ASSERT_EQ(Prj({"LL", spelling}), 0) << Message();
      IPJDEF def = Def();
      EXPECT_EQ(def.ProjType, 1);
      int crsCode = code;
      if (transform) {
        ExpectShifts(def, code);
        crsCode = proj_registry::TransformSource(code);
        ASSERT_NE(crsCode, 0) << code;
        EXPECT_EQ(transformCodes[def.DatumTrf], code) << def.DatumTrf;
      } else if (def.DatumTrf[0]) {
        // The datum brings its usual transform, as PROJ gives it.
        ASSERT_TRUE(transformCodes.count(def.DatumTrf)) << def.DatumTrf;
        ExpectShifts(def, transformCodes[def.DatumTrf]);
        EXPECT_EQ(proj_registry::TransformSource(transformCodes[def.DatumTrf]), code);
      }
      proj_registry::Crs crs;
      ASSERT_TRUE(proj_registry::Geographic(crsCode, &crs)) << crsCode;
      EXPECT_EQ(std::string(def.Datum), crs.name);
      ExpectFigure(def, crsCode);
    }
  }
  EXPECT_GT(transforms, 0);
}

// Every datum line of mapproj.dtm (its names are not in mapproj.csv) gives
// "*" + name with the figure of the geographic system and the shifts of the
// transform its comment names, as PROJ gives them.
TEST_F(PrjTablesTest, DtmNamesGiveFigureAndShifts) {
  std::vector<DtmLine> lines = DtmLines();
  ASSERT_FALSE(lines.empty()) << kDtmPath;
  std::set<std::string> csvNames;
  for (const std::string &name : Column("mapproj", "Name")) csvNames.insert(Lower(name));
  int withShifts = 0, figuresOnly = 0;
  for (const DtmLine &line : lines) {
    SCOPED_TRACE(line.name);
    EXPECT_FALSE(csvNames.count(Lower(line.name)));
    bool shifted = line.fields > 3;
    ASSERT_EQ(line.codes.size(), shifted ? 2u : 1u);
    (shifted ? withShifts : figuresOnly)++;
    Clear_IPJ(ipj_);
    ASSERT_EQ(Prj({"TM", Lower(line.name), "Z33", "0"}), 0) << Message();
    IPJDEF def = Def();
    EXPECT_EQ(std::string(def.Datum), "*" + line.name);
    ExpectFigure(def, line.codes[0]);
    if (shifted) {
      EXPECT_EQ(proj_registry::TransformSource(line.codes[1]), line.codes[0]);
      EXPECT_STREQ(def.DatumTrf, def.Datum);
      ExpectShifts(def, line.codes[1]);
    } else {
      EXPECT_STREQ(def.DatumTrf, "");
      EXPECT_EQ(+def.Dx, kDummy);
    }
    EXPECT_EQ(def.ProjType, 11);
    EXPECT_EQ(+def.Parameters[1], 15.0);
  }
  EXPECT_GT(withShifts, 0);
  EXPECT_GT(figuresOnly, 0);
}

// A whole file naming a shipped datum: the method, the datum and the
// composed projection name.
TEST_F(PrjTablesTest, WholeFileWithANamedDatum) {
  ASSERT_EQ(Prj({"TM", "WGS84", "Z33", "0", "", "", "", "1"}), 0) << Message();
  IPJDEF def = Def();
  EXPECT_STREQ(def.Datum, "WGS 84");
  EXPECT_STREQ(def.DatumTrf, "");
  EXPECT_EQ(def.ProjType, 11);
  EXPECT_EQ(+def.Parameters[1], 15.0);
  EXPECT_EQ(+def.Parameters[4], 0.9996);
  EXPECT_EQ(+def.Parameters[5], 500000.0);
  EXPECT_NE(def.Proj[0], 0);
}

// Names in neither table: 21704 at the line after the file's last when the
// datum file is there, 21703 when the installation has none; the names of
// mapproj.csv do not need the datum file.
TEST_F(PrjTablesTest, UnknownNames) {
  EXPECT_EQ(Prj({"LL", "NOWHERE"}), 1);
  EXPECT_EQ(LastError(), 21704);
  EXPECT_EQ(LastParm("%1"), kDtmPath);
  EXPECT_EQ(LastParm("%2"), std::to_string(DtmText().size() + 1));

  std::string empty = Path("empty");
  std::filesystem::create_directories(empty + "/etc");
  for (const char *quarlex : {empty.c_str(), static_cast<const char *>(nullptr)}) {
    SetVar("QUARLEX", quarlex);
    EXPECT_EQ(Prj({"LL", "NOWHERE"}), 1);
    EXPECT_EQ(LastError(), 21703);
    EXPECT_EQ(LastParm("%1"), "mapproj.dtm");
    EXPECT_EQ(Prj({"LL", DtmLines().front().name}), 1);
    EXPECT_EQ(LastError(), 21703);
    EXPECT_EQ(Prj({"LL", "NAD83"}), 0) << Message();
    EXPECT_STREQ(Def().Datum, "NAD83");
  }
}

}  // namespace
