// The companions of a file-backed image: the ".gi" file's parameter
// streams against the grid file's date, the older "META" stream, band
// streams, flattened names beside a read-only grid, the embedded-files
// storage, and when the ".xml" companion is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "baseimg_fixture.h"
#include "bf/bf.h"
#include "ipj/ipj.h"
#include "lineage.h"
#include "meta/meta.h"
#include "reg/reg.h"
#include "sbf/sbf.h"
#include "sys/sys.h"
#include "usermeta/usermeta.h"

namespace {

// Noon of a fixed day: a few seconds later is still the same day.
constexpr long long kNoon = 1600002000;

class GiTest : public ImageTest {
protected:
  void SetUp() override {
    ImageTest::SetUp();
    WriteRawGrid(Path("g.raw"), 4, 3);
    Touch(Path("g.raw"), kNoon);
  }
  IMG *Open(const std::string &options, int32_t mode) {
    return hCreatFile_IMG(ap_, kFileType_IMG, (Path("g.raw") + "(TST;parmlist" + options + ")").c_str(), mode);
  }
  // Opens, lets the test change the image, closes.
  template <class Change>
  void Session(const std::string &options, int32_t mode, Change change) {
    IMG *img = Open(options, mode);
    ASSERT_NE(img, nullptr) << ::testing::PrintToString(Errors());
    change(Base(img));
    Destr_IMG(img);
    EXPECT_TRUE(Errors().empty()) << ::testing::PrintToString(Errors());
  }
  // A new ".gi" file holding the metadata in the one stream named.
  void WriteMetaGi(META *meta, const char *stream) {
    SBF *sbf = hCreat_SBF(ap_, Path("g.raw.gi").c_str(), 1, 0);
    ASSERT_NE(sbf, nullptr);
    IBF *bf = hCreatStrm_SBF(sbf, stream, 1);
    ASSERT_NE(bf, nullptr);
    ASSERT_EQ(sSerial_META(meta, bf), 0);
    bf->Destroy();
    Destr_SBF(sbf);
  }
  double Zmin(const std::string &options) {
    double value = 0;
    Session(options, 0, [&](BASEIMG *b) { value = dGetParm_BASEIMG(b, "ZMIN"); });
    return value;
  }
};

TEST_F(GiTest, SavedParametersHoldUntilTheGridIsRewrittenLater) {
  Session("", 2, [](BASEIMG *b) { SetParmD_BASEIMG(b, "ZMIN", 5.0); });
  ASSERT_TRUE(Exists(Path("g.raw.gi")));
  struct Case {
    long long seconds;  // grid file time after the save
    double zmin;
  } cases[] = {{0, 5.0}, {4, 5.0}, {6, -1.0e32}, {-86400, 5.0}, {86400, -1.0e32}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.seconds);
    Touch(Path("g.raw"), kNoon + c.seconds);
    EXPECT_EQ(Zmin(""), c.zmin);
    // A format without a projection of its own keeps them whatever the date.
    EXPECT_EQ(Zmin(";hasnoproj"), 5.0);
  }
}

TEST_F(GiTest, CompanionsAreWrittenAfterTheGridIsClosed) {
  // A new location makes the driver rewrite the grid when it closes; the
  // companion then records the rewritten file's time and stays in date.
  const auto before = std::filesystem::last_write_time(Path("g.raw"));
  Session("", 2, [](BASEIMG *b) {
    const IMG_INFO info{2, 2, 50, 60, 0};
    ASSERT_EQ(sSetInfo_BASEIMG(b, &info), 0);
    SetParmD_BASEIMG(b, "ZMIN", 7.0);
  });
  ASSERT_NE(std::filesystem::last_write_time(Path("g.raw")), before);
  Session("", 0, [](BASEIMG *b) {
    EXPECT_EQ(dGetParm_BASEIMG(b, "ZMIN"), 7.0);
    EXPECT_EQ(b->info.x0, 50);
    EXPECT_EQ(b->info.dx, 2);
  });
}

