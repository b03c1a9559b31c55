// Saved companions against outside readers: owslib's ISO 19139 and FGDC
// readers and lxml read what the object wrote, xmllint checks every file
// against structural schemas of both forms, and the test-system mode files
// of two fixed scenarios equal checked-in files and the tree an
// independent xml.etree script builds from the element paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "usermeta_fixture.h"

namespace {

const std::string kFixtures = ZOV_FIXTURE_DIR;
constexpr const char *kFgdcTemplate =
    "<metadata xsi:schemaLocation=\"http://www.fgdc.gov/metadata fgdc-std-001-1998-ann.xsd\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"></metadata>";

class UserMetaOracleTest : public UserMetaTest {
protected:
  // The fixed scenario: a new grid companion in test-system mode with a
  // project, a UTM zone 33 box and its coordinate system.
  std::string Scenario(bool fgdc, const std::string &name) {
    SetTestSystemMode_SYS(1);
    IUserMetaPtr meta = fgdc ? IUserMeta::Create(1, W(kFgdcTemplate)) : IUserMeta::Create();
    EXPECT_TRUE(meta) << Message();
    const std::string file = Path(name);
    meta->Initialize(W(file), true, false);
    meta->strProject = u"Survey 2008 <north> & \u00e9t\u00e9";
    meta->ipIPJ = Utm33();
    meta->oExtents2D = gtl::extents2d(300000, 4500000, 700000, 5500000);
    EXPECT_EQ(meta->SaveFile(W(file), true), 0) << Message();
    return file;
  }
  // The box a python line gives (west south east north) against the one the
  // object computes for the saved file, within a relative tolerance.
  void ExpectBox(const std::string &line, const std::string &file, double tolerance) {
    IUserMetaPtr meta = IUserMeta::Create(0, W(file));
    ASSERT_TRUE(meta) << Message();
    gtl::extents2d box;
    ASSERT_TRUE(Impl(meta)->GetValidWGS84Extents(box));
    double w, s, e, n;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf %lf %lf", &w, &s, &e, &n), 4) << line;
    EXPECT_NEAR(w, box.min_x(), tolerance * std::abs(box.min_x()));
    EXPECT_NEAR(s, box.min_y(), tolerance * std::abs(box.min_y()));
    EXPECT_NEAR(e, box.max_x(), tolerance * std::abs(box.max_x()));
    EXPECT_NEAR(n, box.max_y(), tolerance * std::abs(box.max_y()));
  }
  static void Lint(const std::string &file, const std::string &schema) {
    std::string output;
    EXPECT_EQ(Run(std::string(ZOV_XMLLINT) + " --noout " + file, &output), 0) << output;
    EXPECT_EQ(Run(std::string(ZOV_XMLLINT) + " --noout --schema " + kFixtures + "/schemas/" + schema + " " + file,
                  &output),
              0)
        << output;
  }
};

TEST_F(UserMetaOracleTest, IsoCompanionReadByOwslibAndLxml) {
  std::string file = Scenario(false, "Grid1.grd.xml");
  Lint(file, "usermeta_iso.xsd");
  std::vector<std::string> lines = Python(
      "import sys, warnings\n"
      "warnings.simplefilter('ignore')\n"
      "from lxml import etree\n"
      "from owslib.iso import MD_Metadata\n"
      "G = '{http://www.isotc211.org/2005/gmd}'\n"
      "C = '{http://www.isotc211.org/2005/gco}'\n"
      "Z = '{http://www.quarlex.example/schema/zov}'\n"
      "for path in open(sys.argv[1]).read().split():\n"
      "    root = etree.parse(path).getroot()\n"
      "    md = MD_Metadata(root)\n"
      "    ident = md.identificationinfo[0]\n"
      "    print(ident.title)\n"
      "    print(ident.date[0].date)\n"
      "    print(md.datestamp)\n"
      "    print(md.contact[0].name, '|', ident.contact[0].name)\n"
      "    print(ident.bbox.minx, ident.bbox.miny, ident.bbox.maxx, ident.bbox.maxy)\n"
      "    code = md.referencesystem.code\n"
      "    print(md.referencesystem.codeSpace, code.startswith('&lt;?xml'), 'UTM zone 33N' in code)\n"
      "    print(root.find('.//' + G + 'collectiveTitle/' + C + 'CharacterString').text)\n"
      "    print(root.find('.//' + G + 'MD_Format/' + G + 'name/' + C + 'CharacterString').text)\n"
      "    print(root.find(Z + 'quarlex/' + Z + 'dataset/' + Z + 'project_name').text)\n"
      "    e = root.find('.//' + Z + 'extent2d')\n"
      "    print(e.get('minx'), e.get('miny'), e.get('maxx'), e.get('maxy'))\n",
      {file});
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "Grid1");
  EXPECT_EQ(lines[1], "2003-1-1");
  EXPECT_EQ(lines[2], "2003-1-1");
  EXPECT_EQ(lines[3], "TestingSystem\\Tester | TestingSystem\\Tester");
  // The box is PROJ's (checked in the object's tests); here it is read back
  // as the numbers the object computed, to the decimals a double carries.
  ExpectBox(lines[4], file, 1e-15);
  // The system the export cannot give as an ESRI string travels as its own
  // XML, as the text of that XML with its special characters as entities.
  EXPECT_EQ(lines[5], "Quarlex True True");
  EXPECT_EQ(lines[6], "Survey 2008 <north> & \u00e9t\u00e9");
  EXPECT_EQ(lines[7], "Quarlex Grid");
  EXPECT_EQ(lines[8], lines[6]);
  EXPECT_EQ(lines[9], "300000 4500000 700000 5500000");
}

