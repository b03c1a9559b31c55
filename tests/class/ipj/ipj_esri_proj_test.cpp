// Our ESRI strings of systems of the installation's tables, read by PROJ,
// give the parameters of the system written.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "../ply/ply_fixture.h"
#include "installed_fixture.h"
#include "esri_oracle.h"
#include "ipj/ipj.h"
#include "ipj/ipj_esri.h"

namespace {

constexpr double kDummy = -1.0e32;

::testing::AssertionResult Close(double ours, double theirs, double relative = 1e-9, double floor = 1e-9) {
  double limit = relative * std::fmax(std::fabs(ours), std::fabs(theirs)) + floor;
  if (std::fabs(ours - theirs) <= limit) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << ours << " vs " << theirs;
}
// EPSG parameters and the Parameters slots they land in.
using Slots = std::map<int, int>;
const Slots kNatural = {{8801, 0}, {8802, 1}, {8805, 4}, {8806, 5}, {8807, 6}};
const Slots kNaturalNoScale = {{8801, 0}, {8802, 1}, {8806, 5}, {8807, 6}};
const Slots kFalseOrigin = {{8821, 2}, {8822, 3}, {8823, 0}, {8824, 1}, {8826, 5}, {8827, 6}};
const Slots kCone = {{8821, 2}, {8822, 3}, {8826, 5}, {8827, 6}};  // the parallels apart
const Slots kHotineA = {{8811, 0}, {8812, 1}, {8813, 2}, {8815, 4}, {8806, 5}, {8807, 6}};
const Slots kHotineB = {{8811, 0}, {8812, 1}, {8813, 2}, {8815, 4}, {8816, 5}, {8817, 6}};

class EsriProjTest : public CsTablesTest {};

TEST_F(EsriProjTest, OurStringsReadByProj) {
  struct Case {
    const char *code;
    int32_t type;
    int methodCode;  // what PROJ makes of our string
    Slots slots;
  } cases[] = {
      {"32633", 11, 9807, kNatural},       {"32760", 11, 9807, kNatural},
      {"31287", 3, 9802, kCone},    {"26191", 2, 9801, kNatural},
      {"27200", 16, 9811, kNaturalNoScale}, {"5472", 7, 9818, kNaturalNoScale},
      {"3078", 17, 9812, kHotineA},        {"2056", 21, 9815, kHotineB},
      {"2230", 3, 9802, kCone},  // US survey feet
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    Clear_IPJ(ipj_);
    ASSERT_EQ(sReadPCSIPJ(ipj_, c.code, ""), 0) << Message();
    IPJDEF d = Def();
    ASSERT_EQ(d.ProjType, c.type);
    for (int32_t mode : {0, 1}) {
      char text[1040];
      ASSERT_EQ(sGetESRIIPJ(ipj_, text, sizeof text, mode), 0) << Message();
      ASSERT_NE(text[0], '\0');
      esri_oracle::System theirs;
      ASSERT_TRUE(esri_oracle::FromText(text, &theirs)) << text;
      EXPECT_EQ(theirs.methodCode, c.methodCode) << text;
      EXPECT_TRUE(Close(theirs.a, d.Radius)) << text;
      EXPECT_TRUE(Close(theirs.e, d.Eccentricity)) << text;
      EXPECT_TRUE(Close(theirs.unitFactor, d.Units.Scale)) << text;
      for (const auto &[parameter, slot] : c.slots) {
        ASSERT_EQ(theirs.parameters.count(parameter), 1u) << parameter << " " << text;
        double ours = d.Parameters[slot];
        if (ours == kDummy) continue;
        EXPECT_TRUE(Close(theirs.parameters.at(parameter), ours)) << "parameter " << parameter << " " << text;
      }
      // The two standard parallels of a cone are one pair in either order
      // (a built string names the smaller one first, a stored one may not).
      if (c.type == 3) {
        double p0 = d.Parameters[0], p1 = d.Parameters[1];
        double q0 = theirs.parameters.at(8823), q1 = theirs.parameters.at(8824);
        EXPECT_TRUE(Close(std::fmin(q0, q1), std::fmin(p0, p1))) << text;
        EXPECT_TRUE(Close(std::fmax(q0, q1), std::fmax(p0, p1))) << text;
        if (mode == 0) {
          EXPECT_LE(q0, q1) << text;
        }
      }
    }
  }
}

}  // namespace
