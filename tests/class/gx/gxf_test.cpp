// The compiled-file reader: opening, sections, languages, type maps and
// damaged files.
#include <cstring>
#include <string>
#include <vector>

#include "gx_fixture.h"

namespace {

// Holds one reader at a time and destroys the previous one on each Open. Open takes the name as
// given, so tests pass Path(...) themselves.
class GxfTest : public GxTest {
protected:
  void TearDown() override {
    if (gxf_) Destr_GXF(gxf_);
    GxTest::TearDown();
  }
  GXF *Open(const std::string &name) {
    if (gxf_) Destr_GXF(gxf_);
    gxf_ = hCreat_GXF(ap_, name.c_str());
    return gxf_;
  }
  // A section's block as bytes, with its count; the block is freed.
  std::string Section(int32_t kind, int32_t *count) {
    void *block = pGetSection_GXF(gxf_, kind, count);
    if (!block) return "<none>";
    std::string bytes(static_cast<const char *>(block), static_cast<size_t>(lSize_MP(hGethMP_AP(ap_), block)));
    Free_MP(hGethMP_AP(ap_), block);
    return bytes;
  }
  GXF *gxf_ = nullptr;
};

// A name with another extension opens the .gx file of the same base name, and szName_GXF reports
// the .gx name.
TEST_F(GxfTest, AnotherExtensionIsReadAsGx) {
  Assemble1("abc.gx", Script());
  ASSERT_NE(Open(Path("abc.txt")), nullptr);
  EXPECT_NE(std::string(szName_GXF(gxf_)).find("abc.gx"), std::string::npos);
  EXPECT_TRUE(Errors().empty());
}

// Version 1002 opens. Version 1003 is refused with 21001, the path as %1, and a message giving
// both versions.
TEST_F(GxfTest, VersionsUpTo1002AreRead) {
  Assemble({{"v2.gx", Script({}, R"("version":1002)")}, {"v3.gx", Script({}, R"("version":1003)")}});
  EXPECT_NE(Open(Path("v2.gx")), nullptr);
  EXPECT_EQ(Open(Path("v3.gx")), nullptr);
  ASSERT_EQ(LastError(), 21001);
  EXPECT_EQ(LastParm("%1"), Path("v3.gx"));
  const std::string message = LastMessage();
  EXPECT_NE(message.find("is a Version 1.003 GX file."), std::string::npos) << message;
  EXPECT_NE(message.find("only supports Version 1.002 GX files and below."), std::string::npos) << message;
}

// A wrong magic number or a file cut to 8 bytes gives 21000 with "Not a GX" as %2. A section count
// of 1000 or -1 gives 21002.
TEST_F(GxfTest, HeaderFailures) {
  struct Case {
    const char *members;
    int error;
    const char *parm2;
  } cases[] = {
      {R"("magic":1234,"sections":[])", 21000, "Not a GX"},
      {R"("sections":[],"truncate":8)", 21000, "Not a GX"},
      {R"("sections":[],"count":1000)", 21002, nullptr},
      {R"("sections":[],"count":-1)", 21002, nullptr},
  };
  for (const Case &c : cases) {
    // Every case rewrites the same file, and errors are cleared first so LastError belongs to that
    // case.
    Assemble1("bad.gx", c.members);
    ClearErr_AP(ap_);
    EXPECT_EQ(Open(Path("bad.gx")), nullptr) << c.members;
    EXPECT_EQ(LastError(), c.error) << c.members;
    if (c.parm2) {
      EXPECT_EQ(LastParm("%2"), c.parm2) << c.members;
    }
  }
  ClearErr_AP(ap_);
  EXPECT_EQ(Open(Path("missing.gx")), nullptr);
  EXPECT_EQ(LastError(), 12002);
  EXPECT_EQ(LastParm("%1"), Path("missing.gx"));
}

TEST_F(GxfTest, SectionsLoadAsTheirKindsSay) {
  Assemble1("s.gx", Script({
      {200, R"({"kind":200,"zero":100,"data":""})"},
      {302, R"({"kind":302,"elements":[],"pool":"41424300"})"},
      {300, R"({"kind":300,"elements":[[1,8,"first"],[0,0,"second"]]})"},
  }));
  ASSERT_NE(Open(Path("s.gx")), nullptr);
  int32_t count = -1;
  // A zero fill of 100 with no data yields a count of 100 and a block of 100 zero bytes.
  std::string data = Section(kData_GXF, &count);
  EXPECT_EQ(count, 100);
  EXPECT_EQ(data.substr(0, 100), std::string(100, '\0'));
  // An element section of no elements is its text pool alone.
  std::string statics = Section(kStatics_GXF, &count);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(statics.substr(0, 4), std::string("ABC\0", 4));
  // Name offsets become pointers into the block's own pool.
  auto *symbols = static_cast<GXFSYMBOL *>(pGetSection_GXF(gxf_, kSymbols_GXF, &count));
  ASSERT_NE(symbols, nullptr);
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(symbols[0].name, "first");
  EXPECT_EQ(symbols[0].type, 1);
  EXPECT_EQ(symbols[0].offset, 8);
  EXPECT_STREQ(symbols[1].name, "second");
  // The text pool follows straight after the two records, and the first name points at its start.
  // The names therefore live only as long as this one block.
  const auto *pool = reinterpret_cast<const char *>(symbols + 2);
  EXPECT_EQ(symbols[0].name, pool);
  Free_MP(hGethMP_AP(ap_), symbols);
  std::string title = Section(kName_GXF, &count);
  // The count of 10 is the title's length without its terminating zero, which the block still
  // holds.
  EXPECT_EQ(count, 10);
  EXPECT_EQ(title.substr(0, 11), std::string("Demo title\0", 11));
  // The code arrives in host order, the size in bytes.
  auto *code = static_cast<uint32_t *>(pGetSection_GXF(gxf_, kCode_GXF, &count));
  ASSERT_NE(code, nullptr);
  // The count is in bytes, so 20 means five code words.
  EXPECT_EQ(count, 20);
  EXPECT_EQ(code[0], 0x0003040Bu);
  EXPECT_EQ(code[1], 8u);
  Free_MP(hGethMP_AP(ap_), code);
  EXPECT_EQ(lStaticDataSize_GXF(gxf_), 0);
}

TEST_F(GxfTest, SizeLimitIsTakenOnTheFileForm) {
  // The limit applies to the zero fill plus the data. limit.gx has 16777216 + 0, which loads.
  // over.gx has 16777213 + 4 = 16777217, one byte over, which is refused.
  Assemble({{"limit.gx", Script({{200, R"({"kind":200,"zero":16777216,"data":""})"}})},
            {"over.gx", Script({{200, R"({"kind":200,"zero":16777213,"data":"00000000"})"}})}});
  ASSERT_NE(Open(Path("limit.gx")), nullptr);
  int32_t count = 0;
  void *block = pGetSection_GXF(gxf_, kData_GXF, &count);
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(count, 16777216);
  if (block) Free_MP(hGethMP_AP(ap_), block);
  ASSERT_NE(Open(Path("over.gx")), nullptr);
  // On failure the count is set to 0 and the error carries the section kind and the memory reason.
  EXPECT_EQ(pGetSection_GXF(gxf_, kData_GXF, &count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(LastError(), 21002);
  EXPECT_EQ(LastParm("%1"), "200");
  EXPECT_EQ(LastParm("%3"), "it requires too much memory to load.");
}

TEST_F(GxfTest, ElementsThatDoNotFitFailBeforeAnyBlock) {
  // An element count of 2147483647 cannot fit in a section, and the read refuses it before
  // allocating anything, so the live-block count stays the same.
  Assemble1("c.gx", Script({{300, R"({"kind":300,"elements":[[0,0,"a"]],"count":2147483647})"}}));
  ASSERT_NE(Open(Path("c.gx")), nullptr);
  const long before = LiveBlocks();
  // The count starts at 5 to show that the failed read resets it to 0.
  int32_t count = 5;
  EXPECT_EQ(pGetSection_GXF(gxf_, kSymbols_GXF, &count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(Errors(), std::vector<int>{21002});
  EXPECT_EQ(LastParm("%1"), "300");
  EXPECT_EQ(LastParm("%2"), szName_GXF(gxf_));
  EXPECT_EQ(LastParm("%3"), "Corrupted Section");
  EXPECT_EQ(LiveBlocks(), before);
  const std::string message = LastMessage();
  // The message is built from %1 (the section kind), %2 (the file name) and %3 (the reason).
  EXPECT_EQ(message, "Error loading the section 300 in the " + std::string(szName_GXF(gxf_)) +
                         " file because Corrupted Section..");
}

TEST_F(GxfTest, MissingSectionsAreNamed) {
  // Sections 101 and 102 are dropped. The default script also has no lookup or resource section.
  Assemble1("m.gx", Script({{101, ""}, {102, ""}}));
  ASSERT_NE(Open(Path("m.gx")), nullptr);
  struct Case {
    int32_t kind;
    const char *text;
  } cases[] = {{kDescription_GXF, "Unable to find the decription section."},
               {kVersion_GXF, "Unable to find the version section."},
               {kLookup_GXF, "Unable to find the lockup table."},
               {kResources_GXF, "Unable to find the resource list."}};
  for (const Case &c : cases) {
    ClearErr_AP(ap_);
    // For each missing kind, sHasSection_GXF gives 0 and pFindSectionGXF gives null, and each
    // raises 21026 with a message naming the kind.
    EXPECT_EQ(sHasSection_GXF(gxf_, c.kind), 0);
    EXPECT_EQ(pFindSectionGXF(gxf_, c.kind), nullptr);
    EXPECT_EQ(LastError(), 21026);
    EXPECT_EQ(LastMessage(), c.text);
  }
  EXPECT_EQ(sHasSection_GXF(gxf_, kName_GXF), 1);
}

TEST_F(GxfTest, LanguagesReplaceOnlyTheirSections) {
  Assemble1("l.gx", Script({}, R"("languages":[
      {"language":9,"section":{"kind":200,"zero":0,"data":"0900000009000000"}},
      {"language":7,"section":{"kind":100,"text":"Titel"}}])"));
  ASSERT_NE(Open(Path("l.gx")), nullptr);
  int32_t count = 0;
  // The file's own data begins with the words 1 and 2.
  const std::string own = Section(kData_GXF, &count).substr(0, 8);
  EXPECT_EQ(own, std::string("\1\0\0\0\2\0\0\0", 8));
  struct Case {
    int32_t language;
    std::string data;
    std::string title;
  } cases[] = {
      {-1, own, "Demo title"},
      {9, std::string("\x09\0\0\0\x09\0\0\0", 8), "Demo title"},
      {7, own, "Titel"},
      {3, own, "Demo title"},
  };
  // Setting any language returns 0, including 3, which has no sections. A language replaces only
  // the sections it lists: 9 replaces the data, 7 the title, and -1 or 3 neither.
  for (const Case &c : cases) {
    EXPECT_EQ(sSetLanguage_GXF(gxf_, c.language), 0);
    EXPECT_EQ(Section(kData_GXF, &count).substr(0, 8), c.data) << c.language;
    // c_str cuts the title at its first zero, since the block may hold bytes after it.
    EXPECT_EQ(std::string(Section(kName_GXF, &count).c_str()), c.title) << c.language;
  }
}

TEST_F(GxfTest, ChangeDataLeavesTheDataAsLoaded) {
  std::vector<uint8_t> data = {1, 2, 3, 4, 0xFF, 0x80, 0, 7};
  const std::vector<uint8_t> kept = data;
  std::vector<uint8_t> map(data.size() + 8, 0x12);
  // The map is 8 bytes longer than the data, as in the other maps. After the call returns 0, the
  // data still equals its copy.
  EXPECT_EQ(sChangeDataNtoH_GXF(map.data(), data.data(), static_cast<int32_t>(data.size())), 0);
  EXPECT_EQ(data, kept);
}

TEST_F(GxfTest, DamagedFilesGiveTheirRecords) {
  // One damage a row: each file refuses with the record named, never a
  // read outside a block.
  struct Case {
    // For 21002 cases %1 is the section kind. For 21032 and 21026 cases it is the name of a table
    // or section, compared as given.
    const char *what;
    std::map<int, std::string> sections;
    int error;
    const char *parm1;
  } cases[] = {
      {"section past the end", {{201, R"({"kind":201,"code":[[0,[],1]],"size":100000})"}}, 21002, "201"},
      {"negative position", {{201, R"({"kind":201,"code":[[0,[],1]],"position":-8})"}}, 21002, "201"},
      {"negative size", {{204, R"({"kind":204,"elements":[["lib"]],"size":-4})"}}, 21002, "204"},
      {"negative zero fill", {{200, R"({"kind":200,"zero":-5,"data":"01000000"})"}}, 21002, "200"},
      {"data segment without its word", {{200, R"({"kind":200,"body":"0100"})"}}, 21002, "200"},
      {"negative element count", {{300, R"({"kind":300,"elements":[],"count":-1})"}}, 21002, "300"},
      {"name outside the pool", {{202, R"({"kind":202,"elements":[[500,0,2]],"pool":"6100"})"}}, 21002, "202"},
      {"negative name offset", {{202, R"({"kind":202,"elements":[[-1,0,2]],"pool":"6100"})"}}, 21002, "202"},
      {"unterminated name", {{204, R"({"kind":204,"body":"0100000000000000616263"})"}}, 21002, "204"},
      {"bad module index", {{202, R"({"kind":202,"elements":[["iAdd_LIB",3,2]]})"}}, 21002, "202"},
      {"odd code size", {{201, R"({"kind":201,"body":"0001000000"})"}}, 21002, "201"},
      {"zero-size instruction", {{201, R"({"kind":201,"words":[11]})"}}, 21002, "201"},
      {"instruction past the code", {{201, R"({"kind":201,"words":[1035,8,0]})"}}, 21002, "201"},
      {"short instruction", {{201, R"({"kind":201,"words":[523,8]})"}}, 21002, "201"},
      {"unknown opcode", {{201, R"({"kind":201,"code":[[32,[1,2,3],1]]})"}}, 21002, "201"},
      {"static outside the data", {{302, R"({"kind":302,"elements":[[0,16]]})"}}, 21032, "symbol table"},
      {"symbol outside the data", {{300, R"({"kind":300,"elements":[[0,-4,"a"]]})"}}, 21032, "static name table"},
      {"operand outside the data", {{201, R"({"kind":201,"code":[[11,[13,0,4],1]]})"}}, 21032,
       "temporary data section"},
      {"lookup run past the data", {{205, R"({"kind":205,"elements":[[8,24]]})"}}, 21032, "LUT table"},
      {"lookup outside the data", {{205, R"({"kind":205,"elements":[[16,3]]})"}}, 21032, "LUT table"},
      {"missing data segment", {{200, ""}}, 21026, "data segment"},
  };
  // WarmUp runs once. The live-block count is then taken per case, so a leak shows on the case
  // that made it.
  WarmUp();
  for (const Case &c : cases) {
    Assemble1("bad.gx", Script(c.sections));
    ClearErr_AP(ap_);
    const long before = LiveBlocks();
    GX *gx = hCreat_GX(gxp_, Path("bad.gx").c_str());
    EXPECT_EQ(gx, nullptr) << c.what;
    // If a damaged file still loads, it is destroyed so the next case starts from the same block
    // count.
    if (gx) Destr_GX(gx);
    EXPECT_EQ(LastError(), c.error) << c.what;
    EXPECT_EQ(LastParm("%1"), c.parm1) << c.what;
    if (c.error == 21002) {
      EXPECT_EQ(LastParm("%3"), "Corrupted Section") << c.what;
    }
    EXPECT_EQ(LiveBlocks(), before) << c.what;
  }
}

// ---------------------------------------------------------------- type maps

std::vector<uint8_t> Map(int32_t size) { return std::vector<uint8_t>(static_cast<size_t>(size) + 8, 0xEE); }

TEST_F(GxfTest, TypeMapFromTablesAndCode) {
  // Statics at 0 (int) and 4 (real), a symbol at 12 (int): the declared
  // limit is 12.  The code marks 16 (int), 20 (real), 28 (unknown, decided
  // by the real at 32), 32 (real) and 40 (unknown, at the data's end).
  const std::vector<GXFSTATIC> statics = {{0, 0}, {1, 4}};
  const std::vector<GXFSYMBOL> symbols = {{3, 12, "s"}};
  const std::vector<uint32_t> code = {
      0x00010409, 16, 16, 12,          // int: 16 = 16 op 12 (12 is below the limit: not marked)
      0x0001048B, 20, 32, 20,          // real: 20, 32
      0x00010504, 0, 28, 40, 0x40000000 | 12,  // call: result 28 (int), arguments 40 and 12 unknown
      0x00010100,
  };
  // The argument at 40 ends exactly at the data's end of 44, which leaves 4 bytes, so it is taken
  // as an int.
  const int32_t size = 44;
  std::vector<uint8_t> map = Map(size);
  ASSERT_EQ(sFillLUT_GXF(ap_, map.data(), size, statics.data(), 2, symbols.data(), 1,
                         reinterpret_cast<const uint8_t *>(code.data()), static_cast<int32_t>(code.size() * 4)),
            0);
  std::vector<uint8_t> expected(size + 8, 0);
  expected[0] = 0x02;
  expected[4] = 0x04;
  expected[12] = 0x12;
  expected[16] = 0x12;
  expected[20] = 0x14;
  expected[28] = 0x12;
  expected[32] = 0x14;
  expected[40] = 0x12;
  // Comparing against zeros shows that sFillLUT_GXF clears the 8 bytes past the size as well.
  EXPECT_EQ(map, expected);
}

TEST_F(GxfTest, UnknownWidths) {
  // A call marks its result as an int and its argument as unknown; the
  // argument's width is decided by the data's end or by the typed byte 4 or
  // 8 bytes further on.
  struct Case {
    int32_t size;
    uint32_t result, argument;
    uint8_t expected;  // at the argument; 0: the width cannot be decided
  } cases[] = {
      {8, 0, 4, 0x12},   // ends 4 bytes on, at the data's end
      {12, 0, 4, 0x14},  // ends 8 bytes on, at the data's end
      {24, 8, 4, 0x12},  // a value starts 4 bytes on
      {24, 12, 4, 0x14}, // a value starts 8 bytes on
      {24, 20, 4, 0},
  };
  for (const Case &c : cases) {
    // The instruction has a header, a word of 0, the result and the argument, with a closing
    // header word after it, for 20 bytes in all. Worked cases: with size 8 the argument at 4 ends
    // at 8, giving an int; with size 12 it ends at 12, giving a real; a result at 8 gives an int
    // and a result at 12 gives a real.
    const std::vector<uint32_t> code = {0x00000404, 0, c.result, c.argument, 0x00000100};
    std::vector<uint8_t> map = Map(c.size);
    ClearErr_AP(ap_);
    const int16_t status = sFillLUT_GXF(ap_, map.data(), c.size, nullptr, 0, nullptr, 0,
                                        reinterpret_cast<const uint8_t *>(code.data()), 20);
    // With size 24 and the result at 20, nothing starts at 8 or 12 and 4 is not 4 or 8 bytes
    // before 24. The width stays undecided, so the fill returns 1 with 21032.
    if (c.expected == 0) {
      EXPECT_EQ(status, 1) << c.size;
      EXPECT_EQ(LastError(), 21032);
      EXPECT_EQ(LastMessage(), "Bad offset into the data segment from unkown GXLUT.  Possible corrupt GX.");
    } else {
      EXPECT_EQ(status, 0) << c.size << " " << c.result;
      EXPECT_EQ(map[c.argument], c.expected) << c.size << " " << c.result;
    }
  }
}

TEST_F(GxfTest, TypeMapFromALookupTable) {
  const std::vector<GXFLOOKUP> lookup = {
      {0, 0 | (3 << 3)},  // three ints from 0
      {12, 1 | (2 << 3)}, // two reals from 12
      {28, 3 | (9 << 3)}, // a handle: once, whatever the repeat
      {32, 2},            // a text: no width
      {36, 1},            // a real, repeat 0: once
  };
  std::vector<uint8_t> map = Map(44);
  ASSERT_EQ(sFillLUT2_GXF(ap_, map.data(), 44, lookup.data(), static_cast<int32_t>(lookup.size())), 0);
  std::vector<uint8_t> expected(44, 0);
  // Three ints from 0 land 4 bytes apart at 0, 4 and 8. Two reals from 12 land 8 bytes apart at 12
  // and 20. The handle at 28 is marked like an int.
  for (int at : {0, 4, 8, 28}) expected[at] = 0x12;
  for (int at : {12, 20, 36}) expected[at] = 0x14;
  EXPECT_EQ(std::vector<uint8_t>(map.begin(), map.begin() + 44), expected);
  // Unlike sFillLUT_GXF, the table fill leaves the 8 bytes past the size as they were.
  EXPECT_EQ(std::vector<uint8_t>(map.begin() + 44, map.end()), std::vector<uint8_t>(8, 0xEE));
}

}  // namespace

namespace {

using GxfDeathTest = GxfTest;

TEST_F(GxfDeathTest, KindsNeverAskedForAreFatal) {
  Assemble1("s.gx", Script());
  ASSERT_NE(Open(Path("s.gx")), nullptr);
  uint8_t byte = 0;
  // The unused kind, resource data, languages, a zero-size data change and null names each end the
  // process with exit code 1.
  EXPECT_EXIT(pFindSectionGXF(gxf_, kUnused_GXF), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(pGetSection_GXF(gxf_, kResourceData_GXF, nullptr), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(pGetSection_GXF(gxf_, kLanguages_GXF, nullptr), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(sChangeDataNtoH_GXF(&byte, &byte, 0), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(hCreat_GXF(ap_, nullptr), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(hCreat_GXP(ap_, nullptr), testing::ExitedWithCode(1), "");
}

}  // namespace
