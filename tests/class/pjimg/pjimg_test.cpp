// The projected image in front of in-memory images: what inheriting a
// system does to the handle, the slots it answers and refuses, the
// coordinate services, line reads with their control points and
// longitude passes, colour resampling, and the output pager with its
// progress and cancel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../img/baseimg_data_fixture.h"
#include "img/pjimg_blend.h"
#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "pg/pg.h"
#include "pj/pj.h"
#include "pjimg/pjimg.h"
#include "vv/vv.h"
#include "warp/warp.h"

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

// Slot 0 of recording implementations: one behind the projected images,
// one in front of them.
std::vector<std::string> &Destroyed() {
  static std::vector<std::string> calls;
  return calls;
}
IMG_IMPL *g_behindStub = nullptr, *g_behindFront = nullptr;
IMG_IMPL *DestroyBehind(void *) {
  Destroyed().push_back("behind");
  return g_behindStub;
}
IMG_IMPL *DestroyFront(void *) {
  Destroyed().push_back("front");
  return g_behindFront;
}

// Destroying the handle walks the chain front first: each projected image
// (its transforms, pager and vectors freed, as the leak check sees) gives
// the implementation it stood in front of, down to the base.
TEST_F(PjImgTest, ChainIsDestroyedFrontFirst) {
  IPJ *geo = Geographic();
  IMG *img = Source(kFloat_GS, 40, 30, {0.05, 0.05, 14, 40, 0}, geo, [](int32_t x, int32_t y) { return x + y; });
  IMG_IMPL behind = *img->impl;
  g_behindStub = img->impl;
  SetSlot_IMG<0>(&behind, DestroyBehind);
  img->impl = &behind;
  ASSERT_EQ(sInherit_PJIMG(img, Utm(33), D, D), 0);
  IMG_IMPL *first = img->impl;
  ASSERT_EQ(Front(img)->next, &behind);
  ASSERT_NE(CallSlot_IMG<24>(img->impl), nullptr);  // an output pager to free too
  ASSERT_EQ(sInherit_PJIMG(img, geo, 0.1, D), 0);
  ASSERT_EQ(Front(img)->next, first);
  IMG_IMPL front = *img->impl;
  g_behindFront = img->impl;
  SetSlot_IMG<0>(&front, DestroyFront);
  img->impl = &front;
  EXPECT_GT(lNX_IMG(img), 0);
  Destroyed().clear();
  Close(img);
  EXPECT_EQ(Destroyed(), (std::vector<std::string>{"front", "behind"}));
}

// ---------------------------------------------------------------- coordinate services

// A source node carried into the target and looked up there gives the
// node's value back; the array service does the same for many points and
// leaves the caller's positions as they were.
TEST_F(PjImgTest, CoordinateServicesRoundTripSourceNodes) {
  IPJ *geo = Geographic();
  IMG *img = Source(kDouble_GS, 21, 17, {0.05, 0.04, 14.2, 41.5, 0}, geo,
                    [](int32_t x, int32_t y) { return x * 3.0 + y * 7.0; });
  ASSERT_EQ(sInherit_PJIMG(img, Utm(33), D, D), 0);
  std::vector<double> x, y, want;
  for (int32_t row = 1; row < 16; row += 3)
    for (int32_t col = 2; col < 20; col += 4) {
      double px = 0, py = 0;
      ASSERT_EQ(CallSlot_IMG<29>(img->impl, col, row, &px, &py), 0);
      EXPECT_GT(px, 100000.0);  // metres of UTM, not degrees
      x.push_back(px);
      y.push_back(py);
      want.push_back(col * 3.0 + row * 7.0);
      EXPECT_NEAR(CallSlot_IMG<27>(img->impl, px, py), want.back(), 1e-6);
    }
  const std::vector<double> keptX = x, keptY = y;
  std::vector<double> z(x.size(), 99.0);
  ASSERT_EQ(CallSlot_IMG<28>(img->impl, static_cast<const double *>(x.data()), static_cast<const double *>(y.data()),
                             z.data(), int32_t(x.size())),
            0);
  EXPECT_EQ(x, keptX);
  EXPECT_EQ(y, keptY);
  for (size_t i = 0; i < z.size(); ++i) EXPECT_NEAR(z[i], want[i], 1e-6) << i;
  EXPECT_EQ(CallSlot_IMG<27>(img->impl, D, D), D);
}