TEST_F(GiTest, ADamagedCompanionIsNeverWrittenOver) {
  IMG *img = Open("", 2);
  ASSERT_NE(img, nullptr);
  SetParmD_BASEIMG(Base(img), "ZMIN", 7.0);
  WriteFile(Path("g.raw.gi"), "damaged companion");
  Destr_IMG(img);
  // The failed write-back is reported, and the file is left as it was.
  EXPECT_FALSE(Errors().empty());
  EXPECT_EQ(ReadFile(Path("g.raw.gi")), "damaged companion");
  ClearErr_AP(ap_);
  // Such a companion fails the next open instead of being replaced.
  EXPECT_EQ(Open("", 2), nullptr);
  EXPECT_FALSE(Errors().empty());
  EXPECT_EQ(ReadFile(Path("g.raw.gi")), "damaged companion");
}

TEST_F(GiTest, TheOlderMetadataStreamIsReadAndReplaced) {
  {
    META *meta = hCreat_META(ap_);
    ASSERT_NE(meta, nullptr);
    ASSERT_NE(hCreateClass_META(meta, "Probe", meta->tokens[kPdBase]), -1);
    WriteMetaGi(meta, "META");
    Destr_META(meta);
  }
  ASSERT_EQ(OleList(Path("g.raw.gi")), "meta");
  Session("", 2, [](BASEIMG *b) {
    ASSERT_NE(b->meta, nullptr);
    EXPECT_NE(hFindClass_META(b->meta, "Probe", b->meta->tokens[kPdBase]), -1);
  });
  EXPECT_EQ(OleList(Path("g.raw.gi")), "ipj meta_ext reg");
  // Read back from the new stream.
  Session("", 0, [](BASEIMG *b) { EXPECT_NE(hFindClass_META(b->meta, "Probe", b->meta->tokens[kPdBase]), -1); });
}

TEST_F(GiTest, UnsoundMetadataInTheCompanionFailsTheOpen) {
  {
    // Items under items read, but count as one fault of the store.
    META *meta = hCreat_META(ap_);
    ASSERT_NE(meta, nullptr);
    const int32_t cls = hCreateClass_META(meta, "Roads", meta->tokens[kPdBase]);
    const int32_t name = hCreateAttribute_META(meta, "Name", cls, meta->tokens[kPdString]);
    const int32_t item = hCreateItem_META(meta, "A1", cls);
    ASSERT_EQ(sSetString_META(meta, item, name, "Ring"), 0);
    const int32_t inner = hCreateItem_META(meta, "lane", item);
    ASSERT_EQ(sSetString_META(meta, inner, name, "left"), 0);
    ASSERT_EQ(lCheckSanity_META(meta), 1);
    WriteMetaGi(meta, "META_EXT");
    Destr_META(meta);
  }
  const std::string bytes = ReadFile(Path("g.raw.gi"));
  EXPECT_EQ(Open("", 2), nullptr);
  EXPECT_EQ(Errors(), std::vector<int16_t>{29934});
  EXPECT_EQ(Parm(1), Path("g.raw"));
  EXPECT_EQ(Parm(2), "1");
  EXPECT_EQ(ReadFile(Path("g.raw.gi")), bytes);
}

TEST_F(GiTest, EachBandKeepsItsOwnParameterStream) {
  Session(";bandname=B1", 2, [](BASEIMG *b) { SetParmD_BASEIMG(b, "ZMIN", 1.0); });
  Session(";bandname=B2", 2, [](BASEIMG *b) { SetParmD_BASEIMG(b, "ZMIN", 2.0); });
  EXPECT_EQ(OleList(Path("g.raw.gi")), "embededfiles ipj meta_ext reg.b1 reg.b2");
  EXPECT_EQ(Zmin(";bandname=B1"), 1.0);
  EXPECT_EQ(Zmin(";bandname=B2"), 2.0);
  Session(";bandname=B2", 0, [](BASEIMG *b) { EXPECT_STREQ(b->parmKey, "REG.B2"); });
  EXPECT_EQ(Zmin(""), -1.0e32);
}

