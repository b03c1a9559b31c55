// Gap interpolation of a vector in place, the element index as abscissa:
// nearest and linear gaps are filled here run by run over the block
// memory, spline gaps through sSpline_VV, prediction through sPredict_VV;
// then the edge mode decides the dummies before the first and after the
// last value.
#include <cstdint>

#include "ap/ap.h"
#include "gs/gs.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vv_interp.h"
#include "vv/vv_local.h"
#include "vv/vvv.h"

namespace {

struct Search {
  bool findDummy;
  int32_t found;
};

int16_t SearchRun(void *user, void *run, int32_t count, int32_t first, int32_t) {
  auto *search = static_cast<Search *>(user);
  const auto *values = static_cast<const double *>(run);
  for (int32_t i = 0; i < count; ++i) {
    if ((values[i] == GS_R8DM) == search->findDummy) {
      search->found = first + i;
      return 1;
    }
  }
  return 0;
}

// First index of [start, start + count) holding a dummy (findDummy) or a
// value, -1 when none does.
int32_t lSearchDoubleVV(VV *vv, int32_t start, int32_t count, int16_t findDummy) {
  Assert_SYS(vv != nullptr && start >= 0 && count >= 0);
  if (count == 0) return -1;
  Search search{findDummy != 0, -1};
  sFastProcess_VV(vv, &search, SearchRun, start, count, 0);
  return search.found;
}

struct Fill {
  double a;
  double b;
  int32_t i;
};

int16_t FillRun(void *user, void *run, int32_t count, int32_t, int32_t) {
  auto *fill = static_cast<Fill *>(user);
  auto *values = static_cast<double *>(run);
  for (int32_t k = 0; k < count; ++k) values[k] = ++fill->i * fill->b + fill->a;
  return 0;
}

// Element start + i - 1 = i * b + a for i = 1..count.
int16_t FillabVV(VV *vv, int32_t start, int32_t count, double a, double b) {
  Assert_SYS(vv != nullptr && start >= 0 && count >= 0);
  if (count == 0) return 0;
  Fill fill{a, b, 0};
  return sFastProcess_VV(vv, &fill, FillRun, start, count, 1);
}

// 1 when an inner gap [s, e) begins at or after *start: *start = s and
// *end = e.  0 when no dummy remains (*start = *end = length) or when the
// dummies run to the end (*start = the first of them).
int16_t sFrameVV(VV *vv, int32_t *start, int32_t *end, int32_t length) {
  Assert_SYS(vv != nullptr && length > 0 && *start >= 0 && *start < length);
  int32_t s = lSearchDoubleVV(vv, *start, length - *start, 1);
  if (s < 0) {
    *start = *end = length;
    return 0;
  }
  *start = s;
  int32_t e = lSearchDoubleVV(vv, s, length - s, 0);
  if (e < 0) return 0;
  *end = e;
  return 1;
}

// The value at index i (the dummy when its block cannot be had).
double At(VVV *cursor, int32_t i) {
  const auto *v = static_cast<const double *>(pPtr_VVV(cursor, i));
  return v ? *v : GS_R8DM;
}

// Positions and values of the valid elements, then the spline over all
// positions.
int16_t SplineGaps(AP *ap, VV *work, int32_t method, int32_t gapLimit, int32_t extension) {
  const int32_t length = Len_VV(work);
  VV *x = hCreat_VV(ap, kDouble_GS, length);
  VV *y = x ? hCreat_VV(ap, kDouble_GS, length) : nullptr;
  int16_t status = y ? 0 : 1;
  VVV *xc = nullptr, *yc = nullptr;
  if (status == 0 && (!(xc = hCreat_VVV(x, 1)) || !(yc = hCreat_VVV(y, 1)))) status = 1;
  int32_t m = 0;
  if (status == 0) {
    struct Collect {
      VVV *xc;
      VVV *yc;
      int32_t m;
      bool failed;
    } collect{xc, yc, 0, false};
    sStartNext_VVV(xc, 0, 0);
    sStartNext_VVV(yc, 0, 0);
    sFastProcess_VV(
        work, &collect,
        [](void *user, void *run, int32_t count, int32_t first, int32_t) -> int16_t {
          auto *c = static_cast<Collect *>(user);
          const auto *values = static_cast<const double *>(run);
          for (int32_t i = 0; i < count; ++i) {
            if (values[i] == GS_R8DM) continue;
            auto *px = static_cast<double *>(pNext_VVV(c->xc));
            auto *py = static_cast<double *>(pNext_VVV(c->yc));
            if (!px || !py) {
              c->failed = true;
              return 1;
            }
            *px = first + i;
            *py = values[i];
            ++c->m;
          }
          return 0;
        },
        0, length, 0);
    EndNext_VVV(xc);
    EndNext_VVV(yc);
    m = collect.m;
    if (collect.failed) status = 1;
  }
  if (xc) Destr_VVV(xc);
  if (yc) Destr_VVV(yc);
  if (status == 0 && (SetLn_VV(x, m) != 0 || SetLn_VV(y, m) != 0)) status = 1;
  if (status == 0) {
    status = sSpline_VV(x, y, work, length, 0.0, 1.0, static_cast<double>(gapLimit), static_cast<double>(extension),
                        method == kInterpCubic_VV ? kSplineCubic_VV : kSplineAkima_VV);
  }
  if (y) Destr_VV(y);
  if (x) Destr_VV(x);
  return status;
}

// The edge rules on the work vector; first is F, end is T.
enum class EdgeRule { kLeave, kConstant, kLinear, kDummy };

EdgeRule RuleFor(int32_t method, int32_t edge) {
  bool spline = method == kInterpCubic_VV || method == kInterpAkima_VV;
  switch (edge) {
    case 0: return spline ? EdgeRule::kDummy : EdgeRule::kLeave;
    case 1:
      if (method == kInterpNearest_VV) return EdgeRule::kConstant;
      if (method == kInterpLinear_VV) return EdgeRule::kLinear;
      return EdgeRule::kLeave;
    case 2: return EdgeRule::kConstant;
    case 3: return EdgeRule::kLinear;
    default: return EdgeRule::kLeave;
  }
}

int16_t Edges(VV *work, VVV *cursor, EdgeRule rule, int32_t first, int32_t end) {
  const int32_t length = Len_VV(work);
  int16_t status = 0;
  if (first > 0) {
    switch (rule) {
      case EdgeRule::kConstant: status = FillabVV(work, 0, first, At(cursor, first), 0); break;
      case EdgeRule::kLinear: {
        double d = 0;
        if (first + 1 < length && At(cursor, first + 1) != GS_R8DM) d = At(cursor, first + 1) - At(cursor, first);
        status = FillabVV(work, 0, first, At(cursor, first) - d * (first + 1), d);
        break;
      }
      case EdgeRule::kDummy: status = sDummyN_VV(work, 0, first); break;
      case EdgeRule::kLeave: break;
    }
  }
  if (status == 0 && end < length) {
    switch (rule) {
      case EdgeRule::kConstant: status = FillabVV(work, end, length - end, At(cursor, end - 1), 0); break;
      case EdgeRule::kLinear: {
        double a = At(cursor, end - 1);
        double b = end >= 2 ? At(cursor, end - 2) : a;
        if (b == GS_R8DM) b = a;
        status = FillabVV(work, end, length - end, a, a - b);
        break;
      }
      case EdgeRule::kDummy: status = sDummyN_VV(work, end, length - end); break;
      case EdgeRule::kLeave: break;
    }
  }
  return status;
}

int16_t Interpolate(AP *ap, VV *work, int32_t method, int32_t edge, int32_t gapLimit, int32_t extension) {
  const int32_t length = Len_VV(work);
  VVV *cursor = hCreat_VVV(work, 1);
  if (!cursor) return 1;
  int16_t status = 0;
  int32_t first = lSearchDoubleVV(work, 0, length, 0);
  if (first < 0) {
    if (edge != 0) {
      double zero = 0;
      status = Fill_VV(work, length, &zero);
    }
    Destr_VVV(cursor);
    return status;
  }
  int32_t end = length;
  if (method == kInterpCubic_VV || method == kInterpAkima_VV) {
    end = lFindDum_VV(work, 0, -1, 1, 1) + 1;
    // The spline rewrites every element: the cursor must not hold a block.
    FreeLock_VVV(cursor);
    status = SplineGaps(ap, work, method, gapLimit, extension);
  } else {
    int32_t start = first, gapEnd = 0;
    while (sFrameVV(work, &start, &gapEnd, length) == 1) {
      int32_t gap = gapEnd - start;
      double left = At(cursor, start - 1), right = At(cursor, gapEnd);
      if (method == kInterpNearest_VV) {
        int32_t half = gap / 2;
        if (FillabVV(work, start, half, left, 0) != 0 || FillabVV(work, start + half, gap - half, right, 0) != 0)
          status = 1;
      } else if (method == kInterpLinear_VV) {
        if (FillabVV(work, start, gap, left, (right - left) / (gap + 1)) != 0) status = 1;
      }
      if (status != 0) break;
      start = gapEnd;
    }
    end = start;
  }
  if (status == 0 && !(first == 0 && end == length)) status = Edges(work, cursor, RuleFor(method, edge), first, end);
  Destr_VVV(cursor);
  return status;
}

}  // namespace

