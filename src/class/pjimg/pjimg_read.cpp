// Reading the projected image: each line's output cell centres are carried
// into the source system on a sparse set of control points (the others
// interpolated, longitudes kept continuous across the 180 degree meridian)
// and the source is resampled there.  The whole image is computed once into
// an output pager when it is wanted as a pager, element by element, or
// across the source's natural direction.
#include <cmath>
#include <cstring>

#include "ap/ap.h"
#include "gs/gs_types.h"
#include "img/pjimg_blend.h"
#include "pg/pg.h"
#include "pj/pj.h"
#include "pjimg/pjimg.h"
#include "pjimg/pjimg_compute.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vv_interp.h"

namespace {

// Marks a missing position: WrapRun, RecoverRun and sComputeColPJIMG skip any cell holding exactly
// this value, and sComputeLinePJIMG writes it between control points for sInterp_VV to fill.
constexpr double kDummy = -1.0e32;
// Compared with sGetProjInfo_PJ(pj->inverse, 1) to decide whether the carried X values are
// longitudes that need the wrap correction.
constexpr int16_t kGeographic = 1;
// Pagers of more blocks than this report progress while they are filled.
constexpr uint64_t kProgressBlocks = 250;

// Asserts the tag and hands the pointer back, so the check can wrap a cast inline.
PJIMG *Checked(PJIMG *pj) {
  AssertTag_SYS(pj, kTag_PJIMG);
  return pj;
}

double *Doubles(VV *vv) { return static_cast<double *>(pGetMemory_VV(vv)); }

// The longitude state of one line: the previous valid longitude.
struct WrapState {
  // Starts as the dummy so the line's first valid longitude is kept as it is and only seeds the
  // comparison.
  double previous = kDummy;
  bool changed = false;
};

// Shifts each valid longitude by whole turns to within 180 degrees of the one before it. For
// example, previous 179 and v = -179 give d = -358, and v += 360 * ceil(178 / 360) = 360, which is
// 181.
int16_t WrapRun(void *user, void *run, int32_t n, int32_t, int32_t) {
  auto *state = static_cast<WrapState *>(user);
  auto *x = static_cast<double *>(run);
  for (int32_t i = 0; i < n; ++i) {
    double v = x[i];
    if (v == kDummy) continue;
    if (state->previous != kDummy) {
      // The number of turns is computed, not stepped, so that a huge
      // longitude cannot hold the loop; the result lies within 180 degrees
      // of the previous longitude, as turn by turn.
      const double d = v - state->previous;
      if (d > 180.0) {
        // With previous 10 and v = 730, d = 720 and ceil(540 / 360) = 2, so v becomes 10 in one
        // step.
        v -= 360.0 * std::ceil((d - 180.0) / 360.0);
        state->changed = true;
      } else if (d < -180.0) {
        v += 360.0 * std::ceil((-180.0 - d) / 360.0);
        state->changed = true;
      }
      x[i] = v;
    }
    // The shifted value becomes the reference, so a run that keeps going east stays continuous:
    // 179, -179, -178 becomes 179, 181, 182. Dummy cells leave the reference unchanged across a
    // gap.
    state->previous = v;
  }
  return 0;
}

struct RecoverRange {
  double lo, hi;
};

// Moves a value lying outside [lo, hi] back by exactly one turn. A value more than 360 degrees
// beyond the range stays outside it.
int16_t RecoverRun(void *user, void *run, int32_t n, int32_t, int32_t) {
  const auto *range = static_cast<const RecoverRange *>(user);
  auto *x = static_cast<double *>(run);
  for (int32_t i = 0; i < n; ++i) {
    if (x[i] == kDummy) continue;
    if (x[i] > range->hi)
      x[i] -= 360.0;
    else if (x[i] < range->lo)
      x[i] += 360.0;
  }
  return 0;
}

// The element at (row, column) of the source pager through its pointer
// pager; false when the block cannot be locked.
bool Colour(PPG *ppg, int32_t row, int32_t column, uint8_t out[4]) {
  const void *a = pPtr_PPG(ppg, row, column);
  if (!a) return false;
  std::memcpy(out, a, 4);
  return true;
}

bool Usable(const uint8_t c[4]) {
  int32_t value;
  std::memcpy(&value, c, 4);
  // An element is refused when its four bytes, read as a 32-bit integer, equal GS_S4DM, or when
  // its fourth byte is zero.
  return value != GS_S4DM && c[3] != 0;
}

// Makes the output pager when a read across the natural direction asks
// for one; 1 when it cannot be made.
int16_t PagerFor(PJIMG *pj, bool wanted) {
  // The existing pager is reused, so sMakePGPJIMG, which asserts that no pager exists yet, is
  // never reached twice.
  if (pj->outputPager || !wanted) return 0;
  return sMakePGPJIMG(pj);
}

}  // namespace

