// Per-axis sampling tables of band rendering and the per-pixel evaluation
// over them: nearest neighbour, and bilinear in 14-bit fixed point.
//
// Grid positions are computed in double and held within +-2^29 before they
// become integers, so that spans and steps never overflow a long: a
// position that far outside the grid reads missing values either way.
// The fixed-point arithmetic wraps modulo 2^64 on inputs far outside the
// values the tables produce, instead of overflowing.
#include <cmath>
#include <cstdint>

#include "band/band.h"
#include "gs/gs.h"
#include "sys/sys.h"

namespace {

constexpr double kPositionLimit = 536870912.0;  // 2^29

// trunc(value), toward zero, held within the position limit (NaN lies
// before the grid).
int32_t Position(double value) {
  if (!(value > -kPositionLimit)) return -static_cast<int32_t>(kPositionLimit);
  if (value >= kPositionLimit) return static_cast<int32_t>(kPositionLimit);
  return static_cast<int32_t>(value);
}

void CheckAxis(double cell, double step, int32_t n, const int32_t *first, const int32_t *span, const int32_t *steps) {
  Assert_SYS(cell > 0.0 && step > 0.0 && n >= 0);
  Assert_SYS(first != nullptr && span != nullptr && (steps != nullptr || n == 0));
}

inline bool Missing(int32_t value) { return value == kDummy_BAND; }
inline int32_t Mode(const int32_t *p) { return (Missing(p[0]) ? 1 : 0) + (Missing(p[1]) ? 2 : 0); }

inline int64_t Wrap(uint64_t value) { return static_cast<int64_t>(value); }

// The x interpolation, mode known to be 0 to 3.
inline int64_t InterpX(int32_t a, int32_t b, int32_t mode, int32_t f) {
  switch (mode) {
    case 0:
      return Wrap(static_cast<uint64_t>(int64_t{a}) * kFractionOne_BAND +
                  static_cast<uint64_t>(int64_t{b} - a) * static_cast<uint64_t>(int64_t{f}));
    case 1:
      return f >= kFractionOne_BAND / 2 ? int64_t{b} * kFractionOne_BAND : kMarker64_BAND;
    case 2:
      return f < kFractionOne_BAND / 2 ? int64_t{a} * kFractionOne_BAND : kMarker64_BAND;
    default:
      return kMarker64_BAND;
  }
}

// The y interpolation, mode known to be 0 to 3; the low 32 bits of the
// result.
inline int32_t InterpY(int64_t a, int64_t b, int32_t mode, int32_t f) {
  constexpr int64_t kScale = int64_t{kFractionOne_BAND} * kFractionOne_BAND;
  int64_t result;
  switch (mode) {
    case 0: {
      uint64_t d = static_cast<uint64_t>(b) - static_cast<uint64_t>(a);
      // Below the first row centre (negative fraction) a falling
      // difference is taken as its magnitude.
      if (f < 0 && Wrap(d) < 0) d = 0 - d;
      result = Wrap(static_cast<uint64_t>(a) * kFractionOne_BAND + static_cast<uint64_t>(int64_t{f}) * d) / kScale;
      break;
    }
    case 1:
      result = f >= kFractionOne_BAND / 2 ? b / kFractionOne_BAND : kDummy_BAND;
      break;
    case 2:
      result = f < kFractionOne_BAND / 2 ? a / kFractionOne_BAND : kDummy_BAND;
      break;
    default:
      result = kDummy_BAND;
  }
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(result)));
}

}  // namespace

void MakeNearTrigBAND(double origin, double cell, double start, double step, int32_t n, int32_t *first,
                      int32_t *span, int32_t *steps) {
  CheckAxis(cell, step, n, first, span, steps);
  const double edge = origin - cell / 2.0;
  *first = Position((start - edge) / cell);
  int32_t previous = *first;
  double x = start;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t k = Position((x - edge) / cell);
    steps[i] = k - previous;
    previous = k;
    x += step;
  }
  *span = previous - *first + 1;
}

void MakeInterpTrigBAND(double origin, double cell, double start, double step, int32_t n, int32_t *first,
                        int32_t *span, int32_t *steps, int32_t *fractions) {
  CheckAxis(cell, step, n, first, span, steps);
  Assert_SYS(fractions != nullptr || n == 0);
  *first = Position((start - origin) / cell);
  int32_t previous = *first;
  double x = start;
  for (int32_t i = 0; i < n; ++i) {
    const double t = (x - origin) / cell;
    const int32_t k = Position(t);
    steps[i] = k - previous;
    previous = k;
    // Inside the position limit the fraction is t's own; beyond it the
    // sample reads missing values and its fraction does not matter.
    const double fraction = std::isfinite(t) && std::fabs(t) < kPositionLimit ? t - std::trunc(t) : 0.0;
    fractions[i] = lDoubletoLong_GS(fraction * kFractionOne_BAND);
    x += step;
  }
  *span = previous - *first + 2;
}

void EvalNearTrigBAND(const int32_t *steps, int32_t n, const int32_t *src, int32_t *dst) {
  Assert_SYS(n >= 0 && (n == 0 || (steps != nullptr && src != nullptr && dst != nullptr)));
  const int32_t *p = src;
  for (int32_t i = 0; i < n; ++i) {
    p += steps[i];
    dst[i] = *p;
  }
}

void EvalInterpTrigBAND(const int32_t *steps, const int32_t *fractions, int32_t n, const int32_t *src,
                        int64_t *dst) {
  Assert_SYS(n >= 0 &&
             (n == 0 || (steps != nullptr && fractions != nullptr && src != nullptr && dst != nullptr)));
  const int32_t *p = src;
  int32_t mode = n > 0 ? Mode(p) : 0;
  for (int32_t i = 0; i < n; ++i) {
    if (steps[i] != 0) {
      p += steps[i];
      mode = Mode(p);
    }
    dst[i] = InterpX(p[0], p[1], mode, fractions[i]);
  }
}

void Eval2InterpTrigBAND(int32_t fraction, int32_t n, const int64_t *rowA, const int64_t *rowB, int32_t *dst) {
  Assert_SYS(n >= 0 && (n == 0 || (rowA != nullptr && rowB != nullptr && dst != nullptr)));
  for (int32_t i = 0; i < n; ++i) {
    const int32_t mode = (rowA[i] == kMarker64_BAND ? 1 : 0) + (rowB[i] == kMarker64_BAND ? 2 : 0);
    dst[i] = InterpY(rowA[i], rowB[i], mode, fraction);
  }
}

int64_t xInterpXBAND(int32_t a, int32_t b, int32_t mode, int32_t fraction) {
  Assert_SYS(mode >= 0 && mode <= 3);
  return InterpX(a, b, mode, fraction);
}

int32_t lInterpYBAND(int64_t a, int64_t b, int32_t mode, int32_t fraction) {
  Assert_SYS(mode >= 0 && mode <= 3);
  return InterpY(a, b, mode, fraction);
}

void SwapRedBlueBAND(uint32_t *pixels, int32_t groups) {
  Assert_SYS(groups >= 0 && (groups == 0 || pixels != nullptr));
  const int64_t count = int64_t{groups} * 8;
  for (int64_t i = 0; i < count; ++i) {
    const uint32_t v = pixels[i];
    pixels[i] = (v & 0xFF00FF00u) | ((v & 0xFFu) << 16) | ((v >> 16) & 0xFFu);
  }
}
