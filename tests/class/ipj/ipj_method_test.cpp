// The method table, the method set-up and the point dispatchers; the angle
// reduction shared by the methods.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>

#include "../ply/ply_fixture.h"
#include "ipj/ipj.h"

namespace {

// Unset parameters and points with no value hold this value, and the library hands it back as is,
// so results are compared to it exactly.
constexpr double kDummy = -1.0e32;
constexpr double kPi = std::numbers::pi;

class MethodTest : public PolygonTest {
protected:
  // Tests that destroy the object themselves set ipj_ to nullptr, so this check keeps it from
  // being destroyed a second time.
  void TearDown() override {
    if (ipj_) Destr_IPJ(ipj_);
    PolygonTest::TearDown();
  }
  // A Transverse-Mercator-family system on WGS 84.
  IPJ *Make(int32_t type, double scale = 1.0) {
    // The previous object is not destroyed here, so every test destroys it before calling Make
    // again.
    ipj_ = hCreat_IPJ(ap_);
    IPJDEF def{};
    std::strcpy(def.Datum, "WGS 84");
    def.Radius = 6378137.0;
    def.Eccentricity = 0.0818191908426215;
    def.Dx = kDummy;
    def.ScaleAdjust = 1.0;
    def.Units.Scale = scale;
    def.ProjType = type;
    // The values go into the slots Lat0, Lon0, -, -, SF, FE, FN, -: the origin is on the equator
    // at 9 degrees east, with a false easting of 500000 m, and the unused slots hold the dummy.
    const double parameters[8] = {0.0, 9.0, kDummy, kDummy, 0.9996, 500000.0, 0.0, kDummy};
    std::memcpy(def.Parameters, parameters, sizeof parameters);
    SetDef_IPJ(ipj_, &def);
    return ipj_;
  }
  IPJ *ipj_ = nullptr;
};

// The range is closed at both ends: pi and -pi stay as they are, and odd multiples such as 3pi and
// -3pi keep their sign.
TEST(AngleReduction, WrapsIntoMinusPiToPi) {
  struct Case {
    double in, out;
  } cases[] = {
      {0.0, 0.0},         {kPi, kPi},          {-kPi, -kPi},        {2 * kPi, 0.0},
      {3 * kPi, kPi},     {-3 * kPi, -kPi},    {7.0, 0.7168146928204138},
      {1.5 * kPi, -0.5 * kPi}, {-1.5 * kPi, 0.5 * kPi},
  };
  for (const Case &c : cases) EXPECT_NEAR(rWrapAngle_IPJ(c.in), c.out, 1e-15) << c.in;
  // The result must equal, bit for bit, one subtraction of the double closest to 2pi.
  EXPECT_EQ(rWrapAngle_IPJ(7.0), 7.0 - 6.283185307179586);
  EXPECT_TRUE(std::isnan(rWrapAngle_IPJ(NAN)));
}

// Lookup ignores case and gives 0 when nothing matches; an empty text gives 1, the geographic row.
TEST_F(MethodTest, TableRowsAndLookUpByNameOrCode) {
  struct Case {
    const char *text;
    int32_t type;
  } cases[] = {
      {"", 1},
      {"tm", 11},
      {"Transverse Mercator", 11},
      {"TRANSVERSE MERCATOR (SOUTH ORIENTED)", 12},
      {"*Transverse Mercator (Spherical)", 13},
      {"Transverse Mercator (Spherical)", 0},
      {"os2", 24},
      {"*unknown", 0},
      {"geographic", 1},
      {"no such method", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(eFindProjType_IPJ(c.text), c.type) << c.text;
  EXPECT_STREQ(MethodRow_IPJ(18).parameters, "Lat1,Lon1,Lat2,Lon2,SF,FE,FN,Lat0");
  // slot maps a canonical parameter index to a position in Parameters, or -1 where the method has
  // no such parameter; for row 23, index 4 is Parameters[1], Robinson's Lon0.
  EXPECT_EQ(MethodRow_IPJ(18).slot[12], 3);
  EXPECT_EQ(MethodRow_IPJ(23).slot[3], -1);
  EXPECT_EQ(MethodRow_IPJ(23).slot[4], 1);
  // Codes outside the table give an empty row, not an error.
  for (int32_t outside : {-1, 25, 1000}) {
    EXPECT_STREQ(MethodRow_IPJ(outside).name, "");
    EXPECT_STREQ(MethodRow_IPJ(outside).parameters, "");
    for (int32_t slot : MethodRow_IPJ(outside).slot) EXPECT_EQ(slot, -1);
  }
}

TEST_F(MethodTest, SetUpOfUnknownGeographicAndRefusedMethods) {
  IPJ *unknown = Make(0);
  EXPECT_EQ(eSourceType_IPJ(unknown), 4);
  EXPECT_EQ(sInitProj_IPJ(unknown, 2), 0);
  // Unprepared: a dummy point stays as it is, half dummy.
  double x = kDummy, y = 5.0;
  EXPECT_EQ(sLL2PCS_IPJ(unknown, &x, &y), 0);
  EXPECT_EQ(y, 5.0);
  // ipj_ is not reset here because the next Make overwrites it.
  Destr_IPJ(ipj_);

  IPJ *geographic = Make(1);
  EXPECT_EQ(eSourceType_IPJ(geographic), 2);
  EXPECT_EQ(sInitProj_IPJ(geographic, 1), 0);
  x = kDummy;
  y = 5.0;
  EXPECT_EQ(sPCS2LL_IPJ(geographic, &x, &y), 0);
  EXPECT_EQ(y, kDummy);  // prepared: the dummy pair
  Destr_IPJ(ipj_);

  struct Case {
    int32_t type;
    std::string message;
  } cases[] = {
      {10, "Projection \"Cassini-Soldner\" not supported."},
      {4, "Projection \"Lambert Conic Conformal (2SP Belgium)\" not supported."},
      {9, "Projection \"Mercator (2SP)\" not supported."},
      {77, "Projection \"\" not supported."},
      {-3, "Projection \"\" not supported."},
  };
  // Each refused method makes the set-up return 1 and add exactly one error, 21717, whose message
  // gives the method's table name; the name is empty for codes outside the table.
  for (const Case &c : cases) {
    Make(c.type);
    int16_t before = sNumErrors_AP(ap_);
    EXPECT_EQ(sInitProj_IPJ(ipj_, 2), 1);
    EXPECT_EQ(sNumErrors_AP(ap_), before + 1);
    EXPECT_EQ(LastError(), 21717);
    EXPECT_EQ(Message(), c.message);
    // The error is cleared so that LastError and the count of the next case see that case alone.
    ClearErr_AP(ap_);
    Destr_IPJ(ipj_);
    ipj_ = nullptr;
  }
}

TEST_F(MethodTest, ForwardAndInverseInTheSystemsUnits) {
  struct Case {
    double scale, unit;
  } cases[] = {{1.0, 1.0}, {0.3048, 0.3048}, {0.0, 1.0}, {-2.0, 1.0}, {kDummy, 1.0}};
  double metresX = 0, metresY = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.scale);
    Make(11, c.scale);
    // The second argument chooses the direction to prepare: 2 before forward calls, 1 before
    // inverse calls, as every test here pairs them.
    ASSERT_EQ(sInitProj_IPJ(ipj_, 2), 0);
    double x[3] = {10.0, kDummy, 12.0}, y[3] = {50.0, 40.0, 51.0};
    ASSERT_EQ(sLL2PCSArray_IPJ(ipj_, x, y, 3), 0);
    if (c.scale == 1.0) {
      metresX = x[0];
      metresY = y[0];
    }
    // For example, with a scale of 0.3048 the easting comes out in feet, that is, the metre value
    // divided by 0.3048.
    EXPECT_NEAR(x[0], metresX / c.unit, 1e-6);
    EXPECT_NEAR(y[0], metresY / c.unit, 1e-6);
    // A dummy longitude turns into the dummy pair, yet the array call still returns 0.
    EXPECT_EQ(x[1], kDummy);
    EXPECT_EQ(y[1], kDummy);
    ASSERT_EQ(sInitProj_IPJ(ipj_, 1), 0);
    ASSERT_EQ(sPCS2LLArray_IPJ(ipj_, x, y, 3), 0);
    EXPECT_NEAR(x[0], 10.0, 1e-7);  // the series round trip: under 1 cm
    EXPECT_NEAR(y[0], 50.0, 1e-7);
    EXPECT_NEAR(x[2], 12.0, 1e-7);
    EXPECT_EQ(x[1], kDummy);
    Destr_IPJ(ipj_);
    ipj_ = nullptr;
  }
  Make(11);
  ASSERT_EQ(sInitProj_IPJ(ipj_, 2), 0);
  double x = 1.0, y = 2.0;
  // A count of 0 returns 0 and leaves the coordinates untouched.
  EXPECT_EQ(sLL2PCSArray_IPJ(ipj_, &x, &y, 0), 0);
  EXPECT_EQ(x, 1.0);
}

// The prime meridian is taken off before the method and added back after.
TEST_F(MethodTest, PrimeMeridian) {
  Make(11);
  IPJDEF def;
  GetDef_IPJ(ipj_, &def);
  def.PrimeMeridian = 2.33722917;
  SetDef_IPJ(ipj_, &def);
  ASSERT_EQ(sInitProj_IPJ(ipj_, 2), 0);
  // Once the prime meridian is taken off, the longitude is 9 degrees, the central meridian, so the
  // easting is exactly the false easting.
  double x = 9.0 + 2.33722917, y = 45.0;
  ASSERT_EQ(sLL2PCS_IPJ(ipj_, &x, &y), 0);
  EXPECT_NEAR(x, 500000.0, 1e-6);
  ASSERT_EQ(sInitProj_IPJ(ipj_, 1), 0);
  ASSERT_EQ(sPCS2LL_IPJ(ipj_, &x, &y), 0);
  EXPECT_NEAR(x, 9.0 + 2.33722917, 1e-7);
  EXPECT_NEAR(y, 45.0, 1e-7);
}

// The spherical method's singular point (the equator 90 degrees from the
// central meridian) is infinite: the dispatcher gives the dummy pair, with
// no error.
TEST_F(MethodTest, InfiniteResultBecomesTheDummyPair) {
  Make(13);
  ASSERT_EQ(sInitProj_IPJ(ipj_, 2), 0);
  int16_t before = sNumErrors_AP(ap_);
  // The central meridian is at 9 degrees, so 99 degrees is 90 degrees away from it, on the
  // equator.
  double x = 99.0, y = 0.0;
  EXPECT_EQ(sLL2PCS_IPJ(ipj_, &x, &y), 0);
  EXPECT_EQ(x, kDummy);
  EXPECT_EQ(y, kDummy);
  EXPECT_EQ(sNumErrors_AP(ap_), before);
}

// Every definition setter drops a prepared method: the object must be
// prepared again before it converts.
TEST_F(MethodTest, DefinitionSettersDropThePreparedMethod) {
  Make(11);
  ASSERT_EQ(sInitProj_IPJ(ipj_, 2), 0);
  IPJDEF def;
  GetDef_IPJ(ipj_, &def);
  // Setting back an unchanged definition still drops the preparation, and the conversion after it
  // fails an assertion that exits with code 1.
  SetDef_IPJ(ipj_, &def);
  double x = 10.0, y = 50.0;
  EXPECT_EXIT(sLL2PCS_IPJ(ipj_, &x, &y), testing::ExitedWithCode(1), "Assertion Failed");
  ASSERT_EQ(sInitProj_IPJ(ipj_, 2), 0);
  MakeGeographic_IPJ(ipj_);
  EXPECT_EXIT(sLL2PCS_IPJ(ipj_, &x, &y), testing::ExitedWithCode(1), "Assertion Failed");
}

}  // namespace