// ---------------------------------------------------------------- line reads

// The control step grows with the line, n / 32 within 1 to 10; a line of
// 98 elements converts 0, 3, ..., 96 and 97 and leaves the rest dummy.
TEST_F(PjImgTest, ControlPointsOfALine) {
  const std::vector<std::pair<int32_t, int32_t>> steps = {{1, 1},  {63, 1},  {64, 2},   {95, 2},
                                                          {98, 3}, {319, 9}, {320, 10}, {100000, 10}};
  for (const auto &[n, k] : steps) EXPECT_EQ(lControlStep_PJIMG(n), k) << n;
  IPJ *geo = Geographic();
  IMG *img = Source(kFloat_GS, 200, 4, {1, 1, 0, 0, 0}, geo, [](int32_t x, int32_t) { return x; });
  ASSERT_EQ(sInherit_PJIMG(img, geo, 1.0, 0.0), 0);
  PJIMG *pj = Front(img);
  ASSERT_EQ(sComputeLinePJIMG(pj, 2, 5, 98, 3, 10.0, 100.0, 2.0, 0.5, pj->y, pj->x, pj->z), 0);
  std::vector<double> fixed(98), along(98), z(98);
  ASSERT_EQ(Getr_VV(pj->y, 0, 98, fixed.data(), kDouble_GS), 0);
  ASSERT_EQ(Getr_VV(pj->x, 0, 98, along.data(), kDouble_GS), 0);
  ASSERT_EQ(Getr_VV(pj->z, 0, 98, z.data(), kDouble_GS), 0);
  for (int32_t i = 0; i < 98; ++i) {
    const bool exact = i % 3 == 0 || i == 97;
    EXPECT_EQ(fixed[size_t(i)], exact ? 14.0 : D) << i;
    EXPECT_EQ(along[size_t(i)], exact ? 100.0 + (5 + i) * 0.5 : D) << i;
    EXPECT_EQ(z[size_t(i)], 0.0);
  }
  // n = 0 reads to the end of the row from the first element asked for.
  const std::vector<double> tail = Read<42>(img, 1, 150, 0);
  ASSERT_EQ(tail.size(), 50u);
  EXPECT_EQ(tail[0], 150.0);
  EXPECT_EQ(tail[48], 198.0);
  EXPECT_EQ(tail[49], D);
}

// A test-only coordinate warp: a smooth, non-linear map of X that fails
// (gives dummies) for X in (g_failFrom, g_failTo).
double g_failFrom = 0.0, g_failTo = 0.0;
double Bent(double x) { return 5.0 + 0.95 * x + 2.0 * std::sin(x / 10.0); }
void FailingWarp(const MATRIX *, const double *in, double *out) {
  const bool fails = in[0] > g_failFrom && in[0] < g_failTo;
  out[0] = fails ? D : Bent(in[0]);
  out[1] = fails ? D : in[1];
  out[2] = in[2];
}

