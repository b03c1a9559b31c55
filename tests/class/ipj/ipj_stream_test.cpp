// The "IPJ" stream against an independent python writer (ipj_stream.py):
// byte-identical streams for systems built in memory, the split of long
// names, the fix-ups of stored records, missing and newer blocks, the
// older form with ANSI texts, nested warps, damaged streams, and the XML
// item dump read back by python.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../meta/object_rows.h"
#include "../ply/ply_fixture.h"
#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "meta/meta.h"
#include "sys/sys.h"
#include "warp/warp.h"
#include "xml/xml.h"

namespace {

constexpr double kDummy = -1.0e32;

void Text(char *field, size_t size, const std::string &text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// A Transverse Mercator system with a seven-parameter datum transform.
IPJDEF Transverse(const std::string &name) {
  IPJDEF def{};
  Text(def.Name, sizeof def.Name, name);
  Text(def.Datum, 64, "Pulkovo 1942");
  Text(def.Ellipsoid, 64, "Krassowsky 1940");
  def.Radius = 6378245.0;
  def.Eccentricity = 0.0818133340169312;
  def.PrimeMeridian = 0.0;
  Text(def.DatumTrf, 64, "Pulkovo 1942 to WGS 84 (16)");
  def.Dx = 23.57, def.Dy = -140.95, def.Dz = -79.8;
  def.Rx = 0.0, def.Ry = -1.7e-6, def.Rz = -4.0e-6;
  def.ScaleAdjust = 1.00000022;
  Text(def.Units.Name, 64, "m");
  def.Units.Scale = 1.0;
  Text(def.Proj, 64, "Gauss-Kruger zone 7");
  def.ProjType = 11;
  const double parameters[8] = {0.0, 39.0, kDummy, kDummy, 1.0, 7500000.0, 0.0, kDummy};
  std::memcpy(def.Parameters, parameters, sizeof parameters);
  return def;
}

// The python request for the same system.
std::string TransverseRequest(const std::string &name, const std::string &more = "") {
  return R"j({"name": ")j" + name +
         R"j(", "datum": "Pulkovo 1942", "ellipsoid": "Krassowsky 1940", "radius": 6378245.0,
       "eccentricity": 0.0818133340169312, "datum_trf": "Pulkovo 1942 to WGS 84 (16)", "dx": 23.57,
       "dy": -140.95, "dz": -79.8, "rx": 0.0, "ry": -1.7e-6, "rz": -4.0e-6, "scale_adjust": 1.00000022,
       "units_name": "m", "units_scale": 1.0, "proj": "Gauss-Kruger zone 7", "proj_type": 11,
       "parameters": [0.0, 39.0, null, null, 1.0, 7500000.0, 0.0, null])j" +
         more + "}";
}

std::string Letters(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += static_cast<char>('a' + i % 26);
  return out;
}

class StreamTest : public PolygonTest {
protected:
  void TearDown() override {
    for (IPJ *ipj : made_) Destr_IPJ(ipj);
    PolygonTest::TearDown();
  }
  IPJ *Keep(IPJ *ipj) {
    if (ipj) made_.push_back(ipj);
    return ipj;
  }
  IPJ *Make(const IPJDEF &def) {
    IPJ *ipj = Keep(hCreat_IPJ(ap_));
    SetDef_IPJ(ipj, &def);
    return ipj;
  }
  IPJ *Read(const std::string &stream) { return Keep(ReadIPJ(stream)); }
  std::vector<std::string> Streams(std::vector<std::string> requests) {
    for (std::string &request : requests) std::replace(request.begin(), request.end(), '\n', ' ');
    std::vector<std::string> out = Python(TestFile("ipj/ipj_stream.py"), requests);
    EXPECT_EQ(out.size(), requests.size());
    out.resize(requests.size());
    for (std::string &hex : out) hex = Unhex(hex);
    return out;
  }
  std::string Stream(const std::string &request) { return Streams({request})[0]; }
  static IPJDEF Def(IPJ *ipj) {
    IPJDEF def;
    GetDef_IPJ(ipj, &def);
    return def;
  }
  std::vector<IPJ *> made_;
};

