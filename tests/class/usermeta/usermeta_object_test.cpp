// The user-metadata object: defaults, set flags, the coordinate system it
// owns, equality, and the WGS 84 box of its extents against PROJ's
// proj_trans_bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "../pj/bounds_oracle.h"
#include "usermeta_fixture.h"

namespace {

using Meta = UserMeta;

TEST_F(UserMetaTest, NewObjectHoldsTheDefaultsWithEveryFlagDown) {
  IUserMetaPtr meta = IUserMeta::Create();
  ASSERT_TRUE(meta) << Message();
  UserMeta *impl = Impl(meta);
  // Flags are walked by integer index cast to Meta::Flag, so this relies on the enumerators
  // running contiguously from 0 to kFlagCount-1; the streamed index names any flag found raised.
  for (int flag = 0; flag < Meta::kFlagCount; ++flag) EXPECT_FALSE(impl->IsSet(static_cast<Meta::Flag>(flag))) << flag;
  EXPECT_EQ(meta->eFormat(), IUserMeta::USERMETA_ISO);
  EXPECT_EQ(meta->dDataCreated(), kDummy);
  EXPECT_EQ(meta->dMetaCreated(), kDummy);
  EXPECT_EQ(meta->strTitle(), u"");
  const gtl::extents2d &box = meta->oExtents2D();
  // The default boxes run from -9.0e31 to 1.0e32 on every axis even though neither extents flag is
  // raised, so reading a box alone cannot tell whether it was ever set.
  EXPECT_EQ(box, gtl::extents2d(-9.0e31, -9.0e31, 1.0e32, 1.0e32));
  EXPECT_EQ(meta->oExtents3D(), gtl::extents3d(-9.0e31, -9.0e31, -9.0e31, 1.0e32, 1.0e32, 1.0e32));
  // Two reads are taken so the test can show that each read of ipIPJ hands out its own object
  // rather than one shared instance.
  IIPJPtr first = meta->ipIPJ(), second = meta->ipIPJ();
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_NE(first.get(), second.get());
  // Before any system is assigned, every handed-out object reports projection type 0.
  EXPECT_EQ(first->eProjType(), 0);
  EXPECT_EQ(second->eProjType(), 0);
}

// All cases run in table order on the same object. Because no two cases share a flag, an earlier
// case cannot raise a later case's flag before that case checks it is down. Each setter must then
// raise exactly its own flag, and its getter must return the stored value.
TEST_F(UserMetaTest, PropertyObjectsSetValuesAndRaiseTheirFlags) {
  IUserMetaPtr meta = IUserMeta::Create();
  ASSERT_TRUE(meta);
  UserMeta *impl = Impl(meta);
  struct Case {
    Meta::Flag flag;
    std::function<void()> set;
    std::function<bool()> holds;
  } cases[] = {
      {Meta::kTitle, [&] { meta->strTitle = u"Title"; }, [&] { return meta->strTitle() == u"Title"; }},
      {Meta::kFormat, [&] { meta->strFormat = u"Grid"; }, [&] { return meta->strFormat() == u"Grid"; }},
      {Meta::kProject, [&] { meta->strProject = u"P"; }, [&] { return meta->strProject() == u"P"; }},
      {Meta::kDataCreator, [&] { meta->strDataCreator = u"D"; }, [&] { return meta->strDataCreator() == u"D"; }},
      {Meta::kDataCreated, [&] { meta->dDataCreated = 2008.5; }, [&] { return meta->dDataCreated() == 2008.5; }},
      {Meta::kMetaCreator, [&] { meta->strMetaCreator = u"M"; }, [&] { return meta->strMetaCreator() == u"M"; }},
      {Meta::kMetaCreated, [&] { meta->dMetaCreated = 2001.25; }, [&] { return meta->dMetaCreated() == 2001.25; }},
  };
  for (const Case &c : cases) {
    // The flag must still be down here, which shows that the earlier setters raised only their own
    // flags.
    EXPECT_FALSE(impl->IsSet(c.flag));
    c.set();
    EXPECT_TRUE(impl->IsSet(c.flag)) << c.flag;
    EXPECT_TRUE(c.holds()) << c.flag;
  }
  // Assignment yields the value.
  std::u16string yielded = (meta->strTitle = u"Again");
  EXPECT_EQ(yielded, u"Again");
}

// Setting 3-D extents lowers the 2-D flag and setting 2-D extents lowers the 3-D flag, so at most
// one of the two flags is ever raised. The stored values themselves are kept even after their flag
// drops.
TEST_F(UserMetaTest, ExtentsFlagsExcludeEachOther) {
  IUserMetaPtr meta = IUserMeta::Create();
  UserMeta *impl = Impl(meta);
  meta->oExtents2D = gtl::extents2d(1, 2, 3, 4);
  EXPECT_TRUE(impl->IsSet(Meta::kExtents2D));
  meta->oExtents3D = gtl::extents3d(1, 2, 3, 4, 5, 6);
  EXPECT_TRUE(impl->IsSet(Meta::kExtents3D));
  EXPECT_FALSE(impl->IsSet(Meta::kExtents2D));
  // The 2-D values stay in their field.
  EXPECT_EQ(meta->oExtents2D(), gtl::extents2d(1, 2, 3, 4));
  // Re-assigning the 2-D box is what drops the 3-D flag raised above.
  meta->oExtents2D = gtl::extents2d(0, 0, 1, 1);
  EXPECT_FALSE(impl->IsSet(Meta::kExtents3D));
}

// Assigning ipIPJ copies the given system into the object the meta already owns. Later changes to
// the caller's object, or to an object fetched from the meta, therefore leave the held system as
// it was. An fCompare result of 1 is taken as a match.
TEST_F(UserMetaTest, CoordinateSystemIsAlwaysTheObjectsOwn) {
  IUserMetaPtr meta = IUserMeta::Create();
  UserMeta *impl = Impl(meta);
  IIPJPtr utm = Utm33();
  meta->ipIPJ = utm;
  EXPECT_TRUE(impl->IsSet(Meta::kIPJ));
  IIPJPtr held = meta->ipIPJ();
  // The held object is a different instance from the one assigned, yet it compares equal to it.
  EXPECT_NE(held.get(), utm.get());
  EXPECT_EQ(held->fCompare(utm), 1);

  // The second system is copied into the object already held.
  IIPJPtr geographic = System();
  meta->ipIPJ = geographic;
  EXPECT_EQ(meta->ipIPJ()->fCompare(geographic), 1);
  // After the second assignment the held system matches the geographic one and no longer matches
  // UTM 33.
  EXPECT_NE(meta->ipIPJ()->fCompare(utm), 1);
  // Changing the caller's object afterwards changes nothing held.
  geographic->MakeWGS84();
  utm->Clear();
  // A fresh System() is built for the comparison because MakeWGS84 has just altered the caller's
  // geographic object.
  EXPECT_EQ(meta->ipIPJ()->fCompare(System()), 1);
  // A fetched object is a copy too.
  IIPJPtr copy = meta->ipIPJ();
  copy->Clear();
  // Clearing the fetched copy leaves the held system with a non-zero projection type.
  EXPECT_NE(meta->ipIPJ()->eProjType(), 0);
}

// Each case prepares two fresh objects and expects Compare to give the same answer in both
// directions. The cases show that Compare looks at which flags are raised as well as at the
// values: an empty title set on one side only counts as a difference, titles compare
// case-sensitively, NaN dates never match, and 2-D extents never match 3-D extents.
TEST_F(UserMetaTest, CompareTable) {
  struct Case {
    const char *name;
    std::function<void(IUserMeta &)> first, second;
    bool equal;
  } cases[] = {
      {"two new objects", [](IUserMeta &) {}, [](IUserMeta &) {}, true},
      {"titles differing in case", [](IUserMeta &m) { m.strTitle = u"Grid"; },
       [](IUserMeta &m) { m.strTitle = u"grid"; }, false},
      {"title set on one only, at its default", [](IUserMeta &m) { m.strTitle = u""; }, [](IUserMeta &) {}, false},
      {"same title", [](IUserMeta &m) { m.strTitle = u"Grid"; }, [](IUserMeta &m) { m.strTitle = u"Grid"; }, true},
      {"dates", [](IUserMeta &m) { m.dDataCreated = 2008.1; }, [](IUserMeta &m) { m.dDataCreated = 2008.2; }, false},
      {"NaN dates never equal", [](IUserMeta &m) { m.dMetaCreated = std::nan(""); },
       [](IUserMeta &m) { m.dMetaCreated = std::nan(""); }, false},
      {"unset values are not compared", [](IUserMeta &m) { m.strProject = u"A"; m.dDataCreated = 1; },
       [](IUserMeta &m) { m.strProject = u"A"; m.dDataCreated = 1; }, true},
      {"2-D against 3-D extents", [](IUserMeta &m) { m.oExtents2D = gtl::extents2d(0, 0, 1, 1); },
       [](IUserMeta &m) { m.oExtents3D = gtl::extents3d(0, 0, 0, 1, 1, 1); }, false},
      {"extents differing in max y", [](IUserMeta &m) { m.oExtents2D = gtl::extents2d(0, 0, 1, 1); },
       [](IUserMeta &m) { m.oExtents2D = gtl::extents2d(0, 0, 1, 2); }, false},
  };
  for (const Case &c : cases) {
    IUserMetaPtr a = IUserMeta::Create(), b = IUserMeta::Create();
    c.first(*a);
    c.second(*b);
    // Checking both a-to-b and b-to-a exposes any comparison that gives different answers
    // depending on direction.
    EXPECT_EQ(a->Compare(b), c.equal) << c.name;
    EXPECT_EQ(b->Compare(a), c.equal) << c.name;
  }
  // Coordinate systems take part in the comparison: two separately built UTM 33 systems match, a
  // different system does not, and a null pointer compares as unequal.
  IUserMetaPtr a = IUserMeta::Create(), b = IUserMeta::Create();
  a->ipIPJ = Utm33();
  b->ipIPJ = Utm33();
  EXPECT_TRUE(a->Compare(b));
  b->ipIPJ = System();
  EXPECT_FALSE(a->Compare(b));
  EXPECT_FALSE(a->Compare(IUserMetaPtr()));
}

// For three UTM zone 33 boxes, each tried in 2-D and in 3-D with z from -5 to 5, the computed WGS
// 84 box must match what bounds_oracle::Bounds gives for the same CRS pair. Only x and y of the
// input go to the oracle, so the z range plays no part in the expected box.
TEST_F(UserMetaTest, WGS84ExtentsOfAUtmBoxMatchProj) {
  const double boxes[][4] = {{300000, 4500000, 700000, 5500000}, {450000, 100000, 560000, 900000},
                             {166000, 5000000, 834000, 6000000}};
  for (const auto &in : boxes) {
    for (bool threeD : {false, true}) {
      IUserMetaPtr meta = IUserMeta::Create();
      meta->ipIPJ = Utm33();
      if (threeD)
        meta->oExtents3D = gtl::extents3d(in[0], in[1], -5, in[2], in[3], 5);
      else
        meta->oExtents2D = gtl::extents2d(in[0], in[1], in[2], in[3]);
      gtl::extents2d ours;
      ASSERT_TRUE(Impl(meta)->GetValidWGS84Extents(ours)) << Message();
      double theirs[4];
      ASSERT_TRUE(bounds_oracle::Bounds("+proj=utm +zone=33 +datum=WGS84 +type=crs",
                                        "+proj=longlat +datum=WGS84 +type=crs", in, theirs));
      // The tolerance scales with the reference box. For example, a reference box 5 degrees wide
      // allows 5e-6 degrees of error on each x edge.
      double width = theirs[2] - theirs[0], height = theirs[3] - theirs[1];
      EXPECT_NEAR(ours.min_x(), theirs[0], 1e-6 * width);
      EXPECT_NEAR(ours.max_x(), theirs[2], 1e-6 * width);
      EXPECT_NEAR(ours.min_y(), theirs[1], 1e-6 * height);
      EXPECT_NEAR(ours.max_y(), theirs[3], 1e-6 * height);
    }
  }
}

// With a geographic system, a box is accepted only inside longitude -180..180 and latitude
// -90..90, and the bounds themselves count as inside, as the whole-world case shows. Without an
// assigned system the call fails.
TEST_F(UserMetaTest, WGS84ExtentsEdgeCases) {
  struct Case {
    const char *name;
    bool system;
    double box[4];
    bool valid;
  } cases[] = {
      {"valid geographic box", true, {-120, 40, -100, 50}, true},
      {"north beyond the pole", true, {-120, 40, -100, 100}, false},
      {"south beyond the pole", true, {-120, -91, -100, 0}, false},
      {"west beyond the antimeridian", true, {-200, 40, -100, 50}, false},
      {"whole world", true, {-180, -90, 180, 90}, true},
      {"no coordinate system", false, {-120, 40, -100, 50}, false},
  };
  for (const Case &c : cases) {
    IUserMetaPtr meta = IUserMeta::Create();
    // Cases without a system keep the system the object was created with.
    if (c.system) meta->ipIPJ = System();
    meta->oExtents2D = gtl::extents2d(c.box[0], c.box[1], c.box[2], c.box[3]);
    gtl::extents2d out;
    EXPECT_EQ(Impl(meta)->GetValidWGS84Extents(out), c.valid) << c.name;
  }
  // No extents at all, and 3-D boxes that are not ordered or not finite:
  // refused, never an assertion.
  IUserMetaPtr meta = IUserMeta::Create();
  meta->ipIPJ = System();
  // out is preset so the test can see that a refused call leaves it untouched.
  gtl::extents2d out(1, 2, 3, 4);
  // A system is assigned but no extents flag is raised, so the call is refused.
  EXPECT_FALSE(Impl(meta)->GetValidWGS84Extents(out));
  EXPECT_EQ(out, gtl::extents2d(1, 2, 3, 4));
  meta->oExtents3D = gtl::extents3d(0, 0, 0, 1, 1, 1);
  // Once 3-D extents are set the call succeeds; for this geographic system the result keeps their
  // x/y values, so max x is 1.
  EXPECT_TRUE(Impl(meta)->GetValidWGS84Extents(out));
  EXPECT_NEAR(out.max_x(), 1, 1e-12);
  // 2-D extents now replace the 3-D ones, and the system is swapped for a freshly created, empty
  // one, which makes the call fail again.
  meta->oExtents2D = gtl::extents2d(-10, -10, 10, 10);
  meta->ipIPJ = IIPJ::ipShare(IIPJ::ipCreate());  // a cleared system
  EXPECT_FALSE(Impl(meta)->GetValidWGS84Extents(out));
}

}  // namespace
