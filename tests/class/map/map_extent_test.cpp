// The map's extents from its views: the union the map stream stores
// (rounded outward to hundredths), views with nothing to measure left out,
// the views listed in z-order, and the map size taken back into the data
// view's coordinates (a view matrix without an inverse refused).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../mview/mview_fixture.h"
#include "lst/lst.h"
#include "mview/prjmview.h"
#include "ply/ply.h"
#include "pply/pply.h"
#include "vv/vv.h"

namespace {

class MapExtentTest : public MviewTest {
protected:
  // Changes a view of the closed map file through the view object.
  void Change(const std::string &name, const std::function<void(MVIEW *)> &change) {
    MVIEW *view = Open(name, 2);
    ASSERT_NE(view, nullptr) << LastMessage();
    change(view);
    Destr_MVIEW(view);
    CloseMap();
  }
  // A clip rectangle in view coordinates.
  void Clip(MVIEW *view, double x0, double y0, double x1, double y1) {
    PLY *ply = hCreat_PLY(ap_);
    const double rect[4] = {x0, y0, x1, y1};
    ASSERT_EQ(sRectangle_PLY(ply, rect), 0);
    ASSERT_EQ(sLoadPLY_PPLY(view->hClipPPLY, ply, 0), 0);
    Destr_PLY(ply);
  }
  std::vector<int32_t> Size() {
    MAP *map = hCreat_MAP(ap_, file_.c_str(), 0);
    EXPECT_NE(map, nullptr);
    std::vector<int32_t> size(4);
    if (map) {
      sGetMapSize_MAP(map, &size[0], &size[1], &size[2], &size[3]);
      Destr_MAP(map);
    }
    return size;
  }
  // Rewrites the map stream, as closing a modified map does.
  void Rewrite() {
    MAP *map = hCreat_MAP(ap_, file_.c_str(), 2);
    ASSERT_NE(map, nullptr);
    map->modified = 1;
    Destr_MAP(map);
    ASSERT_EQ(LastError(), 0) << LastMessage();
  }
};

// A view extent of -1.234 to 5.678 millimetres is stored as -124 and 568
// hundredths; views with nothing to measure do not move the stored size,
// and the union takes in every measured view.
TEST_F(MapExtentTest, UnionOfTheViews) {
  NewMapWithViews({"A", "Empty", "B"});
  const std::vector<int32_t> before = Size();
  Rewrite();
  EXPECT_EQ(Size(), before);  // no view has anything to measure
  Change("A", [&](MVIEW *v) { Clip(v, -1.234, -1.234, 5.678, 5.678); });
  Rewrite();
  EXPECT_EQ(Size(), (std::vector<int32_t>{-124, -124, 568, 568}));
  Change("B", [&](MVIEW *v) { Clip(v, 2.0, -3.001, 7.0, 1.0); });
  Rewrite();
  EXPECT_EQ(Size(), (std::vector<int32_t>{-124, -301, 700, 568}));
}

// Listing sorted by z-order: ascending, equal values in listed order; the
// 3-D filter still applies.
TEST_F(MapExtentTest, ViewsInZOrder) {
  NewMapWithViews({"A", "B", "C", "D"});
  const std::vector<std::pair<const char *, int32_t>> orders = {{"A", 30}, {"B", -5}, {"C", 30}, {"D", 7}};
  for (const auto &entry : orders) Change(entry.first, [&](MVIEW *v) { v->lZOrder = entry.second; });
  MAP *map = hCreat_MAP(ap_, file_.c_str(), 0);
  ASSERT_NE(map, nullptr);
  LST *list = hCreat_LST(ap_, 255);
  ASSERT_EQ(sViewLST_MAP(map, list, 0, 1), 0) << LastMessage();
  std::vector<std::string> names;
  char item[256];
  for (int32_t i = 0; i < lSize_LST(list); ++i) {
    sGetItem_LST(list, 0, i, item, sizeof item);
    names.push_back(item);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"B", "D", "A", "C"}));
  Destr_LST(list);
  Destr_MAP(map);
}

// The map size in the data view's coordinates: the size's corners back
// through the view-to-plot matrix; a matrix without an inverse fails.
TEST_F(MapExtentTest, RasterSizeInTheDataView) {
  NewMapWithViews({"Base", "Data"});
  Change("Data", [&](MVIEW *v) {
    Clip(v, -1.234, -1.234, 5.678, 5.678);
    ASSERT_EQ(sSetTrans_MVIEW(v, 1000, 2000, 0.001, 0.001), 0);
  });
  Change("Base", [&](MVIEW *v) { Clip(v, 0, 0, 1, 1); });
  Rewrite();
  MAP *map = hCreat_MAP(ap_, file_.c_str(), 0);
  ASSERT_NE(map, nullptr);
  int32_t size[4];
  double extent[4];
  ASSERT_EQ(sGetMapRasterSize_MAP(map, nullptr, size, extent), 0) << LastMessage();
  // The size is the stored one; its corners come back through the inverse
  // of the matrix (a view unit is 0.1 plot units, plot x 0 is view x 1000).
  std::vector<int32_t> stored(4);
  sGetMapSize_MAP(map, &stored[0], &stored[1], &stored[2], &stored[3]);
  EXPECT_EQ(std::vector<int32_t>(size, size + 4), stored);
  EXPECT_NEAR(extent[0], 1000 + 10.0 * stored[0], 1e-6);
  EXPECT_NEAR(extent[1], 2000 + 10.0 * stored[1], 1e-6);
  EXPECT_NEAR(extent[2], 1000 + 10.0 * stored[2], 1e-6);
  EXPECT_NEAR(extent[3], 2000 + 10.0 * stored[3], 1e-6);
  Destr_MAP(map);
  Change("Data", [&](MVIEW *v) { v->mViewToPlot.m[0][0] = 0.0; });
  map = hCreat_MAP(ap_, file_.c_str(), 0);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(sGetMapRasterSize_MAP(map, nullptr, size, extent), 1);
  EXPECT_EQ(LastError(), 10000);
  ClearErr_AP(ap_);
  Destr_MAP(map);
}

}  // namespace