// The spacing of exact control points is n / 32, clamped to 1..10: n = 20 gives 1 (every cell
// exact), n = 100 gives 3, and n = 1000 gives 10.
int32_t lControlStep_PJIMG(int32_t n) {
  const int32_t k = n / 32;
  return k < 1 ? 1 : k > 10 ? 10 : k;
}

// Fills one line of output-system positions. fixed holds the line's own coordinate, and along
// holds origin + (first + i) * step. With k > 1, only every k-th cell and the last cell are
// computed; the rest are dummies. For example, n = 11 and k = 3 give exact cells 0, 3, 6, 9 and
// 10.
int16_t sComputeLinePJIMG(PJIMG *pj, int32_t line, int32_t first, int32_t n, int32_t k, double fixedOrigin,
                          double alongOrigin, double fixedStep, double alongStep, VV *fixedOut, VV *alongOut,
                          VV *zOut) {
  TRACE_FRAME();
  Checked(pj);
  Assert_SYS(fixedOut && alongOut && zOut && n >= 0 && k >= 1);
  // The lengths are set before the n == 0 return, so an empty request leaves all three vectors
  // empty rather than stale.
  if (SetLn_VV(fixedOut, n) != 0 || SetLn_VV(alongOut, n) != 0 || SetLn_VV(zOut, n) != 0) return 1;
  if (n == 0) return 0;
  double *fixed = Doubles(fixedOut), *along = Doubles(alongOut), *z = Doubles(zOut);
  Assert_SYS(fixed && along && z);
  const double c = fixedOrigin + line * fixedStep;
  // z is zeroed because sConvertVV3_PJ takes a third coordinate.
  for (int32_t i = 0; i < n; ++i) z[i] = 0.0;
  auto exact = [&](int32_t i) {
    fixed[i] = c;
    along[i] = alongOrigin + (static_cast<double>(first) + i) * alongStep;
  };
  if (k == 1) {
    for (int32_t i = 0; i < n; ++i) exact(i);
    return 0;
  }
  for (int32_t i = 0; i < n; ++i) {
    if (i % k == 0) {
      exact(i);
    } else {
      fixed[i] = kDummy;
      along[i] = kDummy;
    }
  }
  // The last cell is always exact, so every dummy lies between two computed points when sInterp_VV
  // fills it.
  exact(n - 1);
  return 0;
}

int16_t sCorrLongWrapPJIMG(VV *x, bool *changed) {
  TRACE_FRAME();
  Assert_SYS(x != nullptr && changed != nullptr);
  // A fresh state per call makes each line start its longitude chain anew.
  WrapState state;
  *changed = false;
  if (Len_VV(x) == 0) return 0;
  if (sFastProcess_VV(x, &state, WrapRun, 0, Len_VV(x), 1) != 0) return 1;
  *changed = state.changed;
  return 0;
}

int16_t sRecoverLongPJIMG(VV *x, double lo, double hi) {
  TRACE_FRAME();
  Assert_SYS(x != nullptr);
  RecoverRange range{lo, hi};
  if (Len_VV(x) == 0) return 0;
  return sFastProcess_VV(x, &range, RecoverRun, 0, Len_VV(x), 1) != 0;
}

