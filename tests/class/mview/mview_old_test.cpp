// The map view: opening and creating views in a map, the "MVIEW" stream
// against the python struct writer (written bytes, older versions, bare
// and cut streams, refusals), the sub-objects of " ViewData ", the group
// repairs after reading, extents, class names and the similarity score.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ipj/ipj.h"
#include "lst/lst.h"
#include "mp/mp.h"
#include "mview/window.h"
#include "mview_fixture.h"
#include "pply/pply.h"
#include "reg/reg.h"
#include "vv/vv.h"
#include "vv/vvv.h"

namespace {

constexpr const char *kPlotMatrix = "[100,0,0,0, 0,100,0,0, 0,0,1,0, 0,0,0,1]";

const MVIEW_GROUP *Group(MVIEW *view, int32_t index) {
  return static_cast<const MVIEW_GROUP *>(pPtr_VVV(view->hGroupVVV, index));
}
const MVIEW_ATTRIB *Attrib(MVIEW *view, int32_t index) {
  return static_cast<const MVIEW_ATTRIB *>(pPtr_VVV(view->hAttribVVV, index));
}
// One row of an extents table: the view, the kind and unit asked for, and
// the extents and valid flag expected.
struct ExtentCase {
  MVIEW *view;
  int16_t kind, unit;
  double ext[4];
  int16_t valid;
};
template <size_t N>
void CheckExtents(const ExtentCase (&cases)[N]) {
  for (const ExtentCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.unit));
    double ext[4];
    int16_t valid = -1;
    ASSERT_EQ(sExtent_MVIEW(c.view, ext, c.kind, c.unit, &valid), 0);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(ext[i], c.ext[i], 1e-9) << i;
    EXPECT_EQ(valid, c.valid);
  }
}

// Takes the external clip regions away from a view.
void Destroy_PPLY_Regions(MVIEW *view) {
  for (int32_t i = 0; i < view->lNumExtClip; ++i) {
    Destr_PPLY(view->pExtClip[i].hPPLY);
    EmptyClipAreaMVIEW(view, &view->pExtClip[i].Area);
  }
  Free_MP(view->hMP, view->pExtClip);
  view->pExtClip = nullptr;
  view->lNumExtClip = 0;
}
std::string GroupNames(MVIEW *view) {
  std::string names;
  for (int32_t i = 0; i < lNumGroups_MVIEW(view); ++i) {
    char name[32];
    EXPECT_EQ(sGroupName_MVIEW(view, i, name, sizeof name), 0);
    names += std::string(i ? "," : "") + name;
  }
  return names;
}

// A new view is written at once: its tree, and the "MVIEW" stream exactly
// as the independent writer makes it; it reopens with every default.
TEST_F(MviewTest, NewViewIsWrittenAndReadBack) {
  NewMapWithViews({"Base"});
  const std::vector<std::string> tree = OleTree(file_);
  for (const char *entry : {"views/base/", "views/base/base", "views/base/ viewdata /",
                            "views/base/ viewdata /ipj", "views/base/ viewdata /useripj", "views/base/ viewdata /reg",
                            "views/base/ viewdata /extended_attributes", "views/base/ extragroupdata /"})
    EXPECT_NE(std::find(tree.begin(), tree.end(), entry), tree.end()) << entry;
  EXPECT_EQ(Hex(Unstamped(GetView("Base"))),
            Hex(Unstamped(View(std::string("{\"name\": \"Base\", \"matrix\": ") + kPlotMatrix + "}"))));

  MVIEW *view = Open("Base", 0);
  ASSERT_NE(view, nullptr) << LastMessage();
  EXPECT_STREQ(szGetName_MVIEW(view), "Base");
  EXPECT_EQ(bIsReadOnly_MVIEW(view), 1);
  EXPECT_EQ(fIsView3D_MVIEW(view), 0);
  EXPECT_EQ(lNumGroups_MVIEW(view), 0);
  EXPECT_EQ(lZOrder_MVIEW(view), -2147483647);
  EXPECT_EQ(view->dBlockOneReal, 1.0);
  EXPECT_EQ(view->dHeaderReal, 5.0);
  EXPECT_EQ(view->sBlockThreeShort, 1);
  EXPECT_EQ(view->sBlockFourShort, 0);
  EXPECT_EQ(view->lExtentsFlag, 2);
  EXPECT_EQ(view->sFDRFlags, 0x112);
  EXPECT_EQ(view->lCurGroup, -1);
  EXPECT_NE(view->hSR, nullptr);
  double m[16];
  GetMatrix_MVIEW(view, m);
  EXPECT_EQ(m[0], 100.0);
  EXPECT_EQ(m[5], 100.0);
  EXPECT_EQ(m[10], 1.0);
  EXPECT_EQ(m[15], 1.0);
  Destr_MVIEW(view);
  EXPECT_EQ(LastError(), 0) << LastMessage();
}

