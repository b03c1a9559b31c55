// The generated classes of the own schema: enumerations, warp, projection,
// document, dataset, extents and lineage.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "isolated_fixture.h"
#include "schemas/zov/zovmeta.h"

namespace {

using namespace zovmeta::zov;
using zovmeta::CzovmetaDoc;

// The own namespace as a narrow string, so it can be spliced straight into the XML texts below and
// into the expected saved texts.
const std::string kZov = kNamespace;

std::string Narrow(const std::u16string &text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

// Widens each byte to one UTF-16 unit, which keeps the text unchanged only when it is ASCII, as
// every text passed here is.
std::u16string Wide(const std::string &text) { return std::u16string(text.begin(), text.end()); }

// Runs the call and reduces its outcome to a string: "" when it returns normally, the narrowed
// message of an xbind::Error, or "dom error" for an xbind::DomError; any other exception leaves
// the test.
template <typename F>
std::string Raised(F &&call) {
  try {
    call();
  } catch (const xbind::Error &error) {
    return Narrow(error.Message());
  } catch (const xbind::DomError &error) {
    return "dom error";
  }
  return "";
}

// Shares one CzovmetaDoc loader between the helpers and keeps the document from the latest Element
// call in document_, so it stays held after Element returns; each Element call replaces the
// previously held document.
class ZovClasses : public IsolatedTest {
 protected:
  // Parses through the shared loader, under the name "zov.xml".
  xbind::Document Load(const std::string &text) { return doc_.LoadMemory(text, "zov.xml"); }
  // An element of the own namespace under a plain root, bound to T.
  template <typename T>
  T Element(const std::string &inner) {
    // The root r declares the zov prefix for the own namespace, so the inner text can use zov:
    // elements without declaring it itself.
    document_ = Load("<r xmlns:zov='" + kZov + "'>" + inner + "</r>");
    xbind::Node root(document_);
    // xmlFirstElementChild skips any text or comment nodes, so the wrapper is bound to the first
    // element of the inner text.
    return T(root, xmlFirstElementChild(root.GetNode()));
  }
  // Saves from the given node without the first line, which is the XML declaration; the full text
  // is "<?xml ...?>\n<root...>". When the text has no newline, find returns npos, npos + 1 wraps
  // to 0, and the whole text is kept.
  std::string Saved(xbind::Node &root) {
    std::string all = doc_.SaveToString(root, false);
    return all.substr(all.find('\n') + 1);
  }
  CzovmetaDoc doc_;
  xbind::Document document_;
};

// Checks each enumeration by constructing it from a text: every accepted text must construct
// without raising, and every refused text must raise "Validation error".
TEST_F(ZovClasses, EnumerationsCheckTheirListsExactly) {
  // The refused texts differ from an accepted name only by case, a surrounding space, a missing
  // last letter or an extra character, so a pass means the match is exact.
  struct Case {
    std::function<void(const std::u16string &)> make;
    std::vector<std::string> accepted, refused;
  } cases[] = {
      {[](const std::u16string &t) { CWarp_Enumeration v(t); },
       {"MATRIX", "NONE", "TRANS1", "TRANS2", "TRANS3", "QUAD", "MULTIPOINT", "LOG", "MULTIPOINT_Y", ""},
       {"multipoint", "MULTIPOINT ", " MULTIPOINT", "MULTIPOIN", "MULTIPOINT_"}},
      {[](const std::u16string &t) { CRotation_Enumeration v(t.c_str()); },
       {"DEFAULT", "XYZ", "XZY", "YXZ", "YZX", "ZXY", "ZYX"},
       {"XXX", "xyz"}},
      {[](const std::u16string &t) { COrientation_Enumeration v(t); },
       {"DEFAULT", "PLAN", "SECTION", "DEPTH_SECTION", "3D", "SECTION_NORMAL"},
       {"3d", "NORMAL"}},
      {[](const std::u16string &t) { COrder_Enumeration v(t); }, {"XY", "YX"}, {"ZX", "xy"}},
      {[](const std::u16string &t) { CProjection_Enumeration v(t); },
       {"UNKNOWN", "GEOGRAPHIC", "LAMBERT_CONFORMAL_CONIC_1SP", "LAMBERT_CONFORMAL_CONIC_2SP",
        "LAMBERT_CONFORMAL_CONIC_2SP_BELGIUM", "ALBERS_CONIC", "EQUIDISTANT_CONIC", "POLYCONIC", "MERCATOR",
        "MERCATOR_2SP", "CASSINI_SOLDNER", "TRANSVERSE_MERCATOR", "TRANSVERSE_MERCATOR_SOUTH",
        "TRANSVERSE_MERCATOR_SPHERICAL", "POLAR_STEREOGRAPHIC", "OBLIQUE_STEREOGRAPHIC", "NEW_ZEALAND",
        "HOTINE_OBLIQUE_MERCATOR", "HOTINE_OBLIQUE_MERCATOR_2POINT", "LABORDE_OBLIQUE_MERCATOR",
        "SWISS_OBLIQUE_CYLINDRICAL", "OBLIQUE_MERCATOR", "LAMBERT_AZIMUTHAL_EQUALAREA", "ROBINSON",
        "OBLIQUE_STEREOGRAPHIC_EPSG"},
       {"MAX", "Mercator"}},
  };
  for (const Case &c : cases) {
    for (const std::string &name : c.accepted) EXPECT_EQ(Raised([&] { c.make(Wide(name)); }), "") << name;
    for (const std::string &name : c.refused)
      EXPECT_EQ(Raised([&] { c.make(Wide(name)); }), "Validation error") << name;
  }
  // These counts tie the name tables to the accepted lists above. Each count equals its list's
  // length, except warp, which has 9 names while 10 texts are accepted, the empty text among them.
  EXPECT_EQ(std::size(CWarp_Enumeration::kNames), 9u);
  EXPECT_EQ(std::size(CRotation_Enumeration::kNames), 7u);
  EXPECT_EQ(std::size(COrientation_Enumeration::kNames), 6u);
  EXPECT_EQ(std::size(COrder_Enumeration::kNames), 2u);
  EXPECT_EQ(std::size(CProjection_Enumeration::kNames), 25u);
}

// The type attribute is present but empty, three coefficients are given, and no warp_point or logy
// is given.
TEST_F(ZovClasses, WarpMembers) {
  CWarp_Type warp = Element<CWarp_Type>("<zov:warp type='' logx='1'><zov:coefficient x='1'/><zov:coefficient/>"
                                        "<zov:coefficient/></zov:warp>");
  EXPECT_EQ(warp.GetCoefficientCount(), 3);
  EXPECT_FALSE(warp.HasWarp_point());
  EXPECT_EQ(warp.GetWarp_pointCount(), 0);
  EXPECT_TRUE(warp.HasType());
  // A present but empty attribute still counts as present, and its value reports empty.
  EXPECT_TRUE(warp.GetType().IsEmpty());
  EXPECT_TRUE(warp.GetLogx().ToBool());
  // Reading an attribute that is absent raises "Index out of range". For the element members of an
  // empty projection the same read raises "Not found" instead.
  EXPECT_EQ(Raised([&] { warp.GetLogy(); }), "Index out of range");
  EXPECT_EQ(warp.GetCoefficientAt(0).GetX().AsDouble(), 1.0);
  // The second coefficient has no x even though the first one has, so presence is checked per
  // element.
  EXPECT_FALSE(warp.GetCoefficientAt(1).HasX());

  // This Element call replaces the held document; warp is not used after this point.
  CPoint4d_Type row = Element<CPoint4d_Type>("<zov:point4d x='1' y='2' z='3'/>");
  EXPECT_FALSE(row.HasD());
  EXPECT_TRUE(row.HasX());
  EXPECT_EQ(row.GetZ().AsDouble(), 3.0);
}

// Every member of an empty projection must answer absent, and every getter must raise.
TEST_F(ZovClasses, EmptyProjectionAnswersNothing) {
  CProjection_Type p = Element<CProjection_Type>("<zov:projection/>");
  std::vector<std::function<bool()>> has = {
      [&] { return p.HasType(); },        [&] { return p.HasName(); },      [&] { return p.HasProjection(); },
      [&] { return p.HasDatum(); },       [&] { return p.HasEllipsoid(); }, [&] { return p.HasDatumtrf(); },
      [&] { return p.HasOrder(); },       [&] { return p.HasRadius(); },    [&] { return p.HasPrime_meridian(); },
      [&] { return p.HasEccentricity(); }, [&] { return p.HasScale_adjust(); }, [&] { return p.HasParameters(); },
      [&] { return p.HasShift(); },       [&] { return p.HasRotation(); },  [&] { return p.HasUnits(); },
      [&] { return p.HasOrientation(); }, [&] { return p.HasWarp(); }};
  // The index in the failure message names the Has call, in list order, that answered true.
  for (size_t i = 0; i < has.size(); ++i) EXPECT_FALSE(has[i]()) << i;
  // The first eleven getters raise "Index out of range" and the last six raise "Not found",
  // matching the two messages seen in WarpMembers.
  struct Getter {
    std::function<void()> call;
    const char *message;
  } getters[] = {{[&] { p.GetType(); }, "Index out of range"},     {[&] { p.GetName(); }, "Index out of range"},
                 {[&] { p.GetProjection(); }, "Index out of range"}, {[&] { p.GetDatum(); }, "Index out of range"},
                 {[&] { p.GetEllipsoid(); }, "Index out of range"}, {[&] { p.GetDatumtrf(); }, "Index out of range"},
                 {[&] { p.GetOrder(); }, "Index out of range"},     {[&] { p.GetRadius(); }, "Index out of range"},
                 {[&] { p.GetPrime_meridian(); }, "Index out of range"},
                 {[&] { p.GetEccentricity(); }, "Index out of range"},
                 {[&] { p.GetScale_adjust(); }, "Index out of range"}, {[&] { p.GetParameters(); }, "Not found"},
                 {[&] { p.GetShift(); }, "Not found"},              {[&] { p.GetRotation(); }, "Not found"},
                 {[&] { p.GetUnits(); }, "Not found"},              {[&] { p.GetOrientation(); }, "Not found"},
                 {[&] { p.GetWarp(); }, "Not found"}};
  for (const Getter &g : getters) EXPECT_EQ(Raised(g.call), g.message);
}

TEST_F(ZovClasses, ProjectionEdgeCases) {
  CUnits_Type units = Element<CUnits_Type>("<zov:units name='m'/>");
  EXPECT_FALSE(units.HasUnit_scale());
  // Here units has only its name, so the absent unit_scale raises the same way.
  EXPECT_EQ(Raised([&] { units.GetUnit_scale(); }), "Index out of range");

  COrientation_Type orientation = Element<COrientation_Type>("<zov:orientation type='SIDEWAYS'/>");
  EXPECT_TRUE(orientation.HasType());
  // The value SIDEWAYS is not checked when the document loads, so HasType is true. Validation
  // happens only on the read, which raises.
  EXPECT_EQ(Raised([&] { orientation.GetType(); }), "Validation error");

  CProjection_Type p = Element<CProjection_Type>(
      "<zov:projection><zov:orientation><zov:orientation_parameter><zov:orient3d>"
      "<zov:rotation x='1'/></zov:orient3d></zov:orientation_parameter></zov:orientation></zov:projection>");
  // The rotation sits four levels down, under orient3d, so the projection's own rotation member
  // stays absent. HasRotation looks only at the projection's direct member.
  EXPECT_FALSE(p.HasRotation());
  EXPECT_TRUE(p.GetOrientation().GetOrientation_parameter().GetOrient3d().HasRotation());
  // A member made with New... and then added can be removed again. After removal, the word
  // "parameters" appears nowhere in the saved text.
  CProjectionParameters_Type parameters = p.NewParameters();
  p.AddParameters(parameters);
  EXPECT_TRUE(p.HasParameters());
  p.RemoveParameters();
  EXPECT_FALSE(p.HasParameters());
  EXPECT_EQ(Saved(p).find("parameters"), std::string::npos);
}

// A whole projection built as the projection writer builds it, then read
// back member by member.
TEST_F(ZovClasses, FullProjectionReadsBackEqual) {
  CzovmetaDoc doc;
  doc.SetRootElementName(Wide(kZov), u"projection");
  CProjection_Type p;
  p.AddType(u"TRANSVERSE_MERCATOR");
  p.AddName(u"UTM zone 17N");
  p.AddProjection(u"Transverse Mercator");
  p.AddDatum(u"WGS 84");
  p.AddEllipsoid(u"WGS 84");
  p.AddDatumtrf(u"none");
  p.AddDatumtrf_description(u"identity");
  p.AddOrder(u"XY");
  p.AddRadius(6378137.0);
  p.AddPrime_meridian(0.0);
  p.AddEccentricity(0.0818191908426215);
  p.AddScale_adjust(1.0);
  std::string created = doc.SaveToString(p, false);  // makes the document; p is its root now
  // From here on, p lives in the document. Two orders are used: a member made with New..., added,
  // and then filled (parameters, units, orientation, warp, matrix), and a free-standing member
  // filled first and then added (shift, scale, rows, points, coefficients).
  CProjectionParameters_Type parameters = p.NewParameters();
  p.AddParameters(parameters);
  parameters.AddScale(0.9996);
  parameters.AddFalse_east(500000.0);
  parameters.AddLon_origin(-81.0);
  CPoint3d_Type shift;
  shift.AddX(1.5);
  shift.AddY(-2.5);
  shift.AddZ(0.25);
  p.AddShift(shift);
  CUnits_Type units = p.NewUnits();
  p.AddUnits(units);
  units.AddName(u"m");
  units.AddUnit_scale(1.0);
  COrientation_Type orientation = p.NewOrientation();
  p.AddOrientation(orientation);
  orientation.AddType(u"3D");
  COrientationParameters_Type op = orientation.NewOrientation_parameter();
  orientation.AddOrientation_parameter(op);
  COrientation3d_Type o3 = op.NewOrient3d();
  op.AddOrient3d(o3);
  o3.AddType(u"ZYX");
  o3.AddInvert_z(true);
  CPoint3d_Type scale;
  scale.AddX(2.0);
  o3.AddScale(scale);
  CWarp_Type warp = p.NewWarp();
  p.AddWarp(warp);
  warp.AddType(u"MATRIX");
  warp.AddLogx(false);
  CMatrix_Type matrix = warp.NewMatrix();
  warp.AddMatrix(matrix);
  // Four matrix rows; the d value r * 1e-10 is 0 for the first row.
  for (int r = 0; r < 4; ++r) {
    CPoint4d_Type row;
    row.AddX(r);
    row.AddY(r + 0.5);
    row.AddZ(-r);
    row.AddD(r * 1e-10);
    matrix.AddPoint4d(row);
  }
  // Ten warp points. The value i / 3.0 has no short decimal form, which is why the read-back below
  // uses EXPECT_NEAR; oy reaches -9e6.
  for (int i = 0; i < 10; ++i) {
    CPointConversion2d_Type point;
    point.AddIx(i);
    point.AddIy(i * 2.0);
    point.AddOx(i / 3.0);
    point.AddOy(-i * 1e6);
    warp.AddWarp_point(point);
  }
  for (int i = 0; i < 3; ++i) {
    CPoint3d_Type coefficient;
    coefficient.AddX(i + 0.125);
    coefficient.AddY(i);
    coefficient.AddZ(1e20 * i);
    warp.AddCoefficient(coefficient);
  }
  doc.Save(Path("projection.xml"), p, true);

  // A separate loader reads the saved file, so every value below has gone through the file's text.
  CzovmetaDoc reader;
  CProjection_Type q(reader.Load(Path("projection.xml")));
  EXPECT_EQ(reader.RootLocalName(), u"projection");
  EXPECT_EQ(q.GetType().Text(), u"TRANSVERSE_MERCATOR");
  EXPECT_EQ(q.GetName().Text(), u"UTM zone 17N");
  EXPECT_EQ(q.GetDatumtrf().Text(), u"none");
  EXPECT_EQ(q.GetOrder().Text(), u"XY");
  EXPECT_EQ(q.GetRadius().AsDouble(), 6378137.0);
  EXPECT_EQ(q.GetEccentricity().AsDouble(), 0.0818191908426215);
  EXPECT_EQ(q.GetParameters().GetScale().AsDouble(), 0.9996);
  EXPECT_EQ(q.GetParameters().GetLon_origin().AsDouble(), -81.0);
  // lat_origin was never added, so it stays absent after the round trip.
  EXPECT_FALSE(q.GetParameters().HasLat_origin());
  EXPECT_EQ(q.GetShift().GetZ().AsDouble(), 0.25);
  // Only orient3d was given a member (its scale), and no rotation was added to the projection.
  EXPECT_FALSE(q.HasRotation());
  EXPECT_EQ(q.GetUnits().GetName().Text(), u"m");
  COrientation3d_Type r3 = q.GetOrientation().GetOrientation_parameter().GetOrient3d();
  EXPECT_EQ(q.GetOrientation().GetType().Text(), u"3D");
  EXPECT_EQ(r3.GetType().Text(), u"ZYX");
  EXPECT_TRUE(r3.GetInvert_z().ToBool());
  // invert_angles was never added, while invert_z was.
  EXPECT_FALSE(r3.HasInvert_angles());
  EXPECT_EQ(r3.GetScale().GetX().AsDouble(), 2.0);
  CWarp_Type w = q.GetWarp();
  EXPECT_EQ(w.GetType().Text(), u"MATRIX");
  EXPECT_FALSE(w.GetLogx().ToBool());
  for (int r = 0; r < 4; ++r) {
    CPoint4d_Type row = w.GetMatrix().GetPoint4dAt(r);
    // r + 0.5 and r * 1e-10 must survive the text form exactly.
    EXPECT_EQ(row.GetY().AsDouble(), r + 0.5);
    EXPECT_EQ(row.GetD().AsDouble(), r * 1e-10);
  }
  ASSERT_EQ(w.GetWarp_pointCount(), 10);
  for (int i = 0; i < 10; ++i) {
    CPointConversion2d_Type point = w.GetWarp_pointAt(i);
    // ix was set from the integer i and must read back equal to it as a double.
    EXPECT_EQ(point.GetIx().AsDouble(), i);
    // The text form keeps 15 significant digits.
    EXPECT_NEAR(point.GetOx().AsDouble(), i / 3.0, 1e-14);
    EXPECT_EQ(point.GetOy().AsDouble(), -i * 1e6);
  }
  ASSERT_EQ(w.GetCoefficientCount(), 3);
  // z = 1e20 * 2 must come back exactly as 2e20.
  EXPECT_EQ(w.GetCoefficientAt(2).GetZ().AsDouble(), 2e20);
  // The write-only member is in the file.
  EXPECT_NE(ReadFile(Path("projection.xml")).find("datumtrf_description=\"identity\""), std::string::npos);
  // created is the text saved before any member object was added, and it already declares the zov
  // prefix for the own namespace.
  EXPECT_NE(created.find("xmlns:zov=\"" + kZov + "\""), std::string::npos);
}

// Each case builds one wrapper type on the root node through one of its constructor forms
// (document, raw node, or node and node) and calls SetXsiType. The saved root must then gain the
// xsi namespace declaration and an xsi:type that uses the document's zov prefix.
TEST_F(ZovClasses, WrittenTypeNames) {
  struct Case {
    std::function<void(xbind::Node &)> set;
    const char *name;
  } cases[] = {
      {[](xbind::Node &n) { CmetadataType(n.GetDocument()).SetXsiType(); }, "zov:metadata"},
      {[](xbind::Node &n) { CgeoreferenceType(n.GetNode()).SetXsiType(); }, "zov:georeference"},
      {[](xbind::Node &n) { CQuarlex_Type(n.GetNode()).SetXsiType(); }, "zov:Quarlex_Type"},
      {[](xbind::Node &n) { CDataset_Type(n.GetNode()).SetXsiType(); }, "zov:Dataset_Type"},
      {[](xbind::Node &n) { CExtent2d_Type(n, n.GetNode()).SetXsiType(); }, "zov:Extent2d_Type"},
      {[](xbind::Node &n) { CExtent3d_Type(n, n.GetNode()).SetXsiType(); }, "zov:Extent3d_Type"},
      {[](xbind::Node &n) { CLineageParameter_Type(n.GetNode()).SetXsiType(); }, "zov:LineageParameter_Type"},
      {[](xbind::Node &n) { CProjection_Type(n.GetNode()).SetXsiType(); }, "zov:Projection_Type"},
      {[](xbind::Node &n) { CPoint3d_Type(n, n.GetNode()).SetXsiType(); }, "zov:Point3d_Type"},
      {[](xbind::Node &n) { CPointConversion2d_Type(n, n.GetNode()).SetXsiType(); }, "zov:PointConversion2d_Type"},
      {[](xbind::Node &n) { CWarp_Type(n.GetNode()).SetXsiType(); }, "zov:Warp_Type"},
      {[](xbind::Node &n) { COrientation3d_Type(n.GetNode()).SetXsiType(); }, "zov:Orientation3d_Type"},
  };
  for (const Case &c : cases) {
    // Each case loads a fresh document, so the root carries exactly one xsi:type when it is
    // compared.
    CmetadataType root(Load("<zov:metadata xmlns:zov='" + kZov + "'/>"));
    c.set(root);
    EXPECT_EQ(Saved(root), "<zov:metadata xmlns:zov=\"" + kZov +
                               "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:type=\"" + c.name +
                               "\"/>\n");
  }
}

TEST_F(ZovClasses, DatasetVersionAndTitles) {
  CmetadataType root(Load("<gmd:MD_Metadata xmlns:gmd='http://www.isotc211.org/2005/gmd' xmlns:q='" + kZov + "'>"
                          "<q:quarlex><q:dataset><q:title>A <b>bold</b> title</q:title></q:dataset></q:quarlex>"
                          "<q:quarlex><q:dataset/></q:quarlex></gmd:MD_Metadata>"));
  CDataset_Type dataset = root.GetQuarlex().GetDataset();
  // Text joins the text of the child element b with the surrounding text, giving "A bold title".
  EXPECT_EQ(dataset.GetTitle().Text(), u"A bold title");
  EXPECT_FALSE(dataset.HasVersion());
  // Replacing at index 0 when no version exists raises "Not found" rather than adding a version.
  EXPECT_EQ(Raised([&] { dataset.ReplaceVersionAt(1.0, 0); }), "Not found");
  dataset.AddVersion(xbind::SchemaDouble(u"1.0"));
  dataset.AddProject_name(u"p");
  // Replacing at index 0 overwrites the "p" added just before, so only "q" is saved.
  dataset.ReplaceProject_nameAt(u"q", 0);
  // 29 February 2008 is a valid leap day; it is saved as 2008-02-29.
  dataset.AddData_creation_date(xbind::SchemaDate(2008, 2, 29));
  EXPECT_EQ(dataset.GetData_creation_date().Day(), 29);
  // Elements added take the document's prefix for the namespace.
  std::string saved = Saved(root);
  EXPECT_NE(saved.find("<q:dataset version=\"1\">"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<q:project_name>q</q:project_name><q:data_creation_date>2008-02-29</q:data_creation_date>"),
            std::string::npos)
      << saved;
  CgeoreferenceType georeference = dataset.NewGeoreference();
  dataset.AddGeoreference(georeference);
  EXPECT_NE(Saved(root).find("<q:georeference/>"), std::string::npos);
  // Two blocks: G and X act on the first only.
  root.RemoveQuarlex();
  // The second quarlex block remains, and its dataset is empty, so the missing title shows that
  // the first block is the one removed.
  ASSERT_TRUE(root.HasQuarlex());
  EXPECT_FALSE(root.GetQuarlex().GetDataset().HasTitle());
}

TEST_F(ZovClasses, ExtentsAndTheirTemplates) {
  CDataExtents_Type extents = Element<CDataExtents_Type>("<zov:dataextents><zov:extent3d minx='1' miny='2' minz='3' "
                                                         "maxx='4' maxy='5' maxz='6'/></zov:dataextents>");
  EXPECT_FALSE(extents.HasExtent2d());
  EXPECT_EQ(extents.GetExtent3d().GetMaxz().AsDouble(), 6.0);
  // The attributes are added out of schema order and saved in the order they were added: maxy,
  // minx, maxx, miny.
  CExtent2d_Type extent;
  extent.AddMaxy(4);
  extent.AddMinx(1);
  extent.AddMaxx(3);
  extent.AddMiny(2);
  extents.AddExtent2d(extent);
  EXPECT_NE(Saved(extents).find("<zov:extent2d maxy=\"4\" minx=\"1\" maxx=\"3\" miny=\"2\"/>"), std::string::npos);
  // An extent element that lacks one of its attributes fails the read.
  CExtent2d_Type partial = Element<CDataExtents_Type>("<zov:dataextents><zov:extent2d minx='1'/></zov:dataextents>")
                               .GetExtent2d();
  // Only minx is present, so reading maxy raises.
  EXPECT_EQ(Raised([&] { partial.GetMaxy(); }), "Index out of range");
}

// Lineage is copied from another document; the other document must not change.
TEST_F(ZovClasses, LineageIsCopiedFromAnotherDocument) {
  CzovmetaDoc otherDoc;
  CmetadataType other(otherDoc.LoadMemory(
      "<metadata xmlns:zov='" + kZov + "'><zov:quarlex><zov:dataset><zov:lineage>"
      "<zov:process name='p1'><zov:parameter name='a' value='1' type='integer'/>"
      "<zov:source name='in.grd' type='GRID'><zov:lineage><zov:process name='older'/></zov:lineage></zov:source>"
      "</zov:process><zov:process name='p2'/></zov:lineage></zov:dataset></zov:quarlex></metadata>",
      "other.xml"));
  CLineage_Type theirs = other.GetQuarlex().GetDataset().GetLineage();
  CLineageSource_Type source = theirs.GetProcessAt(0).GetSourceAt(0);
  EXPECT_TRUE(source.HasLineage());
  // The nested lineage is removed from the source before copying, so the copy shows the other
  // document's state at the time of the copy.
  source.RemoveLineage();
  EXPECT_FALSE(source.HasLineage());
  // This snapshot is compared after the copy to prove the other document is left untouched.
  std::string otherBefore = otherDoc.SaveToString(other, false);

  CmetadataType root(Load("<metadata/>"));
  CQuarlex_Type quarlex = root.NewQuarlex();
  root.AddQuarlex(quarlex);
  CDataset_Type dataset = quarlex.NewDataset();
  quarlex.AddDataset(dataset);
  CLineage_Type lineage = dataset.NewLineage();
  dataset.AddLineage(lineage);
  CLineageProcess_Type process = lineage.NewProcess();
  lineage.AddProcess(process);
  process.AddName(u"now");
  process.AddDate(xbind::SchemaDate(2009, 1, 2));
  // Fractional seconds are kept: the time is written as 13:14:15.5.
  process.AddTime(xbind::SchemaTime(13, 14, 15.5));
  CLineageParameter_Type parameter = process.NewParameter();
  process.AddParameter(parameter);
  parameter.AddName(u"n");
  CLineageSource_Type mine = process.NewSource();
  process.AddSource(mine);
  mine.AddName(u"other.xml");
  // Adding a wrapper from another document copies its lineage into root's document.
  mine.AddLineage(theirs);
  EXPECT_EQ(otherDoc.SaveToString(other, false), otherBefore);
  // The source's lineage has no getter: the prepared wrapper now stands
  // for the copy.
  CLineage_Type copied = theirs;
  // The wrapper now belongs to root's document rather than otherDoc.
  EXPECT_EQ(copied.GetDocument(), root.GetDocument());
  EXPECT_TRUE(root.GetQuarlex().GetDataset().GetLineage().GetProcessAt(0).GetSourceAt(0).HasLineage());
  // Both processes came along, p1 with its one source.
  ASSERT_EQ(copied.GetProcessCount(), 2);
  EXPECT_EQ(copied.GetProcessAt(0).GetSourceCount(), 1);
  EXPECT_FALSE(copied.GetProcessAt(0).GetSourceAt(0).HasLineage());
  std::string saved = Saved(root);
  EXPECT_NE(saved.find("<zov:process name=\"now\" date=\"2009-01-02\" time=\"13:14:15.5\">"), std::string::npos)
      << saved;
  // The parameter copied from the other document keeps its attributes in their order.
  EXPECT_NE(saved.find("<zov:parameter name=\"a\" value=\"1\" type=\"integer\"/>"), std::string::npos) << saved;
}

// The root element is written unprefixed under a default namespace equal to the own namespace, and
// the zov prefix is declared for the same URI, so the added quarlex is written as zov:quarlex.
TEST_F(ZovClasses, CreatedDocumentDeclaresTheOwnPrefix) {
  CzovmetaDoc doc;
  doc.SetRootElementName(Wide(kZov), u"metadata");
  CmetadataType root;
  CQuarlex_Type quarlex;
  root.AddQuarlex(quarlex);
  std::string saved = doc.SaveToString(root, false);
  EXPECT_EQ(saved, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<metadata xmlns=\"" + kZov +
                       "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:zov=\"" + kZov +
                       "\"><zov:quarlex/></metadata>\n");
}

}  // namespace
