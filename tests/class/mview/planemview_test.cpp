// The planes of a 3-D view: lookups by identifier and name, the default
// plane, and the "MVIEW_Plane" stream in both forms against the python
// struct writer, read back, and refused when damaged (file position and
// planes kept).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "mview/planemview.h"
#include "ply/ply.h"
#include "view_fixture.h"

namespace {

constexpr const char *kHeader = "4291566080,1430869759";  // marker, type tag

class PlaneTest : public ViewTest {
protected:
  // A plane record item of the writer: name length, three points, the
  // scalars in stored order (3, 1, 2), grid length, integer, four values.
  static std::string Record(int32_t nameLength, int32_t gridLength, double base) {
    std::string values;
    for (int i = 0; i < 12; ++i) values += D(base + i) + ",";
    values += std::to_string(gridLength) + "," + std::to_string(static_cast<int>(base) * 3) + ",";
    for (int i = 0; i < 4; ++i) values += D(base - i / 8.0) + (i < 3 ? "," : "");
    return R"(["pack","i12d2i4d",[)" + std::to_string(nameLength) + "," + values + "]]";
  }
  static std::string Text(const std::string &text) { return R"(["x",")" + Hex(text + std::string(1, '\0')) + R"("])"; }
  static std::string Header(int32_t version, int32_t planes, int32_t groups) {
    return R"(["pack","IIiii",[)" + std::string(kHeader) + "," + std::to_string(version) + "," +
           std::to_string(planes) + "," + std::to_string(groups) + "]]";
  }
  static std::string Positions(const std::vector<int32_t> &p) {
    std::string items = R"(["pack",")" + std::to_string(p.size()) + R"(i",[)";
    for (size_t i = 0; i < p.size(); ++i) items += (i ? "," : "") + std::to_string(p[i]);
    return items + "]]";
  }
  // Block 1 of two planes "Plan" and "Section" (no grids) over groups
  // placed as given.
  static std::string FirstBlock(const std::vector<int32_t> &positions, int32_t groups = -1) {
    return Header(0, 2, groups < 0 ? static_cast<int32_t>(positions.size()) : groups) + "," + Record(5, 0, 1.0) +
           "," + Text("Plan") + "," + Record(8, 0, 20.0) + "," + Text("Section") +
           (positions.empty() ? "" : "," + Positions(positions));
  }
  static std::string SecondBlock(int planes) {
    std::string items;
    for (int i = 0; i < planes; ++i) items += std::string(i ? "," : "") + R"(["ipj",null],["ipj",null],["pply",{"polygons":[]}])";
    return items;
  }
  static std::string Stream(const std::string &first, const std::string &second, const std::string &after = "") {
    return R"([["blocks","MVIEW_Plane",1,[[)" + first + "],[" + second + R"(]],")" + after + R"("]])";
  }
  // The view's planes as the writer's records give them back.
  void ExpectPlanes() {
    ASSERT_EQ(view_.lNumPlanes, 2);
    const MVIEW_PLANE &a = view_.pPlanes[0], &b = view_.pPlanes[1];
    EXPECT_STREQ(a.pcName, "Plan");
    EXPECT_STREQ(b.pcName, "Section");
    EXPECT_EQ(a.lID, 0);
    EXPECT_EQ(b.lID, 1);
    EXPECT_EQ(a.dPoint1[0], 1.0);
    EXPECT_EQ(a.dPoint3[2], 9.0);
    EXPECT_EQ(a.dScalar3, 10.0);
    EXPECT_EQ(a.dScalar1, 11.0);
    EXPECT_EQ(a.dScalar2, 12.0);
    EXPECT_EQ(a.lInteger, 3);
    EXPECT_EQ(a.dValues[3], 1.0 - 3 / 8.0);
    EXPECT_EQ(b.lInteger, 60);
    EXPECT_EQ(a.pcGrid, nullptr);
    for (const MVIEW_PLANE *p : {&a, &b}) {
      EXPECT_NE(p->Proj.hIPJ, nullptr);
      EXPECT_NE(p->Proj.hUserIPJ, nullptr);
      EXPECT_NE(p->Proj.hWorkIPJ, nullptr);
      EXPECT_NE(p->hClipPPLY, nullptr);
      EXPECT_EQ(p->sState, 0);
    }
  }
  std::vector<int32_t> GroupPlanes() {
    const int32_t n = Len_VV(view_.hGroupVV);
    return view_.plGroupPlane ? std::vector<int32_t>(view_.plGroupPlane, view_.plGroupPlane + n)
                              : std::vector<int32_t>();
  }
};

// Both forms load; the serial form is written back byte for byte, the
// older form is written as the serial form with both blocks.
TEST_F(PlaneTest, BothFormsAgainstTheWriter) {
  Groups(3);
  view_.h3DN = reinterpret_cast<NAV_3DN *>(&view_);
  const std::vector<std::string> expected =
      BuildAll({Stream(FirstBlock({1, -1, 0}), SecondBlock(2)), "[" + FirstBlock({1, -1, 0}) + "]"});
  for (const std::string &form : expected) {
    SCOPED_TRACE(form.size());
    bytes_ = form;
    Rewind();
    ASSERT_EQ(sLoadPlanesMVIEW(&view_, bf_), 0) << LastMessage();
    ExpectPlanes();
    EXPECT_EQ(GroupPlanes(), (std::vector<int32_t>{1, -1, 0}));
    bytes_.clear();
    Rewind();
    ASSERT_EQ(sSavePlanesMVIEW(&view_, bf_), 0) << LastMessage();
    EXPECT_EQ(Hex(Unstamped(bytes_)), Hex(Unstamped(expected[0])));
    // The next load is the serial form.
    Rewind();
    ASSERT_EQ(sLoadPlanesMVIEW(&view_, bf_), 0) << LastMessage();
    ExpectPlanes();
    if (view_.hPlaneSR) Destr_SR(view_.hPlaneSR);
    view_.hPlaneSR = nullptr;
  }
}

// The older form's planes take copies of the view's coordinate systems and
// clip polygons; a newer writer's third block is kept for the next save.
TEST_F(PlaneTest, OlderFormCopiesAndNewerBlocksKept) {
  Groups(1);
  PLY *ply = hCreat_PLY(ap_);
  const double rect[4] = {0, 0, 2, 3};
  ASSERT_EQ(sRectangle_PLY(ply, rect), 0);
  ASSERT_EQ(sLoadPLY_PPLY(view_.hClipPPLY, ply, 0), 0);
  Destr_PLY(ply);
  bytes_ = Build("[" + FirstBlock({0}) + "]");
  ASSERT_EQ(sLoadPlanesMVIEW(&view_, bf_), 0) << LastMessage();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(lGetNumPLY_PPLY(view_.pPlanes[i].hClipPPLY), 1);
    EXPECT_EQ(view_.pPlanes[i].ClipArea.lVertices, 4);
    EXPECT_NE(view_.pPlanes[i].Proj.hIPJ, view_.Proj.hIPJ);
  }
  const std::string newer = R"([["blocks","MVIEW_Plane",1,[[)" + FirstBlock({0}) + "],[" + SecondBlock(2) +
                            R"(],[["pack","i",[77]]]],""]])";
  bytes_ = Build(newer);
  Rewind();
  ASSERT_EQ(sLoadPlanesMVIEW(&view_, bf_), 0) << LastMessage();
  bytes_.clear();
  Rewind();
  ASSERT_EQ(sSavePlanesMVIEW(&view_, bf_), 0);
  EXPECT_EQ(Hex(Unstamped(bytes_)), Hex(Unstamped(Build(newer))));
}

