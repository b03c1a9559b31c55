// Planes in a view of a map file: a view whose " ViewData " holds a
// "PLANES" stream takes its planes when opened, and one whose stream is
// damaged does not open (25321 "MVIEW_Plane").
#include <gtest/gtest.h>

#include <string>

#include "mview/planemview.h"
#include "mview_fixture.h"

namespace {

class ViewPlanesTest : public MviewTest {
protected:
  void PutPlanes(const std::string &bytes) {
    WithViewStorage("V", [&](SBF *view) {
      SBF *data = hOpenStorage_SBF(view, " ViewData ", 2);
      ASSERT_NE(data, nullptr);
      Put(data, "PLANES", bytes);
      Destr_SBF(data);
    });
  }
  std::string Planes(int32_t version) {
    const std::string first = R"(["pack","IIiii",[4291566080,1430869759,)" + std::to_string(version) +
                              R"(,1,0]],["pack","i12d2i4d",[5,1,2,3,4,5,6,7,8,9,10,11,12,0,3,1,2,3,4]],["x","506c616e00"])";
    return Build(R"([["blocks","MVIEW_Plane",1,[[)" + first +
                 R"(],[["ipj",null],["ipj",null],["pply",{"polygons":[]}]]],""]])");
  }
};

TEST_F(ViewPlanesTest, OpeningReadsThePlanes) {
  NewMapWithViews({"V"});
  PutPlanes(Planes(0));
  MVIEW *view = Open("V", 0);
  ASSERT_NE(view, nullptr) << LastMessage();
  ASSERT_EQ(view->lNumPlanes, 1);
  EXPECT_STREQ(pcPlaneName_MVIEW(view, 0), "Plan");
  Destr_MVIEW(view);
  CloseMap();
  PutPlanes(Planes(1));
  EXPECT_EQ(Open("V", 0), nullptr);
  EXPECT_EQ(LastError(), 25321);
  EXPECT_EQ(LastParm("%1"), "MVIEW_Plane");
  ClearErr_AP(ap_);
}

}  // namespace
