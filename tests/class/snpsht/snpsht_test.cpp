// Snapshots: the "SnapShot" stream against an independent python writer
// (snpsht_stream.py, with the coordinate system from ipj/ipj_stream.py),
// rewritten byte for byte; the extracted PNG checked by pngcheck; damaged
// streams refused with the byte file back and no PNG left; the XML report
// read by python3-lxml; drawing into the image target, in another
// coordinate system against gdalwarp; the pixel sizing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "img/img.h"
#include "ipj/ipj.h"
#include "ipj/ipj_class.h"
#include "port/draw/draw_codec.h"
#include "port/draw/draw_xpd.h"
#include "snpsht/snpsht.h"
#include "sys/sys.h"
#include "snpsht_fixture.h"
#include "xml/xml.h"

namespace {

class SnapShotTest : public SnapShotStreamTest {
protected:
  // A snapshot stream request over the PNG's hex with the extra fields.
  static std::string Request(const std::string &ipj, const std::string &png, const std::string &more,
                             const std::string &pixels = "[4, 3]",
                             const std::string &extents = "[1000.5, 2000.25, 1400.5, 2300.25]") {
    return R"({"snapshot": {"pixels": )" + pixels + R"(, "extents": )" + extents + R"(, "ipj": ")" + ipj +
           R"(", "png": ")" + png + "\"" + more + "}}";
  }
  ISnapShot *ReadFrom(const std::string &bytes) {
    bytes_ = bytes;
    Rewind();
    return ISnapShot::ipCreate(bf_);
  }
  static std::string FileOf(const char *decorated) {
    std::string name = decorated;
    return name.substr(0, name.find("(IMG;"));
  }
  // The temporary PNG files in the test's folder.
  int TempPngs() {
    int count = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root_))
      if (entry.path().filename().string().find("_zovtmp.png") != std::string::npos) ++count;
    return count;
  }
};

// A stream as python writes it reads with its sizes, extents and PNG bytes;
// written again it is the same stream byte for byte (a newer writer's
// bytes after the block included); the PNG passes pngcheck and goes with
// the snapshot; a second reading makes a PNG of another name.
TEST_F(SnapShotTest, StreamEqualsTheIndependentWriterAndRewritesAlike) {
  const std::string ipj = IpjHex();
  const std::string png = Writer({R"({"png": [4, 3, 7]})"})[0];
  const std::string stream = Writer({Request(ipj, Hex(png), R"(, "after": "0a0b0c")")})[0];
  ISnapShot *snapshot = ReadFrom(stream);
  ASSERT_NE(snapshot, nullptr) << LastError() << " " << LastMessage();
  EXPECT_EQ(bf_->xTell(), static_cast<int64_t>(stream.size()));
  int32_t px = 0, py = 0;
  snapshot->GetPixels(&px, &py);
  EXPECT_EQ(px, 4);
  EXPECT_EQ(py, 3);
  double extents[4];
  EXPECT_EQ(snapshot->sGetExtents(extents), 0);
  EXPECT_EQ(extents[0], 1000.5);
  EXPECT_EQ(extents[1], 2000.25);
  EXPECT_EQ(extents[2], 1400.5);
  EXPECT_EQ(extents[3], 2300.25);
  const std::string name = snapshot->pcGetImageName();
  EXPECT_NE(name.find("_zovtmp.png(IMG;t=png;DUMMY=255,255,255)"), std::string::npos) << name;
  const std::string file = FileOf(snapshot->pcGetImageName());
  EXPECT_EQ(ReadFile(file), png);
  EXPECT_EQ(std::system(("pngcheck -q " + file + " >/dev/null").c_str()), 0);

  std::string again;
  IBF *out = MemoryBF(ap_, &again);
  ASSERT_EQ(snapshot->sSerial(out), 0);
  EXPECT_EQ(Hex(Unstamped(again)), Hex(Unstamped(stream)));

  ISnapShot *second = ReadFrom(again);
  ASSERT_NE(second, nullptr) << LastError() << " " << LastMessage();
  EXPECT_NE(FileOf(second->pcGetImageName()), file);
  EXPECT_EQ(ReadFile(FileOf(second->pcGetImageName())), png);
  second->Destroy();
  out->Destroy();
  snapshot->Destroy();
  EXPECT_FALSE(Exists(file));
  EXPECT_EQ(TempPngs(), 0);
}