// Control points whose transform fails inside a line are filled by linear
// interpolation between the good ones on either side; failures at the
// ends leave the ends dummy.  The source holds its column number, so every
// read value is the interpolated source position, which numpy's
// interpolation of the same control points must give.
TEST_F(PjImgTest, ControlPointsThatFailInsideALineAreInterpolated) {
  IPJ *geo = Geographic();
  IMG *img = Source(kDouble_GS, 200, 4, {1, 1, 0, 0, 0}, geo, [](int32_t x, int32_t) { return x; });
  // The target system has an identity warp, so that the transform to the
  // source runs a warp; the projected image's copy of it is then bent.
  IPJ *warped = Geographic();
  const WARP_POINT still{0.0, 0.0, 0.0, 0.0};
  ASSERT_EQ(sAddWarp_IPJ(warped, warp_type::TRANS1, 1, &still), 0);
  ASSERT_EQ(sInherit_PJIMG(img, warped, 1.0, 0.0), 0);
  PJIMG *pj = Front(img);
  ASSERT_EQ(pj->inverse->inWarp, 1);
  WARP *warp = pj->inverse->input->forward;
  ASSERT_NE(warp, nullptr);
  warp->Type = warp_type::MATRIX;
  warp->matrixTransform = FailingWarp;
  IMG_INFO info{};
  ASSERT_EQ(sGetInfo_IMG(img, &info), 0);
  const int32_t n = lNX_IMG(img), k = lControlStep_PJIMG(n);
  ASSERT_EQ(n, 200);
  ASSERT_GT(k, 1);
  // Failing intervals of X: inside the row (filled), at its start and at
  // its end (left dummy).
  struct Case {
    double from, to;
    bool inside;
  } const fails[] = {{60.5, 121.5, true}, {-1.0, 20.5, false}, {180.5, 1000.0, false}};
  std::vector<std::string> lines;
  std::vector<std::vector<double>> read;
  for (const auto &[from, to, inside] : fails) {
    g_failFrom = from;
    g_failTo = to;
    read.push_back(Read<42>(img, 1));
    ASSERT_EQ(read.back().size(), size_t(n));
    // The control points the line converts, with what the warp gives them.
    std::string line = std::to_string(n);
    for (int32_t i = 0; i < n; ++i) {
      if (i % k != 0 && i != n - 1) continue;
      const double x = info.x0 + i * info.dx;
      char point[64];
      std::snprintf(point, sizeof point, " %d:%.17g", i, x > from && x < to ? std::nan("") : Bent(x));
      line += point;
    }
    lines.push_back(line);
  }
  const std::vector<std::string> model = Python(
      "import sys\n"
      "import numpy as np\n"
      "for line in open(sys.argv[1]):\n"
      "    n, *points = line.split()\n"
      "    index = np.array([float(p.split(':')[0]) for p in points])\n"
      "    value = np.array([float(p.split(':')[1]) for p in points])\n"
      "    good = ~np.isnan(value)\n"
      "    at = np.arange(int(n), dtype=float)\n"
      "    out = np.interp(at, index[good], value[good])\n"
      "    out[(at < index[good][0]) | (at > index[good][-1])] = np.nan\n"
      "    print(' '.join(repr(float(v)) for v in out))\n",
      lines);
  ASSERT_EQ(model.size(), std::size(fails));
  for (size_t c = 0; c < std::size(fails); ++c) {
    const Case &f = fails[c];
    SCOPED_TRACE(f.from);
    std::istringstream values(model[c]);
    int32_t filled = 0, dummies = 0;
    for (int32_t i = 0; i < n; ++i) {
      std::string word;
      values >> word;
      const double x = info.x0 + i * info.dx;
      if (word == "nan") {
        EXPECT_EQ(read[c][size_t(i)], D) << i;
        ++dummies;
        continue;
      }
      EXPECT_NEAR(read[c][size_t(i)], std::stod(word), 1e-9) << i;
      filled += x > f.from && x < f.to;
    }
    EXPECT_EQ(filled > 0, f.inside);
    EXPECT_EQ(dummies > 0, !f.inside);
  }
  g_failFrom = g_failTo = 0.0;
}

