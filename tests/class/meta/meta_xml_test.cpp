// The three XML forms of a store, read back by independent tools: xmllint
// checks that each is well-formed, and python3's xml.etree reads every
// element, attribute and text (meta_xml_reader.py) for comparison with what
// the store holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../hash/container_fixture.h"
#include "ap/ap.h"
#include "meta/meta.h"
#include "meta/meta_lineage.h"
#include "sys/sys.h"
#include "xml/xml.h"
#include "zovutil.h"

namespace {

// A text as python's json.dumps(..., ensure_ascii=False) writes it.
std::string JsonText(const std::string &text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        // Only bytes below 0x20 reach this branch. The named escapes above handle quote,
        // backslash, newline, CR, tab, backspace and form feed first.
        if (c < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// One line of the reader: depth, element, its attributes, its own text.
std::string Line(int depth, const std::string &tag, const std::map<std::string, std::string> &attributes = {},
                 const std::optional<std::string> &text = std::nullopt) {
  // Line(1, "class", {{"name", "Roads"}}) gives [1, "class", {"name": "Roads"}, null]. The
  // std::map keeps attribute names sorted, so "inherit" always comes before "name" in an expected
  // line.
  std::string out = "[" + std::to_string(depth) + ", " + JsonText(tag) + ", {";
  bool first = true;
  for (const auto &[name, value] : attributes) {
    out += (first ? "" : ", ") + JsonText(name) + ": " + JsonText(value);
    first = false;
  }
  // A missing text prints as null, which is different from an empty text "". This lets an element
  // with no text of its own be told apart from one with empty text.
  return out + "}, " + (text ? JsonText(*text) : "null") + "]";
}

// Gives two lowercase hex digits per byte, for example {0x00, 0xff} gives "00ff". The expected
// VALUE text of a live store is built in this form from the store's bytes.
std::string Hex(const unsigned char *bytes, size_t count) {
  std::string out;
  char two[3];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(two, sizeof two, "%02x", bytes[i]);
    out += two;
  }
  return out;
}

// Collects only the command's standard output; callers that want error text add 2>&1 themselves.
// The status is whatever pclose returns, so 0 means the command exited with 0. If popen itself
// fails, the status is -1 and the output is empty.
std::string RunCommand(const std::string &command, int *status) {
  std::string output;
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe) {
    *status = -1;
    return output;
  }
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  *status = pclose(pipe);
  return output;
}

// kSchema and kSchemaAll both go to sWriteXML_META, with a last argument of 0 or 1. The other two
// forms each have a writer of their own.
enum Form { kSchema, kSchemaAll, kUserData, kValueList };

// Stores on the process's application object, with the program's object
// types registered, so that stores can be kept as live object values.
class MetaXmlTest : public ContainerTest {
protected:
  void SetUp() override {
    ContainerTest::SetUp();
    // The override points at the test's own "user" folder. It is set before the application object
    // and stores are made, and TearDown resets it to "" only after they are gone.
    SetEnvOverride_SYS(kOverrideQuarlex2_SYS, Path("user").c_str());
    shared_ = hCreatRef_AP(this, "MetaXmlTest", __FILE__, __LINE__);
    ASSERT_NE(shared_, nullptr);
    // The registration is undone in TearDown. meta_ is destroyed before that happens, so any
    // object values it holds are released while their types are still registered.
    ASSERT_EQ(sRegisterStaticModule_SYS(nullptr, pObjectTypeTable_GUI()), 0);
    meta_ = hCreat_META(shared_);
    ASSERT_NE(meta_, nullptr);
  }
  void TearDown() override {
    if (meta_) Destr_META(meta_);
    UnRegisterStaticModule_SYS(nullptr, pObjectTypeTable_GUI());
    ClearErr_AP(shared_);
    DestroyRef_AP(shared_, this);
    SetEnvOverride_SYS(kOverrideQuarlex2_SYS, "");
    ContainerTest::TearDown();
  }
  // Token of a predefined slot in meta_, for example T(kPdI4).
  int32_t T(int32_t slot) const { return meta_->tokens[slot]; }

