// Raster-rectangle re-projection: the output grid, the control points
// converted once, rows interpolated between them, colours blended.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "ap/ap.h"
#include "img/pjimg_blend.h"
#include "ipj/ipj.h"
#include "ipj/ipj_class.h"
#include "mp/mp.h"
#include "pj/pj.h"
#include "rectpj/rectpj_local.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

// Marks a missing coordinate; Between, Densify, RunOn and sSampleLine pass it on or skip it rather
// than computing with it.
constexpr double kDummy = -1.0e32;
// Compared with sGetProjInfo_PJ(pj_, 1) to decide whether longitudes of the control rows are
// unwrapped.
constexpr int16_t kGeographic = 1;
// Build copies this into classId_; the destructor asserts it is unchanged and then clears it.
constexpr uint8_t kClassId[16] = {0x52, 0xA7, 0xBA, 0xE8, 0x8F, 0x40, 0xDB, 0x43,
                                  0xAF, 0xBB, 0xF9, 0x8A, 0x72, 0xB4, 0x0F, 0x84};

// a + (b - a) t, the dummy when either end is.
inline double Between(double a, double b, double t) { return (a == kDummy || b == kDummy) ? kDummy : a + (b - a) * t; }

// Values c[i] + j (c[i + 1] - c[i]) / step for j = 0..step - 1 between
// neighbouring control values, the first n of them.
void Densify(const double *c, int32_t step, int32_t n, double *out) {
  // Needs ceil(n / step) + 1 control values. For example, c = {0, 10, 20}, step 4, n 6 gives 0,
  // 2.5, 5, 7.5, 10, 12.5.
  int32_t k = 0;
  for (int32_t i = 0; k < n; ++i) {
    const double a = c[i], b = c[i + 1];
    // A stretch with a dummy end keeps its first value and fills the rest of the stretch with
    // dummies.
    if (a == kDummy || b == kDummy) {
      out[k++] = a;
      for (int32_t j = 1; j < step && k < n; ++j) out[k++] = kDummy;
      continue;
    }
    const double d = b - a;
    for (int32_t j = 0; j < step && k < n; ++j) out[k++] = a + j * d / step;
  }
}

// Shifts the longitudes of one row so that neighbours differ by at most
// 180; true when any value moved.  A dummy breaks the chain.
bool RunOn(double *x, int64_t n) {
  bool changed = false;
  double previous = x[0];
  for (int64_t i = 1; i < n; ++i) {
    double v = x[i];
    // For example, previous 170 and v -175: the difference is -345, so v becomes 185 and the row
    // counts as changed.
    if (previous != kDummy && v != kDummy) {
      while (v - previous > 180.0) v -= 360.0;
      while (v - previous < -180.0) v += 360.0;
      if (v != x[i]) {
        x[i] = v;
        changed = true;
      }
    }
    // previous takes the shifted value, so shifts build up along the row. A dummy becomes
    // previous, so the value after it is left unshifted.
    previous = v;
  }
  return changed;
}

// Copies the four bytes of one 32-bit colour in memory order.
inline void Corner(const uint32_t *colours, int64_t index, uint8_t out[4]) { std::memcpy(out, colours + index, 4); }

}  // namespace

void *RECTPJ::Alloc(int64_t count, int64_t size, int32_t line) {
  // IAlloc_MP takes an int32_t size, so negative counts and products above INT32_MAX get null. For
  // example, 300000000 doubles need 2.4e9 bytes and are refused.
  if (count < 0 || count > INT32_MAX / size) return nullptr;
  return IAlloc_MP(mp_, static_cast<int32_t>(count * size), "RECTPJ", __FILE__, line, 0);
}

template <class T>
void RECTPJ::Release(T *&block) {
  // Nulling the pointer makes a second Release harmless.
  if (block) Free_MP(mp_, block);
  block = nullptr;
}

RECTPJ::RECTPJ(AP *ap, IPJ *in, IPJ *out, int16_t value, int32_t nx, int32_t ny, double x0, double y0, double dx,
               double dy, int32_t *NX, int32_t *NY, double *X0, double *Y0, double *DX, double *DY, int32_t flags)
    : ZovBase(ap, "RECTPJ"), value_(value), flags_(flags), x0_(x0), y0_(y0), dx_(dx), dy_(dy), nx_(nx), ny_(ny) {
  TRACE_FRAME();
  Build(in, out, NX, NY, X0, Y0, DX, DY);
}