// Names: "*Data" opened for reading is the map's data view, "*Data" with
// mode 1 and "*Base" go through the map's class names; a view named over
// 31 bytes is found by its cut name, and a new one whose cut name is an
// existing view's is refused.
TEST_F(MviewTest, NamesResolveThroughTheMap) {
  const std::string longName(40, 'v');
  NewMapWithViews({"Base", "Data", longName.substr(0, 31)});
  MAP *map = hCreat_MAP(ap_, file_.c_str(), 2);
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(sSetClassName_MAP(map, "Data", "Data"), 0);
  ASSERT_EQ(sSetClassName_MAP(map, "Base", "Base"), 0);
  const struct {
    std::string name;
    int16_t mode;
    const char *opened;  // null: refused
    int16_t error;
  } cases[] = {
      {"*Data", 0, "Data", 0},
      {"*data", 2, "Data", 0},
      {"*Base", 0, "Base", 0},
      {"*Data", 1, "Data", 0},
      {longName, 0, nullptr, 0},
      {longName, 1, nullptr, 24580},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name + " mode " + std::to_string(c.mode));
    ClearErr_AP(ap_);
    MVIEW *view = hCreat_MVIEW(map, c.name.c_str(), c.mode);
    if (c.error) {
      EXPECT_EQ(view, nullptr);
      EXPECT_EQ(LastError(), c.error);
      continue;
    }
    ASSERT_NE(view, nullptr) << LastMessage();
    EXPECT_STREQ(szGetName_MVIEW(view), c.opened ? c.opened : longName.substr(0, 31).c_str());
    Destr_MVIEW(view);
  }
  Destr_MAP(map);
}

// The views of a map file as olefile reads them: each name of the long-name
// table of "VIEWS" (count, then per name the byte counts of the name and
// of its element with their zeros, and both texts) whose element is a
// storage there, one a line; and for the view named, every stream under
// its storage with the sha256 of its bytes.
constexpr const char *kViewStorages =
    "import hashlib, struct, sys, olefile\n"
    "path, view = open(sys.argv[1]).read().split('\\n')[:2]\n"
    "f = olefile.OleFileIO(path)\n"
    "b = f.openstream('views/___~___').read()\n"
    "n, = struct.unpack_from('<I', b, 0); p = 4; elements = {}\n"
    "for i in range(n):\n"
    "    l, s = struct.unpack_from('<II', b, p); p += 8\n"
    "    elements[b[p:p+l-1].decode()] = b[p+l:p+l+s-1].decode().lower(); p += l + s\n"
    "for name in sorted(elements):\n"
    "    if f.get_type(['views', elements[name]]) == olefile.STGTY_STORAGE: print('storage', name)\n"
    "for e in sorted(f.listdir(streams=True, storages=False)):\n"
    "    if view in elements and len(e) > 2 and e[0] == 'views' and e[1] == elements[view]:\n"
    "        print('/'.join(e), hashlib.sha256(f.openstream(e).read()).hexdigest())\n";

