// The generated classes of the ISO metadata schemas: character strings,
// dates, citations and parties; reference systems; the metadata root,
// identification, extents, data quality and lineage.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "isolated_fixture.h"
#include "schema_test_util.h"
#include "schemas/iso/gmd.h"

namespace {

using namespace metadataEntity;
using schema_test::ChildNames;
using schema_test::Dump;
using schema_test::Narrow;
using schema_test::Raised;
using schema_test::Wide;

// kDeclarations begins with a space so it can follow the root element's name directly. It declares
// the gmd and gco prefixes so that every snippet can use them.
const std::string kGmd = gmd::kNamespace;
const std::string kGco = gco::kNamespace;
const std::string kXlink = "http://www.w3.org/1999/xlink";
const std::string kDeclarations = " xmlns:gmd='" + kGmd + "' xmlns:gco='" + kGco + "'";

// Fixture whose helpers load a snippet inside a gmd:MD_Metadata root and bind wrappers to it.
// Every Root call replaces the document held in document_.
class IsoClasses : public IsolatedTest {
 protected:
  gmd::CMD_Metadata_Type Root(const std::string &inner) {
    // Wrapping the snippet in the root that carries both declarations lets a snippet use gmd: and
    // gco: without declaring them itself.
    document_ = doc_.LoadMemory("<gmd:MD_Metadata" + kDeclarations + ">" + inner + "</gmd:MD_Metadata>", "iso.xml");
    return gmd::CMD_Metadata_Type(document_);
  }
  // The first element under the root, bound to T.
  template <typename T>
  T First(const std::string &inner) {
    gmd::CMD_Metadata_Type root = Root(inner);
    // T is bound to the root's first element child, so the snippet must start with an element.
    return T(root, xmlFirstElementChild(root.GetNode()));
  }
  // Loads the documents of the test and saves the file that ExpectLintClean checks.
  CmetadataEntityDoc doc_;
  // The whole document the wrapper belongs to is well-formed XML for
  // xmllint.
  void ExpectLintClean(xbind::Node &node) {
    // Same check as in the FGDC tests: the saved file must pass xmllint --noout with exit status
    // 0, and xmllint's messages become the failure text.
    std::string path = Path("lint.xml");
    doc_.Save(path, node, true);
    std::string output;
    EXPECT_EQ(schema_test::RunCommand("/usr/bin/xmllint --noout '" + path + "'", &output), 0) << output;
  }
  xbind::Document document_;
};

// The text is set first and the value then marked null. The tests pass such a value to Add and
// AddCharacterString and expect nothing to be written.
xbind::SchemaString NullString() {
  xbind::SchemaString value(u"x");
  value.SetNull();
  return value;
}

// The value of an attribute of a node by namespace and local name, "-" when
// it has none.
std::string AttributeOf(const xbind::Node &node, const std::string &ns, const char *local) {
  // An empty namespace is passed to libxml2 as a null URI, which selects an attribute with no
  // namespace. The string that libxml2 returns is copied before it is freed.
  xmlChar *value = xmlGetNsProp(node.GetNode(), reinterpret_cast<const xmlChar *>(local),
                                ns.empty() ? nullptr : reinterpret_cast<const xmlChar *>(ns.c_str()));
  std::string out = value != nullptr ? reinterpret_cast<const char *>(value) : "-";
  xmlFree(value);
  return out;
}

// ---------------------------------------------------------------- strings
TEST_F(IsoClasses, CharacterStringIsAddedReplacedAndRead) {
  gmd::CCI_Citation_Type citation = First<gmd::CCI_Citation_Type>("<gmd:CI_Citation/>");
  // NewTitle makes the property without attaching it, so it can be filled before AddTitle places
  // it under the citation.
  gco::CCharacterString_PropertyType title = citation.NewTitle();
  EXPECT_FALSE(title.HasCharacterString());
  // A null string is skipped, so the property still has no character string.
  title.AddCharacterString(NullString());
  EXPECT_FALSE(title.HasCharacterString());
  title.AddCharacterString(u"a");
  EXPECT_TRUE(title.HasCharacterString());
  // Replacing at 0 swaps "a" for "b", which is the only string the dump shows.
  title.ReplaceCharacterStringAt(u"b", 0);
  citation.AddTitle(title);
  EXPECT_EQ(Dump(citation), "<gmd:CI_Citation><gmd:title><gco:CharacterString>b</gco:CharacterString></gmd:title>"
                            "</gmd:CI_Citation>");
  EXPECT_EQ(Narrow(citation.GetTitle().GetCharacterString().Text()), "b");

  gco::CCharacterString_PropertyType empty = citation.NewCollectiveTitle();
  // Unlike a null value, the empty string is written, and it appears as an empty
  // gco:CharacterString element that reads back as "".
  empty.AddCharacterString(u"");
  citation.AddCollectiveTitle(empty);
  EXPECT_EQ(Dump(empty), "<gmd:collectiveTitle><gco:CharacterString/></gmd:collectiveTitle>");
  EXPECT_EQ(Narrow(empty.GetCharacterString().Text()), "");

  // Replacing where nothing stands fails and changes nothing.
  gco::CCharacterString_PropertyType bare = First<gco::CCharacterString_PropertyType>("<gmd:title>t</gmd:title>");
  std::string before = Dump(bare);
  EXPECT_EQ(Raised([&] { bare.ReplaceCharacterStringAt(u"x", 0); }), "Not found");
  EXPECT_EQ(Raised([&] { bare.GetCharacterString(); }), "Not found");
  EXPECT_EQ(Dump(bare), before);
}

TEST_F(IsoClasses, CharacterStringIsFoundByNamespaceAndReadWhole) {
  // The character string is found by its namespace URI, not by its prefix: the x prefix bound to
  // the gco URI matches, while a gco prefix bound to another URI does not. The text read covers
  // the whole content, so nested elements and CDATA join as "a"+"c"+"d"+"e".
  struct Case {
    std::string element;
    bool has;
    std::string text;
  } cases[] = {
      {"<gmd:title><gco:CharacterString>a<b>c</b>d<![CDATA[e]]></gco:CharacterString></gmd:title>", true, "acde"},
      {"<gmd:title><gco:CharacterString/></gmd:title>", true, ""},
      {"<gmd:title xmlns:x='" + kGco + "'><x:CharacterString>t</x:CharacterString></gmd:title>", true, "t"},
      {"<gmd:title xmlns:gco='urn:other'><gco:CharacterString>t</gco:CharacterString></gmd:title>", false, ""},
      // A property that carries only a reason for its absence, or an
      // anchor, holds no character string: a reader finds it not set.
      {"<gmd:title gco:nilReason='missing'/>", false, ""},
      {"<gmd:title><gmx:Anchor xmlns:gmx='http://www.isotc211.org/2005/gmx'>t</gmx:Anchor></gmd:title>", false, ""},
  };
  for (const Case &c : cases) {
    gco::CCharacterString_PropertyType title = First<gco::CCharacterString_PropertyType>(c.element);
    EXPECT_EQ(title.HasCharacterString(), c.has) << c.element;
    if (c.has) {
      EXPECT_EQ(Narrow(title.GetCharacterString().Text()), c.text) << c.element;
    }
  }
}

TEST_F(IsoClasses, TextIsStoredAsTextAndRoundTripsByteForByte) {
  // The text mixes XML markup characters, the "]]>" sequence, an already escaped entity, an
  // accented letter and a character outside the Basic Multilingual Plane, which takes two UTF-16
  // units.
  const std::u16string text = u"AT&T <x> \"q\" ]]> &amp; \u00e9\U0001F30D";
  gmd::CMD_Metadata_Type root = Root("");
  gmd::CCI_ResponsibleParty_PropertyType contact = root.NewContact();
  root.AddContact(contact);
  gmd::CCI_ResponsibleParty_Type party = contact.NewCI_ResponsibleParty();
  contact.AddCI_ResponsibleParty(party);
  gco::CCharacterString_PropertyType name = party.NewIndividualName();
  party.AddIndividualName(name);
  name.AddCharacterString(text);
  std::string saved = doc_.SaveToString(root, false);
  // No literal "<x>" may appear in the saved text, so the markup must be escaped as character data
  // rather than written as an element.
  EXPECT_EQ(saved.find("<x>"), std::string::npos) << saved;
  ExpectLintClean(root);

  // A separate document object loads the saved text, and reading it back must return the original
  // UTF-16 string unit for unit.
  CmetadataEntityDoc again;
  gmd::CMD_Metadata_Type reread(again.LoadMemory(saved, "again.xml"));
  EXPECT_EQ(reread.GetContact().GetCI_ResponsibleParty().GetIndividualName().GetCharacterString().Text(), text);
}

// ---------------------------------------------------------------- dates
TEST_F(IsoClasses, DatesAreKeptAsUnparsedText) {
  // A month of 13 and a day of 45 are accepted and read back verbatim, so date text is not
  // validated.
  gco::CDate_PropertyType stamp = First<gco::CDate_PropertyType>("<gmd:dateStamp><gco:Date>2008-13-45</gco:Date></gmd:dateStamp>");
  EXPECT_EQ(Narrow(stamp.GetDate().Text()), "2008-13-45");
  stamp.AddDate(gco::CDate_Type(u"20080514"));
  EXPECT_EQ(Narrow(stamp.GetDateAt(1).Text()), "20080514");
  gco::CDate_Type absent(u"2000-01-01");
  absent.SetNull();
  // The null date is skipped, so only indexes 0 and 1 exist and index 2 raises.
  stamp.AddDate(absent);
  EXPECT_EQ(Raised([&] { stamp.GetDateAt(2); }), "Index out of range");

  // "gmd:date" is a dated event below a citation and the date itself below
  // a dated event.
  static_assert(std::is_same_v<decltype(std::declval<gmd::CCI_Citation_Type>().GetDate()), gmd::CCI_Date_PropertyType>);
  static_assert(std::is_same_v<decltype(std::declval<gmd::CCI_Date_Type>().GetDate()), gco::CDate_PropertyType>);
}

TEST_F(IsoClasses, RemovingTheFirstDatedEventLeavesTheSecond) {
  gmd::CCI_Date_PropertyType date = First<gmd::CCI_Date_PropertyType>(
      "<gmd:date><gmd:CI_Date><gmd:date><gco:Date>2001-01-01</gco:Date></gmd:date></gmd:CI_Date>"
      "<gmd:CI_Date><gmd:date><gco:Date>2002-02-02</gco:Date></gmd:date></gmd:CI_Date></gmd:date>");
  // Without an index, the removal takes only the first of the two dated events, leaving the 2002
  // one at index 0 and nothing at index 1.
  date.RemoveCI_Date();
  EXPECT_TRUE(date.HasCI_Date());
  EXPECT_EQ(Narrow(date.GetCI_Date().GetDate().GetDate().Text()), "2002-02-02");
  EXPECT_EQ(Raised([&] { date.GetCI_DateAt(1); }), "Index out of range");
  date.RemoveCI_DateAt(0);
  EXPECT_FALSE(date.HasCI_Date());
  // Removing again from the emptied property raises "Not found".
  EXPECT_EQ(Raised([&] { date.RemoveCI_Date(); }), "Not found");
}

TEST_F(IsoClasses, DateTimesAreWrittenInTheirLexicalForm) {
  // The zone mode decides the suffix: kNone writes none, kUniversal writes Z, and kOffset writes
  // the minutes as a signed hours:minutes offset, so -150 becomes -02:30. Fractional seconds are
  // kept as given.
  struct Case {
    const char16_t *value;
    xbind::ZoneMode zone;
    int offset;
    std::string text;
  } cases[] = {
      {u"2008-05-14T13:30:05", xbind::ZoneMode::kNone, 0, "2008-05-14T13:30:05"},
      {u"2008-05-14T13:30:05.25", xbind::ZoneMode::kNone, 0, "2008-05-14T13:30:05.25"},
      {u"2008-05-14T13:30:05", xbind::ZoneMode::kUniversal, 0, "2008-05-14T13:30:05Z"},
      {u"2008-05-14T13:30:05", xbind::ZoneMode::kOffset, -150, "2008-05-14T13:30:05-02:30"},
  };
  gco::CDateTime_PropertyType when = First<gco::CDateTime_PropertyType>("<gmd:dateTime/>");
  std::string expected;
  // All four values go into one property, so the expected text is built by appending their
  // elements in order.
  for (const Case &c : cases) {
    xbind::SchemaDateTime value(c.value);
    value.SetZone(c.zone, c.offset);
    when.AddDateTime(value);
    expected += "<gco:DateTime>" + c.text + "</gco:DateTime>";
  }
  xbind::SchemaDateTime absent(u"2008-05-14T13:30:05");
  absent.SetNull();
  // A null date-time is skipped, so the dump holds only the four values from the cases.
  when.AddDateTime(absent);
  EXPECT_EQ(Dump(when), "<gmd:dateTime>" + expected + "</gmd:dateTime>");
}

// ---------------------------------------------------------------- citations
TEST_F(IsoClasses, AddsAppendAsLastChildWhateverTheSchemaOrder) {
  // The citation already holds a title and a collective title; the new date goes after them, as
  // the last child.
  gmd::CCI_Citation_Type citation = First<gmd::CCI_Citation_Type>(
      "<gmd:CI_Citation><gmd:title/><gmd:collectiveTitle/></gmd:CI_Citation>");
  gmd::CCI_Date_PropertyType date = citation.NewDate();
  citation.AddDate(date);
  EXPECT_EQ(ChildNames(citation), (std::vector<std::string>{"title", "collectiveTitle", "date"}));
}

// The get-or-create sequence of the save path.
template <typename Parent, typename Has, typename Get, typename New, typename Add>
auto GetOrCreate(Parent &parent, Has has, Get get, New make, Add add) {
  // Same get-or-create helper as in the FGDC tests; get and make must return the same wrapper type
  // for auto to deduce one result.
  if ((parent.*has)()) return (parent.*get)();
  auto made = (parent.*make)();
  (parent.*add)(made);
  return made;
}

// The value sequence of the save path.
void SetText(gco::CCharacterString_PropertyType property, const std::u16string &text) {
  // Replacing when a string exists keeps one character string per property; adding every time
  // would stack a second one on each run.
  if (property.HasCharacterString())
    property.ReplaceCharacterStringAt(text, 0);
  else
    property.AddCharacterString(text);
}

TEST_F(IsoClasses, GetOrCreateTwiceLeavesOneElement) {
  gmd::CMD_Metadata_Type root = Root("");
  // The second pass finds the contact, party and name made by the first pass and replaces "first"
  // with "second", so one chain with one string remains.
  for (const char16_t *name : {u"first", u"second"}) {
    auto contact = GetOrCreate(root, &gmd::CMD_Metadata_Type::HasContact, &gmd::CMD_Metadata_Type::GetContact,
                               &gmd::CMD_Metadata_Type::NewContact, &gmd::CMD_Metadata_Type::AddContact);
    using C = gmd::CCI_ResponsibleParty_PropertyType;
    auto party = GetOrCreate(contact, &C::HasCI_ResponsibleParty, &C::GetCI_ResponsibleParty,
                             &C::NewCI_ResponsibleParty, &C::AddCI_ResponsibleParty);
    using P = gmd::CCI_ResponsibleParty_Type;
    SetText(GetOrCreate(party, &P::HasIndividualName, &P::GetIndividualName, &P::NewIndividualName,
                        &P::AddIndividualName),
            name);
  }
  // The dump is cut after the first '>' to drop the root's start tag, whose namespace declarations
  // are not compared.
  EXPECT_EQ(Dump(root).substr(Dump(root).find('>') + 1),
            "<gmd:contact><gmd:CI_ResponsibleParty><gmd:individualName><gco:CharacterString>second"
            "</gco:CharacterString></gmd:individualName></gmd:CI_ResponsibleParty></gmd:contact></gmd:MD_Metadata>");
}

TEST_F(IsoClasses, SetXsiTypeWritesTheWrittenTypeName) {
  // All cases bind a new wrapper to the same child element, so each call overwrites the attribute
  // written by the one before.
  gmd::CMD_Metadata_Type root = Root("<e/>");
  xmlNodePtr element = xmlFirstElementChild(root.GetNode());
  struct Case {
    std::function<void(xbind::Node &)> set;
    std::string written;
  } cases[] = {
      {[](xbind::Node &n) { gmd::CCI_Citation_Type(n, n.GetNode()).SetXsiType(); }, "gmd:CI_Citation_Type"},
      {[](xbind::Node &n) { gco::CCharacterString_PropertyType(n, n.GetNode()).SetXsiType(); },
       "gco:CharacterString_PropertyType"},
      {[](xbind::Node &n) { gco::CDecimal_PropertyType(n, n.GetNode()).SetXsiType(); }, "gco:Decimal_PropertyType"},
      {[](xbind::Node &n) { gmd::CMD_Identifier_Type(n, n.GetNode()).SetXsiType(); }, "gmd:MD_Identifier_Type"},
      // Through the base, the identifier writes its own name.
      {[](xbind::Node &n) {
         // The call goes through the MD_Identifier base, and the test expects the derived
         // RS_Identifier name, so the written name follows the object rather than the static type.
         gmd::CRS_Identifier_Type identifier(n, n.GetNode());
         static_cast<gmd::CMD_Identifier_Type &>(identifier).SetXsiType();
       },
       "gmd:RS_Identifier_Type"},
      {[](xbind::Node &n) {
         // The same holds through the abstract object base, two levels up.
         gmd::CEX_GeographicBoundingBox_Type box(n, n.GetNode());
         static_cast<gco::CAbstractObject_Type &>(box).SetXsiType();
       },
       "gmd:EX_GeographicBoundingBox_Type"},
      {[](xbind::Node &n) { gmd::CLI_Source_Type(n, n.GetNode()).SetXsiType(); }, "gmd:LI_Source_Type"},
      {[](xbind::Node &n) { gmd::CMD_DataIdentification_Type(n, n.GetNode()).SetXsiType(); },
       "gmd:MD_DataIdentification_Type"},
  };
  for (const Case &c : cases) {
    // A plain node wraps the shared element with the root as its parent, and each case builds its
    // own typed wrapper from it.
    xbind::Node node(root, element);
    c.set(node);
    EXPECT_EQ(AttributeOf(node, xbind::kXsiNamespace, "type"), c.written);
  }
  root.SetXsiType();
  EXPECT_EQ(AttributeOf(root, xbind::kXsiNamespace, "type"), "gmd:MD_Metadata_Type");
}

// ---------------------------------------------------------------- reference systems
// The projection export's sequence: get or create the reference system and
// its identifier property, replace the identifier, then fill it after it
// was added.
void WriteReferenceSystem(gmd::CMD_ReferenceSystem_PropertyType info, const std::u16string &code,
                          const std::u16string &space, const std::u16string &version) {
  using I = gmd::CMD_ReferenceSystem_PropertyType;
  // Both levels are got or created, so repeated calls reuse one reference system and one
  // identifier property.
  auto system = GetOrCreate(info, &I::HasMD_ReferenceSystem, &I::GetMD_ReferenceSystem, &I::NewMD_ReferenceSystem,
                            &I::AddMD_ReferenceSystem);
  using S = gmd::CMD_ReferenceSystem_Type;
  auto property = GetOrCreate(system, &S::HasReferenceSystemIdentifier, &S::GetReferenceSystemIdentifier,
                              &S::NewReferenceSystemIdentifier, &S::AddReferenceSystemIdentifier);
  // Removal without an index takes only the first identifier, which here is the only one, so a
  // repeated call starts from an empty property.
  if (property.HasRS_Identifier()) property.RemoveRS_Identifier();
  gmd::CRS_Identifier_Type identifier = property.NewRS_Identifier();
  property.AddRS_Identifier(identifier);
  // Unlike the FGDC tests, each child is filled before it is added. The order of the Add calls
  // fixes the element order codeSpace, code, version.
  gco::CCharacterString_PropertyType codeSpace = identifier.NewCodeSpace();
  codeSpace.AddCharacterString(space);
  identifier.AddCodeSpace(codeSpace);
  gco::CCharacterString_PropertyType codeText = identifier.NewCode();
  codeText.AddCharacterString(code);
  identifier.AddCode(codeText);
  gco::CCharacterString_PropertyType versionText = identifier.NewVersion();
  versionText.AddCharacterString(version);
  identifier.AddVersion(versionText);
}

TEST_F(IsoClasses, ReferenceSystemWrittenTwiceHoldsOneIdentifier) {
  gmd::CMD_Metadata_Type root = Root("");
  gmd::CMD_ReferenceSystem_PropertyType info = root.NewReferenceSystemInfo();
  root.AddReferenceSystemInfo(info);
  // The second write replaces the first identifier entirely, so the dump must show only 32633 and
  // 8.9.
  WriteReferenceSystem(info, u"4326", u"EPSG", u"6.1");
  WriteReferenceSystem(info, u"32633", u"EPSG", u"8.9");
  EXPECT_EQ(Dump(info),
            "<gmd:referenceSystemInfo><gmd:MD_ReferenceSystem><gmd:referenceSystemIdentifier><gmd:RS_Identifier>"
            "<gmd:codeSpace><gco:CharacterString>EPSG</gco:CharacterString></gmd:codeSpace>"
            "<gmd:code><gco:CharacterString>32633</gco:CharacterString></gmd:code>"
            "<gmd:version><gco:CharacterString>8.9</gco:CharacterString></gmd:version>"
            "</gmd:RS_Identifier></gmd:referenceSystemIdentifier></gmd:MD_ReferenceSystem></gmd:referenceSystemInfo>");
  ExpectLintClean(root);
}

TEST_F(IsoClasses, IdentifiersAreFoundByNamespaceAndRemovedFirstFirst) {
  gmd::CRS_Identifier_PropertyType property = First<gmd::CRS_Identifier_PropertyType>(
      "<gmd:referenceSystemIdentifier><gmd:RS_Identifier><gmd:code/></gmd:RS_Identifier><gmd:RS_Identifier/>"
      "</gmd:referenceSystemIdentifier>");
  // Of the two identifiers the first, which has a code, is removed; one remains, so index 1 is out
  // of range.
  property.RemoveRS_Identifier();
  EXPECT_TRUE(property.HasRS_Identifier());
  EXPECT_EQ(Dump(property), "<gmd:referenceSystemIdentifier><gmd:RS_Identifier/></gmd:referenceSystemIdentifier>");
  EXPECT_EQ(Raised([&] { property.RemoveRS_IdentifierAt(1); }), "Index out of range");

  struct Case {
    std::string inner;
    bool found;
  } cases[] = {
      {"<m:referenceSystemIdentifier xmlns:m='" + kGmd + "'/>", true},
      {"<gmd:referenceSystemIdentifier/>", true},
      {"<o:referenceSystemIdentifier xmlns:o='urn:other'/>", false},
  };
  for (const Case &c : cases) {
    gmd::CMD_ReferenceSystem_Type system =
        First<gmd::CMD_ReferenceSystem_Type>("<gmd:MD_ReferenceSystem>" + c.inner + "</gmd:MD_ReferenceSystem>");
    EXPECT_EQ(system.HasReferenceSystemIdentifier(), c.found) << c.inner;
  }
}

// ---------------------------------------------------------------- root, extents, lineage
TEST_F(IsoClasses, RemoveEveryAgainstFirstOnly) {
  struct Case {
    // count children are made under parent, remove runs, and left children must remain. Without an
    // index, removal takes every match for referenceSystemInfo and geographicElement but only the
    // first for dateStamp and lineage. Removing every geographic element where there are none
    // raises nothing, and removing at index 1 takes one element of three.
    std::string parent, child;
    int count;
    std::function<void(xbind::Node &)> remove;
    int left;
  } cases[] = {
      {"MD_Metadata", "referenceSystemInfo", 3,
       [](xbind::Node &n) { gmd::CMD_Metadata_Type(n.GetDocument()).RemoveReferenceSystemInfo(); }, 0},
      {"MD_Metadata", "dateStamp", 2, [](xbind::Node &n) { gmd::CMD_Metadata_Type(n.GetDocument()).RemoveDateStamp(); },
       1},
      {"EX_Extent", "geographicElement", 3,
       [](xbind::Node &n) { gmd::CEX_Extent_Type(n, n.GetNode()).RemoveGeographicElement(); }, 0},
      {"EX_Extent", "geographicElement", 0,
       [](xbind::Node &n) { gmd::CEX_Extent_Type(n, n.GetNode()).RemoveGeographicElement(); }, 0},
      {"DQ_DataQuality", "lineage", 2, [](xbind::Node &n) { gmd::CDQ_DataQuality_Type(n, n.GetNode()).RemoveLineage(); },
       1},
      {"EX_Extent", "geographicElement", 3,
       [](xbind::Node &n) { gmd::CEX_Extent_Type(n, n.GetNode()).RemoveGeographicElementAt(1); }, 2},
  };
  for (const Case &c : cases) {
    std::string children;
    for (int i = 0; i < c.count; ++i) children += "<gmd:" + c.child + "/>";
    // Children of MD_Metadata go straight under the root; for any other parent they are wrapped in
    // that parent's element.
    gmd::CMD_Metadata_Type root = Root(c.parent == "MD_Metadata" ? children
                                                                 : "<gmd:" + c.parent + ">" + children + "</gmd:" +
                                                                       c.parent + ">");
    xbind::Node parent(root, c.parent == "MD_Metadata" ? root.GetNode() : xmlFirstElementChild(root.GetNode()));
    // The MD_Metadata case builds its root wrapper from the node's document rather than from the
    // node.
    EXPECT_EQ(Raised([&] { c.remove(parent); }), "") << c.child;
    EXPECT_EQ(ChildNames(parent).size(), static_cast<size_t>(c.left)) << c.parent << " " << c.child << " " << c.count;
  }
}

TEST_F(IsoClasses, OneNewMakesAllFourCoordinates) {
  gmd::CEX_GeographicBoundingBox_Type box = First<gmd::CEX_GeographicBoundingBox_Type>("<gmd:EX_GeographicBoundingBox/>");
  using B = gmd::CEX_GeographicBoundingBox_Type;
  struct Case {
    // The member pointer takes the property by reference, matching the Add members of the bounding
    // box.
    void (B::*add)(gco::CDecimal_PropertyType &);
    double value;
  } cases[] = {{&B::AddWestBoundLongitude, -12.5}, {&B::AddEastBoundLongitude, 30},
               {&B::AddSouthBoundLatitude, -45.25}, {&B::AddNorthBoundLatitude, 71.125}};
  // Every coordinate is made with NewEastBoundLongitude, yet the dump names each element after the
  // Add that placed it, so the element name comes from Add and not from New.
  for (const Case &c : cases) {
    gco::CDecimal_PropertyType coordinate = box.NewEastBoundLongitude();
    coordinate.AddDecimal(c.value);
    (box.*c.add)(coordinate);
  }
  EXPECT_EQ(Dump(box),
            "<gmd:EX_GeographicBoundingBox>"
            "<gmd:westBoundLongitude><gco:Decimal>-12.5</gco:Decimal></gmd:westBoundLongitude>"
            "<gmd:eastBoundLongitude><gco:Decimal>30</gco:Decimal></gmd:eastBoundLongitude>"
            "<gmd:southBoundLatitude><gco:Decimal>-45.25</gco:Decimal></gmd:southBoundLatitude>"
            "<gmd:northBoundLatitude><gco:Decimal>71.125</gco:Decimal></gmd:northBoundLatitude>"
            "</gmd:EX_GeographicBoundingBox>");
  ExpectLintClean(box);
}

TEST_F(IsoClasses, DecimalTextForm) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    // Whole values drop the fraction and 1/3 keeps fifteen significant digits. Large magnitudes
    // are written out in positional form, and -1e32 shows every integer digit of its nearest
    // double. NaN and the two infinities write nothing, so the property stays empty.
    double value;
    const char *text;  // null: nothing is written
  } cases[] = {
      {0.0, "0"},
      {-45.5, "-45.5"},
      {180.0, "180"},
      {-180.0, "-180"},
      {12.34, "12.34"},
      {1.0 / 3.0, "0.333333333333333"},
      {-0.000123, "-0.000123"},
      {1e20, "100000000000000000000"},
      {-1e32, "-100000000000000005366162204393472"},
      {std::nan(""), nullptr},
      {inf, nullptr},
      {-inf, nullptr},
  };
  for (const Case &c : cases) {
    // A new document for each case keeps one decimal per dump.
    gco::CDecimal_PropertyType coordinate = First<gco::CDecimal_PropertyType>("<gmd:westBoundLongitude/>");
    coordinate.AddDecimal(c.value);
    std::string expected = c.text == nullptr ? "<gmd:westBoundLongitude/>"
                                             : std::string("<gmd:westBoundLongitude><gco:Decimal>") + c.text +
                                                   "</gco:Decimal></gmd:westBoundLongitude>";
    EXPECT_EQ(Dump(coordinate), expected) << c.value;
  }
  // The text is bounded: 47 characters at most.
  EXPECT_EQ(xbind::FormatSchemaDecimal(1e300).size(), 47u);
  // A tiny value is written in full positional form, and -1e-50 comes out as "-0".
  EXPECT_EQ(Narrow(xbind::FormatSchemaDecimal(1e-40)), "0.0000000000000000000000000000000000000001");
  EXPECT_EQ(Narrow(xbind::FormatSchemaDecimal(-1e-50)), "-0");
  xbind::SchemaDecimal absent(1.0);
  // A null decimal is skipped like the NaN cases, leaving the property empty.
  absent.SetNull();
  gco::CDecimal_PropertyType coordinate = First<gco::CDecimal_PropertyType>("<gmd:westBoundLongitude/>");
  coordinate.AddDecimal(absent);
  EXPECT_EQ(Dump(coordinate), "<gmd:westBoundLongitude/>");
}

