// Values of the file-backed image at points.  A point (x, y) lies in the
// cell whose first node is (ix, iy) with the fractions fx, fy of the way to
// the next node; the last column and row are their own neighbours.  A
// point less than two cells before the first node lies in column (or row)
// 0 with a negative fraction; points two cells or more before the first
// node, past the last node, or with a NaN coordinate are off the grid and
// take the dummy.
#include "img/baseimg_points.h"

#include <cmath>
#include <utility>

#include "ap/ap.h"
#include "gs/gs.h"
#include "gs/gs_convert.h"
#include "img/baseimg.h"
#include "ipj/ipj.h"
#include "pg/pg.h"
#include "sys/sys.h"
#include "vv/vv.h"

namespace {

BASEIMG *Of(BASEIMG *b) {
  AssertTag_SYS(b, kTag_BASEIMG);
  return b;
}

// Cell sizes and origin must place the grid.
void AssertPlaced(const BASEIMG *b) {
  Assert_SYS(b->info.dx > 0.0 && b->info.dy > 0.0);
  Assert_SYS(b->info.x0 != GS_R8DM && b->info.y0 != GS_R8DM);
}

struct Cell {
  int32_t ix, iy, ix1, iy1;
  double fx, fy;
};

// The node index of one coordinate in cell units: the whole part (toward
// zero) nudged by 1e-10 and truncated; false off the grid.  Between -2 and
// -1 the nudge truncates to 0: the point takes node 0 and its neighbour
// with the negative fraction u - whole.
bool bAxis(double u, int32_t n, int32_t *index, int32_t *next, double *fraction) {
  if (std::isnan(u)) return false;
  const double whole = std::trunc(u);
  const double node = std::trunc(whole + 1e-10);
  if (!(node >= 0.0) || node > static_cast<double>(n - 1)) return false;  // also infinities
  *index = static_cast<int32_t>(node);
  *next = *index + 1 < n ? *index + 1 : n - 1;
  *fraction = u - whole;
  return true;
}

bool bCell(const BASEIMG *b, double x, double y, Cell *cell) {
  return bAxis((x - b->info.x0) / b->info.dx, b->nx, &cell->ix, &cell->ix1, &cell->fx) &&
         bAxis((y - b->info.y0) / b->info.dy, b->ny, &cell->iy, &cell->iy1, &cell->fy);
}

// Bilinear (mode 0; a dummy corner gives the dummy) or nearest corner (a
// fraction of exactly 0.5 takes the lower node).
double Interpolate(int16_t render, const Cell &c, double z00, double z10, double z01, double z11) {
  if (render == 0) {
    if (z00 == GS_R8DM || z10 == GS_R8DM || z01 == GS_R8DM || z11 == GS_R8DM) return GS_R8DM;
    const double a = z00 + (z10 - z00) * c.fx;
    const double b = z01 + (z11 - z01) * c.fx;
    return a + (b - a) * c.fy;
  }
  if (c.fy <= 0.5) return c.fx > 0.5 ? z10 : z00;
  return c.fx > 0.5 ? z11 : z01;
}

bool bDummyPoint(double x, double y) { return x == GS_R8DM || y == GS_R8DM || std::isnan(x) || std::isnan(y); }

// One element as a double; false when it cannot be read.
bool bElement(BASEIMG *b, int32_t row, int32_t column, double *value) {
  alignas(8) unsigned char element[64];
  if (sGetE_BASEIMG(b, row, column, element) != 0) return false;
  *value = dConvert_GS(element, b->elementType);
  return true;
}

// The two lines a path sampler keeps, as whole lines of doubles in memory.
struct KeptLines {
  BASEIMG *b;
  bool rows;
  VV *vv[2] = {nullptr, nullptr};
  int32_t line[2] = {-2147483647, -2147483647};

  ~KeptLines() {
    for (VV *v : vv)
      if (v) Destr_VV(v);
  }
  bool bMake() {
    const int32_t length = rows ? b->nx : b->ny;
    for (VV *&v : vv) {
      v = hCreat_VV(b->ap, kDouble_GS, length);
      if (!v || sMakeMemBased_VV(v) != 0) return false;
    }
    return true;
  }
  bool bRead(int32_t k, int32_t index) {
    line[k] = -2147483647;
    const int16_t status = rows ? sReadY_BASEIMG(b, index, 0, b->nx, vv[k]) : sReadX_BASEIMG(b, index, 0, b->ny, vv[k]);
    if (status != 0) return false;
    line[k] = index;
    return true;
  }
  void Swap() {
    std::swap(vv[0], vv[1]);
    std::swap(line[0], line[1]);
  }
  // Makes line 0 hold `first` and, when it differs, line 1 `second`,
  // reading only what is not kept.
  bool bNeed(int32_t first, int32_t second) {
    if (line[0] != first) {
      if (line[1] == first || line[0] == second) Swap();
      if (line[0] != first && !bRead(0, first)) return false;
    }
    if (second != first && line[1] != second && !bRead(1, second)) return false;
    return true;
  }
  const double *Data(int32_t k) { return static_cast<const double *>(pGetMemory_VV(vv[k])); }
};

// The values along a path of an image whose grid is held in its pager:
// each corner straight from the pager's blocks through a pointer pager, as
// sGetE_BASEIMG would read it, with no line copied.  1 when a block cannot
// be had.
int16_t sPagerPath(BASEIMG *b, const double *x, const double *y, double *z, int32_t n) {
  PPG *ppg = hCreat_PPG(b->pg, 0);
  if (!ppg) return 1;
  const GS_TYPE type = b->elementType;
  const int16_t render = sQueryRender_BASEIMG(b);
  const auto at = [ppg, type](int32_t row, int32_t column, double *value) {
    const void *element = pPtr_PPG(ppg, row, column);
    if (!element) return false;
    *value = dConvert_GS(element, type);
    return true;
  };
  int16_t status = 0;
  for (int32_t i = 0; i < n; ++i) {
    z[i] = GS_R8DM;
    Cell c{};
    if (bDummyPoint(x[i], y[i]) || !bCell(b, x[i], y[i], &c)) continue;
    double z00, z10, z01, z11;
    if (!at(c.iy, c.ix, &z00) || !at(c.iy, c.ix1, &z10) || !at(c.iy1, c.ix, &z01) || !at(c.iy1, c.ix1, &z11)) {
      status = 1;
      break;
    }
    z[i] = Interpolate(render, c, z00, z10, z01, z11);
  }
  Destr_PPG(ppg);
  return status;
}

}  // namespace

