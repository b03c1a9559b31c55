// The configuration XML reader on in-memory texts and small files.
#include <gtest/gtest.h>

#include <string>

#include "setup_test_support.h"
#include "xmlreader.h"

namespace {

using setup_test::SetupTest;

std::u16string AttributeOr(const XmlNode &node, std::u16string_view name,
                           std::u16string fallback = u"<none>") {
  const std::u16string *value = GetAttribute(node, name);
  return value != nullptr ? *value : fallback;
}

// The program table has five rows in this order. Each row's length is the length of its text:
// "&amp;" gives 5.
TEST(XmlReader, ProgramTablesAndOptionsHaveTheirDefaults) {
  const auto entities = ProgramXmlEntities();
  ASSERT_EQ(entities.size(), 5u);
  const struct {
    char16_t character;
    std::u16string text;
  } expected[] = {{u'&', u"&amp;"}, {u'"', u"&quot;"}, {u'\'', u"&apos;"}, {u'<', u"&lt;"},
                  {u'>', u"&gt;"}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(entities[i].character, expected[i].character) << i;
    EXPECT_EQ(std::u16string(entities[i].text), expected[i].text) << i;
    EXPECT_EQ(entities[i].length, static_cast<int32_t>(expected[i].text.size())) << i;
  }
  const XmlParseOptions options;
  EXPECT_TRUE(options.trimValues);
  EXPECT_TRUE(options.decodeEntities);
  // Default options point at the program table itself, the same data pointer. An escape character
  // of 0 means there is none.
  EXPECT_EQ(options.entities.data(), entities.data());
  EXPECT_EQ(options.escapeCharacter, 0);
  EXPECT_FALSE(options.errorMet);
}

TEST(XmlReader, BuildsElementsAttributesAndValues) {
  const char16_t *text =
      u"\xFEFF  <root a=\"1\" b='two' c=3>\n  <x k=\"v\"/>\n  <y>text</y>\n</root>tail";
  XmlParseOptions options;
  XmlNode root;
  // The returned pointer is just past the root's end tag, so "tail" is what is left to read.
  const char16_t *end = ParseXmlElement(root, text, options);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(std::u16string(end), u"tail");
  EXPECT_EQ(root.name, u"root");
  EXPECT_EQ(root.parent, nullptr);
  ASSERT_EQ(root.attributes.size(), 3u);
  EXPECT_EQ(AttributeOr(root, u"a"), u"1");
  EXPECT_EQ(AttributeOr(root, u"b"), u"two");
  EXPECT_EQ(AttributeOr(root, u"c"), u"3");
  // Attributes and children each keep a pointer back to the node that holds them.
  EXPECT_EQ(root.attributes[0]->parent, &root);
  ASSERT_EQ(GetChildCount(root), 2u);
  EXPECT_EQ(GetChild(root, 0)->name, u"x");
  EXPECT_EQ(GetChild(root, 0)->parent, &root);
  EXPECT_EQ(GetChild(root, 1)->value, u"text");
  // An index past the last child yields null rather than failing.
  EXPECT_EQ(GetChild(root, 2), nullptr);
  // The only text directly inside the root is a blank line break, which leaves the value empty.
  EXPECT_EQ(root.value, u"");
  EXPECT_FALSE(options.errorMet);
}

TEST(XmlReader, QueriesCompareNamesExactlyAndTakeTheFirstMatch) {
  XmlParseOptions options;
  XmlNode root;
  // Duplicate names are all kept. Lookups return the first match and compare case-sensitively, so
  // "a" finds "1" and "A" finds "3".
  const char16_t *text = u"<r a=\"1\" a=\"2\" A=\"3\"><c n=\"1\"/><c n=\"2\"/><C/></r>";
  ASSERT_NE(ParseXmlElement(root, text, options), nullptr);
  EXPECT_EQ(AttributeOr(root, u"a"), u"1");
  EXPECT_EQ(AttributeOr(root, u"A"), u"3");
  EXPECT_EQ(GetAttribute(root, u"b"), nullptr);
  EXPECT_EQ(FindAttribute(root, u"a"), root.attributes[0].get());
  ASSERT_NE(FindChild(root, u"c"), nullptr);
  EXPECT_EQ(AttributeOr(*FindChild(root, u"c"), u"n"), u"1");
  EXPECT_EQ(FindChild(root, u"C"), GetChild(root, 2));
  EXPECT_EQ(FindChild(root, u"d"), nullptr);
}

TEST(XmlReader, DeclarationsAndCommentsAreReadAsTheRootElement) {
  XmlParseOptions options;
  XmlNode root;
  ASSERT_NE(ParseXmlElement(root, u"<?xml version=\"1.0\"?><a x=\"1\"/>", options), nullptr);
  EXPECT_EQ(root.name, u"?xml");
  EXPECT_EQ(AttributeOr(root, u"version"), u"1.0");
  // The rest of the declaration and the real start tag become an attribute
  // name; the real element's attribute lands on the declaration.
  EXPECT_EQ(AttributeOr(root, u"?><a"), u"");
  EXPECT_EQ(AttributeOr(root, u"x"), u"1");
  // The real element's "/>" closes the declaration element, so it has no children.
  EXPECT_EQ(GetChildCount(root), 0u);

  XmlParseOptions commentOptions;
  XmlNode comment;
  // The comment opener is read as an element named "!--". The first end tag met is "</r>", which
  // does not match it, so error 3 is recorded and the parse returns null.
  EXPECT_EQ(ParseXmlElement(comment, u"<!-- note --><r a=\"1\"></r>", commentOptions), nullptr);
  EXPECT_EQ(comment.name, u"!--");
  EXPECT_EQ(commentOptions.errorCode, 3);
  EXPECT_EQ(commentOptions.errorText, u"'<!--> ... </r>' is not wel-formed.");
}

TEST(XmlReader, EntitiesAreDecodedOnceAndOtherReferencesStay) {
  XmlParseOptions options;
  XmlNode root;
  ASSERT_NE(ParseXmlElement(root,
                            u"<r a=\"&amp;lt;\" b=\"&lt;&gt;&quot;&apos;&amp;\" "
                            u"c=\"&#60;&#x3C;&nbsp;&amp\">"
                            u"&amp;amp; &lt;b&gt;</r>",
                            options),
            nullptr);
  // Decoding is a single pass: "&amp;lt;" becomes "&lt;", never "<". Numeric references, "&nbsp;"
  // and an "&amp" with no semicolon are not table rows, so they stay as written.
  EXPECT_EQ(AttributeOr(root, u"a"), u"&lt;");
  EXPECT_EQ(AttributeOr(root, u"b"), u"<>\"'&");
  EXPECT_EQ(AttributeOr(root, u"c"), u"&#60;&#x3C;&nbsp;&amp");
  EXPECT_EQ(root.value, u"&amp; <b>");

  XmlParseOptions raw;
  // With decoding off, both attribute and element text stay raw.
  raw.decodeEntities = false;
  XmlNode undecoded;
  ASSERT_NE(ParseXmlElement(undecoded, u"<r a=\"&amp;\">&lt;</r>", raw), nullptr);
  EXPECT_EQ(AttributeOr(undecoded, u"a"), u"&amp;");
  EXPECT_EQ(undecoded.value, u"&lt;");

  XmlParseOptions noTable;
  // An empty table decodes nothing, even with decodeEntities still true.
  noTable.entities = {};
  XmlNode tableless;
  ASSERT_NE(ParseXmlElement(tableless, u"<r a=\"&amp;\"/>", noTable), nullptr);
  EXPECT_EQ(AttributeOr(tableless, u"a"), u"&amp;");
}

TEST(XmlReader, DecodingTakesTheFirstRowInTableOrder) {
  // A table whose first row is a prefix of the second: the first wins.
  const XmlEntity rows[] = {{u'1', u"&a", 2}, {u'2', u"&ab;", 4}};
  // At each "&" the rows are tried in table order. "&a" matches before "&ab;" can, so "&ab;"
  // becomes "1b;". Lone ampersands stay, so "&&amp;&" gives "&&&".
  EXPECT_EQ(DecodeXmlEntities(rows, u"&ab; &a"), u"1b; 1");
  EXPECT_EQ(DecodeXmlEntities(ProgramXmlEntities(), u"&&amp;&"), u"&&&");
  EXPECT_EQ(DecodeXmlEntities(ProgramXmlEntities(), u""), u"");
}

struct ErrorCase {
  const char16_t *text;
  int32_t code;
  const char16_t *message;
  // Counted in UTF-16 units from the start of the text. Codes 2 and 3 point at the end tag's name:
  // in "<a></b>", offset 5 is "b". Code 1 points at the "/", and code 4 at the attribute name or
  // at the end of the text.
  int64_t offset;
};

TEST(XmlReader, EachErrorIsRecordedWithItsText) {
  const ErrorCase cases[] = {
      {u"<a/ >", 1, u"Element must be closed.", 2},
      {u"<a b=\"1\"/x>", 1, u"Element must be closed.", 8},
      {u"<a>text</a", 2, u"it must be closed with </a>", 9},
      {u"<a></b>", 3, u"'<a> ... </b>' is not wel-formed.", 5},
      {u"<outer><inner></outer></inner>", 3, u"'<inner> ... </outer>' is not wel-formed.", 16},
      {u"<a b", 4, u"<a> attribute has error ", 3},
      {u"<a x=\"1\" ", 4, u"<a> attribute has error ", 9},
  };
  for (const ErrorCase &c : cases) {
    XmlParseOptions options;
    XmlNode root;
    EXPECT_EQ(ParseXmlElement(root, c.text, options), nullptr) << setup::Utf16ToUtf8(c.text);
    EXPECT_TRUE(options.errorMet);
    EXPECT_EQ(options.errorCode, c.code) << setup::Utf16ToUtf8(c.text);
    EXPECT_EQ(options.errorText, c.message);
    EXPECT_EQ(options.errorOffset, c.offset) << setup::Utf16ToUtf8(c.text);
  }
}

// The first error sticks in options shared across parses. A later failure or success changes
// neither errorMet, the code nor the text.
TEST(XmlReader, OnlyTheFirstErrorIsRecordedAcrossParses) {
  XmlParseOptions options;
  XmlNode first;
  EXPECT_EQ(ParseXmlElement(first, u"<a></b>", options), nullptr);
  XmlNode second;
  EXPECT_EQ(ParseXmlElement(second, u"<c/ >", options), nullptr);  // fails, not recorded
  XmlNode third;
  EXPECT_NE(ParseXmlElement(third, u"<d/>", options), nullptr);  // success keeps the record
  EXPECT_TRUE(options.errorMet);
  EXPECT_EQ(options.errorCode, 3);
  EXPECT_EQ(options.errorText, u"'<a> ... </b>' is not wel-formed.");
}

TEST(XmlReader, FailuresWithoutAnErrorRecord) {
  // Each of these returns null with no record. Compare "<a x=\"1\" " above: only its trailing
  // blank turns the same text into error 4 at offset 9.
  for (const char16_t *text : {u"", u"no markup at all", u"<unterminated", u"<a x=\"1\""}) {
    XmlParseOptions options;
    XmlNode root;
    EXPECT_EQ(ParseXmlElement(root, text, options), nullptr) << setup::Utf16ToUtf8(text);
    EXPECT_FALSE(options.errorMet) << setup::Utf16ToUtf8(text);
  }
  XmlParseOptions options;
  XmlNode root;
  // Null text is refused like empty text.
  EXPECT_EQ(ParseXmlElement(root, nullptr, options), nullptr);
}

TEST(XmlReader, AnEndTagIsReturnedToTheCallerUnnamed) {
  XmlParseOptions options;
  XmlNode node;
  const char16_t *text = u"  </a>";
  // After the two blanks the parse meets an end tag. It returns a pointer to that "<" and leaves
  // the node unnamed, so a caller reading children can find its parent's end tag.
  EXPECT_EQ(ParseXmlElement(node, text, options), text + 2);
  EXPECT_TRUE(node.name.empty());
}

TEST(XmlReader, AnUnclosedElementEndsTheParseWithoutAnError) {
  XmlParseOptions options;
  XmlNode root;
  const char16_t *text = u"<a><b x=\"1\"/><c>inner";
  // Running out of text inside open elements returns a pointer to the terminating NUL, records no
  // error, and keeps the children read so far.
  const char16_t *end = ParseXmlElement(root, text, options);
  ASSERT_NE(end, nullptr);
  EXPECT_EQ(*end, u'\0');
  EXPECT_FALSE(options.errorMet);
  ASSERT_EQ(GetChildCount(root), 2u);
  EXPECT_EQ(GetChild(root, 1)->value, u"inner");

  XmlNode textOnly;
  ASSERT_NE(ParseXmlElement(textOnly, u"<a>just text", options), nullptr);
  EXPECT_EQ(textOnly.value, u"just text");
}

// The value is the first text run that is not blank. Later runs are dropped, and text inside a
// child belongs to that child, so "outer" is the root's value.
TEST(XmlReader, TheFirstNonBlankTextIsTheValue) {
  const struct {
    const char16_t *text;
    const char16_t *value;
    size_t children;
  } cases[] = {
      {u"<a>first<b/>second</a>", u"first", 1},
      {u"<a>  \n <b/>second<c/>third</a>", u"second", 2},
      {u"<a><b>inner</b>outer</a>", u"outer", 1},
      {u"<a> </a>", u"", 0},
      {u"<a></a>", u"", 0},
  };
  for (const auto &c : cases) {
    XmlParseOptions options;
    XmlNode root;
    ASSERT_NE(ParseXmlElement(root, c.text, options), nullptr) << setup::Utf16ToUtf8(c.text);
    EXPECT_EQ(root.value, c.value) << setup::Utf16ToUtf8(c.text);
    EXPECT_EQ(GetChildCount(root), c.children) << setup::Utf16ToUtf8(c.text);
  }
}

TEST(XmlReader, ValuesAreTrimmedOfWhiteSpaceWhenAsked) {
  const char16_t *text =
      u"<r a=\" x \" b=\"   \" c=\"\t\u3000y\u00A0\r\n\" d=\"\">\n\t text \n</r>";
  XmlParseOptions trimmed;
  XmlNode root;
  ASSERT_NE(ParseXmlElement(root, text, trimmed), nullptr);
  EXPECT_EQ(AttributeOr(root, u"a"), u"x");
  EXPECT_EQ(AttributeOr(root, u"b"), u"");
  EXPECT_EQ(AttributeOr(root, u"c"), u"y");
  EXPECT_EQ(AttributeOr(root, u"d"), u"");
  EXPECT_EQ(root.value, u"text");

  XmlParseOptions untrimmed;
  untrimmed.trimValues = false;
  XmlNode raw;
  ASSERT_NE(ParseXmlElement(raw, text, untrimmed), nullptr);
  EXPECT_EQ(AttributeOr(raw, u"a"), u" x ");
  EXPECT_EQ(AttributeOr(raw, u"b"), u"   ");
  EXPECT_EQ(raw.value, u"\n\t text \n");
}

TEST(XmlReader, SetXmlTextLeavesTheTargetForAnEmptyRange) {
  const std::u16string source = u"  ab\\\\c\\d  ";
  const char16_t *begin = source.c_str();
  const char16_t *end = begin + source.size();
  std::u16string target = u"kept";
  // A range that is empty, or empty after trimming, leaves the target unchanged ("kept") rather
  // than clearing it.
  SetXmlText(begin, begin + 2, target, true, 0);
  EXPECT_EQ(target, u"kept");
  SetXmlText(begin, begin, target, false, 0);
  EXPECT_EQ(target, u"kept");
  SetXmlText(begin, end, target, true, 0);
  EXPECT_EQ(target, u"ab\\\\c\\d");
  // With the escape character, a doubled "\\" keeps one backslash and a lone one is dropped:
  // "ab\\\\c\\d" becomes "ab\\cd".
  SetXmlText(begin, end, target, true, u'\\');
  EXPECT_EQ(target, u"ab\\cd");
  SetXmlText(begin, end, target, false, u'\\');
  EXPECT_EQ(target, u"  ab\\cd  ");
}

TEST(XmlReader, TheEscapeCharacterIsDroppedUnlessDoubled) {
  XmlParseOptions options;
  options.escapeCharacter = u'\\';
  XmlNode root;
  const char16_t *text = u"<r path=\"c:\\\\dir\\\\file\" one=\"a\\b\">x\\&amp;y\\\\z</r>";
  ASSERT_NE(ParseXmlElement(root, text, options), nullptr);
  EXPECT_EQ(AttributeOr(root, u"path"), u"c:\\dir\\file");
  EXPECT_EQ(AttributeOr(root, u"one"), u"ab");
  // The escape before "&amp;" is dropped and the entity is still decoded: "x\\&amp;y\\\\z" becomes
  // "x&y\\z".
  EXPECT_EQ(root.value, u"x&y\\z");

  // Without an escape character a backslash is an ordinary character, also
  // before a quote: it does not keep the value open.
  XmlParseOptions plain;
  XmlNode unescaped;
  ASSERT_NE(ParseXmlElement(unescaped, u"<r a=\"x\\\" b=\"y\"/>", plain), nullptr);
  EXPECT_EQ(AttributeOr(unescaped, u"a"), u"x\\");
  EXPECT_EQ(AttributeOr(unescaped, u"b"), u"y");
}

TEST(XmlReader, AttributeForms) {
  XmlParseOptions options;
  XmlNode lone;
  ASSERT_NE(ParseXmlElement(lone, u"<a b c=\"1\"/>", options), nullptr);
  ASSERT_EQ(lone.attributes.size(), 2u);
  // A name with no "=" gets an empty value.
  EXPECT_EQ(AttributeOr(lone, u"b"), u"");
  EXPECT_EQ(AttributeOr(lone, u"c"), u"1");

  XmlNode quoted;
  ASSERT_NE(ParseXmlElement(quoted, u"<a x='v'/>", options), nullptr);
  EXPECT_EQ(AttributeOr(quoted, u"x"), u"v");
  EXPECT_EQ(GetChildCount(quoted), 0u);

  XmlNode unquoted;
  ASSERT_NE(ParseXmlElement(unquoted, u"<a x=1 y = two z=3/>", options), nullptr);
  EXPECT_EQ(AttributeOr(unquoted, u"x"), u"1");
  EXPECT_EQ(AttributeOr(unquoted, u"y"), u"two");
  EXPECT_EQ(AttributeOr(unquoted, u"z"), u"3/");  // an unquoted value runs to a blank or ">"

  // A line break between attributes joins the next name and is removed.
  XmlNode broken;
  ASSERT_NE(ParseXmlElement(broken, u"<a x=\"1\"\r\ny=\"2\"\n\tz=\"3\"/>", options), nullptr);
  ASSERT_EQ(broken.attributes.size(), 3u);
  EXPECT_EQ(broken.attributes[1]->name, u"y");
  EXPECT_EQ(broken.attributes[2]->name, u"z");

  // Element names lose tabs and line breaks.
  XmlNode name;
  ASSERT_NE(ParseXmlElement(name, u"<na\tme>v</na\nme >", options), nullptr);
  EXPECT_EQ(name.name, u"name");
  // The end tag's name also loses its line break, so it matches and no error is recorded.
  EXPECT_FALSE(options.errorMet);
}

TEST(XmlReader, AValueOpenAtTheEndOfTheTextIsNeverReadPast) {
  XmlParseOptions options;
  XmlNode root;
  EXPECT_EQ(ParseXmlElement(root, u"<a x=\"open", options), nullptr);
  ASSERT_EQ(root.attributes.size(), 1u);
  // An unterminated quoted value holds everything up to the terminator, and the parse then fails.
  EXPECT_EQ(root.attributes[0]->value, u"open");
}

// Nested(2) gives "<e><e>x</e></e>".
std::u16string Nested(int depth) {
  std::u16string text;
  for (int i = 0; i < depth; ++i) text += u"<e>";
  text += u"x";
  for (int i = 0; i < depth; ++i) text += u"</e>";
  return text;
}

TEST(XmlReader, NestingIsLimitedTo256Elements) {
  XmlParseOptions options;
  XmlNode root;
  const std::u16string deepest = Nested(kMaxXmlDepth);
  ASSERT_NE(ParseXmlElement(root, deepest.c_str(), options), nullptr);
  const XmlNode *node = &root;
  int depth = 1;
  while (GetChildCount(*node) == 1) node = GetChild(*node, 0), ++depth;
  // The root counts as depth 1, so exactly kMaxXmlDepth levels are accepted and one more is
  // rejected.
  EXPECT_EQ(depth, kMaxXmlDepth);
  EXPECT_EQ(node->value, u"x");

  const std::u16string tooDeep = Nested(kMaxXmlDepth + 1);
  XmlNode rejected;
  EXPECT_EQ(ParseXmlElement(rejected, tooDeep.c_str(), options), nullptr);

  // Far deeper input fails the same way, without exhausting the stack.
  std::u16string hostile;
  for (int i = 0; i < 200000; ++i) hostile += u"<e>";
  XmlNode hostileRoot;
  EXPECT_EQ(ParseXmlElement(hostileRoot, hostile.c_str(), options), nullptr);
  // All three parses share these options, and none recorded an error: failures from nesting depth
  // leave no record.
  EXPECT_FALSE(options.errorMet);
}

TEST(XmlReader, ParsingANodeAgainClearsItsChildrenAndAttributes) {
  XmlParseOptions options;
  XmlNode node;
  ASSERT_NE(ParseXmlElement(node, u"<a x=\"1\"><b/><c/></a>", options), nullptr);
  // Parsing into a used node replaces its name and clears its old attributes and children.
  ASSERT_NE(ParseXmlElement(node, u"<d/>", options), nullptr);
  EXPECT_EQ(node.name, u"d");
  EXPECT_EQ(node.attributes.size(), 0u);
  EXPECT_EQ(GetChildCount(node), 0u);
}

// SetupTest gives each test a private folder, removed at its end.
class XmlFile : public SetupTest {};

TEST_F(XmlFile, ReadsUtf16LittleEndianFiles) {
  const auto path = folder_ / "doc.xml";
  // The trailing single byte gives the file an odd length, and the load still succeeds. U+1F600 is
  // written as a surrogate pair and read back as the same two units.
  setup_test::WriteBytes(path, setup_test::Utf16Bytes(u"<a v=\"\u00E9\U0001F600\">t</a>") + "\x0A");
  XmlParseOptions options;
  XmlNode root;
  ASSERT_TRUE(LoadXmlFile(root, setup_test::U16(path), options));
  EXPECT_EQ(AttributeOr(root, u"v"), u"\u00E9\U0001F600");
  EXPECT_EQ(root.value, u"t");

  // Backslashes in the name are separators.
  XmlNode again;
  // The same file, named with a backslash before the file name.
  std::u16string backslashed = setup_test::U16(folder_) + u"\\doc.xml";
  EXPECT_TRUE(LoadXmlFile(again, backslashed, options));
}

TEST_F(XmlFile, MissingEmptyAndUnparsableFilesFail) {
  XmlParseOptions options;
  XmlNode root;
  EXPECT_FALSE(LoadXmlFile(root, setup_test::U16(folder_ / "absent.xml"), options));
  // A folder, an empty file, a one-byte file and 8-bit text each fail to load.
  EXPECT_FALSE(LoadXmlFile(root, setup_test::U16(folder_), options));  // a folder
  const auto empty = folder_ / "empty.xml";
  setup_test::WriteBytes(empty, "");
  EXPECT_FALSE(LoadXmlFile(root, setup_test::U16(empty), options));
  const auto single = folder_ / "single.xml";
  setup_test::WriteBytes(single, "<");
  EXPECT_FALSE(LoadXmlFile(root, setup_test::U16(single), options));
  const auto narrow = folder_ / "narrow.xml";
  setup_test::WriteBytes(narrow, "<a></a>");  // 8-bit text is no UTF-16
  EXPECT_FALSE(LoadXmlFile(root, setup_test::U16(narrow), options));
}

}  // namespace