TEST_F(IsoClasses, XlinkAttributesStandOnTheProperties) {
  gmd::CLI_Lineage_Type lineage = First<gmd::CLI_Lineage_Type>("<gmd:LI_Lineage/>");
  gmd::CLI_ProcessStep_PropertyType step = lineage.NewProcessStep();
  lineage.AddProcessStep(step);
  // The property wrappers write xlink attributes: AddType, AddTitle and AddRole each set one. The
  // type value is not checked against a list, so "not-in-any-list" is accepted.
  step.AddType(u"simple");
  step.AddTitle(u"Step \"1\"");
  gmd::CLI_ProcessStep_Type process = step.NewLI_ProcessStep();
  step.AddLI_ProcessStep(process);
  gmd::CLI_Source_PropertyType source = process.NewSource();
  process.AddSource(source);
  source.AddType(u"not-in-any-list");
  // In the role, the tab, the newline and the carriage return each read back as a single space.
  source.AddRole(xbind::SchemaNormalizedString(u"a\tb\nc\rd"));
  // A null title writes no attribute, which AttributeOf reports as "-".
  source.AddTitle(NullString());
  gmd::CLI_Source_Type empty = source.NewLI_Source();
  source.AddLI_Source(empty);

  struct Case {
    xbind::Node node;
    const char *local, *value;
  } cases[] = {
      {step, "type", "simple"},  {step, "title", "Step \"1\""}, {source, "type", "not-in-any-list"},
      {source, "role", "a b c d"}, {source, "title", "-"},
  };
  for (const Case &c : cases) EXPECT_EQ(AttributeOf(c.node, kXlink, c.local), c.value) << c.local;
  // Every attribute on the source must carry the xlink prefix.
  for (xmlAttrPtr a = source.GetNode()->properties; a != nullptr; a = a->next)
    EXPECT_STREQ(reinterpret_cast<const char *>(a->ns->prefix), "xlink");
  // An LI_Source added empty has neither children nor attributes.
  EXPECT_EQ(empty.GetNode()->children, nullptr);
  EXPECT_EQ(empty.GetNode()->properties, nullptr);
  EXPECT_EQ(Dump(empty), "<gmd:LI_Source/>");
  ExpectLintClean(lineage);
}