// A stream without planes loads: no planes, no group on one, no default.
TEST_F(PlaneTest, NoPlanes) {
  Groups(2);
  view_.h3DN = reinterpret_cast<NAV_3DN *>(&view_);
  bytes_ = Build(Stream(Header(0, 0, 2) + "," + Positions({-1, 0}), ""));
  ASSERT_EQ(sLoadPlanesMVIEW(&view_, bf_), 0) << LastMessage();
  EXPECT_EQ(view_.lNumPlanes, 0);
  EXPECT_EQ(GroupPlanes(), (std::vector<int32_t>{-1, -1}));
  EXPECT_EQ(lDefaultPlane_MVIEW(&view_), -1);
}

// Group counts other than the view's, positions outside the list, and a
// group identifier no plane has when saving.
TEST_F(PlaneTest, GroupPositions) {
  struct Case {
    const char *what;
    std::vector<int32_t> stored;
    std::vector<int32_t> loaded;  // the view has 4 groups
  };
  const std::vector<Case> cases = {
      {"five values for four groups", {0, 1, 1, 0, 1}, {0, 1, 1, 0}},
      {"two values", {1, 0}, {1, 0, -1, -1}},
      {"outside the list", {2, -7, 1, 2147483647}, {-1, -1, 1, -1}},
  };
  Groups(4);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    bytes_ = Build(Stream(FirstBlock(c.stored), SecondBlock(2)));
    Rewind();
    ASSERT_EQ(sLoadPlanesMVIEW(&view_, bf_), 0) << LastMessage();
    EXPECT_EQ(GroupPlanes(), c.loaded);
  }
  view_.plGroupPlane[0] = 9;  // no plane has it
  bytes_.clear();
  Rewind();
  ASSERT_EQ(sSavePlanesMVIEW(&view_, bf_), 0);
  EXPECT_EQ(Hex(Unstamped(bytes_)), Hex(Unstamped(Build(Stream(FirstBlock({-1, -1, 1, -1}), SecondBlock(2))))));
}