// Samples 4-byte colour elements for a run of source positions. Each output starts as four zero
// bytes and stays zero when the position is a dummy, lies off the grid, a corner cannot be read,
// or a corner is not Usable.
int16_t sComputeColPJIMG(void *object, void *xs, void *ys, void *outs, int32_t n, int32_t, int32_t) {
  TRACE_FRAME();
  auto *pj = Checked(static_cast<PJIMG *>(object));
  Assert_SYS(xs && ys && outs);
  const auto *x = static_cast<const double *>(xs);
  const auto *y = static_cast<const double *>(ys);
  auto *out = static_cast<uint8_t *>(outs);
  const PJIMG_GEOMETRY &g = pj->sourceGeometry;
  PPG *ppg = pj->sourcePager->pointerPager;
  // Requiring fx < nx - 1 and fy < ny - 1 keeps the neighbours ix + 1 and iy + 1 inside the
  // source.
  const double lastColumn = static_cast<double>(pj->sourceColumns) - 1.0;
  const double lastRow = static_cast<double>(pj->sourceRows) - 1.0;
  for (int32_t i = 0; i < n; ++i) {
    uint8_t *o = out + static_cast<size_t>(i) * 4;
    std::memset(o, 0, 4);
    if (x[i] == kDummy || y[i] == kDummy) continue;
    const double fx = (x[i] - g.x0) / g.dx, fy = (y[i] - g.y0) / g.dy;
    // Tested in double before any conversion: NaN and far positions fail.
    if (!(fx >= 0.0 && fx < lastColumn && fy >= 0.0 && fy < lastRow)) continue;
    const double cx = std::floor(fx), cy = std::floor(fy);
    const auto ix = static_cast<int32_t>(cx), iy = static_cast<int32_t>(cy);
    uint8_t c00[4], c01[4], c10[4], c11[4];
    // When the cell lies in the pointer pager's current window, the four corners are read directly
    // through the row and column strides. Otherwise each corner is fetched through pPtr_PPG.
    if (ix >= ppg->windowFirstColumn && ix < ppg->windowLastColumn && iy >= ppg->windowFirstRow &&
        iy < ppg->windowLastRow) {
      const unsigned char *p = ppg->windowAddress + static_cast<intptr_t>(iy - ppg->windowFirstRow) * ppg->rowStride +
                               static_cast<intptr_t>(ix - ppg->windowFirstColumn) * ppg->columnStride;
      std::memcpy(c00, p, 4);
      std::memcpy(c01, p + ppg->columnStride, 4);
      std::memcpy(c10, p + ppg->rowStride, 4);
      std::memcpy(c11, p + ppg->rowStride + ppg->columnStride, 4);
    } else if (!Colour(ppg, iy, ix, c00) || !Colour(ppg, iy, ix + 1, c01) || !Colour(ppg, iy + 1, ix, c10) ||
               !Colour(ppg, iy + 1, ix + 1, c11)) {
      continue;
    }
    if (!Usable(c00) || !Usable(c01) || !Usable(c10) || !Usable(c11)) continue;
    // The fractions within the cell: fx = 3.25 gives ix = 3 and ux = 0.25.
    const double ux = fx - cx, uy = fy - cy;
    BilinearColorSelectPJIMG(c00, c01, c10, c11, &ux, &uy, o, pj->mmx);
  }
  return 0;
}

