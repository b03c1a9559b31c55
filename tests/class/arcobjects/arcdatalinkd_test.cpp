// Layer-document links: the stream with its layer copy against the
// independent writer (snpsht/snpsht_stream.py), the copy checked by
// python's hashlib and written again byte for byte, the choice of the file
// opened (named, beside the map, the copy, none), damaged concrete parts
// refused with no copy left, and a write with neither layer nor copy.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../snpsht/snpsht_fixture.h"
#include "../xdr/memory_bf.h"
#include "arcobjects/arcdatalinkd.h"
#include "arcobjects/arclyr.h"
#include "bf/bf.h"
#include "ipj/ipj_class.h"
#include "port/draw/draw_bitmap.h"
#include "port/draw/draw_xpd.h"
#include "snpsht/snpsht.h"
#include "sys/sys.h"
#include "xml/xml.h"

namespace {

const char kArcClassHex[] = "626681df518e94488703ab986814fe64";

// What the tests' layer documents were asked.
struct LayerLog {
  int paints = 0, saves = 0;
  double resolution = 0;
  double extent[4] = {0, 0, 100, 50};  // the layer's full extent
  bool valid = true;                   // what the layer reports of itself
} g_log;

// A layer document of the tests: it paints itself red (the left half of a
// 24-bit picture, so that the picture's sides can be told apart) and saves
// a few bytes of its own.
class TestLayer final : public IArcLYR {
public:
  static IArcLYR *Open(const char *file, IDataLinkD *, MVIEW *, const char *, const char *) {
    return sFileExist_SYS(file) ? new TestLayer : nullptr;
  }
  port::com::IUnknown *ipGetLayer() override { return nullptr; }
  int16_t bIsValid() override { return g_log.valid ? 1 : 0; }
  int16_t sReplaceContents(port::com::IUnknown *layer) override {
    if (layer) layer->Release();
    return 0;
  }
  void Destroy() override { delete this; }
  int16_t sSaveAs(const char *file) override {
    ++g_log.saves;
    std::FILE *out = std::fopen(file, "wb");
    if (!out) return 1;
    std::fputs("saved layer", out);
    std::fclose(out);
    return 0;
  }
  int16_t sGetIPJ(IIPJ *ipj) override {
    ipj->MakeWGS84();
    return 0;
  }
  int16_t sGetAOI(double *extent, IIPJ *) override {
    std::memcpy(extent, g_log.extent, sizeof g_log.extent);
    return 0;
  }
  int16_t sPaint(port::draw::Bitmap *image, const double *, IIPJ *, double resolution) override {
    ++g_log.paints;
    g_log.resolution = resolution;
    if (image->Format() == port::draw::PixelFormat::Rgb24) {
      for (int32_t y = 0; y < image->Height(); ++y)
        for (int32_t x = 0; x < image->Width() / 2; ++x) std::memcpy(image->Row(y) + 3 * x, "\x00\x00\xff", 3);
      return 0;
    }
    for (int32_t y = 0; y < image->Height(); ++y)
      for (int32_t x = 0; x < image->Width(); ++x) std::memcpy(image->Row(y) + 4 * x, "\x00\x00\xff\xff", 4);
    return 0;
  }
  int16_t bSupportIdentify() override { return 1; }
  void Identify(const double *, IIPJ *, FeatureList_DATALINKD *features) override { *features = {{u"area", {}}}; }
  void Identify(const double *, IIPJ *, double, FeatureList_DATALINKD *features) override {
    *features = {{u"point", {{u"k", u"v"}}}};
  }
};

// The host's locate call-back: counts its calls and hands back the file
// it was told to provide, if any.
struct HostFiles {
  int calls = 0;
  std::string provides;
} g_host;

void HostLocate(void *, void *, const char *, char *output, int32_t size) {
  ++g_host.calls;
  if (!g_host.provides.empty()) std::snprintf(output, static_cast<size_t>(size), "%s", g_host.provides.c_str());
}

void SetHost(LOCATEFUNC_SYS function) {
  auto *hook = static_cast<LOCATEHOOK_SYS *>(pLockProcessSlot_SYS(200));
  *hook = {function, nullptr, nullptr};
  UnlockProcessSlot_SYS(200);
  g_host = HostFiles{};
}

class ArcLinkTest : public SnapShotStreamTest {
protected:
  void SetUp() override {
    SnapShotStreamTest::SetUp();
    // Layer documents report on the shared application object: the map
    // file is read on it too.
    shared_ = hCreateSharedAP("Arc Link Test", "1");
    ASSERT_NE(shared_, nullptr);
    std::filesystem::create_directories(Path("maps"));
    // The picture's coordinate system is read through the installation's
    // tables.
    SetVar("QUARLEX2", ZOV_CS_USER_FOLDER);
    snapshot_ = Hex(Writer({R"({"snapshot": {"pixels": [2, 2], "extents": [0, 0, 10, 10], "ipj": ")" + IpjHex() +
                            R"(", "png": ")" + Hex(Writer({R"({"png": [2, 2, 5]})"})[0]) + "\"}}"})[0]);
    // Longer than one block of the layer copy, so that it goes in pieces.
    for (int64_t i = 0; i < (1 << 20) + 5000; ++i) layer_ += static_cast<char>((i * 7919 + i / 13) & 0xFF);
  }
  void TearDown() override {
    SetOpener_ARCLYR(nullptr);
    SetHost(nullptr);
    g_log = LayerLog{};
    ClearErr_AP(shared_);
    ClearHandles_AP(shared_);
    ReleaseSharedAP(shared_);
    SnapShotStreamTest::TearDown();
  }
  // A link stream with the arc part given as JSON fields.
  std::string Link(const std::string &arc, const std::string &snapshot = "") {
    return Writer({R"({"datalinkd": {"name": ")" + Hex(std::string("link") + '\0') + R"(", "concrete": ")" +
                   kArcClassHex + R"(", "snapshot": ")" + (snapshot.empty() ? snapshot_ : snapshot) +
                   R"(", "arc": {)" + arc + "}}}"})[0];
  }
  std::string NameField(const std::string &name) { return R"("name": ")" + Hex(name + '\0') + "\""; }
  // The map file holding the bytes, opened for reading on the shared
  // application object; the link read from it at offset 3.
  ArcDataLinkD *ReadMap(const std::string &bytes, int64_t *where = nullptr) {
    WriteFile(Path("maps/one.map"), "map" + bytes);
    if (file_) file_->Destroy();
    file_ = IBF::ipCreateFile(shared_, Path("maps/one.map").c_str(), kReadOnly_BF);
    EXPECT_NE(file_, nullptr);
    file_->xSeek(static_cast<int64_t>(3), 0);
    IDataLinkD *link = IDataLinkD::ipCreate(file_, nullptr, "View", "Group");
    if (where) *where = file_->xTell();
    return static_cast<ArcDataLinkD *>(link);
  }
  int16_t Newest() {
    APTLS *block = pGetTLS_AP(shared_);
    return block && block->errorCount ? block->errors[block->errorCount - 1].number : 0;
  }
  std::string ErrorList() {
    std::string out;
    APTLS *block = pGetTLS_AP(shared_);
    for (int i = 0; block && i < block->errorCount; ++i)
      out += std::to_string(block->errors[i].number) + " " + block->errors[i].function + " " + (block->errors[i].parmCount > 1 ? block->errors[i].parmValues[1] : "") + "; ";
    return out;
  }
  // The records the layer-document openings left.
  int OpeningErrors() {
    APTLS *block = pGetTLS_AP(shared_);
    int count = 0;
    for (int i = 0; block && i < block->errorCount; ++i)
      count += block->errors[i].number == 10000 || block->errors[i].number == 12002;
    return count;
  }
  std::string NewestParm() {
    APTLS *block = pGetTLS_AP(shared_);
    if (!block || !block->errorCount) return {};
    const APERRREC &record = block->errors[block->errorCount - 1];
    return record.parmCount ? record.parmValues[0] : std::string();
  }
  int Copies() {
    int count = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root_))
      if (entry.path().filename().string().find("_zovtmp.lyr") != std::string::npos) ++count;
    return count;
  }
  void Close() {
    if (file_) file_->Destroy();
    file_ = nullptr;
  }
  AP *shared_ = nullptr;
  IBF *file_ = nullptr;
  std::string snapshot_, layer_;
};