// A system built in memory writes the python writer's bytes, reads back
// equal and writes the same bytes again.
TEST_F(StreamTest, SystemsWriteThePythonWritersBytes) {
  struct Case {
    const char *name;
    size_t nameLength;
    const char *orientation;  // python's orientation, "" for none
  };
  const Case cases[] = {
      {"short name", 20, ""},
      {"name of 63 bytes", 63, ""},
      {"name of 64 bytes", 64, ""},
      {"name of 100 bytes, split 63 and 37", 100, ""},
      {"name of 126 bytes", 126, ""},
      {"section orientation", 30,
       R"(, "orientation": {"type": 2, "origin": [100.5, 200.25, -3],
          "parameters": [30, 10, null, null, null, null, null, null]})"},
      {"depth section", 30,
       R"(, "orientation": {"type": 3, "origin": [0, 0, 1000],
          "parameters": [null, null, null, null, null, null, null, null]})"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = Letters(c.nameLength);
    IPJ *ipj = Make(Transverse(name));
    if (std::string(c.name) == "section orientation") {
      ASSERT_EQ(sSetSectionView_IPJ(ipj, 100.5, 200.25, -3, 30, 10), 0);
    }
    if (std::string(c.name) == "depth section") {
      ASSERT_EQ(sSetDepthSectionView_IPJ(ipj, 1000), 0);
    }
    const std::string expected = Stream(TransverseRequest(name, c.orientation));
    const std::string written = Serial(ipj);
    EXPECT_EQ(Hex(SameStamps(written)), Hex(expected));
    IPJ *back = Read(expected);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(Def(back).Name), name);
    EXPECT_EQ(std::memcmp(&ipj->def, &back->def, sizeof(IPJDEF)), 0);
    EXPECT_EQ(back->orientation.type, ipj->orientation.type);
    EXPECT_EQ(fCompare_IPJ(ipj, back, 0), 1);
    EXPECT_EQ(ulGetCRC_IPJ(ipj), ulGetCRC_IPJ(back));
    EXPECT_EQ(Hex(SameStamps(Serial(back))), Hex(expected));
  }
}

// Where the fields lie: the stream header (32), block 1's header (32), the
// object header (12), then the record.
TEST_F(StreamTest, RecordOffsets) {
  IPJ *ipj = Make(Transverse("Offsets"));
  const std::string bytes = Serial(ipj);
  const size_t record = 32 + 32 + 12;
  auto i32 = [&](size_t at) {
    int32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  auto f64 = [&](size_t at) {
    double v;
    std::memcpy(&v, bytes.data() + at, 8);
    return v;
  };
  EXPECT_EQ(bytes.size(), 32u + 32 + 12 + 548 + 32 + 92 + 32 + 64);
  EXPECT_EQ(i32(64), static_cast<int32_t>(0xFFCC1A00));
  EXPECT_EQ(i32(68), 0x49504A20);
  EXPECT_EQ(i32(72), 1);
  EXPECT_EQ(bytes.substr(record, 8), std::string("Offsets\0", 8));
  EXPECT_EQ(i32(record + 64), 11);
  EXPECT_EQ(i32(record + 72), 0);
  EXPECT_EQ(bytes.substr(record + 76, 13), std::string("Pulkovo 1942\0", 13));
  EXPECT_EQ(f64(record + 204), 6378245.0);
  EXPECT_EQ(f64(record + 292), 23.57);
  EXPECT_EQ(f64(record + 340), 1.00000022);
  EXPECT_EQ(f64(record + 412), 1.0);
  EXPECT_EQ(f64(record + 484 + 8), 39.0);
  EXPECT_EQ(f64(record + 484 + 40), 7500000.0);
  // Text fields are zero after their terminator.
  EXPECT_EQ(bytes.substr(record + 8, 56), std::string(56, '\0'));
}

TEST_F(StreamTest, ANameOf127BytesReadsBackAs126) {
  const std::string name = Letters(127);
  IPJ *ipj = Make(Transverse(name));
  EXPECT_EQ(std::string(Def(ipj).Name), name);
  const std::string expected = Stream(TransverseRequest(name));
  EXPECT_EQ(Hex(SameStamps(Serial(ipj))), Hex(expected));
  IPJ *back = Read(expected);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::string(Def(back).Name), name.substr(0, 126));
}

