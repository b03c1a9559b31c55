// The per-type resampling of the projected image: one template per family,
// instantiated for the ten element types behind named entry points that
// each open their own trace frame once per run.
#include "pjimg/pjimg_compute.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "gs/gs_types.h"
#include "pg/pg.h"
#include "pgg/pgg.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

// Dummy and ordinary range of each element type: results of the 4 x 4
// kernel are clamped into the range.
template <typename T>
struct Limits {
  T dummy, low, high;
};

template <typename T>
constexpr Limits<T> LimitsOf() {
  if constexpr (std::is_same_v<T, int8_t>) return {GS_S1DM, GS_S1MN, GS_S1MX};
  if constexpr (std::is_same_v<T, uint8_t>) return {GS_U1DM, 0, GS_U1MX};
  if constexpr (std::is_same_v<T, int16_t>) return {GS_S2DM, GS_S2MN, GS_S2MX};
  if constexpr (std::is_same_v<T, uint16_t>) return {GS_U2DM, 0, GS_U2MX};
  if constexpr (std::is_same_v<T, int32_t>) return {GS_S4DM, GS_S4MN, GS_S4MX};
  if constexpr (std::is_same_v<T, uint32_t>) return {GS_U4DM, 0, GS_U4MX};
  if constexpr (std::is_same_v<T, int64_t>) return {GS_S8DM, GS_S8MN, GS_S8MX};
  if constexpr (std::is_same_v<T, uint64_t>) return {GS_U8DM, 0, GS_U8MX};
  if constexpr (std::is_same_v<T, float>) return {GS_R4DM, GS_R4MN, GS_R4MX};
  if constexpr (std::is_same_v<T, double>) return {GS_R8DM, GS_R8MN, GS_R8MX};
}

template <typename T>
constexpr T Dummy() {
  return LimitsOf<T>().dummy;
}

// v truncated toward zero into [low, high], the bounds compared in double
// (2^63 and 2^64 are exact there, so no conversion can overflow).
template <typename T>
T TruncateInto(double v, T low, T high) {
  const double t = std::trunc(v);
  if (!(t > static_cast<double>(low))) return low;
  if (t >= static_cast<double>(high)) return high;
  return static_cast<T>(t);
}

// A bilinear value in T.  It lies between the corners, so only the dummy
// itself needs care: it steps one unit (for Float and Double the next value)
// inward.
template <typename T>
T StoreBilinear(double v) {
  if constexpr (std::is_floating_point_v<T>) {
    const T value = static_cast<T>(v);
    return value == Dummy<T>() ? std::nextafter(value, T{0}) : value;
  } else {
    const T value =
        TruncateInto<T>(v, std::numeric_limits<T>::lowest(), std::numeric_limits<T>::max());
    if (value != Dummy<T>()) return value;
    return std::is_signed_v<T> ? static_cast<T>(value + 1) : static_cast<T>(value - 1);
  }
}

// A 4 x 4 value in T: the negative outer weights can overshoot the nodes,
// so the value is clamped to the type's ordinary range.
template <typename T>
T StoreClamped(double v) {
  if constexpr (std::is_floating_point_v<T>) {
    constexpr Limits<T> limits = LimitsOf<T>();
    if (v < static_cast<double>(limits.low)) return limits.low;
    if (v > static_cast<double>(limits.high)) return limits.high;
    return static_cast<T>(v);
  } else {
    return TruncateInto<T>(v, LimitsOf<T>().low, LimitsOf<T>().high);
  }
}

template <typename T>
T Load(const void *address) {
  T value;
  std::memcpy(&value, address, sizeof value);
  return value;
}

// Where a position lies in the source: cell (c, r) and the fractions inside
// it.  False for a dummy or NaN position and outside 0 <= u < nx - 1,
// 0 <= v < ny - 1; the range is tested in double before any conversion.
struct Cell {
  int32_t c, r;
  double fx, fy;
};

bool Locate(const PJIMG *pj, double x, double y, Cell *cell) {
  if (x == GS_R8DM || y == GS_R8DM) return false;
  const PJIMG_GEOMETRY &g = pj->sourceGeometry;
  const double u = (x - g.x0) / g.dx;
  if (!(u >= 0.0) || !(u < static_cast<double>(pj->sourceColumns) - 1.0)) return false;
  const double v = (y - g.y0) / g.dy;
  if (!(v >= 0.0) || !(v < static_cast<double>(pj->sourceRows) - 1.0)) return false;
  const double cu = std::floor(u), cv = std::floor(v);
  cell->c = static_cast<int32_t>(cu);
  cell->r = static_cast<int32_t>(cv);
  cell->fx = u - cu;
  cell->fy = v - cv;
  return true;
}

