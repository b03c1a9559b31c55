// Grids added to an aggregate as layers, over GeoTIFFs GDAL wrote: the
// transform zoned over the values numpy reads, a grid that holds its own
// colours, shaded relief, the open mode that decides whether the grid keeps
// its transform, and a failure that leaves the layer behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../itr/itr_tables.h"
#include "../snpsht/snpsht_fixture.h"
#include "agg/agg.h"
#include "agu/agu.h"
#include "band/band.h"
#include "cache/cache.h"
#include "img/img.h"
#include "img/statimg.h"
#include "itr/itr.h"
#include "itr/itr_image.h"
#include "lay/lay.h"
#include "sys/sys.h"

namespace {

class AguTest : public WithDefaultTables<SnapShotStreamTest> {
protected:
  void SetUp() override {
    SnapShotStreamTest::SetUp();
    // Colour tables are read through the shared application object.
    shared_ = hCreateSharedAP("Grid Layer Test", "1");
    ASSERT_NE(shared_, nullptr);
    SetVar("QUARLEX2", ZOV_CS_USER_FOLDER);
    UseDefaultTables(ap_);
    agg_ = hCreat_AGG(ap_);
    ASSERT_NE(agg_, nullptr);
    SetModel_AGG(agg_, 1);
  }
  void TearDown() override {
    if (agg_) Destr_AGG(agg_);
    // The bands made the application object's grid cache.
    if (ap_->cache) Destr_CACHE(ap_->cache);
    ap_->cache = nullptr;
    if (shared_) {
      ClearErr_AP(shared_);
      ClearHandles_AP(shared_);
      ReleaseSharedAP(shared_);
    }
    SnapShotStreamTest::TearDown();
  }
  // The grid written at data/<file> and its value range as numpy has it.
  std::string Grid(const std::string &file, int render, double range[2]) {
    std::filesystem::create_directories(Path("data"));
    std::string request = Path("data/" + file) + " random";
    if (render >= 0) request += " " + std::to_string(render);
    const std::vector<std::string> answer = Python(ReadFile(ZOV_FIXTURE_DIR "/../class/itr/itr_grids.py"), {request});
    EXPECT_EQ(answer.size(), 1u);
    if (answer.size() == 1) {
      EXPECT_EQ(std::sscanf(answer[0].c_str(), "%lf %lf", &range[0], &range[1]), 2);
    }
    return Path("data/" + file) + "(GRD)";
  }
  // Whether the grid holds a default transform of its own.
  bool KeepsTransform(const std::string &grid) {
    IMG *img = hCreatFile_IMG(ap_, kDouble_GS, grid.c_str(), 0);
    EXPECT_NE(img, nullptr);
    if (!img) return false;
    ITR *itr = hCreat_ITR(ap_);
    const bool kept = sGetDefITR_IMG(img, itr) == 0;
    Destr_ITR(itr);
    Destr_IMG(img);
    ClearErr_AP(ap_);
    return kept;
  }
  AP *shared_ = nullptr;
  AGG *agg_ = nullptr;
};

// Value grids and colour grids, read-only and for update: the layer's band,
// its transform and the aggregate's colour model.
TEST_F(AguTest, LayersOfValueAndColourGrids) {
  struct Case {
    const char *file;
    int render;  // the grid's render mode, -1 for none stored
    int32_t method;
    int16_t update;
    bool colours;  // the band delivers colours: RGB, no zones from a table
  };
  const Case cases[] = {
      {"linear.tif", -1, kLinearZones_ITR, 0, false},
      {"kept.tif", -1, kLinearZones_ITR, 1, false},
      {"normal.tif", 0, kNormalZones_ITR, 1, false},
      {"colours.tif", 2, kLinearZones_ITR, 1, true},
  };
  ITR *fresh = hCreat_ITR(ap_);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    double range[2] = {0, 0};
    const std::string grid = Grid(c.file, c.render, range);
    SetModel_AGG(agg_, 1);
    const int16_t layers = agg_->layerCount;
    ASSERT_EQ(sLayerIMG_AGU(agg_, grid.c_str(), c.method, "", -1.0e32, c.update), 0) << CheckTopErr_AP(ap_);
    ASSERT_EQ(agg_->layerCount, layers + 1);
    LAY *lay = hGetLayer_AGG(agg_, layers);
    ASSERT_EQ(lay->bandCount, 1);
    EXPECT_EQ(std::string(lay->bands[0]->gridName), grid);
    ITR *itr = hGetITR_LAY(lay);
    EXPECT_EQ(agg_->model, sGetColor_ITR(itr));
    if (c.colours) {
      EXPECT_EQ(agg_->model, 2);
      EXPECT_EQ(itr->zones, fresh->zones);  // no table was applied
      EXPECT_FALSE(KeepsTransform(grid));
      continue;
    }
    // Zones over the values GDAL wrote.
    EXPECT_GT(itr->zones, 1);
    EXPECT_NEAR(itr->dataMinimum, range[0], 1e-4 * std::abs(range[0]));
    EXPECT_NEAR(itr->dataMaximum, range[1], 1e-4 * std::abs(range[1]));
    // Only a grid opened for update keeps the transform made for it.
    EXPECT_EQ(KeepsTransform(grid), c.update != 0);
  }
  Destr_ITR(fresh);
}

TEST_F(AguTest, ShadedReliefAddsTheShadedGrid) {
  double range[2];
  const std::string grid = Grid("mag.tif", -1, range);
  ASSERT_EQ(sLayerIMG_AGU(agg_, grid.c_str(), kShadedZones_ITR, "", -1.0e32, 0), 0) << CheckTopErr_AP(ap_);
  ASSERT_EQ(agg_->layerCount, 1);
  LAY *lay = hGetLayer_AGG(agg_, 0);
  ASSERT_EQ(lay->bandCount, 1);
  EXPECT_EQ(std::string(lay->bands[0]->gridName), Path("data/mag_GRD_s.grd(grd)"));
  EXPECT_TRUE(Exists(Path("data/mag_GRD_s.grd")));
  EXPECT_EQ(hGetITR_LAY(lay)->zones, 64);  // the grey ramp
  EXPECT_EQ(agg_->model, sGetColor_ITR(hGetITR_LAY(lay)));
}

// A grid that cannot be opened fails; the layer made for it stays, with
// the band over the grid when the band was made before the grid was read.
TEST_F(AguTest, AMissingGridLeavesItsLayer) {
  for (const auto &[method, bands] : {std::pair{kLinearZones_ITR, 1}, std::pair{kShadedZones_ITR, 0}}) {
    SCOPED_TRACE(method);
    const int16_t layers = agg_->layerCount;
    EXPECT_EQ(sLayerIMG_AGU(agg_, Path("data/none.tif(GRD)").c_str(), method, "", -1.0e32, 0), 1);
    EXPECT_NE(CheckTopErr_AP(ap_), 0);
    EXPECT_EQ(agg_->layerCount, layers + 1);
    EXPECT_EQ(hGetLayer_AGG(agg_, layers)->bandCount, bands);
    ClearErr_AP(ap_);
  }
}

}  // namespace