TEST_F(UserMetaOracleTest, FgdcCompanionReadByOwslibAndLxml) {
  std::string file = Scenario(true, "Grid2.grd.xml");
  Lint(file, "usermeta_fgdc.xsd");
  std::vector<std::string> lines = Python(
      "import sys\n"
      "from lxml import etree\n"
      "from owslib.fgdc import Metadata\n"
      "Z = '{http://www.quarlex.example/schema/zov}'\n"
      "for path in open(sys.argv[1]).read().split():\n"
      "    root = etree.parse(path).getroot()\n"
      "    md = Metadata(root)\n"
      "    print(md.idinfo.citation.citeinfo['title'])\n"
      "    print(md.idinfo.descript.purpose)\n"
      "    print(md.idinfo.timeperd.timeinfo.sngdate.caldate)\n"
      "    b = md.idinfo.spdom.bbox\n"
      "    print(b.minx, b.miny, b.maxx, b.maxy)\n"
      "    print(md.distinfo.stdorder['digform'][0]['name'])\n"
      "    print(md.metainfo.metd)\n"
      "    print(root.find('idinfo/ptcontac/cntinfo/cntperp/cntper').text, '|',\n"
      "          root.find('metainfo/metc/cntinfo/cntperp/cntper').text)\n"
      "    print(root.find(Z + 'quarlex/' + Z + 'dataset/' + Z + 'title').text)\n"
      "    print(len(root.findall('spref')), root.find('spref/horizsys') is not None)\n",
      {file});
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "Grid2");
  EXPECT_EQ(lines[1], "Survey 2008 <north> & \u00e9t\u00e9");
  EXPECT_EQ(lines[2], "2003-1-1");
  // The FGDC numbers carry 15 significant digits.
  ExpectBox(lines[3], file, 1e-12);
  EXPECT_EQ(lines[4], "Quarlex Grid");
  EXPECT_EQ(lines[5], "2003-1-1");
  EXPECT_EQ(lines[6], "TestingSystem\\Tester | TestingSystem\\Tester");
  EXPECT_EQ(lines[7], "Grid2");
  EXPECT_EQ(lines[8], "1 True");
}

// The test-system mode files of the scenarios, byte for byte: UTF-8 without
// declaration or byte-order mark, tab-indented, LF line ends; saving what
// was loaded gives the same bytes; and the exclusive canonical form equals
// that of the tree an xml.etree script builds from the element paths (the
// two coordinate-system subtrees, which the coordinate-system exports
// write, copied from the file).
TEST_F(UserMetaOracleTest, GoldenFilesOfTheScenarios) {
  for (bool fgdc : {false, true}) {
    const std::string name = fgdc ? "fgdc_scenario.xml" : "iso_scenario.xml";
    std::string file = Scenario(fgdc, "Grid1.grd.xml");
    const std::string bytes = ReadFile(file);
    const std::string golden = kFixtures + "/usermeta/" + name;
    if (std::getenv("ZOV_WRITE_GOLDEN") != nullptr) WriteFile(golden, bytes);
    EXPECT_EQ(bytes, ReadFile(golden)) << name;
    EXPECT_EQ(bytes.find('\r'), std::string::npos);
    EXPECT_NE(bytes.find("\n\t<"), std::string::npos);
    EXPECT_EQ(bytes.rfind('<', 0), 0u);

    IUserMetaPtr meta = IUserMeta::Create(0, W(file));
    ASSERT_TRUE(meta) << Message();
    const std::string again = Path("again.xml");
    ASSERT_EQ(meta->SaveFile(W(again), true), 0) << Message();
    EXPECT_EQ(ReadFile(again), bytes) << name;

    const std::string built = Path("built.xml");
    std::string output;
    ASSERT_EQ(Run(std::string(ZOV_PYTHON3) + " " + kFixtures + "/usermeta/scenario_tree.py " +
                      (fgdc ? "fgdc " : "iso ") + file + " " + built,
                  &output),
              0)
        << output;
    std::string ours, theirs;
    ASSERT_EQ(Run(std::string(ZOV_XMLLINT) + " --exc-c14n " + file, &ours), 0) << ours;
    ASSERT_EQ(Run(std::string(ZOV_XMLLINT) + " --exc-c14n --noblanks " + built + " | " + ZOV_XMLLINT +
                      " --exc-c14n -",
                  &theirs),
              0)
        << theirs;
    // Our file's indentation is white space the built tree does not have.
    std::string compact;
    ASSERT_EQ(Run(std::string(ZOV_XMLLINT) + " --noblanks " + file + " | " + ZOV_XMLLINT + " --exc-c14n -", &compact),
              0);
    EXPECT_EQ(compact, theirs) << name;
    EXPECT_FALSE(ours.empty());
  }
}

}  // namespace