// A new view named over 31 bytes is made under its first 31: its name, its
// storage (as olefile reads it), its main stream and the map's listing all
// say the cut name, and the whole name opens it again.  A name of 31 bytes
// is kept whole.  A new view whose cut name is an existing view's is
// refused with 24580 naming both, and that view is left as it was, every
// stream of it byte for byte.
TEST_F(MviewTest, LongNamesAreCutOnCreation) {
  const std::string name31 = "View_of_thirty_one_bytes_ABCDEF";
  const std::string name32 = "Second_view_name_of_32_bytes_XYZ";
  const std::string name60 = "A_Third_View_Whose_Name_Runs_To_Sixty_Bytes_In_All_012345678";
  ASSERT_EQ(name31.size(), 31u);
  ASSERT_EQ(name32.size(), 32u);
  ASSERT_EQ(name60.size(), 60u);
  NewMapWithViews({name31, name32, name60});
  const std::vector<std::string> cut = {name31, name32.substr(0, 31), name60.substr(0, 31)};

  std::vector<std::string> expected;
  for (const std::string &c : cut) expected.push_back("storage " + c);
  std::sort(expected.begin(), expected.end());
  std::vector<std::string> storages;
  for (const std::string &line : Python(kViewStorages, {file_, ""}))
    if (line.rfind("storage ", 0) == 0) storages.push_back(line);
  EXPECT_EQ(storages, expected);

  MAP *map = hCreat_MAP(ap_, file_.c_str(), 2);
  ASSERT_NE(map, nullptr) << LastMessage();
  LST *list = hCreat_LST(ap_, 255);
  ASSERT_EQ(sViewLST_MAP(map, list, 0, 0), 0) << LastMessage();
  std::vector<std::string> listed;
  for (int32_t i = 0; i < lSize_LST(list); ++i) {
    char value[256] = "";
    sGetItem_LST(list, 0, i, value, sizeof value);
    listed.emplace_back(value);
  }
  Destr_LST(list);
  std::vector<std::string> sortedCut = cut;
  std::sort(sortedCut.begin(), sortedCut.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, sortedCut);
  const std::string names[] = {name31, name32, name60};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    MVIEW *view = hCreat_MVIEW(map, names[i].c_str(), 0);
    ASSERT_NE(view, nullptr) << LastMessage();
    EXPECT_EQ(szGetName_MVIEW(view), cut[i]);
    Destr_MVIEW(view);
  }
  Destr_MAP(map);
  for (const std::string &c : cut) EXPECT_NE(GetView(c), "<none>") << "main stream named " << c;

  // A view whose name cut to 31 bytes is the 32-byte view's: refused.
  const std::string clash = name32.substr(0, 31) + "_and_more";
  const std::vector<std::string> before = Python(kViewStorages, {file_, cut[1]});
  ASSERT_GT(before.size(), 3u);
  map = hCreat_MAP(ap_, file_.c_str(), 2);
  ASSERT_NE(map, nullptr);
  ClearErr_AP(ap_);
  EXPECT_EQ(hCreat_MVIEW(map, clash.c_str(), 1), nullptr);
  EXPECT_EQ(LastError(), 24580);
  EXPECT_EQ(LastParm("%1"), clash);
  EXPECT_EQ(LastParm("%2"), cut[1]);
  EXPECT_NE(LastMessage().find(clash), std::string::npos) << LastMessage();
  EXPECT_EQ(sNumErrors_AP(ap_), 1);
  ClearErr_AP(ap_);
  Destr_MAP(map);
  EXPECT_EQ(Python(kViewStorages, {file_, cut[1]}), before);
}

// A read-only open of a view without " ViewData " makes one; a missing
// " ExtraGroupData " stays missing (and is made by a read-write open).
// Destroying a read-only view writes nothing.
TEST_F(MviewTest, MissingStoragesOnOpen) {
  NewMapWithViews({"Base"});
  const std::string written = GetView("Base");
  WithViewStorage("Base", [](SBF *view) {
    Remove(view, " ViewData ");
    Remove(view, " ExtraGroupData ");
  });
  MVIEW *view = Open("Base", 0);
  ASSERT_NE(view, nullptr) << LastMessage();
  EXPECT_NE(view->hViewDataSBF, nullptr);
  EXPECT_EQ(view->hExtraGroupSBF, nullptr);
  EXPECT_EQ(bIsReadOnly_MVIEW(view), 1);
  Destr_MVIEW(view);
  CloseMap();
  EXPECT_EQ(GetView("Base"), written);

  view = Open("Base", 2);
  ASSERT_NE(view, nullptr) << LastMessage();
  EXPECT_NE(view->hExtraGroupSBF, nullptr);
  EXPECT_EQ(bIsReadOnly_MVIEW(view), 0);
  Destr_MVIEW(view);
  CloseMap();
  WithViewStorage("Base", [](SBF *storage) {
    EXPECT_TRUE(sExistObj_SBF(storage, " ViewData "));
    EXPECT_TRUE(sExistObj_SBF(storage, " ExtraGroupData "));
  });
}

