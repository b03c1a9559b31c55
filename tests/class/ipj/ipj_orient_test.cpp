// View orientations of a coordinate system: each type's warps checked on
// points whose images follow from the geometry of the view, the angle
// limits of the block setter and of the view setters, the 3-D flags and
// rotation orders, and the removal of the orientation.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "../ply/ply_fixture.h"
#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "matrix/matrix.h"
#include "warp/warp.h"

namespace {

constexpr double kDummy = -1.0e32;
using Point = std::array<double, 3>;

class OrientationTest : public PolygonTest {
protected:
  void TearDown() override {
    for (IPJ *ipj : made_) Destr_IPJ(ipj);
    PolygonTest::TearDown();
  }
  IPJ *New() {
    IPJ *ipj = hCreat_IPJ(ap_);
    EXPECT_NE(ipj, nullptr);
    made_.push_back(ipj);
    return ipj;
  }
  static IPJ_ORIENTATION Orientation(IPJ *ipj) {
    IPJ_ORIENTATION o;
    EXPECT_EQ(sGetOrientation_IPJ(ipj, &o), 0);
    return o;
  }
  static IPJ_ORIENTATION Block(int32_t type, double xo, double yo, double zo, std::vector<double> parameters) {
    IPJ_ORIENTATION o{};
    o.type = type;
    o.xo = xo, o.yo = yo, o.zo = zo;
    for (int i = 0; i < 8; ++i) o.parameters[i] = i < static_cast<int>(parameters.size()) ? parameters[i] : kDummy;
    return o;
  }
  static Point Forward(IPJ *ipj, Point p) {
    EXPECT_EQ(sConvertOrientWarpForArray_IPJ(ipj, &p[0], &p[1], &p[2], 1), 0);
    return p;
  }
  static Point Reverse(IPJ *ipj, Point p) {
    EXPECT_EQ(sConvertOrientWarpRevArray_IPJ(ipj, &p[0], &p[1], &p[2], 1), 0);
    return p;
  }
  static void ExpectNear(const Point &a, const Point &b, double tolerance = 1e-9) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << "coordinate " << i;
  }
  // No orientation: DEFAULT, no warps, every parameter the dummy.
  static void ExpectNone(IPJ *ipj) {
    IPJ_ORIENTATION o = Orientation(ipj);
    EXPECT_EQ(o.type, IPJ_ORIENT_DEFAULT);
    for (double p : o.parameters) EXPECT_EQ(p, kDummy);
    EXPECT_EQ(fHasOrientWarp_IPJ(ipj), 0);
    Point p = {1, 2, 3};
    ExpectNear(Forward(ipj, p), p, 0);
  }
  std::vector<IPJ *> made_;
};

const std::vector<Point> kProbes = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {123.5, -45.25, 1000.0}};

TEST_F(OrientationTest, PlanWithoutRotationMapsEveryPointToItself) {
  IPJ *ipj = New();
  ASSERT_EQ(sSetPlanView_IPJ(ipj, 100, 200, 0, 0), 0);
  EXPECT_EQ(fHasOrientWarp_IPJ(ipj), 1);
  for (const Point &p : kProbes) ExpectNear(Forward(ipj, p), p);
  IPJ_ORIENTATION o = Orientation(ipj);
  EXPECT_EQ(o.type, IPJ_ORIENT_PLAN);
  EXPECT_EQ(o.xo, 100.0);
  EXPECT_EQ(o.yo, 200.0);
  EXPECT_EQ(o.parameters[0], 0.0);
  EXPECT_EQ(o.parameters[1], kDummy);
}

// A plan turns about its origin: the origin stays, and a point one unit
// away stays one unit away, turned by the rotation.
TEST_F(OrientationTest, PlanTurnsAboutItsOrigin) {
  for (double rotation : {30.0, -90.0, 359.0}) {
    SCOPED_TRACE(rotation);
    IPJ *ipj = New();
    ASSERT_EQ(sSetPlanView_IPJ(ipj, 100, 200, 0, rotation), 0);
    ExpectNear(Forward(ipj, {100, 200, 0}), {100, 200, 0});
    Point p = Forward(ipj, {101, 200, 0});
    EXPECT_NEAR(std::hypot(p[0] - 100, p[1] - 200), 1.0, 1e-12);
    // By the rotation, in one sense or the other.
    double turned = std::atan2(p[1] - 200, p[0] - 100) * 180.0 / 3.141592653589793;
    EXPECT_NEAR(std::min(std::fabs(std::remainder(turned - rotation, 360.0)),
                         std::fabs(std::remainder(turned + rotation, 360.0))),
                0.0, 1e-9);
    for (const Point &q : kProbes) ExpectNear(Reverse(ipj, Forward(ipj, q)), q, 1e-9);
  }
}

