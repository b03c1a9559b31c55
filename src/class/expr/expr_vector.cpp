// Vector loops of DIV and CLIP in SIMD registers.  Both are cheap per
// element, so the generic loops' per-element branches (and, for DIV, the
// scalar integer division) dominate their cost; here a group of elements is
// computed at once and the dummy rules become lane masks.  SSE2 is the
// baseline; AVX2 is used when the processor reports it at run time.
//
// DIV in doubles: for 32-bit integers a and b (b not 0) the quotient a / b
// rounded to a double is never rounded across an integer, since |a| < 2^53,
// so truncating it gives exactly the integer quotient.  The one quotient
// that leaves the 32-bit range, -2147483648 / -1, is 2^31 and is a dummy.
//
// A masked call blends the new values into the old results, so unselected
// elements are rewritten with their own value.  A result array that
// overlaps an argument other than exactly (an in-place call) takes the
// element-by-element loop, whose order of reads and writes it may rely on.
#include <cstdint>

#include "expr/expr_local.h"

#if defined(__SSE2__)
#include <immintrin.h>
#define EXPR_SIMD 1
#else
#define EXPR_SIMD 0
#endif

namespace expr {

namespace {

void DivScalar(const double *a, const double *b, double *out, const int32_t *mask, int32_t n, int32_t from) {
  if (mask) {
    for (int32_t i = from; i < n; ++i)
      if (mask[i]) out[i] = ((a[i] == D) | (b[i] == D)) ? D : DIV(a[i], b[i]);
  } else {
    for (int32_t i = from; i < n; ++i) out[i] = ((a[i] == D) | (b[i] == D)) ? D : DIV(a[i], b[i]);
  }
}

void ClipScalar(const double *a, const double *b, const double *c, double *out, const int32_t *mask, int32_t n,
                int32_t from) {
  if (mask) {
    for (int32_t i = from; i < n; ++i)
      if (mask[i]) out[i] = CLIP(a[i], b[i], c[i]);
  } else {
    for (int32_t i = from; i < n; ++i) out[i] = CLIP(a[i], b[i], c[i]);
  }
}

#if EXPR_SIMD

// ---------------------------------------------------------------- SSE2, two lanes

// Lanes of two mask words, widened to 64-bit lanes: all ones where selected.
inline __m128d Selected2(const int32_t *mask) {
  const __m128i words = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(mask));
  const __m128i zero = _mm_cmpeq_epi32(words, _mm_setzero_si128());
  return _mm_castsi128_pd(_mm_xor_si128(_mm_unpacklo_epi32(zero, zero), _mm_set1_epi32(-1)));
}

inline __m128d Select2(__m128d where, __m128d yes, __m128d no) {
  return _mm_or_pd(_mm_and_pd(where, yes), _mm_andnot_pd(where, no));
}

inline __m128d Div2(__m128d a, __m128d b) {
  const __m128d low = _mm_set1_pd(-2147483649.0), high = _mm_set1_pd(2147483648.0);
  const __m128d inA = _mm_and_pd(_mm_cmpgt_pd(a, low), _mm_cmplt_pd(a, high));
  const __m128d inB = _mm_and_pd(_mm_cmpgt_pd(b, low), _mm_cmplt_pd(b, high));
  // Out-of-range lanes are zeroed before conversion; they end as the dummy.
  const __m128d ta = _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_and_pd(a, inA)));
  __m128d tb = _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_and_pd(b, inB)));
  const __m128d nonZero = _mm_cmpneq_pd(tb, _mm_setzero_pd());
  tb = Select2(nonZero, tb, _mm_set1_pd(1.0));
  const __m128d q = _mm_div_pd(ta, tb);
  const __m128d fits = _mm_cmplt_pd(q, high);
  const __m128d r = _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_and_pd(q, fits)));
  const __m128d ok = _mm_and_pd(_mm_and_pd(inA, inB), _mm_and_pd(nonZero, fits));
  return Select2(ok, r, _mm_set1_pd(D));
}