// The copy becomes a temporary file beside the map with the layer's bytes
// (python's sha256); the named file being gone, the copy is opened (no
// component: the first attempt's error stays, the second's goes); written
// again, the stream is the same; the copy goes with the link.
TEST_F(ArcLinkTest, LayerCopyRoundTrip) {
  const std::string stream = Link(NameField("gone/roads.lyr") + R"(, "layer": ")" + Hex(layer_) + "\"");
  int64_t where = 0;
  ClearErr_AP(shared_);
  // With a copy at hand the host is not asked for the layer file.
  SetHost(HostLocate);
  g_host.provides = Path("maps/one.map");
  ArcDataLinkD *link = ReadMap(stream, &where);
  ASSERT_NE(link, nullptr) << Newest();
  EXPECT_EQ(g_host.calls, 0);
  EXPECT_EQ(where, static_cast<int64_t>(3 + stream.size()));
  const std::string copy = link->pcLayerCopy();
  EXPECT_EQ(copy.rfind(Path("maps/"), 0), 0u) << copy;
  EXPECT_NE(copy.find("_zovtmp.lyr"), std::string::npos);
  WriteFile(Path("layer.bin"), layer_);
  const std::vector<std::string> digests = Python(
      "import hashlib, sys\nfor p in open(sys.argv[1]).read().split():\n"
      "    print(hashlib.sha256(open(p, 'rb').read()).hexdigest())\n",
      {copy + " " + Path("layer.bin")});
  ASSERT_EQ(digests.size(), 2u);
  EXPECT_EQ(digests[0], digests[1]);
  EXPECT_EQ(link->bIsValid(), 0);
  EXPECT_STREQ(link->pcLayerName(), "");
  EXPECT_EQ(OpeningErrors(), 1) << ErrorList();
  EXPECT_EQ(Newest(), 10000);

  // Written again: the name the link now refers to (none: the copy was
  // opened) and the same copy.
  const std::string again = Link(NameField("") + R"(, "layer": ")" + Hex(layer_) + "\"");
  std::string written;
  IBF *out = MemoryBF(shared_, &written);
  ASSERT_EQ(link->sSerial(out), 0) << Newest();
  EXPECT_EQ(Hex(Unstamped(written)), Hex(Unstamped(again)));
  out->Destroy();
  link->Destroy();
  Close();
  EXPECT_FALSE(Exists(copy));
  EXPECT_EQ(Copies(), 0);
}