// Longitudes along a line: a jump across the 180 degree meridian is taken
// back by whole turns (a huge value too, at once), dummies are skipped, and
// afterwards values outside the source's range come back by one turn.
TEST_F(PjImgTest, LongitudePasses) {
  struct Case {
    std::vector<double> in, wrapped;
    bool changed;
  };
  const std::vector<Case> cases = {
      {{179.8, D, D, -179.9, D, -179.5}, {179.8, D, D, 180.1, D, 180.5}, true},
      {{-179.9, 179.8, 179.0}, {-179.9, -180.2, -181.0}, true},
      {{10.0, 20.0, 30.0}, {10.0, 20.0, 30.0}, false},
      {{D, D}, {D, D}, false},
      {{0.0, 3600.0 + 90.0, -7200.0 + 170.0}, {0.0, 90.0, 170.0}, true},
      {{0.0, 1.0e15}, {0.0, std::nan("")}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.in[0]);
    VV *vv = hCreat_VV(ap_, kDouble_GS, int32_t(c.in.size()));
    ASSERT_EQ(Setr_VV(vv, 0, int32_t(c.in.size()), c.in.data(), kDouble_GS), 0);
    bool changed = false;
    ASSERT_EQ(sCorrLongWrapPJIMG(vv, &changed), 0);
    EXPECT_EQ(changed, c.changed);
    std::vector<double> out(c.in.size());
    ASSERT_EQ(Getr_VV(vv, 0, int32_t(out.size()), out.data(), kDouble_GS), 0);
    for (size_t i = 0; i < out.size(); ++i) {
      if (std::isnan(c.wrapped[i])) {
        EXPECT_LE(std::fabs(out[i] - out[i - 1]), 180.0 + 1.0) << i;  // within a turn, up to rounding of 1e15
      } else {
        EXPECT_NEAR(out[i], c.wrapped[i], 1e-9) << i;
      }
    }
    Destr_VV(vv);
  }
  const std::vector<double> in = {179.8, 180.1, 180.5, -180.5, D, 10.0};
  VV *vv = hCreat_VV(ap_, kDouble_GS, int32_t(in.size()));
  ASSERT_EQ(Setr_VV(vv, 0, int32_t(in.size()), in.data(), kDouble_GS), 0);
  ASSERT_EQ(sRecoverLongPJIMG(vv, -179.95, 179.95), 0);
  std::vector<double> out(in.size());
  ASSERT_EQ(Getr_VV(vv, 0, int32_t(out.size()), out.data(), kDouble_GS), 0);
  const std::vector<double> want = {179.8, -179.9, -179.5, 179.5, D, 10.0};
  for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], want[i], 1e-9) << i;
  Destr_VV(vv);
}

// A geographic source across the 180 degree meridian (longitudes 175 to
// 185, values the longitude) seen in UTM zone 60: every cell of a long row
// that crosses the meridian (control points every tenth cell) and of a
// short one (every point converted) has the longitude of its centre as the
// transform gives it, brought into the source's range.
TEST_F(PjImgTest, RowsAcrossTheDatelineStayContinuous) {
  IPJ *geo = Geographic();
  IMG *img = Source(kDouble_GS, 201, 41, {0.05, 0.05, 175.0, -1.0, 0}, geo,
                    [](int32_t x, int32_t) { return 175.0 + x * 0.05; });
  IPJ *utm = Utm(60);
  ASSERT_EQ(sInherit_PJIMG(img, utm, 2500.0, 0.0), 0);
  IMG_INFO info{};
  ASSERT_EQ(sGetInfo_IMG(img, &info), 0);
  const int32_t nx = lNX_IMG(img), ny = lNY_IMG(img);
  ASSERT_GE(nx, 320);
  PJ *inverse = hCreatFromIPJ_PJ(ap_, utm, geo);
  ASSERT_NE(inverse, nullptr);
  int32_t east = 0, checked = 0, crossing = 0;
  const int32_t row = ny / 2;
  const std::vector<double> values = Read<42>(img, row);
  ASSERT_EQ(values.size(), size_t(nx));
  for (int32_t col = 0; col < nx; ++col) {
    double x = info.x0 + col * info.dx, y = info.y0 + row * info.dy;
    ASSERT_EQ(sConvertXY_PJ(inverse, &x, &y), 0);
    if (x < 0) x += 360.0;
    if (x > 180.0 && ++east == 1) crossing = col;
    if (!(x > 175.0 && x < 184.99 && y > -0.99 && y < 0.99)) continue;
    ++checked;
    // A few metres of interpolated position, a ten-thousandth of a degree.
    EXPECT_NEAR(values[size_t(col)], x, 1e-4) << col;
  }
  EXPECT_GT(east, nx / 4);
  EXPECT_GT(checked, nx / 2);
  ASSERT_GT(crossing, 31);
  const std::vector<double> shortRow = Read<42>(img, row, crossing - 31, 63);
  ASSERT_EQ(shortRow.size(), 63u);
  for (int32_t i = 0; i < 63; ++i) {
    double x = info.x0 + (crossing - 31 + i) * info.dx, y = info.y0 + row * info.dy;
    ASSERT_EQ(sConvertXY_PJ(inverse, &x, &y), 0);
    if (x < 0) x += 360.0;
    EXPECT_NEAR(shortRow[size_t(i)], x, 1e-6) << i;
  }
  Destr_PJ(inverse);
}

