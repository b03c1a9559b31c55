// X and Y coordinate vectors packed into pairs and back, and the binary
// search of a sorted vector through an element cursor.
#include <cstdint>
#include <cstring>

#include "gs/gs.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vv_local.h"
#include "vv/vvv.h"

namespace {

// Kernel for sFastProcessEx3_VV, called once per contiguous run shared by the three vectors. Each
// type -16 element is two doubles, so pair i takes doubles 2i and 2i+1: X runs {1, 2} and Y runs
// {5, 6} become {1, 5, 2, 6}.
int16_t sCombine2DVV(void *, void *x, void *y, void *xy, int32_t n, int32_t, int32_t) {
  Assert_SYS(x && y && xy && n >= 1);
  const auto *xs = static_cast<const double *>(x);
  const auto *ys = static_cast<const double *>(y);
  auto *pairs = static_cast<double *>(xy);
  for (int32_t i = 0; i < n; ++i) {
    pairs[2 * i] = xs[i];
    pairs[2 * i + 1] = ys[i];
  }
  return 0;
}

// Same interleaving, but each pair is two floats, so a type -8 element is 8 bytes. Each double
// passes fClampFloat_GS before it is narrowed to float.
int16_t sCombineD2FVV(void *, void *x, void *y, void *xy, int32_t n, int32_t, int32_t) {
  Assert_SYS(x && y && xy && n >= 1);
  const auto *xs = static_cast<const double *>(x);
  const auto *ys = static_cast<const double *>(y);
  auto *pairs = static_cast<float *>(xy);
  for (int32_t i = 0; i < n; ++i) {
    pairs[2 * i] = static_cast<float>(fClampFloat_GS(xs[i]));
    pairs[2 * i + 1] = static_cast<float>(fClampFloat_GS(ys[i]));
  }
  return 0;
}

// The reverse of sCombine2DVV: even doubles of the pair run go to X and odd ones to Y.
int16_t sSplit2DVV(void *, void *x, void *y, void *xy, int32_t n, int32_t, int32_t) {
  Assert_SYS(x && y && xy && n >= 1);
  auto *xs = static_cast<double *>(x);
  auto *ys = static_cast<double *>(y);
  const auto *pairs = static_cast<const double *>(xy);
  for (int32_t i = 0; i < n; ++i) {
    xs[i] = pairs[2 * i];
    ys[i] = pairs[2 * i + 1];
  }
  return 0;
}

// X and Y may be longer than the pair vector: the walker wants equal
// lengths, so the longer ones are walked at the common length for the call.
int16_t Combine(VV *x, VV *y, VV *xy, FASTVV_FUNC3 kernel) {
  // The shorter input sets the pair count: with X of length 5 and Y of length 3, xy gets length 3
  // and only X's first 3 elements are read.
  int32_t n = x->length < y->length ? x->length : y->length;
  // Sizing xy first lets the walker write into blocks that already exist.
  if (SetLn_VV(xy, n) != 0) return 1;
  if (n == 0) return 0;
  int32_t lx = x->length, ly = y->length;
  // Both lengths are restored below whether or not the walk succeeds, so a failing kernel never
  // leaves X or Y shortened.
  x->length = n;
  y->length = n;
  // The flags 0, 0, 1 mark only xy's blocks as written; X and Y are only read.
  int16_t status = sFastProcessEx3_VV(x, y, xy, nullptr, kernel, 0, n, 0, 0, 1);
  x->length = lx;
  y->length = ly;
  return status;
}

}  // namespace

int16_t sConvertToD2_VV(VV *x, VV *y, VV *xy) {
  TRACE_FRAME();
  Assert_SYS(x && y && xy);
  AssertVV(x);
  AssertVV(y);
  AssertVV(xy);
  Assert_SYS(x->type == kDouble_GS && y->type == kDouble_GS && xy->type == -16);
  return Combine(x, y, xy, sCombine2DVV);
}

int16_t sConvertToF2_VV(VV *x, VV *y, VV *xy) {
  TRACE_FRAME();
  Assert_SYS(x && y && xy);
  AssertVV(x);
  AssertVV(y);
  AssertVV(xy);
  Assert_SYS(x->type == kDouble_GS && y->type == kDouble_GS && xy->type == -8);
  return Combine(x, y, xy, sCombineD2FVV);
}

int16_t sConvertFromD2_VV(VV *xy, VV *x, VV *y) {
  TRACE_FRAME();
  Assert_SYS(x && y && xy);
  AssertVV(x);
  AssertVV(y);
  AssertVV(xy);
  Assert_SYS(x->type == kDouble_GS && y->type == kDouble_GS && xy->type == -16);
  // Here the pair vector sets the count, and both X and Y are resized to it, longer or shorter.
  int32_t n = xy->length;
  if (SetLn_VV(x, n) != 0 || SetLn_VV(y, n) != 0) return 1;
  if (n == 0) return 0;
  // The flags 1, 1, 0 mark X and Y as written and leave xy unmodified.
  return sFastProcessEx3_VV(x, y, xy, nullptr, sSplit2DVV, 0, n, 1, 1, 0);
}

int16_t sBinaryVVV_VV(VVV *cursor, int32_t n, GS_TYPE type, const void *key, const VV_COMPARE_OPTIONS *options,
                      int32_t *low, int32_t *high, VV_COMPARE compare) {
  TRACE_FRAME();
  Assert_SYS(cursor != nullptr && compare != nullptr && n >= 1 && key != nullptr && low && high);
  auto at = [&](int32_t i) -> const void * {
    const void *element = pPtr_VVV(cursor, i);
    Assert_SYS(element != nullptr);
    return element;
  };
  // The two ends are checked first, so the loop below starts with key strictly between elements 0
  // and n-1.
  int16_t c = compare(key, at(0), type, options);
  if (c == 0) {
    *low = *high = 0;
    return 0;
  }
  if (c < 0) {
    *low = 0;
    *high = 1;
    return -1;
  }
  c = compare(key, at(n - 1), type, options);
  if (c == 0) {
    *low = *high = n - 1;
    return 0;
  }
  if (c > 0) {
    *low = n - 2;
    *high = n - 1;
    return 1;
  }
  // Example: elements {1, 3, 5, 7} and key 4. Mid 1 (value 3) compares greater, so lo becomes 1.
  // Mid 2 (value 5) compares less, so hi becomes 2. The search stops with low 1 and high 2.
  int32_t lo = 0, hi = n - 1;
  while (hi - lo > 1) {
    int32_t mid = lo + (hi - lo) / 2;
    c = compare(key, at(mid), type, options);
    if (c == 0) {
      // An exact hit collapses the bracket onto that element, as the end checks do.
      lo = hi = mid;
      break;
    }
    if (c > 0) lo = mid;
    else hi = mid;
  }
  *low = lo;
  *high = hi;
  return 0;
}