// Which file is opened, told by what the component-less opening leaves:
// 10000 for a file that exists, 12002 naming the one that does not.  With
// no copy, a layer file found neither as named nor beside the map is asked
// of the host's locate call-back (once); what it hands back is opened when
// that file exists.
TEST_F(ArcLinkTest, FileChoice) {
  WriteFile(Path("maps/roads.lyr"), "layer");
  struct Case {
    std::string arc;
    int16_t error;
    std::string parm;
    LOCATEFUNC_SYS host;
    std::string provides;
    int calls;
  } cases[] = {
      {NameField(Path("maps/roads.lyr")), 10000, "Opening ArcGIS document", HostLocate, "", 0},
      {NameField("./roads.lyr"), 10000, "Opening ArcGIS document", HostLocate, "", 0},  // beside the map
      {NameField("./absent.lyr"), 12002, "", nullptr, "", 0},                           // neither file nor copy
      {NameField("/moved/roads.lyr"), 10000, "Opening ArcGIS document", HostLocate, Path("maps/roads.lyr"), 1},
      {NameField("/moved/roads.lyr"), 12002, "", HostLocate, "", 1},                // the host finds nothing
      {NameField("/moved/roads.lyr"), 12002, "", HostLocate, "/moved/other.lyr", 1},  // nor a file that exists
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arc + " " + c.provides);
    ClearErr_AP(shared_);
    SetHost(c.host);
    g_host.provides = c.provides;
    ArcDataLinkD *link = ReadMap(Link(c.arc));
    ASSERT_NE(link, nullptr) << Newest();
    EXPECT_EQ(g_host.calls, c.calls);
    EXPECT_EQ(Newest(), c.error);
    EXPECT_EQ(NewestParm(), c.parm);
    EXPECT_EQ(link->bIsValid(), 0);
    // Without a layer and without a copy nothing can be written.
    std::string written = "ab";
    IBF *out = MemoryBF(shared_, &written);
    out->xSeek(static_cast<int64_t>(2), 0);
    EXPECT_EQ(link->sSerial(out), 1);
    EXPECT_EQ(out->xTell(), 2);
    out->Destroy();
    link->Destroy();
  }
  Close();
}