inline __m128d Clip2(__m128d x, __m128d lo, __m128d hi) {
  const __m128d dummy = _mm_set1_pd(D);
  const __m128d below = _mm_and_pd(_mm_cmpneq_pd(lo, dummy), _mm_cmplt_pd(x, lo));
  const __m128d above = _mm_and_pd(_mm_cmpneq_pd(hi, dummy), _mm_cmpgt_pd(x, hi));
  __m128d r = Select2(below, lo, x);
  r = Select2(above, hi, r);
  return Select2(_mm_cmpeq_pd(x, dummy), dummy, r);
}

int32_t DivSse2(const double *a, const double *b, double *out, const int32_t *mask, int32_t n) {
  int32_t i = 0;
  if (mask) {
    for (; i + 2 <= n; i += 2) {
      const __m128d r = Div2(_mm_loadu_pd(a + i), _mm_loadu_pd(b + i));
      _mm_storeu_pd(out + i, Select2(Selected2(mask + i), r, _mm_loadu_pd(out + i)));
    }
  } else {
    for (; i + 2 <= n; i += 2) _mm_storeu_pd(out + i, Div2(_mm_loadu_pd(a + i), _mm_loadu_pd(b + i)));
  }
  return i;
}

int32_t ClipSse2(const double *a, const double *b, const double *c, double *out, const int32_t *mask, int32_t n) {
  int32_t i = 0;
  if (mask) {
    for (; i + 2 <= n; i += 2) {
      const __m128d r = Clip2(_mm_loadu_pd(a + i), _mm_loadu_pd(b + i), _mm_loadu_pd(c + i));
      _mm_storeu_pd(out + i, Select2(Selected2(mask + i), r, _mm_loadu_pd(out + i)));
    }
  } else {
    for (; i + 2 <= n; i += 2)
      _mm_storeu_pd(out + i, Clip2(_mm_loadu_pd(a + i), _mm_loadu_pd(b + i), _mm_loadu_pd(c + i)));
  }
  return i;
}

// ---------------------------------------------------------------- AVX2, four lanes

#define EXPR_AVX2 __attribute__((target("avx2")))

EXPR_AVX2 inline __m256d Selected4(const int32_t *mask) {
  const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i *>(mask));
  const __m128i zero = _mm_cmpeq_epi32(words, _mm_setzero_si128());
  return _mm256_castsi256_pd(_mm256_xor_si256(_mm256_cvtepi32_epi64(zero), _mm256_set1_epi32(-1)));
}

EXPR_AVX2 inline __m256d Div4(__m256d a, __m256d b) {
  const __m256d low = _mm256_set1_pd(-2147483649.0), high = _mm256_set1_pd(2147483648.0);
  const __m256d inA = _mm256_and_pd(_mm256_cmp_pd(a, low, _CMP_GT_OQ), _mm256_cmp_pd(a, high, _CMP_LT_OQ));
  const __m256d inB = _mm256_and_pd(_mm256_cmp_pd(b, low, _CMP_GT_OQ), _mm256_cmp_pd(b, high, _CMP_LT_OQ));
  const __m256d ta = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(_mm256_and_pd(a, inA)));
  __m256d tb = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(_mm256_and_pd(b, inB)));
  const __m256d nonZero = _mm256_cmp_pd(tb, _mm256_setzero_pd(), _CMP_NEQ_UQ);
  tb = _mm256_blendv_pd(_mm256_set1_pd(1.0), tb, nonZero);
  const __m256d q = _mm256_div_pd(ta, tb);
  const __m256d fits = _mm256_cmp_pd(q, high, _CMP_LT_OQ);
  const __m256d r = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(_mm256_and_pd(q, fits)));
  const __m256d ok = _mm256_and_pd(_mm256_and_pd(inA, inB), _mm256_and_pd(nonZero, fits));
  return _mm256_blendv_pd(_mm256_set1_pd(D), r, ok);
}