// Stored texts are read bounded whether or not they are terminated: a name
// tail of 64 bytes without a terminator gives 63 of them.
TEST_F(StreamTest, UnterminatedTextsAreBounded) {
  const std::string name = Letters(100);
  std::string stream = Stream(TransverseRequest(name));
  const size_t tail = 32 + 32 + 560 + 32 + 92 + 32;
  ASSERT_EQ(stream.size(), tail + 64);
  stream.replace(tail, 64, std::string(64, 'x'));
  // The record's own name field: 64 letters, no terminator.
  stream.replace(32 + 32 + 12, 64, std::string(64, 'y'));
  IPJ *ipj = Read(stream);
  ASSERT_NE(ipj, nullptr);
  EXPECT_EQ(std::string(Def(ipj).Name), std::string(63, 'y') + std::string(63, 'x'));
  IPJ *back = Read(Serial(ipj));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::memcmp(&ipj->def, &back->def, sizeof(IPJDEF)), 0);
}

// Stored records are made consistent on reading.
TEST_F(StreamTest, StoredRecordsAreFixedUp) {
  struct Case {
    const char *name;
    std::string request;
    bool dxDummy;
    const char *datumTrf;
    const char *units;
    double scale;
  };
  const Case cases[] = {
      {"transform without a name", R"({"proj_type": 1, "dx": 5.0, "units_name": "dega", "units_scale": 1})", true,
       "", "dega", 1.0},
      {"named transform without a shift", R"({"proj_type": 1, "datum_trf": "X", "units_name": "m", "units_scale": 1})",
       true, "", "m", 1.0},
      {"named transform with a shift", R"({"proj_type": 1, "datum_trf": "X", "dx": 0, "units_name": "m", "units_scale": 2})",
       false, "X", "m", 2.0},
      {"units of scale 0", R"({"proj_type": 1, "units_name": "m", "units_scale": 0})", true, "", "", kDummy},
      {"units of a negative scale", R"({"proj_type": 1, "units_name": "m", "units_scale": -1})", true, "", "", kDummy},
      {"units without a name", R"({"proj_type": 1, "units_name": "", "units_scale": 3})", true, "", "", kDummy},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    IPJ *ipj = Read(Stream(c.request));
    ASSERT_NE(ipj, nullptr);
    IPJDEF def = Def(ipj);
    EXPECT_EQ(def.Dx == kDummy, c.dxDummy);
    EXPECT_EQ(std::string(def.DatumTrf), c.datumTrf);
    EXPECT_EQ(std::string(def.Units.Name), c.units);
    EXPECT_EQ(double{def.Units.Scale}, c.scale);
  }
}

// Streams of fewer blocks read with the defaults; blocks of a newer writer
// are written back after block 3.
TEST_F(StreamTest, MissingAndNewerBlocks) {
  const std::string name = Letters(80);
  const std::string section = R"(, "orientation": {"type": 1, "origin": [1, 2, 3],
      "parameters": [45, null, null, null, null, null, null, null]})";
  std::vector<std::string> streams = Streams({
      TransverseRequest(name, section + R"(, "blocks": 1)"),
      TransverseRequest(name, section + R"(, "blocks": 2)"),
      TransverseRequest(name, section + R"(, "extra": "0102030405")"),
      TransverseRequest(name, section),
  });
  IPJ *one = Read(streams[0]);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->orientation.type, IPJ_ORIENT_DEFAULT);
  EXPECT_EQ(std::string(Def(one).Name), name.substr(0, 63));
  IPJ *two = Read(streams[1]);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->orientation.type, IPJ_ORIENT_PLAN);
  EXPECT_EQ(two->orientation.parameters[0], 45.0);
  EXPECT_EQ(fHasOrientWarp_IPJ(two), 1);
  EXPECT_EQ(std::string(Def(two).Name), name.substr(0, 63));
  IPJ *newer = Read(streams[2]);
  ASSERT_NE(newer, nullptr);
  EXPECT_EQ(std::string(Def(newer).Name), name);
  EXPECT_EQ(Hex(SameStamps(Serial(newer))), Hex(streams[2]));
  // A copy keeps the newer block too; a cleared system drops it.
  IPJ *copy = Keep(hCreat_IPJ(ap_));
  ASSERT_EQ(sCopy_IPJ(copy, newer), 0);
  EXPECT_EQ(Hex(SameStamps(Serial(copy))), Hex(streams[2]));
  Clear_IPJ(copy);
  SetDef_IPJ(copy, &newer->def);
  ASSERT_EQ(sSetPlanView_IPJ(copy, 1, 2, 3, 45), 0);
  EXPECT_EQ(Hex(SameStamps(Serial(copy))), Hex(streams[3]));
}