// Concrete parts that cannot be right: 25301 "ArcDataLinkD", the file back
// where it was, no copy left; a snapshot that cannot be read: no link.
TEST_F(ArcLinkTest, DamagedPartsAreRefused) {
  const std::string layer = R"(, "layer": "0102030405")";
  const std::vector<std::string> arcs = {
      NameField("a.lyr") + R"(, "count": 0)" + layer,
      NameField("a.lyr") + R"(, "count": 1041)" + layer,
      NameField("a.lyr") + R"(, "count": 900)" + layer,
      R"("name": "616263")" + layer,
      NameField("a.lyr") + R"(, "layer": "0102", "size": -1)",
      NameField("a.lyr") + R"(, "layer": "0102", "size": 3)",
      NameField("a.lyr") + R"(, "layer": "0102", "size": 9223372036854775807)",
  };
  for (const std::string &arc : arcs) {
    SCOPED_TRACE(arc);
    ClearErr_AP(shared_);
    int64_t where = 0;
    EXPECT_EQ(ReadMap(Link(arc), &where), nullptr);
    EXPECT_EQ(where, 3);
    EXPECT_EQ(Newest(), 25301);
    EXPECT_EQ(NewestParm(), "ArcDataLinkD");
    EXPECT_EQ(Copies(), 0);
  }
  ClearErr_AP(shared_);
  int64_t where = 0;
  EXPECT_EQ(ReadMap(Link(NameField("a.lyr") + layer, Hex(std::string("junk"))), &where), nullptr);
  EXPECT_EQ(where, 3);
  EXPECT_EQ(Copies(), 0);
  Close();
}

