// Rows of CSV files imported as items of a class.  The files are written by
// python3's own csv writer (quotes, commas, CR LF line ends, UTF-8 with its
// signature, which tells the text reader the encoding), so the import is
// checked against an independent writer of the format.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "meta/meta.h"
#include "meta_fixture.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

std::string Json(const std::string &text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

class MetaCsvTest : public MetaStoreTest {
protected:
  void SetUp() override {
    MetaStoreTest::SetUp();
    cls_ = hCreateClass_META(meta_, "Roads", T(kPdBase));
    name_ = hCreateAttribute_META(meta_, "Name", cls_, T(kPdString));
    width_ = hCreateAttribute_META(meta_, "Width", cls_, T(kPdR8));
    int32_t colour = hCreateEnum_META(meta_, "Colour", cls_, T(kPdEnum));
    ASSERT_EQ(sAddEnumValue_META(meta_, colour, "Red", 1), 0);
    ASSERT_EQ(sAddEnumValue_META(meta_, colour, "Green", 2), 0);
    colour_ = hCreateAttribute_META(meta_, "Colour", cls_, colour);
    ASSERT_NE(colour_, -1);
  }

  // A fixture file written by python's csv module: the lines as they are,
  // then the rows.
  std::string Write(const std::vector<std::string> &lines, const Rows &rows, const char *name = "table.csv") {
    std::string layout = "{\"lines\": [";
    for (size_t i = 0; i < lines.size(); ++i) layout += (i ? ", " : "") + Json(lines[i]);
    layout += "], \"rows\": [";
    for (size_t r = 0; r < rows.size(); ++r) {
      layout += r ? ", [" : "[";
      for (size_t f = 0; f < rows[r].size(); ++f) layout += (f ? ", " : "") + Json(rows[r][f]);
      layout += "]";
    }
    layout += "]}";
    const std::string layoutPath = Path("layout.json"), out = Path(name);
    std::ofstream(layoutPath, std::ios::binary) << layout;
    const std::string command = "/usr/bin/python3 '" + std::string(ZOV_FIXTURE_DIR) +
                                "/../class/meta/meta_csv_fixture.py' '" + layoutPath + "' '" + out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return out;
  }

  // Items of the class, oldest first, each as "name: attribute=text ..."
  // over its values, oldest first.
  std::vector<std::string> ItemTexts() {
    std::vector<std::string> items;
    for (int32_t i = hIterateItem_META(meta_, -1, cls_); i != -1; i = hIterateItem_META(meta_, i, cls_)) {
      const char *name = szMetaObjectName_META(meta_, i);
      std::vector<std::string> values;
      for (int32_t d = hIterateData_META(meta_, -1, i); d != -1; d = hIterateData_META(meta_, d, i)) {
        char text[1024];
        sProduceString_META(meta_, d, text, sizeof text);
        values.insert(values.begin(),
                      std::string(szMetaObjectName_META(meta_, hQueryDataAttribute_META(meta_, d))) + "=" + text);
      }
      std::string line = std::string(name ? name : "") + ":";
      for (const std::string &v : values) line += " " + v;
      items.insert(items.begin(), line);
    }
    return items;
  }

  // The newest record with the number: its parameter, or its message.
  const APERRREC *Record(int16_t number) {
    APTLS *block = pGetTLS_AP(ap_);
    for (int i = block ? block->errorCount - 1 : -1; i >= 0; --i)
      if (block->errors[i].number == number) return &block->errors[i];
    return nullptr;
  }
  std::string Parm(int16_t number, const std::string &name) {
    const APERRREC *record = Record(number);
    for (int k = 0; record && k < record->parmCount; ++k)
      if (name == record->parmNames[k]) return record->parmValues[k];
    return {};
  }

  int32_t cls_ = -1, name_ = -1, width_ = -1, colour_ = -1;
};

using Items = std::vector<std::string>;

TEST_F(MetaCsvTest, PlainFilesMapColumnsByHeaderName) {
  struct Case {
    const char *name;
    Rows rows;
    Items expected;
  } cases[] = {
      {"a header naming no attribute", {{"Key", "Remark"}, {"A1", "x"}, {"B 12", "y, z"}}, {"A1:", "B 12:"}},
      {"headers in other letter cases, quotes, commas and UTF-8",
       {{"id", "WIDTH", "nAmE"}, {"A1", "12.5", "Main St, \"Old\" Town"}, {"\xc3\x9f-1", "-3", "Stra\xc3\x9f" "e"}},
       {"A1: Width=12.5 Name=Main St, \"Old\" Town", "\xc3\x9f-1: Width=-3 Name=Stra\xc3\x9f" "e"}},
      {"the first column also an attribute", {{"Name", "Colour"}, {"A1", "Green"}}, {"A1: Name=A1 Colour=Green"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(sDeleteAllItems_META(meta_, cls_), 0);
    std::string file = Write({}, c.rows);
    ASSERT_EQ(sImportTableCSV_META(meta_, cls_, file.c_str()), 0) << LastError();
    EXPECT_EQ(ItemTexts(), c.expected);
  }
  EXPECT_EQ(lCheckSanity_META(meta_), 0);
}

TEST_F(MetaCsvTest, ExportFilesMapColumnsByPosition) {
  const std::vector<std::string> head = {"/ meta table export [quarlex]", "/  BASE_CLASS  :  Roads"};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> lines = head;
    lines.insert(lines.end(), extra.begin(), extra.end());
    return lines;
  };
  // Column 0 feeds the first attribute line's attribute (and names the item).
  std::string file = Write(with({"/Roads/Name : String", "/ Roads/Width : R8"}),
                           {{"Key", "Whatever"}, {"A1", "7.25"}, {"A2", "8"}});
  ASSERT_EQ(sImportTableCSV_META(meta_, cls_, file.c_str()), 0) << LastError();
  EXPECT_EQ(ItemTexts(), (Items{"A1: Name=A1 Width=7.25", "A2: Name=A2 Width=8"}));

  // A file that ends after its attribute lines imports nothing.
  ASSERT_EQ(sDeleteAllItems_META(meta_, cls_), 0);
  file = Write(with({"/Roads/Name : String"}), {});
  EXPECT_EQ(sImportTableCSV_META(meta_, cls_, file.c_str()), 0);
  EXPECT_TRUE(ItemTexts().empty());

  // Another key than BASE_CLASS: 29922 with the line as read, nothing made.
  file = Write({"/ META TABLE EXPORT [QUARLEX]", "/ BASE : Roads"}, {{"Key"}, {"A1"}});
  EXPECT_EQ(sImportTableCSV_META(meta_, cls_, file.c_str()), 1);
  EXPECT_EQ(Parm(29922, "%1"), "/ BASE : Roads");
  EXPECT_TRUE(ItemTexts().empty());

  // An attribute line naming no attribute: the resolver's record, nothing made.
  ClearErr_AP(ap_);
  file = Write(with({"/Roads/Length : R8"}), {{"Key"}, {"A1"}});
  EXPECT_EQ(sImportTableCSV_META(meta_, cls_, file.c_str()), 1);
  EXPECT_NE(Record(29915), nullptr);
  EXPECT_TRUE(ItemTexts().empty());
}

TEST_F(MetaCsvTest, AtMost256ColumnsAreMapped) {
  std::vector<std::string> lines = {"/ META TABLE EXPORT [QUARLEX]", "/ BASE_CLASS : Roads"};
  std::vector<std::string> header, row;
  for (int i = 0; i < 256; ++i) {
    std::string name = "A" + std::to_string(i);
    ASSERT_NE(hCreateAttribute_META(meta_, name.c_str(), cls_, T(kPdString)), -1);
    lines.push_back("/Roads/" + name + " : String");
    header.push_back(name);
    row.push_back(i == 0 ? "item" : "v" + std::to_string(i));
  }
  // The 257th names no attribute: it is never resolved, and the table reader
  // takes it for a comment.
  lines.push_back("/Roads/NoSuchAttribute : String");
  header.push_back("extra");
  row.push_back("never");
  std::string file = Write(lines, {header, row});
  ASSERT_EQ(sImportTableCSV_META(meta_, cls_, file.c_str()), 0) << LastError();
  int32_t item = hFindItem_META(meta_, "item", cls_);
  ASSERT_NE(item, -1);
  int32_t values = 0;
  for (int32_t d = hIterateData_META(meta_, -1, item); d != -1; d = hIterateData_META(meta_, d, item)) ++values;
  EXPECT_EQ(values, 256);
  char text[64];
  ASSERT_EQ(sGetAttribString_META(meta_, item, hFindAttribute_META(meta_, "A255", cls_), text, sizeof text), 0);
  EXPECT_STREQ(text, "v255");
}

TEST_F(MetaCsvTest, AFailingValueEndsTheImportAndKeepsWhatCameBefore) {
  std::string file = Write({}, {{"Key", "Name", "Colour", "Width"},
                                {"A1", "first", "Red", "1"},
                                {"A2", "second", "Purple", "2"},
                                {"A3", "third", "Green", "3"}});
  EXPECT_EQ(sImportTableCSV_META(meta_, cls_, file.c_str()), 1);
  EXPECT_NE(Record(29907), nullptr);
  EXPECT_EQ(ItemTexts(), (Items{"A1: Name=first Colour=Red Width=1", "A2: Name=second"}));
  EXPECT_EQ(lCheckSanity_META(meta_), 0);
}

// Every refusal names the file and the class in its last record, above the
// record of its cause (when there is one).
TEST_F(MetaCsvTest, EveryRefusalNamesTheFile) {
  const std::vector<std::string> head = {"/ META TABLE EXPORT [QUARLEX]", "/ BASE_CLASS : Roads"};
  std::ofstream(Path("empty.csv")).close();
  std::ofstream(Path("header_only.csv"), std::ios::binary) << "/ META TABLE EXPORT [QUARLEX]\r\n";
  std::ofstream(Path("utf16.csv"), std::ios::binary) << std::string("\xFF\xFEK\0e\0y\0\r\0\n\0", 12);
  const struct {
    const char *what;
    std::string file;
    int16_t cause;  // the record of the cause, 0 when the import is the first to see it
  } cases[] = {
      {"a missing file", Path("missing.csv"), 0},
      {"an empty file", Path("empty.csv"), 0},
      {"an export header and nothing else", Path("header_only.csv"), 0},
      {"a text in an encoding the reader does not take", Path("utf16.csv"), 20107},
      {"another key than BASE_CLASS", Write({head[0], "/ BASE : Roads"}, {{"Key"}, {"A1"}}, "key.csv"), 29922},
      {"an attribute line naming no attribute",
       Write({head[0], head[1], "/Roads/Length : R8"}, {{"Key"}, {"A1"}}, "attribute.csv"), 29915},
      {"a value that does not convert", Write({}, {{"Key", "Colour"}, {"A1", "Purple"}}, "value.csv"), 29907},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(sDeleteAllItems_META(meta_, cls_), 0);
    ClearErr_AP(ap_);
    EXPECT_EQ(sImportTableCSV_META(meta_, cls_, c.file.c_str()), 1);
    EXPECT_EQ(LastError(), 29923);
    EXPECT_EQ(LastParm("%1"), c.file);
    EXPECT_EQ(LastParm("%2"), "Roads");
    if (c.cause) {
      EXPECT_NE(Record(c.cause), nullptr);
    }
    EXPECT_TRUE(ItemTexts().size() <= 1);
  }
  // The last refusal's message as the message file gives it.
  EXPECT_NE(LastMessage().find("\"" + std::end(cases)[-1].file + "\" could not be imported into the class \"Roads\""),
            std::string::npos)
      << LastMessage();
}

}  // namespace