// The older form: no stream around the record, ANSI texts converted.  In
// a stream, texts convert only when the stream does not say UTF-8.
TEST_F(StreamTest, OlderFormAndAnsiTexts) {
  const std::string ansi = R"({"hex": "4761 75df 2d4b 72fc 6765 72"})";
  const std::string request = R"({"proj_type": 1, "name": )" + ansi + R"(, "datum": )" + ansi +
                              R"(, "units_name": "dega", "units_scale": 1)";
  std::vector<std::string> streams = Streams({
      request + R"(, "bare": true})",
      request + R"(, "flags": 0})",
      request + "}",
      R"({"proj_type": 1, "name": "Gauß-Krüger", "datum": "Gauß-Krüger", "units_name": "dega", "units_scale": 1})",
  });
  IPJ *bare = Read(streams[0]);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(std::string(Def(bare).Name), "Gau\xC3\x9F-Kr\xC3\xBCger");
  EXPECT_EQ(std::string(Def(bare).Datum), "Gau\xC3\x9F-Kr\xC3\xBCger");
  EXPECT_EQ(bare->stream, nullptr);
  // Written, it is the stream of the converted texts.
  EXPECT_EQ(Hex(SameStamps(Serial(bare))), Hex(streams[3]));
  IPJ *flagless = Read(streams[1]);
  ASSERT_NE(flagless, nullptr);
  EXPECT_EQ(std::string(Def(flagless).Name), "Gau\xC3\x9F-Kr\xC3\xBCger");
  IPJ *utf8 = Read(streams[2]);
  ASSERT_NE(utf8, nullptr);
  EXPECT_EQ(std::string(Def(utf8).Name), "Gau\xDF-Kr\xFCger");
}

TEST_F(StreamTest, NestedWarps) {
  const std::string warps = R"(, "warps": [{"type": 3, "coefficients": [10, 1, 0, 20, 0, 1]},
      {"type": 3, "coefficients": [-10, 1, 0, -20, 0, 1]}])";
  const std::string expected = Stream(TransverseRequest("Warped", warps));
  IPJ *ipj = Read(expected);
  ASSERT_NE(ipj, nullptr);
  ASSERT_EQ(fHasWarp_IPJ(ipj), 1);
  double x = 1, y = 2, z = 0;
  ASSERT_EQ(sConvertWarpFor_IPJ(ipj, &x, &y, &z), 0);
  EXPECT_EQ(x, 11.0);
  EXPECT_EQ(y, 22.0);
  EXPECT_EQ(Hex(SameStamps(Serial(ipj))), Hex(expected));
  // The bare form carries them too.
  IPJ *bare = Read(Stream(TransverseRequest("Warped", warps + R"(, "bare": true)")));
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(fHasWarp_IPJ(bare), 1);
  EXPECT_EQ(fCompare_IPJ(bare, ipj, 0), 1);
}