// The four nodes around a cell: z00 (r, c), z10 (r, c + 1), z01 (r + 1, c),
// z11 (r + 1, c + 1).
template <typename T>
struct Corners {
  T z00, z10, z01, z11;
  bool AnyDummy() const {
    const T d = Dummy<T>();
    return z00 == d || z10 == d || z01 == d || z11 == d;
  }
  // Nearest node: a fraction of 0.5 goes to the second node.
  T Nearest(double fx, double fy) const {
    if (fy < 0.5) return fx < 0.5 ? z00 : z10;
    return fx < 0.5 ? z01 : z11;
  }
  double Bilinear(double fx, double fy) const {
    const double a = static_cast<double>(z00), b = static_cast<double>(z10);
    const double c = static_cast<double>(z01), d = static_cast<double>(z11);
    const double top = a + (b - a) * fx;
    const double bottom = c + (d - c) * fx;
    return top + (bottom - top) * fy;
  }
  // A corner when the position lies within 0.0001 of it (it may itself be
  // the dummy), else the dummy.
  T NearCorner(double fx, double fy) const {
    const bool top = fy < 0.0001, bottom = fy > 0.9999;
    if (fx < 0.0001) return top ? z00 : bottom ? z01 : Dummy<T>();
    if (fx > 0.9999) return top ? z10 : bottom ? z11 : Dummy<T>();
    return Dummy<T>();
  }
};

// Reads the corners through the pager's own pointer pager: directly when
// the whole cell lies in its block window, else corner by corner (each
// lookup may move the window).  False when a block cannot be locked.
template <typename T>
bool ReadCorners(PG *pager, const Cell &cell, Corners<T> *z) {
  PPG *ppg = pager->pointerPager;
  const int32_t c = cell.c, r = cell.r;
  if (c >= ppg->windowFirstColumn && r >= ppg->windowFirstRow && c < ppg->windowLastColumn &&
      r < ppg->windowLastRow) {
    const unsigned char *p = ppg->windowAddress + static_cast<intptr_t>(r - ppg->windowFirstRow) * ppg->rowStride +
                             static_cast<intptr_t>(c - ppg->windowFirstColumn) * ppg->columnStride;
    z->z00 = Load<T>(p);
    z->z10 = Load<T>(p + ppg->columnStride);
    z->z01 = Load<T>(p + ppg->rowStride);
    z->z11 = Load<T>(p + ppg->rowStride + ppg->columnStride);
    return true;
  }
  const void *a = pPtr_PPG(ppg, r, c);
  if (!a) return false;
  z->z00 = Load<T>(a);
  if (!(a = pPtr_PPG(ppg, r, c + 1))) return false;
  z->z10 = Load<T>(a);
  if (!(a = pPtr_PPG(ppg, r + 1, c))) return false;
  z->z01 = Load<T>(a);
  if (!(a = pPtr_PPG(ppg, r + 1, c + 1))) return false;
  z->z11 = Load<T>(a);
  return true;
}

PJIMG *Checked(void *pj, void *x, void *y, void *out) {
  auto *image = static_cast<PJIMG *>(pj);
  AssertTag_SYS(image, kTag_PJIMG);
  Assert_SYS(x != nullptr && y != nullptr && out != nullptr);
  return image;
}

template <typename T>
int16_t Bilinear(void *pj, void *xs, void *ys, void *outs, int32_t n) {
  PJIMG *image = Checked(pj, xs, ys, outs);
  const auto *x = static_cast<const double *>(xs);
  const auto *y = static_cast<const double *>(ys);
  T *out = static_cast<T *>(outs);
  for (int32_t i = 0; i < n; ++i) {
    out[i] = Dummy<T>();
    Cell cell;
    if (!Locate(image, x[i], y[i], &cell)) continue;
    Corners<T> z;
    if (!ReadCorners(image->sourcePager, cell, &z)) continue;
    if (image->renderFlag)
      out[i] = z.Nearest(cell.fx, cell.fy);
    else if (!z.AnyDummy())
      out[i] = StoreBilinear<T>(z.Bilinear(cell.fx, cell.fy));
    else
      out[i] = z.NearCorner(cell.fx, cell.fy);
  }
  return 0;
}

// Weights of the 4 x 4 kernel, with the constants as the resampler has
// always used them (their rounding makes a constant field come back a
// little low).
double Outer(double t) {
  return ((((0.1666666667 * t - 0.416666667) * t - 0.166666667) * t + 0.916666667) * t - 0.5) * t;
}
double Inner(double t) { return (((1.25 - 0.5 * t) * t + 0.5) * t - 2.25) * t * t + 1; }

