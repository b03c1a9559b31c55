// The view orientation of a coordinate system: a plan, a section, a depth
// section or a general 3-D frame, kept as a small block and applied
// through a pair of matrix warps (the orientation matrix and its inverse).
// Points are row vectors, so a product A B applies A first.
#include <cmath>
#include <initializer_list>

#include "ap/ap.h"
#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "matrix/matrix.h"
#include "sys/sys.h"
#include "trace.h"
#include "warp/warp.h"

namespace {

constexpr double kDummy = kDummy_IPJ;

void DestroyOrientWarps(IPJ *ipj) {
  if (ipj->orientForward) Destr_WARP(ipj->orientForward);
  if (ipj->orientReverse) Destr_WARP(ipj->orientReverse);
  ipj->orientForward = ipj->orientReverse = nullptr;
}

// Strictly inside -360..360; a NaN is outside.
bool InTurn(double angle) { return angle > -360.0 && angle < 360.0; }
bool InSwing(double swing) { return swing > -90.0 && swing < 90.0; }

int16_t AngleError(IPJ *ipj, int16_t number, const char *function, double angle) {
  RegistErr_AP(ipj->ap, number, function);
  SetParmR_AP(ipj->ap, "%1", angle);
  return 1;
}

bool RefuseAngle(IPJ *ipj, int16_t number, double angle) {
  AngleError(ipj, number, "sSetOrientationIPJ", angle);
  return false;
}

// A stored double as a whole number: rounded half away from zero (or
// truncated), 0 for the dummy and for what no int32 holds.
int32_t WholeNumber(double value, bool round) {
  if (value == kDummy || !std::isfinite(value) || std::fabs(value) > 2147483647.0) return 0;
  return static_cast<int32_t>(round ? std::round(value) : std::trunc(value));
}

// result = result m (m applied after what result already does).
void Then(MATRIX *result, const MATRIX &m) {
  MATRIX product;
  Multiply_MATRIX(result, &m, &product);
  *result = product;
}

MATRIX Translation(double tx, double ty, double tz) {
  MATRIX m;
  SetTran_MATRIX(&m, tx, ty, tz);
  return m;
}

MATRIX Rotation(double rx, double ry, double rz) {
  MATRIX m;
  SetRotation_MATRIX(&m, rx, ry, rz);
  return m;
}

MATRIX Scale(double sx, double sy, double sz) {
  MATRIX m;
  SetScale_MATRIX(&m, sx, sy, sz);
  return m;
}

// The vertical plane: (x, y, z) to (x, -z, y).
MATRIX Vertical() {
  MATRIX m;
  SetEmpty_MATRIX(&m);
  m.m[1][1] = 0.0;
  m.m[1][2] = 1.0;
  m.m[2][1] = -1.0;
  m.m[2][2] = 0.0;
  return m;
}

// The section shear: z' = z - y tan(swing).
MATRIX Shear(double swing) {
  MATRIX m;
  SetEmpty_MATRIX(&m);
  m.m[1][2] = -std::tan(std::acos(-1.0) * swing * 0.005555555555555556);
  return m;
}

MATRIX DepthFlip() {
  MATRIX m;
  SetEmpty_MATRIX(&m);
  m.m[1][1] = -1.0;
  return m;
}

// The rotation of a 3-D frame: single-axis rotations in the order named by
// the order code when asked for, else the combined rotation.
MATRIX Rotation3D(double rx, double ry, double rz, bool ordered, int32_t order) {
  // Axes (0 X, 1 Y, 2 Z) of orders XYZ, XZY, YXZ, YZX, ZXY and ZYX.
  static constexpr int32_t kAxes[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  if (!ordered || order < IPJ_ORIENT_ORDER_XYZ || order > IPJ_ORIENT_ORDER_ZYX) return Rotation(rx, ry, rz);
  const MATRIX single[3] = {Rotation(rx, 0, 0), Rotation(0, ry, 0), Rotation(0, 0, rz)};
  MATRIX result;
  SetEmpty_MATRIX(&result);
  for (int32_t axis : kAxes[order - 1]) Then(&result, single[axis]);
  return result;
}

void ResetBlock(IPJ_ORIENTATION *o) {
  o->type = IPJ_ORIENT_DEFAULT;
  for (double &p : o->parameters) p = kDummy;
}

IPJ_ORIENTATION Block(int32_t type, double xo, double yo, double zo, std::initializer_list<double> used) {
  IPJ_ORIENTATION o{};
  o.type = type;
  o.xo = xo;
  o.yo = yo;
  o.zo = zo;
  for (double &p : o.parameters) p = kDummy;
  int32_t i = 0;
  for (double v : used) o.parameters[i++] = v;
  return o;
}

// The matrix of a block and the parameters to keep; false with the error
// registered for an angle out of range.
bool Compose(IPJ *ipj, const IPJ_ORIENTATION &b, MATRIX *m, IPJ_ORIENTATION *kept) {
  const double *p = b.parameters;
  *kept = b;
  for (double &v : kept->parameters) v = kDummy;
  SetEmpty_MATRIX(m);
  switch (b.type) {
    case IPJ_ORIENT_PLAN:
      if (!InTurn(p[0])) return RefuseAngle(ipj, 21774, p[0]);
      Then(m, Translation(-b.xo, -b.yo, b.zo));
      Then(m, Rotation(0, 0, p[0]));
      Then(m, Translation(b.xo, b.yo, 0));
      kept->parameters[0] = p[0];
      return true;
    case IPJ_ORIENT_SECTION:
    case IPJ_ORIENT_SECTION_NORMAL:
      if (!InTurn(p[0])) return RefuseAngle(ipj, 21770, p[0]);
      if (!InSwing(p[1])) return RefuseAngle(ipj, 21768, p[1]);
      Then(m, b.type == IPJ_ORIENT_SECTION ? Shear(p[1]) : Rotation(p[1], 0, 0));
      Then(m, Rotation(0, 90.0 - p[0], 0));
      Then(m, Vertical());
      Then(m, Translation(b.xo, b.yo, b.zo));
      kept->parameters[0] = p[0];
      kept->parameters[1] = p[1];
      return true;
    case IPJ_ORIENT_DEPTH_SECTION:
      Then(m, DepthFlip());
      Then(m, Translation(0, b.zo, 0));
      kept->xo = kept->yo = 0.0;
      return true;
    case IPJ_ORIENT_3D: {
      const int32_t flags = WholeNumber(p[6], true);
      for (int32_t i = 0; i < 3; ++i)
        if (!InTurn(p[i])) return RefuseAngle(ipj, 21775, p[i]);
      const bool ordered = (flags & kOrient3DOrderRotations_IPJ) != 0;
      const int32_t order = ordered ? WholeNumber(p[7], false) : 0;
      MATRIX rotation = Rotation3D(p[0], p[1], p[2], ordered, order);
      if (flags & kOrient3DInvertAngles_IPJ) {
        MATRIX inverse;
        if (sInvert_MATRIX(&rotation, &inverse) == 0) rotation = inverse;
      }
      Then(m, Scale(p[3], p[4], p[5]));
      Then(m, rotation);
      Then(m, Translation(b.xo, b.yo, b.zo));
      if (flags & kOrient3DInvertZ_IPJ) Then(m, Scale(1, 1, -1));
      for (int32_t i = 0; i < 7; ++i) kept->parameters[i] = p[i];
      kept->parameters[7] = order;
      return true;
    }
    default:
      return false;
  }
}

// The inverse of a scale-and-shift matrix is taken from its diagonal
// without a test for a zero scale; a view that cannot be undone shows as
// elements that are not finite.
bool Finite(const MATRIX &m) {
  for (const auto &row : m.m)
    for (double v : row)
      if (!std::isfinite(v)) return false;
  return true;
}

int16_t ApplyOrientWarp(WARP *warp, double *x, double *y, double *z, int32_t n) {
  if (!warp) return 0;
  return sConvertArrayXYZ_WARP(warp, x, y, z, n) != 0 ? 1 : 0;
}

}  // namespace

int16_t sSetOrientationIPJ(IPJ *ipj, const IPJ_ORIENTATION *orientation) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  Assert_SYS(orientation != nullptr);
  const IPJ_ORIENTATION b = *orientation;  // the caller may pass the object's own block
  DestroyOrientWarps(ipj);
  ResetBlock(&ipj->orientation);
  MATRIX m;
  IPJ_ORIENTATION kept;
  int16_t status = 0;
  if (Compose(ipj, b, &m, &kept)) {
    if (sAddOrientationMatrixWarpIPJ(ipj, &m) != 0)
      status = 1;
    else
      ipj->orientation = kept;
  }
  RefreshIPJ(ipj);
  return status;
}

