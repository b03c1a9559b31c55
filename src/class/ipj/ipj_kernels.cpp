// Helpers shared by the projection method units.
#include <cmath>

#include "ipj/ipj.h"

double rWrapAngle_IPJ(double v) {
  constexpr double kTwoPi = 6.283185307179586;
  constexpr double kPi = 3.141592653589793;
  if (v > kTwoPi || v < -kTwoPi) v = std::fmod(v, kTwoPi);
  if (v > kPi) return v - kTwoPi;
  if (v < -kPi) return v + kTwoPi;
  return v;
}