// With a layer document open: the link answers from it, paints into its
// cache once per extent, pixel size and resolution (renders above 16,000,000
// bytes are not kept), writes a fresh save of the layer and reports it.
TEST_F(ArcLinkTest, OpenLayerRendersThroughItsCache) {
  SetOpener_ARCLYR(&TestLayer::Open);
  WriteFile(Path("maps/roads.lyr"), "layer");
  ArcDataLinkD *link = ReadMap(Link(NameField(Path("maps/roads.lyr"))));
  ASSERT_NE(link, nullptr) << Newest();
  ASSERT_EQ(link->bIsValid(), 1);
  EXPECT_EQ(link->bSupportGetFeatureAttributes(), 1);
  IIPJ *ipj = IIPJ::ipCreate();
  FeatureList_DATALINKD features;
  const double point[2] = {1, 2};
  link->GetFeatureAttributesFromPoint(point, ipj, 3, &features);
  ASSERT_EQ(features.size(), 1u);
  EXPECT_EQ(features[0].name, u"point");

  struct Case {
    int32_t width, height;
    double layer[4];
    int paints;  // after two renders
  } cases[] = {
      {200, 100, {0, 0, 100, 50}, 1},
      {2000, 2000, {0, 0, 100, 100}, 1},  // 16,000,000 bytes: kept
      {2001, 2000, {0, 0, 100, 100}, 2},  // dropped after each render
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.width);
    g_log.paints = 0;
    std::memcpy(g_log.extent, c.layer, sizeof c.layer);
    port::draw::Status status;
    auto target = port::draw::Xpd::Create(port::draw::Xpd::Kind::Image, "", c.width, c.height, c.layer, 0xFF000000u,
                                          &status);
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(link->sRenderXPD(target.get(), ipj, -1.0e32), 0) << Newest();
    EXPECT_EQ(g_log.resolution, 96.0) << "the device's resolution";
    ASSERT_EQ(link->sRenderXPD(target.get(), ipj, -1.0e32), 0);
    EXPECT_EQ(g_log.paints, c.paints);
    ASSERT_EQ(target->Finish(), port::draw::Status::Ok);
    EXPECT_EQ(target->Picture()->GetPixel(c.width / 2, c.height / 2), 0xFFFF0000u);
  }
  // Another resolution paints again.
  g_log.paints = 0;
  port::draw::Status status;
  auto target = port::draw::Xpd::Create(port::draw::Xpd::Kind::Image, "", 200, 100, g_log.extent, 0, &status);
  ASSERT_EQ(link->sRenderXPD(target.get(), ipj, 150), 0);
  ASSERT_EQ(link->sRenderXPD(target.get(), ipj, 150), 0);
  EXPECT_EQ(g_log.paints, 1);
  EXPECT_EQ(g_log.resolution, 150);

  // Written: the layer saved afresh as the second block, no file left.
  std::string written;
  IBF *out = MemoryBF(shared_, &written);
  ASSERT_EQ(link->sSerial(out), 0) << Newest();
  EXPECT_EQ(g_log.saves, 1);
  EXPECT_EQ(Hex(Unstamped(written)),
            Hex(Unstamped(Link(NameField(Path("maps/roads.lyr")) + R"(, "layer": ")" + Hex("saved layer") + "\""))));
  EXPECT_EQ(Copies(), 0);
  out->Destroy();

  // The report holds the layer's element with its extent.
  const std::string path = Path("link.xml");
  XML *xml = hCreatFile_XML(shared_, path.c_str(), 1);
  ASSERT_EQ(link->sWriteXML(xml), 0);
  Destr_XML(xml);
  const std::vector<std::string> items = Python(
      "import sys\nfrom lxml import etree\ndoc = etree.parse(open(sys.argv[1]).read().strip())\n"
      "print(' '.join(i.get('value') for i in doc.xpath('/DataLinkD/ArcDataLinkD/Item')),"
      " len(doc.xpath('/DataLinkD/ArcDataLinkD/IPJ')))\n",
      {path});
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0], "0 0 100 100 1");

  // A replaced layer drops the name the link refers to; the reference
  // given is released.
  struct Given : port::com::IUnknown {
    port::com::HRESULT QueryInterface(const port::com::GUID &, void **) override { return port::com::kE_NOINTERFACE; }
    uint32_t AddRef() override { return ++count; }
    uint32_t Release() override { return --count; }
    uint32_t count = 1;
  } given;
  EXPECT_EQ(link->sReplaceContents(&given), 0);
  EXPECT_EQ(given.count, 0u);
  EXPECT_STREQ(link->pcLayerName(), "");
  ipj->Destroy();
  link->Destroy();
  Close();
}

