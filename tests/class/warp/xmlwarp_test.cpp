// Warps in the own XML schema: reading each type from hand-written
// elements, the edge cases of the type, point and coefficient rules,
// writing every type and reading it back, and the failures that become
// error 14000.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ap/ap.h"
#include "schemas/zov/zovmeta.h"
#include "warp/xmlwarp.h"
#include "warp_fixture.h"

namespace {

namespace zov = zovmeta::zov;
using warp_test::kDummy;

// Namespace that the parsed elements declare for the zov prefix.
constexpr const char *kNs = "http://www.quarlex.example/schema/zov";

// The fixture builds zov:warp elements from text, reads warps from them and writes warp pairs
// back. Every warp that is read or kept goes into made_, and TearDown destroys it before the base
// fixture's teardown runs.
class XmlWarpTest : public warp_test::WarpTest {
 protected:
  void TearDown() override {
    // Destroying the warps here means a test that stops at a failed ASSERT still releases what it
    // made.
    for (WARP *warp : made_) Destr_WARP(warp);
    made_.clear();
    warp_test::WarpTest::TearDown();
  }
  // A "zov:warp" element parsed from the attributes and children given.
  zov::CWarp_Type Parse(const std::string &attributes, const std::string &children = "") {
    std::string text = std::string("<zov:warp xmlns:zov=\"") + kNs + "\" " + attributes + ">" + children +
                       "</zov:warp>";
    // document_ holds the parsed tree whose root the returned element is built from, and each
    // Parse replaces it.
    document_ = doc_.LoadMemory(text, "warp.xml");
    return zov::CWarp_Type(xmlDocGetRootElement(document_->Doc()));
  }
  WARP *Read(const zov::CWarp_Type &element, bool reverse = false) {
    // reverse selects the reverse direction of the element. A null result is not recorded, so
    // failure cases can be checked against nullptr directly.
    WARP *warp = hCreatXML_WARP(ap_, element, reverse);
    if (warp) made_.push_back(warp);
    return warp;
  }
  WARP *Keep(WARP *warp) {
    EXPECT_NE(warp, nullptr);
    made_.push_back(warp);
    return warp;
  }
  // The warp pair written into a fresh element, and that element's text.
  std::string Write(WARP *forward, WARP *reverse, int16_t expected = 0) {
    zov::CWarp_Type element;
    EXPECT_EQ(sExportZovXML_WARP(forward, reverse, element), expected);
    zovmeta::CzovmetaDoc doc;
    // The root name is "warp" with an empty namespace, so the text begins with a <warp> element.
    doc.SetRootElementName(u"", u"warp");
    written_ = element;
    return doc.SaveToString(written_, false);
  }
  // Checks the state left by the last failure: code 14000, the function that raised it, and its %1
  // context and %2 message parameters.
  void ExpectXmlError(const char *function, const char *context, const std::string &message) {
    EXPECT_EQ(LastError(), 14000);
    EXPECT_EQ(LastFunction(), function);
    EXPECT_EQ(LastParm("%1"), context);
    EXPECT_EQ(LastParm("%2"), message);
  }
  static std::string Point(double ix, double iy, double ox, double oy) {
    // std::to_string writes six decimals, so for example 110 appears as "110.000000".
    return "<zov:warp_point ix=\"" + std::to_string(ix) + "\" iy=\"" + std::to_string(iy) + "\" ox=\"" +
           std::to_string(ox) + "\" oy=\"" + std::to_string(oy) + "\"/>";
  }