int16_t sInterp_VV(VV *vv, int32_t method, int32_t edge) {
  TRACE_FRAME();
  return sInterpGap_VV(vv, method, edge, 0, 2147483647);
}

int16_t sInterpGap_VV(VV *vv, int32_t method, int32_t edge, int32_t gapLimit, int32_t extension) {
  TRACE_FRAME();
  AssertVV(vv);
  Assert_SYS(sEType_VV(vv) >= 0);
  const int32_t length = Len_VV(vv);
  if (length == 0) return 0;
  if (method == kInterpPredict_VV) return sPredict_VV(vv, edge != 0 ? 1 : 0, 2, GS_R8DM, 0, 0, 0);
  // A negative extension would reach inside the data and blank values
  // that are there.
  if (extension < 0) extension = 0;
  AP *ap = hGethAP_VV(vv);
  VV *work = vv;
  if (sEType_VV(vv) != kDouble_GS) {
    work = hCreat_VV(ap, kDouble_GS, length);
    if (!work) return 1;
    // A copy that is not complete never goes back to the caller.
    if (Copy_VV(work, vv) != 0) {
      Destr_VV(work);
      return 1;
    }
  }
  int16_t status = Interpolate(ap, work, method, edge, gapLimit, extension);
  if (work != vv) {
    if (Copy_VV(vv, work) != 0) status = 1;
    Destr_VV(work);
  }
  return status;
}