// Reading "MVIEW" streams of every version and form the writer makes.
TEST_F(MviewTest, StreamVersionsAndForms) {
  NewMapWithViews({"Base"});
  const struct {
    const char *what;
    std::string request;
    double blockOne;
    int16_t three;
    int32_t zOrder;
    int16_t four;
    int32_t extents;
    bool serial;
  } cases[] = {
      {"version 1", R"({"block_one": 2.5, "three": [7, 12], "four": 3, "five": 1})", 2.5, 7, 12, 3, 1, true},
      {"version 3 as 1", R"({"version": 3, "block_one": 2.5, "five": 2})", 2.5, 1, -2147483647, 0, 0, true},
      {"version 0 keeps 1.0", R"({"version": 0, "five": 0})", 1.0, 1, -2147483647, 0, 2, true},
      {"version 2 carries a coordinate system", R"({"version": 2, "block_one": 4.0, "three": [2, 9]})", 4.0, 2, 9, 0,
       2, true},
      {"extents bits: 3 reads as 1", R"({"five": 3})", 1.0, 1, -2147483647, 0, 1, true},
      {"cut after block 3", R"({"blocks": 3, "three": [5, 6]})", 1.0, 5, 6, 0, 2, true},
      {"cut after block 1", R"({"blocks": 1})", 1.0, 1, -2147483647, 0, 2, true},
      {"bare", R"({"bare": true, "block_one": 8.0})", 8.0, 1, -2147483647, 0, 2, false},
      {"bare version 0", R"({"bare": true, "version": 0})", 1.0, 1, -2147483647, 0, 2, false},
      {"groups", R"({"block_one": 6.0, "groups": [{"name": "a"}, {"name": "b"}, {"name": "c"}], "five": 1})", 6.0, 1,
       -2147483647, 0, 1, true},
      {"groups, bare", R"({"bare": true, "block_one": 6.0, "groups": [{"name": "a"}]})", 6.0, 1, -2147483647, 0, 2,
       false},
  };
  std::vector<std::string> requests;
  for (const auto &c : cases) requests.push_back(c.request);
  const std::vector<std::string> streams = Views(requests);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto &c = cases[i];
    SCOPED_TRACE(c.what);
    PutView("Base", streams[i]);
    MVIEW *view = Open("Base", 0);
    ASSERT_NE(view, nullptr) << LastMessage();
    EXPECT_EQ(view->dBlockOneReal, c.blockOne);
    EXPECT_EQ(view->sBlockThreeShort, c.three);
    EXPECT_EQ(view->lZOrder, c.zOrder);
    EXPECT_EQ(view->sBlockFourShort, c.four);
    EXPECT_EQ(view->lExtentsFlag, c.extents);
    EXPECT_EQ(view->hSR != nullptr, c.serial);
    EXPECT_STREQ(view->szName, "Base");
    Destr_MVIEW(view);
    CloseMap();
  }
}

