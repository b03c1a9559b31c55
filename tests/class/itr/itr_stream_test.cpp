// The "ITR" stream against an independent struct writer (reg/reg_stream.py):
// the writer's bytes, versions 0 to 3 wrapped and bare, more zones than a
// transform holds, the long shading name of block 4, the brightness a
// writer folds, storage names; damaged streams refused with 25321 and the
// byte file back where it was; the XML form read by python's XML parser.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bf/bf.h"
#include "itr_fixture.h"
#include "reg/reg.h"
#include "xml/xml.h"

namespace {

// Reads and writes transforms through the fixture's in-memory byte file bf_, whose contents are
// bytes_. Each transform read is added to made_ so that TearDown destroys it.
class ItrStream : public ItrTest {
protected:
  // "%.17g" prints enough digits for any double to read back as the same value; for example 0.1
  // prints as 0.10000000000000001.
  static std::string Num(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
  }
  // A JSON "itr" item of the struct writer.
  static std::string Item(const std::string &description) { return R"(["itr",{)" + description + "}]"; }
  // The zones {1, 2, 3} of three RGB colours with their flags, and limits.
  static constexpr const char *kThree =
      R"("model":2,"colors":[16843009,16908802,16974595],"levels":[-9e31,10,20.5,1e32])";
  // Replaces the whole byte file with the given bytes and rewinds to offset 0 before reading, so
  // each call reads exactly one fresh stream. On failure the last error and message are reported
  // but nullptr is still returned, so callers must ASSERT on it.
  ITR *Read(const std::string &bytes, const char *storage = "") {
    bytes_ = bytes;
    Rewind();
    ITR *itr = hCreatSEx_ITR(bf_, storage);
    EXPECT_NE(itr, nullptr) << LastError() << " " << LastMessage();
    if (itr) made_.push_back(itr);
    return itr;
  }
  // The byte file is emptied and rewound first, so the returned string holds this one transform's
  // stream and nothing left from an earlier call.
  std::string Written(ITR *itr, const char *storage = "") {
    bytes_.clear();
    Rewind();
    EXPECT_EQ(sSerialEx_ITR(itr, bf_, storage), 0) << LastError();
    return bytes_;
  }
};

TEST_F(ItrStream, TheWriterWritesTheIndependentBytesAndReadsThemBack) {
  ITR *itr = Make(2, {0x010101, 0x020202, 0x030303}, {10, 20.5});
  itr->model = kLinear_ITR;
  itr->parameters[0] = 5;
  itr->parameters[2] = 100;
  ITR_SHADE shade{45, 135, 2.5, "relief.grd"};
  SetShade_ITR(itr, &shade);
  SetLimits_ITR(itr, -4, 44);
  SetBright_ITR(itr, -0.25);
  ASSERT_EQ(sSet_REG(itr->reg, "alpha", "1"), 0);
  ASSERT_EQ(sSet_REG(itr->reg, "beta", "two"), 0);
  // The transform carries every optional part at once (model and parameters, shading, registry
  // entries, limits and a non-zero brightness), so the single comparison below checks each field's
  // place in the writer's layout.
  const std::string written = Written(itr);
  // The name relative to the file written ("memory" in the work folder).
  const std::string stored = "./relief.grd";
  // The struct writer builds the same transform independently: three zones, version 2, the record
  // with four parameters and the three shading numbers, registry keys in upper case, limits -4 and
  // 44, brightness -0.25, and the relative name stored twice.
  const std::string expected = Build(
      "[" +
      Item(std::string(kThree) + R"(,"version":2,"record":[1,[5,0,100,0],[45,135,2.5],")" + stored +
           R"("],"reg":[["ALPHA","1"],["BETA","two"]],"limits":[-4,44],"brightness":-0.25,"name":")" + stored +
           R"(")") +
      "]");
  // Whole byte sequences are compared, so a difference in field order, version or a single value
  // fails here rather than only showing up in the read-back.
  EXPECT_EQ(Hex(Unstamped(written)), Hex(Unstamped(expected)));

  ITR *back = Read(written);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->zones, 3);
  EXPECT_EQ(back->colorModel, 2);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(back->colors[k], itr->colors[k]) << k;
    // The working colours are compared as well as the stored ones, so the read transform must end
    // up with the same displayed colours under the same brightness.
    EXPECT_EQ(back->working[k], itr->working[k]) << k;
  }
  for (int k = 0; k <= 3; ++k) EXPECT_EQ(back->levels[k], itr->levels[k]) << k;
  EXPECT_EQ(back->model, kLinear_ITR);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(back->parameters[k], itr->parameters[k]) << k;
  EXPECT_EQ(back->shadeInclination, 45);
  EXPECT_EQ(back->shadeScale, 2.5);
  EXPECT_EQ(back->dataMinimum, -4);
  EXPECT_EQ(back->dataMaximum, 44);
  // The requested brightness comes back unchanged here: with flagged zones, writing does not fold
  // it into the colours.
  EXPECT_EQ(back->requestedBright, -0.25);
  // The origin was stored as "./relief.grd" relative to the written file and is read back as
  // "relief.grd".
  EXPECT_STREQ(back->shadeOrigin, "relief.grd");
  // The read transform's name is the in-memory file's, not the name carried in the stream.
  EXPECT_STREQ(back->name, "memory");
  char value[16] = {};
  EXPECT_EQ(sGet_REG(back->reg, "beta", value, sizeof value), 0);
  EXPECT_STREQ(value, "two");
  EXPECT_NE(back->stream, nullptr);
}

