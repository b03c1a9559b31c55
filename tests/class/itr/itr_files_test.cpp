// Colour transforms from files: colour tables and zone files, look-up
// tables, the dispatcher by extension, the default names, the messages, the
// installation's own tables; zones of a generated zone file against
// numpy.searchsorted.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../gs/python_oracle.h"
#include "ap/ap.h"
#include "bf/bf.h"
#include "gs/gs_types.h"
#include "itr/itr_files.h"
#include "isolated_fixture.h"
#include "itr_fixture.h"

namespace {

// Adds file writing and bare transforms to ItrTest.
class ItrFiles : public ItrTest {
protected:
  // A file of the test's folder with the text; its full name.
  std::string Text(const std::string &name, const std::string &text) {
    // Path places the name in the test's folder; the same name is overwritten when written again.
    const std::string path = Path(name);
    WriteFile(path, text);
    return path;
  }
  ITR *Fresh() {
    // A transform with no zones yet; each one is recorded in made_.
    ITR *itr = hCreat_ITR(ap_);
    made_.push_back(itr);
    return itr;
  }
  // Loaded colours carry the presence flag 0x01000000 in their top byte; Rgb puts red in the low
  // byte, as the oracle script's colours show.
  static uint32_t Flagged(uint32_t r, uint32_t g, uint32_t b) { return Rgb(r, g, b) | 0x01000000u; }
};

// A load makes these the floor of the first zone and the ceiling of the last.
constexpr double kLow = GS_R8MN;
constexpr double kHigh = GS_R8MX;

struct TableCase {
  const char *what;
  int16_t startModel;  // the transform's colour model before the load
  const char *text;
  int16_t colorModel;
  // itr->model after the load: 0 for the zone files here, -1 for the tables.
  int16_t zoningModel;
  std::vector<double> levels;
  std::vector<uint32_t> colours;  // with the presence flag
};

TEST_F(ItrFiles, TablesAndZoneFiles) {
  const uint32_t red = Flagged(255, 0, 0), green = Flagged(0, 255, 0), blue = Flagged(0, 0, 255);
  // Each zone line gives its zone's upper limit, and the last line's limit yields to kHigh: 10, 20
  // and 30 make levels kLow, 10, 20, kHigh. A table has no limits, so every level after the first
  // is kHigh. A '/' line is a comment, extra tokens are ignored, and commas or tabs separate like
  // spaces.
  const TableCase cases[] = {
      {"zone file", 0, "{ zone red green blue }\n10 255 0 0\n20 0 255 0\n30 0 0 255\n", 2, 0,
       {kLow, 10, 20, kHigh}, {red, green, blue}},
      {"a falling limit is passed over", 0,
       "{ zone red green blue }\n10 255 0 0\n20 0 255 0\n15 1 1 1\n30 0 0 255\n", 2, 0, {kLow, 10, 20, kHigh},
       {red, green, blue}},
      {"CMY table into RGB", 2, "{ cyan magenta yellow }\n0 255 255\n10,20,30\n", 2, -1, {kLow, kHigh, kHigh},
       {red, Flagged(245, 235, 225)}},
      {"CMYK table into a new transform", 0, "{ black cyan magenta yellow }\n10 0 100 250\n", 3, -1,
       {kLow, kHigh}, {Rgb(10, 110, 255) | 0x01000000u}},
      {"components held to 0..255", 0, "{ red green blue }\n300 -4 7\n", 2, -1, {kLow, kHigh},
       {Flagged(255, 0, 7)}},
      {"blank and comment lines, text before the header, extra tokens", 0,
       "title line\n  {  zone, RGB }\n\n/ 5 1 1 1\n5 1 2 3 junk\n\t\n7\t4,5,6\n", 2, 0, {kLow, 5, kHigh},
       {Flagged(1, 2, 3), Flagged(4, 5, 6)}},
      {"HSV zone file into HSV", 1, "{ Zone Hue Sat Val }\n1 0 255 0\n", 1, 0, {kLow, kHigh},
       {0x01000000u | 255u << 8}},
      {"a model a damaged stream left counts as none", 9, "{ cyan magenta yellow }\n1 2 3\n", 3, -1, {kLow, kHigh},
       {Rgb(1, 2, 3) | 0x01000000u}},
      {"a first limit at or below -9e31 is passed over", 0, "{ zone k c m y }\n-1e40 0 0 0 0\n2 5 0 0 0\n", 3, 0,
       {kLow, kHigh}, {Rgb(5, 5, 5) | 0x01000000u}},
  };
  for (const TableCase &c : cases) {
    SCOPED_TRACE(c.what);
    ITR *itr = Fresh();
    // The starting model decides the stored colours. Model 2 turns CMY into RGB as 255 minus each,
    // so 10,20,30 gives 245,235,225. Model 0, or the out-of-range 9, takes the file's model 3 and
    // keeps the components, with black added to cyan, magenta and yellow and held to 255 (10 + 250
    // → 255).
    itr->colorModel = c.startModel;
    const std::string path = Text("table.tbl", c.text);
    ASSERT_EQ(sLoadA_ITR(itr, path.c_str()), 0) << LastMessage();
    EXPECT_EQ(itr->colorModel, c.colorModel);
    EXPECT_EQ(itr->model, c.zoningModel);
    ASSERT_EQ(itr->zones, static_cast<int16_t>(c.colours.size()));
    for (size_t k = 0; k < c.levels.size(); ++k) EXPECT_EQ(itr->levels[k], c.levels[k]) << k;
    for (size_t k = 0; k < c.colours.size(); ++k) EXPECT_EQ(itr->colors[k], c.colours[k]) << k;
    // A load from a table or zone file names the transform by the path it was given.
    EXPECT_EQ(std::string(itr->name), path);
    EXPECT_EQ(LastError(), 0);
  }
}

struct RefusedCase {
  const char *what;
  const char *name;
  std::string text;
  int16_t error;
  const char *line;  // %2, or empty
};

TEST_F(ItrFiles, Refusals) {
  // With the header this makes 32767 lines, which is refused with 25326.
  std::string many = "{ red green blue }\n";
  for (int i = 0; i < 32766; ++i) many += "1 2 3\n";
  // %2 is the line of the fault, counted from 1 at the top of the file with blank, comment and
  // pre-header lines included. In few.zon the short line is 4 after the header, a data line and a
  // blank; in real.tbl it is 3 after '/ x' and the header.
  const RefusedCase cases[] = {
      {"colour word with g", "g.tbl", "{ grey level x }\n1 2 3\n", 25323, ""},
      {"no header", "none.tbl", "1 2 3\n", 25323, ""},
      {"short header", "short.zon", "{ zone }\n1 2 3 4\n", 25323, ""},
      {"nothing after the header", "empty.tbl", "x\n{ red green blue }\n", 25333, ""},
      {"only comments after the header", "comments.tbl", "{ red green blue }\n/ 1 2 3\n\n", 25333, ""},
      {"too few tokens", "few.zon", "{ zone r g b }\n1 2 3 4\n\n2 3 4\n", 25324, "4"},
      {"a limit that is no number", "nan.zon", "{ zone r g b }\nten 2 3 4\n", 25324, "2"},
      {"a component that is no integer", "real.tbl", "/ x\n{ r g b }\n1 2.5 3\n", 25324, "3"},
      {"32767 lines", "many.tbl", many, 25326, ""},
      {"look-up table without its count", "none.lut", "256\n0 0 0 0\n", 25323, ""},
      {"look-up table count 0", "zero.lut", "\nNrEntries = 0\n", 25324, "2"},
      {"look-up table negative index", "neg.lut", "NrEntries = 4\n-1 0 0 0\n", 25324, "2"},
      {"look-up table component no integer", "comp.lut", "NrEntries = 4\n1 0 x 0\n", 25324, "2"},
  };
  for (const RefusedCase &c : cases) {
    SCOPED_TRACE(c.what);
    ITR *itr = Fresh();
    const std::string path = Text(c.name, c.text);
    EXPECT_EQ(sLoadA_ITR(itr, path.c_str()), 1);
    EXPECT_EQ(LastError(), c.error);
    EXPECT_EQ(LastParm("%1"), path);
    EXPECT_EQ(LastParm("%2"), c.line);
    // Clearing keeps one case's error from being read as the next case's.
    ClearErr_AP(ap_);
  }
  ITR *itr = Fresh();
  // A file that does not exist gets its own code, and the message quotes the path as given.
  EXPECT_EQ(sLoadA_ITR(itr, "no such.tbl"), 1);
  EXPECT_EQ(LastError(), 25322);
  EXPECT_EQ(LastMessage(), " Cannot find \"no such.tbl\"");
}

TEST_F(ItrFiles, InvalidHeaderMessage) {
  ITR *itr = Fresh();
  const std::string path = Text("bad.tbl", "{ grey }\n");
  ASSERT_EQ(sLoadA_ITR(itr, path.c_str()), 1);
  // The message is the path, then each line of the help, run together with nothing between them;
  // an empty line adds nothing.
  std::string expected = " " + path;
  for (const char *line :
       {" Not a valid ZON or TBL,", "", " First line should be one of:", "", " ZON files:    { zone red green blue }",
        "               { zone cyan magenta yellow }", "               { zone black cyan magenta yellow }",
        "               { zone hue saturation value }", "", " TBL files:    { red green blue }",
        "               { cyan magenta yellow }", "               { black cyan magenta yellow }",
        "               { hue saturation value }"})
    expected += line;
  EXPECT_EQ(LastMessage(), expected);
}

TEST_F(ItrFiles, LookUpTables) {
  // The count line may follow other lines and is matched in any case; a '/' line is a comment even
  // when it holds a count.
  std::string text = "header\n/ NrEntries = 3 0 0 0\nNRENTRIES = 256\n";
  // Each entry is an index and three 16-bit components divided by 256 with the remainder dropped:
  // 65535 → 255, 32768 → 128, 511 → 1, 255 → 0. 70000 gives 273, which is held to 255, and -5
  // gives 0. A short line or a non-numeric index is passed over. '}' ends the table, so index 5
  // after it stays 0. Index 255 falls outside the 255 entries the count 256 is cut to.
  text += "255 65535 65535 65535\n3 65535 32768 0\n2 255 256 511\n4 1 2\nx 0 0 0\n1 70000 -5 0\n}\n5 0 0 0\n";
  ITR *itr = Fresh();
  // Set beforehand to show that a look-up table sets colour model 2 and leaves the name as it was.
  itr->colorModel = 3;
  std::snprintf(itr->name, sizeof itr->name, "kept");
  const std::string path = Text("table.LUT", text);
  ASSERT_EQ(sLoadA_ITR(itr, path.c_str()), 0) << LastMessage();
  EXPECT_EQ(itr->zones, 255);
  EXPECT_EQ(itr->colorModel, 2);
  EXPECT_EQ(itr->model, -1);
  EXPECT_EQ(itr->levels[0], kLow);
  for (int k = 1; k <= 255; ++k) ASSERT_EQ(itr->levels[k], kHigh) << k;
  EXPECT_EQ(itr->colors[3], Flagged(255, 128, 0));
  EXPECT_EQ(itr->colors[2], Flagged(0, 1, 1));
  EXPECT_EQ(itr->colors[1], Flagged(255, 0, 0));
  EXPECT_EQ(itr->colors[0], 0u);  // never listed
  EXPECT_EQ(itr->colors[4], 0u);
  EXPECT_EQ(itr->colors[5], 0u);  // after the end of the table
  EXPECT_EQ(itr->colors[255], 0u);
  EXPECT_EQ(std::string(itr->name), "kept");
  // A count beyond what a table holds is cut.
  ASSERT_EQ(sLoadLUT_ITR(itr, Text("big.lut", "NrEntries = 40000\n254 0 0 512\n").c_str()), 0);
  EXPECT_EQ(itr->zones, 255);
  EXPECT_EQ(itr->colors[254], Flagged(0, 0, 2));
}

TEST_F(ItrFiles, DispatchByExtension) {
  // A transform's stream file.
  ITR *source = Make(2, {Rgb(1, 2, 3), Rgb(4, 5, 6)}, {7.5});
  const std::string stream = Path("saved.ITR");
  IBF *file = IBF::ipCreateFile(ap_, stream.c_str(), kWriteNew_BF);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(sSerial_ITR(source, file), 0);
  file->Destroy();
  // The name decides the reader, in any case of extension: .ITR, .Lut and .zon pick their own; a
  // name with no extension is read as a table.
  struct Case {
    std::string name;
    int16_t zones;
    uint32_t colour0;
  } cases[] = {
      {stream, 2, Flagged(1, 2, 3)},
      {Text("t.Lut", "NrEntries = 2\n0 256 512 768\n"), 2, Flagged(1, 2, 3)},
      {Text("t.zon", "{ zone red green blue }\n1 9 8 7\n"), 1, Flagged(9, 8, 7)},
      {Text("t", "{ red green blue }\n1 9 8\n2 2 2\n3 3 3\n"), 3, Flagged(1, 9, 8)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ITR *itr = Fresh();
    ASSERT_EQ(sLoadSF_ITR(itr, c.name.c_str()), 0) << LastMessage();
    EXPECT_EQ(itr->zones, c.zones);
    EXPECT_EQ(itr->colors[0], c.colour0);
  }
  ITR *itr = Fresh();
  EXPECT_EQ(sLoadSF_ITR(itr, Path("missing.itr").c_str()), 1);
  // Kept to compare with the aggregate file's error below.
  const auto missing = LastError();
  EXPECT_NE(missing, 0);
  ClearErr_AP(ap_);
  // An aggregate file is opened as the stream file is (its layers: the
  // aggregate tests).
  EXPECT_EQ(sLoadSF_ITR(itr, Path("layers.AGG").c_str()), 1);
  EXPECT_EQ(LastError(), missing);
}

// The default names need settings, which a shared application object
// holds.
class ItrDefaults : public IsolatedTest {
protected:
  void SetUp() override {
    IsolatedTest::SetUp();
    ap_ = hCreateSharedAP("Colour Table Test", "1");
    ASSERT_NE(ap_, nullptr);
  }
  void TearDown() override {
    ClearErr_AP(ap_);
    ReleaseSharedAP(ap_);
    IsolatedTest::TearDown();
  }
  AP *ap_ = nullptr;
};

TEST_F(ItrDefaults, DefaultNamesAndInstalledTables) {
  // The installation's tables stand in a "tbl" folder of QUARLEX.
  const std::string install = Path("install");
  // Copies the installation's own tables from the source data folder so loads by default name find
  // them.
  std::filesystem::create_directories(install + "/tbl");
  for (const char *name : {"color.tbl", "colour.tbl", "grey.tbl", "rgb.lut"})
    std::filesystem::copy_file(std::string(ZOV_FIXTURE_DIR) + "/../../data/tbl/" + name,
                               install + "/tbl/" + name);
  // mine.tbl and mine.lut each hold one entry, so the zone count shows which file a load read.
  WriteFile(install + "/tbl/mine.tbl", "{ red green blue }\n1 1 1\n");
  WriteFile(install + "/tbl/mine.lut", "NrEntries = 1\n0 0 0 0\n");
  SetVar("QUARLEX", install.c_str());
  ResetEnvironmentForTest_SYS(Path("bin/program").c_str());
  struct Case {
    const char *what;
    const char *setting;
    const char *value;
    bool lut;
    const char *name;  // null: the default
    const char *file;
    int16_t zones;
    uint32_t first, last;  // 0: not checked
  } cases[] = {
      {"built-in table", "DRAVIK.DEFAULT_COLOUR", "", false, nullptr, "color.tbl", 32, 0, 0},
      {"table of the setting", "DRAVIK.DEFAULT_COLOUR", "mine.tbl", false, nullptr, "mine.tbl", 1, 0, 0},
      {"built-in look-up table", "DRAVIK.DEFAULT_ERM_LUT", "", true, nullptr, "", 255, 0, 0},
      {"look-up table of the setting", "DRAVIK.DEFAULT_ERM_LUT", "mine.lut", true, nullptr, "", 1, 0, 0},
      {"the other name of the default table", "", "", false, "colour.tbl", "colour.tbl", 32, 0, 0},
      {"the grey ramp", "", "", false, "grey.tbl", "grey.tbl", 64, 0x01000000u, 0x01FFFFFFu},
  };
  // Settings are never reset between cases, so the order matters. Each built-in case runs before
  // its setting names a file. The last two cases pass a name, which the standing DEFAULT_COLOUR
  // setting does not override.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (*c.setting) {
      ASSERT_EQ(sSetParm_AP(ap_, c.setting, c.value), 0);
    }
    ITR *itr = hCreat_ITR(ap_);
    ASSERT_NE(itr, nullptr);
    // A null name asks for the default: the file the setting names in the tbl folder, or the
    // built-in one when the setting is empty.
    EXPECT_EQ(c.lut ? sLoadLUT_ITR(itr, c.name) : sLoadA_ITR(itr, c.name), 0);
    EXPECT_EQ(itr->zones, c.zones);
    if (*c.file) {
      EXPECT_EQ(std::filesystem::path(itr->name).filename(), c.file);
    }
    // The grey ramp runs from flagged black in its first zone to flagged white in its last.
    if (c.first) {
      EXPECT_EQ(itr->colors[0], c.first);
      EXPECT_EQ(itr->colors[c.zones - 1], c.last);
    }
    // Made with hCreat_ITR rather than Fresh, so each one is destroyed here.
    Destr_ITR(itr);
  }
}