// Damaged streams: nothing is made, the file is back at its start, and a
// damaged header or record (a method code or an axis order no system has)
// is error 25301 naming "IPJ".
TEST_F(StreamTest, DamagedStreamsAreRefused) {
  const std::string good = Stream(TransverseRequest("Damaged"));
  auto cut = [&](const std::string &stream, size_t blockStart, size_t keep) {
    std::string out = stream.substr(0, blockStart + 32) + stream.substr(blockStart + 32, keep);
    int32_t length = static_cast<int32_t>(keep), total = static_cast<int32_t>(out.size()) - 32;
    std::memcpy(out.data() + blockStart + 4, &length, 4);
    std::memcpy(out.data() + 4, &total, 4);
    return out;
  };
  const size_t block2 = 32 + 32 + 560, block3 = block2 + 32 + 92;
  struct Case {
    const char *name;
    std::string stream;
    bool headerError;
  };
  std::vector<std::string> streams = Streams({
      TransverseRequest("Damaged", R"(, "version": 2)"),
      TransverseRequest("Damaged", R"(, "version": 0)"),
      TransverseRequest("Damaged", R"(, "tag": "PLY ")"),
      R"({"proj_type": 25})",
      R"({"proj_type": -1})",
      TransverseRequest("Damaged", R"(, "version": 2, "bare": true)"),
      R"({"proj_type": 1, "warps": [{"type": 3, "coefficients": [0, 1, 0, 0, 0, 1]},
          {"type": 3, "coefficients": [0, 1, 0, 0, 0, 1]}], "bare": true})",
      TransverseRequest("Damaged", R"(, "bare": true)"),
      R"({"proj_type": 1, "order": 2})",
      R"({"proj_type": 1, "order": -1})",
  });
  const Case cases[] = {
      {"version 2", streams[0], true},
      {"version 0", streams[1], true},
      {"another type tag", streams[2], true},
      {"method code 25", streams[3], true},
      {"method code -1", streams[4], true},
      {"older form of version 2", streams[5], true},
      {"main record cut short", cut(good, 32, 300), true},
      {"orientation cut short", cut(good, block2, 50), true},
      {"name tail cut short", cut(good, block3, 10), true},
      {"older form cut short", streams[7].substr(0, 200), true},
      {"warp streams cut off", streams[6].substr(0, 12 + 548 + 40), false},
      {"axis order 2", streams[8], true},
      {"axis order -1", streams[9], true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    sClearErrTo_AP(ap_, 0);
    EXPECT_EQ(ReadIPJ(c.stream), nullptr);
    EXPECT_GE(sNumErrors_AP(ap_), 1);
    if (c.headerError) {
      EXPECT_EQ(LastError(), 25301);
      EXPECT_EQ(LastParm("%1"), "IPJ");
      EXPECT_EQ(LastFunction(), "hCreatS_IPJ");
    }
  }
}

// An orientation angle out of range in a stream is reported and the rest
// of the system read; an orientation whose warps cannot be built fails.
TEST_F(StreamTest, OrientationsReadLeniently) {
  std::vector<std::string> streams = Streams({
      TransverseRequest("Turned", R"(, "orientation": {"type": 1, "origin": [1, 2, 3],
          "parameters": [400, null, null, null, null, null, null, null]})"),
      TransverseRequest("Flat", R"(, "orientation": {"type": 4, "origin": [1, 2, 3],
          "parameters": [0, 0, 0, 1, 0, 1, 0, 0]})"),
  });
  sClearErrTo_AP(ap_, 0);
  IPJ *turned = Read(streams[0]);
  ASSERT_NE(turned, nullptr);
  EXPECT_EQ(LastError(), 21774);
  EXPECT_EQ(turned->orientation.type, IPJ_ORIENT_DEFAULT);
  EXPECT_EQ(std::string(Def(turned).Name), "Turned");
  EXPECT_EQ(ReadIPJ(streams[1]), nullptr);
}