TEST_F(ItrStream, VersionsZeroToThreeWrappedAndBare) {
  // A record with model 3, four parameters, three shading numbers and an origin; only versions 1
  // and up carry one.
  const std::string record = R"(,"record":[3,[1,2,3,4],[10,20,30],"hill.grd"])";
  // Each row gives the expected model, shade inclination, data minimum and requested brightness,
  // and whether the registry entry "k" is present. The value -1e32 is the dummy of an absent part;
  // for example, v0 has no record, so its model stays 0 and its inclination stays -1e32.
  const struct {
    const char *what;
    std::string item;
    int16_t model;
    double inclination, minimum, requested;
    bool reg;
  } cases[] = {
      {"v0", Item(std::string(kThree) + R"(,"version":0)"), 0, -1e32, -1e32, 0, false},
      {"v0 + limits, brightness", Item(std::string(kThree) + R"(,"version":0,"limits":[1,2],"brightness":0.5)"), 0,
       -1e32, 1, 0.5, false},
      {"v1", Item(std::string(kThree) + R"(,"version":1)" + record + R"(,"limits":[1,2])"), 3, 10, 1, 0, false},
      {"v2", Item(std::string(kThree) + R"(,"version":2,"reg":[["k","v"]])" + record), 3, 10, -1e32, 0, true},
      {"v3", Item(std::string(kThree) + R"(,"version":3,"reg":[["k","v"]])" + record + R"(,"limits":[1,2],"brightness":-1)"),
       3, 10, 1, -1, true},
      {"bare v1", Item(std::string(kThree) + R"(,"version":1,"bare":true)" + record), 3, 10, -1e32, 0, false},
      {"bare v2", Item(std::string(kThree) + R"(,"version":2,"bare":true,"reg":[["k","v"]])" + record), 3, 10, -1e32,
       0, true},
  };
  std::vector<std::string> items;
  for (const auto &c : cases) items.push_back("[" + c.item + "]");
  // All streams are built in one batch; built[i] answers cases[i].
  const std::vector<std::string> built = BuildAll(items);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto &c = cases[i];
    SCOPED_TRACE(c.what);
    ITR *itr = Read(built[i]);
    ASSERT_NE(itr, nullptr);
    // The reader must consume exactly the item's bytes whatever the version or wrapping, or the
    // object after it would be read from the wrong place.
    EXPECT_EQ(bf_->xTell(), static_cast<int64_t>(built[i].size()));
    EXPECT_EQ(itr->zones, 3);
    EXPECT_EQ(itr->colors[1], 16908802u);
    EXPECT_EQ(itr->levels[2], 20.5);
    EXPECT_EQ(itr->model, c.model);
    EXPECT_EQ(itr->shadeInclination, c.inclination);
    EXPECT_EQ(itr->dataMinimum, c.minimum);
    EXPECT_EQ(itr->requestedBright, c.requested);
    char value[8] = {};
    EXPECT_EQ(sGet_REG(itr->reg, "k", value, sizeof value) == 0 && value[0] == 'v', c.reg);
    // Only rows with a record carry a shading origin.
    if (c.model == 3) {
      EXPECT_STREQ(itr->shadeOrigin, "hill.grd");
    }
  }
}

