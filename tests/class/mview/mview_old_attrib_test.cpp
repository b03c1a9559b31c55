// A group's attribute set: defaults from the settings and the scale, the
// validation of stored values, and the group index check of opening a
// group.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "ap/ap.h"
#include "gfn/gfn.h"
#include "mobj/mobj.h"
#include "mview/grpmview.h"
#include "mview_fixture.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class MviewAttribTest : public MviewTest {
protected:
  void SetUp() override {
    MviewTest::SetUp();
    NewMapWithViews({"Base"});
    view_ = Open("Base", 2);
    ASSERT_NE(view_, nullptr) << LastMessage();
  }
  void TearDown() override {
    if (view_) Destr_MVIEW(view_);
    MviewTest::TearDown();
  }
  MVIEW *view_ = nullptr;
};

TEST_F(MviewAttribTest, DefaultsFollowSettingsAndScale) {
  MVIEW_ATTRIB a;
  ASSERT_EQ(sInitAttrib_MVIEW(view_, &a, 2.5), 0);
  EXPECT_STREQ(a.FontName, "default(GFN,MEDIUM,)");
  EXPECT_STREQ(a.SymbName, "symbols(GFN)");
  EXPECT_EQ(a.BaseAttrib, -1);
  EXPECT_EQ(a.LineColor, 0x02000000u);
  EXPECT_EQ(a.FillColor, 0u);
  EXPECT_EQ(a.LineThick, 0.25);
  EXPECT_EQ(a.LinePitch, 12.5);
  EXPECT_EQ(a.FontSize, 6.25);
  EXPECT_EQ(a.SymbSize, 6.25);
  EXPECT_EQ(a.PatSize, 5.0);
  EXPECT_EQ(a.PatAngle, -1e32);
  EXPECT_EQ(a.PatStyle, -32767);
  EXPECT_EQ(a.ExtClipRegion, -1);
  EXPECT_EQ(a.FreezeScale, -1e32);

  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.DEFAULT_MAP_FONT", "Serif(TT,BOLD)"), 0);
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.DEFAULT_SYMBOL_FONT", "geo(GFN)"), 0);
  ASSERT_EQ(sInitAttrib_MVIEW(view_, &a, -1.0), 0);
  EXPECT_STREQ(a.FontName, "Serif(TT,BOLD)");
  EXPECT_STREQ(a.SymbName, "geo(GFN)");
  // A negative scale gives negative sizes but no negative pattern size;
  // validation with scale 1 mends the sizes and keeps the pattern size.
  EXPECT_EQ(a.PatSize, 0.0);
  EXPECT_EQ(a.LineThick, -0.1);
  EXPECT_EQ(a.FontSize, -2.5);
  EXPECT_EQ(a.SymbSize, -2.5);
  MakeValidAttrib_MVIEW(&a, 1.0);
  EXPECT_EQ(a.LineThick, 0.1);
  EXPECT_EQ(a.FontSize, 2.5);
  EXPECT_EQ(a.SymbSize, 2.5);
  EXPECT_EQ(a.PatSize, 0.0);
}

