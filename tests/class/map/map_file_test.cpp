// The map document file: the tree of a new map (against python3-olefile and
// gsf), "INFO" and its revisions, the "MAP" stream against the python
// struct writer, missing storages and streams, views and classes, packed
// files, record-type names, closing and the documents' metadata hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "docu/docu.h"
#include "gfn/gfn.h"
#include "lpt/lpt.h"
#include "lst/lst.h"
#include "map_fixture.h"
#include "meta/meta.h"
#include "mobj/mobj.h"
#include "pat/pat.h"
#include "ref/ref.h"
#include "reg/reg.h"
#include "vv/vv.h"
#include "port/tool_runner.h"

namespace {

namespace fs = std::filesystem;

constexpr const char *kInfo = "4d41501a41420f0001000000";

// A new map from a name with and without its extension: the tree both
// outside readers list, "INFO" exactly, the companion named from the final
// file name, and no other file removed.
TEST_F(MapTest, NewMapHoldsItsTreeAndCompanion) {
  WriteFile(Path("survey.xml"), "<unrelated/>");
  for (const std::string name : {"survey.map", "survey"}) {
    SCOPED_TRACE(name);
    MAP *map = hCreat_MAP(ap_, name.c_str(), 1);
    ASSERT_NE(map, nullptr) << LastError() << " " << LastMessage();
    EXPECT_STREQ(map->localName, "survey.map");
    EXPECT_EQ(map->changesLost, 0);
    EXPECT_NE(map->gfn, nullptr);
    EXPECT_NE(map->lpt, nullptr);
    EXPECT_NE(map->pat, nullptr);
    EXPECT_STREQ(map->givenName, name.c_str());
    Destr_MAP(map);
    EXPECT_EQ(LastError(), 0) << LastMessage();
    // The storage layer keeps element names in lower case with its table
    // of the names as given ("___~___") in each storage.
    const std::vector<std::string> expected = {"___~___", "embededfiles/", "embededfiles/___~___", "info", "map",
                                               "meta", "packedfiles/", "packedfiles/___~___", "reg", "snapshots",
                                               "views/", "views/___~___"};
    EXPECT_EQ(OleTree(Path("survey.map")), expected);
    std::string listing;
    ASSERT_EQ(tooltest::RunCommand(root_, "gsf list survey.map", &listing), 0);
    for (const char *entry : {"d                                0 views\n", "f                               12 info\n",
                              "f                              ", " map\n", " reg\n", " meta\n", " embededfiles\n",
                              " packedfiles\n", " snapshots\n"})
      EXPECT_NE(listing.find(entry), std::string::npos) << entry << "\n" << listing;
    // The names as given, through the storage layer.
    SBF *sbf = hCreat_SBF(ap_, Path("survey.map").c_str(), 0, 0);
    ASSERT_NE(sbf, nullptr);
    for (const char *entry : {"INFO", "MAP", "REG", "META", "VIEWS", "EmbededFiles", "PackedFiles", "Snapshots"})
      EXPECT_TRUE(sExistObj_SBF(sbf, entry)) << entry;
    Destr_SBF(sbf);
    EXPECT_EQ(Hex(GetStream(Path("survey.map"), "INFO")), kInfo);
    EXPECT_TRUE(Exists(Path("survey.map.xml")));
    EXPECT_EQ(ReadFile(Path("survey.xml")), "<unrelated/>");
    fs::remove(Path("survey.map.xml"));
  }
}

// "INFO" as stored decides how the map opens: a missing revision is
// written back unless the map is read-only, a later revision opens the map
// read-only, a wrong magic or version refuses the file.
TEST_F(MapTest, InfoRevisionsAndRefusals) {
  ASSERT_TRUE(NewMap("base"));
  const std::string file = Path("base.map");
  const struct {
    const char *what, *info;
    int16_t mode;
    int error;              // 0: opens
    int16_t changesLost;    // when it opens
    const char *infoAfter;  // "INFO" after closing
  } cases[] = {
      {"no revision, read and write", "4d41501a41420f00", 2, 0, 0, kInfo},
      {"no revision, read-only", "4d41501a41420f00", 0, 0, 1, "4d41501a41420f00"},
      {"revision 2", "4d41501a41420f0002000000", 2, 0, 1, "4d41501a41420f0002000000"},
      {"revision 1", kInfo, 2, 0, 0, kInfo},
      {"wrong magic", "4d41501b41420f0001000000", 2, 24900, 0, nullptr},
      {"version 1000002", "4d41501a42420f0001000000", 2, 24901, 0, nullptr},
      {"magic only", "4d41501a", 0, 24901, 0, nullptr},
      {"revision cut short", "4d41501a41420f000100", 2, 24900, 0, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    PutStream(file, "INFO", Unhex(c.info));
    ClearErr_AP(ap_);
    MAP *map = hCreat_MAP(ap_, file.c_str(), c.mode);
    if (c.error) {
      EXPECT_EQ(map, nullptr);
      EXPECT_EQ(LastError(), c.error);
      EXPECT_EQ(LastParm("%1"), file);
      if (std::string(c.what) == "version 1000002") {
        EXPECT_NE(LastMessage().find("Version 1.000002 Quarlex MAP file, this program supports only Version 1.000001"),
                  std::string::npos)
            << LastMessage();
      }
      if (map) Destr_MAP(map);
      continue;
    }
    ASSERT_NE(map, nullptr) << LastError() << " " << LastMessage();
    EXPECT_EQ(map->changesLost, c.changesLost);
    Destr_MAP(map);
    EXPECT_EQ(Hex(GetStream(file, "INFO")), c.infoAfter);
  }
}

// A map whose changes are lost (opened read-only, or of a later revision)
// writes nothing back when it closes: the file keeps its bytes and nothing
// fails; a map opened to be written keeps the same changes.
TEST_F(MapTest, OnlyAMapWhoseChangesAreKeptWritesBack) {
  ASSERT_TRUE(NewMap("kept"));
  const std::string file = Path("kept.map");
  const double rect[4] = {1, 2, 3, 4};
  const struct {
    const char *what, *info;
    int16_t mode;
    int32_t snapshotsAfter;
  } cases[] = {
      {"read-only", kInfo, 0, 0},
      {"revision 2", "4d41501a41420f0002000000", 2, 0},
      {"read and write", kInfo, 2, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    PutStream(file, "INFO", Unhex(c.info));
    PutStream(file, "Snapshots", "<none>");
    const std::string before = ReadFile(file);
    ClearErr_AP(ap_);
    MAP *map = hCreat_MAP(ap_, file.c_str(), c.mode);
    ASSERT_NE(map, nullptr) << LastError() << " " << LastMessage();
    ASSERT_EQ(sAddSnapshot_MAP(map, "a.grd", "view", rect), 0);
    map->modified = 1;
    Destr_MAP(map);
    EXPECT_EQ(sNumErrors_AP(ap_), 0);
    if (c.snapshotsAfter == 0) {
      EXPECT_TRUE(ReadFile(file) == before);
    }
    map = hCreat_MAP(ap_, file.c_str(), 0);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(Len_VV(map->snapshots), c.snapshotsAfter);
    Destr_MAP(map);
  }
}

// The map stream's flags through the reader itself.
TEST_F(MapTest, ReadInfoFlags) {
  ASSERT_TRUE(NewMap("flags"));
  const std::string file = Path("flags.map");
  const struct {
    const char *info;
    int16_t later, none;
  } cases[] = {{"4d41501a41420f00", 0, 1}, {"4d41501a41420f0002000000", 1, 0}, {kInfo, 0, 0},
               {"4d41501a41420f0000000000", 0, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.info);
    PutStream(file, "INFO", Unhex(c.info));
    SBF *sbf = hCreat_SBF(ap_, file.c_str(), 0, 0);
    ASSERT_NE(sbf, nullptr);
    int16_t later = 9, none = 9;
    EXPECT_EQ(sReadInfo_MAP(ap_, "flags.map", sbf, &later, &none), 0);
    EXPECT_EQ(later, c.later);
    EXPECT_EQ(none, c.none);
    Destr_SBF(sbf);
  }
}

// The "MAP" stream as written: Name, MinExt, MaxExt and the three objects
// as long records, byte for byte the python writer's records around each
// object's own stream; read back into a new map with the same values.
TEST_F(MapTest, MapStreamMatchesTheIndependentWriter) {
  MAP *map = hCreat_MAP(ap_, "golden", 1);
  ASSERT_NE(map, nullptr);
  map->size[0] = -124;
  map->size[1] = 7;
  map->size[2] = 568;
  map->size[3] = 30001;
  ASSERT_EQ(sWriteMap_MAP(map), 0);
  auto object = [&](auto write) {
    bytes_.clear();
    Rewind();
    EXPECT_EQ(write(bf_), 0);
    return Hex(bytes_);
  };
  const std::string gfn = object([&](IBF *bf) { return sSerial_GFN(map->gfn, bf); });
  const std::string lpt = object([&](IBF *bf) { return sSerial_LPT(map->lpt, bf); });
  const std::string pat = object([&](IBF *bf) { return sSerial_PAT(map->pat, bf); });
  Destr_MAP(map);
  const std::string expected =
      Build(R"([["mlong",1,"",[],")" + Hex(std::string("golden.map") + '\0') +
            R"("],["mshort",100,"2i",[-124,7]],["mshort",101,"2i",[568,30001]],["mlong",102,"",[],")" + gfn +
            R"("],["mlong",103,"",[],")" + lpt + R"("],["mlong",104,"",[],")" + pat + R"("],["mend"]])");
  EXPECT_EQ(Hex(Unstamped(GetStream(Path("golden.map"), "MAP"))), Hex(Unstamped(expected)));

