// Processing lineage in user metadata: the running scripts' records handed
// to the ISO 19139, FGDC and own-schema writers once per record and file,
// the writers' element trees, and the two static save entries.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <schemas/zov/zovmeta.h>

#include "gs/gs_date.h"
#include "gs/gs_filename.h"
#include "lineage.h"
#include "schemas/xbind_doc.h"
#include "usermeta_fixture.h"

namespace {

// Fixture for the lineage writers: records come from Record, and the document is read back by
// serialising it and running XPath over the text, so every Count or X call sees the document as it
// is at that moment.
class UserMetaLineageTest : public UserMetaTest {
protected:
  // Passing this bare root to Create(1, ...) gives an FGDC-style document, which Fgdc() and the
  // FGDC tests rely on.
  static constexpr const char *kFgdcTemplate =
      "<metadata xsi:schemaLocation=\"http://www.fgdc.gov/metadata fgdc-std-001-1998-ann.xsd\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"></metadata>";

  // A running script's record with fixed fields: 5 January 2008, 14.5 h.
  std::unique_ptr<StackLineage> Record(const std::u16string &name) {
    auto record = std::make_unique<StackLineage>(name);
    record->wsDescription = u"Gridding of " + name;
    record->wsUser = u"OFFICE\\ana";
    record->wsVersion = u"7.0";
    record->dDate = dMakeDate_GS(2008, 1, 5);
    // Hours are fractional: 14.5 h is 14 h plus 0.5 × 60 = 30 min, which the writers print as
    // 14:30:00 (own block and ISO) or 14:30:0 (FGDC).
    record->dTime = 14.5;
    return record;
  }
  static std::string Text(const IUserMetaPtr &meta) { return xbind::DocumentText(Impl(meta)->GetDocument(), false); }
  static std::vector<std::string> X(const IUserMetaPtr &meta, const std::string &path) { return XPath(Text(meta), path); }
  static size_t Count(const IUserMetaPtr &meta, const std::string &path) { return X(meta, path).size(); }
  static IUserMetaPtr Fgdc() { return IUserMeta::Create(1, W(kFgdcTemplate)); }

