// Vector loops of SIN and ATAN2 in SIMD registers.  The library's scalar
// sin and atan2 take most of these functions' time; here a group of lanes
// is computed at once by our own polynomials (expr_trig_kernel.h), within
// one unit in the last place, and the few lanes outside their fast domain
// take the scalar call.  SSE2 is the baseline; AVX2 with FMA is used when
// the processor reports both at run time.
//
// A masked call blends the new values into the old results, as DIV and
// CLIP do; a result array that overlaps an argument other than exactly
// takes the element-by-element loop.
#include <bit>
#include <cstdint>

#include "expr/expr_local.h"

#if defined(__SSE2__)
#include <immintrin.h>
#define EXPR_TRIG_SIMD 1
#else
#define EXPR_TRIG_SIMD 0
#endif

namespace expr {

namespace {

void SinScalar(const double *a, double *out, const int32_t *mask, int32_t n, int32_t from) {
  for (int32_t i = from; i < n; ++i)
    if (!mask || mask[i]) out[i] = a[i] == D ? D : SIN(a[i]);
}

void Atan2Scalar(const double *a, const double *b, double *out, const int32_t *mask, int32_t n, int32_t from) {
  for (int32_t i = from; i < n; ++i)
    if (!mask || mask[i]) out[i] = ((a[i] == D) | (b[i] == D)) ? D : ATAN2(a[i], b[i]);
}

}  // namespace

#if EXPR_TRIG_SIMD

// ---------------------------------------------------------------- SSE2, two lanes
namespace trig_sse2 {

using V = __m128d;
constexpr int32_t kLanes = 2;

inline V Set(double v) { return _mm_set1_pd(v); }
inline V Load(const double *p) { return _mm_loadu_pd(p); }
inline void Store(double *p, V v) { _mm_storeu_pd(p, v); }
inline V Add(V a, V b) { return _mm_add_pd(a, b); }
inline V Sub(V a, V b) { return _mm_sub_pd(a, b); }
inline V Mul(V a, V b) { return _mm_mul_pd(a, b); }
inline V Div(V a, V b) { return _mm_div_pd(a, b); }
inline V MulAdd(V a, V b, V c) { return _mm_add_pd(_mm_mul_pd(a, b), c); }
inline V And(V a, V b) { return _mm_and_pd(a, b); }
inline V Or(V a, V b) { return _mm_or_pd(a, b); }
inline V Xor(V a, V b) { return _mm_xor_pd(a, b); }
inline V AndNot(V a, V b) { return _mm_andnot_pd(a, b); }
inline V Less(V a, V b) { return _mm_cmplt_pd(a, b); }
inline V LessEq(V a, V b) { return _mm_cmple_pd(a, b); }
inline V Equal(V a, V b) { return _mm_cmpeq_pd(a, b); }
inline V Select(V where, V yes, V no) { return _mm_or_pd(_mm_and_pd(where, yes), _mm_andnot_pd(where, no)); }
inline int32_t Bits(V v) { return _mm_movemask_pd(v); }
// n - q * d with q * d split into halves of 26 bits (Dekker's product).
inline V Residual(V n, V q, V d) {
  const V split = _mm_set1_pd(134217729.0);
  V c = _mm_mul_pd(split, q);
  const V qh = _mm_sub_pd(c, _mm_sub_pd(c, q)), ql = _mm_sub_pd(q, qh);
  c = _mm_mul_pd(split, d);
  const V dh = _mm_sub_pd(c, _mm_sub_pd(c, d)), dl = _mm_sub_pd(d, dh);
  const V p = _mm_mul_pd(q, d);
  const V err =
      _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_sub_pd(_mm_mul_pd(qh, dh), p), _mm_mul_pd(qh, dl)), _mm_mul_pd(ql, dh)),
                 _mm_mul_pd(ql, dl));
  return _mm_sub_pd(_mm_sub_pd(n, p), err);
}
// The bit moved to the sign, the sign spread over the upper half, the upper
// halves copied down.
inline V BitLanes(V t, int bit) {
  const __m128i top = _mm_srai_epi32(_mm_sll_epi64(_mm_castpd_si128(t), _mm_cvtsi32_si128(63 - bit)), 31);
  return _mm_castsi128_pd(_mm_shuffle_epi32(top, _MM_SHUFFLE(3, 3, 1, 1)));
}
inline V Selected(const int32_t *mask) {
  const __m128i words = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(mask));
  const __m128i zero = _mm_cmpeq_epi32(words, _mm_setzero_si128());
  return _mm_castsi128_pd(_mm_xor_si128(_mm_unpacklo_epi32(zero, zero), _mm_set1_epi32(-1)));
}