RECTPJ::RECTPJ(IPJ *in, IPJ *out, int16_t value, int32_t nx, int32_t ny, double x0, double y0, double dx, double dy,
               int32_t *NX, int32_t *NY, double *X0, double *Y0, double *DX, double *DY, int32_t flags)
    : ZovBase("RECTPJ"), value_(value), flags_(flags), x0_(x0), y0_(y0), dx_(dx), dy_(dy), nx_(nx), ny_(ny) {
  TRACE_FRAME();
  Build(in, out, NX, NY, X0, Y0, DX, DY);
}

void RECTPJ::Build(IPJ *in, IPJ *out, int32_t *NX, int32_t *NY, double *X0, double *Y0, double *DX, double *DY) {
  // Set first so the destructor's assertion holds even when Build returns early.
  std::memcpy(classId_, kClassId, sizeof classId_);
  Assert_SYS(NX && NY && X0 && Y0 && DX && DY);
  Assert_SYS(nx_ >= 0 && ny_ >= 0 && dx_ > 0.0 && dy_ > 0.0);
  // With kGiven_RECTPJ the caller's output grid is taken as it is. Otherwise sChooseGrid_RECTPJ
  // picks one, with *DX and *DY as the requested cell size or both kDummy.
  const bool given = (flags_ & kGiven_RECTPJ) != 0;
  if (!given) Assert_SYS((*DX == kDummy && *DY == kDummy) || (*DX > 0.0 && *DY > 0.0));
  // Caps the control-point spacing at 32 cells and derives it from a sixteenth of the grid size.
  if (flags_ & kCoarse_RECTPJ) {
    maxStep_ = 32;
    divisor_ = 16;
  }
  flip_ = (flags_ & kFlip_RECTPJ) ? 1 : 0;
  // status_ stays 1 on every early return; ipCreate then destroys the object.
  status_ = 1;

  // The arguments are out then in, the reverse of forward below. sCompute converts output-grid
  // control points with it, and sSampleLine compares them with the input raster's x0_ and y0_.
  pj_ = hCreatFromIPJ_PJ(ap_, out, in);
  if (!pj_) return;
  if (given) {
    // The caller's grid must describe cells: a grid of no cells, or of
    // cells of no size, cannot be sampled.
    if (!(*NX >= 1 && *NY >= 1 && *DX > 0.0 && *DY > 0.0 && std::isfinite(*X0) && std::isfinite(*Y0) &&
          std::isfinite(*DX) && std::isfinite(*DY)))
      return;
    X0_ = *X0;
    Y0_ = *Y0;
    DX_ = *DX;
    DY_ = *DY;
    NX_ = *NX;
    NY_ = *NY;
  } else {
    // forward is needed only while the grid is chosen and is destroyed straight after.
    PJ *forward = hCreatFromIPJ_PJ(ap_, in, out);
    if (!forward) return;
    const RECTPJ_GRID source{x0_, y0_, dx_, dy_, nx_, ny_};
    RECTPJ_GRID grid{};
    const int16_t chosen =
        sChooseGrid_RECTPJ(forward, pj_, RECTPJ_GRID_RECTPJ, &source, *DX, *DY, 0.01, &grid, nullptr);
    Destr_PJ(forward);
    if (chosen != 0) return;
    X0_ = grid.x0;
    Y0_ = grid.y0;
    DX_ = grid.dx;
    DY_ = grid.dy;
    NX_ = grid.nx;
    NY_ = grid.ny;
  }
  if (sCompute() != 0) return;
  // sSampleLine writes cx_ control values into each of these buffers before densifying them into
  // the caller's row.
  rowX_ = static_cast<double *>(Alloc(int64_t{cx_} * stepX_, sizeof(double), __LINE__));
  rowY_ = static_cast<double *>(Alloc(int64_t{cx_} * stepX_, sizeof(double), __LINE__));
  if (!rowX_ || !rowY_) return;
  *NX = NX_;
  *NY = NY_;
  *X0 = X0_;
  *Y0 = Y0_;
  *DX = DX_;
  *DY = DY_;
  // The caller's grid values were written just above; this is the only place status_ becomes 0.
  status_ = 0;
}

RECTPJ::~RECTPJ() {
  TRACE_FRAME();
  Assert_SYS(std::memcmp(classId_, kClassId, sizeof classId_) == 0);
  if (pj_) Destr_PJ(pj_);
  Release(gridX_);
  Release(gridY_);
  Release(rowX_);
  Release(rowY_);
  Release(changed_);
  std::memset(classId_, 0, sizeof classId_);
}

void RECTPJ::Destroy() { delete this; }