  static constexpr const char *kSteps =
      "/gmd:MD_Metadata/gmd:dataQualityInfo/gmd:DQ_DataQuality/gmd:lineage/gmd:LI_Lineage/gmd:processStep";
  static constexpr const char *kProcedures = "/metadata/dataqual/lineage/procstep";
  // The root is left as a wildcard because the own-schema block sits under both the ISO and the
  // FGDC root, so this path serves both document kinds.
  static constexpr const char *kProcesses = "/*/zov:quarlex/zov:dataset/zov:lineage/zov:process";
};

// ------------------------------------------------------------------ InitLineage
TEST_F(UserMetaLineageTest, NoRunningScriptLeavesTheDocumentUnchanged) {
  IUserMetaPtr meta = IUserMeta::Create();
  ASSERT_TRUE(meta);
  const std::string before = Text(meta);
  // With no StackLineage alive, InitLineage has nothing to write, so the serialised text before
  // and after must be byte-equal.
  meta->InitLineage(u"a.grd.xml");
  EXPECT_EQ(Text(meta), before);
}

TEST_F(UserMetaLineageTest, OuterBeforeInnerAndOncePerRecordAndFile) {
  IUserMetaPtr meta = IUserMeta::Create();
  ASSERT_TRUE(meta);
  auto outer = Record(u"outer.gx");
  auto inner = Record(u"inner.gx");
  // Both records are alive here; the outer one was made first, so its step and process precede the
  // inner one's in both the ISO and the own block.
  meta->InitLineage(u"a.grd.xml");
  EXPECT_EQ(X(meta, std::string(kSteps) + "/@xlink:title"), (std::vector<std::string>{"outer.gx", "inner.gx"}));
  EXPECT_EQ(X(meta, std::string(kProcesses) + "/@name"), (std::vector<std::string>{"outer.gx", "inner.gx"}));
  // Each record remembers the files it has already written to (mapWritten), so a second call for
  // the same name adds nothing.
  meta->InitLineage(u"a.grd.xml");
  EXPECT_EQ(Count(meta, kSteps), 2u);
  EXPECT_EQ(Count(meta, kProcesses), 2u);
  // Exact comparison: a name differing in case is another file.
  meta->InitLineage(u"A.grd.xml");
  EXPECT_EQ(Count(meta, kSteps), 4u);
  EXPECT_EQ(Count(meta, kProcesses), 4u);
  // The outer record now holds two names, a.grd.xml and A.grd.xml, one per distinct file it was
  // written to.
  EXPECT_EQ(outer->mapWritten.size(), 2u);
  EXPECT_EQ(Errors(), 0);
}

TEST_F(UserMetaLineageTest, FgdcDocumentGetsProcstepsAndOwnLineageOnly) {
  IUserMetaPtr meta = Fgdc();
  ASSERT_TRUE(meta);
  auto record = Record(u"run.gx");
  // An FGDC document gets one procstep plus one own-schema process, and no ISO processStep is
  // created alongside them.
  meta->InitLineage(u"a.grd.xml");
  EXPECT_EQ(Count(meta, kProcedures), 1u);
  EXPECT_EQ(Count(meta, kProcesses), 1u);
  EXPECT_EQ(Count(meta, "//gmd:processStep"), 0u);
}

// A value XML cannot carry fails each writer with 14000; neither leaves a
// step behind, the file is marked all the same, and earlier steps stay.
TEST_F(UserMetaLineageTest, FailingWritersLeaveNoPartialStep) {
  for (bool fgdc : {false, true}) {
    SCOPED_TRACE(fgdc);
    IUserMetaPtr meta = fgdc ? Fgdc() : IUserMeta::Create();
    ASSERT_TRUE(meta);
    {
      auto good = Record(u"good.gx");
      // This record is destroyed when the block ends, yet its step must survive the failing
      // record's attempt below.
      meta->InitLineage(u"a.xml");
    }
    auto record = Record(u"bad.gx");
    // U+0001 is a control character that XML 1.0 text cannot contain, which is what makes the
    // writers fail.
    record->mapParameters[u"P"] = {std::u16string(u"x\u0001y"), 0};
    meta->InitLineage(u"a.xml");
    EXPECT_EQ(LastError(), 14000);
    EXPECT_EQ(LastFunction(), fgdc ? "UserMeta::SaveFGDCLineage" : "UserMeta::SaveISOLineage");
    // Two errors are counted, one per writer (the standards writer and the own-block writer); the
    // last one registered names the standards writer.
    EXPECT_EQ(Errors(), 2);
    EXPECT_EQ(Count(meta, fgdc ? kProcedures : kSteps), 1u);
    EXPECT_EQ(X(meta, std::string(kProcesses) + "/@name"), std::vector<std::string>{"good.gx"});
    // The file is marked as written even though both writers failed, so a later InitLineage for
    // a.xml does not try this record again.
    EXPECT_EQ(record->mapWritten.count(u"a.xml"), 1u);
    // Resets the error state so the second loop pass counts its errors from zero.
    ClearErr_AP(ap_);
  }
}

// ------------------------------------------------------------------ ISO 19139
TEST_F(UserMetaLineageTest, IsoStepsAppendInCallOrderAndClearLeavesOne) {
  IUserMetaPtr meta = IUserMeta::Create();
  ASSERT_TRUE(meta);
  UserMeta *impl = Impl(meta);
  auto first = Record(u"first.gx");
  auto second = Record(u"second.gx");
  // The whole path is made by one call.
  ASSERT_EQ(impl->SaveISOLineage(*first), 0);
  EXPECT_EQ(Count(meta, kSteps), 1u);
  ASSERT_EQ(impl->SaveISOLineage(*second), 0);
  EXPECT_EQ(X(meta, std::string(kSteps) + "/@xlink:title"), (std::vector<std::string>{"first.gx", "second.gx"}));
  EXPECT_EQ(X(meta, std::string(kSteps) + "/@xlink:type"), (std::vector<std::string>{"Quarlex Process", "Quarlex Process"}));
  // Clearing removes every step; the following save must reuse or rebuild the path so that exactly
  // one dataQualityInfo exists afterwards.
  ASSERT_EQ(impl->ClearISOLineage(), 0);
  EXPECT_EQ(Count(meta, kSteps), 0u);
  ASSERT_EQ(impl->SaveISOLineage(*second), 0);
  EXPECT_EQ(Count(meta, kSteps), 1u);
  EXPECT_EQ(Count(meta, "//gmd:dataQualityInfo"), 1u);
}

// Worked cases: 14.5 h gives 14:30:00; a dummy time with a real date gives midnight; no date means
// no dateTime at all; 23.999 h is 86396.4 s, which truncates to 23:59:56.
TEST_F(UserMetaLineageTest, IsoStepContent) {
  const std::string step = std::string(kSteps) + "/gmd:LI_ProcessStep";
  struct Case {
    const char *what;
    double date, time;
    std::u16string user;
    bool testMode;
    std::vector<std::string> dateTime;
    size_t processors, descriptions;
  } cases[] = {
      {"date and time", dMakeDate_GS(2008, 1, 5), 14.5, u"u", false, {"2008-01-05T14:30:00"}, 1, 1},
      {"date without time", dMakeDate_GS(2008, 1, 5), kDummy, u"u", false, {"2008-01-05T00:00:00"}, 1, 1},
      {"no date", kDummy, 9.25, u"u", false, {}, 1, 1},
      {"empty user, test mode", dMakeDate_GS(1999, 12, 31), 23.999, u"", true, {"1999-12-31T23:59:56"}, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetTestSystemMode_SYS(c.testMode ? 1 : 0);
    IUserMetaPtr meta = IUserMeta::Create();
    ASSERT_TRUE(meta);
    auto record = Record(u"run.gx");
    record->dDate = c.date;
    record->dTime = c.time;
    record->wsUser = c.user;
    ASSERT_EQ(Impl(meta)->SaveISOLineage(*record), 0);
    EXPECT_EQ(X(meta, step + "/gmd:dateTime/gco:DateTime"), c.dateTime);
    EXPECT_EQ(Count(meta, step + "/gmd:processor/gmd:CI_ResponsibleParty/gmd:individualName/gco:CharacterString"),
              c.processors);
    EXPECT_EQ(Count(meta, step + "/gmd:description/gco:CharacterString"), c.descriptions);
  }
}

TEST_F(UserMetaLineageTest, IsoSourcesByNameThenDataSourcesRelative) {
  IUserMetaPtr meta = IUserMeta::Create();
  ASSERT_TRUE(meta);
  auto record = Record(u"run.gx");
  const std::string grid = Path("in/a.grd");
  record->mapParameters[u"b"] = {u"2", 2};
  record->mapParameters[u"a"] = {u"1", 1};
  record->mapParameters[u"GRID"] = {W(grid), 0};
  record->mapSources[W(grid)] = 4;
  record->mapSources[W(Path("z.map"))] = 0;
  record->mapSources[W(Path("odd.dat"))] = 9;
  // Parameters come first, ordered by name in code-unit order, so "GRID" precedes "a" and "b";
  // data sources follow in the map's key order, here in/a.grd, then odd.dat, then z.map.
  ASSERT_EQ(Impl(meta)->SaveISOLineage(*record), 0);
  const std::string sources = std::string(kSteps) + "/gmd:LI_ProcessStep/gmd:source";
  const std::string relative = sFromWide_GS(GetRelLocalName_GS(W(grid)));
  // Guards the test itself: if the relative name equalled the full path, the title checks below
  // could not tell the two apart.
  EXPECT_NE(relative, grid);
  EXPECT_EQ(X(meta, sources + "/@xlink:type"),
            (std::vector<std::string>{"Data Parameter", "Data Parameter", "Data Parameter", "Data Source", "Data Source",
                                      "Data Source"}));
  // Kind 4 is written as GRID and kind 0 as MAP, while the unknown kind 9 appears as its number.
  EXPECT_EQ(X(meta, sources + "/@xlink:role"), (std::vector<std::string>{"GRID", "a", "b", "GRID", "9", "MAP"}));
  EXPECT_EQ(X(meta, sources + "/@xlink:title"),
            (std::vector<std::string>{relative, "1", "2", relative, sFromWide_GS(GetRelLocalName_GS(W(Path("odd.dat")))),
                                      sFromWide_GS(GetRelLocalName_GS(W(Path("z.map"))))}));
  EXPECT_EQ(Count(meta, sources + "/gmd:LI_Source"), 6u);
  // Every LI_Source is present but empty; all of a source's information is carried by the XLink
  // attributes on gmd:source.
  EXPECT_EQ(Count(meta, sources + "/gmd:LI_Source/node()"), 0u);
}

// ------------------------------------------------------------------ FGDC
TEST_F(UserMetaLineageTest, FgdcProcsteps) {
  IUserMetaPtr meta = Fgdc();
  ASSERT_TRUE(meta);
  UserMeta *impl = Impl(meta);
  auto record = Record(u"run.gx");
  record->mapParameters[u"OUT"] = {u"grid.grd", 0};
  record->mapParameters[u"B"] = {u"x=y=z", 0};
  record->mapParameters[u"A"] = {u"1", 2};
  record->mapSources[W(Path("base.gdb"))] = 2;
  ASSERT_EQ(impl->SaveFGDCLineage(*record), 0);
  const std::string step = std::string(kProcedures) + "[1]";
  // procdesc carries the script name, not the record's description text.
  EXPECT_EQ(X(meta, step + "/procdesc"), std::vector<std::string>{"run.gx"});
  // FGDC dates and times are not zero-padded: 5 January 2008 at 14.5 h becomes 2008-1-5 and
  // 14:30:0.
  EXPECT_EQ(X(meta, step + "/procdate"), std::vector<std::string>{"2008-1-5"});
  EXPECT_EQ(X(meta, step + "/proctime"), std::vector<std::string>{"14:30:0"});
  EXPECT_EQ(X(meta, step + "/proccont/cntinfo/cntperp/cntper"), std::vector<std::string>{"OFFICE\\ana"});
  // Parameters are sorted by name and written as Parameter:NAME=value, with the value taken
  // verbatim even when it contains '='; data sources follow as Data:KIND=relative name, and kind 2
  // prints as DB.
  EXPECT_EQ(X(meta, step + "/srcused"),
            (std::vector<std::string>{"Parameter:A=1", "Parameter:B=x=y=z", "Parameter:OUT=grid.grd",
                                      "Data:DB=" + sFromWide_GS(GetRelLocalName_GS(W(Path("base.gdb"))))}));

  // A time without a date, no user: proctime alone, no proccont.
  record->dDate = kDummy;
  record->wsUser.clear();
  // This second call appends rather than replacing, so the new procstep is the second one, written
  // without procdate and without proccont.
  ASSERT_EQ(impl->SaveFGDCLineage(*record), 0);
  const std::string second = std::string(kProcedures) + "[2]";
  EXPECT_EQ(Count(meta, second + "/procdate"), 0u);
  EXPECT_EQ(X(meta, second + "/proctime"), std::vector<std::string>{"14:30:0"});
  EXPECT_EQ(Count(meta, second + "/proccont"), 0u);
  EXPECT_EQ(Count(meta, kProcedures), 2u);
  ASSERT_EQ(impl->ClearFGDCLineage(), 0);
  // After the clear only the new procstep remains, and /metadata/dataqual is still not duplicated.
  ASSERT_EQ(impl->SaveFGDCLineage(*record), 0);
  EXPECT_EQ(Count(meta, kProcedures), 1u);
  EXPECT_EQ(Count(meta, "/metadata/dataqual"), 1u);
}

// ------------------------------------------------------------------ own block
TEST_F(UserMetaLineageTest, ClearZovLineageWithoutBlockAddsAnEmptyBlockLast) {
  IUserMetaPtr meta = IUserMeta::Create();
  ASSERT_TRUE(meta);
  meta->strTitle = u"t";
  ASSERT_EQ(Impl(meta)->SaveIso(), 0);
  // The document has an ISO body but no own block yet; clearing creates an empty quarlex/dataset
  // block as the root's last child.
  ASSERT_EQ(Impl(meta)->ClearZovLineage(), 0);
  EXPECT_EQ(Count(meta, "/*/*[last()][self::zov:quarlex]/zov:dataset"), 1u);
  EXPECT_EQ(Count(meta, "/*/zov:quarlex/zov:dataset/node()"), 0u);
  zovmeta::zov::CLineage_Type lineage;
  // GetZovLineage reports false when the block holds no lineage.
  EXPECT_FALSE(Impl(meta)->GetZovLineage(lineage));
}

// displaystring comes from the title and is left out when the title is empty; test mode also drops
// description; an empty description or a dummy date removes that attribute, while time is always
// written zero-padded, 13.5 h giving 13:30:00.
TEST_F(UserMetaLineageTest, ZovProcessAttributes) {
  struct Case {
    const char *what;
    bool testMode;
    std::u16string description, title;
    double date;
    std::vector<std::string> names;
  } cases[] = {
      {"all", false, u"d", u"Shown", dMakeDate_GS(2008, 5, 14),
       {"name", "displaystring", "description", "user", "version", "date", "time"}},
      {"test mode", true, u"d", u"", dMakeDate_GS(2008, 5, 14), {"name", "user", "version", "date", "time"}},
      {"empty description, dummy date", false, u"", u"", kDummy, {"name", "user", "version", "time"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetTestSystemMode_SYS(c.testMode ? 1 : 0);
    IUserMetaPtr meta = IUserMeta::Create();
    ASSERT_TRUE(meta);
    auto record = Record(u"run.gx");
    record->wsDescription = c.description;
    record->wsTitle = c.title;
    record->wsVersion = u"7.0";
    record->dDate = c.date;
    record->dTime = 13.5;
    ASSERT_EQ(Impl(meta)->SaveZovLineage(*record), 0);
    std::vector<std::string> names;
    const std::string process = std::string(kProcesses);
    for (const char *attribute : {"name", "displaystring", "description", "user", "version", "date", "time"})
      if (Count(meta, process + "/@" + attribute) == 1) names.push_back(attribute);
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(X(meta, process + "/@time"), std::vector<std::string>{"13:30:00"});
    if (c.date != kDummy) {
      EXPECT_EQ(X(meta, process + "/@date"), std::vector<std::string>{"2008-05-14"});
    }
  }
}

TEST_F(UserMetaLineageTest, ZovParametersAndTwoCalls) {
  IUserMetaPtr meta = IUserMeta::Create();
  ASSERT_TRUE(meta);
  auto record = Record(u"run.gx");
  record->mapParameters[u"b"] = {u"x", 0};
  record->mapParameters[u"A"] = {u"1.5", 1};
  record->mapParameters[u"C"] = {u"3", 2};
  record->mapParameters[u"D"] = {u"?", 7};
  ASSERT_EQ(Impl(meta)->SaveZovLineage(*record), 0);
  // Unlike InitLineage, the writer itself keeps no once-per-file record, so two calls give two
  // processes.
  ASSERT_EQ(Impl(meta)->SaveZovLineage(*record), 0);
  EXPECT_EQ(Count(meta, kProcesses), 2u);
  const std::string parameters = std::string(kProcesses) + "[1]/zov:parameter";
  // Names are sorted in code-unit order, so uppercase A, C and D come before lowercase b.
  EXPECT_EQ(X(meta, parameters + "/@name"), (std::vector<std::string>{"A", "C", "D", "b"}));
  // Types 0, 1 and 2 print as string, double and integer; any other value, such as 7 here, is
  // written as its number.
  EXPECT_EQ(X(meta, parameters + "/@type"), (std::vector<std::string>{"double", "integer", "7", "string"}));
}

// The source companions: a MAP source is never followed; a GRID source's
// lineage is copied one level deep; a companion without lineage adds
// nothing; one that does not load is passed over without errors.
TEST_F(UserMetaLineageTest, ZovSourceLineageCopiedOneLevel) {
  const std::string deep = Path("deep.grd");
  {
    // deep.grd.xml: process "deepest" with a source that has a lineage.
    IUserMetaPtr meta = IUserMeta::Create();
    auto older = Record(u"older.gx");
    older->mapSources[W(Path("older.grd"))] = 4;
    auto nested = Record(u"deepest.gx");
    nested->mapSources[W(Path("mid.grd"))] = 4;
    {
      IUserMetaPtr mid = IUserMeta::Create();
      Impl(mid)->SaveZovLineage(*older);
      ASSERT_EQ(mid->SaveFile(W(Path("mid.grd.xml")), true), 0) << Message();
    }
    // mid.grd.xml carries lineage, so the GRID source mid.grd gets a nested lineage copied into
    // the deepest.gx process.
    ASSERT_EQ(Impl(meta)->SaveZovLineage(*nested), 0);
    EXPECT_EQ(Count(meta, std::string(kProcesses) + "/zov:source/zov:lineage/zov:process"), 1u);
    ASSERT_EQ(meta->SaveFile(W(deep + ".xml"), true), 0) << Message();
  }
  IUserMetaPtr plain = IUserMeta::Create();
  ASSERT_EQ(plain->SaveFile(W(Path("plain.grd.xml")), true), 0);
  WriteFile(Path("broken.grd.xml"), "<gmd:MD_Metadata");
  // A MAP companion with the same lineage as deep.grd, used to show that MAP sources are not
  // followed.
  WriteFile(Path("m.map.xml"), ReadFile(deep + ".xml"));

  IUserMetaPtr meta = IUserMeta::Create();
  auto record = Record(u"run.gx");
  record->mapSources[W(deep)] = 4;
  record->mapSources[W(Path("plain.grd"))] = 4;
  record->mapSources[W(Path("broken.grd"))] = 4;
  record->mapSources[W(Path("m.map"))] = 0;
  // Kind 11 has no name and no companion file; it still becomes a source element whose type is the
  // number.
  record->mapSources[W(Path("odd"))] = 11;
  const int errors = Errors();
  ASSERT_EQ(Impl(meta)->SaveZovLineage(*record), 0);
  // The unparsable broken.grd.xml is skipped without adding to the error count.
  EXPECT_EQ(Errors(), errors);
  const std::string source = std::string(kProcesses) + "/zov:source";
  // Sources follow the map's sorted keys: broken.grd, deep.grd, m.map, odd, plain.grd.
  EXPECT_EQ(X(meta, source + "/@type"), (std::vector<std::string>{"GRID", "GRID", "MAP", "11", "GRID"}));
  EXPECT_EQ(X(meta, source + "[zov:lineage]/@type").size(), 1u);
  const std::string copied = source + "[@type='GRID'][zov:lineage]";
  EXPECT_EQ(X(meta, copied + "/zov:lineage/zov:process/@name"), std::vector<std::string>{"deepest.gx"});
  EXPECT_EQ(Count(meta, copied + "/zov:lineage/zov:process/zov:source"), 1u);
  // The copy goes one level deep: deepest.gx keeps its source element, but the lineage nested
  // under that source is dropped.
  EXPECT_EQ(Count(meta, copied + "/zov:lineage/zov:process/zov:source/zov:lineage"), 0u);
  // The source companion itself is not written.
  EXPECT_NE(ReadFile(deep + ".xml").find("older.gx"), std::string::npos);
}

// ClearZovLineage, SaveZovLineage, SaveZov, SaveZov: the properties come
// after the lineage; the georeference moves to the end on every save.
TEST_F(UserMetaLineageTest, ZovElementOrderAcrossSaves) {
  IUserMetaPtr meta = IUserMeta::Create();
  ASSERT_TRUE(meta);
  UserMeta *impl = Impl(meta);
  auto record = Record(u"run.gx");
  ASSERT_EQ(impl->ClearZovLineage(), 0);
  ASSERT_EQ(impl->SaveZovLineage(*record), 0);
  meta->strTitle = u"T";
  // Setting extents is what makes SaveZov write a georeference element.
  meta->oExtents2D = gtl::extents2d(0, 0, 1, 1);
  ASSERT_EQ(impl->SaveZov(), 0);
  meta->strFormat = u"F";
  // The second save adds file_format after title, yet georeference must still end up last.
  ASSERT_EQ(impl->SaveZov(), 0);
  std::vector<std::string> order;
  const std::string dataset = "/*/zov:quarlex/zov:dataset/*";
  // Each dataset child position is tested against the four names in turn; children with other
  // names are skipped and do not affect the order.
  for (int i = 1; i <= static_cast<int>(Count(meta, dataset)); ++i)
    for (const char *name : {"lineage", "title", "file_format", "georeference"})
      if (Count(meta, "(" + dataset + ")[" + std::to_string(i) + "][self::zov:" + name + "]") == 1)
        order.push_back(name);
  EXPECT_EQ(order, (std::vector<std::string>{"lineage", "title", "file_format", "georeference"}));
}

// ------------------------------------------------------------------ save entries
TEST_F(UserMetaLineageTest, SaveFileReinitialiseReplacesTheLineage) {
  const std::string file = Path("g.grd.xml");
  {
    auto old = Record(u"old.gx");
    // The first save writes old.gx's lineage; the record is destroyed at the end of the block, so
    // only now.gx is alive for the next save.
    ASSERT_EQ(IUserMeta::SaveFile(W(file), IIPJPtr(), boost::any(), true, true, false), 0) << Message();
  }
  auto now = Record(u"now.gx");
  ASSERT_EQ(IUserMeta::SaveFile(W(file), IIPJPtr(), boost::any(), true, false, true), 0) << Message();
  const std::string bytes = ReadFile(file);
  EXPECT_EQ(XPath(bytes, std::string(kProcesses) + "/@name"), std::vector<std::string>{"now.gx"});
  EXPECT_EQ(XPath(bytes, std::string(kSteps) + "/@xlink:title"), std::vector<std::string>{"now.gx"});
  // Without reinitialise the lineage accumulates, once per record.
  ASSERT_EQ(IUserMeta::SaveFile(W(file), IIPJPtr(), boost::any(), true, false, false), 0);
  // now.gx has already marked this file as written, so the accumulating save adds no second step.
  EXPECT_EQ(XPath(ReadFile(file), std::string(kSteps) + "/@xlink:title"), std::vector<std::string>{"now.gx"});
}

TEST_F(UserMetaLineageTest, SaveFileLineageKeepsTheCompanionsProperties) {
  const std::string file = Path("m.map.xml");
  {
    IUserMetaPtr meta = IUserMeta::Create();
    meta->strTitle = u"Kept";
    meta->strFormat = u"Own";
    meta->strDataCreator = u"someone";
    meta->strMetaCreator = u"else";
    ASSERT_EQ(meta->SaveFile(W(file), true), 0);
  }
  auto record = Record(u"run.gx");
  // Writing lineage into an existing companion loads it first, so its properties survive next to
  // the one new step and process.
  ASSERT_EQ(IUserMeta::SaveFileLineage(W(file), true), 0) << Message();
  IUserMetaPtr back = IUserMeta::Create(0, W(file));
  ASSERT_TRUE(back) << Message();
  EXPECT_EQ(back->strTitle(), u"Kept");
  EXPECT_EQ(back->strFormat(), u"Own");
  EXPECT_EQ(back->strDataCreator(), u"someone");
  EXPECT_EQ(back->strMetaCreator(), u"else");
  EXPECT_EQ(Count(back, kSteps), 1u);
  EXPECT_EQ(Count(back, kProcesses), 1u);

  // A new companion is initialised from its name.
  ASSERT_EQ(IUserMeta::SaveFileLineage(W(Path("new.map.xml")), true), 0);
  IUserMetaPtr made = IUserMeta::Create(0, W(Path("new.map.xml")));
  ASSERT_TRUE(made);
  // The title comes from the file name with its extensions removed, and the format is derived from
  // the .map extension.
  EXPECT_EQ(made->strTitle(), u"new");
  EXPECT_EQ(made->strFormat(), u"Quarlex Map");
  EXPECT_EQ(Count(made, kSteps), 1u);
}

TEST_F(UserMetaLineageTest, SaveFileExtentsHolders) {
  const std::string file = Path("e.grd.xml");
  const gtl::extents2d box(1, 2, 3, 4);
  // The fourth argument is false here, so no lineage is written; a boost::any holding extents2d
  // together with a projection sets both holders.
  ASSERT_EQ(IUserMeta::SaveFile(W(file), Utm33(), boost::any(box), false, true, false), 0) << Message();
  // An empty boost::any and a null projection leave the values already saved in the file in place.
  ASSERT_EQ(IUserMeta::SaveFile(W(file), IIPJPtr(), boost::any(), false, false, false), 0) << Message();
  IUserMetaPtr back = IUserMeta::Create(0, W(file));
  ASSERT_TRUE(back);
  EXPECT_TRUE(Impl(back)->IsSet(UserMeta::kExtents2D));
  EXPECT_FALSE(Impl(back)->IsSet(UserMeta::kExtents3D));
  EXPECT_FALSE(back->oExtents2D() != box);
  EXPECT_TRUE(Impl(back)->IsSet(UserMeta::kIPJ));
  EXPECT_EQ(Count(back, kSteps), 0u);

  const gtl::extents3d cube(1, 2, 3, 4, 5, 6);
  // A boost::any holding extents3d replaces the 2D extents rather than adding to them, so
  // kExtents2D is cleared afterwards.
  ASSERT_EQ(IUserMeta::SaveFile(W(file), IIPJPtr(), boost::any(cube), false, false, false), 0);
  back = IUserMeta::Create(0, W(file));
  ASSERT_TRUE(back);
  EXPECT_TRUE(Impl(back)->IsSet(UserMeta::kExtents3D));
  EXPECT_FALSE(Impl(back)->IsSet(UserMeta::kExtents2D));
  EXPECT_FALSE(back->oExtents3D() != cube);
}

}  // namespace