// The XML item dump, read back by python's ElementTree: element paths and
// item names in order, with the values of the text and long items.
TEST_F(StreamTest, XmlDump) {
  IPJ *ipj = Make(Transverse("Dump & <name>"));
  const WARP_POINT shift = {0, 0, 10, 20};
  ASSERT_EQ(sAddWarp_IPJ(ipj, warp_type::TRANS1, 1, &shift), 0);
  ASSERT_EQ(sSetPlanView_IPJ(ipj, 1, 2, 3, 45), 0);
  const std::string path = Path("ipj.xml");
  XML *xml = hCreatFile_XML(ap_, path.c_str(), 1);
  ASSERT_NE(xml, nullptr);
  ASSERT_EQ(sWriteXML_IPJ(ipj, xml), 0);
  Destr_XML(xml);
  std::vector<std::string> lines = Python(
      "import sys\n"
      "import xml.etree.ElementTree as ET\n"
      "path = open(sys.argv[1]).read().strip()\n"
      "root = ET.parse(path).getroot()\n"
      "print(root.tag)\n"
      "for child in root:\n"
      "    if child.tag == 'Item':\n"
      "        value = child.get('value') or (child.text or '').strip()\n"
      "        print('Item', child.get('name'), child.get('type') or '', value if child.get('name') in\n"
      "              ('Name', 'Proj', 'Datum', 'Ellipsoid', 'DatumTrf', 'ProjType', 'Order') else '')\n"
      "    else:\n"
      "        print(child.tag, ' '.join(item.get('name') for item in child))\n",
      {path});
  const std::vector<std::string> expected = {
      "IPJ",
      "Item Name  Dump & <name>",
      "Item Proj  Gauss-Kruger zone 7",
      "Item Datum  Pulkovo 1942",
      "Item Ellipsoid  Krassowsky 1940",
      "Item DatumTrf  Pulkovo 1942 to WGS 84 (16)",
      "Item ProjType  11",
      "Item Order  0",
      "Item Radius  ",
      "Item Eccentricity  ",
      "Item PrimeMeridian  ",
      "Item ScaleAdjust  ",
      "Item Dx  ",
      "Item Dy  ",
      "Item Dz  ",
      "Item Rx  ",
      "Item Ry  ",
      "Item Rz  ",
      "Item Parameters DoubleArray ",
      "Item ForwardWarp WARP ",
      "Item ReverseWarp WARP ",
      "Units Name Scale",
      "Orientation Type Xo Yo Zo Parameters",
  };
  EXPECT_EQ(lines, expected);
}

}  // namespace

namespace {

// The object type's rows: the seven functions of the coordinate system
// under their decorated names, in table order, each called as the store
// calls it; the browser's two slots are not the system's.
TEST_F(StreamTest, ObjectTypeRowsUnderTheirNames) {
  const StaticLinkEntry *table = pLinkTable_IPJ();
  const char *expected[] = {"@hCreatS_IPJ@4", "@sSerial_IPJ@8",     "@Destr_IPJ@4",           "@sCopy_IPJ@8",
                            "@hCreat_IPJ@4",  "@fTestHandle_IPJ@4", "@sGenDisplayText_IPJ@12"};
  const int32_t slots[] = {kObjCreateS, kObjSerial, kObjDestroy, kObjCopy, kObjCreate, kObjTest, kObjText};
  int i = 0;
  for (const char *name : expected) {
    ASSERT_NE(table[i].name, nullptr);
    EXPECT_STREQ(table[i].name, name);
    EXPECT_NE(table[i].function, nullptr) << name;
    EXPECT_EQ(table[i].function, pObjectFunction_IPJ(slots[i])) << name;
    ++i;
  }
  EXPECT_EQ(table[i].name, nullptr);
  EXPECT_EQ(pObjectFunction_IPJ(kObjImage), nullptr);
  EXPECT_EQ(pObjectFunction_IPJ(kObjActivate), nullptr);
  std::string bytes;
  IBF *file = MemoryBF(ap_, &bytes);
  const object_rows::Rows rows = object_rows::Of(table, "IPJ");
  // A system with a definition of its own comes through copy, stream and
  // display text whole.
  IPJ *ipj = Make(Transverse("row system"));
  object_rows::CheckLife(rows, ap_, file, ipj);
  file->xSeek(static_cast<int64_t>(0), 0);
  IPJ *read = Keep(static_cast<IPJ *>(rows.createS(file)));
  ASSERT_NE(read, nullptr);
  EXPECT_STREQ(Def(read).Name, "row system");
  file->Destroy();
}

}  // namespace