// A zone file the oracle writes from random limits (some not rising), and
// random values whose zones numpy.searchsorted gives over the accepted
// limits.
TEST_F(ItrFiles, ZoneColoursAgainstNumpy) {
  const std::string file = Path("random.zon");
  // The script reads the zone file's path and a seed from the file named by its first argument. It
  // writes 300 lines of normal values, with colours derived from the line number. A limit is
  // accepted only when it rises above the last accepted one, starting from -9e31, and only up to
  // 255 of them. The last accepted limit is left out of inner, since the loader makes the top
  // level kHigh. The values are 2000 draws plus every inner limit, to test ties. %r writes each
  // double so that it reads back exactly.
  const std::string script = R"(
import sys, numpy as np
rng = np.random.default_rng(int(open(sys.argv[1]).read().split()[1]))
path = open(sys.argv[1]).read().split()[0]
raw = np.round(rng.normal(0, 100, 300), 3)
lines, limits, last = ['{ zone red green blue }'], [], -9e31
for k, v in enumerate(raw):
    lines.append('%r %d %d %d' % (float(v), k % 256, (k * 7) % 256, (k * 13) % 256))
    if v > last and len(limits) < 255:
        limits.append((float(v), k))
        last = v
open(path, 'w').write('\n'.join(lines) + '\n')
inner = np.array([l for l, _ in limits[:-1]])
values = np.concatenate([rng.normal(0, 150, 2000), inner])
zones = np.searchsorted(inner, values, side='left')
print(len(limits))
for v, z in zip(values, zones):
    k = limits[z][1]
    print('%r %d' % (float(v), (k % 256) | ((k * 7) % 256) << 8 | ((k * 13) % 256) << 16))
)";
  for (int seed : {1, 2, 3}) {
    // Each seed writes a different zone file under the same path.
    std::istringstream out(oracle::RunPython(script, file + " " + std::to_string(seed)));
    int zones = 0;
    // The first number printed is the count of accepted limits, which is the zone count the load
    // must reach.
    ASSERT_TRUE(out >> zones);
    ITR *itr = Fresh();
    ASSERT_EQ(sLoadA_ITR(itr, file.c_str()), 0) << LastMessage();
    ASSERT_EQ(itr->zones, zones);
    std::vector<double> values;
    std::vector<uint32_t> expected;
    double v;
    uint32_t c;
    while (out >> v >> c) {
      values.push_back(v);
      // The script's colours lack the presence flag that a load sets.
      expected.push_back(c | 0x01000000u);
    }
    std::vector<uint32_t> colours(values.size());
    ColorEx_ITR(itr, colours.data(), values.data(), static_cast<int32_t>(values.size()));
    for (size_t i = 0; i < values.size(); ++i) ASSERT_EQ(colours[i], expected[i]) << values[i] << " seed " << seed;
  }
}

}  // namespace
