// The ISO 19139 and FGDC forms: which elements a load reads and a save
// writes, read back by XPath; the date and time texts against python's
// datetime.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "usermeta_fixture.h"

namespace {

// The root binds gmd and gco to the same namespace names the fixture's XPath binds, so saved
// documents can be queried by those prefixes.
constexpr const char *kIsoOpen =
    "<gmd:MD_Metadata xmlns:gmd=\"http://www.isotc211.org/2005/gmd\" xmlns:gco=\"http://www.isotc211.org/2005/gco\">";
constexpr const char *kIsoClose = "</gmd:MD_Metadata>";

// Iso and Fgdc wrap inner markup in each form's root, so each case spells out only the elements it
// tests.
std::string Iso(const std::string &inner) { return kIsoOpen + inner + kIsoClose; }
std::string Fgdc(const std::string &inner) { return "<metadata>" + inner + "</metadata>"; }

// Citation places its content at the path where the ISO form keeps the title and the data date of
// the first identification.
std::string Citation(const std::string &inner) {
  return "<gmd:identificationInfo><gmd:MD_DataIdentification><gmd:citation><gmd:CI_Citation>" + inner +
         "</gmd:CI_Citation></gmd:citation></gmd:MD_DataIdentification></gmd:identificationInfo>";
}
// Text wraps a value in gco:CharacterString, which an ISO title must hold to read as set.
std::string Text(const std::string &element, const std::string &text) {
  return "<" + element + "><gco:CharacterString>" + text + "</gco:CharacterString></" + element + ">";
}

class UserMetaFormTest : public UserMetaTest {
protected:
  // Failure is recorded without stopping the test, so a bad document gives the caller a null
  // pointer.
  IUserMetaPtr Read(const std::string &text) {
    IUserMetaPtr meta = IUserMeta::Create(1, W(text));
    EXPECT_TRUE(meta) << Message();
    return meta;
  }
  // The document after the form's save.
  std::string Saved(const IUserMetaPtr &meta) {
    // Saved runs the save for the object's own form into its in-memory document and returns that
    // document's text without writing a file; repeated saves work on the same document, so a
    // second save shows what the first left behind.
    UserMeta *impl = Impl(meta);
    EXPECT_EQ(meta->eFormat() == IUserMeta::USERMETA_ISO ? impl->SaveIso() : impl->SaveFGDC(), 0) << Message();
    return xbind::DocumentText(impl->GetDocument(), false);
  }
  static bool Set(const IUserMetaPtr &meta, UserMeta::Flag flag) { return Impl(meta)->IsSet(flag); }
  using Texts = std::vector<std::string>;
};

// ------------------------------------------------------------------ ISO
TEST_F(UserMetaFormTest, IsoWithoutIdentificationLoadsOnlyTheMetadataProperties) {
  // Without identificationInfo only the metadata contact and the date stamp are read; every data
  // property stays unset.
  IUserMetaPtr meta = Read(Iso("<gmd:contact><gmd:CI_ResponsibleParty>" + Text("gmd:individualName", "Ann") +
                               "</gmd:CI_ResponsibleParty></gmd:contact>"
                               "<gmd:dateStamp><gco:Date>2008-01-05</gco:Date></gmd:dateStamp>"));
  EXPECT_EQ(meta->strMetaCreator(), u"Ann");
  EXPECT_EQ(meta->dMetaCreated(), dMakeDate_GS(2008, 1, 5));
  for (auto flag : {UserMeta::kTitle, UserMeta::kFormat, UserMeta::kProject, UserMeta::kDataCreator,
                    UserMeta::kDataCreated})
    EXPECT_FALSE(Set(meta, flag)) << flag;
}

TEST_F(UserMetaFormTest, IsoTitleWithoutCharacterStringReadsAsUnset) {
  // A nilReason title has no CharacterString, so the title is not flagged as set and reads as
  // empty.
  IUserMetaPtr meta = Read(Iso(Citation("<gmd:title gco:nilReason=\"missing\"/>")));
  EXPECT_FALSE(Set(meta, UserMeta::kTitle));
  EXPECT_EQ(meta->strTitle(), u"");
}

TEST_F(UserMetaFormTest, IsoReadsAndWritesOnlyTheFirstIdentification) {
  // Of two identifications only the first is read; the second is written back unchanged.
  IUserMetaPtr meta = Read(Iso(Citation(Text("gmd:title", "First")) + Citation(Text("gmd:title", "Second"))));
  EXPECT_EQ(meta->strTitle(), u"First");
  meta->strTitle = u"";
  std::string saved = Saved(meta);
  // An empty title still writes an empty CharacterString in the first citation rather than
  // removing it.
  EXPECT_EQ(XPath(saved, "//gmd:title/gco:CharacterString"), (Texts{"", "Second"}));
  meta->strTitle = u"Latest";
  saved = Saved(meta);
  EXPECT_EQ(XPath(saved, "//gmd:title/gco:CharacterString"), (Texts{"Latest", "Second"}));
}

TEST_F(UserMetaFormTest, IsoDatesReplaceTheFirstDateEntry) {
  IUserMetaPtr meta = IUserMeta::Create();
  meta->dDataCreated = dMakeDate_GS(2008, 1, 5);
  meta->dMetaCreated = dMakeDate_GS(2009, 12, 31);
  // The first save creates the date entries; after the data date changes, the second save finds
  // exactly one date, so the save overwrote the entry rather than adding one.
  Saved(meta);
  meta->dDataCreated = dMakeDate_GS(2010, 2, 3);
  std::string saved = Saved(meta);
  const std::string date = "/gmd:MD_Metadata/gmd:identificationInfo/gmd:MD_DataIdentification/gmd:citation/"
                           "gmd:CI_Citation/gmd:date";
  // Dates are written without leading zeros: 2010-2-3, not 2010-02-03.
  EXPECT_EQ(XPath(saved, date + "/gmd:CI_Date/gmd:date/gco:Date"), Texts{"2010-2-3"});
  EXPECT_EQ(XPath(saved, "/gmd:MD_Metadata/gmd:dateStamp/gco:Date"), Texts{"2009-12-31"});
  // No code list value is written.
  EXPECT_TRUE(XPath(saved, "//gmd:dateType").empty());
}

TEST_F(UserMetaFormTest, IsoDateThatDoesNotParseIsLeftAlone) {
  // "2008" has too few parts and "20080105" has no separators, so neither parses.
  IUserMetaPtr meta = Read(Iso("<gmd:dateStamp><gco:Date>2008</gco:Date></gmd:dateStamp>" +
                               Citation("<gmd:date><gmd:CI_Date><gmd:date><gco:Date>20080105</gco:Date>"
                                        "</gmd:date></gmd:CI_Date></gmd:date>")));
  EXPECT_FALSE(Set(meta, UserMeta::kMetaCreated));
  EXPECT_FALSE(Set(meta, UserMeta::kDataCreated));
  // An unset date reads as the dummy value -1.0e32.
  EXPECT_EQ(meta->dMetaCreated(), kDummy);
  std::string saved = Saved(meta);
  // Because neither date was set, the save keeps the original texts rather than writing the dummy.
  EXPECT_EQ(XPath(saved, "//gmd:dateStamp/gco:Date"), Texts{"2008"});
  EXPECT_EQ(XPath(saved, "//gmd:CI_Date/gmd:date/gco:Date"), Texts{"20080105"});
}

TEST_F(UserMetaFormTest, IsoBoxReplacesEveryGeographicElement) {
  const std::string element = "<gmd:geographicElement><gmd:EX_GeographicBoundingBox/></gmd:geographicElement>";
  IUserMetaPtr meta = Read(Iso("<gmd:identificationInfo><gmd:MD_DataIdentification><gmd:extent><gmd:EX_Extent>" +
                               element + element + element +
                               "</gmd:EX_Extent></gmd:extent></gmd:MD_DataIdentification></gmd:identificationInfo>"));
  // System with no projection gives a geographic system on WGS 84.
  meta->ipIPJ = System();
  // The box is given as west, south, east, north but written in the order west, east, south,
  // north: 10.5, 12, -3, 1.
  meta->oExtents2D = gtl::extents2d(10.5, -3, 12, 1);
  std::string saved = Saved(meta);
  // The three empty geographic elements are replaced by a single one.
  EXPECT_EQ(XPath(saved, "//gmd:geographicElement").size(), 1u);
  EXPECT_EQ(XPath(saved, "//gmd:EX_GeographicBoundingBox/*/gco:Decimal"), (Texts{"10.5", "12", "-3", "1"}));
  EXPECT_EQ(XPath(saved, "//gmd:EX_GeographicBoundingBox/*[1]/self::gmd:westBoundLongitude").size(), 1u);
  EXPECT_EQ(XPath(saved, "//gmd:EX_GeographicBoundingBox/*[4]/self::gmd:northBoundLatitude").size(), 1u);
}

TEST_F(UserMetaFormTest, IsoReferenceSystemsAreReplacedByOne) {
  IUserMetaPtr meta = Read(Iso("<gmd:referenceSystemInfo/><gmd:referenceSystemInfo/>"));
  meta->ipIPJ = Utm33();
  std::string saved = Saved(meta);
  EXPECT_EQ(XPath(saved, "//gmd:referenceSystemInfo").size(), 1u);
  // The UTM system is written with a single code.
  EXPECT_EQ(XPath(saved, "//gmd:referenceSystemInfo//gmd:code/gco:CharacterString").size(), 1u);
  // Saving again still leaves one reference system, so each save replaces what the earlier one
  // wrote.
  saved = Saved(meta);
  EXPECT_EQ(XPath(saved, "//gmd:referenceSystemInfo").size(), 1u);
}

// ------------------------------------------------------------------ FGDC
TEST_F(UserMetaFormTest, FgdcWithoutIdinfoLoadsFormatAndMetadataProperties) {
  IUserMetaPtr meta = Read(Fgdc(
      "<distinfo><stdorder><digform><digtinfo><formname>GRD</formname></digtinfo></digform></stdorder></distinfo>"
      "<metainfo><metd>2008-1-5</metd><metc><cntinfo><cntperp><cntper>Bo</cntper></cntperp></cntinfo></metc>"
      "</metainfo>"));
  EXPECT_EQ(meta->strFormat(), u"GRD");
  EXPECT_EQ(meta->strMetaCreator(), u"Bo");
  EXPECT_EQ(meta->dMetaCreated(), dMakeDate_GS(2008, 1, 5));
  EXPECT_FALSE(Set(meta, UserMeta::kTitle) || Set(meta, UserMeta::kProject) || Set(meta, UserMeta::kDataCreator) ||
               Set(meta, UserMeta::kDataCreated));
}

TEST_F(UserMetaFormTest, FgdcReplacesTheFirstTitleOnly) {
  IUserMetaPtr meta =
      Read(Fgdc("<idinfo><citation><citeinfo><title>One</title><title>Two</title></citeinfo></citation></idinfo>"));
  // Only the first title is read and replaced; the second stays as it was.
  EXPECT_EQ(meta->strTitle(), u"One");
  meta->strTitle = u"Three";
  EXPECT_EQ(XPath(Saved(meta), "//citeinfo/title"), (Texts{"Three", "Two"}));
}

TEST_F(UserMetaFormTest, FgdcCreatesOnlyThePathsOfSetProperties) {
  // From an empty FGDC root the save creates only the branch of a property that is set: metainfo
  // for the metadata creator, idinfo for the data creator.
  IUserMetaPtr meta = Read(Fgdc(""));
  meta->strMetaCreator = u"Meta";
  std::string saved = Saved(meta);
  EXPECT_EQ(XPath(saved, "/metadata/metainfo/metc/cntinfo/cntperp/cntper"), Texts{"Meta"});
  EXPECT_TRUE(XPath(saved, "//idinfo").empty());

  meta = Read(Fgdc(""));
  meta->strDataCreator = u"Data";
  saved = Saved(meta);
  EXPECT_EQ(XPath(saved, "/metadata/idinfo/ptcontac/cntinfo/cntperp/cntper"), Texts{"Data"});
  EXPECT_TRUE(XPath(saved, "//metainfo").empty());
}

TEST_F(UserMetaFormTest, FgdcBoundingAndSpatialReference) {
  // The unknown extra element inside bounding survives both saves and stays ahead of the bounds.
  IUserMetaPtr meta = Read(Fgdc("<idinfo><spdom><bounding><extra>kept</extra></bounding></spdom></idinfo>"));
  meta->ipIPJ = System();
  meta->oExtents2D = gtl::extents2d(-120, 40, -100, 50);
  Saved(meta);
  meta->oExtents2D = gtl::extents2d(-121.25, 41, -101, 51.5);
  meta->ipIPJ = System();
  std::string saved = Saved(meta);
  // After the kept element come west -121.25, east -101, then the latitudes 41 and 51.5; the
  // second save replaced the first save's bounds rather than adding more.
  EXPECT_EQ(XPath(saved, "//bounding/*"), (Texts{"kept", "-121.25", "-101", "41", "51.5"}));
  EXPECT_EQ(XPath(saved, "//bounding/westbc/following-sibling::*[1]/self::eastbc").size(), 1u);
  // Two saves still leave one spref.
  EXPECT_EQ(XPath(saved, "/metadata/spref").size(), 1u);
}

TEST_F(UserMetaFormTest, FgdcWestAtTheAntimeridianLeavesBoundingAlone) {
  IUserMetaPtr meta = Read(Fgdc("<idinfo><spdom><bounding><westbc>1</westbc></bounding></spdom></idinfo>"));
  meta->ipIPJ = System();
  // With west at 180 the save leaves the existing bounding untouched and records no error.
  meta->oExtents2D = gtl::extents2d(180, 0, 180, 10);
  std::string saved = Saved(meta);
  EXPECT_EQ(XPath(saved, "//bounding/*"), Texts{"1"});
  EXPECT_EQ(Errors(), 0) << Message();
}

TEST_F(UserMetaFormTest, FgdcDatesRoundTripAndEightDigitDatesSurvive) {
  IUserMetaPtr meta = Read(Fgdc(""));
  meta->dDataCreated = dMakeDate_GS(2008, 1, 5);
  std::string saved = Saved(meta);
  // FGDC dates are also written without leading zeros, and they read back to the same date.
  EXPECT_EQ(XPath(saved, "/metadata/idinfo/timeperd/timeinfo/sngdate/caldate"), Texts{"2008-1-5"});
  EXPECT_EQ(Read(saved)->dDataCreated(), dMakeDate_GS(2008, 1, 5));

  meta = Read(Fgdc("<idinfo><timeperd><timeinfo><sngdate><caldate>20080105</caldate></sngdate></timeinfo>"
                   "</timeperd></idinfo><metainfo><metd>20080105</metd></metainfo>"));
  // Eight-digit dates do not parse, so both stay unset.
  EXPECT_FALSE(Set(meta, UserMeta::kDataCreated));
  EXPECT_FALSE(Set(meta, UserMeta::kMetaCreated));
  const std::string file = Path("caldate.xml");
  ASSERT_EQ(meta->SaveFile(W(file), false), 0) << Message();
  saved = ReadFile(file);
  // Because the dates are unset, the file save keeps both eight-digit texts as they were.
  EXPECT_EQ(XPath(saved, "//caldate"), Texts{"20080105"});
  EXPECT_EQ(XPath(saved, "//metd"), Texts{"20080105"});
}

// An ISO and an FGDC document with the same properties compare equal.
TEST_F(UserMetaFormTest, IsoAndFgdcWithTheSamePropertiesCompareEqual) {
  IUserMetaPtr iso = Read(Iso(Citation(Text("gmd:title", "Same"))));
  IUserMetaPtr fgdc = Read(Fgdc("<idinfo><citation><citeinfo><title>Same</title></citeinfo></citation></idinfo>"));
  // Compare looks at the properties, not the form, so the same title in both forms compares equal.
  EXPECT_TRUE(iso->Compare(fgdc));
}

// ------------------------------------------------------------------ dates and times
TEST_F(UserMetaFormTest, WStringToDateTable) {
  // WStringToDate splits on "-" into year, month and day, with or without leading zeros; a
  // trailing "-" is ignored, while a leading sign, missing or non-numeric parts, "2008--5"
  // collapsing to two parts, or a five-digit year all give the dummy.
  struct Case {
    const char16_t *text;
    double date;
  } cases[] = {
      {u"2008-01-05", dMakeDate_GS(2008, 1, 5)}, {u"2008-1-5", dMakeDate_GS(2008, 1, 5)},
      {u"", kDummy},          {u"2008-05", kDummy},     {u"-2008-1-5", kDummy}, {u"20080105", kDummy},
      {u"2008-x-5", kDummy},  {u"2008-1-5-", dMakeDate_GS(2008, 1, 5)},      {u"a-b-c", kDummy},
      {u"2008--5", kDummy},   {u"99999-1-1", kDummy},
  };
  // The dummy compares equal with itself, so the failing cases are checked with plain equality.
  for (const Case &c : cases) EXPECT_EQ(WStringToDate(c.text), c.date) << sFromWide_GS(c.text);
}

TEST_F(UserMetaFormTest, TokenizeWStringTable) {
  // Empty tokens come only from the start: each leading separator adds one, plus one more if
  // nothing follows; runs between tokens collapse and a trailing separator adds nothing, so
  // "--a-b" gives "", "", a, b.
  struct Case {
    const char16_t *text;
    std::vector<std::u16string> tokens;
  } cases[] = {
      {u"", {}},           {u"a-b", {u"a", u"b"}},        {u"-a", {u"", u"a"}},    {u"a-", {u"a"}},
      {u"--", {u"", u"", u""}}, {u"-", {u"", u""}},       {u"a--b", {u"a", u"b"}}, {u"--a-b", {u"", u"", u"a", u"b"}},
  };
  for (const Case &c : cases) {
    // Tokens are appended: the vector starts with "kept" to show earlier entries are not cleared.
    std::vector<std::u16string> tokens{u"kept"};
    TokenizeWString(tokens, c.text, u"-");
    std::vector<std::u16string> expected{u"kept"};
    expected.insert(expected.end(), c.tokens.begin(), c.tokens.end());
    EXPECT_EQ(tokens, expected) << sFromWide_GS(c.text);
  }
  std::vector<std::u16string> tokens;
  // Each character of the separator string splits on its own, so ":-" splits at both.
  TokenizeWString(tokens, u"a:b-c", u":-");
  EXPECT_EQ(tokens, (std::vector<std::u16string>{u"a", u"b", u"c"}));
}

// Ten thousand calendar dates and times of day: the texts against those
// python's datetime writes, and the texts read back.
TEST_F(UserMetaFormTest, DatesAndTimesAgainstPythonDatetime) {
  // A fixed seed makes the ten thousand cases the same on every run.
  std::mt19937 random(20081);
  std::vector<std::string> inputs;
  for (int i = 0; i < 10000; ++i) {
    int day = static_cast<int>(random() % 3652059);  // the ordinals of years 1 to 9999
    int second = static_cast<int>(random() % 86400);
    // Each input line holds a day ordinal and a second of the day, which the script reads back
    // with split.
    inputs.push_back(std::to_string(day + 1) + " " + std::to_string(second));
  }
  // Python returns the script's printed lines, one per input: the parts, then the zero-padded ISO
  // date, the unpadded date and the unpadded time.
  std::vector<std::string> theirs = Python(
      "import sys, datetime\n"
      "for line in open(sys.argv[1]):\n"
      "    day, second = map(int, line.split())\n"
      "    d = datetime.date.fromordinal(day)\n"
      "    t = (datetime.datetime(2000, 1, 1) + datetime.timedelta(seconds=second)).time()\n"
      "    print(d.year, d.month, d.day, t.hour, t.minute, t.second, d.isoformat(),\n"
      "          '%d-%d-%d' % (d.year, d.month, d.day), '%d:%d:%d' % (t.hour, t.minute, t.second))\n",
      inputs);
  ASSERT_EQ(theirs.size(), inputs.size());
  int checked = 0;
  for (const std::string &line : theirs) {
    int year, month, day, hour, minute, second;
    char iso[32], plain[32], clock[32];
    ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %d %d %d %d %31s %31s %31s", &year, &month, &day, &hour, &minute,
                          &second, iso, plain, clock),
              9);
    // The expected value is built with the program's own dMakeDate_GS, so the comparisons are
    // between date numbers.
    double date = dMakeDate_GS(static_cast<int16_t>(year), static_cast<int16_t>(month), static_cast<int16_t>(day));
    // DateToWString must match the unpadded text, and WStringToDate must read both the padded ISO
    // and the unpadded form to the same date.
    ASSERT_EQ(sFromWide_GS(DateToWString(date)), plain) << line;
    ASSERT_EQ(WStringToDate(W(iso)), date) << line;
    ASSERT_EQ(WStringToDate(W(plain)), date) << line;
    double hours = dMakeTime_GS(hour, minute, second);
    // Times are written as hours, minutes and seconds without padding, as 9.5 hours gives 9:30:0
    // below.
    ASSERT_EQ(sFromWide_GS(TimeToWString(hours)), clock) << line;
    ASSERT_EQ(sFromWide_GS(TimeToWString(-hours)), clock) << line;  // the sign is dropped
    ++checked;
  }
  // The count shows that the loop ran over every input line.
  EXPECT_EQ(checked, 10000);
  EXPECT_EQ(TimeToWString(9.5), u"9:30:0");
}

}  // namespace