TEST_F(OrientationTest, DepthSectionFlipsAboutTheReferenceElevation) {
  IPJ *ipj = New();
  ASSERT_EQ(sSetDepthSectionView_IPJ(ipj, 1000), 0);
  for (const Point &p : kProbes) ExpectNear(Forward(ipj, p), {p[0], 1000 - p[1], p[2]});
  for (const Point &p : kProbes) ExpectNear(Reverse(ipj, p), {p[0], 1000 - p[1], p[2]});
  IPJ_ORIENTATION o = Orientation(ipj);
  EXPECT_EQ(o.type, IPJ_ORIENT_DEPTH_SECTION);
  EXPECT_EQ(o.xo, 0.0);
  EXPECT_EQ(o.yo, 0.0);
  EXPECT_EQ(o.zo, 1000.0);
  // The block setter puts the origin's X and Y at 0 whatever was given.
  IPJ_ORIENTATION b = Block(IPJ_ORIENT_DEPTH_SECTION, 5, 6, 50, {});
  ASSERT_EQ(sSetOrientationIPJ(ipj, &b), 0);
  o = Orientation(ipj);
  EXPECT_EQ(o.xo, 0.0);
  EXPECT_EQ(o.zo, 50.0);
}

// A vertical section: view X runs along the section line, view Y upwards;
// the view plane's normal (view Z) stays horizontal.
TEST_F(OrientationTest, SectionsStandVerticallyAlongTheirLine) {
  for (double azimuth : {0.0, 30.0, 90.0, -135.0}) {
    for (auto setter : {sSetSectionView_IPJ, sSetNormalSectionView_IPJ}) {
      SCOPED_TRACE(azimuth);
      IPJ *ipj = New();
      ASSERT_EQ(setter(ipj, 10, 20, 30, azimuth, 0.0), 0);
      ExpectNear(Forward(ipj, {0, 0, 0}), {10, 20, 30});
      Point along = Forward(ipj, {1, 0, 0});
      EXPECT_NEAR(along[2], 30.0, 1e-12);
      EXPECT_NEAR(std::hypot(along[0] - 10, along[1] - 20), 1.0, 1e-12);
      // Parallel or opposite to the azimuth (clockwise from north).
      double a = azimuth * 3.141592653589793 / 180.0;
      EXPECT_NEAR(std::fabs((along[0] - 10) * std::sin(a) + (along[1] - 20) * std::cos(a)), 1.0, 1e-12);
      ExpectNear(Forward(ipj, {0, 1, 0}), {10, 20, 31});
      Point normal = Forward(ipj, {0, 0, 1});
      EXPECT_NEAR(normal[2], 30.0, 1e-12);
      for (const Point &q : kProbes) ExpectNear(Reverse(ipj, Forward(ipj, q)), q, 1e-9);
    }
  }
}

// A swing tilts a section: the shear keeps view X, the normal section
// turns the plane about view X.
TEST_F(OrientationTest, SwingTiltsTheSection) {
  IPJ *shear = New();
  ASSERT_EQ(sSetSectionView_IPJ(shear, 0, 0, 0, 90, 45), 0);
  IPJ *normal = New();
  ASSERT_EQ(sSetNormalSectionView_IPJ(normal, 0, 0, 0, 90, 45), 0);
  IPJ *upright = New();
  ASSERT_EQ(sSetSectionView_IPJ(upright, 0, 0, 0, 90, 0), 0);
  // View X is untouched by either tilt.
  ExpectNear(Forward(shear, {1, 0, 0}), Forward(upright, {1, 0, 0}));
  ExpectNear(Forward(normal, {1, 0, 0}), Forward(upright, {1, 0, 0}));
  // The shear moves view Z by tan(swing) per unit of view Y; the rotation
  // keeps lengths.
  Point sheared = Forward(shear, {0, 1, 0});
  Point plain = Forward(upright, {0, 1, 0});
  Point out = Forward(upright, {0, 0, 1});
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(sheared[i], plain[i] - out[i], 1e-12);
  Point turned = Forward(normal, {0, 1, 0});
  EXPECT_NEAR(std::hypot(std::hypot(turned[0], turned[1]), turned[2]), 1.0, 1e-12);
  EXPECT_NEAR(turned[2], std::cos(3.141592653589793 / 4), 1e-12);
}

