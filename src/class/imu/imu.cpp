// Grid utilities over whole images.  Each works through the image handle
// vector by vector; large grids are sampled on a regular lattice so that
// statistics and the typical gradient cost about the same for any size.
#include "imu/imu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ap/ap.h"
#include "gs/gs.h"
#include "img/img.h"
#include "itr/itr.h"
#include "mp/mp.h"
#include "st/st.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vv_class.h"

namespace {

// Degrees to radians as the shading has always converted them.
constexpr double kRadiansPerDegree = 0.017453286279273523;
// About how many cells sStdDiff_IMU looks at; through SampleStep, a grid of 1000 x 1000 is read at
// every 3rd vector and element.
constexpr int32_t kStdDiffPoints = 100000;

int32_t Level() { return BasicTraceFrame<false>::lTop(); }

// Every step-th vector and element, so that about maxPoints values are
// used; 1 for maxPoints <= 0 or a grid no larger.
int32_t SampleStep(int32_t vectors, int32_t elements, int32_t maxPoints) {
  // The product is formed in double, so that vectors x elements cannot overflow 32 bits.
  const double n = static_cast<double>(vectors) * static_cast<double>(elements);
  if (maxPoints <= 0 || n <= maxPoints) return 1;
  // The step is the square root of the ratio, because it thins vectors and elements alike. For
  // 1000 x 1000 cells and maxPoints 100000, sqrt(10) = 3.16 truncates to 3, which keeps about 333
  // x 333 = 110889 values. std::max keeps the step at 1 or more.
  return std::max(1, static_cast<int32_t>(std::sqrt(n / maxPoints)));
}

// A vector whose elements are one block of memory.
VV *MemoryVV(AP *ap, GS_TYPE type, int32_t n) {
  VV *vv = hCreat_VV(ap, type, n);
  // Callers read pGetMemory_VV straight as an array, so a vector that cannot be made memory-based
  // is destroyed and null is returned.
  if (vv && sMakeMemBased_VV(vv) != 0) {
    Destr_VV(vv);
    return nullptr;
  }
  return vv;
}

// Owns up to six work vectors and destroys every one that was created when it leaves scope, so
// each early return in sStdDiff_IMU and sShad_IMU releases them.
struct Vectors {
  VV *v[6] = {};
  ~Vectors() {
    for (VV *vv : v)
      if (vv) Destr_VV(vv);
  }
};

// The slope rule on one cell from its optional neighbours.
inline float Slope(float c, float l, float r) {
  // A dummy cell stays dummy. Otherwise an absent neighbour is replaced by the cell itself and the
  // divisor counts only the present ones. For c=5, l=3, r=9 this gives (9-3)/2 = 3; without l it
  // gives (9-5)/1 = 4; with neither it gives 0.
  if (c == GS_R4DM) return GS_R4DM;
  const bool hasL = l != GS_R4DM, hasR = r != GS_R4DM;
  const int k = int(hasL) + int(hasR);
  if (k == 0) return 0.0f;
  return ((hasR ? r : c) - (hasL ? l : c)) / static_cast<float>(k);
}

// User data that sReflectanceIMU builds from the light of sShad_IMU and hands to
// sFastRelectanceIMU.
struct Coefficients {
  float l1, l2, l3, k2;
};

}  // namespace