// Each field brought into range, or kept, by the validation with scale 2.
TEST_F(MviewAttribTest, ValidationReplacesAndKeeps) {
  using Set = std::function<void(MVIEW_ATTRIB &)>;
  using Check = std::function<bool(const MVIEW_ATTRIB &)>;
  const struct {
    const char *what;
    Set set;
    Check expected;
  } cases[] = {
      {"thickness 0 kept", [](auto &a) { a.LineThick = 0; }, [](auto &a) { return a.LineThick == 0; }},
      {"thickness NaN", [](auto &a) { a.LineThick = kNaN; }, [](auto &a) { return a.LineThick == 0.2; }},
      {"pattern size 0 kept", [](auto &a) { a.PatSize = 0; }, [](auto &a) { return a.PatSize == 0; }},
      {"pattern size NaN", [](auto &a) { a.PatSize = kNaN; }, [](auto &a) { return a.PatSize == 4; }},
      {"font size 0", [](auto &a) { a.FontSize = 0; }, [](auto &a) { return a.FontSize == 5; }},
      {"font size NaN", [](auto &a) { a.FontSize = kNaN; }, [](auto &a) { return a.FontSize == 5; }},
      {"pattern thickness 0", [](auto &a) { a.PatThick = 0; }, [](auto &a) { return a.PatThick == 0.05; }},
      {"pattern density -1", [](auto &a) { a.PatDensity = -1; }, [](auto &a) { return a.PatDensity == 1; }},
      {"font angle 400", [](auto &a) { a.FontAngle = 400; }, [](auto &a) { return a.FontAngle == 0; }},
      {"symbol angle 45 kept", [](auto &a) { a.SymbAngle = 45; }, [](auto &a) { return a.SymbAngle == 45; }},
      {"symbol angle NaN", [](auto &a) { a.SymbAngle = kNaN; }, [](auto &a) { return a.SymbAngle == 0; }},
      {"pattern angle -999 kept", [](auto &a) { a.PatAngle = -999; }, [](auto &a) { return a.PatAngle == -999; }},
      {"pattern angle 720", [](auto &a) { a.PatAngle = 720; }, [](auto &a) { return a.PatAngle == -1e32; }},
      {"pattern angle -360 kept", [](auto &a) { a.PatAngle = -360; }, [](auto &a) { return a.PatAngle == -360; }},
      {"symbol 0xDC00", [](auto &a) { a.SymbNumber = 0xDC00; }, [](auto &a) { return a.SymbNumber == 0; }},
      {"symbol 0xD800", [](auto &a) { a.SymbNumber = 0xD800; }, [](auto &a) { return a.SymbNumber == 0; }},
      {"symbol 0xE000 kept", [](auto &a) { a.SymbNumber = 0xE000; }, [](auto &a) { return a.SymbNumber == 0xE000; }},
      {"line colour model 4", [](auto &a) { a.LineColor = 0x04123456; },
       [](auto &a) { return a.LineColor == 0x02000000u; }},
      {"fill colour model 4", [](auto &a) { a.FillColor = 0x04123456; }, [](auto &a) { return a.FillColor == 0u; }},
      {"fill colour model 3 kept", [](auto &a) { a.FillColor = 0x03123456; },
       [](auto &a) { return a.FillColor == 0x03123456u; }},
      {"font reference 9", [](auto &a) { a.FontRef = 9; }, [](auto &a) { return a.FontRef == 0; }},
      {"font reference 8 kept", [](auto &a) { a.FontRef = 8; }, [](auto &a) { return a.FontRef == 8; }},
      {"clip mode 2", [](auto &a) { a.ClipMode = 2; }, [](auto &a) { return a.ClipMode == 0; }},
      {"base attribute -5", [](auto &a) { a.BaseAttrib = -5; }, [](auto &a) { return a.BaseAttrib == -1; }},
      {"pattern style -2", [](auto &a) { a.PatStyle = -2; }, [](auto &a) { return a.PatStyle == -32767; }},
      {"line smoothing -1", [](auto &a) { a.LineSmooth = -1; }, [](auto &a) { return a.LineSmooth == 0; }},
      {"transparency left", [](auto &a) { a.Transparency = kNaN; }, [](auto &a) { return std::isnan(a.Transparency); }},
  };
  for (const auto &c : cases) {
    MVIEW_ATTRIB a;
    ASSERT_EQ(sInitAttrib_MVIEW(view_, &a, 2.5), 0);
    c.set(a);
    MakeValidAttrib_MVIEW(&a, 2.0);
    EXPECT_TRUE(c.expected(a)) << c.what;
  }
}

TEST_F(MviewAttribTest, GroupIndexIsChecked) {
  for (const int32_t index : {0, -1}) {
    ClearErr_AP(ap_);
    EXPECT_EQ(sSetGroup_MVIEW(view_, index, 2), 1);
    EXPECT_EQ(LastError(), 24586);
    EXPECT_NE(LastMessage().find("<" + std::to_string(index) + ">"), std::string::npos) << LastMessage();
  }
  EXPECT_EQ(view_->lCurGroup, -1);
}