// A link whose layer opens and is valid refreshes its snapshot from it:
// status 0, one paint at the screen's 96 dots per inch, and a new snapshot
// of the layer's extent, 1024 pixels on the side that gets them whole.  Its
// PNG, read by GDAL, has that size, the layer's red left half over white,
// the georeference of the extent (north up) and the layer's system
// (geographic WGS 84).  The link written with it reads back with it.  A
// layer without width makes no snapshot: status 1, no error, the old one
// kept.
TEST_F(ArcLinkTest, RefreshMakesASnapshotOfTheOpenLayer) {
  SetOpener_ARCLYR(&TestLayer::Open);
  WriteFile(Path("maps/roads.lyr"), "layer");
  const struct {
    double extent[4];
    int32_t pixelsX, pixelsY;
  } cases[] = {
      {{0, 0, 100, 50}, 1024, 512},
      {{10, 20, 160, 120}, 1536, 1024},
      {{-5.5, 40.25, 94.5, 240.25}, 1024, 2048},
  };
  std::string pictures;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.pixelsX);
    std::memcpy(g_log.extent, c.extent, sizeof c.extent);
    ClearErr_AP(shared_);
    ArcDataLinkD *link = ReadMap(Link(NameField(Path("maps/roads.lyr"))));
    ASSERT_NE(link, nullptr) << ErrorList();
    ASSERT_EQ(link->bIsValid(), 1);
    ISnapShot *old = link->ipGetSnapShot();
    g_log.paints = 0;
    ASSERT_EQ(link->sRefreshSnapShot(), 0) << ErrorList();
    EXPECT_EQ(sNumErrors_AP(shared_), 0) << ErrorList();
    EXPECT_EQ(g_log.paints, 1);
    EXPECT_EQ(g_log.resolution, 96.0);
    ISnapShot *fresh = link->ipGetSnapShot();
    ASSERT_NE(fresh, old);
    int32_t x = 0, y = 0;
    fresh->GetPixels(&x, &y);
    EXPECT_EQ(x, c.pixelsX);
    EXPECT_EQ(y, c.pixelsY);
    double extents[4];
    ASSERT_EQ(fresh->sGetExtents(extents), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(extents[i], c.extent[i]) << i;
    std::string png = fresh->pcGetImageName();
    png = png.substr(0, png.find(kImageDecoration_SNPSHT));
    const std::vector<std::string> read = Python(
        "import sys\nfrom osgeo import gdal, osr\ngdal.UseExceptions()\n"
        "d = gdal.Open(open(sys.argv[1]).read().strip())\n"
        "s = osr.SpatialReference(wkt=d.GetProjection())\n"
        "a = d.ReadAsArray()\n"
        "w, h = d.RasterXSize, d.RasterYSize\n"
        "print(w, h, d.RasterCount, ' '.join('%.17g' % v for v in d.GetGeoTransform()))\n"
        "print(s.IsGeographic(), s.GetAttrValue('DATUM'), s.GetSemiMajor(), s.GetInvFlattening())\n"
        "print(*[tuple(int(b) for b in a[:, r, c]) for r, c in ((0, 0), (h - 1, w // 2 - 1), (0, w // 2), (h - 1, w - 1))])\n",
        {png});
    ASSERT_EQ(read.size(), 3u);
    // Square cells across the width, the top edge at the bottom plus the
    // picture's height in cells.
    const double cell = (c.extent[2] - c.extent[0]) / c.pixelsX;
    const double geo[6] = {c.extent[0], cell, 0, c.extent[1] + cell * c.pixelsY, 0, -cell};
    std::string expected = std::to_string(c.pixelsX) + " " + std::to_string(c.pixelsY) + " 3";
    for (double v : geo) {
      char text[40];
      std::snprintf(text, sizeof text, " %.17g", v);
      expected += text;
    }
    EXPECT_EQ(read[0], expected);
    EXPECT_EQ(read[1], "1 WGS_1984 6378137.0 298.257223563");
    EXPECT_EQ(read[2], "(255, 0, 0) (255, 0, 0) (255, 255, 255) (255, 255, 255)");

    // Written with the new snapshot, the link reads back with it.
    std::string written;
    IBF *out = MemoryBF(shared_, &written);
    ASSERT_EQ(link->sSerial(out), 0) << ErrorList();
    out->Destroy();
    link->Destroy();
    ArcDataLinkD *again = ReadMap(written);
    ASSERT_NE(again, nullptr) << ErrorList();
    again->ipGetSnapShot()->GetPixels(&x, &y);
    EXPECT_EQ(x, c.pixelsX);
    EXPECT_EQ(y, c.pixelsY);
    again->Destroy();
    Close();
  }

  // No width: nothing painted, no error, the old snapshot stays.
  const double flat[4] = {0, 0, 0, 50};
  std::memcpy(g_log.extent, flat, sizeof flat);
  ClearErr_AP(shared_);
  ArcDataLinkD *link = ReadMap(Link(NameField(Path("maps/roads.lyr"))));
  ASSERT_NE(link, nullptr);
  ISnapShot *old = link->ipGetSnapShot();
  g_log.paints = 0;
  EXPECT_EQ(link->sRefreshSnapShot(), 1);
  EXPECT_EQ(link->ipGetSnapShot(), old);
  EXPECT_EQ(g_log.paints, 0);
  EXPECT_EQ(sNumErrors_AP(shared_), 0) << ErrorList();
  link->Destroy();
  Close();
}