// Reads one output line in several steps. It fetches the source pager once, places the control
// points in the output system and carries them through the inverse projection. It then corrects
// longitude wrap, interpolates the dummies linearly, brings longitudes back into the source's
// range and resamples.
int16_t sReadPJIMG(PJIMG *pj, int32_t line, int32_t first, int32_t n, VV *out) {
  TRACE_FRAME();
  Checked(pj);
  Assert_SYS(out != nullptr && n > 0 && first >= 0);
  Assert_SYS(pj->elementType >= 0 && pj->elementType <= 9);
  // A failed fetch leaves the flag clear, so the next read tries again.
  if (!pj->sourcePagerFetched) {
    PG *pager = CallSlot_IMG<24>(pj->next);
    if (!pager) return 1;
    pj->sourcePager = pager;
    pj->sourcePagerFetched = 1;
  }
  const int32_t k = lControlStep_PJIMG(n);
  const PJIMG_GEOMETRY &o = pj->outputGeometry;
  // kx == -1 makes the line a column (its fixed coordinate is X); otherwise the line is a row (its
  // fixed coordinate is Y).
  const int16_t status = pj->kx == -1
                             ? sComputeLinePJIMG(pj, line, first, n, k, o.x0, o.y0, o.dx, o.dy, pj->x, pj->y, pj->z)
                             : sComputeLinePJIMG(pj, line, first, n, k, o.y0, o.x0, o.dy, o.dx, pj->y, pj->x, pj->z);
  if (status != 0 || sConvertVV3_PJ(pj->inverse, pj->x, pj->y, pj->z) != 0) return 1;
  bool changed = false;
  // The wrap correction is needed only with k > 1: when every cell is exact, nothing is
  // interpolated across the 180 degree meridian.
  if (k > 1 && sGetProjInfo_PJ(pj->inverse, 1) == kGeographic && sCorrLongWrapPJIMG(pj->x, &changed) != 0) return 1;
  if (sInterp_VV(pj->x, kInterpLinear_VV, 0) != 0 || sInterp_VV(pj->y, kInterpLinear_VV, 0) != 0) return 1;
  if (changed) {
    const PJIMG_GEOMETRY &s = pj->sourceGeometry;
    // Unwrapped longitudes can leave the source's X range. For example, with x0 = -180, dx = 1 and
    // 361 columns, hi = 180, and 181 returns to -179.
    if (sRecoverLongPJIMG(pj->x, s.x0, s.x0 + (pj->sourceColumns - 1.0) * s.dx) != 0) return 1;
  }
  if (SetLn_VV(pj->data, n) != 0) return 1;
  // Colour data of type kLong_GS takes the colour sampler; every other case takes the member of
  // the method's family for the element type.
  const FASTVV_FUNC3 compute = pj->elementType == kLong_GS && pj->colourData
                                   ? sComputeColPJIMG
                                   : pComputeFunc_PJIMG(pj->method, pj->elementType);
  if (sFastProcessEx3_VV(pj->x, pj->y, pj->data, pj, compute, 0, n, 0, 0, 1) != 0) return 1;
  return Copy_VV(out, pj->data) != 0;
}

int16_t sReadX_PJIMG(PJIMG *pj, int32_t col, int32_t firstRow, int32_t n, VV *out) {
  TRACE_FRAME();
  Checked(pj);
  Assert_SYS(out != nullptr && col >= 0 && col < pj->nx && firstRow >= 0 && firstRow < pj->ny);
  // n = 0 means to the end of the column: ny = 100 and firstRow = 40 give 60.
  if (n == 0) n = pj->ny - firstRow;
  Assert_SYS(n > 0 && n <= pj->ny - firstRow);
  if (SetLn_VV(out, n) != 0) return 1;
  // A column is computed only as a line of column orientation over a
  // source that is not read by rows; otherwise the whole image is computed
  // once and served from the output pager.
  if (PagerFor(pj, pj->sourceKx == 1 || pj->kx != -1) != 0) return 1;
  if (pj->outputPager) return ReadX_PG(pj->outputPager, col, firstRow, n, out) != 0;
  return sReadPJIMG(pj, col, firstRow, n, out);
}

int16_t sReadY_PJIMG(PJIMG *pj, int32_t row, int32_t firstCol, int32_t n, VV *out) {
  TRACE_FRAME();
  Checked(pj);
  Assert_SYS(out != nullptr && row >= 0 && row < pj->ny && firstCol >= 0 && firstCol < pj->nx);
  if (n == 0) n = pj->nx - firstCol;
  Assert_SYS(n > 0 && n <= pj->nx - firstCol);
  if (SetLn_VV(out, n) != 0) return 1;
  // A row is computed directly only when the source is not read by columns and the image's lines
  // are rows; otherwise it comes from the output pager.
  if (PagerFor(pj, pj->sourceKx == -1 || pj->kx == -1) != 0) return 1;
  if (pj->outputPager) return ReadY_PG(pj->outputPager, row, firstCol, n, out) != 0;
  return sReadPJIMG(pj, row, firstCol, n, out);
}