// The picture is placed where the snapshot says: opened again as an image
// it has the snapshot's projection, square cells across its width and the
// centre of its first cell half a cell inside the corner; destroying the
// snapshot leaves neither the picture nor its georeference behind.
TEST_F(SnapShotTest, ThePictureCarriesTheSnapshotsPlacement) {
  const std::string ipj = IpjHex();
  const std::string png = Writer({R"({"png": [4, 3, 7]})"})[0];
  ISnapShot *snapshot = ReadFrom(Writer({Request(ipj, Hex(png), "")})[0]);
  ASSERT_NE(snapshot, nullptr) << LastError() << " " << LastMessage();
  const std::string file = FileOf(snapshot->pcGetImageName());
  IMG *img = hCreatFile_IMG(ap_, -32767, snapshot->pcGetImageName(), 0);
  ASSERT_NE(img, nullptr) << LastError() << " " << LastMessage();
  IMG_INFO info{};
  ASSERT_EQ(sGetInfo_IMG(img, &info), 0);
  EXPECT_DOUBLE_EQ(info.dx, 100.0);
  EXPECT_DOUBLE_EQ(info.dy, 100.0);
  EXPECT_DOUBLE_EQ(info.x0, 1050.5);
  EXPECT_DOUBLE_EQ(info.y0, 2050.25);
  EXPECT_EQ(info.rotation, 0.0);
  IPJ *placed = hCreat_IPJ(ap_);
  ASSERT_EQ(sGetIPJ_IMG(img, placed), 0);
  char name[256] = "";
  GetName_IPJ(placed, 0, name, sizeof name);
  EXPECT_NE(std::strstr(name, "Gauss-Kruger zone 7"), nullptr) << name;
  Destr_IPJ(placed);
  Destr_IMG(img);
  const std::filesystem::path folder = std::filesystem::path(file).parent_path();
  snapshot->Destroy();
  for (const auto &entry : std::filesystem::directory_iterator(folder))
    EXPECT_EQ(entry.path().filename().string().find("_zovtmp"), std::string::npos) << entry.path();
}

// A picture that cannot be placed (here: the metadata cannot hold the
// projection without the object-type table) refuses the snapshot, the byte
// file back where it was, and leaves neither the picture nor anything
// written beside it.
TEST_F(SnapShotTest, APlacementThatFailsLeavesNothing) {
  const std::string png = Writer({R"({"png": [4, 3, 7]})"})[0];
  const std::string stream = Writer({Request(IpjHex(), Hex(png), "")})[0];
  UnRegisterStaticModule_SYS(nullptr, pObjectTypeTable_GUI());
  ISnapShot *snapshot = ReadFrom(stream);
  ASSERT_EQ(sRegisterStaticModule_SYS(nullptr, pObjectTypeTable_GUI()), 0);
  EXPECT_EQ(snapshot, nullptr);
  if (snapshot) snapshot->Destroy();
  EXPECT_EQ(bf_->xTell(), 0);
  EXPECT_GE(sNumErrors_AP(ap_), 1);
  // The temporary folder, from a name made there (and removed again).
  char probe[1040];
  ASSERT_EQ(sMakeTempName_SYS(probe, sizeof probe, "tmp"), 0);
  std::filesystem::remove(probe);
  for (const auto &entry : std::filesystem::directory_iterator(std::filesystem::path(probe).parent_path()))
    EXPECT_EQ(entry.path().filename().string().find("_zovtmp"), std::string::npos) << entry.path();
}