int16_t RECTPJ::sCompute() {
  TRACE_FRAME();
  // For example, with divisor 16 and cap 32: 1000 cells give min(62, 32) = 32, and 10 cells give
  // max(1, 0) = 1.
  auto step = [&](int32_t cells) { return std::max<int32_t>(1, std::min<int32_t>(cells / divisor_, maxStep_)); };
  // Control points reach one step beyond the last cell.
  auto count = [](int32_t cells, int32_t s) { return s == 1 ? int64_t{cells} : (int64_t{cells} + s - 1) / s + 1; };
  stepX_ = step(NX_);
  stepY_ = step(NY_);
  const int64_t cx = count(NX_, stepX_), cy = count(NY_, stepY_);
  if (cx > INT32_MAX || cy > INT32_MAX) return 1;
  cx_ = static_cast<int32_t>(cx);
  cy_ = static_cast<int32_t>(cy);
  const int64_t points = cx * cy;
  if (points > INT32_MAX) return 1;
  gridX_ = static_cast<double *>(Alloc(points, sizeof(double), __LINE__));
  gridY_ = static_cast<double *>(Alloc(points, sizeof(double), __LINE__));
  auto *z = static_cast<double *>(Alloc(points, sizeof(double), __LINE__));
  changed_ = static_cast<int16_t *>(Alloc(cy, sizeof(int16_t), __LINE__));
  int16_t status = 1;
  // If any allocation failed, status stays 1; the destructor's Release frees the kept buffers, and
  // z is freed below.
  if (gridX_ && gridY_ && z && changed_) {
    const double spanX = stepX_ * DX_, spanY = stepY_ * DY_;
    for (int64_t j = 0; j < cy; ++j) {
      changed_[j] = 0;
      const double y = Y0_ + static_cast<double>(j) * spanY;
      for (int64_t i = 0; i < cx; ++i) {
        gridX_[j * cx + i] = X0_ + static_cast<double>(i) * spanX;
        gridY_[j * cx + i] = y;
        z[j * cx + i] = 0.0;
      }
    }
    // Converts all control points in place; z only serves as the third coordinate and is
    // discarded.
    if (sConvertArrayXYZ_PJ(pj_, gridX_, gridY_, z, static_cast<int32_t>(points)) == 0) {
      // Unwrapping is needed only when points are interpolated between control values, so that
      // neighbours across the ±180 seam are blended the short way.
      if (sGetProjInfo_PJ(pj_, 1) == kGeographic && (stepX_ > 1 || stepY_ > 1))
        for (int64_t j = 0; j < cy; ++j) changed_[j] = RunOn(gridX_ + j * cx, cx) ? 1 : 0;
      status = 0;
    }
  }
  if (z) Free_MP(mp_, z);
  return status;
}

int16_t RECTPJ::sSampleLine(int32_t row, double *X, double *Y) {
  Assert_SYS(X && Y && row >= 0 && row < NY_);
  // With flip_, output rows are taken from the other end of the grid.
  if (flip_) row = NY_ - 1 - row;
  // The control row, or two control rows interpolated; into the row
  // buffers when the columns are densified afterwards.
  double *cX = stepX_ > 1 ? rowX_ : X, *cY = stepX_ > 1 ? rowY_ : Y;
  bool changed;
  if (stepY_ == 1 || row % stepY_ == 0) {
    // For example, stepY_ 32 and row 70 give control row a = 2 and, in the branch below, t = 6 /
    // 32 = 0.1875.
    const int64_t a = stepY_ == 1 ? row : row / stepY_;
    std::memcpy(cX, gridX_ + a * cx_, sizeof(double) * cx_);
    std::memcpy(cY, gridY_ + a * cx_, sizeof(double) * cx_);
    changed = changed_[a] != 0;
  } else {
    const int64_t a = row / stepY_;
    const double t = static_cast<double>(row % stepY_) / stepY_;
    const double *xa = gridX_ + a * cx_, *xb = xa + cx_, *ya = gridY_ + a * cx_, *yb = ya + cx_;
    // Interpolates the same point starting from the other control row with weight 1 - t.
    if (flip_) {
      for (int32_t i = 0; i < cx_; ++i) {
        cX[i] = Between(xb[i], xa[i], 1.0 - t);
        cY[i] = Between(yb[i], ya[i], 1.0 - t);
      }
    } else {
      for (int32_t i = 0; i < cx_; ++i) {
        cX[i] = Between(xa[i], xb[i], t);
        cY[i] = Between(ya[i], yb[i], t);
      }
    }
    // The row is mapped back if either of its control rows was unwrapped.
    changed = changed_[a] != 0 || changed_[a + 1] != 0;
  }
  if (stepX_ > 1) {
    Densify(rowX_, stepX_, NX_, X);
    Densify(rowY_, stepX_, NX_, Y);
  }
  if (changed) {
    // Back into the input raster's own longitudes.
    const double lo = x0_, hi = x0_ + (nx_ - 1.0) * dx_;
    for (int32_t i = 0; i < NX_; ++i) {
      if (X[i] == kDummy) continue;
      if (X[i] > hi)
        X[i] -= 360.0;
      else if (X[i] < lo)
        X[i] += 360.0;
    }
  }
  if (flip_) {
    // Mirrors Y within the input extent. For example, y0_ 0, ny_ 100, dy_ 1 give sum 99, so Y 10
    // becomes 89.
    const double sum = y0_ + (y0_ + (ny_ - 1.0) * dy_);
    for (int32_t i = 0; i < NX_; ++i)
      if (Y[i] != kDummy) Y[i] = sum - Y[i];
  }
  return 0;
}