  // Writes a form into a file of the test's folder; the file's name.
  std::string Write(Form form, const char *name = "form.xml") {
    const std::string path = Path(name);
    XML *xml = hCreatFile_XML(shared_, path.c_str(), 0);
    EXPECT_NE(xml, nullptr);
    if (!xml) return path;
    // Starts as 1, so a form with no case fails the check below instead of passing silently.
    int16_t status = 1;
    switch (form) {
      case kSchema: status = sWriteXML_META(meta_, xml, 0); break;
      case kSchemaAll: status = sWriteXML_META(meta_, xml, 1); break;
      case kUserData: status = sWriteXMLEx_META(meta_, xml); break;
      case kValueList: status = sWriteDataXML_META(meta_, xml); break;
    }
    EXPECT_EQ(status, 0);
    // The XML object is destroyed before anything reads the file back.
    Destr_XML(xml);
    return path;
  }
  // Read in binary mode so that CR LF line ends reach the checks unchanged.
  static std::string Contents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // xmllint's verdict on the file: "" when well-formed.
  static std::string Lint(const std::string &path) {
    int status = 0;
    std::string complaint = RunCommand("xmllint --noout '" + path + "' 2>&1", &status);
    // A nonzero status with no output still gives a non-empty complaint. That way a failure can
    // never look like the "" that means well-formed.
    return status == 0 ? "" : complaint.empty() ? "xmllint failed" : complaint;
  }
  // The python reader's lines for the file.
  std::vector<std::string> Read(const std::string &path) {
    int status = 0;
    std::string out = RunCommand("/usr/bin/python3 '" + std::string(ZOV_FIXTURE_DIR) + "/../class/meta/meta_xml_reader.py' '" +
                              path + "'",
                          &status);
    EXPECT_EQ(status, 0) << out;
    std::vector<std::string> lines;
    size_t at = 0;
    // Splits on '\n', and a trailing newline adds no empty last line. For example, "a\nb\n" gives
    // {"a", "b"}: after "b", at is 4, which equals the size, and the loop stops.
    while (at < out.size()) {
      size_t end = out.find('\n', at);
      if (end == std::string::npos) end = out.size();
      lines.push_back(out.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }
  std::string Umn(int32_t token) {
    char umn[2048];
    sGenTokenUMN_META(meta_, token, -1, umn, sizeof umn);
    return umn;
  }
  // A type's path as the user-data form gives it.
  std::string TypePath(int32_t type) {
    // Drops everything up to and including the first colon. For example,
    // "TYPE:/Predefined/Types/I4" becomes "/Predefined/Types/I4".
    std::string umn = Umn(type);
    return umn.substr(umn.find(':') + 1);
  }
  std::string Text(int32_t data) {
    // The check fails if the value cannot be produced as text into 4096 bytes.
    char text[4096];
    EXPECT_EQ(sProduceString_META(meta_, data, text, sizeof text), 0);
    return text;
  }

  // Owned through hCreatRef_AP with this as the holder, and released with DestroyRef_AP in
  // TearDown. Every store, XML file and nested store in these tests is made on it.
  AP *shared_ = nullptr;
  META *meta_ = nullptr;
};

TEST_F(MetaXmlTest, AStoreWithOnlyThePredefinedSchemaWritesAnEmptyMeta) {
  for (Form form : {kSchema, kSchemaAll, kUserData, kValueList}) {
    // The trace shows the form's enum number, with kSchema as 0.
    SCOPED_TRACE(form);
    EXPECT_EQ(Contents(Write(form)), "<meta></meta>\r\n");
  }
}

TEST_F(MetaXmlTest, SchemaFormCarriesTheTreeAndItsDescriptiveValues) {
  // The description holds &, <, > and a double quote, so the schema forms must escape it and still
  // read back the same.
  int32_t roads = hCreateClass_SCHEMA(meta_, T(kPdBase), "Roads", "Roads & <paths> \"all\"", nullptr, nullptr);
  int32_t metres = hCreateType_META(meta_, "Metres", roads, T(kPdR8));
  int32_t width = hCreateAttribute_META(meta_, "Width", roads, metres);
  int32_t item = hCreateItem_META(meta_, "A1", roads);
  ASSERT_EQ(sSetString_META(meta_, roads, width, "12.5"), 0);
  ASSERT_EQ(sSetString_META(meta_, item, width, "3"), 0);
  // Left out of the schema form with everything under it, whatever the case.
  int32_t objects = hCreateClass_META(meta_, "OBJECTS", T(kPdBase));
  ASSERT_NE(hCreateAttribute_META(meta_, "Hidden", objects, T(kPdString)), -1);
  ASSERT_NE(hCreateItem_META(meta_, "o1", objects), -1);
  const std::string description = Umn(T(kPdClassDescription));

  // The plain schema form keeps the class's description but leaves out the Width values set on the
  // class and on A1. The kSchemaAll form below adds both, and the item's value nests one level
  // deeper than the class's.
  std::string path = Write(kSchema);
  EXPECT_EQ(Lint(path), "");
  EXPECT_EQ(Read(path), (std::vector<std::string>{
                            Line(0, "meta"),
                            Line(1, "class", {{"name", "Roads"}}),
                            Line(2, "data", {{"attrib", description}}, "Roads & <paths> \"all\""),
                            Line(2, "item", {{"name", "A1"}}),
                            Line(2, "attrib", {{"inherit", Umn(metres)}, {"name", "Width"}}),
                            Line(2, "type", {{"inherit", Umn(T(kPdR8))}, {"name", "Metres"}}),
                        }));
  path = Write(kSchemaAll);
  EXPECT_EQ(Lint(path), "");
  EXPECT_EQ(Read(path), (std::vector<std::string>{
                            Line(0, "meta"),
                            Line(1, "class", {{"name", "Roads"}}),
                            Line(2, "data", {{"attrib", Umn(width)}}, "12.5"),
                            Line(2, "data", {{"attrib", description}}, "Roads & <paths> \"all\""),
                            Line(2, "item", {{"name", "A1"}}),
                            Line(3, "data", {{"attrib", Umn(width)}}, "3"),
                            Line(2, "attrib", {{"inherit", Umn(metres)}, {"name", "Width"}}),
                            Line(2, "type", {{"inherit", Umn(T(kPdR8))}, {"name", "Metres"}}),
                        }));
  // The layout: nested elements three blanks a level, CR LF line ends.
  EXPECT_NE(Contents(path).find("\r\n         <data attrib=\"" + Umn(width) + "\">3</data>\r\n"), std::string::npos)
      << Contents(path);
}

// Texts that need escaping, a CDATA end mark, and bytes that are no text.
TEST_F(MetaXmlTest, UserDataFormReadsBackAsTheStoredTexts) {
  int32_t texts = hCreateClass_META(meta_, "Texts", T(kPdBase));
  int32_t note = hCreateAttribute_META(meta_, "Note", texts, T(kPdString));
  int32_t empty = hCreateAttribute_META(meta_, "Empty", texts, T(kPdString));
  int32_t blob = hCreateAttribute_META(meta_, "Blob", texts, T(kPdBytes));
  // Empty is given an empty value on the class. The expected lines show it as an ATTRIBUTE with no
  // value attribute.
  ASSERT_EQ(sSetEmptyAttrib_META(meta_, texts, empty), 0);
  const std::vector<std::string> tricky = {"a<b & c>d", "say \"hi\" and 'bye'", "x]]>y", "tab\tnew\nline\r\nend",
                                           "Stra\xc3\x9f" "e \xe2\x82\xac"};
  for (size_t i = 0; i < tricky.size(); ++i)
    ASSERT_EQ(sSetString_META(meta_, hCreateItem_META(meta_, ("i" + std::to_string(i)).c_str(), texts), note,
                              tricky[i].c_str()),
              0);
  // An item name made of markup characters has to come back unchanged as an attribute value.
  int32_t odd = hCreateItem_META(meta_, "<&>", texts);
  ASSERT_EQ(sSetString_META(meta_, odd, note, "\x01" "bell"), 0);
  // Includes a zero byte, 0xff, a CDATA end mark and a lone CR. None of these can be carried as
  // text, so the reader must still get a well-formed file.
  const unsigned char bytes[] = {0x00, 0xff, ']', ']', '>', 0x0d};
  ASSERT_NE(hCreateData_META(meta_, odd, blob, bytes, sizeof bytes), -1);
  // A class whose only content is one item without values.
  int32_t table = hCreateClass_META(meta_, "Table", T(kPdBase));
  ASSERT_NE(hCreateItem_META(meta_, "only", table), -1);
  // A class named "objects" is written here.
  int32_t objects = hCreateClass_META(meta_, "objects", T(kPdBase));
  int32_t kept = hCreateAttribute_META(meta_, "Kept", objects, T(kPdI4));
  ASSERT_EQ(sSetString_META(meta_, objects, kept, "7"), 0);
  // A live store without a display text: its bytes in a VALUE element.
  int32_t stores = hCreateClass_META(meta_, "Stores", T(kPdBase));
  int32_t storeType = hCreateType_META(meta_, "Store", stores, T(kPdObject));
  ASSERT_EQ(sSetDataTextMETA(meta_, storeType, T(kPdObjectClass), "META"), 0);
  int32_t inner = hCreateAttribute_META(meta_, "Inner", stores, storeType);
  // The nested store is destroyed right after it is set. The value must stay accessible without
  // it, as the next check expects.
  META *nested = hCreat_META(shared_);
  ASSERT_NE(hCreateClass_META(nested, "Nested ]]> <", nested->tokens[kPdBase]), -1);
  ASSERT_EQ(sSetObject_META(meta_, stores, inner, nested), 0);
  Destr_META(nested);
  ASSERT_NE(hAccessObject_META(meta_, stores, inner), nullptr);

  std::string path = Write(kUserData);
  EXPECT_EQ(Lint(path), "");
  const int32_t value = hFindData_META(meta_, stores, inner);  // written back into bytes by now
  ASSERT_NE(value, -1);
  // The size is asked for first, then exactly that many bytes are read. These bytes are the
  // expected VALUE text.
  std::vector<unsigned char> stored(static_cast<size_t>(lQueryDataSize_META(meta_, value)));
  ASSERT_EQ(sGetData_META(meta_, value, stored.data(), static_cast<int32_t>(stored.size())), 0);

  const std::string string = TypePath(T(kPdString));
  // Expected lines list the newest first. Stores, made last, comes before Texts, made first, and
  // within the item "<&>", Blob comes before Note. The items i4 down to i0 follow the same rule.
  std::vector<std::string> expected = {
      Line(0, "meta"),
      Line(1, "CLASS", {{"name", "Stores"}}),
      Line(2, "ATTRIBUTE", {{"name", "Inner"}, {"type", TypePath(storeType)}}),
      Line(3, "VALUE", {{"encoding", "base64"}}, Hex(stored.data(), stored.size())),
      Line(1, "CLASS", {{"name", "objects"}}),
      Line(2, "ATTRIBUTE", {{"name", "Kept"}, {"type", TypePath(T(kPdI4))}, {"value", "7"}}),
      Line(1, "CLASS", {{"name", "Table"}}),
      Line(2, "TABLE"),
      Line(3, "ITEM", {{"name", "only"}}),
      Line(1, "CLASS", {{"name", "Texts"}}),
      Line(2, "ATTRIBUTE", {{"name", "Empty"}, {"type", string}}),
      Line(2, "TABLE"),
      Line(3, "ITEM", {{"name", "<&>"}}),
      Line(4, "ATTRIBUTE", {{"name", "Blob"}, {"type", TypePath(T(kPdBytes))}}),
      // What XML cannot carry reads as U+FFFD.
      Line(4, "ATTRIBUTE", {{"name", "Note"}, {"type", string}, {"value", "\xef\xbf\xbd" "bell"}}),
  };
  // Counts i from tricky.size() - 1 down to 0, so the items come newest first. Each item's Note
  // text is first checked to come back unchanged from the store.
  for (size_t i = tricky.size(); i-- > 0;) {
    int32_t item = hFindItem_META(meta_, ("i" + std::to_string(i)).c_str(), texts);
    expected.push_back(Line(3, "ITEM", {{"name", "i" + std::to_string(i)}}));
    std::string text = Text(hFindData_META(meta_, item, note));
    EXPECT_EQ(text, tricky[i]);
    expected.push_back(Line(4, "ATTRIBUTE", {{"name", "Note"}, {"type", string}, {"value", text}}));
  }
  EXPECT_EQ(Read(path), expected);

  // The other forms of the same store are well-formed too.
  EXPECT_EQ(Lint(Write(kSchema)), "");
  EXPECT_EQ(Lint(Write(kSchemaAll)), "");
  EXPECT_EQ(Lint(Write(kValueList)), "");
}

TEST_F(MetaXmlTest, ValueListHoldsVisibleUserValuesOfClassesButNoReals) {
  int32_t roads = hCreateClass_META(meta_, "Roads", T(kPdBase));
  int32_t angle = hCreateType_META(meta_, "Angle", roads, T(kPdR8));
  struct {
    const char *name;
    int32_t type;
    const char *text;
  } values[] = {{"Count", T(kPdI4), "7"},    {"Real", T(kPdR8), "1.5"},   {"Single", T(kPdR4), "2.5"},
                {"Heading", angle, "90"},    {"Note", T(kPdString), "a<b"}, {"Hidden", T(kPdString), "secret"},
                {"Blank", T(kPdString), ""}};
  for (const auto &v : values) {
    int32_t attribute = hCreateAttribute_META(meta_, v.name, roads, v.type);
    ASSERT_EQ(sSetString_META(meta_, roads, attribute, v.text), 0) << v.name;
  }
  // Written as the Visible value of Hidden, so that attribute's value is left out of the list.
  uint32_t no = 0;
  ASSERT_EQ(sSetAttribValue_META(meta_, hFindAttribute_META(meta_, "Hidden", roads), T(kPdVisible), T(kPdBool), &no),
            0);
  ASSERT_EQ(sSetEmptyAttrib_META(meta_, roads, hFindAttribute_META(meta_, "Blank", roads)), 0);
  // Items are not visited; sub-classes are, after their class.
  int32_t item = hCreateItem_META(meta_, "A1", roads);
  ASSERT_EQ(sSetString_META(meta_, item, hFindAttribute_META(meta_, "Count", roads), "8"), 0);
  int32_t lanes = hCreateClass_META(meta_, "Lanes", roads);
  ASSERT_EQ(sSetString_META(meta_, lanes, hCreateAttribute_META(meta_, "Lane", lanes, T(kPdString)), "left"), 0);

  std::string path = Write(kValueList);
  EXPECT_EQ(Lint(path), "");
  // Note comes before Count, newest first. Real, Single and Heading (an R8-based type) are left
  // out, as are the hidden value, the empty Blank value and item A1's "8". Lanes' value follows
  // its parent class.
  EXPECT_EQ(Read(path), (std::vector<std::string>{Line(0, "meta"), Line(1, "item", {{"value", "a<b"}}),
                                                  Line(1, "item", {{"value", "7"}}),
                                                  Line(1, "item", {{"value", "left"}})}));
  // Reals do show in the user-data form.
  std::string all = Contents(Write(kUserData));
  EXPECT_NE(all.find("name=\"Heading\""), std::string::npos);
  EXPECT_NE(all.find("name=\"Real\""), std::string::npos);
}

// A lineage record's output state and list, as a running script's record
// holds them.
TEST_F(MetaXmlTest, LineageMovesTheXmlBesideItsCurrentOutput) {
  const std::string output = Path("grid.grd");
  // The file beside the output carries the output's full name plus ".xml". The successful moves
  // must copy this file.
  std::ofstream(output + ".xml") << "<meta></meta>";
  std::vector<StackLineage::Output> outputs{{std::u16string(output.begin(), output.end()), 3}};
  const std::string target = Path("copy.xml");
  EXPECT_FALSE(bMigrateXMLMETA(0, outputs, target.c_str(), 3));  // not in its output state
  EXPECT_FALSE(bMigrateXMLMETA(1, {}, target.c_str(), 3));
  EXPECT_FALSE(bMigrateXMLMETA(1, outputs, target.c_str(), 2));  // another kind
  std::string same = output + ".XML";
  EXPECT_FALSE(bMigrateXMLMETA(1, outputs, same.c_str(), 3));  // the same name apart from case
  // None of the refused calls above created the target.
  EXPECT_FALSE(sFileExist_SYS(target.c_str()));
  EXPECT_TRUE(bMigrateXMLMETA(1, outputs, target.c_str(), 3));
  EXPECT_EQ(Contents(target), "<meta></meta>");
  // Kind 4: the qualifiers of a decorated name are cut off first.
  outputs.front() = {std::u16string(output.begin(), output.end()) + u"(GRD;Comp=None)", 4};
  const std::string second = Path("second.xml");
  EXPECT_TRUE(bMigrateXMLMETA(1, outputs, second.c_str(), 4));
  EXPECT_EQ(Contents(second), "<meta></meta>");
  // No file beside the output.
  outputs.front() = {u"/no/such/output.grd", 3};
  EXPECT_FALSE(bMigrateXMLMETA(1, outputs, Path("third.xml").c_str(), 3));
  // A copy that fails is answered as such.
  outputs.front() = {std::u16string(output.begin(), output.end()), 3};
  EXPECT_FALSE(bMigrateXMLMETA(1, outputs, Path("no/such/folder/x.xml").c_str(), 3));
}

using MetaXmlDeathTest = MetaXmlTest;

// Each call breaks one precondition: a null XML, a null store, a node of -1, or an item token
// given to the node writers. Each is expected to end the process with exit code 1.
TEST_F(MetaXmlDeathTest, BrokenPreconditionsAreFatal) {
  int32_t item = hCreateItem_META(meta_, "A1", hCreateClass_META(meta_, "Roads", T(kPdBase)));
  XML *xml = hCreatFile_XML(shared_, Path("x.xml").c_str(), 0);
  ASSERT_NE(xml, nullptr);
  EXPECT_EXIT(sWriteXML_META(meta_, nullptr, 0), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(sWriteXMLEx_META(nullptr, xml), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(WriteXmlDataMETAEx(meta_, xml, -1), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(sWriteXmlMETAEx(meta_, xml, item), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(sWriteDataXmlMETA(meta_, xml, item), testing::ExitedWithCode(1), "");
  Destr_XML(xml);
}

}  // namespace
