// Lineage-bearing companions against outside tools: xmllint checks every
// file against the structural schemas, lxml reads each step back (XLink
// attributes by namespace, child order), python's datetime gives the
// dateTime texts, and the test-system mode companions of a two-script
// scenario equal checked-in files and, canonically, the tree an
// independent xml.etree script builds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gs/gs_date.h"
#include "lineage.h"
#include "usermeta_fixture.h"

namespace {

const std::string kFixtures = ZOV_FIXTURE_DIR;

class UserMetaLineageOracleTest : public UserMetaTest {
protected:
  static constexpr const char *kFgdcTemplate =
      "<metadata xsi:schemaLocation=\"http://www.fgdc.gov/metadata fgdc-std-001-1998-ann.xsd\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"></metadata>";

  static void Lint(const std::string &file, bool fgdc) {
    std::string output;
    EXPECT_EQ(Run(std::string(ZOV_XMLLINT) + " --noout " + file, &output), 0) << output;
    EXPECT_EQ(Run(std::string(ZOV_XMLLINT) + " --noout --schema " + kFixtures + "/schemas/" +
                      (fgdc ? "usermeta_fgdc.xsd " : "usermeta_iso.xsd ") + file,
                  &output),
              0)
        << output;
  }

  // The two-script scenario in test-system mode: a grid source whose
  // companion carries lineage of its own, then the new grid Grid1 written
  // by the inner script while the outer one runs.
  std::string Scenario(bool fgdc) {
    SetTestSystemMode_SYS(1);
    const std::string source = Path("in.grd");
    // oldest.grd.xml, then in.grd.xml whose process names oldest.grd: the
    // source's own lineage holds a nested level, which is not copied.
    const std::string oldest = Path("oldest.grd");
    std::remove((oldest + ".xml").c_str());
    std::remove((source + ".xml").c_str());
    {
      auto record = std::make_unique<StackLineage>(u"oldest.gx");
      EXPECT_EQ(IUserMeta::SaveFileLineage(W(oldest + ".xml"), true), 0) << Message();
    }
    {
      auto older = std::make_unique<StackLineage>(u"older.gx");
      older->mapSources[W(oldest)] = 4;
      older->dDate = dMakeDate_GS(2007, 12, 31);
      older->dTime = 23.75;
      EXPECT_EQ(IUserMeta::SaveFileLineage(W(source + ".xml"), true), 0) << Message();
    }
    const std::string file = Path(fgdc ? "Grid1f.grd.xml" : "Grid1.grd.xml");
    if (fgdc) WriteFile(file, kFgdcTemplate);
    auto outer = std::make_unique<StackLineage>(u"outer.gx");
    outer->wsDescription = u"Outer run";
    outer->dDate = dMakeDate_GS(2008, 1, 5);
    outer->dTime = 14.5;
    outer->mapParameters[u"N"] = {u"5", 2};
    outer->mapParameters[u"F"] = {u"1.5", 1};
    outer->mapParameters[u"IN"] = {W(source), 0};
    outer->mapSources[W(source)] = 4;
    outer->mapSources[W(Path("base.map"))] = 0;
    auto inner = std::make_unique<StackLineage>(u"inner.gx");
    inner->wsTitle = u"Inner run";
    inner->dDate = dMakeDate_GS(2008, 1, 5);
    inner->dTime = -1.0e32;
    inner->mapParameters[u"OUT"] = {W(Path(fgdc ? "Grid1f.grd" : "Grid1.grd")), 0};
    EXPECT_EQ(IUserMeta::SaveFile(W(file), IIPJPtr(), boost::any(), true, true, fgdc), 0) << Message();
    return file;
  }
};

TEST_F(UserMetaLineageOracleTest, GoldenFilesOfTheTwoScriptScenario) {
  for (bool fgdc : {false, true}) {
    SCOPED_TRACE(fgdc);
    const std::string file = Scenario(fgdc);
    const std::string bytes = ReadFile(file);
    const std::string golden = kFixtures + "/usermeta/" + (fgdc ? "fgdc_lineage.xml" : "iso_lineage.xml");
    if (std::getenv("ZOV_WRITE_GOLDEN") != nullptr) WriteFile(golden, bytes);
    EXPECT_EQ(bytes, ReadFile(golden));
    Lint(file, fgdc);
    Lint(Path("in.grd.xml"), false);

    const std::string built = Path("built.xml");
    std::string output;
    ASSERT_EQ(Run(std::string(ZOV_PYTHON3) + " " + kFixtures + "/usermeta/lineage_tree.py " + (fgdc ? "fgdc " : "iso ") +
                      file + " " + Path("in.grd.xml") + " " + built,
                  &output),
              0)
        << output;
    std::string compact, theirs;
    ASSERT_EQ(Run(std::string(ZOV_XMLLINT) + " --noblanks " + file + " | " + ZOV_XMLLINT + " --exc-c14n -", &compact),
              0);
    ASSERT_EQ(Run(std::string(ZOV_XMLLINT) + " --exc-c14n " + built, &theirs), 0) << theirs;
    EXPECT_EQ(compact, theirs);
  }
}

// 10^4 records of random dates (1583 to 9999, where the platform's and
// python's calendars agree) and times, one parameter each and a source in
// every 50th, written in all three forms: lxml reads every step back (XLink
// attributes by namespace, child order), and the date and time texts equal
// those python's datetime makes of the same fields.  Four cases of 2500
// records, so that each ends in time under the sanitizers.
class UserMetaLineageRecordsTest : public UserMetaLineageOracleTest, public testing::WithParamInterface<int> {};

TEST_P(UserMetaLineageRecordsTest, EveryStepReadBackByLxmlAndDatetime) {
  constexpr int kRecords = 2500;
  std::mt19937 random(20081 + GetParam());
  auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
  IUserMetaPtr iso = IUserMeta::Create();
  IUserMetaPtr fgdc = IUserMeta::Create(1, W(kFgdcTemplate));
  ASSERT_TRUE(iso && fgdc);
  std::string fields;
  for (int i = 0; i < kRecords; ++i) {
    int year = pick(1583, 9999), month = pick(1, 12);
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int days[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int day = pick(1, days[month - 1]);
    int hour = pick(0, 23), minute = pick(0, 59), second = pick(0, 59);
    auto record = std::make_unique<StackLineage>(W("p" + std::to_string(i) + ".gx"));
    record->wsDescription = u"d";
    record->dDate = dMakeDate_GS(static_cast<int16_t>(year), static_cast<int16_t>(month), static_cast<int16_t>(day));
    record->dTime = dMakeTime_GS(hour, minute, second);
    record->mapParameters[u"K"] = {W(std::to_string(i)), 0};
    // Every 50th record names a source: the relative names are slow under
    // the sanitizers.
    if (i % 50 == 0) record->mapSources[W(Path("s" + std::to_string(i) + ".grd"))] = i / 50 % 6;
    ASSERT_EQ(Impl(iso)->SaveISOLineage(*record), 0) << Message();
    ASSERT_EQ(Impl(iso)->SaveZovLineage(*record), 0) << Message();
    ASSERT_EQ(Impl(fgdc)->SaveFGDCLineage(*record), 0) << Message();
    char line[64];
    std::snprintf(line, sizeof line, "%d %d %d %d %d %d\n", year, month, day, hour, minute, second);
    fields += line;
  }
  const std::string isoFile = Path("steps.xml"), fgdcFile = Path("procsteps.xml"), input = Path("fields.txt");
  ASSERT_EQ(iso->SaveFile(W(isoFile), true), 0) << Message();
  ASSERT_EQ(fgdc->SaveFile(W(fgdcFile), true), 0) << Message();
  WriteFile(input, fields);
  Lint(isoFile, false);
  Lint(fgdcFile, true);
  std::vector<std::string> lines = Python(
      "import sys, datetime\n"
      "from lxml import etree\n"
      "G = '{http://www.isotc211.org/2005/gmd}'\n"
      "C = '{http://www.isotc211.org/2005/gco}'\n"
      "X = '{http://www.w3.org/1999/xlink}'\n"
      "Z = '{http://www.quarlex.example/schema/zov}'\n"
      "KINDS = ['MAP', 'MXD', 'DB', 'MAPTEMPLATE', 'GRID', 'VOXEL']\n"
      "iso, fgdc, fields = open(sys.argv[1]).read().split()\n"
      "rows = [list(map(int, l.split())) for l in open(fields)]\n"
      "bad = []\n"
      "root = etree.parse(iso).getroot()\n"
      "steps = root.findall(G + 'dataQualityInfo/' + G + 'DQ_DataQuality/' + G + 'lineage/' + G + 'LI_Lineage/' + G + 'processStep')\n"
      "procs = root.findall(Z + 'quarlex/' + Z + 'dataset/' + Z + 'lineage/' + Z + 'process')\n"
      "fsteps = etree.parse(fgdc).getroot().findall('dataqual/lineage/procstep')\n"
      "print(len(rows), len(steps), len(procs), len(fsteps))\n"
      "for i, (row, step, proc, fstep) in enumerate(zip(rows, steps, procs, fsteps)):\n"
      "    when = datetime.datetime(*row)\n"
      "    body = step[0]\n"
      "    got = [step.get(X + 'type'), step.get(X + 'title'), [etree.QName(c).localname for c in body]]\n"
      "    want = ['Quarlex Process', 'p%d.gx' % i, ['description', 'dateTime', 'processor', 'source'] + (['source'] if i % 50 == 0 else [])]\n"
      "    srcs = body.findall(G + 'source')\n"
      "    got.append([(s.get(X + 'type'), s.get(X + 'role'), s.get(X + 'title'), len(s), s[0].tag) for s in srcs])\n"
      "    want.append([('Data Parameter', 'K', str(i), 1, G + 'LI_Source')] +\n"
      "                ([('Data Source', KINDS[i // 50 % 6], './s%d.grd' % i, 1, G + 'LI_Source')] if i % 50 == 0 else []))\n"
      "    got.append(body.find(G + 'dateTime/' + C + 'DateTime').text)\n"
      "    want.append(when.isoformat())\n"
      "    got += [proc.get('date'), proc.get('time')]\n"
      "    want += [when.date().isoformat(), when.time().isoformat()]\n"
      "    got += [fstep.findtext('procdate'), fstep.findtext('proctime')]\n"
      "    want += ['%d-%d-%d' % (when.year, when.month, when.day), '%d:%d:%d' % (when.hour, when.minute, when.second)]\n"
      "    if got != want: bad.append((i, got, want))\n"
      "print(len(bad))\n"
      "for b in bad[:3]: print(b)\n",
      {isoFile + " " + fgdcFile + " " + input});
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "2500 2500 2500 2500");
  EXPECT_EQ(lines[1], "0");
  for (size_t i = 2; i < lines.size(); ++i) ADD_FAILURE() << lines[i];
}
INSTANTIATE_TEST_SUITE_P(FourQuarters, UserMetaLineageRecordsTest, testing::Range(0, 4));

}  // namespace