// Opening a group: mode 1 starts its stream with its whole set, made
// valid with the view's scale (its size whatever the sign of the stored
// matrix, 1 for a matrix that is not a number), so stored values out of
// range never reach the writers; mode 2 reads what was written; closing
// leaves no group open.
TEST_F(MviewTest, OpeningGroupsWritesValidSets) {
  NewMapWithViews({"Base"});
  const struct {
    const char *matrix;
    double thick;
  } cases[] = {
      {"[-2,0,0,0, 0,2,0,0, 0,0,1,0, 0,0,0,1]", 0.2},
      {"[NaN,0,0,0, 0,2,0,0, 0,0,1,0, 0,0,0,1]", 0.1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.matrix);
    PutView("Base", View(std::string(R"({"matrix": )") + c.matrix + R"js(, "groups": [{"name": "Roads",
        "attrib": {"LineThick": -1, "FontSize": 0, "SymbAngle": 900, "FillColor": 134217728,
                   "ClipMode": 7, "FontRef": 12}}]})js"));
    MVIEW *view = Open("Base", 2);
    ASSERT_NE(view, nullptr) << LastMessage();
    ASSERT_EQ(sSetGroup_MVIEW(view, 0, 1), 0) << LastMessage();
    EXPECT_EQ(view->lCurGroup, 0);
    const MVIEW_ATTRIB *a = view->pCurAttrib;
    ASSERT_NE(a, nullptr);
    EXPECT_DOUBLE_EQ(a->LineThick, c.thick);
    EXPECT_DOUBLE_EQ(a->FontSize, 25 * c.thick);
    EXPECT_EQ(a->SymbAngle, 0.0);
    EXPECT_EQ(a->FillColor, 0u);
    EXPECT_EQ(a->ClipMode, 0);
    EXPECT_EQ(a->FontRef, 0);
    CloseGroupMVIEW(view);
    EXPECT_EQ(view->lCurGroup, -1);
    EXPECT_EQ(view->hCurMOBJ, nullptr);
    // The stream holds the set's records, the base attribute first.
    ASSERT_EQ(sSetGroup_MVIEW(view, 0, 2), 0) << LastMessage();
    int16_t type = 0;
    int32_t length = 0;
    ASSERT_EQ(sReadObj_MOBJ(view->hCurMOBJ, &type, &length), 0);
    EXPECT_EQ(type, kBaseAttrib_MOBJ);
    int records = 1;
    while (sReadObj_MOBJ(view->hCurMOBJ, &type, &length) == 0 && type != kEnd_MOBJ) ++records;
    EXPECT_GE(records, 20);
    Destr_MVIEW(view);
    CloseMap();
  }
}

// A stroke font named by a setter is loaded into the map's font table when
// the fonts folder has it.  A face the view found nowhere (the table empty)
// is not searched for again by that view, while another face, a font file
// that failed to load, and another view's face are.
TEST_F(MviewTest, StrokeFontsReachTheMapsTable) {
  NewMapWithViews({"Base", "Other"});
  for (const char *name : {"Base", "Other"}) PutView(name, View(R"({"groups": [{"name": "Roads"}]})"));
  auto loaded = [&](const char *face) {
    GFN *gfn = hGethGFN_MAP(map_);
    for (const GFN_FONT *font : gfn->slots)
      if (font && std::string(font->name) == face) return true;
    return false;
  };
  const std::string font = "2048 2048 30000 31000 64 1 / Simplex\n65 0 0 31000 31000\n";
  MVIEW *view = Open("Base", 2);
  ASSERT_NE(view, nullptr) << LastMessage();
  ASSERT_EQ(sSetGroup_MVIEW(view, 0, 1), 0) << LastMessage();
  ASSERT_EQ(sFontName_MVIEW(view, "late", kStrokeFont_MVIEW, 2, 0), 0);
  EXPECT_FALSE(loaded("late"));
  WriteFile(Path("install/fonts/late.gfn"), font);
  WriteFile(Path("install/fonts/other.gfn"), font);
  ASSERT_EQ(sFontName_MVIEW(view, "late", kStrokeFont_MVIEW, 2, 0), 0);
  EXPECT_FALSE(loaded("late")) << "searched again by the same view";
  // A font file that does not load is tried again.
  WriteFile(Path("install/fonts/mended.gfn"), "no header\n");
  ASSERT_EQ(sFontName_MVIEW(view, "mended", kStrokeFont_MVIEW, 2, 0), 0);
  EXPECT_FALSE(loaded("mended"));
  WriteFile(Path("install/fonts/mended.gfn"), font);
  ASSERT_EQ(sFontName_MVIEW(view, "mended", kStrokeFont_MVIEW, 2, 0), 0);
  EXPECT_TRUE(loaded("mended"));
  ASSERT_EQ(sSymbName_MVIEW(view, "other", kStrokeFont_MVIEW, 2, 0), 0);
  EXPECT_TRUE(loaded("other"));
  // The records name the faces each time.
  EXPECT_EQ(std::string(view->pCurAttrib->FontName), "mended(GFN,MEDIUM)");
  EXPECT_EQ(std::string(view->pCurAttrib->SymbName), "other(GFN,MEDIUM)");
  Destr_MVIEW(view);
  view = hCreat_MVIEW(map_, "Other", 2);
  ASSERT_NE(view, nullptr) << LastMessage();
  ASSERT_EQ(sSetGroup_MVIEW(view, 0, 1), 0) << LastMessage();
  ASSERT_EQ(sFontName_MVIEW(view, "late", kStrokeFont_MVIEW, 2, 0), 0);
  EXPECT_TRUE(loaded("late"));
  Destr_MVIEW(view);
}

}  // namespace