void RECTPJ::SampleColors(const uint32_t *colours, int32_t n, const double *X, const double *Y, uint32_t *out) {
  // The non-const overload only forwards to the const one.
  static_cast<const RECTPJ *>(this)->SampleColors(colours, n, X, Y, out);
}

void RECTPJ::SampleColors(const uint32_t *colours, int32_t n, const double *X, const double *Y, uint32_t *out) const {
  Assert_SYS(colours && out && n >= 0 && (X || Y));
  // out is zeroed first, so every point skipped below stays 0.
  std::memset(out, 0, sizeof(uint32_t) * static_cast<size_t>(n));
  // Cell positions are tested in double before they become indexes, so
  // dummies, NaN and far-away points never reach the raster.
  if (nx_ < 1 || ny_ < 1) return;
  const double lastX = nx_ - 1.0, lastY = ny_ - 1.0;
  uint8_t c00[4], c01[4], c10[4], c11[4], blended[4];
  for (int32_t i = 0; i < n; ++i) {
    double fx = 0.0, fy = 0.0;
    int64_t ix = 0, iy = 0;
    if (X) {
      fx = (X[i] - x0_) / dx_;
      // fx must lie in [0, nx_ - 1) so that column ix + 1 exists. NaN fails this test, and with
      // nx_ 1 no point passes when X is given.
      if (!(fx >= 0.0 && fx < lastX)) continue;
      ix = static_cast<int64_t>(fx);
      fx -= static_cast<double>(ix);
    }
    if (Y) {
      fy = (Y[i] - y0_) / dy_;
      if (!(fy >= 0.0 && fy < lastY)) continue;
      iy = static_cast<int64_t>(fy);
      fy -= static_cast<double>(iy);
    }
    // With X or Y null, that axis stays at index 0 and the corners repeat along it, so the blend
    // works in one dimension.
    const int64_t base = iy * nx_ + ix;
    Corner(colours, base, c00);
    Corner(colours, X ? base + 1 : base, c01);
    Corner(colours, Y ? base + nx_ : base, c10);
    Corner(colours, X && Y ? base + nx_ + 1 : (X ? base + 1 : base + nx_), c11);
    BilinearColorAlphaPJIMG(c00, c01, c10, c11, &fx, &fy, blended);
    std::memcpy(out + i, blended, 4);
  }
}

IRECTPJ *IRECTPJ::ipCreate(AP *ap, IPJ *in, IPJ *out, int16_t value, int32_t nx, int32_t ny, double x0, double y0,
                           double dx, double dy, int32_t *NX, int32_t *NY, double *X0, double *Y0, double *DX,
                           double *DY, int32_t flags) {
  TRACE_FRAME();
  auto *rectpj = new (std::nothrow) RECTPJ(ap, in, out, value, nx, ny, x0, y0, dx, dy, NX, NY, X0, Y0, DX, DY, flags);
  if (!rectpj) return nullptr;
  // A failed construction is destroyed here, so callers see only null or a ready object.
  if (rectpj->status() != 0) {
    rectpj->Destroy();
    return nullptr;
  }
  return rectpj;
}

IRECTPJ *IRECTPJ::ipCreate(IIPJ *in, IIPJ *out, int16_t value, int32_t nx, int32_t ny, double x0, double y0, double dx,
                           double dy, int32_t *NX, int32_t *NY, double *X0, double *Y0, double *DX, double *DY,
                           int32_t flags) {
  TRACE_FRAME();
  // A null interface passes a null IPJ on to the constructor.
  auto *rectpj = new (std::nothrow) RECTPJ(in ? in->hGetIPJ() : nullptr, out ? out->hGetIPJ() : nullptr, value, nx, ny,
                                           x0, y0, dx, dy, NX, NY, X0, Y0, DX, DY, flags);
  if (!rectpj) return nullptr;
  if (rectpj->status() != 0) {
    rectpj->Destroy();
    return nullptr;
  }
  return rectpj;
}