// Angle limits.  Block setter: the error record only, status 0, no
// orientation.  View setters: their own check as well, status 1; the limits
// are the block setter's, so that nothing they accept is refused later.
TEST_F(OrientationTest, AnglesOutOfRangeLeaveNoOrientation) {
  struct Case {
    const char *name;
    IPJ_ORIENTATION block;
    int16_t error;
    const char *value;
  };
  const Case cases[] = {
      {"plan 360", Block(IPJ_ORIENT_PLAN, 1, 2, 3, {360}), 21774, "360"},
      {"plan -360", Block(IPJ_ORIENT_PLAN, 1, 2, 3, {-360}), 21774, "-360"},
      {"section azimuth", Block(IPJ_ORIENT_SECTION, 1, 2, 3, {400, 0}), 21770, "400"},
      {"section swing 90", Block(IPJ_ORIENT_SECTION, 1, 2, 3, {10, 90}), 21768, "90"},
      {"normal section swing -90", Block(IPJ_ORIENT_SECTION_NORMAL, 1, 2, 3, {10, -90}), 21768, "-90"},
      {"3d third angle", Block(IPJ_ORIENT_3D, 1, 2, 3, {0, 10, -720, 1, 1, 1}), 21775, "-720"},
      {"plan NaN", Block(IPJ_ORIENT_PLAN, 1, 2, 3, {NAN}), 21774, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    IPJ *ipj = New();
    ASSERT_EQ(sSetPlanView_IPJ(ipj, 0, 0, 0, 10), 0);
    sClearErrTo_AP(ap_, 0);
    EXPECT_EQ(sSetOrientationIPJ(ipj, &c.block), 0);
    EXPECT_EQ(sNumErrors_AP(ap_), 1);
    EXPECT_EQ(LastError(), c.error);
    if (c.value) {
      EXPECT_EQ(LastParm("%1"), c.value);
    }
    ExpectNone(ipj);
    // The origin is not reset by a refused block.
    EXPECT_EQ(Orientation(ipj).xo, 0.0);
  }
  IPJ *ipj = New();
  sClearErrTo_AP(ap_, 0);
  EXPECT_EQ(sSetPlanView_IPJ(ipj, 0, 0, 0, 360), 1);
  EXPECT_EQ(sNumErrors_AP(ap_), 2);  // the setter's and the block setter's
  EXPECT_EQ(LastError(), 21774);
  ExpectNone(ipj);
  sClearErrTo_AP(ap_, 0);
  EXPECT_EQ(sSetSectionView_IPJ(ipj, 0, 0, 0, 0, 90), 1);
  EXPECT_EQ(sNumErrors_AP(ap_), 2);  // the setter's and the block setter's
  EXPECT_EQ(LastError(), 21768);
  EXPECT_EQ(LastParm("%1"), "90");
  ExpectNone(ipj);
  sClearErrTo_AP(ap_, 0);
  EXPECT_EQ(sSetNormalSectionView_IPJ(ipj, 0, 0, 0, -360, 0), 1);
  EXPECT_EQ(sNumErrors_AP(ap_), 2);  // the setter's and the block setter's
  EXPECT_EQ(LastError(), 21770);
  ExpectNone(ipj);
  sClearErrTo_AP(ap_, 0);
  EXPECT_EQ(sSet3DView_IPJ(ipj, 0, 0, 0, 0, 361, 0, 1, 1, 1, 0, 0), 1);
  EXPECT_EQ(sNumErrors_AP(ap_), 2);  // the setter's and the block setter's
  EXPECT_EQ(LastError(), 21775);
  EXPECT_EQ(LastParm("%1"), "361");
  ExpectNone(ipj);
  EXPECT_EQ(Message(), "Invalid angle for 3d orientation: 361. Angle must be in the range -360 > angle > 360.");
}

// The 3-D frame: scale, then rotation, then the origin; flag 2 reflects Z
// at the end, flag 1 turns the other way, flag 4 takes the single-axis
// rotations in the order given.
TEST_F(OrientationTest, ThreeDimensionalFrames) {
  IPJ *plain = New();
  ASSERT_EQ(sSet3DView_IPJ(plain, 1, 2, 3, 0, 0, 0, 2, 3, 4, 0, 0), 0);
  ExpectNear(Forward(plain, {1, 1, 1}), {3, 5, 7});
  IPJ *flipped = New();
  ASSERT_EQ(sSet3DView_IPJ(flipped, 1, 2, 3, 0, 0, 0, 1, 1, 1, 0, kOrient3DInvertZ_IPJ), 0);
  ExpectNear(Forward(flipped, {1, 1, 1}), {2, 3, -4});

  // Turning with flag 1 undoes turning without it.
  IPJ *turned = New();
  ASSERT_EQ(sSet3DView_IPJ(turned, 0, 0, 0, 10, 20, 30, 1, 1, 1, 0, 0), 0);
  IPJ *inverted = New();
  ASSERT_EQ(sSet3DView_IPJ(inverted, 0, 0, 0, 10, 20, 30, 1, 1, 1, 0, kOrient3DInvertAngles_IPJ), 0);
  for (const Point &p : kProbes) ExpectNear(Forward(inverted, Forward(turned, p)), p, 1e-9);

  // Ordered rotations equal the single-axis frames applied one after the
  // other.
  const double angles[3] = {10, 20, 30};
  IPJ *axis[3];
  for (int i = 0; i < 3; ++i) {
    axis[i] = New();
    ASSERT_EQ(sSet3DView_IPJ(axis[i], 0, 0, 0, i == 0 ? angles[0] : 0, i == 1 ? angles[1] : 0,
                             i == 2 ? angles[2] : 0, 1, 1, 1, 0, 0),
              0);
  }
  const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  for (int32_t k = 1; k <= 6; ++k) {
    SCOPED_TRACE(k);
    IPJ *ordered = New();
    ASSERT_EQ(sSet3DView_IPJ(ordered, 0, 0, 0, 10, 20, 30, 1, 1, 1, k, kOrient3DOrderRotations_IPJ), 0);
    EXPECT_EQ(Orientation(ordered).parameters[7], k);
    for (const Point &p : kProbes) {
      Point q = p;
      for (int axisIndex : orders[k - 1]) q = Forward(axis[axisIndex], q);
      ExpectNear(Forward(ordered, p), q, 1e-9);
    }
  }
  // Without flag 4 the order is not used, and not kept.
  IPJ *unordered = New();
  ASSERT_EQ(sSet3DView_IPJ(unordered, 0, 0, 0, 10, 20, 30, 1, 1, 1, 3, 0), 0);
  IPJ_ORIENTATION o = Orientation(unordered);
  EXPECT_EQ(o.parameters[6], 0.0);
  EXPECT_EQ(o.parameters[7], 0.0);
  for (const Point &p : kProbes) ExpectNear(Forward(unordered, p), Forward(turned, p), 1e-12);
  // A dummy flag word sets no flag and is kept as given.
  IPJ_ORIENTATION b = Block(IPJ_ORIENT_3D, 1, 2, 3, {0, 0, 0, 1, 1, 1, kDummy, 3});
  ASSERT_EQ(sSetOrientationIPJ(unordered, &b), 0);
  o = Orientation(unordered);
  EXPECT_EQ(o.parameters[6], kDummy);
  EXPECT_EQ(o.parameters[7], 0.0);
  ExpectNear(Forward(unordered, {0, 0, 0}), {1, 2, 3});
  // A flag word of 4.6 rounds to 5: ordered rotations and turned the other
  // way.
  b = Block(IPJ_ORIENT_3D, 0, 0, 0, {10, 20, 30, 1, 1, 1, 4.6, 1.9});
  ASSERT_EQ(sSetOrientationIPJ(unordered, &b), 0);
  EXPECT_EQ(Orientation(unordered).parameters[7], 1.0);
  EXPECT_EQ(Orientation(unordered).parameters[6], 4.6);
}

TEST_F(OrientationTest, MatrixWarpsAndTheirRemoval) {
  IPJ *ipj = New();
  MATRIX singular;
  SetScale_MATRIX(&singular, 1, 0, 1);
  EXPECT_EQ(sAddOrientationMatrixWarpIPJ(ipj, &singular), 1);
  EXPECT_EQ(fHasOrientWarp_IPJ(ipj), 0);
  // A 3-D frame with a zero scale cannot be undone: status 1.
  EXPECT_EQ(sSet3DView_IPJ(ipj, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0), 1);
  ExpectNone(ipj);

  MATRIX shift;
  SetTran_MATRIX(&shift, 5, 6, 7);
  ASSERT_EQ(sAddOrientationMatrixWarpIPJ(ipj, &shift), 0);
  ExpectNear(Forward(ipj, {1, 1, 1}), {6, 7, 8});
  ExpectNear(Reverse(ipj, {6, 7, 8}), {1, 1, 1});
  // Dummies stay dummies; a null z is allowed.
  std::vector<double> xs = {kDummy, 1}, ys = {2, 2};
  ASSERT_EQ(sConvertOrientWarpForArray_IPJ(ipj, xs.data(), ys.data(), nullptr, 2), 0);
  EXPECT_EQ(xs[0], kDummy);
  EXPECT_EQ(xs[1], 6.0);

  // Removing the orientation keeps the coordinate warps.
  const WARP_POINT point = {0, 0, 10, 20};
  ASSERT_EQ(sAddWarp_IPJ(ipj, warp_type::TRANS1, 1, &point), 0);
  ASSERT_EQ(sSetPlanView_IPJ(ipj, 7, 8, 9, 45), 0);
  uint32_t withOrientation = ulGetCRC_IPJ(ipj);
  EXPECT_EQ(sClearOrientWarp_IPJ(ipj), 0);
  ExpectNone(ipj);
  IPJ_ORIENTATION o = Orientation(ipj);
  EXPECT_EQ(o.xo, 0.0);
  EXPECT_EQ(o.yo, 0.0);
  EXPECT_EQ(o.zo, 0.0);
  EXPECT_EQ(fHasWarp_IPJ(ipj), 1);
  EXPECT_NE(ulGetCRC_IPJ(ipj), withOrientation);
  double x = 1, y = 1, z = 0;
  ASSERT_EQ(sConvertWarpFor_IPJ(ipj, &x, &y, &z), 0);
  EXPECT_EQ(x, 11.0);
}

// Setting the object's own block again rebuilds the same orientation.
TEST_F(OrientationTest, OwnBlockSetAgain) {
  IPJ *ipj = New();
  ASSERT_EQ(sSetSectionView_IPJ(ipj, 1, 2, 3, 40, 10), 0);
  Point before = Forward(ipj, {5, 6, 7});
  ASSERT_EQ(sSetOrientationIPJ(ipj, &ipj->orientation), 0);
  ExpectNear(Forward(ipj, {5, 6, 7}), before, 0);
  EXPECT_EQ(Orientation(ipj).type, IPJ_ORIENT_SECTION);
}


// Rectangles between oriented coordinates and the same system without its
// orientation: through the view's own warps on the corners.
TEST_F(OrientationTest, RectanglesBetweenOrientedAndPlainCoordinates) {
  auto expectRect = [](const double *got, std::array<double, 4> want) {
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << "side " << i;
  };
  IPJ *none = New();
  double same[4] = {10, 20, 30, 40};
  ASSERT_EQ(sOrientationTo2D_IPJ(none, same), 0) << Message();
  expectRect(same, {10, 20, 30, 40});

  // A plan view turned a quarter: the oriented rectangle's corners through
  // the forward warp (oriented to plain, as the transform takes them) bound
  // the plain rectangle, and that rectangle inside the oriented extent is
  // the oriented rectangle again.
  IPJ *plan = New();
  ASSERT_EQ(sSetPlanView_IPJ(plan, 100, 200, 0, 90), 0);
  const double oriented[4] = {100, 200, 110, 220};
  std::array<double, 4> want = {1e300, 1e300, -1e300, -1e300};
  for (double x : {oriented[0], oriented[2]})
    for (double y : {oriented[1], oriented[3]}) {
      Point p = Forward(plan, {x, y, 0});
      want = {std::min(want[0], p[0]), std::min(want[1], p[1]), std::max(want[2], p[0]), std::max(want[3], p[1])};
    }
  double rect[4] = {oriented[0], oriented[1], oriented[2], oriented[3]};
  ASSERT_EQ(sOrientationTo2D_IPJ(plan, rect), 0) << Message();
  expectRect(rect, want);
  ASSERT_EQ(s2DToOrientation_IPJ(plan, rect, oriented), 0) << Message();
  expectRect(rect, {100, 200, 110, 220});

  // A depth section: only the part of the plain rectangle inside the
  // oriented extent comes back; outside it there is nothing.
  IPJ *depth = New();
  ASSERT_EQ(sSetDepthSectionView_IPJ(depth, 1000), 0);
  const double extent[4] = {0, 0, 10, 200};
  double part[4] = {0, 700, 10, 900};
  ASSERT_EQ(s2DToOrientation_IPJ(depth, part, extent), 0) << Message();
  expectRect(part, {0, 100, 10, 200});
  double away[4] = {50, 700, 60, 900};
  ASSERT_EQ(s2DToOrientation_IPJ(depth, away, extent), 0) << Message();
  EXPECT_EQ(away[0], 1e32);
  EXPECT_EQ(away[1], 1e32);
  EXPECT_EQ(away[2], -9e31);
  EXPECT_EQ(away[3], -9e31);
}

}  // namespace
