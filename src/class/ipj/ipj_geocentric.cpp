// Geocentric conversions of a coordinate system (geographic degrees and
// height to Cartesian metres on its ellipsoid, with its local datum
// transform) and the application of its coordinate warps.  The datum stage
// of a transform between systems runs through here, so the array forms
// keep the per-point work free of frames and checks.
#include <cmath>

#include "ap/ap.h"
#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "sys/sys.h"
#include "trace.h"
#include "warp/warp.h"

namespace {

constexpr double kDummy = kDummy_IPJ;
constexpr double kToRadians = 0.01745329251993791;
constexpr double kToDegrees = 57.2957795131;
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kThreeHalfPi = 4.71238898038469;
constexpr double kWgs84Radius = 6378137.0;
constexpr double kWgs84Eccentricity = 0.08181919084;
constexpr int kMaxIterations = 101;

bool AnyDummy(double x, double y, double z) { return x == kDummy || y == kDummy || z == kDummy; }

// A dummy ellipsoid becomes WGS 84's, in the object, so that later
// conversions and the caller see the values used.
void DefaultEllipsoid(IPJ *ipj) {
  if (ipj->def.Radius == kDummy || ipj->def.Eccentricity == kDummy) {
    ipj->def.Radius = kWgs84Radius;
    ipj->def.Eccentricity = kWgs84Eccentricity;
  }
}

// The scale of the local datum transform: 1.0, 0.0 and the dummy all mean
// none (a dummy would otherwise throw the points to 1e32).
bool HasScale(double scale) { return scale != 1.0 && scale != 0.0 && scale != kDummy && std::isfinite(scale); }

void ApplyTransform(const IPJ *ipj, double *x, double *y, double *z) {
  const IPJDEF &d = ipj->def;
  if (ipj->rotation) RotateSmallIPJ(x, y, z, d.Rx, d.Ry, d.Rz);
  if (ipj->shift) {
    if (HasScale(d.ScaleAdjust)) {
      *x *= d.ScaleAdjust;
      *y *= d.ScaleAdjust;
      *z *= d.ScaleAdjust;
    }
    *x += d.Dx;
    *y += d.Dy;
    *z += d.Dz;
  }
}

void RemoveTransform(const IPJ *ipj, double *x, double *y, double *z) {
  const IPJDEF &d = ipj->def;
  if (ipj->shift) {
    *x -= d.Dx;
    *y -= d.Dy;
    *z -= d.Dz;
    if (HasScale(d.ScaleAdjust)) {
      *x /= d.ScaleAdjust;
      *y /= d.ScaleAdjust;
      *z /= d.ScaleAdjust;
    }
  }
  if (ipj->rotation) RotateSmallIPJ(x, y, z, -d.Rx, -d.Ry, -d.Rz);
}

int16_t ToCartesian(IPJ *ipj, double *x, double *y, double *z, int16_t shift) {
  if (AnyDummy(*x, *y, *z)) {
    if (ipj->prepared != 0) *x = *y = *z = kDummy;
    return 0;
  }
  *x *= kToRadians;
  *y *= kToRadians;
  DefaultEllipsoid(ipj);
  const double e = ipj->def.Eccentricity;
  GeodToCartIPJ(x, y, z, ipj->def.Radius, e * e);
  if (shift) ApplyTransform(ipj, x, y, z);
  return 0;
}

int16_t ToGeographic(IPJ *ipj, double *x, double *y, double *z, int16_t shift) {
  if (AnyDummy(*x, *y, *z)) {
    if (ipj->prepared != 0) *x = *y = *z = kDummy;
    return 0;
  }
  if (shift) RemoveTransform(ipj, x, y, z);
  DefaultEllipsoid(ipj);
  if (std::hypot(*x, *y) == 0.0) {
    RegistErr_AP(ipj->ap, 21762, "sXYZ2LL_IPJ");
    return 1;
  }
  const double e = ipj->def.Eccentricity;
  if (Cart2LLIPJ(x, y, z, ipj->def.Radius, e * e) != 0) return 1;
  if (!std::isfinite(*x) || !std::isfinite(*y) || !std::isfinite(*z)) {
    *x = *y = *z = kDummy;
  } else {
    *x *= kToDegrees;
    *y *= kToDegrees;
  }
  return 0;
}

void AssertPoint(const IPJ *ipj, const double *x, const double *y, const double *z) {
  AssertIPJ(ipj);
  Assert_SYS(x != nullptr && y != nullptr && z != nullptr);
}

}  // namespace

void GeodToCartIPJ(double *x, double *y, double *z, double a, double e2) {
  const double L = *x, B = *y, h = *z;
  const double sinB = std::sin(B), cosB = std::cos(B);
  const double N = a / std::sqrt(1.0 - e2 * sinB * sinB);
  *x = (N + h) * cosB * std::cos(L);
  *y = (N + h) * cosB * std::sin(L);
  *z = (N * (1.0 - e2) + h) * sinB;
}