  zovmeta::CzovmetaDoc doc_;
  xbind::Document document_;
  zov::CWarp_Type written_;
  std::vector<WARP *> made_;
};

// Four points on a 100 by 100 square whose outputs are not a plain shift, so each type's fit has
// coefficients of its own.
const std::vector<WARP_POINT> kFour = {{0, 0, 10, 20}, {100, 0, 110, 25}, {100, 100, 105, 130}, {0, 100, 5, 118}};

// A type with fewer control points than it needs reads as NONE rather than failing. TRANS1 needs
// one point, TRANS2 two, TRANS3 three and QUAD four. For the multipoint types, two points are not
// enough and four are. A missing or empty type always gives NONE.
TEST_F(XmlWarpTest, TypesWithoutEnoughPointsReadAsNone) {
  struct Case {
    const char *attributes;
    int points;
    int32_t type;
  } cases[] = {
      {"", 2, warp_type::NONE},                     // no type attribute
      {"type=\"\"", 3, warp_type::NONE},            // an empty type
      {"type=\"TRANS1\"", 0, warp_type::NONE},
      {"type=\"TRANS1\"", 1, warp_type::TRANS1},
      {"type=\"TRANS2\"", 1, warp_type::NONE},
      {"type=\"TRANS2\"", 2, warp_type::TRANS2},
      {"type=\"TRANS3\"", 2, warp_type::NONE},
      {"type=\"TRANS3\"", 3, warp_type::TRANS3},
      {"type=\"QUAD\"", 3, warp_type::NONE},
      {"type=\"QUAD\"", 4, warp_type::QUAD},
      {"type=\"MULTIPOINT\"", 2, warp_type::NONE},
      {"type=\"MULTIPOINT_Y\"", 2, warp_type::NONE},
      {"type=\"MULTIPOINT\"", 4, warp_type::MULTIPOINT},
      {"type=\"MULTIPOINT_Y\"", 4, warp_type::MULTIPOINT_Y},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.attributes) + " with " + std::to_string(c.points) + " points");
    std::string children;
    // Only the first c.points entries of kFour are used.
    for (int i = 0; i < c.points; ++i) children += Point(kFour[i].xi, kFour[i].yi, kFour[i].xo, kFour[i].yo);
    WARP *warp = Read(Parse(c.attributes, children));
    ASSERT_NE(warp, nullptr);
    EXPECT_EQ(eType_WARP(warp), c.type);
  }
}

// Each of the following makes hCreatXML_WARP return null with error 14000, in both directions: an
// unknown or lower-case type name, a point missing a coordinate, a coordinate that is not a
// number, and a matrix with too few or incomplete rows.
TEST_F(XmlWarpTest, SchemaFailuresGiveError14000AndNull) {
  struct Case {
    const char *attributes;
    std::string children;
    const char *message;
  } cases[] = {
      {"type=\"BOGUS\"", "", "Validation error"},
      {"type=\"trans1\"", Point(0, 0, 1, 1), "Validation error"},
      {"type=\"TRANS1\"", "<zov:warp_point ix=\"0\" iy=\"0\" ox=\"1\"/>", "Index out of range"},
      {"type=\"TRANS1\"", "<zov:warp_point ix=\"0\" iy=\"0\" ox=\"1\" oy=\"north\"/>", "Values are not convertable"},
      {"type=\"MATRIX\"", "<zov:matrix><zov:point4d x=\"1\"/><zov:point4d/><zov:point4d/></zov:matrix>",
       "Index out of range"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.attributes + c.children);
    for (bool reverse : {false, true}) {
      // Clearing the error first means the checked error comes from this read and not from an
      // earlier case.
      ClearErr_AP(ap_);
      EXPECT_EQ(Read(Parse(c.attributes, c.children), reverse), nullptr);
      ExpectXmlError("hCreatXML_WARP", "Reading WARP XML", c.message);
    }
  }
}

TEST_F(XmlWarpTest, Trans3CoefficientsAreWrittenOnlyWhenTheyDifferFromTheFit) {
  // Four points: the least-squares coefficients are not those of the three
  // stored points.
  WARP *forward = Keep(hCreat_WARP(ap_, warp_type::TRANS3, 3, kFour.data()));
  WARP *reverse = Keep(hCreatInverse_WARP(forward));
  std::string text = Write(forward, reverse);
  // When the coefficients match a fit of the stored points, the export writes only the three
  // points and no coefficient rows.
  EXPECT_EQ(text.find("coefficient"), std::string::npos) << text;
  EXPECT_EQ(written_.GetWarp_pointCount(), 3);

  // A nudge of 1e-12 in one coefficient is enough for the exporter to write all four coefficient
  // rows.
  forward->record.Xcoef[1] += 1e-12;
  text = Write(forward, reverse);
  ASSERT_EQ(written_.GetCoefficientCount(), 4) << text;
  // Read back: the forward warp takes rows 0 and 1, the reverse rows 2 and 3.
  WARP *again = Read(written_);
  ASSERT_NE(again, nullptr);
  // The text keeps 15 significant digits.
  EXPECT_NEAR(again->record.Xcoef[1], forward->record.Xcoef[1], 1e-14);
  // After the text round trip, the warp still equals the original at 13 significant digits.
  EXPECT_EQ(fCompare_WARP(again, forward, 13), 1);
  WARP *back = Read(written_, true);
  ASSERT_NE(back, nullptr);
  for (int k = 0; k < 3; ++k) {
    // The reverse coefficients are read back from their own rows, each within 1e-13.
    EXPECT_NEAR(back->record.Xcoef[k], reverse->record.Xcoef[k], 1e-13);
    EXPECT_NEAR(back->record.Ycoef[k], reverse->record.Ycoef[k], 1e-13);
  }
}