int16_t sSetPlanView_IPJ(IPJ *ipj, double xo, double yo, double zo, double rotation) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  int16_t refused = 0;
  if (!InTurn(rotation)) refused = AngleError(ipj, 21774, "sSetPlanView_IPJ", rotation);
  const IPJ_ORIENTATION b = Block(IPJ_ORIENT_PLAN, xo, yo, zo, {rotation});
  return (sSetOrientationIPJ(ipj, &b) != 0 || refused) ? 1 : 0;
}

namespace {

int16_t SetSection(IPJ *ipj, int32_t type, const char *function, double xo, double yo, double zo, double azimuth,
                   double swing) {
  int16_t refused = 0;
  if (!InTurn(azimuth)) refused = AngleError(ipj, 21770, function, azimuth);
  if (!InSwing(swing)) refused = AngleError(ipj, 21768, function, swing);
  const IPJ_ORIENTATION b = Block(type, xo, yo, zo, {azimuth, swing});
  return (sSetOrientationIPJ(ipj, &b) != 0 || refused) ? 1 : 0;
}

}  // namespace

int16_t sSetSectionView_IPJ(IPJ *ipj, double xo, double yo, double zo, double azimuth, double swing) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  return SetSection(ipj, IPJ_ORIENT_SECTION, "sSetSectionView_IPJ", xo, yo, zo, azimuth, swing);
}