EXPR_AVX2 inline __m256d Clip4(__m256d x, __m256d lo, __m256d hi) {
  const __m256d dummy = _mm256_set1_pd(D);
  const __m256d below = _mm256_and_pd(_mm256_cmp_pd(lo, dummy, _CMP_NEQ_UQ), _mm256_cmp_pd(x, lo, _CMP_LT_OQ));
  const __m256d above = _mm256_and_pd(_mm256_cmp_pd(hi, dummy, _CMP_NEQ_UQ), _mm256_cmp_pd(x, hi, _CMP_GT_OQ));
  __m256d r = _mm256_blendv_pd(x, lo, below);
  r = _mm256_blendv_pd(r, hi, above);
  return _mm256_blendv_pd(r, dummy, _mm256_cmp_pd(x, dummy, _CMP_EQ_OQ));
}

EXPR_AVX2 int32_t DivAvx2(const double *a, const double *b, double *out, const int32_t *mask, int32_t n) {
  int32_t i = 0;
  if (mask) {
    for (; i + 4 <= n; i += 4) {
      const __m256d r = Div4(_mm256_loadu_pd(a + i), _mm256_loadu_pd(b + i));
      _mm256_storeu_pd(out + i, _mm256_blendv_pd(_mm256_loadu_pd(out + i), r, Selected4(mask + i)));
    }
  } else {
    for (; i + 4 <= n; i += 4) _mm256_storeu_pd(out + i, Div4(_mm256_loadu_pd(a + i), _mm256_loadu_pd(b + i)));
  }
  return i;
}

EXPR_AVX2 int32_t ClipAvx2(const double *a, const double *b, const double *c, double *out, const int32_t *mask,
                           int32_t n) {
  int32_t i = 0;
  if (mask) {
    for (; i + 4 <= n; i += 4) {
      const __m256d r = Clip4(_mm256_loadu_pd(a + i), _mm256_loadu_pd(b + i), _mm256_loadu_pd(c + i));
      _mm256_storeu_pd(out + i, _mm256_blendv_pd(_mm256_loadu_pd(out + i), r, Selected4(mask + i)));
    }
  } else {
    for (; i + 4 <= n; i += 4)
      _mm256_storeu_pd(out + i, Clip4(_mm256_loadu_pd(a + i), _mm256_loadu_pd(b + i), _mm256_loadu_pd(c + i)));
  }
  return i;
}

#endif

int32_t g_laneLimit = 4;

}  // namespace

int32_t SimdLanes() {
#if EXPR_SIMD
  static const int32_t have = __builtin_cpu_supports("avx2") ? 4 : 2;
#else
  constexpr int32_t have = 1;
#endif
  return have < g_laneLimit ? have : g_laneLimit;
}

void LimitSimdLanes(int32_t lanes) { g_laneLimit = lanes; }

template <>
void Vector2<DIV>(const double *a, int32_t, const double *b, int32_t, double *out, int32_t, const int32_t *mask,
                  int32_t n) {
  int32_t done = 0;
#if EXPR_SIMD
  const int32_t lanes = SimdLanes();
  if (lanes > 1 && n > 0 && !Skewed(out, a, n) && !Skewed(out, b, n))
    done = lanes == 4 ? DivAvx2(a, b, out, mask, n) : DivSse2(a, b, out, mask, n);
#endif
  DivScalar(a, b, out, mask, n, done);
}

template <>
void VectorRange<CLIP>(const double *a, int32_t, const double *b, int32_t, const double *c, int32_t, double *out,
                       int32_t, const int32_t *mask, int32_t n) {
  int32_t done = 0;
#if EXPR_SIMD
  const int32_t lanes = SimdLanes();
  if (lanes > 1 && n > 0 && !Skewed(out, a, n) && !Skewed(out, b, n) && !Skewed(out, c, n))
    done = lanes == 4 ? ClipAvx2(a, b, c, out, mask, n) : ClipSse2(a, b, c, out, mask, n);
#endif
  ClipScalar(a, b, c, out, mask, n, done);
}

}  // namespace expr
