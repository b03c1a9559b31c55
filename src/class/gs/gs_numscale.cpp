// Storage scaling of real ranges and the tabled normal deviate.
#include <cmath>

#include "gs/gs.h"
#include "sys/sys.h"

namespace {

// Lowest stored value and span of the storage range of Char, UShort, Short
// and Long, each without its dummy.
struct StorageRange {
  double low, span;
};
constexpr StorageRange kStorage[4] = {
    {-126.0, 253.0}, {0.0, 65534.0}, {-32766.0, 65533.0}, {-2147483646.0, 4294967293.0}};

// Deviates of the standard normal distribution at 0.5 + 0.005 i, as the
// platform has always tabled them (kept as they stand so that stored
// results stay reproducible).
constexpr float kNormal[101] = {
    0.000f, 0.013f, 0.025f, 0.038f, 0.050f, 0.063f, 0.075f, 0.088f, 0.101f, 0.113f,
    0.126f, 0.138f, 0.151f, 0.164f, 0.176f, 0.189f, 0.202f, 0.215f, 0.228f, 0.240f,
    0.253f, 0.266f, 0.279f, 0.292f, 0.306f, 0.319f, 0.332f, 0.345f, 0.359f, 0.372f,
    0.385f, 0.399f, 0.413f, 0.426f, 0.440f, 0.454f, 0.468f, 0.482f, 0.496f, 0.510f,
    0.524f, 0.539f, 0.553f, 0.568f, 0.583f, 0.598f, 0.613f, 0.628f, 0.643f, 0.659f,
    0.675f, 0.690f, 0.706f, 0.722f, 0.739f, 0.755f, 0.772f, 0.789f, 0.807f, 0.824f,
    0.842f, 0.860f, 0.878f, 0.897f, 0.916f, 0.935f, 0.954f, 0.974f, 0.995f, 1.015f,
    1.037f, 1.058f, 1.081f, 1.103f, 1.127f, 1.151f, 1.175f, 1.200f, 1.226f, 1.253f,
    1.281f, 1.309f, 1.339f, 1.371f, 1.403f, 1.438f, 1.475f, 1.514f, 1.556f, 1.600f,
    1.648f, 1.698f, 1.751f, 1.809f, 1.875f, 1.956f, 2.057f, 2.177f, 2.313f, 2.582f,
    3.000f};

}  // namespace

void BaseMultRange_GS(double lo, double hi, double storedLow, double span, double *base,
                      double *mult) {
  TRACE_FRAME();
  Assert_SYS(base != nullptr);
  Assert_SYS(mult != nullptr);
  *mult = 1.0;
  *base = 0.0;
  double width = std::fabs(hi - lo);
  if (width <= 1.0e-20) {
    *base = lo;
    return;
  }
  *mult = 0.9 * span / width;
  *base = lo - (storedLow + 0.05 * span) / *mult;
}

void BaseMult_GS(double lo, double hi, int16_t type, double *base, double *mult) {
  TRACE_FRAME();
  Assert_SYS(base != nullptr);
  Assert_SYS(mult != nullptr);
  Assert_SYS(type >= 0 && type <= 3);
  BaseMultRange_GS(lo, hi, kStorage[type].low, kStorage[type].span, base, mult);
}

double Norm_GS(double p) {
  TRACE_FRAME();
  if (std::isnan(p)) return p;
  double magnitude = std::fabs(p);
  double z = 3.0;
  if (magnitude < 0.5) z = kNormal[static_cast<int>(200.0 * magnitude + 0.5)];
  return p < 0 ? -z : z;
}