// Packed colours: the blend of four opaque neighbours; four zero bytes where
// a neighbour is the dummy or transparent, on the last column and row, and
// for positions off the source or not numbers.
TEST_F(PjImgTest, ColourResampling) {
  PG *pager = hCreat_PG(ap_, 1, 3, 3, kLong_GS, 1);
  ASSERT_NE(pager, nullptr);
  const uint32_t opaque[9] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0, 0xFF0A0B0C,
                              0x00FFFFFF, 0xFF112233, static_cast<uint32_t>(GS_S4DM), 0xFF445566};
  for (int32_t i = 0; i < 9; ++i) ASSERT_EQ(PutE_PG(pager, i / 3, i % 3, &opaque[i]), 0);
  PJIMG pj{};
  pj.sourcePager = pager;
  pj.sourceColumns = 3;
  pj.sourceRows = 3;
  pj.sourceGeometry = {2.0, 1.0, 10.0, 20.0, 0.0};
  pj.tag = kTag_PJIMG;
  struct Case {
    double x, y;
    bool blended;
  };
  const std::vector<Case> cases = {
      {10.5, 20.25, true},  {10.0, 20.0, true},   {11.99, 20.99, true}, {12.5, 20.5, false},
      {10.5, 21.5, false},  {14.0, 20.5, false},  {10.5, 22.0, false},  {9.99, 20.5, false},
      {D, 20.5, false},     {std::nan(""), 20.5, false}, {1e300, 20.5, false}, {10.5, -1e300, false},
  };
  std::vector<double> x, y;
  for (const Case &c : cases) {
    x.push_back(c.x);
    y.push_back(c.y);
  }
  for (int16_t mmx : {int16_t{0}, int16_t{1}}) {
    pj.mmx = mmx;
    std::vector<uint32_t> out(cases.size(), 0x12345678);
    ASSERT_EQ(sComputeColPJIMG(&pj, x.data(), y.data(), out.data(), int32_t(cases.size()), 0, kLong_GS), 0);
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(i);
      uint32_t want = 0;
      if (cases[i].blended) {
        const double fx = (cases[i].x - 10.0) / 2.0, fy = cases[i].y - 20.0;
        const auto c = [&](int r, int k) { return reinterpret_cast<const uint8_t *>(&opaque[r * 3 + k]); };
        BilinearColorSelectPJIMG(c(0, 0), c(0, 1), c(1, 0), c(1, 1), &fx, &fy, reinterpret_cast<uint8_t *>(&want),
                                 mmx);
        EXPECT_NE(want, 0u);
      }
      EXPECT_EQ(out[i], want);
    }
  }
  Destr_PG(pager);

  // Through a line read of a Long image with colour data: blends between
  // nodes, four zero bytes beside the transparent node and on the last
  // column.
  IPJ *geo = Geographic();
  IMG *img = Source(kLong_GS, 5, 3, {1, 1, 0, 0, 0}, geo, [&](int32_t x, int32_t y) {
    const uint32_t c = x == 3 && y == 1 ? 0x00FFFFFFu : 0xFF000000u | uint32_t(x * 40 + y * 7);
    return double(int32_t(c));
  });
  ASSERT_EQ(sInherit_PJIMG(img, geo, 0.5, 0.0), 0);
  Front(img)->colourData = 1;
  Front(img)->mmx = 0;
  ASSERT_EQ(lNX_IMG(img), 9);
  VV *row = hCreat_VV(ap_, kLong_GS, 0);
  ASSERT_EQ(CallSlot_IMG<42>(img->impl, 0, 0, 0, row), 0);
  std::vector<uint32_t> got(9);
  ASSERT_EQ(Len_VV(row), 9);
  ASSERT_EQ(Getr_VV(row, 0, 9, got.data(), kULong_GS), 0);
  Destr_VV(row);
  // Cells from x = 2 on have the transparent node (3, 1) among their four.
  const std::vector<uint32_t> want = {0x01000000, 0x01000014, 0x01000028, 0x0100003C, 0, 0, 0, 0, 0};
  EXPECT_EQ(got, want);
}