// A view stream that is not one is refused with the stream's error, and
// the view is not opened.
TEST_F(MviewTest, DamagedStreamsAreRefused) {
  NewMapWithViews({"Base"});
  const std::string good = View("{}");
  const struct {
    const char *what;
    std::string bytes;
    int16_t error;
    const char *parameter;
  } cases[] = {
      {"version 4", View(R"({"version": 4})"), 25301, "View"},
      {"version -1", View(R"({"version": -1})"), 25301, "View"},
      {"wrong tag", [&] {
         std::string b = good;
         b[64 + 4] = 'X';
         return b;
       }(), 25301, "View"},
      {"header cut", good.substr(0, 64 + 300), 0, nullptr},
      {"empty", "", 25301, "View"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    PutView("Base", c.bytes);
    ClearErr_AP(ap_);
    MVIEW *view = Open("Base", 0);
    EXPECT_EQ(view, nullptr);
    if (view) Destr_MVIEW(view);
    if (c.error) {
      EXPECT_EQ(LastError(), c.error);
      EXPECT_NE(LastMessage().find(c.parameter), std::string::npos) << LastMessage();
    } else {
      EXPECT_NE(LastError(), 0);
    }
    CloseMap();
  }
}

// Group records pair with the streams that hold their objects: a name
// that differs in case is found and kept, a name a letter short takes the
// free stream's name, and of two groups naming one stream the second goes
// through the similarity pass.  The view's own stream, the name table and
// the temporaries are never taken.
TEST_F(MviewTest, GroupsPairWithTheirStreams) {
  NewMapWithViews({"Base"});
  PutView("Base", View(R"({"groups": [{"name": "Roads"}, {"name": "Tow"}, {"name": "Lakes"}, {"name": "Lakes"},
                                      {"name": "Nowhere"}]})"));
  WithViewStorage("Base", [](SBF *view) {
    for (const char *stream : {"roads", "Town", "Lakes", "Lakez", "___temp1"}) Put(view, stream, "");
  });
  MVIEW *view = Open("Base", 0);
  ASSERT_NE(view, nullptr) << LastMessage();
  EXPECT_EQ(GroupNames(view), "Roads,Town,Lakes,Lakez,Nowhere");
  Destr_MVIEW(view);
}

// Without "Extended_Attributes" the groups flagged 0x1 come first, each
// part in its order, their attribute sets with them; with it the stored
// order stays.  The stored attributes reach the sets, the 16-bit fields
// sign-extended, the rest defaulted with scale 2.5.
TEST_F(MviewTest, OlderViewsKeepTheirGroupOrder) {
  NewMapWithViews({"Base"});
  const std::string stream = View(R"js({"groups": [
      {"name": "a", "attrib": {"LineThick": 1.0}}, {"name": "b", "flags": 1, "attrib": {"LineThick": 2.0}},
      {"name": "c", "attrib": {"LineThick": 3.0, "SymbNumber": 56320, "ClipMode": 65535}},
      {"name": "d", "flags": 17, "attrib": {"LineThick": 4.0, "FontName": "Mono(TT)", "FontColor": 33554687}}]})js");
  for (const bool attributes : {true, false}) {
    SCOPED_TRACE(attributes);
    PutView("Base", stream, attributes);
    MVIEW *view = Open("Base", 0);
    ASSERT_NE(view, nullptr) << LastMessage();
    EXPECT_EQ(GroupNames(view), attributes ? "a,b,c,d" : "b,d,a,c");
    for (int32_t i = 0; i < 4; ++i) {
      char name[32];
      ASSERT_EQ(sGroupName_MVIEW(view, i, name, sizeof name), 0);
      const MVIEW_ATTRIB *a = Attrib(view, i);
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(a->LineThick, 1.0 + (name[0] - 'a'));
      EXPECT_EQ(a->PatSize, 5.0);
      EXPECT_EQ(a->LinePitch, name[0] == 'a' || name[0] == 'b' ? 12.5 : 12.5);
      if (name[0] == 'c') {
        EXPECT_EQ(a->SymbNumber, -9216);
        EXPECT_EQ(a->ClipMode, -1);
      }
      if (name[0] == 'd') {
        EXPECT_STREQ(a->FontName, "Mono(TT)");
        EXPECT_EQ(a->FontColor, 33554687u);
        EXPECT_EQ(Group(view, i)->i1, 17);
      }
    }
    Destr_MVIEW(view);
    CloseMap();
  }
}

