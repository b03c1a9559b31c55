// Significant-digit comparison of doubles.
#include "ipj/ipj_digits.h"

#include "gs/compgs.h"
#include "gs/gs.h"
#include "sys/sys.h"

namespace {

// Mantissa bits that hold a given number of significant decimal digits.
constexpr int32_t kBits[18] = {0, 4, 7, 10, 14, 17, 20, 23, 27, 30, 34, 37, 40, 44, 47, 50, 53, 57};

}  // namespace

bool fCompDouble_IPJ(double a, double b, int32_t digits) {
  Assert_SYS(digits >= 0 && digits <= 17);
  if (digits == 0) return a == b;
  double x = dRoundSignificant_GS(a, digits);
  double y = dRoundSignificant_GS(b, digits);
  ReduceDoubleBits_GS(&x, 1, kBits[digits]);
  ReduceDoubleBits_GS(&y, 1, kBits[digits]);
  return x == y;
}