// Damaged streams fail with 25321 "MVIEW_Plane", the byte file back at its
// start and the view's planes as they were.
TEST_F(PlaneTest, DamagedStreamsAreRefused) {
  struct Case {
    const char *what;
    std::string first;
  };
  const std::string plane = Record(5, 0, 1.0) + "," + Text("Plan");
  const std::vector<Case> cases = {
      {"version 1", Header(1, 1, 0) + "," + plane},
      {"plane count -1", Header(0, -1, 0)},
      {"group count -1", Header(0, 1, -1) + "," + plane},
      {"wrong tag", R"(["pack","IIiii",[4291566080,1,0,0,0]])"},
      {"more planes than bytes", Header(0, 1000, 0) + "," + plane},
      {"more groups than bytes", Header(0, 1, 1000) + "," + plane},
      {"empty name", Header(0, 1, 0) + "," + Record(0, 0, 1.0)},
      {"unterminated name", Header(0, 1, 0) + "," + Record(4, 0, 1.0) + R"(,["x","506c616e"])"},
      {"name beyond the block", Header(0, 1, 0) + "," + Record(500, 0, 1.0) + "," + Text("Plan")},
      {"grid name too long", Header(0, 1, 0) + "," + Record(5, 5000, 1.0) + "," + Text("Plan") + "," +
                                  Text(std::string(4999, 'g'))},
      {"grid name unterminated", Header(0, 1, 0) + "," + Record(5, 3, 1.0) + "," + Text("Plan") + R"(,["x","676767"])"},
      {"record cut short", Header(0, 1, 0) + R"(,["pack","i3d",[5,1,2,3]])"},
  };
  Groups(1);
  bytes_ = Build(Stream(FirstBlock({0}), SecondBlock(2)));
  ASSERT_EQ(sLoadPlanesMVIEW(&view_, bf_), 0);
  std::vector<std::string> requests;
  for (const Case &c : cases) {
    requests.push_back(Stream(c.first, ""));
    requests.push_back("[" + c.first + "]");
  }
  const std::vector<std::string> built = BuildAll(requests);
  for (size_t i = 0; i < built.size(); ++i) {
    SCOPED_TRACE(std::string(cases[i / 2].what) + (i % 2 ? " (bare)" : ""));
    bytes_ = "prefix" + built[i];
    bf_->xSeek(static_cast<int64_t>(6), 0);
    EXPECT_EQ(sLoadPlanesMVIEW(&view_, bf_), 1);
    EXPECT_EQ(LastError(), 25321);
    EXPECT_EQ(LastParm("%1"), "MVIEW_Plane");
    EXPECT_EQ(bf_->xTell(), 6);
    ExpectPlanes();
    ClearErr_AP(ap_);
  }
}