// A layer that opens but does not report itself valid: 31907 with the file
// (none for the platform's temporary copies), the view and the group the
// link was read for ("<unknown>" when not given); the link works from its
// snapshot, and a refresh changes nothing.
TEST_F(ArcLinkTest, AnInvalidLayerIsReportedWithItsNames) {
  SetOpener_ARCLYR(&TestLayer::Open);
  g_log.valid = false;
  WriteFile(Path("maps/roads.lyr"), "layer");
  WriteFile(Path("maps/copy_zovtmp.lyr"), "layer");
  const struct {
    std::string file;
    const char *view, *group;
    std::string parms[3];
  } cases[] = {
      {Path("maps/roads.lyr"), "View", "Group", {Path("maps/roads.lyr"), "View", "Group"}},
      {Path("maps/copy_zovtmp.lyr"), "View", "Group", {"", "View", "Group"}},
      {Path("maps/roads.lyr"), nullptr, nullptr, {Path("maps/roads.lyr"), "<unknown>", "<unknown>"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    WriteFile(Path("maps/one.map"), "map" + Link(NameField(c.file)));
    Close();
    file_ = IBF::ipCreateFile(shared_, Path("maps/one.map").c_str(), kReadOnly_BF);
    ASSERT_NE(file_, nullptr);
    file_->xSeek(static_cast<int64_t>(3), 0);
    ClearErr_AP(shared_);
    auto *link = static_cast<ArcDataLinkD *>(IDataLinkD::ipCreate(file_, nullptr, c.view, c.group));
    ASSERT_NE(link, nullptr) << ErrorList();
    ASSERT_EQ(Newest(), 31907) << ErrorList();
    APTLS *block = pGetTLS_AP(shared_);
    const APERRREC &record = block->errors[block->errorCount - 1];
    ASSERT_EQ(record.parmCount, 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_STREQ(record.parmNames[i], ("%" + std::to_string(i + 1)).c_str());
      EXPECT_EQ(record.parmValues[i], c.parms[i]) << i;
    }
    EXPECT_EQ(link->bIsValid(), 0);
    ISnapShot *old = link->ipGetSnapShot();
    g_log.paints = 0;
    EXPECT_EQ(link->sRefreshSnapShot(), 0);
    EXPECT_EQ(link->ipGetSnapShot(), old);
    EXPECT_EQ(g_log.paints, 0);
    link->Destroy();
  }
  Close();
}

}  // namespace