int16_t sStat_IMU(IMG *img, ST *st, int32_t maxPoints) {
  AssertTag_SYS(img, kTag_IMG);
  Assert_SYS(st != nullptr);
  AP *ap = hGethAP_IMG(img);
  const int32_t level = Level();
  const int32_t vectors = lNV_IMG(img), elements = lNE_IMG(img);
  const int32_t step = SampleStep(vectors, elements, maxPoints);
  ProgName_AP(ap, level, "Grid statistics", 1);
  VV *vv = hCreat_VV(ap, kDouble_GS, elements);
  if (!vv) return 1;
  int16_t status = 0;
  // Vectors advance by step, and the loop ends at the first failure or stop request. The vector is
  // destroyed on both paths, and progress reaches 100 only on success.
  for (int32_t v = 0; v < vectors && status == 0; v += step) {
    ProgUpdateL_AP(ap, level, v, vectors);
    // Decimation is skipped when step is 1, so a small grid is taken whole.
    if (bCheckStop_AP(ap, level) || sReadV_IMG(img, v, 0, elements, vv) != 0 ||
        (step > 1 && sDecimate_VV(vv, step) != 0) || sDataVV_ST(st, vv) != 0)
      status = 1;
  }
  Destr_VV(vv);
  if (status == 0) ProgUpdate_AP(ap, level, 100);
  return status;
}

int16_t sStdDiff_IMU(IMG *img, double *result) {
  AssertTag_SYS(img, kTag_IMG);
  Assert_SYS(result != nullptr);
  AP *ap = hGethAP_IMG(img);
  Assert_SYS(ap != nullptr);
  *result = GS_R8DM;
  IMG_INFO info{};
  if (sGetInfo_IMG(img, &info) != 0) return 1;
  const int32_t vectors = lNV_IMG(img), elements = lNE_IMG(img);
  Vectors work;
  if (!(work.v[0] = MemoryVV(ap, kDouble_GS, elements)) || !(work.v[1] = MemoryVV(ap, kDouble_GS, elements)))
    return 1;
  // The spacing along the vectors is dx for row-oriented images and dy otherwise. A zero spacing
  // is taken as 1 so that the divisions below stay finite.
  const bool rows = sQueryKX_IMG(img) >= 0;
  double along = rows ? info.dx : info.dy, across = rows ? info.dy : info.dx;
  if (along == 0.0) along = 1.0;
  if (across == 0.0) across = 1.0;
  const int32_t step = SampleStep(vectors, elements, kStdDiffPoints);
  const int32_t level = Level();
  ProgName_AP(ap, level, "Grid statistics", 1);
  double sum = 0.0;
  int64_t count = 0;
  // The last vector is never the first of a pair, since each pass also reads vector v+1.
  for (int32_t v = 0; v < vectors - 1; v += step) {
    ProgUpdateL_AP(ap, level, v, vectors);
    if (bCheckStop_AP(ap, level)) return 1;
    if (sReadV_IMG(img, v, 0, elements, work.v[0]) != 0 || sReadV_IMG(img, v + 1, 0, elements, work.v[1]) != 0)
      return 1;
    const auto *line = static_cast<const double *>(pGetMemory_VV(work.v[0]));
    const auto *next = static_cast<const double *>(pGetMemory_VV(work.v[1]));
    // Each cell pairs with its right neighbour and the cell below, and counts as two differences.
    // For a=10, b=13, c=14 with unit spacing, up=4 and on=3 add 25 with count 2, which alone gives
    // sqrt(12.5) = 3.54.
    for (int32_t i = 0; i < elements - 1; i += step) {
      const double a = line[i], b = line[i + 1], c = next[i];
      if (a == GS_R8DM || b == GS_R8DM || c == GS_R8DM) continue;
      count += 2;
      const double up = (c - a) / across, on = (b - a) / along;
      sum += up * up + on * on;
    }
  }
  ProgUpdate_AP(ap, level, 100);
  if (count > 0) *result = std::sqrt(sum / static_cast<double>(count));
  return 0;
}

int16_t sSlopeX(VV *row, VV *slope, int32_t n) {
  Assert_SYS(row != nullptr && slope != nullptr && n >= 0);
  Assert_SYS(sEType_VV(row) == kFloat_GS && sEType_VV(slope) == kFloat_GS);
  // An empty row returns before the vectors are made memory-based or lengthened.
  if (n == 0) return 0;
  if (sMakeMemBased_VV(row) != 0 || sMakeMemBased_VV(slope) != 0) return 1;
  // Both vectors are lengthened to n so that the raw arrays below hold n floats.
  if (Len_VV(row) < n && SetLn_VV(row, n) != 0) return 1;
  if (Len_VV(slope) < n && SetLn_VV(slope, n) != 0) return 1;
  const auto *z = static_cast<const float *>(pGetMemory_VV(row));
  auto *out = static_cast<float *>(pGetMemory_VV(slope));
  for (int32_t i = 0; i < n; ++i)
    out[i] = Slope(z[i], i > 0 ? z[i - 1] : GS_R4DM, i + 1 < n ? z[i + 1] : GS_R4DM);
  return 0;
}

