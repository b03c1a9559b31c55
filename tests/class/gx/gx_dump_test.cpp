// The debug listing: instruction lines, call texts and variable lists,
// appended only while they fit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gx/gx.h"

namespace {

// A program object made by hand around a data segment and its tables.
class Script {
public:
  // The data segment is 2044 zeroed bytes, so every byte not written below reads as zero.
  Script() : data_(2044, 0) {
    PutInt(0, 42);
    PutInt(4, 24);  // the offset of "label", read through indirect words
    PutReal(8, 2.5);
    PutInt(16, 7);
    std::memcpy(&data_[24], "hi", 3);
    PutReal(28, 1e308);
    PutInt(36, 5);
    // The variable listing shows only 1021 of these characters.
    std::memset(&data_[40], 'x', 2000);  // a text of 2000 characters, terminated at 2040
    // No terminator fits here: the three bytes end exactly at the data's end, and the listing
    // still shows "abc".
    std::memcpy(&data_[2041], "abc", 3); // a text the data segment's end cuts
    // The first field picks the format the listings expect: 0 prints an integer, 1 a real with %f,
    // 2 quoted text, 3 the integer in brackets, 5 no value. "ind" has the flag 0x40000000, so its
    // text is read through the word at 4, which holds 24, and shows "hi".
    symbols_ = {{0, 0, "count"},  {1, 8, "ratio"},  {3, 16, "obj"},  {2, 24, "label"},
                {1, 28, "big"},   {2, 40, "long"},  {2, 2041, "tail"}, {2, 0x40000004, "ind"},
                {5, 0, "odd"}};
    // Statics name offsets 36 and 4. A static's value is dumped without a name, and at 4 it
    // outranks "ind", whose offset is 4 once its flag bit is dropped.
    statics_ = {{0, 36}, {0, 4}};
    // Zeroing the whole object leaves every field not set below at zero.
    std::memset(&gx_, 0, sizeof gx_);
    gx_.pData = data_.data();
    gx_.lDataSize = static_cast<int32_t>(data_.size());
    gx_.pSymbols = symbols_.data();
    gx_.lSymbols = static_cast<int32_t>(symbols_.size());
    gx_.pStatics = statics_.data();
    gx_.lStatics = static_cast<int32_t>(statics_.size());
    gx_.tag = kTag_GX;
  }
  GX *gx() { return &gx_; }
  std::vector<GXFSYMBOL> &symbols() { return symbols_; }
  // Assigning through symbols() can reallocate the vector, so the pointer and count held in the
  // object must be reloaded before the next dump.
  void Refresh() {
    gx_.pSymbols = symbols_.data();
    gx_.lSymbols = static_cast<int32_t>(symbols_.size());
  }

private:
  // memcpy lets values go to offsets such as 28 that are not aligned for their type.
  void PutInt(size_t at, int32_t v) { std::memcpy(&data_[at], &v, 4); }
  void PutReal(size_t at, double v) { std::memcpy(&data_[at], &v, 8); }
  std::vector<uint8_t> data_;
  std::vector<GXFSYMBOL> symbols_;
  std::vector<GXFSTATIC> statics_;
  GX gx_;
};

// A report buffer of the given room, with a guard after it.
class Report {
public:
  // The buffer holds room bytes plus 16 guard bytes of '#'. The dump functions advance the cursor
  // and lower the room through the pointers handed out below.
  explicit Report(int32_t room) : bytes_(static_cast<size_t>(room) + 16, '#'), cursor_(bytes_.data()), room_(room) {}
  char **cursor() { return &cursor_; }
  int32_t *room() { return &room_; }
  int32_t left() const { return room_; }
  std::string text() const { return std::string(bytes_.data(), static_cast<size_t>(cursor_ - bytes_.data())); }
  // Any write past the given room would overwrite these last 16 bytes.
  bool guardIntact() const { return bytes_.substr(bytes_.size() - 16) == std::string(16, '#'); }

private:
  std::string bytes_;
  char *cursor_;
  int32_t room_;
};

// Formats with %f as the listings do. 1e308 gives 309 integer digits plus ".000000", which fits in
// 512 bytes.
std::string F(double value) {
  char text[512];
  std::snprintf(text, sizeof text, "%f", value);
  return text;
}

TEST(GxDump, InstructionLines) {
  struct Case {
    GXINSTRREC record;
    const char *expected;
  } cases[] = {
      {{"demo.gx", 11, 42}, "demo.gx(line=42 opcode=11)\n"},
      {{"x.gx", -117, 65535}, "x.gx(line=65535 opcode=-117)\n"},
      {{nullptr, 1, 1}, ""},
  };
  for (const Case &c : cases) {
    Report report(100);
    DumpInstr_GX(&c.record, report.cursor(), report.room());
    EXPECT_EQ(report.text(), c.expected);
    // The room drops by the text's length alone: 100 - 27 = 73 for the first case, and nothing for
    // the null name.
    EXPECT_EQ(report.left(), 100 - static_cast<int32_t>(std::strlen(c.expected)));
  }
  Report report(10);
  DumpInstr_GX(nullptr, report.cursor(), report.room());
  EXPECT_EQ(report.text(), "");
}

TEST(GxDump, APieceTooLongIsDroppedAndALaterOneKept) {
  Report report(30);
  const GXINSTRREC longer = {"a_rather_long_name.gx", 11, 42};
  const GXINSTRREC shorter = {"a.gx", 0, 1};
  // The 41-character line does not fit in 30, so nothing of it is written and the room stays 30.
  DumpInstr_GX(&longer, report.cursor(), report.room());
  EXPECT_EQ(report.left(), 30);
  DumpInstr_GX(&shorter, report.cursor(), report.room());
  EXPECT_EQ(report.text(), "a.gx(line=1 opcode=0)\n");
  // The shorter line takes 22 characters, leaving 30 - 22 = 8.
  EXPECT_EQ(report.left(), 8);
  EXPECT_TRUE(report.guardIntact());
}

TEST(GxDump, CallTexts) {
  Script script;
  // Not a variable; indirect through the word at 4 to "label"; a static; a real.
  const int32_t args[] = {100, 0x40000004, 36, 8, 28};
  struct Case {
    GXCALLREC call;
    std::string expected;
  } cases[] = {
      {{script.gx(), "iAdd_LIB", args, 4}, " Function = iAdd_LIB(,label=\"hi\",5,ratio=2.500000)"},
      {{script.gx(), "iBig_LIB", args + 4, 1}, " Function = iBig_LIB(big=" + F(1e308) + ")"},
      {{script.gx(), "iNone_LIB", args, 0}, " Function = iNone_LIB()"},
      {{script.gx(), nullptr, args, 4}, " Function = (none)"},
  };
  for (const Case &c : cases) {
    Report report(1000);
    DumpCall_GX(&c.call, report.cursor(), report.room());
    EXPECT_EQ(report.text(), c.expected);
  }
  Report report(1000);
  DumpCall_GX(nullptr, report.cursor(), report.room());
  EXPECT_EQ(report.text(), " Function = (none)");
  // Room for the head only: the later pieces that fit are kept.
  Report tight(30);
  // The 21-character head fits. ",label=\"hi\"" would reach 32 and ",ratio=2.500000" would reach
  // 38, so both are dropped. ",5" and ")" fit, ending the text at 24 characters.
  DumpCall_GX(&cases[0].call, tight.cursor(), tight.room());
  EXPECT_EQ(tight.text(), " Function = iAdd_LIB(,5)");
  EXPECT_TRUE(tight.guardIntact());
}

TEST(GxDump, FindingVariables) {
  Script script;
  GXCALLREC call = {script.gx(), "f", nullptr, 0};
  char name[256];
  // Offset 36 is a static: it is found with result 0 and an empty name. Offset 12 matches nothing,
  // gives -1 and also clears the name.
  EXPECT_EQ(lFindVariable_GX(&call, 36, name), 0);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(lFindVariable_GX(&call, 8, name), 1);
  EXPECT_STREQ(name, "ratio");
  EXPECT_EQ(lFindVariable_GX(&call, 0x80000000 | 8, name), 1);  // flag bits are not part of the offset
  EXPECT_EQ(lFindVariable_GX(&call, 12, name), -1);
  EXPECT_STREQ(name, "");
  // A static wins over a symbol at the same offset.
  EXPECT_EQ(lFindVariable_GX(&call, 4, name), 0);
  EXPECT_STREQ(name, "");
}

TEST(GxDump, VariableLists) {
  Script script;
  Report report(8000);
  DumpVars_GX(script.gx(), report.cursor(), report.room());
  const std::string expected = "\n Variables = \n"
                               "     count = 42\n"
                               "     ratio = 2.500000\n"
                               "     obj = [7]\n"
                               "     label = \"hi\"\n"
                               "     big = " + F(1e308) + "\n"
                               "     long = \"" + std::string(1021, 'x') + "\"\n"
                               "     tail = \"abc\"\n"
                               "     ind = \"hi\"\n"
                               "     odd = \n";
  EXPECT_EQ(report.text(), expected);
  EXPECT_TRUE(report.guardIntact());

  Report none(100);
  // A null program object writes nothing, not even the heading.
  DumpVars_GX(nullptr, none.cursor(), none.room());
  EXPECT_EQ(none.text(), "");
}

TEST(GxDump, ALineTooLongIsCutWithoutItsEnd) {
  Script script;
  const std::string name(2100, 'n');
  script.symbols() = {{0, 0, name.c_str()}, {0, 0, "after"}};
  script.Refresh();
  Report report(4000);
  DumpVars_GX(script.gx(), report.cursor(), report.room());
  const std::string head = "\n Variables = \n";
  const std::string text = report.text();
  ASSERT_GE(text.size(), head.size() + 2047);
  // The over-long line is cut at 2047 characters, 5 spaces plus 2042 of the name. It loses " = 42"
  // and its newline, so the next entry follows directly.
  EXPECT_EQ(text.substr(head.size(), 2047), "     " + std::string(2042, 'n'));
  EXPECT_EQ(text.substr(head.size() + 2047), "     after = 42\n");
}

TEST(GxDump, OffsetsOutsideTheDataAreNotRead) {
  Script script;
  // Each value would reach past the 2044 bytes. An integer at 2042 needs bytes up to 2045, a real
  // at 2040 up to 2047, 5000 lies outside, and the pointer word at 2043 itself straddles the end.
  // Each shows an empty value.
  script.symbols() = {{0, 2042, "edge"}, {1, 2040, "late"}, {2, 5000, "far"}, {0, 0x40000000 | 2043, "ptr"}};
  script.Refresh();
  Report report(1000);
  DumpVars_GX(script.gx(), report.cursor(), report.room());
  EXPECT_EQ(report.text(), "\n Variables = \n     edge = \n     late = \n     far = \n     ptr = \n");
}

}  // namespace
