// The projected image in front of in-memory images: what inheriting a
// system does to the handle, the slots it answers and refuses, the
// coordinate services, line reads with their control points and
// longitude passes, colour resampling, and the output pager with its
// progress and cancel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../img/baseimg_data_fixture.h"
#include "img/pjimg_blend.h"
#include "ipj/ipj.h"
#include "pg/pg.h"
#include "pj/pj.h"
#include "pjimg/pjimg.h"
#include "vv/vv.h"

namespace {

constexpr double D = GS_R8DM;
const char kWGS84[] = "WGS 84,6378137,298.257223563,0";

class PjImgTest : public BaseImgTest {
protected:
  void TearDown() override {
    for (IPJ *ipj : systems_) Destr_IPJ(ipj);
    BaseImgTest::TearDown();
  }
  IPJ *System(const char *projection = "", const char *units = "") {
    IPJ *ipj = hCreat_IPJ(ap_);
    EXPECT_EQ(sSetGXF_IPJ(ipj, "", kWGS84, projection, units, ""), 0);
    systems_.push_back(ipj);
    return ipj;
  }
  IPJ *Geographic() { return System(); }
  IPJ *Utm(int zone) {
    const std::string tm = "TM,0," + std::to_string(zone * 6 - 183) + ",0.9996,500000,0";
    return System(tm.c_str(), "m,1");
  }
  // An in-memory image of nx by ny values f(column, row) (D for a dummy)
  // placed by info in system ipj.
  IMG *Source(GS_TYPE type, int32_t nx, int32_t ny, IMG_INFO info, IPJ *ipj,
              const std::function<double(int32_t, int32_t)> &f) {
    IMG *img = hCreatIMG(ap_, type, 1, nx, ny, nullptr, 1, 2);
    EXPECT_NE(img, nullptr);
    if (!img) return nullptr;
    images_.push_back(img);
    BASEIMG *b = Base(img);
    EXPECT_EQ(sSetInfo_BASEIMG(b, &info), 0);
    EXPECT_EQ(sSetIPJ_BASEIMG(b, ipj), 0);
    std::vector<double> row(static_cast<size_t>(nx));
    VV *line = hCreat_VV(ap_, kDouble_GS, nx);
    for (int32_t y = 0; y < ny; ++y) {
      for (int32_t x = 0; x < nx; ++x) row[size_t(x)] = f(x, y);
      EXPECT_EQ(Setr_VV(line, 0, nx, row.data(), kDouble_GS), 0);
      EXPECT_EQ(sWriteY_BASEIMG(b, y, 0, nx, line), 0);
    }
    Destr_VV(line);
    return img;
  }
  static PJIMG *Front(IMG *img) {
    auto *pj = reinterpret_cast<PJIMG *>(img->impl);
    EXPECT_EQ(pj->tag, kTag_PJIMG);
    return pj;
  }
  // A line read through the handle's slot (41 columns, 42 rows, 43 lines),
  // as doubles.
  template <int K>
  std::vector<double> Read(IMG *img, int32_t line, int32_t first = 0, int32_t n = 0, int16_t *status = nullptr) {
    VV *vv = hCreat_VV(ap_, kDouble_GS, 0);
    const int16_t s = CallSlot_IMG<K>(img->impl, line, first, n, vv);
    if (status) *status = s;
    std::vector<double> values(size_t(Len_VV(vv)));
    if (!values.empty()) {
      EXPECT_EQ(Getr_VV(vv, 0, Len_VV(vv), values.data(), kDouble_GS), 0);
    }
    Destr_VV(vv);
    return values;
  }
  std::vector<IPJ *> systems_;
};

// ---------------------------------------------------------------- inheriting

// The image's own system with automatic cells does nothing; given cells put
// a projected image in front that samples the source on the new grid: with
// cells of 2 every output node is an even source node, and the last column
// and row, on the source's last node, have no cell to blend in.
TEST_F(PjImgTest, SameSystemIsNoOpUnlessCellsAreGiven) {
  IPJ *geo = Geographic();
  IMG *img = Source(kFloat_GS, 11, 9, {1, 1, 0, 0, 0}, geo, [](int32_t x, int32_t y) { return x * 10.0 + y; });
  IMG_IMPL *base = img->impl;
  ASSERT_EQ(sInherit_PJIMG(img, geo, D, D), 0);
  EXPECT_EQ(img->impl, base);
  ASSERT_EQ(sInherit_PJIMG(img, geo, 2.0, 0.0), 0);
  ASSERT_NE(img->impl, base);
  PJIMG *pj = Front(img);
  EXPECT_EQ(pj->next, base);
  ASSERT_EQ(lNX_IMG(img), 6);
  ASSERT_EQ(lNY_IMG(img), 5);
  IMG_INFO info{};
  ASSERT_EQ(sGetInfo_IMG(img, &info), 0);
  EXPECT_EQ(info.dx, 2.0);
  EXPECT_EQ(info.x0, 0.0);
  EXPECT_EQ(info.y0, 0.0);
  for (int32_t row = 0; row < 5; ++row) {
    SCOPED_TRACE(row);
    const std::vector<double> values = Read<42>(img, row);
    ASSERT_EQ(values.size(), 6u);
    for (int32_t col = 0; col < 6; ++col) {
      const bool edge = col == 5 || row == 4;
      EXPECT_EQ(values[size_t(col)], edge ? D : col * 20.0 + row * 2.0) << col;
    }
  }
  // The handle answers the target system through the front.
  IPJ *got = System();
  ASSERT_EQ(sGetIPJ_IMG(img, got), 0);
  EXPECT_EQ(fCompare_IPJ(got, geo, 0), 1);
}

// Orientation -1 swaps the lines and their elements, not the size.
TEST_F(PjImgTest, ColumnOrientationSwapsLinesAndElements) {
  IPJ *geo = Geographic();
  IMG *img = Source(kDouble_GS, 11, 9, {1, 1, 0, 0, 0}, geo, [](int32_t x, int32_t y) { return x * 10.0 + y; });
  ASSERT_EQ(sInherit_PJIMG(img, geo, 2.0, 0.0), 0);
  EXPECT_EQ(lNV_IMG(img), 5);
  EXPECT_EQ(lNE_IMG(img), 6);
  ASSERT_EQ(CallSlot_IMG<12>(img->impl, int16_t{-1}), 0);
  EXPECT_EQ(sQueryKX_IMG(img), -1);
  EXPECT_EQ(lNV_IMG(img), 6);
  EXPECT_EQ(lNE_IMG(img), 5);
  EXPECT_EQ(lNX_IMG(img), 6);
  EXPECT_EQ(lNY_IMG(img), 5);
  // A column of the column orientation is computed as a line.
  const std::vector<double> column = Read<43>(img, 2);
  EXPECT_EQ(sQueryPG_IMG(img), 0);
  ASSERT_EQ(column.size(), 5u);
  for (int32_t row = 0; row < 4; ++row) EXPECT_EQ(column[size_t(row)], 40.0 + row * 2.0);
  EXPECT_EQ(column[4], D);
}

// Every change is refused with 24607 under the slot's own name, and the
// image reads as before.
TEST_F(PjImgTest, ChangesAreRefusedAndLeaveTheImage) {
  IPJ *geo = Geographic();
  IMG *img = Source(kFloat_GS, 11, 9, {1, 1, 0, 0, 0}, geo, [](int32_t x, int32_t y) { return x - y * 0.5; });
  ASSERT_EQ(sInherit_PJIMG(img, geo, 2.0, 0.0), 0);
  const std::vector<double> before = Read<42>(img, 1);
  IMG_INFO info{5, 5, 100, 100, 0};
  float value = 7.0f;
  VV *line = hCreat_VV(ap_, kDouble_GS, 6);
  const double zeros[6] = {};
  ASSERT_EQ(Setr_VV(line, 0, 6, zeros, kDouble_GS), 0);
  PG *pager = hCreat_PG(ap_, 1, 5, 6, kFloat_GS, 1);
  struct Case {
    const char *function;
    std::function<int16_t()> call;
  };
  const std::vector<Case> cases = {
      {"sSetIPJ_PJIMG", [&] { return CallSlot_IMG<6>(img->impl, Utm(33)); }},
      {"sSetInfo_PJIMG", [&] { return CallSlot_IMG<10>(img->impl, static_cast<const IMG_INFO *>(&info)); }},
      {"sSetE_PJIMG", [&] { return CallSlot_IMG<26>(img->impl, 1, 1, static_cast<const void *>(&value)); }},
      {"sWrite_PJIMG", [&] { return CallSlot_IMG<44>(img->impl, 1, 0, 0, line); }},
      {"sWrite_PJIMG", [&] { return CallSlot_IMG<45>(img->impl, 1, 0, 0, line); }},
      {"sWrite_PJIMG", [&] { return CallSlot_IMG<46>(img->impl, 1, 0, 0, line); }},
      {"sPGToGrid_PJIMG", [&] { return CallSlot_IMG<49>(img->impl, pager); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.function);
    ClearErr_AP(ap_);
    EXPECT_EQ(c.call(), 1);
    APTLS *block = pGetTLS_AP(ap_);
    ASSERT_EQ(block->errorCount, 1);
    EXPECT_EQ(block->errors[0].number, 24607);
    EXPECT_STREQ(block->errors[0].function, c.function);
  }
  ClearErr_AP(ap_);
  Destr_PG(pager);
  Destr_VV(line);
  EXPECT_EQ(sQueryWrite_IMG(img), 0);
  EXPECT_EQ(sQueryWritePG_IMG(img), 0);
  EXPECT_EQ(dQueryCompIMG(img->impl), 0.0);
  ASSERT_EQ(sGetInfo_IMG(img, &info), 0);
  EXPECT_EQ(info.dx, 2.0);
  EXPECT_EQ(info.x0, 0.0);
  EXPECT_EQ(Read<42>(img, 1), before);
}

// A rotated source gives an output grid without rotation.
TEST_F(PjImgTest, OutputGridIsNotRotated) {
  IPJ *geo = Geographic();
  IMG *img = Source(kFloat_GS, 11, 9, {0.1, 0.1, 10, 40, 30}, geo, [](int32_t x, int32_t) { return x; });
  ASSERT_EQ(sInherit_PJIMG(img, Utm(33), D, D), 0);
  IMG_INFO info{};
  ASSERT_EQ(sGetInfo_IMG(img, &info), 0);
  EXPECT_EQ(info.rotation, 0.0);
  EXPECT_GT(info.dx, 0.0);
  EXPECT_EQ(info.dx, info.dy);
}

// Slot 37 of a source that reports no columns: the grid cannot be chosen.
int32_t NoColumns(void *) { return 0; }

// A source of no columns fails the grid choice with 24610 and leaves the
// handle as it was; another error on the stack is not covered over.
TEST_F(PjImgTest, SourceWithoutColumnsFailsWith24610) {
  IPJ *geo = Geographic();
  IMG *img = Source(kFloat_GS, 4, 4, {1, 1, 0, 0, 0}, geo, [](int32_t, int32_t) { return 1.0; });
  IMG_IMPL *base = img->impl;
  IMG_IMPL stub = *base;
  SetSlot_IMG<37>(&stub, NoColumns);
  img->impl = &stub;
  ClearErr_AP(ap_);
  EXPECT_EQ(sInherit_PJIMG(img, Utm(33), D, D), 1);
  EXPECT_EQ(img->impl, &stub);
  EXPECT_EQ(Errors(), std::vector<int16_t>{24610});
  RegistErr_AP(ap_, 24609, "test");
  EXPECT_EQ(sInherit_PJIMG(img, Utm(33), D, D), 1);
  EXPECT_EQ(Errors(), (std::vector<int16_t>{24610, 24609}));
  ClearErr_AP(ap_);
  img->impl = base;
}

// The slot 0 of a recording implementation between the base and the front.
std::vector<std::string> &Destroyed() {
  static std::vector<std::string> calls;
  return calls;
}
IMG_IMPL *g_behindStub = nullptr;
IMG_IMPL *DestroyStub(void *) {
  Destroyed().push_back("stub");
  return g_behindStub;
}

// Destroying the handle destroys the chain front first: the projected
// images (their transforms, pagers and vectors freed, as the leak check
// sees) and then what they stood in front of.
TEST_F(PjImgTest, ChainIsDestroyedFrontFirst) {
  IPJ *geo = Geographic();
  IMG *img = Source(kFloat_GS, 40, 30, {0.05, 0.05, 14, 40, 0}, geo, [](int32_t x, int32_t y) { return x + y; });
  IMG_IMPL stub = *img->impl;
  g_behindStub = img->impl;
  SetSlot_IMG<0>(&stub, DestroyStub);
  img->impl = &stub;
  ASSERT_EQ(sInherit_PJIMG(img, Utm(33), D, D), 0);
  IMG_IMPL *first = img->impl;
  ASSERT_EQ(Front(img)->next, &stub);
  ASSERT_NE(CallSlot_IMG<24>(img->impl), nullptr);  // an output pager to free too
  ASSERT_EQ(sInherit_PJIMG(img, geo, 0.1, D), 0);
  ASSERT_EQ(Front(img)->next, first);
  Destroyed().clear();
  Close(img);
  EXPECT_EQ(Destroyed(), std::vector<std::string>{"stub"});
}

}  // namespace