// Works element by element: element i of the previous, current and next rows gives slope i, which
// makes this the Y counterpart of sSlopeX.
int16_t sFastSlopeY(void *, void *previous, void *current, void *next, void *slope, int32_t n, int32_t,
                    int32_t type) {
  Assert_SYS(type == kFloat_GS);
  const auto *l = static_cast<const float *>(previous), *c = static_cast<const float *>(current),
             *r = static_cast<const float *>(next);
  auto *out = static_cast<float *>(slope);
  for (int32_t i = 0; i < n; ++i) out[i] = Slope(c[i], l[i], r[i]);
  return 0;
}

int16_t sSlopeY(VV *previous, VV *current, VV *next, VV *slope, int32_t n) {
  Assert_SYS(previous && current && next && slope && n >= 0);
  if (Len_VV(slope) < n && SetLn_VV(slope, n) != 0) return 1;
  // The vector walker runs sFastSlopeY over the n elements of the four vectors, with no user data.
  return sFastProcessEx4_VV(previous, current, next, slope, nullptr, sFastSlopeY, 0, n, 0, 0, 0, 1);
}

int16_t sFastRelectanceIMU(void *user, void *slopeX, void *slopeY, void *result, int32_t n, int32_t, int32_t type) {
  Assert_SYS(type == kFloat_GS);
  const auto &k = *static_cast<const Coefficients *>(user);
  const auto *dx = static_cast<const float *>(slopeX), *dy = static_cast<const float *>(slopeY);
  auto *out = static_cast<float *>(result);
  for (int32_t i = 0; i < n; ++i) {
    if (dx[i] == GS_R4DM || dy[i] == GS_R4DM) {
      out[i] = GS_R4DM;
      continue;
    }
    // On a flat cell (dx=dy=0) this reduces to l3/sqrt(k2), which is sin(inclination) for a
    // positive k. A light at 45 degrees therefore gives 0.707.
    out[i] = (k.l3 - k.l1 * dx[i] - k.l2 * dy[i]) / std::sqrt(dx[i] * dx[i] + dy[i] * dy[i] + k.k2);
  }
  return 0;
}

int16_t sReflectanceIMU(VV *slopeX, VV *slopeY, VV *result, int32_t n, float l1, float l2, float l3, float k2) {
  Assert_SYS(slopeX && slopeY && result && n >= 0);
  // The result is lengthened before the walker runs, so that it holds n elements.
  if (Len_VV(result) < n && SetLn_VV(result, n) != 0) return 1;
  Coefficients k{l1, l2, l3, k2};
  return sFastProcessEx3_VV(slopeX, slopeY, result, &k, sFastRelectanceIMU, 0, n, 0, 0, 1);
}