void RotateSmallIPJ(double *x, double *y, double *z, double rx, double ry, double rz) {
  const double X = *x, Y = *y, Z = *z;
  *x = X - Y * rz + Z * ry;
  *y = Y - Z * rx + X * rz;
  *z = Z - X * ry + Y * rx;
}

double rAngleOfIPJ(double x, double y) {
  if (x == 0.0) {
    if (y == 0.0) return 0.0;
    return y > 0.0 ? kHalfPi : kThreeHalfPi;
  }
  const double t = y / x;
  if (x > 0.0) return y >= 0.0 ? std::atan(t) : kTwoPi - std::atan(-t);
  return y >= 0.0 ? kPi - std::atan(-t) : kPi + std::atan(t);
}

int16_t Cart2LLIPJ(double *x, double *y, double *z, double a, double e2) {
  const double X = *x, Y = *y, Z = *z;
  const double p = std::sqrt(X * X + Y * Y);
  double L = rAngleOfIPJ(X, Y);
  if (p == 0.0) {
    ProgrammingError_SYS(__FILE__, __LINE__);
    return 1;
  }
  const double t = Z / p;
  double h = std::sqrt(X * X + Y * Y + Z * Z) - a;
  // Each latitude is the arc tangent of u; its sine and cosine are taken
  // from u (B lies within +-90 degrees, so the cosine is positive), which
  // spares a sine and a cosine per step.
  double u = t / (1.0 - a * e2 / (h + a));
  double B = std::atan(u);
  double nextB = B, nextH = h;
  for (int i = 0; i < kMaxIterations; ++i) {
    const double cosB = 1.0 / std::sqrt(1.0 + u * u), sinB = u * cosB;
    const double N = a / std::sqrt(1.0 - e2 * sinB * sinB);
    // The height from the horizontal distance loses centimetres within a
    // metre of the poles, where cos B vanishes; above 45 degrees it comes
    // from Z instead, which gives the same height where both are exact.
    nextH = std::fabs(cosB) >= std::fabs(sinB) ? p / cosB - N : Z / sinB - N * (1.0 - e2);
    u = t / (1.0 - N * e2 / (N + nextH));
    nextB = std::atan(u);
    if (std::fabs(B - nextB) <= 1e-7 && std::fabs(h - nextH) <= 0.0001) break;
    B = nextB;
    h = nextH;
  }
  if (L > kPi) L -= kTwoPi;
  *x = L;
  *y = nextB;
  *z = nextH;
  return 0;
}

int16_t sLL2XYZ_IPJ(IPJ *ipj, double *x, double *y, double *z, int16_t shift) {
  TRACE_FRAME();
  AssertPoint(ipj, x, y, z);
  return ToCartesian(ipj, x, y, z, shift);
}

int16_t sXYZ2LL_IPJ(IPJ *ipj, double *x, double *y, double *z, int16_t shift) {
  TRACE_FRAME();
  AssertPoint(ipj, x, y, z);
  return ToGeographic(ipj, x, y, z, shift);
}

int16_t sLL2XYZArray_IPJ(IPJ *ipj, double *x, double *y, double *z, int32_t n, int16_t shift) {
  TRACE_FRAME();
  AssertPoint(ipj, x, y, z);
  for (int32_t i = 0; i < n; ++i)
    if (ToCartesian(ipj, x + i, y + i, z + i, shift) != 0) return 1;
  return 0;
}

int16_t sXYZ2LLArray_IPJ(IPJ *ipj, double *x, double *y, double *z, int32_t n, int16_t shift) {
  TRACE_FRAME();
  AssertPoint(ipj, x, y, z);
  for (int32_t i = 0; i < n; ++i)
    if (ToGeographic(ipj, x + i, y + i, z + i, shift) != 0) return 1;
  return 0;
}

int16_t sConvertWarpFor_IPJ(IPJ *ipj, double *x, double *y, double *z) {
  TRACE_FRAME();
  AssertPoint(ipj, x, y, z);
  if (*x == kDummy || *y == kDummy) {
    *x = *y = *z = kDummy;
    return 0;
  }
  if (ipj->forward && sConvertXYZ_WARP(ipj->forward, x, y, z) != 0) return 1;
  return 0;
}

int16_t sConvertWarpArrayFor_IPJ(IPJ *ipj, double *x, double *y, double *z, int32_t n) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  Assert_SYS(x != nullptr && y != nullptr);
  if (ipj->forward && sConvertArrayXYZ_WARP(ipj->forward, x, y, z, n) != 0) return 1;
  return 0;
}

int16_t sConvertWarpArrayRev_IPJ(IPJ *ipj, double *x, double *y, double *z, int32_t n) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  Assert_SYS(x != nullptr && y != nullptr);
  if (!ipj->reverse) return 0;
  // A logarithmic warp is undone exactly by its own inverse.
  if (ipj->forward && eType_WARP(ipj->forward) == warp_type::LOG)
    return sInvertArrayXYZ_WARP(ipj->forward, x, y, z, n) != 0 ? 1 : 0;
  return sConvertArrayXYZ_WARP(ipj->reverse, x, y, z, n) != 0 ? 1 : 0;
}
