// Removal of dummies from one, two or three parallel vectors, in place.
// Every vector is tested through a Double view of itself (the vector when
// it is Double, else a converted copy, in which every type's dummy is the
// double dummy); kept elements are moved down run by run in their own
// type, so elements move only after the first removal.
#include <algorithm>
#include <vector>

#include "gs/gs.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vv_clean.h"
#include "vv/vv_local.h"
#include "vv/vvv.h"

namespace {

constexpr double kDummy = -1.0e32;

// The vector's values as doubles, dummies as the double dummy.
int16_t DoubleView(VV *vv, int32_t n, std::vector<double> &out) {
  out.resize(static_cast<size_t>(n));
  if (n == 0) return 0;
  if (vv->type == kDouble_GS) return Getr_VV(vv, 0, n, out.data(), kDouble_GS);
  VV *copy = hCreat_VV(vv->ap, kDouble_GS, 0);
  if (!copy) return 1;
  int16_t status = Copy_VV(copy, vv);
  if (status == 0) status = Getr_VV(copy, 0, n, out.data(), kDouble_GS);
  Destr_VV(copy);
  return status;
}

// Keeps the elements whose flag is set, in order, and sets the length to
// their count.
int16_t Compact(VV *vv, const std::vector<char> &keep) {
  const int32_t n = static_cast<int32_t>(keep.size());
  int32_t kept = 0;
  int32_t i = 0;
  while (i < n) {
    if (!keep[i]) {
      ++i;
      continue;
    }
    int32_t end = i;
    while (end < n && keep[end]) ++end;
    if (kept != i && sCopySame_VV(vv, kept, i, end - i)) return 1;
    kept += end - i;
    i = end;
  }
  return SetLn_VV(vv, kept);
}

int16_t RemoveParallel(VV **vectors, int count) {
  int32_t n = Len_VV(vectors[0]);
  for (int v = 1; v < count; ++v) n = std::min(n, Len_VV(vectors[v]));
  std::vector<char> keep(static_cast<size_t>(n), 1);
  std::vector<double> values;
  for (int v = 0; v < count; ++v) {
    if (DoubleView(vectors[v], n, values)) return 1;
    for (int32_t i = 0; i < n; ++i)
      if (values[i] == kDummy) keep[i] = 0;
  }
  for (int v = 0; v < count; ++v) {
    // Elements beyond the shortest length go with the rest.
    if (SetLn_VV(vectors[v], n) || Compact(vectors[v], keep)) return 1;
  }
  return 0;
}

}  // namespace

int16_t sRemoveEmptyStringVV(VV *vv) {
  TRACE_FRAME();
  AssertVV(vv);
  Assert_SYS(vv->type < 0);
  const int32_t n = vv->length;
  if (n == 0) return 0;
  std::vector<char> keep(static_cast<size_t>(n));
  VVV *cursor = hCreat_VVV(vv, 0);
  if (!cursor) return 1;
  for (int32_t i = 0; i < n; ++i) keep[i] = *static_cast<const char *>(pPtr_VVV(cursor, i)) != 0;
  Destr_VVV(cursor);
  return Compact(vv, keep);
}

int16_t sRemoveDummy_VV(VV *vv) {
  TRACE_FRAME();
  AssertVV(vv);
  const int32_t n = vv->length;
  if (n == 0) return 0;
  if (vv->type < 0) return sRemoveEmptyStringVV(vv) ? 1 : 0;
  std::vector<double> values;
  if (DoubleView(vv, n, values)) return 1;
  std::vector<char> keep(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) keep[i] = values[i] != kDummy;
  return Compact(vv, keep);
}

int16_t sRemoveDummy2_VV(VV *a, VV *b) {
  TRACE_FRAME();
  AssertVV(a);
  AssertVV(b);
  VV *vectors[2] = {a, b};
  return RemoveParallel(vectors, 2);
}

int16_t sRemoveDummy3_VV(VV *a, VV *b, VV *c) {
  TRACE_FRAME();
  AssertVV(a);
  AssertVV(b);
  AssertVV(c);
  VV *vectors[3] = {a, b, c};
  return RemoveParallel(vectors, 3);
}
