// The input shapes of the sort benchmarks: one value per element as a
// fraction in [0, 1), from a fixed xorshift sequence, so that every run and
// every benchmark sorts the same data.
#pragma once
#include <cstdint>

namespace sort_shapes {

enum Shape { kRandom, kSorted, kReversed, kOrganPipe, kFewDistinct, kShapes };
inline const char *const kShapeNames[] = {"random", "sorted", "reversed", "organ_pipe", "few_distinct"};

// The shape's value at i of n; state carries the sequence from element to
// element.
inline double Fraction(Shape shape, int32_t i, int32_t n, uint64_t &state) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  switch (shape) {
    case kRandom: return static_cast<double>(state >> 11) * 0x1.0p-53;
    case kSorted: return static_cast<double>(i) / n;
    case kReversed: return 1.0 - static_cast<double>(i + 1) / n;
    case kOrganPipe: return i < n / 2 ? 2.0 * i / n : 2.0 * (n - i) / n - 1e-9;
    case kFewDistinct: return static_cast<double>(state % 8) / 8;
    default: return 0;
  }
}

}  // namespace sort_shapes
