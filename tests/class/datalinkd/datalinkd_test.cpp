// Data links: the "DataLinkD" stream against an independent python writer
// (snpsht/snpsht_stream.py) with a concrete class of the test registered,
// rewritten byte for byte; damaged streams refused with the byte file back;
// the fall-back on the snapshot while the source is unusable; the report
// read by python3-lxml; writing a link that has no snapshot.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../snpsht/snpsht_fixture.h"
#include "datalinkd/datalinkd.h"
#include "ipj/ipj_class.h"
#include "port/draw/draw_xpd.h"
#include "snpsht/snpsht.h"
#include "sr/sr.h"
#include "xml/xml.h"

namespace {

constexpr port::com::GUID kTestClass = {0x0D5E7A11, 0x1234, 0x4ABC, {0x81, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}};
// The identifier as the record holds it.
const char kTestClassHex[] = "117a5e0d3412bc4a8102030405060708";

// What the test's source does: whether it is usable, the snapshot stream
// it gives when asked for one, the features it finds and what it was asked.
struct Source {
  bool valid = false;
  std::string snapshot;
  FeatureList_DATALINKD features;
  double point[2] = {0, 0};
  double radius = 0;
  int renders = 0;
  AP *ap = nullptr;
} g_source;

// A concrete link whose part is one int32 after the snapshot.
class TestLink : public DataLinkD {
public:
  TestLink(SR *stream, IBF *bf, MVIEW *view) : DataLinkD("TestLink", stream, bf, view) {
    if (!Failed() && (bf->sRead(&payload_, 4) != 0 || sEndReadBlock_SR(stream_) != 0)) word_ = 1;
  }
  static DataLinkD *Make(SR *stream, IBF *bf, MVIEW *view, const char *, const char *) {
    return new TestLink(stream, bf, view);
  }
  int32_t Payload() const { return payload_; }
  void DropSnapShot() {
    snapshot_->Destroy();
    snapshot_ = nullptr;
  }