template <typename T>
int16_t Quintic(void *pj, void *xs, void *ys, void *outs, int32_t n) {
  PJIMG *image = Checked(pj, xs, ys, outs);
  const auto *x = static_cast<const double *>(xs);
  const auto *y = static_cast<const double *>(ys);
  T *out = static_cast<T *>(outs);
  T block[16];
  PGG *reader = hCreat_PGG(image->sourcePager, 0, block, 4, 4);
  if (!reader) return 1;
  for (int32_t i = 0; i < n; ++i) {
    out[i] = Dummy<T>();
    Cell cell;
    if (!Locate(image, x[i], y[i], &cell)) continue;
    Point_PGG(reader, cell.c - 1, cell.r - 1);
    const Corners<T> z{block[5], block[6], block[9], block[10]};
    if (image->renderFlag) {
      out[i] = z.Nearest(cell.fx, cell.fy);
      continue;
    }
    if (z.AnyDummy()) {
      out[i] = z.NearCorner(cell.fx, cell.fy);
      continue;
    }
    bool complete = true;
    for (const T &value : block) complete = complete && value != Dummy<T>();
    if (!complete) {
      out[i] = StoreBilinear<T>(z.Bilinear(cell.fx, cell.fy));
      continue;
    }
    const double wx[4] = {Outer(cell.fx), Inner(cell.fx), Inner(1.0 - cell.fx), Outer(1.0 - cell.fx)};
    const double wy[4] = {Outer(cell.fy), Inner(cell.fy), Inner(1.0 - cell.fy), Outer(1.0 - cell.fy)};
    double sum = 0.0;
    for (int j = 0; j < 4; ++j) {
      double row = 0.0;
      for (int k = 0; k < 4; ++k) row += wx[k] * static_cast<double>(block[j * 4 + k]);
      sum += wy[j] * row;
    }
    out[i] = StoreClamped<T>(sum);
  }
  Destr_PGG(reader);
  return 0;
}

}  // namespace

#define ZOV_PJIMG_FAMILY(suffix, T)                                                                         \
  int16_t sCompute##suffix##PJIMG(void *pj, void *x, void *y, void *out, int32_t n, int32_t, int32_t) {   \
    TRACE_FRAME();                                                                                          \
    return Bilinear<T>(pj, x, y, out, n);                                                                   \
  }                                                                                                         \
  int16_t sQSCompute##suffix##PJIMG(void *pj, void *x, void *y, void *out, int32_t n, int32_t, int32_t) { \
    TRACE_FRAME();                                                                                          \
    return Quintic<T>(pj, x, y, out, n);                                                                    \
  }

ZOV_PJIMG_FAMILY(C, int8_t)
ZOV_PJIMG_FAMILY(US, uint16_t)
ZOV_PJIMG_FAMILY(S, int16_t)
ZOV_PJIMG_FAMILY(L, int32_t)
ZOV_PJIMG_FAMILY(F, float)
ZOV_PJIMG_FAMILY(D, double)
ZOV_PJIMG_FAMILY(UC, uint8_t)
ZOV_PJIMG_FAMILY(UL, uint32_t)
ZOV_PJIMG_FAMILY(XL, int64_t)
ZOV_PJIMG_FAMILY(UXL, uint64_t)

#undef ZOV_PJIMG_FAMILY

PJIMG_COMPUTE pComputeFunc_PJIMG(int32_t method, int16_t type) {
  static constexpr PJIMG_COMPUTE kBilinear[10] = {sComputeCPJIMG,  sComputeUSPJIMG, sComputeSPJIMG, sComputeLPJIMG,
                                                  sComputeFPJIMG,  sComputeDPJIMG,  sComputeUCPJIMG, sComputeULPJIMG,
                                                  sComputeXLPJIMG, sComputeUXLPJIMG};
  static constexpr PJIMG_COMPUTE kQuintic[10] = {
      sQSComputeCPJIMG, sQSComputeUSPJIMG, sQSComputeSPJIMG,  sQSComputeLPJIMG,  sQSComputeFPJIMG,
      sQSComputeDPJIMG, sQSComputeUCPJIMG, sQSComputeULPJIMG, sQSComputeXLPJIMG, sQSComputeUXLPJIMG};
  Assert_SYS(type >= 0 && type <= 9);
  return method == 1 ? kQuintic[type] : kBilinear[type];
}