int16_t sGetXY_BASEIMG(BASEIMG *b, int32_t column, int32_t row, double *x, double *y) {
  Of(b);
  Assert_SYS(x != nullptr && y != nullptr);
  AssertPlaced(b);
  Assert_SYS(b->info.rotation != GS_R8DM);
  *x = column * b->info.dx + b->info.x0;
  *y = row * b->info.dy + b->info.y0;
  // An image without a projection has no warp: its node lies unrotated.
  if (b->ipj && fHasWarp_IPJ(b->ipj)) {
    double z = 0.0;
    if (sConvertWarpFor_IPJ(b->ipj, x, y, &z) != 0) return 1;
  }
  return 0;
}

double dGetZ_BASEIMG(BASEIMG *b, double x, double y) {
  Of(b);
  if (x == GS_R8DM || y == GS_R8DM) return GS_R8DM;
  AssertPlaced(b);
  Assert_SYS(lElementSize_GS(b->elementType) <= 64);
  Cell c{};
  if (!bCell(b, x, y, &c)) return GS_R8DM;
  double z00 = 0.0, z10 = 0.0, z01 = 0.0, z11 = 0.0;
  if (!bElement(b, c.iy, c.ix, &z00)) return GS_R8DM;
  // A point on a node takes the node's value whatever its neighbours.
  if (c.fx < 0.001 && c.fy < 0.001) return z00;
  if (!bElement(b, c.iy, c.ix1, &z10) || !bElement(b, c.iy1, c.ix, &z01) || !bElement(b, c.iy1, c.ix1, &z11))
    return GS_R8DM;
  return Interpolate(sQueryRender_BASEIMG(b), c, z00, z10, z01, z11);
}

int16_t sGetZArray_BASEIMG(BASEIMG *b, const double *x, const double *y, double *z, int32_t n) {
  Of(b);
  AssertPlaced(b);
  Assert_SYS(n >= 0);
  Assert_SYS(n == 0 || (x != nullptr && y != nullptr && z != nullptr));
  if (b->pg) return sPagerPath(b, x, y, z, n);

  // The kept lines run along the path's main direction, chosen once from
  // its first and last valid points: columns for a path mostly along x.
  int32_t first = 0, last = n - 1;
  while (first < n && bDummyPoint(x[first], y[first])) ++first;
  while (last > first && bDummyPoint(x[last], y[last])) --last;
  bool rows = true;
  if (first < last) {
    const double ddx = x[last] - x[first], ddy = y[last] - y[first];
    if (std::hypot(ddx, ddy) > 0.0 && std::fabs(std::sin(std::atan2(ddy, ddx))) <= 0.707) rows = false;
  }
  KeptLines kept{b, rows};
  if (!kept.bMake()) return 1;
  const int16_t render = sQueryRender_BASEIMG(b);

  for (int32_t i = 0; i < n; ++i) {
    z[i] = GS_R8DM;
    Cell c{};
    if (bDummyPoint(x[i], y[i]) || !bCell(b, x[i], y[i], &c)) continue;
    double z00, z10, z01, z11;
    if (rows) {
      if (!kept.bNeed(c.iy, c.iy1)) return 1;
      const double *r0 = kept.Data(0), *r1 = kept.Data(c.iy1 == c.iy ? 0 : 1);
      z00 = r0[c.ix], z10 = r0[c.ix1], z01 = r1[c.ix], z11 = r1[c.ix1];
    } else {
      if (!kept.bNeed(c.ix, c.ix1)) return 1;
      const double *c0 = kept.Data(0), *c1 = kept.Data(c.ix1 == c.ix ? 0 : 1);
      z00 = c0[c.iy], z01 = c0[c.iy1], z10 = c1[c.iy], z11 = c1[c.iy1];
    }
    z[i] = Interpolate(render, c, z00, z10, z01, z11);
  }
  return 0;
}

int16_t bFileNewer_IMG(const char *a, const char *b) {
  Assert_SYS(a != nullptr && b != nullptr);
  if (!sFileExist_SYS(a)) return 0;
  if (!sFileExist_SYS(b)) return 1;
  const double dateA = GetFileDate_SYS(a), dateB = GetFileDate_SYS(b);
  if (dateA != dateB) return dateA > dateB ? 1 : 0;
  return GetFileTime_SYS(a) > GetFileTime_SYS(b) ? 1 : 0;
}