  int16_t bSupportGetFeatureAttributes() override { return 1; }
  void GetFeatureAttributesFromPoint(const double *point, IIPJ *, double radius, FeatureList_DATALINKD *list) override {
    list->clear();
    g_source.point[0] = point[0], g_source.point[1] = point[1], g_source.radius = radius;
    if (g_source.valid) *list = g_source.features;
  }
  void GetFeatureAttributesFromExtents(const double *, IIPJ *, FeatureList_DATALINKD *list) override { list->clear(); }

protected:
  void GetClassID(port::com::GUID *id) override { *id = kTestClass; }
  int16_t bSubIsValid() override { return g_source.valid ? 1 : 0; }
  int16_t sSubSerial(IBF *bf) override { return bf->sWrite(&payload_, 4) != 0 || sEndWriteBlock_SR(stream_) != 0; }
  int16_t sSubGetIPJ(IIPJ *ipj) override {
    ipj->MakeWGS84();
    return 0;
  }
  int16_t sSubGetAOI(double *extent, IIPJ *) override {
    const double source[4] = {-20, 10, 80, 50};
    std::memcpy(extent, source, sizeof source);
    return 0;
  }
  int16_t sSubRenderXPD(port::draw::Xpd *, IIPJ *, double) override {
    ++g_source.renders;
    return 0;
  }
  ISnapShot *ipSubGetSnapShot() override {
    if (g_source.snapshot.empty()) return nullptr;
    std::string bytes = g_source.snapshot;
    IBF *file = MemoryBF(g_source.ap, &bytes);
    ISnapShot *snapshot = ISnapShot::ipCreate(file);
    file->Destroy();
    return snapshot;
  }
  int16_t sSubWriteXML(XML *xml) override {
    WriteFullStartTag_XML(xml, "TestLink");
    WriteItemLong_XML(xml, "Payload", payload_);
    WriteEndTag_XML(xml, "TestLink");
    return 0;
  }

private:
  int32_t payload_ = 0;
};

class DataLinkTest : public SnapShotStreamTest {
protected:
  void SetUp() override {
    SnapShotStreamTest::SetUp();
    RegisterClass_DATALINKD(kTestClass, &TestLink::Make);
    g_source = Source{};
    g_source.ap = ap_;
    ipj_ = IpjHex();
    png_ = Writer({R"({"png": [5, 2, 21]})"})[0];
  }
  void TearDown() override {
    RegisterClass_DATALINKD(kTestClass, nullptr);
    g_source = Source{};
    SnapShotStreamTest::TearDown();
  }
  // The hex of a snapshot stream over the extents.
  std::string SnapShotHex(const std::string &extents = "[0, 0, 100, 40]") {
    return Hex(Writer({R"({"snapshot": {"pixels": [5, 2], "extents": )" + extents + R"(, "ipj": ")" + ipj_ +
                       R"(", "png": ")" + Hex(png_) + "\"}}"})[0]);
  }
  // A link stream: the name's hex (zero included), the snapshot's hex and
  // the concrete part, with further fields of the request.
  std::string LinkRequest(const std::string &name, const std::string &snapshot, const std::string &more = "",
                          const std::string &concrete = kTestClassHex) {
    return R"({"datalinkd": {"name": ")" + name + R"(", "concrete": ")" + concrete + R"(", "snapshot": ")" +
           snapshot + R"(", "sub": "2a000000")" + more + "}}";
  }
  TestLink *Read(const std::string &bytes) {
    bytes_ = bytes;
    Rewind();
    return static_cast<TestLink *>(IDataLinkD::ipCreate(bf_, nullptr, "View", "Group"));
  }
  std::string Report(IDataLinkD *link) {
    const std::string path = Path("link.xml");
    XML *xml = hCreatFile_XML(ap_, path.c_str(), 1);
    EXPECT_NE(xml, nullptr);
    EXPECT_EQ(link->sWriteXML(xml), 0);
    Destr_XML(xml);
    return path;
  }
  // The report through XPath: header items, the concrete element, the
  // query's attributes and the features.
  std::vector<std::string> Query(const std::string &path) {
    const std::string script =
        "import sys\nfrom lxml import etree\n"
        "doc = etree.parse(open(sys.argv[1]).read().strip())\n"
        "print(doc.xpath('string(/DataLinkD/Header/Item[@name=\"LinkName\"]/@value)'))\n"
        "print(doc.xpath('string(/DataLinkD/Header/Item[@name=\"ValidLink\"]/@value)'))\n"
        "print(len(doc.xpath('/DataLinkD/SnapShot')), len(doc.xpath('/DataLinkD/TestLink')))\n"
        "t = doc.xpath('/DataLinkD/AttributesFromPointTest')[0]\n"
        "print(t.get('testx'), t.get('testy'), t.get('radius'), t.get('foundfeatures'))\n"
        "print(';'.join(f.get('name') + ':' + f.get('numfields') + ':' + ','.join(a.get('name') + '=' + "
        "a.get('value') for a in f.xpath('Attribute')) for f in t.xpath('Features/Feature')) or '-')\n";
    return Python(script, {path});
  }
  std::string ipj_, png_;
};

// A link as python writes it reads with its name, snapshot and concrete
// part, and is written again byte for byte (a newer writer's bytes after
// the block too); an empty name is one zero byte.
TEST_F(DataLinkTest, StreamEqualsTheIndependentWriterAndRewritesAlike) {
  const std::string snapshot = SnapShotHex();
  const std::vector<std::string> streams = Writer({
      LinkRequest(Hex(std::string("/maps/roads.lyr") + '\0'), snapshot, R"(, "after": "feedface")"),
      LinkRequest("00", snapshot),
  });
  const char *names[] = {"/maps/roads.lyr", ""};
  for (size_t i = 0; i < streams.size(); ++i) {
    SCOPED_TRACE(i);
    TestLink *link = Read(streams[i]);
    ASSERT_NE(link, nullptr) << LastError() << " " << LastMessage();
    EXPECT_EQ(bf_->xTell(), static_cast<int64_t>(streams[i].size()));
    EXPECT_STREQ(link->pcGetLinkName(), names[i]);
    EXPECT_EQ(link->Payload(), 42);
    ASSERT_NE(link->ipGetSnapShot(), nullptr);
    int32_t px = 0, py = 0;
    link->ipGetSnapShot()->GetPixels(&px, &py);
    EXPECT_EQ(px, 5);
    EXPECT_EQ(py, 2);
    std::string again;
    IBF *out = MemoryBF(ap_, &again);
    ASSERT_EQ(link->sSerial(out), 0) << LastError() << " " << LastMessage();
    EXPECT_EQ(Hex(Unstamped(again)), Hex(Unstamped(streams[i])));
    out->Destroy();
    link->Destroy();
  }
}