// With two coefficient rows, the rows replace the fit. Attributes x, y and z fill indices 0, 1 and
// 2, the first row goes to Xcoef and the second to Ycoef, and a missing attribute leaves the
// dummy.
TEST_F(XmlWarpTest, CoefficientRowsReplaceTheFit) {
  std::string points = Point(0, 0, 10, 20) + Point(100, 0, 110, 25) + Point(0, 100, 5, 118);
  WARP *warp = Read(Parse("type=\"TRANS3\"", points +
                                                 "<zov:coefficient x=\"1\" y=\"2\" z=\"3\"/>"
                                                 "<zov:coefficient x=\"4\" z=\"6\"/>"));
  ASSERT_NE(warp, nullptr);
  EXPECT_EQ(warp->record.Xcoef[0], 1.0);
  EXPECT_EQ(warp->record.Xcoef[2], 3.0);
  EXPECT_EQ(warp->record.Ycoef[1], kDummy);  // an absent coordinate
  // One coefficient row is not enough to replace anything.
  WARP *fitted = Read(Parse("type=\"TRANS3\"", points + "<zov:coefficient x=\"1\" y=\"2\" z=\"3\"/>"));
  ASSERT_NE(fitted, nullptr);
  // With a single row the fit stands. Worked: the point (0,0) maps to x 10, so the fitted constant
  // term is 10.
  EXPECT_NEAR(fitted->record.Xcoef[0], 10.0, 1e-9);
}

TEST_F(XmlWarpTest, MatrixRowsWithDummiesRoundTrip) {
  MATRIX m;
  SetEmpty_MATRIX(&m);
  m.m[0][3] = 250.5;
  m.m[1][1] = 2.0;
  m.m[2][0] = kDummy;
  WARP *forward = Keep(hCreatMatrix_WARP(ap_, &m));
  WARP *reverse = Keep(hCreatMatrix_WARP(ap_, &m));
  std::string text = Write(forward, reverse);
  // Row 2 has a dummy x, so its point4d leaves x out and keeps y, z and d.
  EXPECT_NE(text.find("<zov:point4d y=\"0\" z=\"1\" d=\"0\"/>"), std::string::npos) << text;
  WARP *again = Read(written_);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(eType_WARP(again), warp_type::MATRIX);
  // The values must match exactly, including the dummy in row 2.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(again->record.Matrix.m[r][c], m.m[r][c]) << r << "," << c;
  // Without a matrix child the matrix is the identity.
  WARP *identity = Read(Parse("type=\"MATRIX\""));
  ASSERT_NE(identity, nullptr);
  EXPECT_EQ(identity->record.Matrix.m[3][3], 1.0);
  EXPECT_EQ(identity->record.Matrix.m[0][1], 0.0);
}

// A matrix with dependent rows reads forward, but its reverse cannot be made. The read then
// returns null and sets the error checked below instead of 14000.
TEST_F(XmlWarpTest, AReverseThatCannotBeMadeGivesNull) {
  // The second row is twice the first.
  std::string rows = "<zov:matrix><zov:point4d x=\"1\" y=\"2\" z=\"0\" d=\"0\"/>"
                     "<zov:point4d x=\"2\" y=\"4\" z=\"0\" d=\"0\"/><zov:point4d x=\"0\" y=\"0\" z=\"1\" d=\"0\"/>"
                     "<zov:point4d x=\"0\" y=\"0\" z=\"0\" d=\"1\"/></zov:matrix>";
  zov::CWarp_Type element = Parse("type=\"MATRIX\"", rows);
  EXPECT_NE(Read(element, false), nullptr);
  EXPECT_EQ(Read(element, true), nullptr);
  EXPECT_EQ(LastError(), 21760);
}

