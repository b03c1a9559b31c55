// The map view: opening and creating views in a map, the "MVIEW" stream
// against the python struct writer (written bytes, older versions, bare
// and cut streams, refusals), the sub-objects of " ViewData ", the group
// repairs after reading, extents, class names and the similarity score.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "3dn/3dn.h"
#include "ipj/ipj.h"
#include "mview_fixture.h"
#include "pply/pply.h"
#include "reg/reg.h"
#include "sr/sr.h"
#include "vv/vv.h"
#include "vv/vvv.h"

namespace {

constexpr const char *kPlotMatrix = "[100,0,0,0, 0,100,0,0, 0,0,1,0, 0,0,0,1]";

[[maybe_unused]] const MVIEW_GROUP *Group(MVIEW *view, int32_t index) {
  return static_cast<const MVIEW_GROUP *>(pPtr_VVV(view->hGroupVVV, index));
}
[[maybe_unused]] const MVIEW_ATTRIB *Attrib(MVIEW *view, int32_t index) {
  return static_cast<const MVIEW_ATTRIB *>(pPtr_VVV(view->hAttribVVV, index));
}
[[maybe_unused]] std::string GroupNames(MVIEW *view) {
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
// mode 1 and "*Base" go through the map's class names; a new view named
// over 31 bytes is refused, an existing one is found by its cut name.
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
      {longName, 1, nullptr, 10000},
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

}  // namespace
