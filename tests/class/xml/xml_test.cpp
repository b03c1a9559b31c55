/*
 * Checks the XML writer by having it write a file and comparing the text, and for mixed documents
 * by passing the file to xmllint and to a Python script whose printed lines are compared. The
 * fixture owns one shared AP per test. Document creates a writer on doc.xml, runs the given calls
 * on it, destroys it and returns what the file holds, so every test goes through create, write,
 * destroy and read in that order. Broken preconditions are checked in death tests, which must end
 * the process with code 1.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "gs/gs_types.h"
#include "isolated_fixture.h"
#include "reg/reg.h"
#include "wa/wa.h"
#include "xml/xml.h"

namespace {

class XmlWriterTest : public IsolatedTest {
protected:
  void SetUp() override {
    IsolatedTest::SetUp();
    // hCreatFile_XML and hCreat_REG both take this AP, and a null one stops the test at once.
    ap_ = hCreateSharedAP("Xml Test", "1");
    ASSERT_NE(ap_, nullptr);
  }
  void TearDown() override {
    // Errors left on the AP are cleared before it is released.
    ClearErr_AP(ap_);
    ReleaseSharedAP(ap_);
    IsolatedTest::TearDown();
  }

  // The document the calls write, with a header when asked.
  template <typename F>
  std::string Document(F write, int16_t header = 0) {
    std::string path = Path("doc.xml");
    // The header flag is passed straight through: 1 puts the XML declaration first, and the
    // default 0 leaves it out.
    XML *xml = hCreatFile_XML(ap_, path.c_str(), header);
    EXPECT_NE(xml, nullptr);
    // On failure the test is already marked failed, and the empty text returned fails every
    // comparison after it as well.
    if (!xml) return "";
    write(xml);
    // The writer is destroyed before the file is read, so the text compared is what it left behind
    // once done.
    Destr_XML(xml);
    return ReadFile(path);
  }

  // xmllint's verdict on the file: 0 when well formed.
  int Lint(const std::string &path) {
    // The path goes inside single quotes for the shell, and xmllint's messages go to lint.txt so a
    // failing test can print them.
    std::string command = "xmllint --noout '" + path + "' 2>'" + Path("lint.txt") + "'";
    // std::system gives the command's exit status, which is 0 when xmllint found nothing wrong.
    return std::system(command.c_str());
  }

  AP *ap_ = nullptr;
};

// 38 characters of declaration followed by CR LF, as HeaderAndLineLayout checks.
const std::string kHeader = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

TEST_F(XmlWriterTest, HeaderAndLineLayout) {
  EXPECT_EQ(Document([](XML *) {}, 1), kHeader);
  EXPECT_EQ(kHeader.size(), 38u + 2u);
  std::string doc = Document(
      [](XML *xml) {
        WriteFullStartTag_XML(xml, "R");
        WriteItemLong_XML(xml, "a", 1);
        WriteEndTag_XML(xml, "R");
      },
      1);
  // Lines end with CR LF, and each level of nesting indents by three blanks.
  EXPECT_EQ(doc, kHeader + "<R>\r\n   <Item name=\"a\" value=\"1\"/>\r\n</R>\r\n");
  // Text keeps its element on one line; a start tag after a start tag
  // begins a deeper line.
  doc = Document([](XML *xml) {
    WriteFullStartTag_XML(xml, "A");
    WriteStartTag_XML(xml, "B");
    WriteCloseStartTag_XML(xml);
    WriteData_XML(xml, "x<y");
    WriteEndTag_XML(xml, "B");
    WriteEndTag_XML(xml, "A");
  });
  EXPECT_EQ(doc, "<A>\r\n   <B>x&lt;y</B>\r\n</A>\r\n");
}

// With words on, values get up to ten decimals with trailing zeros dropped, so 2/3 gives
// 0.6666666667 and 100 gives 100. 1e-9 still fits as 0.000000001, while 1e-10 and 1e20 switch to a
// nine-decimal mantissa with a signed three-digit exponent. The three GS_R8 values come out as
// their names.
TEST_F(XmlWriterTest, NumberTexts) {
  struct Case {
    double value;
    const char *text;
  } cases[] = {
      {2.0 / 3.0, "0.6666666667"}, {1.0, "1"},        {100.0, "100"},    {1e-9, "0.000000001"},
      {1e20, "1.000000000e+020"},  {0.0, "0"},        {-2.5, "-2.5"},    {GS_R8DM, "GS_R8DM"},
      {GS_R8MX, "GS_R8MX"},        {GS_R8MN, "GS_R8MN"}, {1e-10, "1.000000000e-010"},
  };
  for (const Case &c : cases) {
    char text[1040];
    FormatDouble_XML(text, c.value, 1);
    EXPECT_STREQ(text, c.text) << c.value;
  }
  char text[1040];
  FormatDouble_XML(text, GS_R8DM, 0);  // without the words the dummy is "*"
  EXPECT_STREQ(text, "*");
  FormatDouble_XML(text, -9.0e31 * (1 + 1e-15), 1);  // only the exact value is a word
  EXPECT_STRNE(text, "GS_R8MN");
}

// Doubles also carry their eight bytes in hex, least significant first: 0.5, stored as
// 3FE0000000000000, is written 000000000000E03F. Long -2147483647 and short -32767 come out as *,
// while INT32_MIN and INT16_MIN print as numbers, so only that one value of each width is the
// dummy. For COL_ANY the top byte picks the model, 02 for RGB and 03 for CMY, and 00 or 04 give
// None. The low three bytes are the components, lowest first, so 0x02FF8001 is red 1, green 128,
// blue 255.
TEST_F(XmlWriterTest, Items) {
  struct Case {
    const char *expected;
    void (*write)(XML *);
  } cases[] = {
      {"<Item name=\"d\" value=\"0.5\" bytes=\"000000000000E03F\"/>\r\n",
       [](XML *x) { WriteItemDouble_XML(x, "d", 0.5); }},
      {"<Item name=\"d\" value=\"GS_R8DM\" bytes=\"", [](XML *x) { WriteItemDouble_XML(x, "d", GS_R8DM); }},
      {"<Item name=\"l\" value=\"*\"/>\r\n", [](XML *x) { WriteItemLong_XML(x, "l", -2147483647); }},
      {"<Item name=\"l\" value=\"-2147483648\"/>\r\n", [](XML *x) { WriteItemLong_XML(x, "l", INT32_MIN); }},
      {"<Item name=\"s\" value=\"*\"/>\r\n", [](XML *x) { WriteItemShort_XML(x, "s", -32767); }},
      {"<Item name=\"s\" value=\"-32768\"/>\r\n", [](XML *x) { WriteItemShort_XML(x, "s", INT16_MIN); }},
      {"<Item name=\"x\" value=\"9223372036854775807\"/>\r\n",
       [](XML *x) { WriteItemXLong_XML(x, "x", INT64_MAX); }},
      {"<Item name=\"f\" value=\"True\"/>\r\n", [](XML *x) { WriteItemFlag_XML(x, "f", 2); }},
      {"<Item name=\"f\" value=\"False\"/>\r\n", [](XML *x) { WriteItemFlag_XML(x, "f", 0); }},
      {"<Item name=\"a&amp;b\" value=\"&lt;&amp;&quot;&apos;&gt;\"/>\r\n",
       [](XML *x) { WriteItem_XML(x, "a&b", "<&\"'>"); }},
      {"<Item name=\"c\" type=\"COL_ANY\" colortype=\"RGB\" red=\"1\" green=\"128\" blue=\"255\"/>\r\n",
       [](XML *x) { WriteItemCOLANY_XML(x, "c", 0x02FF8001u); }},
      {"<Item name=\"c\" type=\"COL_ANY\" colortype=\"None\"/>\r\n",
       [](XML *x) { WriteItemCOLANY_XML(x, "c", 0x00FF8001u); }},
      // A stored model byte that is no model is no colour.
      {"<Item name=\"c\" type=\"COL_ANY\" colortype=\"None\"/>\r\n",
       [](XML *x) { WriteItemCOLANY_XML(x, "c", 0x04FF8001u); }},
      {"<Item name=\"c\" type=\"COL_ANY\" colortype=\"CMY\" cyan=\"0\" magenta=\"0\" yellow=\"9\"/>\r\n",
       [](XML *x) { WriteItemCOLANY_XML(x, "c", 0x03090000u); }},
      {"<Item name=\"v\" type=\"Long64Array\">\r\n   <Value index=\"0\" value=\"-5\"/>\r\n"
       "   <Value index=\"1\" value=\"7\"/>\r\n</Item>\r\n",
       [](XML *x) {
         const int64_t values[] = {-5, 7};
         WriteItemXLongArray_XML(x, "v", values, 2);
       }},
  };
  for (const Case &c : cases) {
    std::string doc = Document(c.write);
    // Only the start of the document is compared, so the GS_R8DM case checks the name and value
    // and leaves the hex after bytes=" unchecked.
    EXPECT_EQ(doc.substr(0, std::string(c.expected).size()), c.expected);
  }
}

// The Value at x and y is taken from element 4 * x + y, but the Values are written with y in the
// outer loop and x in the inner. Element 9 is set to 7 and shows up as the seventh Value, with x 2
// and y 1.
TEST_F(XmlWriterTest, MatrixOrder) {
  double identity[16] = {};
  for (int i = 0; i < 4; ++i) identity[5 * i] = 1.0;
  identity[4 * 2 + 1] = 7.0;  // x 2, y 1
  std::string doc = Document([&](XML *xml) { WriteItemD4MATRIX_XML(xml, "m", identity); });
  std::vector<std::string> values;
  // Each match is cut just before its bytes attribute, and at steps past the match so the same
  // Value is not found twice.
  for (size_t at = 0; (at = doc.find("<Value ", at)) != std::string::npos; ++at)
    values.push_back(doc.substr(at, doc.find(" bytes", at) - at));
  ASSERT_EQ(values.size(), 16u);
  EXPECT_EQ(values[0], "<Value x=\"0\" y=\"0\" value=\"1\"");
  EXPECT_EQ(values[1], "<Value x=\"1\" y=\"0\" value=\"0\"");
  EXPECT_EQ(values[3], "<Value x=\"3\" y=\"0\" value=\"0\"");
  EXPECT_EQ(values[5], "<Value x=\"1\" y=\"1\" value=\"1\"");
  EXPECT_EQ(values[6], "<Value x=\"2\" y=\"1\" value=\"7\"");
  EXPECT_EQ(values[15], "<Value x=\"3\" y=\"3\" value=\"1\"");
}

// A document of every kind of item and text passes xmllint, and Python's
// parser reads back the values written.
TEST_F(XmlWriterTest, DocumentsAreWellFormed) {
  // The registry's key and value carry characters that need escaping, and one value has multi-byte
  // UTF-8, all written by sWriteItemREG_XML below.
  REG *reg = hCreat_REG(ap_);
  ASSERT_NE(reg, nullptr);
  ASSERT_EQ(sSet_REG(reg, "Key<1>", "a \"b\" & c"), 0);
  ASSERT_EQ(sSet_REG(reg, "Other", "\xC3\xA9t\xC3\xA9"), 0);
  double matrix[16] = {};
  const double doubles[] = {1.5, GS_R8DM, -3e-12};
  const int64_t longs[] = {INT64_MIN + 1, 0};
  std::string doc = Document(
      [&](XML *xml) {
        WriteFullStartTag_XML(xml, "Root");
        WriteStartTag_XML(xml, "Attrs");
        // The attribute text holds every XML special as well as CR, LF, tab and ]]>. The first
        // Python line shows what a parser reads back.
        WriteAttribute_XML(xml, "text", "<>&'\"\r\n\t]]>");
        WriteAttributeLong_XML(xml, "long", -7);
        WriteAttributeDouble_XML(xml, "double", 2.0 / 3.0);
        WriteEndStartTag_XML(xml);
        WriteItemDouble_XML(xml, "d", 1e20);
        WriteItemD4MATRIX_XML(xml, "m", matrix);
        WriteItemDoubleArray_XML(xml, "da", doubles, 3);
        WriteItemXLongArray_XML(xml, "la", longs, 2);
        EXPECT_EQ(sWriteItemREG_XML(xml, "r", reg), 0);
        WriteFullStartTag_XML(xml, "Code");
        WriteStartCDATA_XML(xml);
        // The ]]> inside the CDATA text comes back whole from the parser, so it does not end the
        // section early.
        WriteCDATAText_XML(xml, "if (a[b[0]]>c) ]]> x");
        WriteEndCDATA_XML(xml);
        WriteEndTag_XML(xml, "Code");
        WriteFullStartTag_XML(xml, "Raw");
        // A length of -1 writes up to the terminator, 4 writes only <i/>, and a null pointer with
        // 0 writes nothing. Raw text goes out unescaped, so it must itself be well formed.
        WriteRawData_XML(xml, "<b>bold</b>", -1);
        WriteRawData_XML(xml, "<i/>xyz", 4);
        WriteRawData_XML(xml, nullptr, 0);
        WriteEndTag_XML(xml, "Raw");
        WriteEndTag_XML(xml, "Root");
      },
      1);
  Destr_REG(reg);
  EXPECT_EQ(Lint(Path("doc.xml")), 0) << ReadFile(Path("lint.txt"));
  // The script opens doc.xml by rewriting the path it gets as its first argument. It prints five
  // lines: the attributes, the CDATA text, the values of the da array, name=value pairs of the
  // untyped Items other than d, and the Raw element written back out.
  auto python = Python(
      "import sys, xml.etree.ElementTree as E\n"
      "r = E.parse(sys.argv[1].replace('oracle.in', 'doc.xml')).getroot()\n"
      "a = r.find('Attrs')\n"
      "print(repr(a.get('text')), a.get('long'), a.get('double'))\n"
      "print(r.find('Code').text.strip())\n"
      "print(' '.join(v.get('value') for v in r.find(\"Item[@name='da']\")))\n"
      "print(' '.join(i.get('name') + '=' + i.get('value') for i in r.iter('Item') if i.get('type') is None"
      " and i.get('name') not in ('d',)))\n"
      "print(E.tostring(r.find('Raw'), encoding='unicode').strip())\n",
      {"x"});
  ASSERT_EQ(python.size(), 5u) << testing::PrintToString(python);
  // Attribute values keep what was written; a parser normalises the line
  // end and the tab in them to blanks.
  EXPECT_EQ(python[0], "'<>&\\'\"  ]]>' -7 0.6666666667");
  EXPECT_EQ(python[1], "if (a[b[0]]>c) ]]> x");
  // Array values use the same formats as single numbers, so the dummy is its name and -3e-12 is in
  // exponent form.
  EXPECT_EQ(python[2], "1.5 GS_R8DM -3.000000000e-012");
  EXPECT_NE(python[3].find("Key<1>=a \"b\" & c"), std::string::npos) << python[3];
  EXPECT_NE(python[3].find("Other=\xC3\xA9t\xC3\xA9"), std::string::npos) << python[3];
  // The parser writes the empty element <i/> back as <i />.
  EXPECT_EQ(python[4], "<Raw><b>bold</b><i /></Raw>");
}

// Text that is not UTF-8 (bytes of the ANSI code page never converted) and
// control characters that XML cannot carry still make a well-formed UTF-8
// document: the bytes become the code page's characters, the controls
// U+FFFD.  Python's parser reads back what was meant.
TEST_F(XmlWriterTest, TextThatIsNotUtf8OrNotXmlStaysWellFormed) {
  std::string doc = Document(
      [&](XML *xml) {
        WriteFullStartTag_XML(xml, "Root");
        WriteItem_XML(xml, "Name", "Half \xBD, \x80 and \xC3\xA9 \xC3");
        WriteItem_XML(xml, "Bell", "a\x01" "b\x1F\tc\xEF\xBF\xBF");
        WriteFullStartTag_XML(xml, "Data");
        WriteData_XML(xml, "\xE9t\xE9\x02");
        WriteEndTag_XML(xml, "Data");
        WriteFullStartTag_XML(xml, "Code");
        WriteStartCDATA_XML(xml);
        WriteCDATAText_XML(xml, "\xFF\x03]]>\xFE");
        WriteEndCDATA_XML(xml);
        WriteEndTag_XML(xml, "Code");
        WriteEndTag_XML(xml, "Root");
      },
      1);
  // Valid UTF-8 pairs pass unchanged, while each stray byte, the lone lead byte at the end
  // included, is taken as one code-page character and encoded again.
  EXPECT_NE(doc.find("value=\"Half \xC2\xBD, \xE2\x82\xAC and \xC3\xA9 \xC3\x83\""), std::string::npos) << doc;
  EXPECT_EQ(Lint(Path("doc.xml")), 0) << ReadFile(Path("lint.txt"));
  auto python = Python(
      "import sys, xml.etree.ElementTree as E\n"
      "r = E.parse(sys.argv[1].replace('oracle.in', 'doc.xml')).getroot()\n"
      "for i in r.iter('Item'): print(ascii(i.get('value')))\n"
      "print(ascii(r.find('Data').text))\n"
      "print(ascii(r.find('Code').text.strip()))\n",
      {"x"});
  ASSERT_EQ(python.size(), 4u) << testing::PrintToString(python);
  EXPECT_EQ(python[0], "'Half \\xbd, \\u20ac and \\xe9 \\xc3'");
  // The tab inside the attribute reads back as a blank, and the trailing three-byte sequence reads
  // back as U+FFFD, like the controls.
  EXPECT_EQ(python[1], "'a\\ufffdb\\ufffd c\\ufffd'");
  EXPECT_EQ(python[2], "'\\xe9t\\xe9\\ufffd'");
  EXPECT_EQ(python[3], "'\\xff\\ufffd]]>\\xfe'");
}

// EXPECT_EXIT runs each call in a child process, so the writer here stays whole and is destroyed
// at the end. A raw length of -2, an empty array and a null writer each end the child with code 1.
TEST_F(XmlWriterTest, BrokenPreconditionsAreFatal) {
  XML *xml = hCreatFile_XML(ap_, Path("doc.xml").c_str(), 0);
  ASSERT_NE(xml, nullptr);
  const double values[] = {1.0};
  EXPECT_EXIT(WriteRawData_XML(xml, "x", -2), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(WriteItemDoubleArray_XML(xml, "a", values, 0), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(WriteData_XML(nullptr, "x"), testing::ExitedWithCode(1), "");
  Destr_XML(xml);
}

}  // namespace
