// Graded comparisons of coordinate systems: datums by name, datum
// transforms by value, projected systems by the parameters each method
// rests on, and whole systems with warps and orientation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../ply/ply_fixture.h"
#include "ipj/ipj.h"
#include "warp/warp.h"

namespace {

// The cases below treat this value as missing: a missing Dx matches an all-zero shift, missing
// units match any units, and a missing rectified-grid angle matches the azimuth.
constexpr double kDummy = -1.0e32;
using Edit = std::function<void(IPJDEF &)>;

// Clears all 64 bytes before copying at most 63, so the field always ends in a NUL and no bytes
// from an earlier, longer text are left behind; the field must hold at least 64 bytes.
void Text(char *field, const char *text) {
  std::memset(field, 0, 64);
  std::strncpy(field, text, 63);
}

// A projected system with every Parameters slot set, so that a method's
// list of compared slots shows in which edits matter.
IPJDEF Base(int32_t type) {
  // Value-initialised, so fields not set below (such as Order and PrimeMeridian) start at zero and
  // an edit that sets them is the only difference between two systems.
  IPJDEF def{};
  Text(def.Name, "Base system");
  Text(def.Datum, "NAD83");
  Text(def.Ellipsoid, "GRS 1980");
  def.Radius = 6378137.0;
  def.Eccentricity = 0.0818191910428;
  Text(def.DatumTrf, "NAD83 to WGS 84");
  def.Dx = 1.0, def.Dy = 2.0, def.Dz = 3.0;
  def.Rx = def.Ry = def.Rz = 0.0;
  def.ScaleAdjust = 1.0;
  Text(def.Units.Name, "m");
  def.Units.Scale = 1.0;
  Text(def.Proj, "Base projection");
  def.ProjType = type;
  // Every slot holds a distinct value, so a 0.5 shift in any one slot is a real change; the later
  // cases treat slot 4 as a scale factor and slot 3 as the rectified-grid angle.
  const double parameters[8] = {10.0, 20.0, 30.0, 40.0, 0.9996, 500000.0, 100000.0, 7.0};
  std::memcpy(def.Parameters, parameters, sizeof parameters);
  return def;
}

// Every handle Make creates is kept in made_ and destroyed in TearDown before the parent's
// TearDown runs, so tests never free systems themselves.
class CompareTest : public PolygonTest {
protected:
  void TearDown() override {
    for (IPJ *ipj : made_) Destr_IPJ(ipj);
    PolygonTest::TearDown();
  }
  // Creates the handle from the fixture's ap_, records it for TearDown, then loads the definition
  // with SetDef_IPJ.
  IPJ *Make(const IPJDEF &def) {
    IPJ *ipj = hCreat_IPJ(ap_);
    EXPECT_NE(ipj, nullptr);
    made_.push_back(ipj);
    SetDef_IPJ(ipj, &def);
    return ipj;
  }
  // Starts from Base(type); a null edit leaves the base unchanged, so two calls with null edits
  // give equal systems.
  IPJ *Make(int32_t type, const Edit &edit) {
    IPJDEF def = Base(type);
    if (edit) edit(def);
    return Make(def);
  }
  std::vector<IPJ *> made_;
};

// Each pair is compared in both orders and through fCompPCS_IPJ as well, so datum matching must be
// symmetric and must carry into the projected comparison; the cases show it is case-sensitive and
// that two empty names match.
TEST_F(CompareTest, Datums) {
  struct Case {
    const char *a, *b;
    int16_t same;
  };
  const Case cases[] = {
      {"NAD83", "NAD83", 1},        {"NAD83", "nad83", 0},       {"NAD83", "NAD27", 0},
      {"*DNAG", "NAD27", 1},        {"NAD27", "*DNAGx", 1},      {"*DNA", "NAD27", 0},
      {"*AMMP/SAMMP x", "WGS 84", 1}, {"WGS 84", "*AMMP/SAMM", 0}, {"", "", 1},
  };
  for (const Case &c : cases) {
    IPJ *a = Make(11, [&](IPJDEF &d) { Text(d.Datum, c.a); });
    IPJ *b = Make(11, [&](IPJDEF &d) { Text(d.Datum, c.b); });
    EXPECT_EQ(fCompDtm_IPJ(a, b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(fCompDtm_IPJ(b, a), c.same) << c.b << " / " << c.a;
    EXPECT_EQ(fCompPCS_IPJ(a, b, 0), c.same) << c.a << " / " << c.b;
  }
}

// Transforms whose names are both empty or both unknown match whatever their shift values;
// otherwise names must match exactly, a missing Dx matches an all-zero shift, and a ScaleAdjust of
// 0 matches 1 in either order.
TEST_F(CompareTest, DatumTransforms) {
  struct Case {
    const char *name;
    Edit a, b;
    int16_t same;
  };
  const auto trf = [](const char *text) { return [text](IPJDEF &d) { Text(d.DatumTrf, text); }; };
  const auto unknown = [](double dx) {
    return [dx](IPJDEF &d) {
      Text(d.DatumTrf, "<unknown> shift");
      d.Dx = dx;
    };
  };
  const Case cases[] = {
      {"equal", nullptr, nullptr, 1},
      {"names differ", trf("A"), trf("B"), 0},
      {"names differ in case", trf("a"), trf("A"), 0},
      {"both empty, values differ", [](IPJDEF &d) { Text(d.DatumTrf, ""), d.Dx = 5; },
       [](IPJDEF &d) { Text(d.DatumTrf, ""), d.Dx = 9; }, 1},
      {"both unknown, values differ", unknown(5), unknown(900), 1},
      {"Dx dummy against zeros", [](IPJDEF &d) { d.Dx = kDummy; },
       [](IPJDEF &d) { d.Dx = d.Dy = d.Dz = 0; }, 1},
      {"zeros against Dx dummy", [](IPJDEF &d) { d.Dx = d.Dy = d.Dz = 0; }, [](IPJDEF &d) { d.Dx = kDummy; },
       1},
      {"Dx dummy against a shift", [](IPJDEF &d) { d.Dx = kDummy; }, nullptr, 0},
      {"Dz differs", nullptr, [](IPJDEF &d) { d.Dz = 3.5; }, 0},
      {"Dz differs in the 14th digit", nullptr, [](IPJDEF &d) { d.Dz = 3.0000000000001; }, 1},
      {"rotation differs", nullptr, [](IPJDEF &d) { d.Ry = 1e-6; }, 0},
      {"scale 0 against 1", [](IPJDEF &d) { d.ScaleAdjust = 0.0; }, nullptr, 1},
      {"scale 1 against 0", nullptr, [](IPJDEF &d) { d.ScaleAdjust = 0.0; }, 1},
      {"scale differs", nullptr, [](IPJDEF &d) { d.ScaleAdjust = 1.00001; }, 0},
  };
  for (const Case &c : cases) {
    IPJ *a = Make(11, c.a);
    IPJ *b = Make(11, c.b);
    EXPECT_EQ(fCompLDT_IPJ(a, b), c.same) << c.name;
    // With 13 digits every case gives the same answer as the default comparison, including the Dz
    // change in the 14th digit.
    EXPECT_EQ(fCompLDTDigits_IPJ(a, b, 13), c.same) << c.name;
  }
  // Dx 1.0 against 1.001 differs by one part in a thousand: the values agree to 3 digits but not
  // 4, and 0 digits does not mean the values are ignored.
  IPJ *a = Make(11, nullptr);
  IPJ *b = Make(11, [](IPJDEF &d) { d.Dx = 1.001; });
  EXPECT_EQ(fCompLDTDigits_IPJ(a, b, 3), 1);
  EXPECT_EQ(fCompLDTDigits_IPJ(a, b, 4), 0);
  EXPECT_EQ(fCompLDTDigits_IPJ(a, b, 0), 0);
}

// Every method's list of compared slots: changing a slot it lists makes the
// systems differ, any other slot does not.
TEST_F(CompareTest, EachMethodComparesItsOwnParameters) {
  // slots lists the Parameters indices the method compares, in no set order; an empty list means
  // no slot affects the comparison.
  struct Case {
    int32_t type;
    std::vector<int> slots;
  };
  const Case cases[] = {
      {1, {}},
      {2, {1, 0, 4, 5, 6}},
      {3, {3, 2, 0, 1, 5, 6}},
      {4, {}},
      {5, {3, 2, 0, 1, 5, 6}},
      {6, {3, 2, 0, 1, 5, 6}},
      {7, {1, 0, 5, 6}},
      {8, {1, 0, 5, 6}},
      {9, {}},
      {10, {}},
      {11, {1, 0, 5, 6, 4}},
      {12, {1, 0, 5, 6, 4}},
      {13, {1, 0, 5, 6, 4}},
      {14, {1, 0, 5, 6, 4}},
      {15, {1, 0, 5, 6, 4}},
      {16, {1, 0, 5, 6}},
      {17, {1, 0, 2, 3, 5, 6, 4}},
      {18, {0, 2, 1, 3, 4, 5, 6}},
      {19, {0, 1, 2, 4, 5, 6}},
      {20, {}},
      {21, {1, 0, 2, 3, 5, 6, 4}},
      {22, {1, 0, 5, 6}},
      {23, {1, 5, 6}},
      {24, {1, 0, 5, 6, 4}},
  };
  for (const Case &c : cases) {
    IPJ *a = Make(c.type, nullptr);
    for (int slot = 0; slot < 8; ++slot) {
      // Only one slot is shifted per system; for method 23, for example, a shift in slot 0 still
      // compares equal because only slots 1, 5 and 6 are listed.
      IPJ *b = Make(c.type, [slot](IPJDEF &d) { d.Parameters[slot] += 0.5; });
      bool listed = std::find(c.slots.begin(), c.slots.end(), slot) != c.slots.end();
      EXPECT_EQ(fCompPCS_IPJ(a, b, 0), listed ? 0 : 1) << "method " << c.type << " slot " << slot;
      // fCompare_IPJ is called with the operands swapped, so it must give the same answer in
      // either order.
      EXPECT_EQ(fCompare_IPJ(b, a, 0), listed ? 0 : 1) << "method " << c.type << " slot " << slot;
    }
  }
}

// Each case is checked in both orders, so the comparison must not depend on which side holds the
// missing or odd value; names, ellipsoid and radius do not count, while units, methods, axis order
// and prime meridian do.
TEST_F(CompareTest, ProjectedSystems) {
  struct Case {
    const char *name;
    int32_t type;
    Edit a, b;
    int16_t same;
  };
  // Exchanges slots 0 and 1; the LCC2 method treats the two parallels as interchangeable, while
  // AEAC does not.
  const auto swapParallels = [](IPJDEF &d) { std::swap(d.Parameters[0], d.Parameters[1]); };
  const auto scale = [](double sf) { return [sf](IPJDEF &d) { d.Parameters[4] = sf; }; };
  const Case cases[] = {
      {"LCC2 parallels crosswise", 3, nullptr, swapParallels, 1},
      {"AEAC parallels crosswise", 5, nullptr, swapParallels, 0},
      {"MERC1 scale factors", 8, scale(1.0), scale(0.9), 1},
      {"TM scale factors", 11, scale(1.0), scale(0.9), 0},
      {"names and projection names", 11, nullptr,
       [](IPJDEF &d) { Text(d.Name, "Other"), Text(d.Proj, "Other"), Text(d.Ellipsoid, "x"), d.Radius = 1; }, 1},
      {"units", 11, nullptr, [](IPJDEF &d) { d.Units.Scale = 0.3048; }, 0},
      {"units unknown on one side", 11, nullptr, [](IPJDEF &d) { d.Units.Scale = kDummy; }, 1},
      {"unknown method", 11, nullptr, [](IPJDEF &d) { d.ProjType = 0; }, 1},
      {"unknown method, units differ", 11, nullptr,
       [](IPJDEF &d) { d.ProjType = 0, d.Units.Scale = 0.3048; }, 0},
      {"methods differ", 11, nullptr, [](IPJDEF &d) { d.ProjType = 12; }, 0},
      {"axis order", 11, nullptr, [](IPJDEF &d) { d.Order = IPJ_ORDER_YX; }, 0},
      {"prime meridian", 11, nullptr, [](IPJDEF &d) { d.PrimeMeridian = 2.337; }, 0},
      // A missing rectified-grid angle is the azimuth (30 here), as the
      // method takes it, not the right angle.
      {"HOM angle missing against the azimuth", 17, [](IPJDEF &d) { d.Parameters[3] = kDummy; },
       [](IPJDEF &d) { d.Parameters[3] = 30.0; }, 1},
      {"OM angle of the azimuth against missing", 21, [](IPJDEF &d) { d.Parameters[3] = 30.0; },
       [](IPJDEF &d) { d.Parameters[3] = kDummy; }, 1},
      {"HOM angle missing against 90", 17, [](IPJDEF &d) { d.Parameters[3] = kDummy; },
       [](IPJDEF &d) { d.Parameters[3] = 90.0; }, 0},
      {"OM angle 90 against missing", 21, [](IPJDEF &d) { d.Parameters[3] = 90.0; },
       [](IPJDEF &d) { d.Parameters[3] = kDummy; }, 0},
      {"HOM angle missing against 45", 17, [](IPJDEF &d) { d.Parameters[3] = kDummy; },
       [](IPJDEF &d) { d.Parameters[3] = 45.0; }, 0},
  };
  for (const Case &c : cases) {
    IPJ *a = Make(c.type, c.a);
    IPJ *b = Make(c.type, c.b);
    EXPECT_EQ(fCompPCS_IPJ(a, b, 0), c.same) << c.name;
    EXPECT_EQ(fCompPCS_IPJ(b, a, 0), c.same) << c.name;
  }
  // Digits: parameters agreeing to ten digits.
  IPJ *a = Make(11, nullptr);
  IPJ *b = Make(11, [](IPJDEF &d) { d.Parameters[5] = 500000.00001; });
  EXPECT_EQ(fCompPCS_IPJ(a, b, 10), 1);
  EXPECT_EQ(fCompPCS_IPJ(a, b, 12), 0);
}

TEST_F(CompareTest, WarpsAndOrientations) {
  // A warp on only one side makes the systems differ in both orders; different warps differ too,
  // and after its second sAddWarp_IPJ b matches a again.
  IPJ *a = Make(11, nullptr);
  IPJ *b = Make(11, nullptr);
  EXPECT_EQ(fCompare_IPJ(a, b, 0), 1);
  // Two one-point warps that differ only in their last field.
  const WARP_POINT shift = {0, 0, 10, 20}, other = {0, 0, 10, 21};
  ASSERT_EQ(sAddWarp_IPJ(a, warp_type::TRANS1, 1, &shift), 0);
  EXPECT_EQ(fCompare_IPJ(a, b, 0), 0);
  EXPECT_EQ(fCompare_IPJ(b, a, 0), 0);
  ASSERT_EQ(sAddWarp_IPJ(b, warp_type::TRANS1, 1, &other), 0);
  EXPECT_EQ(fCompare_IPJ(a, b, 0), 0);
  ASSERT_EQ(sAddWarp_IPJ(b, warp_type::TRANS1, 1, &shift), 0);
  EXPECT_EQ(fCompare_IPJ(a, b, 0), 1);

  // type picks the view setter that orient calls; 0 only clears the orientation.
  struct Side {
    int32_t type;
    double parameter;  // the rotation, azimuth or reference elevation
  };
  struct Case {
    Side a, b;
    int16_t same;
  };
  // A plan view turned by 0 matches no orientation; views of types 2 and 5 at 35 each match no
  // orientation but not each other, and a depth section at 10 differs from none.
  const Case cases[] = {
      {{0, 0}, {0, 0}, 1},   {{1, 0}, {0, 0}, 1},     {{0, 0}, {1, 0}, 1},  {{1, 10}, {0, 0}, 0},
      {{0, 0}, {1, 10}, 0},  {{2, 35}, {0, 0}, 1},    {{0, 0}, {5, 35}, 1}, {{1, 10}, {1, 10}, 1},
      {{1, 10}, {1, 11}, 0}, {{2, 35}, {5, 35}, 0},   {{2, 35}, {2, 36}, 0}, {{2, 35}, {2, 35}, 1},
      {{3, 10}, {0, 0}, 0},  {{3, 10}, {3, 10}, 1},   {{3, 10}, {3, 20}, 0}, {{4, 10}, {4, 10}, 1},
  };
  // Clears the previous orientation first, so each case starts from a plain system rather than
  // adding to the last case's view; returns the setter's status.
  const auto orient = [](IPJ *ipj, const Side &side) {
    sClearOrientWarp_IPJ(ipj);
    switch (side.type) {
      case 1: return sSetPlanView_IPJ(ipj, 5, 6, 7, side.parameter);
      case 2: return sSetSectionView_IPJ(ipj, 5, 6, 7, side.parameter, 0);
      case 3: return sSetDepthSectionView_IPJ(ipj, side.parameter);
      case 4: return sSet3DView_IPJ(ipj, 5, 6, 7, side.parameter, 0, 0, 1, 1, 1, 0, 0);
      case 5: return sSetNormalSectionView_IPJ(ipj, 5, 6, 7, side.parameter, 0);
      default: return int16_t{0};
    }
  };
  for (const Case &c : cases) {
    // Both setters must succeed before comparing, otherwise the expected result would mean
    // nothing.
    ASSERT_EQ(orient(a, c.a), 0);
    ASSERT_EQ(orient(b, c.b), 0);
    EXPECT_EQ(fCompare_IPJ(a, b, 0), c.same) << c.a.type << " " << c.a.parameter << " / " << c.b.type << " "
                                             << c.b.parameter;
  }
  // Plans turned alike about different origins move points differently:
  // their warps tell them apart.
  ASSERT_EQ(sSetPlanView_IPJ(a, 1, 2, 3, 10), 0);
  ASSERT_EQ(sSetPlanView_IPJ(b, 100, 200, 300, 10), 0);
  EXPECT_EQ(fCompare_IPJ(a, b, 0), 0);
}

// The stored CRC covers the definition and both kinds of warps, not the
// orientation block itself.
TEST_F(CompareTest, TheChecksumFollowsDefinitionAndWarps) {
  // Two systems built from the same definition give equal checksums for the same seed.
  IPJ *a = Make(11, nullptr);
  IPJ *b = Make(11, nullptr);
  EXPECT_EQ(ulCRC_IPJ(a, 0), ulCRC_IPJ(b, 0));
  // The stored CRC is the complement of the checksum seeded with all ones, and the check is
  // repeated after the changes below, so the stored value stays current.
  EXPECT_EQ(ulGetCRC_IPJ(a), ~ulCRC_IPJ(a, 0xFFFFFFFFu));
  uint32_t plain = ulCRC_IPJ(a, 0);
  const WARP_POINT shift = {0, 0, 10, 20};
  ASSERT_EQ(sAddWarp_IPJ(a, warp_type::TRANS1, 1, &shift), 0);
  uint32_t warped = ulCRC_IPJ(a, 0);
  EXPECT_NE(warped, plain);
  // Setting a depth section view changes the checksum again, beyond the change the warp made.
  ASSERT_EQ(sSetDepthSectionView_IPJ(a, 10), 0);
  EXPECT_NE(ulCRC_IPJ(a, 0), warped);
  EXPECT_EQ(ulGetCRC_IPJ(a), ~ulCRC_IPJ(a, 0xFFFFFFFFu));
  // Renaming changes the checksum even though fCompPCS_IPJ ignores names.
  IPJDEF def = Base(11);
  Text(def.Name, "Renamed");
  SetDef_IPJ(b, &def);
  EXPECT_NE(ulCRC_IPJ(b, 0), plain);
}

}  // namespace