// A grid name is stored relative to the folder of the file the planes
// are written to, and made whole again when read from it.
TEST_F(PlaneTest, GridNameRoundTrip) {
  Groups(0);
  view_.h3DN = reinterpret_cast<NAV_3DN *>(&view_);
  Planes({"Plan"});
  std::filesystem::create_directories(Path("maps/grids"));
  WriteFile(Path("maps/grids/dem.grd"), "grid");
  const std::string grid = Path("maps/grids/dem.grd");
  view_.pPlanes[0].pcGrid = static_cast<char *>(IAlloc_MP(view_.hMP, 1040, "test", __FILE__, __LINE__, 0));
  strcpy_GS(view_.pPlanes[0].pcGrid, grid.c_str(), 1040);
  WriteFile(Path("maps/planes.bin"), "");
  IBF *file = IBF::ipCreateFile(ap_, Path("maps/planes.bin").c_str(), kFull_BF);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(sSavePlanesMVIEW(&view_, file), 0) << LastMessage();
  file->xSeek(static_cast<int64_t>(0), 0);
  ASSERT_EQ(sLoadPlanesMVIEW(&view_, file), 0) << LastMessage();
  file->Destroy();
  ASSERT_NE(view_.pPlanes[0].pcGrid, nullptr);
  EXPECT_EQ(std::string(view_.pPlanes[0].pcGrid), grid);
  const std::string stored = ReadFile(Path("maps/planes.bin"));
  EXPECT_NE(stored.find(std::string("./grids/dem.grd") + '\0'), std::string::npos);
  EXPECT_EQ(stored.find(Path("maps")), std::string::npos);
}

// Lookups: by identifier, by name in any letter case, "*Plane" in any
// case for the default plane, a class naming no plane falls to the first
// group's plane, a class naming a class names no plane; errors 24591 and
// 24590; a view without planes has no default and looks nothing up.
TEST_F(PlaneTest, Lookups) {
  Groups(3);
  EXPECT_EQ(lDefaultPlane_MVIEW(&view_), -1);
  EXPECT_EQ(sNumErrors_AP(ap_), 0);
  char name[64];
  EXPECT_EQ(sGetDefPlane_MVIEW(&view_, name, sizeof name), 1);
  EXPECT_EQ(LastError(), 24591);
  ClearErr_AP(ap_);
  Planes({"Plan", "Section"});
  EXPECT_STREQ(pcPlaneName_MVIEW(&view_, 1), "Section");
  EXPECT_EQ(pcPlaneName_MVIEW(&view_, 2), nullptr);
  EXPECT_EQ(lPlaneIndexFromIDMVIEW(&view_, 1), 1);
  EXPECT_EQ(lPlaneIndexFromIDMVIEW(&view_, -1), -1);
  EXPECT_EQ(lFindPlane_MVIEW(&view_, "sECTION"), 1);
  EXPECT_EQ(lFindPlane_MVIEW(&view_, "Other"), -1);
  // The class "Plane" names itself: no such plane, no group has one.
  EXPECT_EQ(sGetDefPlane_MVIEW(&view_, name, sizeof name), 1);
  EXPECT_EQ(LastError(), 24590);
  ClearErr_AP(ap_);
  EXPECT_EQ(lFindPlane_MVIEW(&view_, "*plane"), -1);
  EXPECT_EQ(sNumErrors_AP(ap_), 0);  // the lookup leaves nothing behind
  view_.plGroupPlane[1] = 1;
  EXPECT_EQ(lDefaultPlane_MVIEW(&view_), 1);
  EXPECT_EQ(lFindPlane_MVIEW(&view_, "*PLANE"), 1);
  ASSERT_EQ(sSetClassName_MVIEW(&view_, "Plane", "plan"), 0);
  EXPECT_EQ(lFindPlane_MVIEW(&view_, "*Plane"), 0);
  EXPECT_EQ(sGetDefPlane_MVIEW(&view_, name, 3), 0);
  EXPECT_STREQ(name, "pl");
  // Another class: the plane its name registers, else the first group's.
  ASSERT_EQ(sSetClassName_MVIEW(&view_, "Cut", "Section"), 0);
  EXPECT_EQ(lFindPlane_MVIEW(&view_, "*Cut"), 1);
  EXPECT_EQ(lFindPlane_MVIEW(&view_, "*Nothing"), 1);
  // A "Plane" class that names a class again names no plane.
  ASSERT_EQ(sSetClassName_MVIEW(&view_, "Plane", "*Plane"), 0);
  EXPECT_EQ(lDefaultPlane_MVIEW(&view_), 1);
  view_.plGroupPlane[1] = -1;
  EXPECT_EQ(lDefaultPlane_MVIEW(&view_), -1);
  EXPECT_EQ(sNumErrors_AP(ap_), 0);
}

}  // namespace