TEST_F(XmlWarpTest, MultipointWarpsWriteTheirControlPoints) {
  const std::vector<WARP_POINT> points = {
      {0, 0, 1, 2}, {100, 0, 101, 3}, {100, 100, 99, 104}, {0, 100, 2, 101}, {50, 50, 51, 53}};
  for (int32_t type : {warp_type::MULTIPOINT, warp_type::MULTIPOINT_Y}) {
    SCOPED_TRACE(type);
    // Five points, one more than the four that make a multipoint type valid on reading.
    WARP *forward = Keep(hCreat_WARP(ap_, type, static_cast<int32_t>(points.size()), points.data()));
    WARP *reverse = Keep(hCreatInverse_WARP(forward));
    Write(forward, reverse);
    ASSERT_EQ(written_.GetWarp_pointCount(), static_cast<int>(points.size()));
    // Each control point once, its output the input plus the stored shifts
    // (a MULTIPOINT_Y warp keeps the input x).
    std::vector<bool> seen(points.size());
    for (int i = 0; i < static_cast<int>(points.size()); ++i) {
      double ix, iy, ox, oy;
      // Each written point is read back as input x and y followed by output x and y.
      ReadPointConversion2dXML(written_.GetWarp_pointAt(i), &ix, &iy, &ox, &oy);
      size_t k = 0;
      while (k < points.size() && !(points[k].xi == ix && points[k].yi == iy)) ++k;
      ASSERT_LT(k, points.size()) << ix << " " << iy;
      // A point written twice would match the same original again and fail here.
      EXPECT_FALSE(seen[k]);
      seen[k] = true;
      EXPECT_NEAR(ox, type == warp_type::MULTIPOINT ? points[k].xo : points[k].xi, 1e-9);
      EXPECT_NEAR(oy, points[k].yo, 1e-9);
    }
    WARP *again = Read(written_);
    ASSERT_NE(again, nullptr);
    // Reading back both directions must reproduce the warps at 12 significant digits.
    EXPECT_EQ(fCompare_WARP(again, forward, 12), 1);
    WARP *back = Read(written_, true);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(fCompare_WARP(back, reverse, 12), 1);
  }
}