  map = hCreat_MAP(ap_, "golden.map", 0);
  ASSERT_NE(map, nullptr) << LastError();
  EXPECT_STREQ(map->localName, "golden.map");
  EXPECT_EQ(map->size[0], -124);
  EXPECT_EQ(map->size[3], 30001);
  Destr_MAP(map);
}

// "MAP" streams of other writers: a second Name, MinExt or MaxExt is
// refused, a missing one named; unknown records are passed over; a second
// GFN, LPT or PAT replaces the first; missing font and pattern records
// give default ones; a missing "REG" or "META" gives an empty one with the
// error stack clean.
TEST_F(MapTest, MapStreamsOfOtherWriters) {
  ASSERT_TRUE(NewMap("other"));
  const std::string file = Path("other.map");
  MAP *probe = hCreat_MAP(ap_, file.c_str(), 0);
  ASSERT_NE(probe, nullptr);
  bytes_.clear();
  Rewind();
  ASSERT_EQ(sSerial_LPT(probe->lpt, bf_), 0);
  const std::string lpt = Hex(bytes_);
  Destr_MAP(probe);
  const std::string name = R"(["mlong",1,"",[],"6f7468657200"])", minExt = R"(["mshort",100,"2i",[1,2]])",
                    maxExt = R"(["mshort",101,"2i",[3,4]])", unknown = R"(["mshort",355,"2i",[9,9]])",
                    lptRecord = R"(["mlong",103,"",[],")" + lpt + R"("])";
  const struct {
    const char *what;
    std::string items;
    int error;
    const char *parm;
  } cases[] = {
      {"two Names", name + "," + name + "," + minExt + "," + maxExt, 24903, "Name"},
      {"two MinExt", name + "," + minExt + "," + minExt + "," + maxExt, 24903, "MinExt"},
      {"no MaxExt", name + "," + minExt, 24902, "MaxExt"},
      {"no Name", minExt + "," + maxExt, 24902, "Name"},
      {"no MinExt", name + "," + maxExt, 24902, "MinExt"},
      {"no End", "", 24902, "Name"},
      {"unknown record and two LPT", unknown + "," + name + "," + lptRecord + "," + minExt + "," + lptRecord + "," +
                                         maxExt,
       0, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::string items = "[" + c.items + (c.items.empty() ? "" : ",") + (std::string(c.what) == "no End" ? "" : R"(["mend"])") + "]";
    if (std::string(c.what) == "no End") items = "[" + name + "]";
    PutStream(file, "MAP", Build(items));
    ClearErr_AP(ap_);
    MAP *map = hCreat_MAP(ap_, file.c_str(), 0);
    if (c.error) {
      EXPECT_EQ(map, nullptr);
      EXPECT_EQ(LastError(), c.error);
      EXPECT_EQ(LastParm("%1"), c.parm);
      EXPECT_EQ(LastParm("%2"), "MAP");
      if (map) Destr_MAP(map);
      continue;
    }
    ASSERT_NE(map, nullptr) << LastError() << " " << LastMessage();
    EXPECT_STREQ(map->localName, "other");
    EXPECT_EQ(map->size[0], 1);
    EXPECT_EQ(map->size[3], 4);
    // No font or fill patterns in the stream: the defaults.
    EXPECT_NE(map->gfn, nullptr);
    EXPECT_NE(map->pat, nullptr);
    EXPECT_NE(map->lpt, nullptr);
    Destr_MAP(map);
  }
  // The unknown type's code stands for its name.
  PutStream(file, "MAP", Build("[" + name + "," + name + R"(,["mend"]])"));
  MAP map{};
  map.ap = ap_;
  map.tag = kTag_MAP;
  ErrObjMAP(&map, 355, 24903, "test", "MAP");
  EXPECT_EQ(LastParm("%1"), "355");

  // Without "REG" and "META": empty ones, nothing left on the stack.
  PutStream(file, "MAP", Build("[" + name + "," + minExt + "," + maxExt + R"(,["mend"]])"));
  PutStream(file, "REG", "<none>");
  PutStream(file, "META", "<none>");
  ClearErr_AP(ap_);
  MAP *bare = hCreat_MAP(ap_, file.c_str(), 2);
  ASSERT_NE(bare, nullptr) << LastError();
  EXPECT_EQ(sNumErrors_AP(ap_), 0);
  EXPECT_NE(bare->reg, nullptr);
  EXPECT_NE(bare->meta, nullptr);
  char view[32];
  ASSERT_EQ(sGetClassName_MAP(bare, "Data", view, sizeof view), 0);
  EXPECT_EQ(bare->modified, 1);
  Destr_MAP(bare);
  // Written back at close because the class table changed.
  EXPECT_NE(GetStream(file, "REG"), "<none>");
  EXPECT_NE(GetStream(file, "META"), "<none>");
}

// "EmbededFiles" and "PackedFiles" are made when missing, in every mode; a
// file that is no storage is refused with the storage layer's record.
TEST_F(MapTest, MissingStoragesAreMade) {
  for (int16_t mode : {0, 2}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(NewMap("stores"));
    const std::string file = Path("stores.map");
    SBF *sbf = hCreat_SBF(ap_, file.c_str(), 2, 0);
    ASSERT_NE(sbf, nullptr);
    EXPECT_EQ(sDeleteObj_SBF(sbf, "EmbededFiles"), 0);
    EXPECT_EQ(sDeleteObj_SBF(sbf, "PackedFiles"), 0);
    Destr_SBF(sbf);
    ClearErr_AP(ap_);
    MAP *map = hCreat_MAP(ap_, file.c_str(), mode);
    ASSERT_NE(map, nullptr) << LastError();
    EXPECT_NE(map->embedded, nullptr);
    EXPECT_NE(map->packed, nullptr);
    Destr_MAP(map);
  }
  // A file that is no structured storage.
  WriteFile(Path("text.map"), "plain text");
  ClearErr_AP(ap_);
  EXPECT_EQ(hCreat_MAP(ap_, Path("text.map").c_str(), 0), nullptr);
  EXPECT_EQ(LastError(), 24834);
}

// Views: none (24958, the data view "Data" and the classes entered), a
// base view and another (the other is the data view), a class naming a
// missing view, the 3-D filters, and the open-views ledger.
TEST_F(MapTest, ViewsAndClasses) {
  MAP *map = hCreat_MAP(ap_, "views", 1);
  ASSERT_NE(map, nullptr);
  char name[64];
  EXPECT_EQ(sGetFirstViewName_MAP(map, name, sizeof name), 1);
  EXPECT_EQ(LastError(), 24958);
  EXPECT_EQ(LastParm("%1"), "views.map");
  ClearErr_AP(ap_);
  ASSERT_EQ(sGetDataView_MAP(map, name, sizeof name), 0);
  EXPECT_STREQ(name, "Data");
  char value[64];
  EXPECT_EQ(sGet_REG(map->reg, "_MAP_CLASS.Data", value, sizeof value), 0);
  EXPECT_STREQ(value, "Data");
  EXPECT_EQ(sGet_REG(map->reg, "_MAP_CLASS.Base", value, sizeof value), 0);
  EXPECT_STREQ(value, "Base");
  EXPECT_EQ(fExistView_MAP(map, "*Data"), 0);

  // Views "Base" (3-D: its " ViewData " holds "_3DN") and "Map".
  for (const char *view : {"Base", "Map"}) {
    SBF *storage = hOpenView_MAP(map, view, 1);
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(lCount_REF(map->openViews), 1);
    SBF *data = hOpenStorage_SBF(storage, " ViewData ", 1);
    ASSERT_NE(data, nullptr);
    if (std::string(view) == "Base") {
      IBF *bf = hCreatStrm_SBF(data, "_3DN", 1);
      ASSERT_NE(bf, nullptr);
      bf->Destroy();
    }
    Destr_SBF(data);
    CloseView_MAP(map, storage);
    EXPECT_EQ(lCount_REF(map->openViews), 0);
  }
  ASSERT_EQ(sSetClassName_MAP(map, "Data", "Gone"), 0);
  EXPECT_EQ(fExistView_MAP(map, "*Data"), 0);
  EXPECT_EQ(fExistView_MAP(map, "Map"), 1);
  EXPECT_EQ(fExistView_MAP(map, "*Base"), 1);
  ASSERT_EQ(sGetDataView_MAP(map, name, sizeof name), 0);
  EXPECT_STREQ(name, "Map");
  EXPECT_EQ(sGet_REG(map->reg, "_MAP_CLASS.Data", value, sizeof value), 0);
  EXPECT_STREQ(value, "Map");
  // The storage's own order.
  LST *all = hCreat_LST(ap_, 255);
  ASSERT_EQ(sViewLST_MAP(map, all, 0, 0), 0);
  ASSERT_EQ(lSize_LST(all), 2);
  sGetItem_LST(all, 0, 0, value, sizeof value);
  Destr_LST(all);
  EXPECT_EQ(sGetFirstViewName_MAP(map, name, sizeof name), 0);
  EXPECT_STREQ(name, value);

  const struct {
    int32_t filter;
    std::vector<std::string> views;
  } filters[] = {{0, {"Base", "Map"}}, {1, {"Base"}}, {2, {"Map"}}};
  for (const auto &f : filters) {
    SCOPED_TRACE(f.filter);
    LST *list = hCreat_LST(ap_, 255);
    ASSERT_EQ(sViewLST_MAP(map, list, f.filter, 0), 0);
    std::vector<std::string> got;
    for (int32_t i = 0; i < lSize_LST(list); ++i) {
      sGetItem_LST(list, 1, i, value, sizeof value);
      got.emplace_back(value);
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, f.views);
    Destr_LST(list);
  }
  Destr_MAP(map);
}

// Packed files whose extension is "gi" (any case) are not counted.
TEST_F(MapTest, PackedFilesCount) {
  MAP *map = hCreat_MAP(ap_, "packed", 1);
  ASSERT_NE(map, nullptr);
  for (const char *file : {"a.gi", "b.GI", "c.grd"}) {
    IBF *bf = hCreatStrm_SBF(map->packed, file, 1);
    ASSERT_NE(bf, nullptr);
    bf->Destroy();
  }
  ASSERT_EQ(sRefreshPackedFilesMAP(map), 0);
  EXPECT_EQ(map->packedCount, 1);
  EXPECT_EQ(Len_VV(map->packedFiles), 3);
  // The packed-files storage is named to the application object while the
  // map is open.
  EXPECT_EQ(hGetStorage_AP(ap_, map->storageName), map->packed);
  const std::string key = map->storageName;
  Destr_MAP(map);
  EXPECT_EQ(hGetStorage_AP(ap_, key.c_str()), nullptr);
}

// Closing removes the scratch file beside the map and nothing else.
TEST_F(MapTest, ClosingRemovesTheScratchFile) {
  MAP *map = hCreat_MAP(ap_, "scratch", 1);
  ASSERT_NE(map, nullptr);
  WriteFile(Path("scratch.map.gm"), "x");
  WriteFile(Path("scratch.gm"), "y");
  Destr_MAP(map);
  EXPECT_FALSE(Exists(Path("scratch.map.gm")));
  EXPECT_TRUE(Exists(Path("scratch.gm")));
  EXPECT_TRUE(Exists(Path("scratch.map")));
}

TEST_F(MapTest, RecordTypeNames) {
  const struct {
    int32_t type;
    const char *name;
  } cases[] = {{0, "End"},          {1, "Name"},      {2, "Unknown"}, {355, "Unknown"}, {-1, "Unknown"},
               {610, "DataLinkD"},  {824, "DrawObject3D"}, {825, "Unknown"}, {104, "PAT"}, {394, "DefinePlaneAngle3D"}};
  for (const auto &c : cases) EXPECT_STREQ(pcObjTypeName_MAP(c.type), c.name) << c.type;
  // Every code of the drawing-object descriptors that the map names.
  int named = 0;
  for (int32_t type = -5; type < 2000; ++type)
    if (std::strcmp(pcObjTypeName_MAP(type), "Unknown") != 0) ++named;
  EXPECT_EQ(named, 84);
}

// A document's metadata in mode 2 goes into the map file and comes back
// through the hook the maps library registers.
TEST_F(MapTest, DocumentMetadataThroughTheHook) {
  ASSERT_TRUE(NewMap("docmeta"));
  const std::string file = Path("docmeta.map");
  META *meta = hCreat_META(ap_);
  ASSERT_NE(meta, nullptr);
  ASSERT_GE(hCreateClass_META(meta, "SurveyBlock", meta->tokens[kPdBase]), 0) << LastError();
  ASSERT_EQ(sDOCUManageMeta(ap_, file.c_str(), 1, meta), 0) << LastError();
  Destr_META(meta);
  META *back = hCreat_META(ap_);
  ASSERT_NE(back, nullptr);
  EXPECT_LT(hFindClass_META(back, "SurveyBlock", back->tokens[kPdBase]), 0);
  ASSERT_EQ(sDOCUManageMeta(ap_, file.c_str(), 0, back), 0) << LastError();
  EXPECT_GE(hFindClass_META(back, "SurveyBlock", back->tokens[kPdBase]), 0);
  Destr_META(back);
  // A file that is no map: 1 with the storage layer's record.
  WriteFile(Path("plain.map"), "plain");
  META *none = hCreat_META(ap_);
  EXPECT_EQ(sDOCUManageMeta(ap_, Path("plain.map").c_str(), 0, none), 1);
  EXPECT_EQ(LastError(), 24834);
  Destr_META(none);
}

}  // namespace
