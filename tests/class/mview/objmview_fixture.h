// Fixture of the tests of data links in views: the map-view fixture with
// the grid-driver binding that reading a link's snapshot needs, a concrete
// link class of the test (its part one int32 after the snapshot), the
// independent writer of "DataLinkD" streams (snpsht/snpsht_stream.py) and
// drawing-object records packed here by hand from their layout.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "datalinkd/datalinkd.h"
#include "mview_fixture.h"
#include "snpsht/snpsht.h"
#include "sr/sr.h"
#include "zovutil.h"

// A concrete link without a usable source; its part is one int32.
class ViewTestLink : public DataLinkD {
public:
  static constexpr port::com::GUID kId = {0x5A1E0F01, 0x7777, 0x4D4D, {1, 2, 3, 4, 5, 6, 7, 9}};
  static constexpr const char *kIdHex = "010f1e5a77774d4d0102030405060709";
  // The area every link of the test reports.
  static constexpr double kAOI[4] = {-20, 10, 80, 50};

  ViewTestLink(SR *stream, IBF *bf, MVIEW *view) : DataLinkD("ViewTestLink", stream, bf, view) {
    if (!Failed() && (bf->sRead(&payload_, 4) != 0 || sEndReadBlock_SR(stream_) != 0)) word_ = 1;
  }
  static DataLinkD *Make(SR *stream, IBF *bf, MVIEW *view, const char *, const char *) {
    return new ViewTestLink(stream, bf, view);
  }
  void DropSnapShot() {
    snapshot_->Destroy();
    snapshot_ = nullptr;
  }
  int16_t bSupportGetFeatureAttributes() override { return 0; }
  void GetFeatureAttributesFromPoint(const double *, IIPJ *, double, FeatureList_DATALINKD *list) override {
    list->clear();
  }
  void GetFeatureAttributesFromExtents(const double *, IIPJ *, FeatureList_DATALINKD *list) override { list->clear(); }

protected:
  void GetClassID(port::com::GUID *id) override { *id = kId; }
  // A usable source, so that the link's area is the test's own.
  int16_t bSubIsValid() override { return 1; }
  int16_t sSubSerial(IBF *bf) override { return bf->sWrite(&payload_, 4) != 0 || sEndWriteBlock_SR(stream_) != 0; }
  int16_t sSubGetIPJ(IIPJ *) override { return 0; }
  int16_t sSubGetAOI(double *extent, IIPJ *) override {
    std::memcpy(extent, kAOI, sizeof kAOI);
    return 0;
  }
  int16_t sSubRenderXPD(port::draw::Xpd *, IIPJ *, double) override { return 0; }
  ISnapShot *ipSubGetSnapShot() override { return nullptr; }
  int16_t sSubWriteXML(XML *) override { return 0; }

private:
  int32_t payload_ = 0;
};

class ObjMviewTest : public MviewTest {
protected:
  void SetUp() override {
    MviewTest::SetUp();
    ASSERT_EQ(sInitBinding_AP(ap_), 0);
    // A link's snapshot places its picture through the image metadata,
    // which holds the projection through the object-type table.
    ASSERT_EQ(sRegisterStaticModule_SYS(nullptr, pObjectTypeTable_GUI()), 0);
    RegisterClass_DATALINKD(ViewTestLink::kId, &ViewTestLink::Make);
  }
  void TearDown() override {
    RegisterClass_DATALINKD(ViewTestLink::kId, nullptr);
    CloseMap();
    UnRegisterStaticModule_SYS(nullptr, pObjectTypeTable_GUI());
    TermBinding_AP(ap_);
    MviewTest::TearDown();
  }
  std::vector<std::string> Writer(const std::vector<std::string> &requests) {
    return WriterBytes("snpsht/snpsht_stream.py", requests);
  }
  // "DataLinkD" streams of the test class for each link name, over one
  // snapshot (a 5 x 2 PNG over 0..100 x 0..40 in the writer's default
  // coordinate system).
  std::vector<std::string> Links(const std::vector<std::string> &names) {
    const std::vector<std::string> ipj = Python(TestFile("ipj/ipj_stream.py"), {"{}"});
    EXPECT_EQ(ipj.size(), 1u);
    const std::string png = Hex(Writer({R"({"png": [5, 2, 21]})"})[0]);
    const std::string snapshot = Hex(
        Writer({R"({"snapshot": {"pixels": [5, 2], "extents": [0, 0, 100, 40], "ipj": ")" + ipj.at(0) +
               R"(", "png": ")" + png + "\"}}"})[0]);
    std::vector<std::string> requests;
    for (const std::string &name : names)
      requests.push_back(R"({"datalinkd": {"name": ")" + Hex(name + std::string(1, '\0')) + R"(", "concrete": ")" +
                         ViewTestLink::kIdHex + R"(", "snapshot": ")" + snapshot + R"(", "sub": "2a000000"}})");
    return Writer(requests);
  }
  // Drawing-object records: short (type, exactly 8 bytes), long (type with
  // bit 15, int32 length, payload) and End.
  static std::string Short(int16_t type, const std::string &payload) {
    EXPECT_EQ(payload.size(), 8u);
    return Le16(type) + payload;
  }
  static std::string Long(int16_t type, const std::string &payload) {
    return Le16(static_cast<int16_t>(type | 0x8000)) + Le32(static_cast<int32_t>(payload.size())) + payload;
  }
  static std::string End() { return std::string(10, '\0'); }
  static std::string Le16(int16_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
  }
  static std::string Le32(int32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    return out;
  }
  // A new map with the view "V" holding the groups, and their streams.
  void MapWithGroups(const std::string &groupsJson, const std::vector<std::pair<std::string, std::string>> &streams) {
    NewMapWithViews({"V"});
    PutView("V", View(R"({"groups": )" + groupsJson + "}"));
    WithViewStorage("V", [&](SBF *view) {
      for (const auto &s : streams) Put(view, s.first.c_str(), s.second);
    });
  }
  IDataLinkD *LinkFrom(const std::string &bytes) {
    std::string copy = bytes;
    IBF *bf = MemoryBF(ap_, &copy);
    IDataLinkD *link = IDataLinkD::ipCreate(bf, nullptr, "V", "G");
    bf->Destroy();
    return link;
  }
};