int16_t sReadV_PJIMG(PJIMG *pj, int32_t line, int32_t first, int32_t n, VV *out) {
  // Dispatches on the image's line orientation, so the natural line always goes through the direct
  // path when the source allows it.
  return Checked(pj)->kx == -1 ? sReadX_PJIMG(pj, line, first, n, out) : sReadY_PJIMG(pj, line, first, n, out);
}

int16_t sMakePGPJIMG(PJIMG *pj) {
  TRACE_FRAME();
  Checked(pj);
  Assert_SYS(pj->outputPager == nullptr);
  PG *pager = hCreat_PG(pj->ap, 1, pj->ny, pj->nx, pj->elementType, 0);
  if (!pager) return 1;
  // The pager is filled with dummies first, then line by line. On failure it is destroyed and
  // outputPager stays null, so a later request retries. The fill calls sReadPJIMG directly, so it
  // never comes back through PagerFor.
  if (sDummy_PG(pager) != 0 || sGridToPG_PJIMG(pj, pager) != 0) {
    Destr_PG(pager);
    return 1;
  }
  pj->outputPager = pager;
  return 0;
}

PG *hGethPG_PJIMG(PJIMG *pj) {
  TRACE_FRAME();
  Checked(pj);
  if (!pj->outputPager && sMakePGPJIMG(pj) != 0) return nullptr;
  return pj->outputPager;
}

int16_t sGridToPG_PJIMG(PJIMG *pj, PG *pg) {
  TRACE_FRAME();
  Checked(pj);
  AssertTag_SYS(pg, kTag_PG);
  const int32_t level = BasicTraceFrame<false>::lTop();
  const int32_t lines = lNV_PJIMG(pj), elements = lNE_PJIMG(pj);
  const bool rows = pj->kx != -1;
  VV *vector = hCreat_VV(pj->ap, pj->elementType, elements);
  if (!vector) return 1;
  // Only pagers of more than kProgressBlocks blocks report progress and can be stopped.
  const bool progress = ulBlocks_PG(pg) > kProgressBlocks;
  // Progress is updated about a hundred times: 5000 lines give every 50th line, and fewer than 200
  // lines give every line.
  const int32_t step = lines / 100 > 1 ? lines / 100 : 1;
  int16_t status = 0;
  for (int32_t i = 0; i < lines && status == 0; ++i) {
    if (progress) {
      if (i == 0) ProgName_AP(pj->ap, level, "Copying Grid into Pager", 1);
      if (i % step == 0) {
        ProgUpdateL_AP(pj->ap, level, i, lines);
        if (bCheckStop_AP(pj->ap, level)) {
          status = 1;
          break;
        }
      }
    }
    if (sReadPJIMG(pj, i, 0, elements, vector) != 0)
      status = 1;
    else if (rows)
      status = WriteY_PG(pg, i, 0, elements, vector) != 0;
    else
      status = WriteX_PG(pg, i, 0, elements, vector) != 0;
  }
  // The bar is closed at 100 even when the fill stopped or failed.
  if (progress) ProgUpdate_AP(pj->ap, level, 100);
  Destr_VV(vector);
  return status;
}

int16_t sGetE_PJIMG(PJIMG *pj, int32_t row, int32_t col, void *value) {
  TRACE_FRAME();
  Checked(pj);
  Assert_SYS(value != nullptr && col >= 0 && col < pj->nx && row >= 0 && row < pj->ny);
  // Elements are served from the output pager, made on the first request.
  PG *pager = hGethPG_PJIMG(pj);
  if (!pager) return 1;
  return GetE_PG(pager, row, col, value) != 0;
}