// Streams no snapshot can come from: null, 25301 "SnapShot", the byte file
// back where it was (behind bytes of something else) and no PNG left.
TEST_F(SnapShotTest, DamagedStreamsAreRefused) {
  const std::string ipj = IpjHex();
  const std::string png = Hex(Writer({R"({"png": [2, 2, 3]})"})[0]);
  const std::vector<std::string> requests = {
      Request(ipj, png, R"(, "marker": 4291566081)"),
      Request(ipj, png, R"(, "guid": "681E6DC3F73D7042A2335E425848CD75")"),
      Request(ipj, png, "", "[0, 3]"),
      Request(ipj, png, "", "[4, -1]"),
      Request(ipj, png, "", "[4, 3]", "[5, 1, 5, 2]"),
      Request(ipj, png, "", "[4, 3]", "[1, 2, 0, 3]"),
      Request(ipj, png, "", "[4, 3]", "[1, 2, 1e400, 3]"),
      Request(ipj, png, R"(, "count": -1)"),
      Request(ipj, png, R"(, "count": 2147483647)"),
      Request(ipj, png, R"(, "count": 2000, "after": ")" + std::string(4000, 'a') + "\""),
  };
  const std::vector<std::string> streams = Writer(requests);
  for (size_t i = 0; i < streams.size(); ++i) {
    SCOPED_TRACE(i);
    bytes_ = "xyz" + streams[i];
    bf_->xSeek(static_cast<int64_t>(3), 0);
    sClearErrTo_AP(ap_, 0);
    EXPECT_EQ(ISnapShot::ipCreate(bf_), nullptr);
    EXPECT_EQ(LastError(), 25301);
    EXPECT_EQ(LastParm("%1"), "SnapShot");
    EXPECT_EQ(bf_->xTell(), 3);
    EXPECT_EQ(TempPngs(), 0);
  }
  // A file that is no PNG is refused by the image set-up.
  bytes_ = Writer({Request(ipj, "00112233", "")})[0];
  Rewind();
  EXPECT_EQ(ISnapShot::ipCreate(bf_), nullptr);
  EXPECT_EQ(bf_->xTell(), 0);
  EXPECT_EQ(TempPngs(), 0);
}

// The report read back by python3-lxml through XPath.
TEST_F(SnapShotTest, XmlReportReadByLxml) {
  const std::string stream =
      Writer({Request(IpjHex(), Hex(Writer({R"({"png": [4, 3, 9]})"})[0]), "", "[4, 3]", "[-7.5, 10, 92.5, 85]")})[0];
  ISnapShot *snapshot = ReadFrom(stream);
  ASSERT_NE(snapshot, nullptr) << LastError() << " " << LastMessage();
  const std::string path = Path("snapshot.xml");
  XML *xml = hCreatFile_XML(ap_, path.c_str(), 1);
  ASSERT_NE(xml, nullptr);
  EXPECT_EQ(snapshot->sWriteXML(xml), 0);
  Destr_XML(xml);
  snapshot->Destroy();
  const std::string script =
      "import sys\nfrom lxml import etree\n"
      "doc = etree.parse(open(sys.argv[1]).read().strip())\n"
      "items = doc.xpath('/SnapShot/Item')\n"
      "print(' '.join(i.get('name') + '=' + i.get('value') for i in items))\n"
      "print(len(doc.xpath('/SnapShot/IPJ')))\n"
      "print(len(doc.xpath('/SnapShot/IPJ/following-sibling::AGG[1]/Layers/*')))\n";
  const std::vector<std::string> out = Python(script, {path});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], "MinX=-7.5 MinY=10 MaxX=92.5 MaxY=85 PixelsX=4 PixelsY=3");
  EXPECT_EQ(out[1], "1");
  // The aggregate, made for the report, holds the picture as its one layer.
  EXPECT_EQ(out[2], "1");
}

// Drawn into an image target showing exactly its extents, the picture's
// pixels land where they are; white (the dummy) leaves the background.
TEST_F(SnapShotTest, DrawsIntoTheImageTarget) {
  const std::string ipj = IpjHex();
  const std::string png = Writer({R"({"png": [4, 3, 11]})"})[0];
  ISnapShot *snapshot = ReadFrom(Writer({Request(ipj, Hex(png), "", "[4, 3]", "[0, 0, 40, 30]")})[0]);
  ASSERT_NE(snapshot, nullptr) << LastError() << " " << LastMessage();
  std::unique_ptr<port::draw::Bitmap> picture;
  ASSERT_EQ(port::draw::DecodeImage(reinterpret_cast<const uint8_t *>(png.data()), png.size(), &picture),
            port::draw::Status::Ok);
  const double world[4] = {0, 0, 40, 30};
  port::draw::Status status;
  auto target = port::draw::Xpd::Create(port::draw::Xpd::Kind::Image, "", 40, 30, world, 0xFF102030u, &status);
  ASSERT_NE(target, nullptr);
  IIPJ *same = snapshot->ipGetIPJ()->ipDup();
  ASSERT_EQ(snapshot->sRenderXPD(target.get(), same), 0) << LastError() << " " << LastMessage();
  ASSERT_EQ(target->Finish(), port::draw::Status::Ok);
  const port::draw::Bitmap *drawn = target->Picture();
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      EXPECT_EQ(drawn->GetPixel(x * 10 + 5, y * 10 + 5), picture->GetPixel(x, y));
    }

  // An all-white picture leaves the background.
  ISnapShot *white =
      ReadFrom(Writer({Request(ipj, Hex(Writer({R"({"png": [4, 3, 0]})"})[0]), "", "[4, 3]", "[0, 0, 40, 30]")})[0]);
  ASSERT_NE(white, nullptr);
  auto plain = port::draw::Xpd::Create(port::draw::Xpd::Kind::Image, "", 40, 30, world, 0xFF102030u, &status);
  ASSERT_EQ(white->sRenderXPD(plain.get(), same), 0);
  ASSERT_EQ(plain->Finish(), port::draw::Status::Ok);
  EXPECT_EQ(plain->Picture()->GetPixel(20, 15), 0xFF102030u);

  same->Destroy();
  white->Destroy();
  snapshot->Destroy();
}

