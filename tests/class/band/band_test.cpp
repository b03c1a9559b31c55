// The band object: the stream "BAND" against the struct writer
// (reg/reg_stream.py), wrapped and bare; refused headers leave the byte
// file where it was; the XML form read by python's parser; creation and
// destruction registered with the layer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../gs/python_oracle.h"
#include "../xdr/memory_bf.h"
#include "band_fixture.h"
#include "port/port_env.h"
#include "xml/xml.h"

namespace {

// Python script that builds the byte streams; Build sends its text with one "build 0 <list>"
// request per case and gets hex back.
const char kWriterPath[] = ZOV_FIXTURE_DIR "/../class/reg/reg_stream.py";

std::string Hex(const std::string &bytes) { return oracle::Hex(bytes.data(), bytes.size()); }
std::string Unhex(const std::string &hex) {
  std::string out;
  // Takes two hex digits at a time, so "4142" gives "AB"; a trailing odd digit is dropped, and
  // std::stoi throws on a pair that is not hex.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

class BandObjectTest : public BandTest {
protected:
  // The header and name items of a "BAND" object.
  static std::string Items(uint32_t marker, const char *tag, int32_t version, int32_t mode, int32_t length,
                           const std::string &name) {
    // Packs the four tag characters into one word with tag[0] in the lowest byte; going through
    // unsigned char keeps a byte above 0x7F from sign-extending into the higher bytes.
    const uint32_t code = static_cast<uint32_t>(static_cast<unsigned char>(tag[0])) |
                          static_cast<uint32_t>(static_cast<unsigned char>(tag[1])) << 8 |
                          static_cast<uint32_t>(static_cast<unsigned char>(tag[2])) << 16 |
                          static_cast<uint32_t>(static_cast<unsigned char>(tag[3])) << 24;
    // The five words go through uint32_t, so a length of -1 reaches the writer as 4294967295; the
    // length word is set apart from the name bytes, so a case can declare a length that disagrees
    // with the name.
    return R"(["pack","5I",[)" + std::to_string(marker) + "," + std::to_string(code) + "," +
           std::to_string(static_cast<uint32_t>(version)) + "," + std::to_string(static_cast<uint32_t>(mode)) + "," +
           std::to_string(static_cast<uint32_t>(length)) + R"(]],["x",")" + Hex(name) + R"("])";
  }
  static std::string Wrapped(int32_t flags, const std::string &items) {
    // The items sit inside a "stream" item named BAND with the given flags, and the result is
    // itself one item list for the writer.
    return R"([["stream","BAND",)" + std::to_string(flags) + ",[" + items + R"(],""]])";
  }
  static std::string Bare(const std::string &items) { return "[" + items + "]"; }
  std::vector<std::string> Build(const std::vector<std::string> &lists) {
    std::vector<std::string> requests;
    for (const std::string &list : lists) requests.push_back("build 0 " + list);
    std::vector<std::string> answers = Python(ReadFile(kWriterPath), requests);
    EXPECT_EQ(answers.size(), lists.size());
    for (std::string &answer : answers) answer = Unhex(answer);
    // Resizing to the request count keeps built[i] in range for callers even after the size check
    // above has failed.
    answers.resize(lists.size());
    return answers;
  }
  std::string Parm1() { return Parm(1); }
};

TEST_F(BandObjectTest, StreamsWrappedAndBare) {
  // The literal is split so the escape \xBC does not swallow the hex digit d after it; the same
  // holds for "gr\xFC" "d.grd", whose 8 bytes match its declared length.
  const std::string utf8 = "gr\xC3\xBC" "d.grd";
  // Wrapped cases are expected to keep a stream and bare ones not; mode 0x10001 in the third case
  // is expected back as 1, so only its low 16 bits reach renderMode.
  struct Case {
    std::string list;
    std::string name;   // grid name expected, relative to the work folder
    int16_t mode;
    bool stream;
  } cases[] = {
      {Wrapped(1, Items(kMarker_BAND, "BAND", 0, 2, int32_t(utf8.size()), utf8)), utf8, 2, true},
      // Flags 0: the name is ANSI text, converted when it is not UTF-8.
      {Wrapped(0, Items(kMarker_BAND, "BAND", 0, 1, 8, "gr\xFC" "d.grd")), utf8, 1, true},
      {Bare(Items(kMarker_BAND, "BAND", 0, 0x10001, 8, "gr\xFC" "d.grd")), utf8, 1, false},
      {Bare(Items(kMarker_BAND, "BAND", 0, 0, int32_t(utf8.size()), utf8)), utf8, 0, false},  // valid UTF-8 kept
  };
  std::vector<std::string> lists;
  for (const Case &c : cases) lists.push_back(c.list);
  const std::vector<std::string> built = Build(lists);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    // Bytes after the object let the position check show that reading stops at the object's end
    // instead of running on to the end of the file.
    std::string bytes = built[i] + "tail";
    IBF *bf = MemoryBF(ap_, &bytes);
    BAND *band = hCreatSEx_BAND(Lay(), bf, "MAP0", nullptr);
    ASSERT_NE(band, nullptr) << CheckTopErr_AP(ap_);
    EXPECT_EQ(bf->xTell(), static_cast<int64_t>(built[i].size()));
    EXPECT_EQ(std::string(band->gridName), Path(cases[i].name));
    EXPECT_EQ(band->renderMode, cases[i].mode);
    EXPECT_EQ(band->renderModeKnown, 0);
    EXPECT_EQ(band->stream != nullptr, cases[i].stream);
    // Creation registers the band with the layer and Destr_BAND removes it, so each case starts
    // and ends with no band.
    EXPECT_EQ(lay_.bands, std::vector<BAND *>{band});
    Destr_BAND(band);
    EXPECT_TRUE(lay_.bands.empty());
    bf->Destroy();
  }
}

TEST_F(BandObjectTest, DamagedHeadersAreRefusedWithTheFileWhereItWas) {
  const std::string name = "g.grd";
  struct Case {
    const char *what;
    std::string list;
    int16_t error;
  } cases[] = {
      {"version 1", Wrapped(1, Items(kMarker_BAND, "BAND", 1, 0, 5, name)), 25301},
      {"another tag", Wrapped(1, Items(kMarker_BAND, "WARP", 0, 0, 5, name)), 25301},
      {"length 1040", Bare(Items(kMarker_BAND, "BAND", 0, 0, 1040, name)), 25301},
      {"length -1", Bare(Items(kMarker_BAND, "BAND", 0, 0, -1, name)), 25301},
      {"marker", Bare(Items(0xFFCC1A01u, "BAND", 0, 0, 5, name)), 25301},
      {"name past the block", Wrapped(1, Items(kMarker_BAND, "BAND", 0, 0, 9, name)), 25301},
      {"name past the file", Bare(Items(kMarker_BAND, "BAND", 0, 0, 9, name)), 25301},
  };
  std::vector<std::string> lists;
  for (const Case &c : cases) lists.push_back(c.list);
  std::vector<std::string> built = Build(lists);
  // This entry has no case, so its label is "cut" and only some error record is required of it.
  built.push_back(built[0].substr(0, built[0].size() - 10));  // cut inside the header
  for (size_t i = 0; i < built.size(); ++i) {
    const char *what = i < std::size(cases) ? cases[i].what : "cut";
    SCOPED_TRACE(what);
    // Three bytes in front and a seek to 3 mean a refusal must put the file back at a nonzero
    // position, not merely rewind it.
    std::string bytes = "abc" + built[i];
    IBF *bf = MemoryBF(ap_, &bytes);
    bf->xSeek(int64_t{3}, 0);
    ClearErr_AP(ap_);
    EXPECT_EQ(hCreatSEx_BAND(Lay(), bf, "MAP0", nullptr), nullptr);
    EXPECT_EQ(bf->xTell(), 3);
    if (i < std::size(cases)) {
      EXPECT_EQ(Errors(), std::vector<int16_t>{cases[i].error});
      EXPECT_EQ(Parm1(), "Band");
    } else {
      EXPECT_FALSE(Errors().empty()) << "a refusal without a record";
    }
    EXPECT_TRUE(lay_.bands.empty());
    bf->Destroy();
  }
  ClearErr_AP(ap_);
}

TEST_F(BandObjectTest, LayerRefusalLeavesNoBand) {
  lay_.refuse = true;
  EXPECT_EQ(hCreat_BAND(Lay(), "g.grd"), nullptr);
}

TEST_F(BandObjectTest, XmlNameForms) {
  std::string folder = root_;
  // Only an override equal to the work folder gives the folder form of the name; unset, empty or
  // another value keeps "./g.grd", and in the last case MAP0 is expected to drop out after zov_.
  struct Case {
    const char *grid;
    const char *vevuzid;  // null: unset
    std::string name;
  } cases[] = {
      {"g.grd", nullptr, "./g.grd"},
      {"g.grd", "", "./g.grd"},
      {"g.grd", folder.c_str(), "BAND in VEVUZID Folder"},
      {"g.grd", "/elsewhere", "./g.grd"},
      {"zov_MAP0:\\grid(rot=5)", folder.c_str(), "zov_:\\grid(rot=5)"},
  };
  // The platform variable as the writer sees it: the process override,
  // else the environment.
  const char *override = pcGetEnvOverride_SYS("VEVUZID");
  // Both values are copied before the loop sets new ones; whether the variable existed is
  // remembered through the environment pointer, which restore uses only as a flag.
  const std::string savedOverride = override ? override : "";
  const char *environment = std::getenv("VEVUZID");
  const std::string savedEnvironment = environment ? environment : "";
  auto restore = [&]() {
    SetEnvOverride_SYS(kOverrideVevuzid_SYS, savedOverride.c_str());
    port::SetEnvironment("VEVUZID", environment ? savedEnvironment.c_str() : nullptr);
  };
  std::vector<std::string> files;
  for (size_t i = 0; i < std::size(cases); ++i) {
    BAND *band = hCreat_BAND(Lay(), cases[i].grid);
    ASSERT_NE(band, nullptr);
    band->renderMode = static_cast<int16_t>(i % 3);
    files.push_back(Path("band" + std::to_string(i) + ".xml"));
    XML *xml = hCreatFile_XML(ap_, files.back().c_str(), 1);
    ASSERT_NE(xml, nullptr);
    // An empty override is none: unset and empty come from the
    // environment.
    SetEnvOverride_SYS(kOverrideVevuzid_SYS, cases[i].vevuzid ? cases[i].vevuzid : "");
    // Only the unset and empty cases touch the environment; for a non-empty value it is left as it
    // was.
    if (!cases[i].vevuzid)
      port::SetEnvironment("VEVUZID", nullptr);
    else if (!*cases[i].vevuzid)
      port::SetEnvironment("VEVUZID", "");
    EXPECT_EQ(sWriteItemBAND_XML(xml, "Band", band), 0);
    restore();
    Destr_XML(xml);
    Destr_BAND(band);
  }
  // Parses each listed file with ElementTree and prints the root's type attribute, then name=value
  // for every BAND/Header/Item, joined by |.
  const std::string script = R"(import sys
import xml.etree.ElementTree as ET
for path in open(sys.argv[1]).read().split():
    root = ET.parse(path).getroot()
    items = root.findall("BAND/Header/Item")
    print(root.get("type"), "|".join(i.get("name") + "=" + i.get("value") for i in items))
)";
  std::string list;
  for (const std::string &file : files) list += file + "\n";
  // One request carries every path, one per line, and one answer line per file comes back in the
  // same order.
  const std::vector<std::string> answers = Python(script, {list});
  ASSERT_EQ(answers.size(), std::size(cases));
  // For i = 4 the expected line is "BAND RenderMode=1|Name=zov_:\grid(rot=5)"; on a mismatch the
  // file's XML is printed.
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(answers[i], "BAND RenderMode=" + std::to_string(i % 3) + "|Name=" + cases[i].name)
        << ReadFile(files[i]);
}

}  // namespace
