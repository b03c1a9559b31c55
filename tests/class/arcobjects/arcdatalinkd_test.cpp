// Layer-document links: the stream with its layer copy against the
// independent writer (snpsht/snpsht_stream.py), the copy checked by
// python's hashlib and written again byte for byte, the choice of the file
// opened (named, beside the map, the copy, none), damaged concrete parts
// refused with no copy left, and a write with neither layer nor copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../snpsht/snpsht_fixture.h"
#include "../xdr/memory_bf.h"
#include "arcobjects/arcdatalinkd.h"
#include "bf/bf.h"

namespace {

const char kArcClassHex[] = "626681df518e94488703ab986814fe64";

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
    for (int i = 0; i < 5000; ++i) layer_ += static_cast<char>((i * 7919 + i / 13) & 0xFF);
  }
  void TearDown() override {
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
  ArcDataLinkD *link = ReadMap(stream, &where);
  ASSERT_NE(link, nullptr) << Newest();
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
// 10000 for a file that exists, 12002 naming the one that does not.
TEST_F(ArcLinkTest, FileChoice) {
  WriteFile(Path("maps/roads.lyr"), "layer");
  struct Case {
    std::string arc;
    int16_t error;
    std::string parm;
  } cases[] = {
      {NameField(Path("maps/roads.lyr")), 10000, "Opening ArcGIS document"},
      {NameField("./roads.lyr"), 10000, "Opening ArcGIS document"},  // beside the map
      {NameField("./absent.lyr"), 12002, ""},                        // neither file nor copy
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arc);
    ClearErr_AP(shared_);
    ArcDataLinkD *link = ReadMap(Link(c.arc));
    ASSERT_NE(link, nullptr) << Newest();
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

}  // namespace
