// The generated classes of the FGDC metadata schema: the simple types with
// their facets, the spatial-reference and projection classes, the citation,
// contact and form classes, and the root with its sections.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "isolated_fixture.h"
#include "schema_test_util.h"
#include "schemas/fgdc/fgdc.h"

namespace {

using namespace fgdc_std_001_1998_ann;
using schema_test::ChildNames;
using schema_test::Dump;
using schema_test::Narrow;
using schema_test::Raised;
using schema_test::Wide;

// Fixture whose helpers load a snippet wrapped in a metadata element and bind a generated wrapper
// to it. Every helper goes through Root, so each call replaces the document held in document_ with
// a freshly loaded one.
class FgdcClasses : public IsolatedTest {
 protected:
  // Loads the snippet through doc_ and keeps the result in document_ before wrapping it, so the
  // loaded document is held by the fixture for as long as the returned wrapper is used in the test
  // body.
  CmetadataType Root(const std::string &inner) {
    document_ = doc_.LoadMemory("<metadata>" + inner + "</metadata>", "fgdc.xml");
    return CmetadataType(document_);
  }
  template <typename T>
  T First(const std::string &inner) {
    // Binds T to the first element child of the root, passing the root wrapper along with the
    // node. An empty snippet has no element child, so callers always pass one element.
    CmetadataType root = Root(inner);
    return T(root, xmlFirstElementChild(root.GetNode()));
  }
  template <typename T>
  T Detached(const std::string &inner) {
    // Differs from First only in the constructor used: T receives the bare node without the root
    // wrapper.
    CmetadataType root = Root(inner);
    return T(xmlFirstElementChild(root.GetNode()));
  }
  // Loads every document of the test and saves the file that ExpectLintClean checks.
  Cfgdc_std_001_1998_annDoc doc_;
  // The whole document the wrapper belongs to is well-formed XML for
  // xmllint.
  void ExpectLintClean(xbind::Node &node) {
    // Saves through doc_ to a file under the fixture's Path, then runs xmllint with --noout, which
    // checks the file without echoing it. The exit status must be 0, and xmllint's messages are
    // streamed into the failure text so a failing case shows what xmllint rejected.
    std::string path = Path("lint.xml");
    doc_.Save(path, node, true);
    std::string output;
    EXPECT_EQ(schema_test::RunCommand("/usr/bin/xmllint --noout '" + path + "'", &output), 0) << output;
  }
  // The document from the most recent Root call; a later call replaces it.
  xbind::Document document_;
};

// ---------------------------------------------------------------- simple types
TEST_F(FgdcClasses, NumberFacetsInclusiveAndExclusive) {
  // NaN appears among the passing values of several bounded types (northbc, latitude, azimangl,
  // sfequat, feast), so the tests require that a NaN value raises nothing even where a range facet
  // applies.
  const double nan = std::nan("");
  // Each case constructs a value from a double. Values in pass must raise nothing and values in
  // fail must raise "Validation error". The lists pin the bound kinds: westbc passes 179.999 but
  // fails 180.0 while eastbc passes 180.0; sfequat passes 1e-12 but fails 0.0, and sfctrmer fails
  // -0.0, which compares equal to 0.0. feast and fnorth have no failing values and accept
  // magnitudes up to 1e300.
  struct Case {
    const char *type;
    std::function<void(double)> make;
    std::vector<double> pass, fail;
  } cases[] = {
      {"northbc", [](double v) { CnorthbcType x(v); }, {90.0, -90.0, 0.0, nan}, {90.5, -90.5}},
      {"southbc", [](double v) { CsouthbcType x(v); }, {-90.0}, {-91.0}},
      {"stdparll", [](double v) { CstdparllType x(v); }, {45.0}, {-91.0}},
      {"latprjo", [](double v) { ClatprjoType x(v); }, {90.0}, {91.0}},
      {"obqllat", [](double v) { CobqllatType x(v); }, {-90.0}, {-90.0001}},
      {"latitude", [](double v) { CFGDClatitude x(v); }, {nan, 90.0}, {1e32}},
      {"eastbc", [](double v) { CeastbcType x(v); }, {180.0, -180.0}, {-180.5, 180.5}},
      {"westbc", [](double v) { CwestbcType x(v); }, {-180.0, 179.999}, {180.0, -180.5}},
      {"longcm", [](double v) { ClongcmType x(v); }, {-180.0}, {180.0}},
      {"obqllong", [](double v) { CobqllongType x(v); }, {0.0}, {180.0}},
      {"longitude", [](double v) { CFGDClongitude x(v); }, {180.0, nan}, {-1e32}},
      {"azimangl", [](double v) { CazimanglType x(v); }, {0.0, 359.999, nan}, {360.0, -0.5}},
      {"sfequat", [](double v) { CsfequatType x(v); }, {1e-12, 1.0, nan}, {0.0, -1.0}},
      {"sfctrlin", [](double v) { CsfctrlinType x(v); }, {0.9996}, {0.0}},
      {"sfctrmer", [](double v) { CsfctrmerType x(v); }, {1e-12}, {-0.0}},
      {"sfprjorg", [](double v) { CsfprjorgType x(v); }, {2.0}, {-2.0}},
      {"feast", [](double v) { CfeastType x(v); }, {-1e32, 1e300, nan}, {}},
      {"fnorth", [](double v) { CfnorthType x(v); }, {-1e32, -1e300}, {}},
  };
  for (const Case &c : cases) {
    // Raised yields the message of what the call raised; the tests treat an empty string as
    // nothing raised. The type name and value streamed after it identify the failing case.
    for (double v : c.pass) EXPECT_EQ(Raised([&] { c.make(v); }), "") << c.type << " " << v;
    for (double v : c.fail) EXPECT_EQ(Raised([&] { c.make(v); }), "Validation error") << c.type << " " << v;
  }
}

TEST_F(FgdcClasses, FacetAccessorsAnswerTheirLiterals) {
  // A westbc value reports both an inclusive and an exclusive maximum of 180, and the inclusive
  // one does not admit 180: the case table above expects westbc(180.0) to fail.
  CwestbcType west(10.0);
  EXPECT_EQ(west.GetMaxInclusive().AsDouble(), 180.0);
  EXPECT_EQ(west.GetMinInclusive().AsDouble(), -180.0);
  EXPECT_EQ(west.GetMaxExclusive().AsDouble(), 180.0);
  CazimanglType angle(1.0);
  EXPECT_EQ(angle.GetMaxExclusive().AsDouble(), 360.0);
  EXPECT_EQ(angle.GetMinInclusive().AsDouble(), 0.0);
  // A value built from text answers the same facet accessors as one built from a double; semiaxis
  // reports an exclusive minimum of 0.
  EXPECT_EQ(CsemiaxisType(u"1").GetMinExclusive().AsDouble(), 0.0);
  EXPECT_EQ(CnorthbcType(1.0).GetMaxInclusive().AsDouble(), 90.0);
}

TEST_F(FgdcClasses, SemiaxisFromText) {
  // Each case runs for both semiaxis and denflat, which must behave alike. Surrounding spaces are
  // accepted, the empty text gives an empty value without an error, 0 and -1 fail the exclusive
  // minimum of 0, and non-numeric text raises the conversion message.
  struct Case {
    const char16_t *text;
    const char *raised;
    bool empty;
  } cases[] = {
      {u"6378137", "", false},   {u" 6378137.0 ", "", false}, {u"", "", true},
      {u"0", "Validation error", false}, {u"-1", "Validation error", false},
      {u"abc", "Values are not convertable", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(Raised([&] { CsemiaxisType v(c.text); }), c.raised) << Narrow(c.text);
    EXPECT_EQ(Raised([&] { CdenflatType v(c.text); }), c.raised) << Narrow(c.text);
    // IsEmpty is checked only for cases that raised nothing, because constructing a failing value
    // again outside Raised would throw out of the test.
    if (*c.raised == '\0') {
      EXPECT_EQ(CsemiaxisType(c.text).IsEmpty(), c.empty);
    }
  }
  // A copy is not tested again.
  CsemiaxisType axis(u"6378137");
  CsemiaxisType copy(axis);
  // The copy keeps the numeric value of the text it came from.
  EXPECT_EQ(copy.AsDouble(), 6378137.0);
}

TEST_F(FgdcClasses, EnumerationsCollapseWhiteSpaceAndCompareExactly) {
  // make builds the enumeration from text and returns its stored text. Names must match exactly
  // after white space is collapsed: a change of letter case, a missing letter or a doubled space
  // fails. The empty text is accepted as well.
  struct Case {
    std::function<std::u16string(const std::u16string &)> make;
    std::vector<std::u16string> pass, fail;
  } cases[] = {
      {[](const std::u16string &t) { return CgeogunitType(t.c_str()).Text(); },
       {u"Decimal degrees", u"Decimal minutes", u"Decimal seconds", u"Degrees and decimal minutes",
        u"Degrees, minutes, and decimal seconds", u"Radians", u"Grads", u"", u"  Decimal \t degrees\n "},
       {u"decimal degrees", u"Decimal  degree", u"Radian"}},
      {[](const std::u16string &t) { return CplanceType(t.c_str()).Text(); },
       {u"coordinate pair", u"distance and bearing", u"row and column"},
       {u"row and columN", u"row and colum", u"Row and column", u"row_and column"}},
  };
  for (const Case &c : cases) {
    for (const std::u16string &t : c.pass) EXPECT_EQ(Raised([&] { c.make(t); }), "") << Narrow(t);
    for (const std::u16string &t : c.fail) EXPECT_EQ(Raised([&] { c.make(t); }), "Validation error") << Narrow(t);
  }
  // Collapsing trims leading and trailing white space and turns the inner run of space, tab and
  // newline into one space, giving the exact name "Decimal degrees".
  EXPECT_EQ(Narrow(CgeogunitType(u"  Decimal \t degrees\n ").Text()), "Decimal degrees");
  EXPECT_TRUE(CgeogunitType(u"").IsEmpty());
  // The two counts equal the number of distinct names in the pass lists above: seven geogunit
  // names and three plance names.
  EXPECT_EQ(std::size(CgeogunitType::kNames), 7u);
  EXPECT_EQ(std::size(CplanceType::kNames), 3u);
}

TEST_F(FgdcClasses, TokenTypesCollapseAndTextTypesKeep) {
  // Each case stores the text that a type holds after construction. srccitea, metd and proctime
  // collapse white space, while procdesc, caldate and title keep the text as given. A localgeo
  // built from another value takes over that value's text, empty or not.
  struct Case {
    std::u16string stored;
    const char *expected;
  } cases[] = {
      {CsrcciteaType(u"  a  b\t c ").Text(), "a b c"},
      {CprocdescType(u"  a  b\t c ").Text(), "  a  b\t c "},
      {CmetdType(u" 20080514 ").Text(), "20080514"},
      {CproctimeType(u" 1330 ").Text(), "1330"},
      {CcaldateType(u" 2008 ").Text(), " 2008 "},
      {CtitleType(u" T ").Text(), " T "},
      {ClocalgeoType(ClocaldesType(u"")).Text(), ""},
      {ClocalgeoType(CtitleType(u"x")).Text(), "x"},
  };
  for (const Case &c : cases) EXPECT_EQ(Narrow(c.stored), c.expected);
  EXPECT_TRUE(ClocalgeoType(ClocaldesType(u"")).IsEmpty());
  // Text made only of spaces collapses to nothing, so the value counts as empty.
  EXPECT_TRUE(CsrcciteaType(u"   ").IsEmpty());
}

// ---------------------------------------------------------------- spatial reference
TEST_F(FgdcClasses, HorizontalSystemsInExportOrder) {
  // albers: geodetic, then planar with planci first and mapproj after.
  CsprefType spref = Detached<CsprefType>("<spref/>");
  // A default-constructed wrapper can be assigned the one that NewHorizsys returns. After New,
  // each element is passed to Add before its own children are filled, and the children filled
  // afterwards still appear in the dump.
  ChorizsysType horizsys;
  horizsys = spref.NewHorizsys();
  spref.AddHorizsys(horizsys);
  CgeodeticType geodetic = horizsys.NewGeodetic();
  horizsys.AddGeodetic(geodetic);
  geodetic.AddHorizdn(std::u16string(u"North American Datum of 1983"));
  geodetic.AddEllips(std::u16string(u"GRS 1980"));
  // Numeric values given as text are written back as the same text, so 298.257222101 keeps all its
  // digits.
  geodetic.AddSemiaxis(CsemiaxisType(u"6378137"));
  geodetic.AddDenflat(CdenflatType(u"298.257222101"));
  CplanarType planar = horizsys.NewPlanar();
  horizsys.AddPlanar(planar);
  CplanciType planci = planar.NewPlanci();
  planar.AddPlanci(planci);
  planci.AddPlance(u"coordinate pair");
  planci.AddPlandu(std::u16string(u"meters"));
  CmapprojType mapproj = planar.NewMapproj();
  planar.AddMapproj(mapproj);
  mapproj.AddMapprojn(std::u16string(u"Albers Conical Equal Area"));
  CalbersType albers = mapproj.NewAlbers();
  mapproj.AddAlbers(albers);
  // Doubles are written without a trailing fraction when they are whole: 0.0 becomes 0 and -96.0
  // becomes -96, while 29.5 stays 29.5.
  albers.AddFeast(0.0);
  albers.AddFnorth(0.0);
  albers.AddLatprjo(23.0);
  albers.AddLongcm(-96.0);
  albers.AddStdparll(29.5);
  // A repeated member takes one Add per value, and the elements appear in the order of the calls.
  albers.AddStdparll(45.5);
  EXPECT_EQ(Dump(spref),
            "<spref><horizsys><geodetic><horizdn>North American Datum of 1983</horizdn><ellips>GRS 1980</ellips>"
            "<semiaxis>6378137</semiaxis><denflat>298.257222101</denflat></geodetic>"
            "<planar><planci><plance>coordinate pair</plance><plandu>meters</plandu></planci>"
            "<mapproj><mapprojn>Albers Conical Equal Area</mapprojn><albers><feast>0</feast><fnorth>0</fnorth>"
            "<latprjo>23</latprjo><longcm>-96</longcm><stdparll>29.5</stdparll><stdparll>45.5</stdparll></albers>"
            "</mapproj></planar></horizsys></spref>");

  // obqmerc: two points and an azimuth below it.
  CmapprojType oblique = Detached<CmapprojType>("<mapproj/>");
  // obqlpt receives its latitude and longitude values alternately, and the dump keeps the
  // interleaved order 10, -170, 20, 179.5.
  CobqmercType obqmerc = oblique.NewObqmerc();
  oblique.AddObqmerc(obqmerc);
  obqmerc.AddLatprjo(40.0);
  obqmerc.AddSfctrlin(0.9996);
  CobqlptType point = obqmerc.NewObqlpt();
  obqmerc.AddObqlpt(point);
  point.AddObqllat(10.0);
  point.AddObqllong(-170.0);
  point.AddObqllat(20.0);
  point.AddObqllong(179.5);
  CobqlazimType azimuth = obqmerc.NewObqlazim();
  obqmerc.AddObqlazim(azimuth);
  azimuth.AddAzimangl(45.0);
  EXPECT_EQ(Dump(oblique),
            "<mapproj><obqmerc><latprjo>40</latprjo><sfctrlin>0.9996</sfctrlin><obqlpt><obqllat>10</obqllat>"
            "<obqllong>-170</obqllong><obqllat>20</obqllat><obqllong>179.5</obqllong></obqlpt>"
            "<obqlazim><azimangl>45</azimangl></obqlazim></obqmerc></mapproj>");

  // local: a description from the empty text and a georeference copied
  // from it; robinson without parameters stays empty.
  ChorizsysType local_system = Detached<ChorizsysType>("<horizsys/>");
  ClocalType local = local_system.NewLocal();
  local_system.AddLocal(local);
  // An empty description is written as an empty element, and the localgeo built from it is written
  // the same way.
  ClocaldesType description(u"");
  local.AddLocaldes(description);
  local.AddLocalgeo(ClocalgeoType(description));
  CmapprojType robinson_holder = Detached<CmapprojType>("<mapproj/>");
  // A projection element added with no parameters is written as an empty element.
  CrobinsonType robinson = robinson_holder.NewRobinson();
  robinson_holder.AddRobinson(robinson);
  EXPECT_EQ(Dump(local_system), "<horizsys><local><localdes/><localgeo/></local></horizsys>");
  EXPECT_EQ(Dump(robinson_holder), "<mapproj><robinson/></mapproj>");
  // Each wrapper comes from a different Detached call, and each is checked separately.
  ExpectLintClean(spref);
  ExpectLintClean(oblique);
}

TEST_F(FgdcClasses, ValuesThatBreakAFacetAppendNothing) {
  // In each group a valid value is added first and a facet-breaking one second. The dumps at the
  // end must show only the first value, so a failed add leaves no partial element behind.
  CgeographType geograph = Detached<CgeographType>("<geograph/>");
  geograph.AddGeogunit(u"Decimal degrees");
  EXPECT_EQ(Raised([&] { geograph.AddGeogunit(u"decimal degrees"); }), "Validation error");
  CgeodeticType geodetic = Detached<CgeodeticType>("<geodetic/>");
  // An empty semiaxis is not an error and is written as an empty element.
  geodetic.AddSemiaxis(CsemiaxisType(u""));
  // Here the denflat constructor raises on "0" before AddDenflat is reached, so nothing is added.
  EXPECT_EQ(Raised([&] { geodetic.AddDenflat(CdenflatType(u"0")); }), "Validation error");
  CmercatorType mercator = Detached<CmercatorType>("<mercator/>");
  mercator.AddFeast(-1e32);
  // mercator's sfequat fails the exclusive minimum of 0 inside the add itself, and the feast added
  // before it stays alone.
  EXPECT_EQ(Raised([&] { mercator.AddSfequat(0.0); }), "Validation error");
  EXPECT_EQ(Dump(geograph), "<geograph><geogunit>Decimal degrees</geogunit></geograph>");
  EXPECT_EQ(Dump(geodetic), "<geodetic><semiaxis/></geodetic>");
  EXPECT_EQ(Dump(mercator), "<mercator><feast>*</feast></mercator>");
}

TEST_F(FgdcClasses, SetXsiTypeWritesBareTypeNames) {
  // All cases bind their wrappers to the same element, so each SetXsiType call overwrites the
  // attribute written by the previous one; only the root case writes to a different node.
  CmetadataType root = Root("<e/>");
  xmlNodePtr element = xmlFirstElementChild(root.GetNode());
  struct Case {
    std::function<void()> set;
    std::string written;
  } cases[] = {
      {[&] { CalbersType(element).SetXsiType(); }, "albersType"},
      {[&] { ChorizsysType(element).SetXsiType(); }, "horizsysType"},
      {[&] { CcitationType(element).SetXsiType(); }, "citationType"},
      {[&] { CboundingType(element).SetXsiType(); }, "boundingType"},
      {[&] { CprocstepType(element).SetXsiType(); }, "procstepType"},
      {[&] { root.SetXsiType(); }, "metadataType"},
  };
  for (const Case &c : cases) {
    c.set();
    // Only the metadataType case writes on the root node; the others write on the shared child
    // element.
    xmlNodePtr target = c.written == "metadataType" ? root.GetNode() : element;
    // The attribute is looked up by its local name and the XML Schema instance namespace URI,
    // whatever prefix it was written with; the string returned by libxml2 is owned by the caller
    // and freed after the check.
    xmlChar *value = xmlGetNsProp(target, reinterpret_cast<const xmlChar *>("type"),
                                  reinterpret_cast<const xmlChar *>(xbind::kXsiNamespace));
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(value), c.written.c_str());
    xmlFree(value);
  }
}

// ---------------------------------------------------------------- citation, contact, sections
template <typename Parent, typename Has, typename Get, typename New, typename Add>
auto GetOrCreate(Parent &parent, Has has, Get get, New make, Add add) {
  // The members are called through member pointers. An existing element is returned through get,
  // and otherwise a new one is made and added before it is returned. Both branches return, so get
  // and make must yield the same wrapper type for auto to deduce one.
  if ((parent.*has)()) return (parent.*get)();
  auto made = (parent.*make)();
  (parent.*add)(made);
  return made;
}

TEST_F(FgdcClasses, GetOrCreateTwiceLeavesOneElement) {
  // A fresh root with no children answers false for each of its five sections.
  CmetadataType root = Root("");
  EXPECT_FALSE(root.HasIdinfo() || root.HasDataqual() || root.HasSpref() || root.HasDistinfo() ||
               root.HasMetainfo());
  // The second round finds every element made in the first round through its Has member, so the
  // dump shows one of each. metainfo comes before idinfo because it was added first.
  for (int round = 0; round < 2; ++round) {
    CmetainfoType metainfo = GetOrCreate(root, &CmetadataType::HasMetainfo, &CmetadataType::GetMetainfo,
                                         &CmetadataType::NewMetainfo, &CmetadataType::AddMetainfo);
    GetOrCreate(metainfo, &CmetainfoType::HasMetc, &CmetainfoType::GetMetc, &CmetainfoType::NewMetc,
                &CmetainfoType::AddMetc);
    CidinfoType idinfo = GetOrCreate(root, &CmetadataType::HasIdinfo, &CmetadataType::GetIdinfo,
                                     &CmetadataType::NewIdinfo, &CmetadataType::AddIdinfo);
    CcitationType citation = GetOrCreate(idinfo, &CidinfoType::HasCitation, &CidinfoType::GetCitation,
                                         &CidinfoType::NewCitation, &CidinfoType::AddCitation);
    GetOrCreate(citation, &CcitationType::HasCiteinfo, &CcitationType::GetCiteinfo, &CcitationType::NewCiteinfo,
                &CcitationType::AddCiteinfo);
  }
  EXPECT_EQ(Dump(root), "<metadata><metainfo><metc/></metainfo><idinfo><citation><citeinfo/></citation></idinfo>"
                        "</metadata>");
}

TEST_F(FgdcClasses, ValueMembersAddReplaceAndRead) {
  CciteinfoType citeinfo = First<CciteinfoType>("<citeinfo/>");
  citeinfo.AddTitle(std::u16string(u"first"));
  // Replacing at index 0 swaps the text of the only title; GetTitleAt(1) then raises because index
  // 1 lies past the single title.
  citeinfo.ReplaceTitleAt(std::u16string(u"second"), 0);
  EXPECT_EQ(Dump(citeinfo), "<citeinfo><title>second</title></citeinfo>");
  EXPECT_EQ(Narrow(citeinfo.GetTitle().Text()), "second");
  EXPECT_EQ(Raised([&] { citeinfo.GetTitleAt(1); }), "Index out of range");

  CmetainfoType metainfo = First<CmetainfoType>("<metainfo/>");
  // Getting a member that is absent raises "Not found" rather than an index error.
  EXPECT_EQ(Raised([&] { metainfo.GetMetd(); }), "Not found");
  metainfo.AddMetd(std::u16string(u"20080514"));
  metainfo.ReplaceMetdAt(std::u16string(u"20090101"), 0);
  EXPECT_EQ(Dump(metainfo), "<metainfo><metd>20090101</metd></metainfo>");

  CboundingType bounding = First<CboundingType>("<bounding/>");
  CwestbcType absent(1.0);
  // A value marked null is skipped by Add, so the first AddWestbc leaves no westbc behind and the
  // one written afterwards comes from -180.0.
  absent.SetNull();
  bounding.AddWestbc(absent);
  EXPECT_FALSE(bounding.HasWestbc());
  bounding.AddWestbc(-180.0);
  bounding.AddEastbc(180.0);
  bounding.AddNorthbc(90.0);
  bounding.AddSouthbc(-90.0);
  // The replacement keeps the position of eastbc, between westbc and northbc.
  bounding.ReplaceEastbcAt(12.5, 0);
  EXPECT_EQ(Dump(bounding), "<bounding><westbc>-180</westbc><eastbc>12.5</eastbc><northbc>90</northbc>"
                            "<southbc>-90</southbc></bounding>");

  CsngdateType sngdate = First<CsngdateType>("<sngdate/>");
  CcaldateType nodate(u"x");
  // Text values follow the same rule as numbers: a null caldate is not appended.
  nodate.SetNull();
  sngdate.AddCaldate(nodate);
  EXPECT_FALSE(sngdate.HasCaldate());
}

TEST_F(FgdcClasses, ProcessStepsRepeatAndKeepTheirOrder) {
  CdataqualType dataqual = First<CdataqualType>("<dataqual/>");
  ClineageType lineage = GetOrCreate(dataqual, &CdataqualType::HasLineage, &CdataqualType::GetLineage,
                                     &CdataqualType::NewLineage, &CdataqualType::AddLineage);
  // The first step gets a contact for "ann"; the second, with the empty name, skips the contact
  // because its first character is the terminating zero.
  for (const char16_t *user : {u"ann", u""}) {
    CprocstepType step;
    step = lineage.NewProcstep();
    lineage.AddProcstep(step);
    // procdesc keeps its spaces and srccitea-like srcused collapses them: the dump holds "
    // Resampled  " verbatim but "in grid" for " in  grid ".
    step.AddProcdesc(std::u16string(u"  Resampled  "));
    step.AddProcdate(std::u16string(u"20080514"));
    step.AddProctime(std::u16string(u"133000"));
    if (*user != 0) {
      CproccontType contact;
      contact = step.NewProccont();
      step.AddProccont(contact);
      CcntinfoType info = contact.NewCntinfo();
      contact.AddCntinfo(info);
      CcntperpType person = info.NewCntperp();
      info.AddCntperp(person);
      person.AddCntper(std::u16string(user));
    }
    step.AddSrcused(std::u16string(u" in  grid "));
    step.AddSrcused(std::u16string(u"out"));
  }
  EXPECT_EQ(ChildNames(lineage), (std::vector<std::string>{"procstep", "procstep"}));
  EXPECT_EQ(Dump(lineage),
            "<lineage><procstep><procdesc>  Resampled  </procdesc><procdate>20080514</procdate>"
            "<proctime>133000</proctime><proccont><cntinfo><cntperp><cntper>ann</cntper></cntperp></cntinfo>"
            "</proccont><srcused>in grid</srcused><srcused>out</srcused></procstep>"
            "<procstep><procdesc>  Resampled  </procdesc><procdate>20080514</procdate><proctime>133000</proctime>"
            "<srcused>in grid</srcused><srcused>out</srcused></procstep></lineage>");
  // This step is made but never added to the lineage, so the lint check below still sees two
  // steps. Its only value is null and is skipped, so the step dumps as an empty element.
  CprocstepType step = lineage.NewProcstep();
  CprocdateType absent(std::u16string(u"x"));
  absent.SetNull();
  step.AddProcdate(absent);
  EXPECT_EQ(Dump(step), "<procstep/>");
  ExpectLintClean(lineage);
}

TEST_F(FgdcClasses, RemovingTheFirstLineageAndSpref) {
  // The snippet holds two lineages and two sprefs so that removing without an index can be seen to
  // take only the first.
  CmetadataType root = Root("<dataqual><lineage><a/></lineage><lineage><b/></lineage></dataqual>"
                            "<spref><a/></spref><spref><b/></spref>");
  CdataqualType dataqual = root.GetDataqual();
  dataqual.RemoveLineage();
  EXPECT_TRUE(dataqual.HasLineage());
  EXPECT_EQ(Dump(dataqual), "<dataqual><lineage><b/></lineage></dataqual>");
  // RemoveSpref takes the first of the two, and RemoveSprefAt(0) then takes the remaining one.
  root.RemoveSpref();
  EXPECT_TRUE(root.HasSpref());
  root.RemoveSprefAt(0);
  EXPECT_FALSE(root.HasSpref());
  std::string before = Dump(root);
  // Removing from an empty member raises "Not found" and leaves the document unchanged.
  EXPECT_EQ(Raised([&] { root.RemoveSpref(); }), "Not found");
  EXPECT_EQ(Dump(root), before);
}

TEST_F(FgdcClasses, NamespacedElementsAreNotFound) {
  // Child elements are matched only when they are in no namespace: the same names under a default
  // namespace or a prefixed one are not found.
  struct Case {
    std::string document;
    bool found;
  } cases[] = {
      {"<metadata><idinfo/><metainfo/></metadata>", true},
      {"<metadata xmlns='urn:fgdc'><idinfo/><metainfo/></metadata>", false},
      {"<f:metadata xmlns:f='urn:fgdc'><f:idinfo/><f:metainfo/></f:metadata>", false},
  };
  for (const Case &c : cases) {
    // Each case is loaded through doc_ as a new document.
    CmetadataType root(doc_.LoadMemory(c.document, "ns.xml"));
    EXPECT_EQ(root.HasIdinfo(), c.found) << c.document;
    EXPECT_EQ(root.HasMetainfo(), c.found) << c.document;
  }
  // An element added under a default namespace stays outside it.
  CmetadataType root(doc_.LoadMemory("<metadata xmlns='urn:fgdc'/>", "ns.xml"));
  // The root is in a default namespace, yet the new idinfo must carry no namespace or one with an
  // empty URI, and HasIdinfo must still find it.
  CidinfoType idinfo = root.NewIdinfo();
  root.AddIdinfo(idinfo);
  EXPECT_TRUE(root.HasIdinfo());
  EXPECT_TRUE(idinfo.GetNode()->ns == nullptr || idinfo.GetNode()->ns->href == nullptr ||
              *idinfo.GetNode()->ns->href == 0);
  ExpectLintClean(root);
}

}  // namespace
