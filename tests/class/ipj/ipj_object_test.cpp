// The projection object: its empty state, the derived fields and the CRC
// (checked against python's zlib), copies, the makers and the warps.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../ply/ply_fixture.h"
#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "warp/warp.h"

namespace {

constexpr double kDummy = -1.0e32;

class ProjectionObjectTest : public PolygonTest {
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
  static IPJDEF Def(IPJ *ipj) {
    IPJDEF def;
    GetDef_IPJ(ipj, &def);
    return def;
  }
  // A UTM-like Transverse Mercator definition with units and a datum shift.
  static IPJDEF Transverse() {
    IPJDEF def{};
    std::strcpy(def.Name, "WGS 84 / UTM zone 33N");
    std::strcpy(def.Datum, "WGS 84");
    std::strcpy(def.Ellipsoid, "WGS 84");
    def.Radius = 6378137.0;
    def.Eccentricity = 0.0818191908426215;
    def.Dx = kDummy;
    def.ScaleAdjust = 1.0;
    std::strcpy(def.Units.Name, "m");
    def.Units.Scale = 1.0;
    std::strcpy(def.Proj, "UTM zone 33N");
    def.ProjType = 11;
    const double parameters[8] = {0.0, 15.0, kDummy, kDummy, 0.9996, 500000.0, 0.0, kDummy};
    std::memcpy(def.Parameters, parameters, sizeof parameters);
    return def;
  }
  // zlib's CRC-32 of the definition record, from python.
  uint32_t ZlibCRC(IPJ *ipj) {
    IPJDEF def = Def(ipj);
    std::string bytes(reinterpret_cast<const char *>(&def), sizeof def);
    std::vector<std::string> out = Python(
        "import sys, zlib\n"
        "for line in open(sys.argv[1]):\n"
        "    print(zlib.crc32(bytes.fromhex(line.strip())))\n",
        {Hex(bytes)});
    EXPECT_EQ(out.size(), 1u);
    return out.empty() ? 0 : static_cast<uint32_t>(std::stoul(out[0]));
  }
  std::vector<IPJ *> made_;
};

TEST_F(ProjectionObjectTest, NewObjectIsEmptyWithTheZlibChecksumOfItsRecord) {
  IPJ *ipj = New();
  EXPECT_EQ(fTestHandle_IPJ(ipj), 1);
  int32_t other = 0;
  EXPECT_EQ(fTestHandle_IPJ(&other), 0);
  EXPECT_EQ(fEmpty_IPJ(ipj), 1);
  EXPECT_EQ(eProjType_IPJ(ipj), 0);
  IPJDEF def = Def(ipj);
  EXPECT_EQ(+def.Units.Scale, kDummy);
  EXPECT_EQ(+def.Units.Name[0], '\0');
  for (double p : def.Parameters) EXPECT_EQ(p, kDummy);
  EXPECT_EQ(+def.Radius, kDummy);
  EXPECT_EQ(+def.ScaleAdjust, 1.0);
  EXPECT_EQ(ulGetCRC_IPJ(ipj), ~ulCRC_IPJ(ipj, 0xFFFFFFFFu));
  EXPECT_EQ(ulGetCRC_IPJ(ipj), ZlibCRC(ipj));
  IPJ_ORIENTATION orientation;
  ASSERT_EQ(sGetOrientation_IPJ(ipj, &orientation), 0);
  EXPECT_EQ(orientation.type, 0);
  for (double p : orientation.parameters) EXPECT_EQ(p, kDummy);

  IPJ *tm = New();
  IPJDEF transverse = Transverse();
  SetDef_IPJ(tm, &transverse);
  EXPECT_EQ(ulGetCRC_IPJ(tm), ZlibCRC(tm));
  EXPECT_NE(ulGetCRC_IPJ(tm), ulGetCRC_IPJ(ipj));
  EXPECT_EQ(fEmpty_IPJ(tm), 0);
}

TEST_F(ProjectionObjectTest, ClearKeepsUnitsAndAnUnknownMethodIsEmptied) {
  IPJ *ipj = New();
  IPJDEF def = Transverse();
  std::strcpy(def.Units.Name, "ftUS");
  def.Units.Scale = 0.3048006096012192;
  SetDef_IPJ(ipj, &def);
  Clear_IPJ(ipj);
  IPJDEF cleared = Def(ipj);
  EXPECT_STREQ(cleared.Units.Name, "ftUS");
  EXPECT_EQ(+cleared.Units.Scale, 0.3048006096012192);
  EXPECT_EQ(+cleared.Name[0], '\0');
  EXPECT_EQ(+cleared.ProjType, 0);
  EXPECT_EQ(ulGetCRC_IPJ(ipj), 0u);

  // Setting method 0 and optimising empties the rest of the definition.
  def.ProjType = 0;
  SetDef_IPJ(ipj, &def);
  IPJDEF emptied = Def(ipj);
  EXPECT_EQ(+emptied.Name[0], '\0');
  EXPECT_EQ(+emptied.Datum[0], '\0');
  EXPECT_EQ(+emptied.Radius, kDummy);
  for (double p : emptied.Parameters) EXPECT_EQ(p, kDummy);
  EXPECT_STREQ(emptied.Units.Name, "ftUS");
  EXPECT_EQ(ulGetCRC_IPJ(ipj), ZlibCRC(ipj));
}

// The datum-shift flags show through fEmpty_IPJ of a system whose method is
// set, and through fGeocentric_IPJ.
TEST_F(ProjectionObjectTest, DatumShiftFlags) {
  struct Case {
    const char *what;
    double dx, dy, dz, rz, scale;
    int16_t geocentric;
  } cases[] = {
      {"no transform, stray Dy", kDummy, 5.0, 0.0, 0.0, 1.0, 1},
      {"zero shift, rotation", 0.0, 0.0, 0.0, 1e-6, 1.0, 0},
      {"zero transform", 0.0, 0.0, 0.0, 0.0, 1.0, 1},
      {"shift", 1.0, 0.0, 0.0, 0.0, 1.0, 0},
      {"scale only", 0.0, 0.0, 0.0, 0.0, 1.000001, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    IPJ *ipj = New();
    IPJDEF def = Transverse();
    def.Dx = c.dx;
    def.Dy = c.dy;
    def.Dz = c.dz;
    def.Rz = c.rz;
    def.ScaleAdjust = c.scale;
    SetDef_IPJ(ipj, &def);
    EXPECT_EQ(fGeocentric_IPJ(ipj), c.geocentric);
    EXPECT_EQ(ulGetCRC_IPJ(ipj), ~ulCRC_IPJ(ipj, 0xFFFFFFFFu));
  }
}

TEST_F(ProjectionObjectTest, MakersOfGeographicSystems) {
  IPJ *empty = New();
  uint32_t crc = ulGetCRC_IPJ(empty);
  MakeGeographic_IPJ(empty);
  EXPECT_EQ(eProjType_IPJ(empty), 0);
  EXPECT_EQ(ulGetCRC_IPJ(empty), crc);

  IPJ *tm = New();
  IPJDEF def = Transverse();
  SetDef_IPJ(tm, &def);
  ASSERT_EQ(sInitProj_IPJ(tm, 2), 0);
  MakeGeographic_IPJ(tm);
  IPJDEF geographic = Def(tm);
  EXPECT_EQ(+geographic.ProjType, 1);
  EXPECT_STREQ(geographic.Units.Name, "dega");
  EXPECT_EQ(+geographic.Units.Scale, 1.0);
  EXPECT_EQ(+geographic.Parameters[4], 0.9996);
  EXPECT_STREQ(geographic.Proj, "UTM zone 33N");
  EXPECT_EQ(ulGetCRC_IPJ(tm), ZlibCRC(tm));

  IPJ *wgs = New();
  SetDef_IPJ(wgs, &def);
  MakeWGS84_IPJ(wgs);
  IPJDEF w = Def(wgs);
  EXPECT_STREQ(w.Name, "WGS 84");
  EXPECT_STREQ(w.DatumTrf, "WGS 84");
  EXPECT_EQ(+w.ScaleAdjust, 0.0);
  EXPECT_EQ(+w.ProjType, 1);
  EXPECT_EQ(fIsWGS84_IPJ(wgs), 1);
  EXPECT_EQ(fGeocentric_IPJ(wgs), 1);
  // The maker refreshes the CRC like every definition setter.
  EXPECT_EQ(ulGetCRC_IPJ(wgs), ZlibCRC(wgs));
  // Geographic on the WGS 84 ellipsoid without a shift is WGS 84; the
  // projected system is not.
  EXPECT_EQ(fIsWGS84_IPJ(tm), 1);
  IPJ *projected = New();
  SetDef_IPJ(projected, &def);
  EXPECT_EQ(fIsWGS84_IPJ(projected), 0);
  // A dummy or out-of-range radius or eccentricity is simply not WGS 84.
  for (double radius : {-1.0e32, 1.0e33, 6378137.0}) {
    IPJDEF odd = Def(wgs);
    odd.Radius = radius;
    odd.Eccentricity = radius == 6378137.0 ? 1.0e30 : odd.Eccentricity;
    SetDef_IPJ(projected, &odd);
    EXPECT_EQ(fIsWGS84_IPJ(projected), 0) << radius;
  }
}

TEST_F(ProjectionObjectTest, WarpsAndCopies) {
  const WARP_POINT points[] = {
      {0, 0, 10, 100}, {1, 0, 11, 101}, {0, 1, 10, 102}, {1, 1, 11, 103}, {2, 3, 12, 107},
  };
  IPJ *ipj = New();
  IPJDEF def = Transverse();
  SetDef_IPJ(ipj, &def);
  uint32_t bare = ulGetCRC_IPJ(ipj);
  ASSERT_EQ(sAddWarp_IPJ(ipj, warp_type::TRANS3, 5, points), 0);
  EXPECT_EQ(fHasWarp_IPJ(ipj), 1);
  EXPECT_NE(ulGetCRC_IPJ(ipj), bare);
  EXPECT_EQ(ulGetCRC_IPJ(ipj), ~ulCRC_IPJ(ipj, 0xFFFFFFFFu));

  IPJ *dup = hDup_IPJ(ipj);
  ASSERT_NE(dup, nullptr);
  made_.push_back(dup);
  EXPECT_EQ(fHasWarp_IPJ(dup), 1);
  EXPECT_EQ(ulGetCRC_IPJ(dup), ulGetCRC_IPJ(ipj));
  EXPECT_EQ(fCompare_IPJ(dup, ipj, 0), 1);

  // Copying a system without warps removes the destination's warps.
  IPJ *plain = New();
  SetDef_IPJ(plain, &def);
  ASSERT_EQ(sCopy_IPJ(dup, plain), 0);
  EXPECT_EQ(fHasWarp_IPJ(dup), 0);
  EXPECT_EQ(ulGetCRC_IPJ(dup), bare);

  // Count 0 removes the warps.
  ASSERT_EQ(sAddWarp_IPJ(ipj, warp_type::TRANS3, 0, nullptr), 0);
  EXPECT_EQ(fHasWarp_IPJ(ipj), 0);
  EXPECT_EQ(ulGetCRC_IPJ(ipj), bare);
}

// The reverse warp is fitted to the points with input and output traded:
// it takes each output point back to its input point.
TEST_F(ProjectionObjectTest, ReverseWarpUndoesTheForwardWarp) {
  std::vector<WARP_POINT> points;
  for (double x : {0.0, 3.0, 7.0})
    for (double y : {1.0, 4.0}) points.push_back({x, y, 100.0 + 2.0 * x - y, 50.0 + 0.5 * x + 3.0 * y});
  IPJ *ipj = New();
  ASSERT_EQ(sAddWarp_IPJ(ipj, warp_type::TRANS3, static_cast<int32_t>(points.size()), points.data()), 0);
  for (const WARP_POINT &p : points) {
    double x = p.xo, y = p.yo, z = 0.0;
    ASSERT_EQ(sConvertXYZ_WARP(ipj->reverse, &x, &y, &z), 0);
    EXPECT_NEAR(x, p.xi, 1e-9);
    EXPECT_NEAR(y, p.yi, 1e-9);
  }
}

// A defined system writes its definition (not the cleared system's), with
// its warps when it has them, and a read of that stream writes it back as
// it was.
TEST_F(ProjectionObjectTest, DefinedSystemsWriteTheirDefinition) {
  const WARP_POINT points[] = {{0, 0, 10, 100}, {1, 0, 11, 101}, {0, 1, 10, 102}};
  for (bool warped : {false, true}) {
    SCOPED_TRACE(warped);
    IPJ *ipj = New();
    IPJDEF def = Transverse();
    std::memset(def.Name, 0, sizeof def.Name);
    std::string longName = std::string(70, 'n') + "tail of the name";
    std::strcpy(def.Name, longName.c_str());
    SetDef_IPJ(ipj, &def);
    if (warped) {
      ASSERT_EQ(sAddWarp_IPJ(ipj, warp_type::TRANS3, 3, points), 0);
    }
    std::string bytes = Serial(ipj);
    EXPECT_NE(bytes.find("UTM zone 33N"), std::string::npos);
    EXPECT_NE(bytes.find("tail of the name"), std::string::npos);
    EXPECT_NE(Hex(SameStamps(bytes)), Hex(SameStamps(Serial(New()))));
    IPJ *back = ReadIPJ(bytes);
    ASSERT_NE(back, nullptr);
    made_.push_back(back);
    EXPECT_EQ(Hex(SameStamps(Serial(back))), Hex(SameStamps(bytes)));
  }
}

}  // namespace