TEST_F(GiTest, TheEmbeddedFilesStorageIsOpenedOnceAndCounted) {
  Session("", 2, [this](BASEIMG *b) {
    SBF *first = CallSlot_IMG<3>(&b->impl);
    ASSERT_NE(first, nullptr);
    SBF *second = CallSlot_IMG<3>(&b->impl);
    EXPECT_EQ(first, second);
    EXPECT_EQ(b->embeddedOpenCount, 2);
    IBF *bf = hCreatStrm_SBF(first, "notes", 1);
    ASSERT_NE(bf, nullptr);
    ASSERT_EQ(bf->sWrite("abc", 3), 0);
    bf->Destroy();
    CallSlot_IMG<4>(&b->impl, first);
    EXPECT_NE(b->giFile, nullptr);
    EXPECT_EQ(b->embeddedFiles, first);
    CallSlot_IMG<4>(&b->impl, second);
    EXPECT_EQ(b->giFile, nullptr);
    EXPECT_EQ(b->embeddedFiles, nullptr);
    EXPECT_EQ(OleList(Path("g.raw.gi")), "embededfiles embededfiles/notes");
  });
  EXPECT_EQ(OleList(Path("g.raw.gi")), "embededfiles embededfiles/notes ipj meta_ext reg");
}

TEST_F(GiTest, ProjectionAndMetadataSlotsCopyBothWays) {
  Session("", 2, [this](BASEIMG *b) {
    IPJ *wgs = hCreat_IPJ(ap_);
    MakeWGS84_IPJ(wgs);
    b->changed = 0;
    EXPECT_EQ(CallSlot_IMG<6>(&b->impl, wgs), 0);
    EXPECT_EQ(b->changed, 1);
    IPJ *out = hCreat_IPJ(ap_);
    EXPECT_EQ(CallSlot_IMG<5>(&b->impl, out), 0);
    EXPECT_EQ(fIsWGS84_IPJ(out), 1);
    Destr_IPJ(out);
    Destr_IPJ(wgs);
    META *meta = hCreat_META(ap_);
    hCreateClass_META(meta, "Copied", meta->tokens[kPdBase]);
    EXPECT_EQ(CallSlot_IMG<8>(&b->impl, meta), 0);
    META *back = hCreat_META(ap_);
    EXPECT_EQ(CallSlot_IMG<7>(&b->impl, back), 0);
    EXPECT_NE(hFindClass_META(back, "Copied", back->tokens[kPdBase]), -1);
    Destr_META(back);
    Destr_META(meta);
  });
  // The projection went into the companion.
  Session("", 0, [](BASEIMG *b) { EXPECT_EQ(fIsWGS84_IPJ(b->ipj), 1); });
}