// 300 zones load as 255; the skipped ones are passed over exactly, so the
// object after them reads.
TEST_F(ItrStream, MoreZonesThanATransformHolds) {
  std::string colours, levels;
  // 300 colours with the flag byte set in the top byte, and 301 limits 0, 10, …, 3000.
  for (int k = 0; k < 300; ++k) colours += (k ? "," : "") + std::to_string(0x01000000 + k);
  for (int k = 0; k <= 300; ++k) levels += (k ? "," : "") + std::to_string(k * 10);
  for (bool bare : {true, false}) {
    // A version 1 item with a record whose shade scale is 3, built both bare and wrapped.
    const std::string first = Item(R"("version":1,"model":2,"colors":[)" + colours + R"(],"levels":[)" + levels +
                                   R"(],"record":[0,[0,0,0,0],[1,2,3],"a"])" + (bare ? R"(,"bare":true)" : ""));
    // A second, three-zone item follows, so the first read must stop exactly at its start.
    const std::string bytes = Build("[" + first + "," + Item(std::string(kThree) + R"(,"version":0)") + "]");
    ITR *itr = Read(bytes);
    ASSERT_NE(itr, nullptr);
    // Only 255 zones are kept, the largest count a transform holds. The last kept limit is
    // levels[255] = 255 × 10 = 2550.
    EXPECT_EQ(itr->zones, 255);
    EXPECT_EQ(itr->colors[254], 0x01000000u + 254);
    EXPECT_EQ(itr->levels[255], 2550);
    // A scale of 3 shows that the record after the 45 skipped zones was found and read.
    EXPECT_EQ(itr->shadeScale, 3);
    ITR *next = hCreatS_ITR(bf_);
    ASSERT_NE(next, nullptr) << bare;
    made_.push_back(next);
    EXPECT_EQ(next->zones, 3);
    EXPECT_EQ(next->levels[2], 20.5);
    // After both objects the position is at the end of the bytes.
    EXPECT_EQ(bf_->xTell(), static_cast<int64_t>(bytes.size()));
  }
}

TEST_F(ItrStream, ALongShadingNameSurvivesThroughBlockFour) {
  ITR *itr = Make(2, {0x010101});
  ITR_SHADE shade{1, 2, 3, ""};
  // A name in storage "K" grows past 300 characters so that it needs the long-name block.
  std::string name = "zov_K:\\";
  while (name.size() < 300) name += "folder\\";
  name += "grid.grd";
  std::snprintf(shade.origin, sizeof shade.origin, "%s", name.c_str());
  SetShade_ITR(itr, &shade);
  // The writer is given storage "k" while the name says "K", so the match ignores case, and the
  // name is written without its storage.
  const std::string written = Written(itr, "k");
  ITR *back = Read(written, "Other");
  ASSERT_NE(back, nullptr);
  // In the storage of the stream: stored without the storage, read back in
  // the reader's storage.
  EXPECT_EQ(std::string(back->shadeOrigin), "zov_Other:" + name.substr(6));
  // A storage name of another storage stays whole.
  ITR *kept = Read(Written(itr, "Elsewhere"), "Other");
  ASSERT_NE(kept, nullptr);
  // Storage "Elsewhere" does not match the name's "K", so the name is stored and read back whole.
  EXPECT_EQ(std::string(kept->shadeOrigin), name);
}

TEST_F(ItrStream, WritingFoldsTheBrightness) {
  // A transform without zones has no colours to fold into, so writing moves the brightness into
  // baseBright on the written object itself and sets the requested brightness to 0.
  ITR *itr = Make(2, {});
  SetBright_ITR(itr, 0.5);
  const std::string written = Written(itr);
  EXPECT_EQ(itr->baseBright, 0.5);
  EXPECT_EQ(itr->requestedBright, 0);
  ITR *back = Read(written);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->baseBright, 0.5);
  EXPECT_EQ(back->currentBright, 0.5);
  // Zones of which none has its colour flag are written as displayed.
  ITR *flagless = Make(2, {Rgb(0, 200, 255)});
  // Zone 0's flag is cleared, so no zone of this transform has its colour flag.
  flagless->colors[0] = Rgb(0, 200, 255);
  SetBright_ITR(flagless, 0.5);
  ITR *shown = Read(Written(flagless));
  ASSERT_NE(shown, nullptr);
  // Writing replaces the colours with their displayed values under brightness 0.5, so (0,200,255)
  // becomes (127,227,254), and the requested brightness is cleared.
  EXPECT_EQ(flagless->colors[0], Rgb(127, 227, 254));
  EXPECT_EQ(flagless->requestedBright, 0);
  EXPECT_EQ(shown->colors[0], Rgb(127, 227, 254));
  EXPECT_EQ(shown->working[0], Rgb(127, 227, 254));
}