#include "expr/expr_trig_kernel.h"

}  // namespace trig_sse2

// ---------------------------------------------------------------- AVX2 + FMA, four lanes
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif
namespace trig_avx2 {

using V = __m256d;
constexpr int32_t kLanes = 4;

inline V Set(double v) { return _mm256_set1_pd(v); }
inline V Load(const double *p) { return _mm256_loadu_pd(p); }
inline void Store(double *p, V v) { _mm256_storeu_pd(p, v); }
inline V Add(V a, V b) { return _mm256_add_pd(a, b); }
inline V Sub(V a, V b) { return _mm256_sub_pd(a, b); }
inline V Mul(V a, V b) { return _mm256_mul_pd(a, b); }
inline V Div(V a, V b) { return _mm256_div_pd(a, b); }
inline V MulAdd(V a, V b, V c) { return _mm256_fmadd_pd(a, b, c); }
inline V And(V a, V b) { return _mm256_and_pd(a, b); }
inline V Or(V a, V b) { return _mm256_or_pd(a, b); }
inline V Xor(V a, V b) { return _mm256_xor_pd(a, b); }
inline V AndNot(V a, V b) { return _mm256_andnot_pd(a, b); }
inline V Less(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
inline V LessEq(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LE_OQ); }
inline V Equal(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
inline V Select(V where, V yes, V no) { return _mm256_blendv_pd(no, yes, where); }
inline int32_t Bits(V v) { return _mm256_movemask_pd(v); }
inline V Residual(V n, V q, V d) { return _mm256_fnmadd_pd(q, d, n); }
inline V BitLanes(V t, int bit) {
  const __m256i one = _mm256_set1_epi64x(int64_t{1} << bit);
  return _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(_mm256_castpd_si256(t), one), one));
}
inline V Selected(const int32_t *mask) {
  const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i *>(mask));
  const __m128i zero = _mm_cmpeq_epi32(words, _mm_setzero_si128());
  return _mm256_castsi256_pd(_mm256_xor_si256(_mm256_cvtepi32_epi64(zero), _mm256_set1_epi32(-1)));
}

#include "expr/expr_trig_kernel.h"

}  // namespace trig_avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace {

// The four-lane loops need FMA as well as AVX2.
bool UseAvx2() {
  static const bool fma = __builtin_cpu_supports("fma");
  return SimdLanes() == 4 && fma;
}

}  // namespace

#endif

template <>
void Vector1<SIN>(const double *a, int32_t, double *out, int32_t, const int32_t *mask, int32_t n) {
  int32_t done = 0;
#if EXPR_TRIG_SIMD
  if (SimdLanes() > 1 && n > 0 && !Skewed(out, a, n))
    done = UseAvx2() ? trig_avx2::SinLoop(a, out, mask, n) : trig_sse2::SinLoop(a, out, mask, n);
#endif
  SinScalar(a, out, mask, n, done);
}

template <>
void Vector2<ATAN2>(const double *a, int32_t, const double *b, int32_t, double *out, int32_t, const int32_t *mask,
                    int32_t n) {
  int32_t done = 0;
#if EXPR_TRIG_SIMD
  if (SimdLanes() > 1 && n > 0 && !Skewed(out, a, n) && !Skewed(out, b, n))
    done = UseAvx2() ? trig_avx2::Atan2Loop(a, b, out, mask, n) : trig_sse2::Atan2Loop(a, b, out, mask, n);
#endif
  Atan2Scalar(a, b, out, mask, n, done);
}

}  // namespace expr