// A view with groups read and written back is the writer's stream again,
// record for record; the stored attributes go back from the sets.
TEST_F(MviewTest, GroupRecordsRoundTrip) {
  NewMapWithViews({"Base"});
  const std::string request = R"js({"name": "Base", "real": 7.5, "short": -3, "block_one": 0.5,
      "matrix": [2,0,0,0, 0,3,0,0, 0,0,1,0, 10,20,0,1], "m3d": [1,0,0,0, 0,1,0,0, 0,0,1,0, 5,6,7,1],
      "three": [4, 99], "four": 0, "five": 1,
      "groups": [{"name": "Roads", "flags": 16384, "ext": [1, 2, 3, 4], "matrix": [1,0,0,0, 0,1,0,0, 0,0,1,0, 3,4,0,1],
                  "attrib": {"LineColor": 33619968, "LineThick": 0.5, "LineStyle": 2, "LinePitch": 1.5,
                             "FontName": "Serif(TT,BOLD)", "FontSize": 3.5, "FontAngle": 45, "FontColor": 50331648,
                             "FontRef": 4, "SymbName": "geo(GFN)", "SymbNumber": -2, "SymbSize": 1.25,
                             "SymbAngle": -30, "SymbColor": 33554432, "SymbFill": 16777215, "FillColor": 12345,
                             "ClipMode": 1}},
                 {"name": "Empty"}]})js";
  const std::string stream = View(request);
  PutView("Base", stream);
  MVIEW *view = Open("Base", 2);
  ASSERT_NE(view, nullptr) << LastMessage();
  Destr_MVIEW(view);
  CloseMap();
  EXPECT_EQ(LastError(), 0) << LastMessage();
  EXPECT_EQ(Hex(Unstamped(GetView("Base"))), Hex(Unstamped(stream)));
}

// Extents of a 2-D view: groups through their matrices into view, plot
// and millimetre units, left out by flag 0x10 or empty extents, clipped by
// flag 0x40 for MVIEW_EXTENT_ALL; nothing to measure gives (0, 0, 1, 1)
// with valid 0; the dewarped unit is for clip extents only.
TEST_F(MviewTest, ExtentsOfGroups) {
  NewMapWithViews({"Empty", "Base"});
  PutView("Base", View(R"({"matrix": [2,0,0,0, 0,2,0,0, 0,0,1,0, 0,0,0,1], "groups": [
      {"name": "a", "ext": [0, 0, 10, 5]},
      {"name": "b", "ext": [-4, 1, 2, 3], "matrix": [1,0,0,0, 0,1,0,0, 0,0,1,0, 100,0,0,1]},
      {"name": "hidden", "flags": 16, "ext": [-1000, -1000, 1000, 1000]},
      {"name": "empty"}]})"));
  MVIEW *empty = Open("Empty", 0);
  MVIEW *view = Open("Base", 0);
  ASSERT_NE(empty, nullptr) << LastMessage();
  ASSERT_NE(view, nullptr) << LastMessage();
  const ExtentCase cases[] = {
      {empty, MVIEW_EXTENT_CLIP, MVIEW_EXTEND_UNIT_VIEW, {0, 0, 1, 1}, 0},
      {empty, MVIEW_EXTENT_BOX, MVIEW_EXTEND_UNIT_MM, {0, 0, 1, 1}, 0},
      {empty, MVIEW_EXTENT_ALL, MVIEW_EXTEND_UNIT_PLOT, {0, 0, 1, 1}, 0},
      {view, MVIEW_EXTENT_CLIP, MVIEW_EXTEND_UNIT_VIEW, {0, 0, 102, 5}, 1},
      {view, MVIEW_EXTENT_BOX, MVIEW_EXTEND_UNIT_PLOT, {0, 0, 204, 10}, 1},
      {view, MVIEW_EXTENT_CLIP, MVIEW_EXTEND_UNIT_MM, {0, 0, 2.04, 0.1}, 1},
      {view, MVIEW_EXTENT_ALL, MVIEW_EXTEND_UNIT_VIEW, {0, 0, 102, 5}, 1},
  };
  CheckExtents(cases);
  double ext[4];
  ClearErr_AP(ap_);
  EXPECT_EQ(sExtent_MVIEW(view, ext, MVIEW_EXTENT_ALL, MVIEW_EXTEND_UNIT_VIEW_DEWARP, nullptr), 1);
  EXPECT_EQ(LastError(), 24594);
  Destr_MVIEW(view);
  Destr_MVIEW(empty);
}