int16_t sSetNormalSectionView_IPJ(IPJ *ipj, double xo, double yo, double zo, double azimuth, double swing) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  return SetSection(ipj, IPJ_ORIENT_SECTION_NORMAL, "sSetNormalSectionView_IPJ", xo, yo, zo, azimuth, swing);
}

int16_t sSet3DView_IPJ(IPJ *ipj, double xo, double yo, double zo, double rx, double ry, double rz, double sx,
                       double sy, double sz, int32_t order, int32_t flags) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  int16_t refused = 0;
  for (double angle : {rx, ry, rz})
    if (!InTurn(angle)) refused = AngleError(ipj, 21775, "sSet3DView_IPJ", angle);
  const IPJ_ORIENTATION b = Block(IPJ_ORIENT_3D, xo, yo, zo,
                                  {rx, ry, rz, sx, sy, sz, static_cast<double>(flags), static_cast<double>(order)});
  return (sSetOrientationIPJ(ipj, &b) != 0 || refused) ? 1 : 0;
}

int16_t sSetDepthSectionView_IPJ(IPJ *ipj, double zo) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  const IPJ_ORIENTATION b = Block(IPJ_ORIENT_DEPTH_SECTION, 0.0, 0.0, zo, {});
  return sSetOrientationIPJ(ipj, &b) != 0 ? 1 : 0;
}

// The coordinate warps are held aside while the object is re-optimised, so
// that emptying a system of the unknown method cannot lose them and the
// stored CRC is that of the system without them.
int16_t sClearOrientWarp_IPJ(IPJ *ipj) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  WARP *forward = ipj->forward, *reverse = ipj->reverse;
  ipj->forward = ipj->reverse = nullptr;
  DestroyOrientWarps(ipj);
  ResetBlock(&ipj->orientation);
  ipj->orientation.xo = ipj->orientation.yo = ipj->orientation.zo = 0.0;
  OptmIPJ(ipj);
  ipj->forward = forward;
  ipj->reverse = reverse;
  return 0;
}

int16_t sAddOrientationMatrixWarpIPJ(IPJ *ipj, const MATRIX *m) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  Assert_SYS(m != nullptr);
  DestroyOrientWarps(ipj);
  ipj->orientForward = hCreatMatrix_WARP(ipj->ap, m);
  MATRIX inverse;
  if (ipj->orientForward && sInvert_MATRIX(m, &inverse) == 0 && Finite(inverse))
    ipj->orientReverse = hCreatMatrix_WARP(ipj->ap, &inverse);
  if (!ipj->orientForward || !ipj->orientReverse) {
    DestroyOrientWarps(ipj);
    return 1;
  }
  return 0;
}

int16_t sConvertOrientWarpForArray_IPJ(IPJ *ipj, double *x, double *y, double *z, int32_t n) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  Assert_SYS(x != nullptr && y != nullptr);
  return ApplyOrientWarp(ipj->orientForward, x, y, z, n);
}

int16_t sConvertOrientWarpRevArray_IPJ(IPJ *ipj, double *x, double *y, double *z, int32_t n) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  Assert_SYS(x != nullptr && y != nullptr);
  return ApplyOrientWarp(ipj->orientReverse, x, y, z, n);
}
