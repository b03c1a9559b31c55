// The binding run time against independent tools: xmllint checks what it
// writes, python3-lxml reads it back, xmllint --schema and python3-xmlschema
// judge the value texts; and hostile documents are refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "isolated_fixture.h"
#include "schemas/zov/zovmeta.h"

namespace {

using namespace zovmeta::zov;
using zovmeta::CzovmetaDoc;

// Both constants are std::string so they can be joined with + into the shell commands and Python
// source below; the macro ZOV_SCHEMAS_FIXTURES gives the folder that holds the fixture files.
const std::string kZov = kNamespace;
const std::string kFixtures = ZOV_SCHEMAS_FIXTURES;

// Converts UTF-16 to UTF-8 so that the text on our side can be compared byte for byte with what
// Python prints.
std::string Utf8(const std::u16string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    // A high surrogate is joined with the unit after it. For example, U+1F30D is D83C DF0D, which
    // gives 0x10000 + (0x3C << 10) + 0x30D = 0x1F30D.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    // The code point's range picks 1 to 4 bytes. For example, é (U+00E9) becomes C3 A9, and
    // 0x1F30D becomes F0 9F 8C 8D.
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Each byte becomes one UTF-16 unit, so this only matches UTF-8 for ASCII text, such as the names
// and numbers passed to it here.
std::u16string Wide(const std::string &text) { return std::u16string(text.begin(), text.end()); }

// Hex of UTF-8 bytes: the form in which the python side reports texts.
std::string Hex(const std::string &bytes) {
  // Lowercase digits, high nibble first, the same form as Python's bytes.hex(). For example, "1"
  // (byte 0x31) becomes "31".
  static const char *digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// Runs a command and returns its standard output and error together, and
// its exit status.
int RunCommand(const std::string &command, std::string *output) {
  // The command runs through the shell, with stderr merged into the captured text. A status of -1
  // means popen failed or the child did not exit normally, for instance when a signal killed it.
  FILE *pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  size_t got;
  output->clear();
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, got);
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SchemaOracle : public IsolatedTest {
 protected:
  // std::filesystem::copy_file with default options throws if the target already exists, so each
  // fixture can be copied only once per test.
  std::string CopyFixture(const std::string &name) {
    std::string path = Path(name);
    std::filesystem::copy_file(kFixtures + "/" + name, path);
    return path;
  }
  // Returns the XmlException message in UTF-8, or "" when Load succeeds; any other exception type
  // passes through to the test.
  std::string LoadFailure(const std::string &path) {
    CzovmetaDoc doc;
    try {
      doc.Load(path);
    } catch (const xbind::XmlException &error) {
      return error.Utf8Message();
    }
    return "";
  }
};

// A user-metadata document with an own-schema block written through the
// classes; each value read back by lxml by namespace and local name.
TEST_F(SchemaOracle, WrittenDocumentsPassXmllintAndReadBackInLxml) {
  CzovmetaDoc doc;
  // A minimal document loaded from memory gives the root element that the generated classes then
  // fill in.
  CmetadataType root(doc.LoadMemory("<metadata><idinfo/></metadata>", "user.xml"));
  CQuarlex_Type quarlex = root.NewQuarlex();
  root.AddQuarlex(quarlex);
  CDataset_Type dataset = quarlex.NewDataset();
  quarlex.AddDataset(dataset);
  // The text "1.0" is stored as a double and later written as "1", which is the expected value in
  // the first query.
  dataset.AddVersion(xbind::SchemaDouble(u"1.0"));
  // Markup characters, quotes, accented letters and a character outside the BMP must all be
  // escaped and encoded so that lxml returns exactly the same text.
  const std::u16string title = u"Grid <A> & \"B\" \u00e9t\u00e9 \U0001F30D";
  dataset.AddTitle(title);
  dataset.AddMetadata_creation_date(xbind::SchemaDate(u"2008-02-29+00:00"));
  CgeoreferenceType georeference = dataset.NewGeoreference();
  dataset.AddGeoreference(georeference);
  CDataExtents_Type extents = georeference.NewDataextents();
  georeference.AddDataextents(extents);
  CExtent2d_Type extent;
  // These values exercise both text forms of a double: 1e15 goes to exponent form, while 1e-9 and
  // 123456.789 stay in plain decimal.
  extent.AddMinx(-0.5);
  extent.AddMiny(1e-9);
  extent.AddMaxx(1e15);
  extent.AddMaxy(123456.789);
  extents.AddExtent2d(extent);
  CProjection_Type projection = georeference.NewProjection();
  georeference.AddProjection(projection);
  projection.AddType(u"GEOGRAPHIC");
  // XML attribute-value normalization turns a literal tab or newline into a space, so the writer
  // must escape them for the hex comparison to match.
  projection.AddName(u"a\tb\nc");
  doc.Save(Path("user.xml"), root, true);

  std::string output;
  // With --noout, xmllint prints nothing for a well-formed file and exits 0. Its output is shown
  // only when the check fails.
  EXPECT_EQ(RunCommand("/usr/bin/xmllint --noout '" + Path("user.xml") + "'", &output), 0) << output;

  // The path is a slash-separated list of local names in the document's namespace, optionally
  // followed by "@name" to select an attribute instead of the element text.
  struct Query {
    std::string path;  // local names below the root, then "@attribute" or nothing
    std::u16string ours;
  } queries[] = {
      {"quarlex/dataset@version", u"1"},
      {"quarlex/dataset/title", root.GetQuarlex().GetDataset().GetTitle().Text()},
      {"quarlex/dataset/metadata_creation_date",
       root.GetQuarlex().GetDataset().GetMetadata_creation_date().ToString()},
      {"quarlex/dataset/georeference/dataextents/extent2d@minx", extents.GetExtent2d().GetMinx().ToString()},
      {"quarlex/dataset/georeference/dataextents/extent2d@miny", extents.GetExtent2d().GetMiny().ToString()},
      {"quarlex/dataset/georeference/dataextents/extent2d@maxx", extents.GetExtent2d().GetMaxx().ToString()},
      {"quarlex/dataset/georeference/dataextents/extent2d@maxy", extents.GetExtent2d().GetMaxy().ToString()},
      {"quarlex/dataset/georeference/projection@type", projection.GetType().Text()},
      {"quarlex/dataset/georeference/projection@name", projection.GetName().Text()},
  };
  // These checks pin our side of the comparison before it is used as the expected value: the title
  // round-trips, the zone is written as Z, and 1e15 uses the exponent form.
  EXPECT_EQ(queries[1].ours, title);
  EXPECT_EQ(queries[2].ours, u"2008-02-29Z");
  EXPECT_EQ(queries[5].ours, u"1.00000000000000e+015");
  std::vector<std::string> inputs;
  for (const Query &q : queries) inputs.push_back(q.path);
  // The script reads one query per line from the file named by its first argument. It walks each
  // step with find() in the namespace and prints the attribute value or the joined element text as
  // UTF-8 hex, so non-ASCII text is compared without any console encoding in between.
  std::vector<std::string> lines = Python(
      "import sys\n"
      "from lxml import etree\n"
      "ns = '" + kZov + "'\n"
      "root = etree.parse('" + Path("user.xml") + "').getroot()\n"
      "for line in open(sys.argv[1], encoding='utf-8').read().splitlines():\n"
      "    path, _, attribute = line.partition('@')\n"
      "    node = root\n"
      "    for step in path.split('/'):\n"
      "        node = node.find('{%s}%s' % (ns, step))\n"
      "    text = node.get(attribute) if attribute else ''.join(node.itertext())\n"
      "    print(text.encode('utf-8').hex())\n",
      inputs);
  // A missing node makes find() return None, which stops the script early and leaves fewer lines
  // than queries.
  ASSERT_EQ(lines.size(), std::size(queries));
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], Hex(Utf8(queries[i].ours))) << queries[i].path;
}

// Which value texts the run time reads, against XML Schema's own types as
// xmllint and python3-xmlschema judge them.  Where the run time differs
// from XML Schema the table says so in its two columns.
TEST_F(SchemaOracle, ValueTextsAgreeWithSchemaValidators) {
  // lintDiffers flips the answer expected from xmllint only. For example, "1e" has xsd false and
  // lintDiffers true, so xmllint is expected to validate it.
  struct Case {
    const char *type;
    const char *text;
    bool ours;  // the run time reads it without error
    bool xsd;   // XML Schema accepts it
    bool lintDiffers = false;  // xmllint's answer is not XML Schema's
  } cases[] = {
      {"double", "1.0", true, true},
      {"double", " 2.5 ", true, true},
      {"double", "-1E4", true, true},
      {"double", ".5", true, true},
      {"double", "5.", true, true},
      {"double", "+3", true, true},
      {"double", "2,5", false, false},
      {"double", "abc", false, false},
      {"double", "*", false, false},
      // xmllint (libxml2) takes an exponent without digits; XML Schema does not.
      {"double", "1e", false, false, true},
      {"double", "0x1A", false, false},
      // Differences: infinities and not-a-number are XML Schema doubles but
      // not values of the run time, nor are texts beyond the double range.
      {"double", "INF", false, true},
      {"double", "-INF", false, true},
      {"double", "NaN", false, true},
      {"double", "1e400", false, true},
      {"date", "2008-02-29", true, true},
      {"date", "2007-02-29", false, false},
      {"date", "2008-13-01", false, false},
      {"date", "08-02-01", false, false},
      {"date", "2008-02-01+00:00", true, true},
      {"date", "2008-02-01Z", true, true},
      {"date", "2008-02-01+14:00", true, true},
      {"date", "2008-02-01+14:30", false, false},
      {"date", "-0044-03-15", true, true},
      {"date", "12008-02-01", true, true},
      {"date", "02008-02-01", false, false},
      // Difference: the year 0 is no XML Schema 1.0 year.
      {"date", "0000-01-01", true, false},
      {"time", "12:30:05.25", true, true},
      {"time", "24:00:00", true, true},
      {"time", "24:00:01", false, false},
      {"time", "12:60:00", false, false},
      {"time", "12:30", false, false},
      {"dateTime", "2008-02-29T12:30:05-03:00", true, true},
      {"dateTime", "2008-02-29 12:30:05", false, false},
      {"boolean", "true", true, true},
      {"boolean", "1", true, true},
      {"boolean", "false", true, true},
      {"boolean", " 0 ", true, true},
      // Differences: any other text reads as false, without an error.
      {"boolean", "TRUE", true, false},
      {"boolean", "yes", true, false},
  };
  std::vector<std::string> files;
  // Each text is first read by our own value type, then written as a one-element document named
  // after its type, for the two validators to judge.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case &c = cases[i];
    bool ours = true;
    try {
      std::u16string text = Wide(c.text);
      std::string type = c.type;
      // Each if-body declares an object that lives only inside that statement. Constructing it is
      // the whole test: a thrown xbind::Error means the text was refused.
      if (type == "double") xbind::SchemaDouble value(text);
      if (type == "date") xbind::SchemaDate value(text);
      if (type == "time") xbind::SchemaTime value(text);
      if (type == "dateTime") xbind::SchemaDateTime value(text);
      if (type == "boolean") xbind::SchemaBoolean value(text);
    } catch (const xbind::Error &) {
      ours = false;
    }
    EXPECT_EQ(ours, c.ours) << c.type << " '" << c.text << "'";
    files.push_back(Path("value" + std::to_string(i) + ".xml"));
    WriteFile(files.back(), std::string("<") + c.type + ">" + c.text + "</" + c.type + ">");
  }
  // All files go to a single xmllint run, and its exit status is ignored because some files are
  // meant to fail. Each file's verdict is read from its own "<path> validates" line.
  std::string command = "/usr/bin/xmllint --noout --schema '" + kFixtures + "/tiny.xsd'";
  for (const std::string &file : files) command += " '" + file + "'";
  std::string output;
  RunCommand(command, &output);
  // The script prints 1 or 0 for each file, in the same order as the files.
  std::vector<std::string> lines = Python(
      "import sys, xmlschema\n"
      "schema = xmlschema.XMLSchema('" + kFixtures + "/tiny.xsd')\n"
      "for name in open(sys.argv[1]).read().splitlines():\n"
      "    print(1 if schema.is_valid(name) else 0)\n",
      files);
  ASSERT_EQ(lines.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    const Case &c = cases[i];
    // The search uses the full path, so "/value1.xml validates" cannot match the line for
    // value11.xml or value21.xml.
    bool xmllint = output.find(files[i] + " validates") != std::string::npos;
    EXPECT_EQ(xmllint, c.xsd != c.lintDiffers) << "xmllint on " << c.type << " '" << c.text << "'";
    EXPECT_EQ(lines[i] == "1", c.xsd) << "xmlschema on " << c.type << " '" << c.text << "'";
  }
}