// The seed of the random picture: 0 draws a new one each run; on the
// others the drawing's sampling offset (below) reaches a difference of 3.
class SnapShotWarpTest : public SnapShotTest, public ::testing::WithParamInterface<uint32_t> {};

// Drawn into a target in another coordinate system, a smooth picture of
// random colours placed in a UTM zone matches gdalwarp -r bilinear of the
// same PNG (placed by gdal_translate -a_ullr -a_srs) onto the target's
// geographic grid within 3 per channel wherever both cover it; the pixels
// only one of them covers lie on the picture's rim.
TEST_P(SnapShotWarpTest, DrawnIntoAnotherSystemMatchesGdalwarp) {
  static const char kUtm[] =
      R"({"name": "WGS 84 / UTM zone 37N", "datum": "WGS 84", "ellipsoid": "WGS 84", "radius": 6378137.0,)"
      R"( "eccentricity": 0.0818191908426215, "units_name": "m", "units_scale": 1.0, "proj": "UTM zone 37N",)"
      R"( "proj_type": 11, "parameters": [0.0, 39.0, null, null, 0.9996, 500000.0, 0.0, null]})";
  const std::vector<std::string> utm = Python(TestFile("ipj/ipj_stream.py"), {kUtm});
  ASSERT_EQ(utm.size(), 1u);
  const std::string png = Path("smooth.png");
  const std::string seed = std::to_string(GetParam() != 0 ? GetParam() : std::random_device{}() % 100000);
  SCOPED_TRACE("seed " + seed);
  RecordProperty("seed", seed);
  const std::string script = TestFile("snpsht/snpsht_warp.py");
  ASSERT_EQ(Python(script, {"picture " + png + " 256 192 " + seed}), std::vector<std::string>{"ok"});
  ISnapShot *snapshot =
      ReadFrom(Writer({Request(utm[0], Hex(ReadFile(png)), "", "[256, 192]", "[400000, 5000000, 656000, 5192000]")})[0]);
  ASSERT_NE(snapshot, nullptr) << LastError() << " " << LastMessage();
  // Longitudes and latitudes around the picture, so that the rim shows.
  const double world[4] = {37.6, 45.05, 41.1, 46.95};
  const int32_t width = 280, height = 152;
  port::draw::Status status;
  auto target = port::draw::Xpd::Create(port::draw::Xpd::Kind::Image, "", width, height, world, 0xFF000000u, &status);
  ASSERT_NE(target, nullptr);
  IIPJ *wgs84 = IIPJ::ipCreate();
  wgs84->MakeWGS84();
  ASSERT_EQ(snapshot->sRenderXPD(target.get(), wgs84), 0) << LastError() << " " << LastMessage();
  ASSERT_EQ(target->Finish(), port::draw::Status::Ok);
  // The drawn pixels as red, green, blue and covered bytes; the picture
  // has no black, the background's colour.
  std::string drawn;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t argb = target->Picture()->GetPixel(x, y);
      drawn += static_cast<char>(argb >> 16 & 0xFF);
      drawn += static_cast<char>(argb >> 8 & 0xFF);
      drawn += static_cast<char>(argb & 0xFF);
      drawn += static_cast<char>(argb == 0xFF000000u ? 0 : 1);
    }
  WriteFile(Path("drawn.raw"), drawn);
  const std::vector<std::string> out =
      Python(script, {"warp " + png + " 400000 5192000 656000 5000000 EPSG:32637 EPSG:4326 37.6 45.05 41.1 46.95 " +
                          std::to_string(width) + " " + std::to_string(height) + " " + Path("drawn.raw")});
  ASSERT_EQ(out.size(), 1u);
  int largest = -1, both = 0, onlyDrawn = 0, onlyWarped = 0;
  ASSERT_EQ(std::sscanf(out[0].c_str(), "%d %d %d %d", &largest, &both, &onlyDrawn, &onlyWarped), 4) << out[0];
  RecordProperty("rim", out[0]);
  // The drawing does not sample at the target pixel's centre: the picture
  // is first resampled bilinearly, rounded to bytes, onto an intermediate
  // geographic grid (cells of 0.0108 degrees here); the raster drawn from
  // it takes the grid node nearest each drawn pixel's lower-left corner,
  // and the target shows the nearest drawn pixel (0.0125 degrees).  So the
  // sample lies up to one drawn pixel and half a grid cell, 0.0179
  // degrees, off the centre each way: at 45 to 47 degrees north up to
  // 1.41 km east-west and 1.99 km north-south, 2.44 picture cells of 1 km.
  // A channel is 127.5 + 37 x (a sum of three sines of wavelength at least
  // 600 cells), with a slope of at most 111 x 2 pi / 600 = 1.16 per cell,
  // so the offset moves a value by up to 2.84, and the grid's bytes add
  // up to 0.5.  Against the exact bilinear value at the pixel centre
  // (pyproj positions) the drawn bytes were measured up to 3.03 off on the
  // worst pictures found (seeds 84193 and 9999), gdalwarp's up to 0.67:
  // differences of 3 occur; 4 would need the worst offset, the steepest
  // slope along it and both roundings against each other at one pixel.
  EXPECT_LE(largest, 3) << out[0];
  // The picture covers about 60 % of the target; its rim is some 840
  // pixels long.
  EXPECT_GT(both, width * height / 2) << out[0];
  EXPECT_LT(onlyDrawn + onlyWarped, 900) << out[0];

  // White, the picture's dummy colour, leaves the background here too.
  ISnapShot *white = ReadFrom(Writer({Request(utm[0], Hex(Writer({R"({"png": [4, 3, 0]})"})[0]), "", "[4, 3]",
                                              "[400000, 5000000, 656000, 5192000]")})[0]);
  ASSERT_NE(white, nullptr) << LastError() << " " << LastMessage();
  auto plain = port::draw::Xpd::Create(port::draw::Xpd::Kind::Image, "", width, height, world, 0xFF102030u, &status);
  ASSERT_EQ(white->sRenderXPD(plain.get(), wgs84), 0) << LastError() << " " << LastMessage();
  ASSERT_EQ(plain->Finish(), port::draw::Status::Ok);
  for (int32_t y = 0; y < height; y += 5)
    for (int32_t x = 0; x < width; x += 5) ASSERT_EQ(plain->Picture()->GetPixel(x, y), 0xFF102030u) << x << "," << y;
  white->Destroy();
  wgs84->Destroy();
  snapshot->Destroy();
}