// A 3-D view of a stream that ends after block 3 gets the block-4 value 1;
// one whose stream holds block 4 keeps what it holds.
TEST_F(MviewTest, OlderThreeDViews) {
  NewMapWithViews({"Cut", "Full"});
  PutView("Cut", View(R"({"blocks": 3})"));
  PutView("Full", View(R"({"four": 0})"));
  Put3DN("Cut");
  Put3DN("Full");
  for (const auto &[name, four] : {std::pair{"Cut", 1}, {"Full", 0}}) {
    MVIEW *view = Open(name, 0);
    ASSERT_NE(view, nullptr) << LastMessage();
    EXPECT_EQ(fIsView3D_MVIEW(view), 1);
    EXPECT_EQ(view->sBlockFourShort, four) << name;
    Destr_MVIEW(view);
  }
}

// Clip polygons decide MVIEW_EXTENT_CLIP; MVIEW_EXTENT_ALL limits clipped
// groups to them and joins them in.  A 3-D view reports its box through
// its 3-D matrix.
TEST_F(MviewTest, ExtentsOfClipsAndBoxes) {
  NewMapWithViews({"Clip", "Box"});
  PutView("Clip", View(R"({"matrix": [2,0,0,0, 0,3,0,0, 0,0,1,0, 0,0,0,1], "clip": {"polygons": [{"vertices": [[0, 0], [0, 10], [10, 10], [10, 0]]}]}, "groups": [
      {"name": "inside", "ext": [2, 2, 3, 3]},
      {"name": "clipped", "flags": 64, "ext": [5, 5, 50, 8]},
      {"name": "away", "flags": 64, "ext": [100, 100, 200, 200]},
      {"name": "free", "ext": [-20, 1, -10, 2]}]})"));
  PutView("Box", View(R"({"m3d": [3,0,0,0, 0,4,0,0, 0,0,1,0, 1,1,0,1]})"));
  Put3DN("Box");
  MVIEW *clip = Open("Clip", 0);
  MVIEW *box = Open("Box", 0);
  ASSERT_NE(clip, nullptr) << LastMessage();
  ASSERT_NE(box, nullptr) << LastMessage();
  EXPECT_EQ(fIsView3D_MVIEW(box), 1);
  EXPECT_EQ(box->sBlockFourShort, 0);
  const ExtentCase cases[] = {
      {clip, MVIEW_EXTENT_CLIP, MVIEW_EXTEND_UNIT_VIEW, {0, 0, 10, 10}, 1},
      {clip, MVIEW_EXTENT_CLIP, MVIEW_EXTEND_UNIT_VIEW_DEWARP, {0, 0, 10, 10}, 1},
      {clip, MVIEW_EXTENT_CLIP, MVIEW_EXTEND_UNIT_PLOT, {0, 0, 20, 30}, 1},
      {clip, MVIEW_EXTENT_ALL, MVIEW_EXTEND_UNIT_VIEW, {-20, 0, 10, 10}, 1},
      {clip, MVIEW_EXTENT_ALL, MVIEW_EXTEND_UNIT_MM, {-0.4, 0, 0.2, 0.3}, 1},
      {box, MVIEW_EXTENT_BOX, MVIEW_EXTEND_UNIT_VIEW, {0, 0, 1, 1}, 1},
      {box, MVIEW_EXTENT_BOX, MVIEW_EXTEND_UNIT_PLOT, {1, 1, 4, 5}, 1},
      {box, MVIEW_EXTENT_BOX, MVIEW_EXTEND_UNIT_MM, {0.01, 0.01, 0.04, 0.05}, 1},
      {box, MVIEW_EXTENT_CLIP, MVIEW_EXTEND_UNIT_VIEW, {0, 0, 1, 1}, 0},
  };
  CheckExtents(cases);
  Destr_MVIEW(box);
  Destr_MVIEW(clip);
}

TEST(MviewMatchTest, SimilarityScores) {
  const struct {
    const char *a, *b;
    int32_t score;
  } cases[] = {
      {"abcd", "Abcd", 19000},  {"Abcd", "Abcd", 20000}, {"", "xyz", -3},    {"ab", "a", 4900},
      {"Tow", "Town", 14999},   {"Lake", "Lakes", 19999}, {"ab", "ax", 5000 + 255 - ('x' - 'b')},
      {"", "", 0},              {"abc", "", 255 * 0 - 300},
  };
  for (const auto &c : cases) EXPECT_EQ(lFindMatchMVIEW(c.a, c.b), c.score) << c.a << " / " << c.b;
}