// Streams no link comes from: null, 25301 with "DataLinkD" (or the
// snapshot's own record), the byte file back behind other bytes.
TEST_F(DataLinkTest, DamagedStreamsAreRefused) {
  const std::string snapshot = SnapShotHex();
  const std::string name = Hex(std::string("a.lyr") + '\0');
  struct Case {
    std::string request;
    const char *kind;
  };
  const std::vector<Case> cases = {
      {LinkRequest(name, snapshot, R"(, "marker": 1)"), "DataLinkD"},
      {LinkRequest(name, snapshot, R"(, "guid": "00000000000000000000000000000000")"), "DataLinkD"},
      {LinkRequest(name, snapshot, "", "00112233445566778899aabbccddeeff"), "DataLinkD"},
      {LinkRequest(name, snapshot, R"(, "count": 0)"), "DataLinkD"},
      {LinkRequest(name, snapshot, R"(, "count": -5)"), "DataLinkD"},
      {LinkRequest(Hex(std::string(1041, 'n')), snapshot), "DataLinkD"},
      {LinkRequest(name, snapshot, R"(, "count": 100000)"), "DataLinkD"},
      {LinkRequest("616263", snapshot), "DataLinkD"},  // no terminating zero
      {LinkRequest(name, Hex(std::string("junk"))), "SnapShot"},
  };
  std::vector<std::string> requests;
  for (const Case &c : cases) requests.push_back(c.request);
  const std::vector<std::string> streams = Writer(requests);
  for (size_t i = 0; i < streams.size(); ++i) {
    SCOPED_TRACE(i);
    bytes_ = "pre" + streams[i];
    bf_->xSeek(static_cast<int64_t>(3), 0);
    sClearErrTo_AP(ap_, 0);
    EXPECT_EQ(IDataLinkD::ipCreate(bf_, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(LastError(), 25301);
    EXPECT_EQ(LastParm("%1"), cases[i].kind);
    EXPECT_EQ(bf_->xTell(), 3);
  }
  // A payload that is no serial stream at all.
  bytes_ = std::string(64, '\x01');
  Rewind();
  sClearErrTo_AP(ap_, 0);
  EXPECT_EQ(IDataLinkD::ipCreate(bf_, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(LastError(), 25301);
  EXPECT_EQ(bf_->xTell(), 0);
}

// A source that cannot be used: coordinate system, extent and drawing come
// from the snapshot; the report says "False", leaves the concrete element
// out and finds nothing at the centre.  Usable, the source answers, and a
// 100 × 40 extent gives radius 4 at its centre.
TEST_F(DataLinkTest, SnapShotStandsInForAnUnusableSource) {
  TestLink *link = Read(Writer({LinkRequest(Hex(std::string("roads.lyr") + '\0'), SnapShotHex("[0, 0, 100, 40]"))})[0]);
  ASSERT_NE(link, nullptr) << LastError() << " " << LastMessage();
  EXPECT_EQ(link->bIsValid(), 0);
  IIPJ *ipj = IIPJ::ipCreate();
  ASSERT_EQ(link->sGetIPJ(ipj), 0);
  EXPECT_EQ(fCompare_IPJ(ipj->hIPJ(), link->ipGetSnapShot()->ipGetIPJ()->hIPJ(), 0), 1);
  double extent[4];
  ASSERT_EQ(link->sGetAOI(extent, ipj), 0);
  EXPECT_EQ(extent[2], 100);
  EXPECT_EQ(extent[3], 40);
  const double world[4] = {0, 0, 100, 40};
  port::draw::Status status;
  auto target = port::draw::Xpd::Create(port::draw::Xpd::Kind::Image, "", 100, 40, world, 0xFF000000u, &status);
  ASSERT_EQ(link->sRenderXPD(target.get(), ipj, 96), 0) << LastError() << " " << LastMessage();
  ASSERT_EQ(target->Finish(), port::draw::Status::Ok);
  EXPECT_NE(target->Picture()->GetPixel(10, 10), 0xFF000000u) << "the snapshot was drawn";
  EXPECT_EQ(g_source.renders, 0);
  std::vector<std::string> report = Query(Report(link));
  ASSERT_EQ(report.size(), 5u);
  EXPECT_EQ(report[0], "./roads.lyr");
  EXPECT_EQ(report[1], "False");
  EXPECT_EQ(report[2], "1 0");
  EXPECT_EQ(report[3], "50 20 4 0");
  EXPECT_EQ(report[4], "-");

  // Usable: the source's own answers, its element, its features.
  g_source.valid = true;
  g_source.features = {{u"Road 1", {{u"Kind", u"Straße"}, {u"Lanes", u"2"}}}, {u"Road 2", {}}};
  ASSERT_EQ(link->sGetAOI(extent, ipj), 0);
  EXPECT_EQ(extent[0], -20);
  ASSERT_EQ(link->sRenderXPD(target.get(), ipj, 96), 0);
  EXPECT_EQ(g_source.renders, 1);
  report = Query(Report(link));
  ASSERT_EQ(report.size(), 5u);
  EXPECT_EQ(report[1], "True");
  EXPECT_EQ(report[2], "1 1");
  EXPECT_EQ(report[3], "30 30 4 2");
  EXPECT_EQ(report[4], "Road 1:2:Kind=Straße,Lanes=2;Road 2:0:");
  EXPECT_EQ(g_source.radius, 4);
  ipj->Destroy();
  link->Destroy();
}

// A link without a snapshot is not written while its source cannot give
// one (1, the byte file where it was); a refresh that gets none keeps the
// old snapshot; one that gets one is written.
TEST_F(DataLinkTest, WritingNeedsASnapShot) {
  const std::string snapshot = SnapShotHex();
  TestLink *link = Read(Writer({LinkRequest(Hex(std::string("x.lyr") + '\0'), snapshot)})[0]);
  ASSERT_NE(link, nullptr) << LastError() << " " << LastMessage();
  g_source.valid = true;
  ISnapShot *old = link->ipGetSnapShot();
  EXPECT_EQ(link->sRefreshSnapShot(), 1);
  EXPECT_EQ(link->ipGetSnapShot(), old);
  link->DropSnapShot();
  g_source.valid = false;
  std::string out;
  IBF *file = MemoryBF(ap_, &out);
  ASSERT_EQ(file->sWrite("abc", 3), 0);
  sClearErrTo_AP(ap_, 0);
  EXPECT_EQ(link->sSerial(file), 1);
  EXPECT_EQ(file->xTell(), 3);
  EXPECT_EQ(LastError(), 10000);

  g_source.valid = true;
  g_source.snapshot = Unhex(snapshot);
  ASSERT_EQ(link->sSerial(file), 0) << LastError() << " " << LastMessage();
  ASSERT_NE(link->ipGetSnapShot(), nullptr);
  file->Destroy();
  link->Destroy();
  TestLink *back = Read(out.substr(3));
  ASSERT_NE(back, nullptr) << LastError() << " " << LastMessage();
  EXPECT_STREQ(back->pcGetLinkName(), "x.lyr");
  back->Destroy();
}

}  // namespace