TEST_F(IsoClasses, GettersOfMissingElementsRaise) {
  // The root holds one contact and nothing else.
  gmd::CMD_Metadata_Type root = Root("<gmd:contact/>");
  EXPECT_EQ(Raised([&] { root.GetDateStamp(); }), "Not found");
  // With one contact, index 1 is out of range; a missing single member raises "Not found" instead.
  EXPECT_EQ(Raised([&] { root.GetContactAt(1); }), "Index out of range");
  EXPECT_EQ(Raised([&] { root.GetIdentificationInfo(); }), "Not found");
  // Removing an absent dateStamp raises "Not found", while the empty geographicElement case in
  // RemoveEveryAgainstFirstOnly raises nothing.
  EXPECT_EQ(Raised([&] { root.RemoveDateStamp(); }), "Not found");
  EXPECT_FALSE(root.HasDataQualityInfo());
}

TEST_F(IsoClasses, WrappersOutliveRemovedNodesAndReleasedDocuments) {
  gmd::CEX_Extent_Type extent = First<gmd::CEX_Extent_Type>(
      "<gmd:EX_Extent><gmd:geographicElement><gmd:EX_GeographicBoundingBox/></gmd:geographicElement></gmd:EX_Extent>");
  // Wrappers for the geographic element and its box are taken before the element is removed from
  // the extent.
  gmd::CEX_GeographicExtent_PropertyType element(extent, xmlFirstElementChild(extent.GetNode()));
  gmd::CEX_GeographicBoundingBox_Type box(element, xmlFirstElementChild(element.GetNode()));
  extent.RemoveGeographicElement();
  // The fixture releases its hold on the document, and doc_ then loads another one.
  document_.reset();
  doc_.LoadMemory("<other/>", "other.xml");
  // The removed subtree stays usable through its wrappers; out of the
  // tree, it declares the namespaces it uses itself.
  gco::CDecimal_PropertyType west = box.NewEastBoundLongitude();
  west.AddDecimal(1.5);
  box.AddWestBoundLongitude(west);
  EXPECT_EQ(Dump(element),
            "<gmd:geographicElement><gmd:EX_GeographicBoundingBox><gmd:westBoundLongitude>"
            "<gco:Decimal xmlns:gco=\"" + kGco + "\">1.5"
            "</gco:Decimal></gmd:westBoundLongitude></gmd:EX_GeographicBoundingBox></gmd:geographicElement>");
  // The extent no longer finds the removed element, so the removal held while the subtree lived
  // on.
  EXPECT_FALSE(extent.HasGeographicElement());
}

}  // namespace