TEST_F(ItrStream, DamagedStreamsAreRefused) {
  const std::string three = kThree;
  // A version 1 stream without its record: the writer writes none unless
  // it is given one.
  const std::string items[] = {
      Item(three + R"(,"version":4)"),
      Item(three + R"(,"version":-1)"),
      Item(three + R"(,"version":0,"count":-2)"),
      Item(three + R"(,"version":0,"count":300)"),  // zones beyond the bytes left
      Item(three + R"(,"version":0,"count":300,"bare":true)"),
      Item(three + R"(,"version":0,"count":4)"),
      Item(three + R"(,"version":1,"bare":true)"),  // the record cut off
      Item(three + R"(,"version":0,"limits":[1,2],"brightness":1,"name":"a.grd","length":0)"),
      Item(three + R"(,"version":0,"limits":[1,2],"brightness":1,"name":"a.grd","length":-5)"),
      Item(three + R"(,"version":0,"limits":[1,2],"brightness":1,"name":"a.grd","length":7)"),
      Item(three + R"(,"version":0,"limits":[1,2],"brightness":NaN)"),
      R"(["pack","3I2i",[4291566080,538989651,0,2,0]])",  // another tag
  };
  std::vector<std::string> requests;
  for (const std::string &item : items) requests.push_back("[" + item + "]");
  // The items cover a version outside 0 to 3, a negative zone count, counts beyond the bytes or
  // above the colours given, a record cut off, name lengths of 0, -5 and 7, a NaN brightness, and
  // another tag. All are built in one batch.
  const std::vector<std::string> built = BuildAll(requests);
  for (size_t i = 0; i < std::size(items); ++i) {
    SCOPED_TRACE(items[i]);
    // Three bytes are placed before each stream so that its start is not offset 0. The refused
    // read must put the position back at 3, not at the file's start.
    bytes_ = "xyz" + built[i];
    bf_->xSeek(static_cast<int64_t>(3), 0);
    // Cleared before each read so that LastError reports this read's refusal.
    ClearErr_AP(ap_);
    EXPECT_EQ(hCreatS_ITR(bf_), nullptr);
    EXPECT_EQ(LastError(), 25321);
    EXPECT_EQ(LastParm("%1"), "ITR");
    // Every refusal leaves the byte file where the read began.
    EXPECT_EQ(bf_->xTell(), 3);
  }
  // Leaves no error records from the last refusal behind.
  ClearErr_AP(ap_);
}

// The XML of a three-zone transform, read by python's parser: three colours
// (the one without its flag written as no colour) and four limits.
TEST_F(ItrStream, XmlForm) {
  ITR *itr = Make(2, {0x0A0B0C, 0x010203, 0x040506}, {10, 20});
  // Clearing zone 1's flag makes it a zone without colour, which the XML writes with colortype
  // "None".
  itr->colors[1] &= 0x00FFFFFF;
  ASSERT_EQ(sSet_REG(itr->reg, "alpha", "1"), 0);
  const std::string file = Path("itr.xml");
  XML *xml = hCreatFile_XML(ap_, file.c_str(), 1);
  ASSERT_NE(xml, nullptr);
  ASSERT_EQ(sWriteItemITR_XML(xml, "Colours", itr), 0);
  Destr_XML(xml);
  const std::string script = R"(import sys
import xml.etree.ElementTree as ET
root = ET.parse(open(sys.argv[1]).read().strip()).getroot()
itr = root.find("ITR")
print(root.get("name"), root.get("type"), len(itr.findall("Colors/Item")), len(itr.findall("Levels/Item")),
      [i.get("colortype") for i in itr.findall("Colors/Item")], itr.find("Header/Item").get("name"),
      [i.get("name") for i in itr.findall("Header/*")])
)";
  const std::vector<std::string> answers = Python(script, {file});
  ASSERT_EQ(answers.size(), 1u);
  // The text before the first '[' holds the item's name and type and the counts: 3 colours and
  // zones + 1 = 4 limits.
  EXPECT_EQ(answers[0].substr(0, answers[0].find('[')), "Colours ITR 3 4 ") << ReadFile(file);
  EXPECT_NE(answers[0].find("'RGB', 'None', 'RGB'"), std::string::npos) << answers[0];
  // The names of the header's children in order; the last child has no name attribute.
  EXPECT_NE(answers[0].find("'ColorModel', 'Min', 'Max', 'ActualBrightness', 'Brightness', 'REG', None"),
            std::string::npos)
      << answers[0];
}

}  // namespace
