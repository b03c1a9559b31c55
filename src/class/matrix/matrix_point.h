// Matrices: what the point transforms share (inside the matrix module).
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gs/gs_types.h"

namespace matrix_point {

// A missing coordinate; tested by exact equality.
constexpr double kDummy = GS_R8DM;

// A perspective weight that gives a point: finite and not zero.  Any other
// weight makes the point missing instead of infinite or NaN.
inline bool UsableWeight(double w) { return w != 0.0 && std::isfinite(w); }

// Two doubles worked on together (one SSE2 register on x86-64).  Each lane
// goes through the same IEEE multiply and add as the scalar code would, so
// results are bit for bit those of the scalar forms.
using Pair = double __attribute__((vector_size(16)));

constexpr Pair kDummies = {kDummy, kDummy};

inline Pair Load(const double *p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void Store(double *p, Pair v) { std::memcpy(p, &v, sizeof v); }

// True when a lane of a (or of a or b) is a dummy: one compare per pair and
// one mask test instead of a branch per coordinate.
inline bool AnyDummy(Pair a) {
#if defined(__SSE2__)
  return _mm_movemask_pd(_mm_cmpeq_pd(a, kDummies)) != 0;
#else
  return a[0] == kDummy || a[1] == kDummy;
#endif
}

inline bool AnyDummy(Pair a, Pair b) {
#if defined(__SSE2__)
  return _mm_movemask_pd(_mm_or_pd(_mm_cmpeq_pd(a, kDummies), _mm_cmpeq_pd(b, kDummies))) != 0;
#else
  return AnyDummy(a) || AnyDummy(b);
#endif
}

}  // namespace matrix_point