// Each creator's warp and its inverse survive export and import at 13 significant digits. This
// includes TRANS3 over four points, whose coefficients differ from a fit of the stored three.
TEST_F(XmlWarpTest, EveryTypeRoundTrips) {
  MATRIX m;
  SetEmpty_MATRIX(&m);
  m.m[0][1] = 0.5;
  m.m[1][3] = -20.25;
  struct Case {
    const char *label;
    WARP *forward;
  } cases[] = {
      {"NONE", hCreat_WARP(ap_, warp_type::NONE, 0, nullptr)},
      {"TRANS1", hCreat_WARP(ap_, warp_type::TRANS1, 1, kFour.data())},
      {"TRANS2", hCreat_WARP(ap_, warp_type::TRANS2, 2, kFour.data())},
      {"TRANS3", hCreat_WARP(ap_, warp_type::TRANS3, 3, kFour.data())},
      {"TRANS3 of four points", hCreat_WARP(ap_, warp_type::TRANS3, 4, kFour.data())},
      {"QUAD", hCreat_WARP(ap_, warp_type::QUAD, 4, kFour.data())},
      {"LOG x", hCreatLog_WARP(ap_, 1, 0)},
      {"LOG y", hCreatLog_WARP(ap_, 0, 1)},
      {"MATRIX", hCreatMatrix_WARP(ap_, &m)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    // Keep takes ownership before any ASSERT can stop the loop, so TearDown frees every case.
    WARP *forward = Keep(c.forward);
    WARP *reverse = Keep(hCreatInverse_WARP(forward));
    std::string text = Write(forward, reverse);
    WARP *again = Read(written_);
    ASSERT_NE(again, nullptr) << text;
    EXPECT_EQ(fCompare_WARP(again, forward, 13), 1) << text;
    WARP *back = Read(written_, true);
    ASSERT_NE(back, nullptr) << text;
    EXPECT_EQ(fCompare_WARP(back, reverse, 13), 1) << text;
  }
}

// A LOG pair is exported as only its type and the two flags. An element naming LOG with no flags
// reads back as a LOG warp with both flags 0.
TEST_F(XmlWarpTest, LogWarpsWriteTheirFlagsOnly) {
  WARP *forward = Keep(hCreatLog_WARP(ap_, 1, 0));
  WARP *reverse = Keep(hCreatLog_WARP(ap_, 1, 0));
  EXPECT_EQ(Write(forward, reverse),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<warp xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:zov=\"http://www.quarlex.example/schema/zov\" "
            "type=\"LOG\" logx=\"true\" logy=\"false\"/>\n");
  WARP *none = Read(Parse("type=\"LOG\""));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(eType_WARP(none), warp_type::LOG);
  EXPECT_EQ(none->record.Xi[0], 0.0);
  EXPECT_EQ(none->record.Yi[0], 0.0);
}

// The 3D and 4D builders leave out dummy coordinates, and the readers return the dummy for any
// coordinate that is absent.
TEST_F(XmlWarpTest, PointBuildersLeaveOutDummiesExceptInConversionPoints) {
  zov::CPoint3d_Type p3 = MakePoint3dXML(1.5, kDummy, -2);
  EXPECT_TRUE(p3.HasX());
  EXPECT_FALSE(p3.HasY());
  double x, y, z, d;
  ReadPoint3dXML(p3, &x, &y, &z);
  EXPECT_EQ(x, 1.5);
  EXPECT_EQ(y, kDummy);
  EXPECT_EQ(z, -2.0);
  zov::CPoint4d_Type p4 = MakePoint4dXML(kDummy, kDummy, kDummy, 7);
  EXPECT_FALSE(p4.HasX() || p4.HasY() || p4.HasZ());
  ReadPoint4dXML(p4, &x, &y, &z, &d);
  EXPECT_EQ(x, kDummy);
  EXPECT_EQ(d, 7.0);
  zov::CPointConversion2d_Type pc = MakePointConversion2dXML(1, 2, 3, 4);
  double ix, iy, ox, oy;
  ReadPointConversion2dXML(pc, &ix, &iy, &ox, &oy);
  // All four conversion coordinates come back, and they sum to 1+2+3+4.
  EXPECT_EQ(ix + iy + ox + oy, 10.0);
}

// fSameCoefWARP uses an absolute tolerance. 1 and 1+5e-15 match, but 1 and 1+2e-14 do not, and 1e6
// and 1e6+1e-9 do not either, even though their relative gap is tiny.
TEST(SameCoefWarpTest, TheToleranceIsOneInTenToTheFourteenth) {
  struct Case {
    double a, b;
    int16_t same;
  } cases[] = {{1, 1, 1}, {1, 1 + 5e-15, 1}, {1, 1 + 2e-14, 0}, {0, -9e-15, 1}, {1e6, 1e6 + 1e-9, 0}, {-3, 3, 0}};
  for (const Case &c : cases) EXPECT_EQ(fSameCoefWARP(&c.a, &c.b), c.same) << c.a << " " << c.b;
}

TEST_F(XmlWarpTest, WriteFailuresNameTheUserMetadataContext) {
  // An element whose wrapper has no node cannot take children.
  WARP *forward = Keep(hCreat_WARP(ap_, warp_type::TRANS1, 1, kFour.data()));
  WARP *reverse = Keep(hCreatInverse_WARP(forward));
  zov::CWarp_Type broken(written_);
  // The null second argument gives a wrapper with no node behind it.
  zov::CWarp_Type element(*static_cast<xbind::Node *>(&broken), nullptr);
  // The export returns status 1 and records the error with the context and message checked next.
  EXPECT_EQ(sExportZovXML_WARP(forward, reverse, element), 1);
  ExpectXmlError("sExportZovXML_WARP", "Loading UserMeta XML", "Unknown");
}

}  // namespace