// Class names live in the view's registry and travel with the view.
TEST_F(MviewTest, ClassNames) {
  NewMapWithViews({"Base"});
  MVIEW *view = Open("Base", 2);
  ASSERT_NE(view, nullptr);
  char name[64];
  ASSERT_EQ(sGetClassName_MVIEW(view, "Plane", name, sizeof name), 0);
  EXPECT_STREQ(name, "Plane");
  EXPECT_NE(hFind_REG(view->hREG, "_MVIEW_CLASS.Plane"), nullptr);
  ASSERT_EQ(sSetClassName_MVIEW(view, "Group", "Roads"), 0);
  Destr_MVIEW(view);
  CloseMap();
  view = Open("Base", 0);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(sGetClassName_MVIEW(view, "group", name, 3), 0);
  EXPECT_STREQ(name, "Ro");
  Destr_MVIEW(view);
}

// Writing a view takes away what it no longer has: "_3DN" of a view that
// is no longer 3-D, "EXT_CLIPPING" without external clip regions; the
// regions' names and polygons read back.
TEST_F(MviewTest, SubObjectsFollowTheView) {
  NewMapWithViews({"Base"});
  MVIEW *view = Open("Base", 2);
  ASSERT_NE(view, nullptr);
  view->h3DN = hCreat_3DN(ap_);
  auto *region = static_cast<MVIEW_EXTCLIP *>(IAlloc_MP(view->hMP, sizeof(MVIEW_EXTCLIP), "test", __FILE__, __LINE__, 0));
  ASSERT_NE(region, nullptr);
  std::memset(static_cast<void *>(region), 0, sizeof *region);
  std::strcpy(region->szName, "Zone \xc3\xa9t\xc3\xa9");
  region->hPPLY = hCreat_PPLY(ap_);
  view->pExtClip = region;
  view->lNumExtClip = 1;
  Destr_MVIEW(view);
  CloseMap();
  view = Open("Base", 2);
  ASSERT_NE(view, nullptr) << LastMessage();
  EXPECT_EQ(fIsView3D_MVIEW(view), 1);
  EXPECT_EQ(view->sBlockFourShort, 0);
  ASSERT_EQ(view->lNumExtClip, 1);
  EXPECT_STREQ(view->pExtClip[0].szName, "Zone \xc3\xa9t\xc3\xa9");
  EXPECT_NE(view->pExtClip[0].hPPLY, nullptr);
  Destr_3DN(view->h3DN);
  view->h3DN = nullptr;
  Destroy_PPLY_Regions(view);
  Destr_MVIEW(view);
  CloseMap();
  WithViewStorage("Base", [](SBF *storage) {
    SBF *data = hOpenStorage_SBF(storage, " ViewData ", 0);
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(sExistObj_SBF(data, "_3DN"));
    EXPECT_FALSE(sExistObj_SBF(data, "EXT_CLIPPING"));
    Destr_SBF(data);
  });
}

// A write-back that fails on the way leaves its records after the view
// is gone; what was written before the failure stays written, and the
// half-written region storage is taken away, so the view reads again.
TEST_F(MviewTest, FailedWriteBackLeavesItsRecords) {
  NewMapWithViews({"Base"});
  MVIEW *view = Open("Base", 2);
  ASSERT_NE(view, nullptr);
  view->lZOrder = 42;
  // A region without a name has no stream to go to.
  auto *region = static_cast<MVIEW_EXTCLIP *>(IAlloc_MP(view->hMP, sizeof(MVIEW_EXTCLIP), "test", __FILE__, __LINE__, 0));
  ASSERT_NE(region, nullptr);
  std::memset(static_cast<void *>(region), 0, sizeof *region);
  region->hPPLY = hCreat_PPLY(ap_);
  view->pExtClip = region;
  view->lNumExtClip = 1;
  ClearErr_AP(ap_);
  Destr_MVIEW(view);
  EXPECT_NE(LastError(), 0);
  CloseMap();
  view = Open("Base", 0);
  ASSERT_NE(view, nullptr) << LastMessage();
  EXPECT_EQ(lZOrder_MVIEW(view), 42);
  EXPECT_EQ(view->lNumExtClip, 0);
  Destr_MVIEW(view);
}

}  // namespace