int16_t sShad_IMU(IMG *source, IMG *out, double *inclination, double *declination, double *scale) {
  AssertTag_SYS(source, kTag_IMG);
  AssertTag_SYS(out, kTag_IMG);
  Assert_SYS(inclination && declination && scale);
  AP *ap = hGethAP_IMG(source);
  IMG_INFO info{};
  if (sGetInfo_IMG(source, &info) != 0) return 1;
  const bool rows = sQueryKX_IMG(source) >= 0;
  const int32_t vectors = lNV_IMG(source), elements = lNE_IMG(source);
  Assert_SYS(lNV_IMG(out) == vectors && lNE_IMG(out) == elements);
  const double cell = rows ? info.dx : info.dy;

  if (*declination == GS_R8DM) *declination = 45.0;
  if (*inclination == GS_R8DM) *inclination = 45.0;
  // A scale that cannot exaggerate (none, zero, negative, not a number)
  // is computed from the grid like a missing one.
  if (*scale == GS_R8DM || !(*scale > 0.0) || !std::isfinite(*scale)) {
    double d = GS_R8DM;
    if (sStdDiff_IMU(source, &d) != 0) return 1;
    *scale = (d == GS_R8DM || d == 0.0) ? 1.0 : 2.5 / d;
  }
  const int32_t level = Level();
  char label[160];
  // The label shows the inclination before it is limited to 90 below.
  std::snprintf(label, sizeof label, "Shading  I=%g  D=%g  S=%g", *inclination, *declination, *scale);
  ProgName_AP(ap, level, label, 1);

  if (*inclination > 90.0) *inclination = 90.0;
  // k is the cell size divided by the exaggeration. A cell of 25 with a scale of 5 gives k=5, and
  // k2=25 enters each normal's length.
  const double k = cell / *scale;
  // The declination is turned into grid axes by taking away the image rotation. For
  // column-oriented images it is measured as 90 minus that, since the vectors run along the other
  // axis.
  const double azimuth = (rows ? *declination - info.rotation : 90.0 - (*declination - info.rotation)) *
                         kRadiansPerDegree;
  const double incl = *inclination * kRadiansPerDegree;
  const auto l1 = static_cast<float>(std::sin(azimuth) * std::cos(incl));
  const auto l2 = static_cast<float>(std::cos(azimuth) * std::cos(incl));
  const auto l3 = static_cast<float>(std::sin(incl) * k);
  const auto k2 = static_cast<float>(k * k);

  // Rolling rows: line[0] the previous, line[1] the current, line[2] the
  // next; then the X slope, the Y slope and the result.
  Vectors work;
  // All six work vectors are Float and memory-based. Any failure returns, and Vectors frees those
  // already made.
  for (VV *&vv : work.v)
    if (!(vv = MemoryVV(ap, kFloat_GS, elements))) return 1;
  VV *line[3] = {work.v[0], work.v[1], work.v[2]};
  VV *slopeX = work.v[3], *slopeY = work.v[4], *result = work.v[5];
  // The first vector has no previous row, so line[0] starts as all dummies.
  if (sDummy_VV(line[0], elements) != 0) return 1;
  if (vectors > 0 && sReadV_IMG(source, 0, 0, elements, line[1]) != 0) return 1;
  for (int32_t v = 0; v < vectors; ++v) {
    ProgUpdateL_AP(ap, level, v, vectors);
    if (bCheckStop_AP(ap, level)) return 1;
    // The last vector has no next row, so line[2] becomes all dummies instead of a read.
    const int16_t next = v + 1 < vectors ? sReadV_IMG(source, v + 1, 0, elements, line[2]) : sDummy_VV(line[2], elements);
    if (next != 0 || sSlopeX(line[1], slopeX, elements) != 0 ||
        sSlopeY(line[0], line[1], line[2], slopeY, elements) != 0 ||
        sReflectanceIMU(slopeX, slopeY, result, elements, l1, l2, l3, k2) != 0 ||
        sWriteV_IMG(out, v, 0, elements, result) != 0)
      return 1;
    // The rotation moves current to previous and next to current. The old previous buffer becomes
    // line[2] and is refilled on the next pass.
    std::rotate(line, line + 1, line + 3);
  }
  ProgUpdate_AP(ap, level, 100);
  return 0;
}

void Destr_SHD(SHD *shd) {
  AssertTag_SYS(shd, kTag_SHD);
  if (shd->itr) Destr_ITR(shd->itr);
  // The tag is cleared before the block is freed, so the pointer no longer passes AssertTag_SYS.
  shd->tag = 0;
  Free_MP(hGethMP_AP(shd->ap), shd);
}