TEST_F(SchemaOracle, DocumentsDeclaringEntitiesAreRefused) {
  WriteFile(Path("marker.txt"), "MARKER-SECRET");
  // Each kind of entity declaration must fail with exactly this message: the path first, then the
  // reason.
  for (const char *name : {"xxe.xml", "billion_laughs.xml", "parameter_entity.xml", "unparsed_entity.xml"}) {
    std::string path = CopyFixture(name);
    EXPECT_EQ(LoadFailure(path), "Failed to load " + path + ": entity declarations not allowed") << name;
  }
  // From memory as from a file.
  CzovmetaDoc doc;
  // The same fixture loaded from memory reports the name passed to LoadMemory in place of a path.
  std::string text = ReadFile(kFixtures + "/xxe.xml");
  try {
    doc.LoadMemory(text, "inline");
    ADD_FAILURE() << "an entity declaration was read";
  } catch (const xbind::XmlException &error) {
    EXPECT_EQ(error.Utf8Message(), "Failed to load inline: entity declarations not allowed");
  }
}

TEST_F(SchemaOracle, DtdsAreNeitherFetchedNorApplied) {
  // The DTD is placed beside the documents so that a loader that fetched external DTDs would find
  // it.
  CopyFixture("defaults.dtd");
  for (const char *name : {"external_dtd.xml", "internal_defaults.xml"}) {
    std::string path = CopyFixture(name);
    CzovmetaDoc doc;
    xbind::Node root(doc.Load(path));
    // The roots are expected to have no attributes at all, so any attribute present here could
    // only have come from a DTD default, whether internal or external.
    EXPECT_EQ(root.GetNode()->properties, nullptr) << name << ": a default attribute was applied";
  }
}