// ---------------------------------------------------------------- the output pager

// Reading across the natural direction, or element by element, computes
// the whole image once into the output pager; its values are the lines'.
TEST_F(PjImgTest, OutputPagerOnDemand) {
  IPJ *geo = Geographic();
  struct Case {
    const char *what;
    std::function<void(IMG *)> call;
  };
  const std::vector<Case> cases = {
      {"element", [](IMG *img) {
         double v = 0;
         EXPECT_EQ(CallSlot_IMG<25>(img->impl, 2, 3, static_cast<void *>(&v)), 0);
         EXPECT_EQ(v, 3 * 4.0 + 2 * 100.0);
       }},
      {"column of a row image", [this](IMG *img) { EXPECT_EQ(Read<41>(img, 3).size(), 6u); }},
      {"row in column orientation", [this](IMG *img) {
         EXPECT_EQ(CallSlot_IMG<12>(img->impl, int16_t{-1}), 0);
         EXPECT_EQ(Read<42>(img, 2).size(), 8u);
       }},
      {"pager", [](IMG *img) { EXPECT_NE(CallSlot_IMG<24>(img->impl), nullptr); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    IMG *img = Source(kDouble_GS, 15, 11, {1, 1, 0, 0, 0}, geo, [](int32_t x, int32_t y) { return x * 2.0 + y * 50.0; });
    ASSERT_EQ(sInherit_PJIMG(img, geo, 2.0, 0.0), 0);
    EXPECT_EQ(sQueryPG_IMG(img), 0);
    c.call(img);
    EXPECT_EQ(sQueryPG_IMG(img), 1);
    PG *pager = CallSlot_IMG<24>(img->impl);
    ASSERT_NE(pager, nullptr);
    for (int32_t row = 0; row < 6; ++row)
      for (int32_t col = 0; col < 8; ++col) {
        double v = 0;
        ASSERT_EQ(GetE_PG(pager, row, col, &v), 0);
        EXPECT_EQ(v, col == 7 || row == 5 ? D : col * 4.0 + row * 100.0) << row << " " << col;
      }
    Close(img);
  }
}

// Filling a pager of more than 250 blocks reports progress every hundredth
// of the lines and ends at 100 %, also when the user stops it; a stop
// gives status 1 without an error record.  250 blocks report nothing.
TEST_F(PjImgTest, PagerCopyReportsProgressAndStops) {
  IPJ *geo = Geographic();
  static thread_local std::vector<int> percents;
  pGetTLS_AP(ap_)->host.update = [](void *, int32_t, int16_t percent) { percents.push_back(percent); };
  struct Case {
    int32_t nx, ny;
    int32_t stopAfter;  // -1 never
    int16_t status;
    size_t counts;
  };
  // Pagers of 200 x 200 floats hold fewer than 250 blocks, of 520 x 520
  // more.
  const std::vector<Case> cases = {{200, 200, -1, 0, 0}, {520, 520, -1, 0, 104}, {520, 520, 3, 1, 4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.ny) + " " + std::to_string(c.stopAfter));
    IMG *img = Source(kFloat_GS, c.nx, c.ny, {0.125, 0.125, 0, 0, 0}, geo,
                      [](int32_t x, int32_t y) { return x + y; });
    ASSERT_EQ(sInherit_PJIMG(img, geo, 0.125, 0.0), 0);
    ASSERT_EQ(lNY_IMG(img), c.ny);
    PG *pager = hCreat_PG(ap_, 1, c.ny, c.nx, kFloat_GS, 1);
    ASSERT_NE(pager, nullptr);
    ASSERT_EQ(ulBlocks_PG(pager) > 250, c.counts > 0) << ulBlocks_PG(pager);
    ClearErr_AP(ap_);
    RecordProgress();
    percents.clear();
    if (c.stopAfter >= 0)
      StopAfter(c.stopAfter);
    else
      NoStop();
    EXPECT_EQ(sGridToPG_PJIMG(Front(img), pager), c.status);
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(counts().size(), c.counts);
    if (!counts().empty()) {
      EXPECT_EQ(counts()[1].first, c.ny / 100);
      EXPECT_EQ(counts()[0].second, c.ny);
    }
    EXPECT_EQ(percents, c.counts ? std::vector<int>{100} : std::vector<int>{});
    float v = 0;
    ASSERT_EQ(GetE_PG(pager, 3, 2, &v), 0);
    EXPECT_EQ(v, 5.0f);
    NoStop();
    Destr_PG(pager);
    Close(img);
  }
}

// ---------------------------------------------------------------- against GDAL

const char kWarpOracle[] = ZOV_FIXTURE_DIR "/../class/pjimg/pjimg_warp_oracle.py";

std::vector<double> ReadDoubles(const std::string &path, size_t n) {
  std::vector<double> values(n);
  FILE *file = std::fopen(path.c_str(), "rb");
  EXPECT_NE(file, nullptr) << path;
  if (!file) return {};
  EXPECT_EQ(std::fread(values.data(), sizeof(double), n, file), n);
  std::fclose(file);
  return values;
}

// A seeded smooth Float32 field in geographic WGS 84 (a GeoTIFF opened
// through the grid drivers, its system from the file) projected into UTM
// zone 33 on the automatic grid, every row read, against gdal.Warp onto the
// same grid with the exact transform.  Bilinear: where both have a value
// they agree within what the row's interpolated positions (control points
// every tenth cell) can move a value, the largest neighbour differences
// times the largest position error in cells; GDAL also fills the outer
// half-cell of the source, so only a ring of cells differs in coverage.
// Nearest (render mode): the same node almost everywhere, a neighbouring one
// where a position error crosses a half-cell.
TEST_F(PjImgTest, GeographicToUtmMatchesGdalWarp) {
  SetVar("QUARLEX2", ZOV_CS_USER_FOLDER);
  const std::string oracle = ReadFile(kWarpOracle);
  ASSERT_FALSE(oracle.empty());
  const std::string tif = Path("field.tif");
  const std::vector<std::string> made = Python(oracle, {"make " + tif + " 3301 220 180 14.2 43.1 0.01"});
  ASSERT_EQ(made.size(), 1u);
  double gx = 0, gy = 0;
  ASSERT_EQ(std::sscanf(made[0].c_str(), "%lf %lf", &gx, &gy), 2) << made[0];
  IMG *img = hCreatFile_IMG(ap_, kFloat_GS, (tif + "(GRD)").c_str(), 0);
  ASSERT_NE(img, nullptr) << Errors().size() << " " << Parm(1);
  images_.push_back(img);
  IPJ *utm = Utm(33);
  ASSERT_EQ(sInherit_PJIMG(img, utm, D, D), 0) << Errors().size() << " " << Parm(1);
  PJIMG *pj = Front(img);
  IMG_INFO info{};
  ASSERT_EQ(sGetInfo_IMG(img, &info), 0);
  const int32_t nx = lNX_IMG(img), ny = lNY_IMG(img);
  ASSERT_GT(nx, 150);
  ASSERT_GT(ny, 150);
  auto text = [](double v) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return std::string(buffer);
  };
  const std::string grid = text(info.x0) + " " + text(info.y0) + " " + text(info.dx) + " " + text(info.dy) + " " +
                           std::to_string(nx) + " " + std::to_string(ny);
  const std::vector<std::string> warped =
      Python(oracle, {"warp " + tif + " bilinear " + grid + " " + Path("bilinear.raw"),
                      "warp " + tif + " near " + grid + " " + Path("near.raw")});
  ASSERT_EQ(warped, (std::vector<std::string>{"ok", "ok"}));
  const size_t cells = size_t(nx) * size_t(ny);
  const std::vector<double> bilinear = ReadDoubles(Path("bilinear.raw"), cells);
  const std::vector<double> nearest = ReadDoubles(Path("near.raw"), cells);
  ASSERT_EQ(bilinear.size(), cells);
  ASSERT_EQ(nearest.size(), cells);

  // Positions the transform gives for a row's cells, in source cells.
  std::vector<double> ex(static_cast<size_t>(nx)), ey(static_cast<size_t>(nx)), ez(static_cast<size_t>(nx));
  for (int16_t render : {int16_t{0}, int16_t{1}}) {
    SCOPED_TRACE(render ? "near" : "bilinear");
    pj->renderFlag = render;
    const std::vector<double> &gdal = render ? nearest : bilinear;
    int64_t both = 0, onlyGdal = 0, onlyOurs = 0, same = 0, worse = 0;
    double worstError = 0;
    for (int32_t row = 0; row < ny; ++row) {
      const std::vector<double> ours = Read<42>(img, row);
      ASSERT_EQ(ours.size(), size_t(nx));
      // The positions this read interpolated, against the exact ones.
      std::vector<double> px(static_cast<size_t>(nx)), py(static_cast<size_t>(nx));
      ASSERT_EQ(Getr_VV(pj->x, 0, nx, px.data(), kDouble_GS), 0);
      ASSERT_EQ(Getr_VV(pj->y, 0, nx, py.data(), kDouble_GS), 0);
      for (int32_t col = 0; col < nx; ++col) {
        ex[size_t(col)] = info.x0 + col * info.dx;
        ey[size_t(col)] = info.y0 + row * info.dy;
        ez[size_t(col)] = 0.0;
      }
      ASSERT_EQ(sConvertArrayXYZ_PJ(pj->inverse, ex.data(), ey.data(), ez.data(), nx), 0);
      double ux = 0, uy = 0;
      for (int32_t col = 0; col < nx; ++col) {
        ux = std::max(ux, std::fabs(px[size_t(col)] - ex[size_t(col)]) / pj->sourceGeometry.dx);
        uy = std::max(uy, std::fabs(py[size_t(col)] - ey[size_t(col)]) / pj->sourceGeometry.dy);
      }
      worstError = std::max({worstError, ux, uy});
      const double tolerance = gx * ux + gy * uy + 1e-4;
      for (int32_t col = 0; col < nx; ++col) {
        const double a = ours[size_t(col)], b = gdal[size_t(row) * size_t(nx) + size_t(col)];
        if (a == D || b == D) {
          onlyGdal += a == D && b != D;
          onlyOurs += a != D && b == D;
          continue;
        }
        ++both;
        if (render) {
          same += a == b;
          if (a != b && std::fabs(a - b) > gx + gy) ++worse;
        } else if (std::fabs(a - b) > tolerance) {
          ++worse;
          if (worse < 3) ADD_FAILURE() << row << " " << col << ": " << a << " against " << b << " > " << tolerance;

        }
      }
    }
    EXPECT_GT(both, int64_t(cells) / 2);
    EXPECT_LT(worstError, 0.05);  // the control points keep positions close
    EXPECT_EQ(worse, 0);
    EXPECT_LE(onlyGdal, 3 * (nx + ny));
    EXPECT_LE(onlyOurs, nx + ny);
    if (render) {
      EXPECT_GE(double(same), 0.99 * double(both));
    }
  }
}

}  // namespace