INSTANTIATE_TEST_SUITE_P(SnapShot, SnapShotWarpTest, ::testing::Values(0u, 84193u, 9999u),
                         [](const ::testing::TestParamInfo<uint32_t> &info) {
                           return info.param == 0 ? std::string("RandomSeed") : "Seed" + std::to_string(info.param);
                         });

// Sizing of a snapshot at n pixels, and the 24-bit rows padded to 4 bytes.
TEST(SnapShotSizing, PixelsAndRows) {
  struct Case {
    double dx, dy;
    int32_t n, px, py;
  } cases[] = {
      {200, 100, 1024, 1024, 512}, {150, 100, 1024, 1536, 1024}, {100, 200, 1024, 1024, 2048},
      {1, 10000, 1, 1, 10000},     {10000, 1, 1, 1, 1},          {100, 100, 7, 7, 7},
      {199.9, 100, 10, 20, 10},    {101, 100, 3, 3, 3},
  };
  for (const Case &c : cases) {
    int32_t px = 0, py = 0;
    SnapShotPixels_SNPSHT(c.dx, c.dy, c.n, &px, &py);
    EXPECT_EQ(px, c.px) << c.dx << " x " << c.dy;
    EXPECT_EQ(py, c.py) << c.dx << " x " << c.dy;
  }
  EXPECT_EQ(xRowBytes24_SNPSHT(5), 16);
  EXPECT_EQ(xRowBytes24_SNPSHT(8), 24);
  EXPECT_EQ(xRowBytes24_SNPSHT(1), 4);
  EXPECT_EQ(xRowBytes24_SNPSHT(INT32_MAX), 6442450944LL);
}

}  // namespace