TEST_F(SchemaOracle, LoadFailuresNameTheFileAndTheReason) {
  WriteFile(Path("broken.xml"), "<r><a></r>");
  std::string failure = LoadFailure(Path("broken.xml"));
  // rfind with a start position of 0 tests for a prefix. The next check requires a non-empty
  // reason after the colon.
  EXPECT_EQ(failure.rfind("Failed to load " + Path("broken.xml") + ": ", 0), 0u) << failure;
  EXPECT_GT(failure.size(), ("Failed to load " + Path("broken.xml") + ": ").size());
  // For a missing file, the reason is the system's error text.
  EXPECT_EQ(LoadFailure(Path("missing.xml")), "Failed to load " + Path("missing.xml") + ": No such file or directory");
  WriteFile(Path("empty.xml"), "");
  EXPECT_NE(LoadFailure(Path("empty.xml")), "");
}

// Threads each build and save their own documents and templates at once.
TEST_F(SchemaOracle, ThreadsSaveTheirOwnDocuments) {
  // Each thread names its documents thread * 1000 + i, so thread 0 ends at "999" and thread 1 at
  // "1999".
  constexpr int kDocuments = 1000;
  // Each thread writes only its own slot. Every iteration overwrites that slot, so the checks at
  // the end see the outcome of each thread's last document.
  std::vector<std::string> last(2);
  auto work = [&](int thread) {
    // Each thread's work is wrapped in AttachPlatformThread and DetachPlatformThread.
    AttachPlatformThread();
    for (int i = 0; i < kDocuments; ++i) {
      CzovmetaDoc doc;
      doc.SetRootElementName(Wide(kZov), u"projection");
      CProjection_Type projection;
      projection.AddName(Wide(std::to_string(thread * kDocuments + i)));
      CPoint3d_Type shift;
      shift.AddX(i);
      projection.AddShift(shift);
      std::string text = doc.SaveToString(projection, true);
      CzovmetaDoc reader;
      // The saved text is read back by a second, separate document before X and the name are
      // compared.
      CProjection_Type again(reader.LoadMemory(text, "thread.xml"));
      if (again.GetShift().GetX().AsInt() != i) last[thread] = "wrong value";
      else last[thread] = Utf8(again.GetName().Text());
    }
    DetachPlatformThread();
  };
  std::thread first(work, 0), second(work, 1);
  first.join();
  second.join();
  EXPECT_EQ(last[0], std::to_string(kDocuments - 1));
  EXPECT_EQ(last[1], std::to_string(2 * kDocuments - 1));
}

}  // namespace