TEST_F(GiTest, AGridBesideAReadOnlyFolderGetsFlattenedCompanions) {
  std::filesystem::create_directory(Path("ro"));
  WriteRawGrid(Path("ro/g.raw"), 2, 2);
  WriteFile(Path("ro/g.raw.gi"), "companion bytes");
  const std::string folder = Path("ro");
  if (std::system(("mount --bind '" + folder + "' '" + folder + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no bind mounts here";
  struct Unmount {
    std::string folder;
    ~Unmount() { (void)std::system(("umount '" + folder + "'").c_str()); }
  } unmount{folder};
  ASSERT_EQ(std::system(("mount -o remount,ro,bind '" + folder + "'").c_str()), 0);
  const std::string name = Path("ro/g.raw") + "(TST;x=1)";
  char gi[kNameSize_BASEIMG], xml[kNameSize_BASEIMG];
  GenAssociatedIMG(ap_, name.c_str(), gi, sizeof gi, xml, sizeof xml, 1);
  EXPECT_STREQ(gi, "ro/g.raw.gi");
  EXPECT_STREQ(xml, "ro/g.raw.xml");
  GenAssociatedIMG(ap_, name.c_str(), gi, sizeof gi, xml, sizeof xml, 0);
  EXPECT_STREQ(gi, "ro_g.raw.gi");
  EXPECT_STREQ(xml, "ro_g.raw.xml");
  // The existing companion starts the replacement; the missing one does not.
  EXPECT_EQ(ReadFile(Path("ro_g.raw.gi")), "companion bytes");
  EXPECT_FALSE(Exists(Path("ro_g.raw.xml")));
  // An existing replacement is used as it is.
  WriteFile(Path("ro_g.raw.gi"), "kept");
  GenAssociatedIMG(ap_, name.c_str(), gi, sizeof gi, xml, sizeof xml, 0);
  EXPECT_EQ(ReadFile(Path("ro_g.raw.gi")), "kept");
  // Names in a writable folder stay, relative to the work folder.
  GenAssociatedIMG(ap_, (Path("g.raw") + "(TST)").c_str(), gi, sizeof gi, xml, sizeof xml, 0);
  EXPECT_STREQ(gi, "g.raw.gi");
  EXPECT_STREQ(xml, "g.raw.xml");
}

TEST_F(GiTest, TheXmlCompanionIsWrittenWhenItIsOutOfDateOrForced) {
  WriteFile(Path("g.raw.gi"), "x");
  struct Case {
    const char *what;
    long long xmlAge;  // seconds the xml is older than the grid; 0: missing
    long long giAge;   // seconds the gi is older than the grid
    int projection;    // 0 none, 1 empty, 2 geographic
    uint8_t force, xmlChanged, dataChanged;
    bool writes;
    bool dataFlag;
  } cases[] = {
      {"nothing to say", 0, 20, 0, 0, 0, 0, false, false},
      {"empty projection", 0, 20, 1, 0, 0, 0, false, false},
      {"a projection, no xml yet", 0, 20, 2, 0, 0, 0, true, false},
      {"forced", 0, 20, 0, 1, 0, 0, true, false},
      {"up to date", -10, 20, 2, 0, 0, 0, false, false},
      {"data changed", -10, 20, 0, 0, 0, 1, true, true},
      {"caller keeps the xml", -10, 20, 0, 0, 1, 1, false, false},
      {"caller keeps an old xml", 10, 20, 0, 0, 1, 1, true, false},
      {"grid newer", 10, 20, 0, 0, 0, 0, true, false},
      {"gi newer", -10, -30, 0, 0, 0, 0, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Calls().clear();
    std::filesystem::remove(Path("g.raw.xml"));
    if (c.xmlAge) {
      WriteFile(Path("g.raw.xml"), "<x/>");
      Touch(Path("g.raw.xml"), kNoon - c.xmlAge);
    }
    Touch(Path("g.raw.gi"), kNoon - c.giAge);
    IPJ *ipj = c.projection ? hCreat_IPJ(ap_) : nullptr;
    if (c.projection == 2) MakeWGS84_IPJ(ipj);
    const double extents[4] = {1, 2, 3, 4};
    EXPECT_EQ(sSaveXMLBASEIMG(ap_, "g.raw.xml", "g.raw", "g.raw.gi", ipj, extents, c.force, c.xmlChanged,
                              c.dataChanged, 0),
              0);
    if (ipj) Destr_IPJ(ipj);
    ASSERT_EQ(Calls().size(), c.writes ? 1u : 0u);
    if (!c.writes) continue;
    const XmlSaveCall &call = Calls()[0];
    EXPECT_EQ(call.xml, "g.raw.xml");
    EXPECT_EQ(call.projection, c.projection != 0);
    EXPECT_EQ(call.xmlChanged, c.xmlChanged != 0);
    EXPECT_EQ(call.dataChanged, c.dataFlag);
    EXPECT_FALSE(call.migrated);
    EXPECT_EQ(std::vector<double>(call.extents, call.extents + 4), (std::vector<double>{1, 2, 3, 4}));
  }
}

TEST_F(GiTest, ANewGridTakesOverTheCompanionOfTheGridItWasMadeFrom) {
  WriteFile(Path("src.raw.xml"), "<source/>");
  const double extents[4] = {0, 0, 1, 1};
  for (uint8_t newGrid : {0, 1}) {
    SCOPED_TRACE(int(newGrid));
    Calls().clear();
    std::filesystem::remove(Path("g.raw.xml"));
    StackLineage lineage(u"copy grid");
    lineage.iOutputState = 1;
    lineage.vOutputs.push_back({wsFromUTF8_GS("src.raw(TST;x=1)"), 4});
    EXPECT_EQ(sSaveXMLBASEIMG(ap_, "g.raw.xml", "g.raw", "g.raw.gi", nullptr, extents, 0, 0, 1, newGrid), 0);
    ASSERT_EQ(Calls().size(), 1u);
    EXPECT_EQ(Calls()[0].migrated, newGrid != 0);
    EXPECT_EQ(Exists(Path("g.raw.xml")), newGrid != 0);
  }
  EXPECT_EQ(ReadFile(Path("g.raw.xml")), "<source/>");
}

TEST_F(GiTest, AnImageWithoutProjectionWritesNoXmlUnlessForced) {
  Session("", 0, [](BASEIMG *) {});
  EXPECT_TRUE(Calls().empty());
  Session("", 0, [](BASEIMG *b) { SetParmL_BASEIMG(b, "FORCEXML", 1); });
  ASSERT_EQ(Calls().size(), 1u);
  EXPECT_EQ(Calls()[0].xml, "g.raw.xml");
  // Extents of the grid's corner centres: 4 by 3 cells of 1 at the origin.
  EXPECT_EQ(std::vector<double>(Calls()[0].extents, Calls()[0].extents + 4), (std::vector<double>{0, 0, 3, 2}));
  // Read-only images leave the ".gi" alone.
  EXPECT_FALSE(Exists(Path("g.raw.gi")));
}

// A driver that cannot list its parameters opens a grid only with an
// up-to-date ".gi" file; without one the open is refused with a record.
TEST_F(GiTest, ADriverWithoutAParameterListNeedsTheCompanion) {
  ClearErr_AP(ap_);
  EXPECT_EQ(hCreatFile_IMG(ap_, kFileType_IMG, (Path("g.raw") + "(TST)").c_str(), 0), nullptr);
  const std::vector<int16_t> errors = Errors();
  EXPECT_NE(std::find(errors.begin(), errors.end(), int16_t{24657}), errors.end()) << ::testing::PrintToString(errors);
  ClearErr_AP(ap_);
}

// The service the images library registers writes the companion through
// the user-metadata library: a document that reads back with the grid's
// extents and projection.
TEST_F(GiTest, TheRegisteredServiceWritesACompanionThatReadsBack) {
  SetXMLSaver_BASEIMG(previous_);
  Session("", 0, [this](BASEIMG *b) {
    IPJ *ipj = hCreat_IPJ(ap_);
    MakeWGS84_IPJ(ipj);
    EXPECT_EQ(sSetIPJ_BASEIMG(b, ipj), 0);
    Destr_IPJ(ipj);
    SetParmL_BASEIMG(b, "FORCEXML", 1);
  });
  IUserMetaPtr back = IUserMeta::Create(0, wsFromUTF8_GS(Path("g.raw.xml").c_str()));
  ASSERT_TRUE(back) << ::testing::PrintToString(Errors());
  EXPECT_EQ(back->oExtents2D(), gtl::extents2d(0, 0, 3, 2));
  ASSERT_TRUE(back->ipIPJ());
  EXPECT_EQ(fIsWGS84_IPJ(back->ipIPJ()->hGetIPJ()), 1);
}

}  // namespace
