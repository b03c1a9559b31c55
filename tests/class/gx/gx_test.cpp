// The program object: loading, binding, languages, texts and clean-up.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gx_fixture.h"

namespace {

using gxtest::Fn;

// Holds at most one program object at a time. Load destroys the previous object before creating
// the next, and TearDown destroys the last one, so no test leaves an object behind.
class GxLoadTest : public GxTest {
protected:
  void TearDown() override {
    if (gx_) Destr_GX(gx_);
    GxTest::TearDown();
  }
  // Resolves the name under the test directory with Path. On a failed create gx_ becomes null, so
  // later destroys skip it.
  GX *Load(const std::string &name) {
    if (gx_) Destr_GX(gx_);
    gx_ = hCreat_GX(gxp_, Path(name).c_str());
    return gx_;
  }
  // Copies exactly n bytes, so blocks with embedded zero bytes compare whole and a failing check
  // prints both sides.
  static std::string Bytes(const void *p, size_t n) { return std::string(static_cast<const char *>(p), n); }
  GX *gx_ = nullptr;
};

// The function list resolves each entry in the module its index names. Index 0 is lib and index 1
// is app, so iAdd_LIB and iUnder_LIB bind to the library functions and AppFunc binds to the
// application one.
TEST_F(GxLoadTest, AScriptLoadsBoundWithItsTypeMap) {
  Assemble1("s.gx", Script({{202, R"({"kind":202,"elements":[["iAdd_LIB",0,2],["iUnder_LIB",0,1],["AppFunc",1,0]]})"},
                            {204, R"({"kind":204,"elements":[["lib"],["app"]]})"}}));
  ASSERT_NE(Load("s.gx"), nullptr) << LastMessage();
  EXPECT_TRUE(Errors().empty());
  // Five code words make 20 bytes. The data segment is 16 bytes and begins with the words 1 and 2.
  EXPECT_EQ(gx_->lCodeSize, 20);
  EXPECT_EQ(gx_->lDataSize, 16);
  EXPECT_EQ(Bytes(gx_->pData, 16), Bytes("\1\0\0\0\2\0\0\0\0\0\0\0\0\0\0\0", 16));
  ASSERT_EQ(gx_->lFuncs, 3);
  EXPECT_STREQ(gx_->pFuncList[1].name, "iUnder_LIB");
  EXPECT_EQ(gx_->pFuncList[0].descriptor, 2);
  EXPECT_EQ(gx_->ppfnFuncs[0], Fn(gxtest::LibAdd));
  EXPECT_EQ(gx_->ppfnFuncs[1], Fn(gxtest::LibUnder));
  EXPECT_EQ(gx_->ppfnFuncs[2], Fn(gxtest::AppFunc));
  ASSERT_EQ(gx_->lSymbols, 2);
  EXPECT_STREQ(gx_->pSymbols[1].name, "b");
  EXPECT_EQ(gx_->lStatics, 0);
  // This script has no lookup section, so the type map comes from the symbols and the code instead
  // of a table.
  EXPECT_EQ(gx_->pLookup, nullptr);
  EXPECT_EQ(gx_->lLookup, 0);
  // Symbols at 0 and 4, the sum at 8 marked by the code, the rest bytes.
  const std::vector<uint8_t> types(gx_->pbTypes, gx_->pbTypes + 24);
  // The map is 24 bytes for 16 data bytes, so it runs 8 bytes past the data, and those bytes stay
  // zero here.
  std::vector<uint8_t> expected(24, 0);
  expected[0] = expected[4] = expected[8] = 0x12;
  EXPECT_EQ(types, expected);
  EXPECT_EQ(gx_->tag, kTag_GX);
}

TEST_F(GxLoadTest, ALookupTableAloneMakesTheTypeMap) {
  // The code marks offset 8 as an int; the lookup table says a real at 8.
  Assemble1("l.gx", Script({{205, R"({"kind":205,"elements":[[8,1],[0,16]]})"}}));
  ASSERT_NE(Load("l.gx"), nullptr) << LastMessage();
  // The element [0,16] is a word of type 0 with repeat 2 (16 is 0 | 2 << 3), which marks ints at 0
  // and 4. The element [8,1] is type 1 with repeat 0, which marks one real at 8.
  ASSERT_EQ(gx_->lLookup, 2);
  std::vector<uint8_t> expected(16, 0);
  expected[0] = expected[4] = 0x12;
  expected[8] = 0x14;
  EXPECT_EQ(std::vector<uint8_t>(gx_->pbTypes, gx_->pbTypes + 16), expected);
}

TEST_F(GxLoadTest, TheLanguagesDataSegmentWins) {
  // Language 9 replaces the data, the code and the function list; the code
  // and the functions were read before the language was chosen.
  Assemble1("lang.gx", Script({}, R"("languages":[
      {"language":9,"section":{"kind":200,"zero":4,"data":"0900000009000000AABBCCDD"}},
      {"language":9,"section":{"kind":201,"code":[[0,[],9]]}},
      {"language":9,"section":{"kind":202,"elements":[["Missing_LIB",0,0]]}}])"));
  // The language is chosen on the application before the load, so the reader takes language 9's
  // sections.
  ap_->language = 9;
  ASSERT_NE(Load("lang.gx"), nullptr) << LastMessage();
  // The language's 12 data bytes plus its zero fill of 4 give 16, with the fill after the data.
  EXPECT_EQ(gx_->lDataSize, 16);
  EXPECT_EQ(Bytes(gx_->pData, 16), Bytes("\x09\0\0\0\x09\0\0\0\xAA\xBB\xCC\xDD\0\0\0\0", 16));
  // Binding succeeded, so Missing_LIB from the language's function list was never looked up.
  EXPECT_EQ(gx_->lCodeSize, 20);
  EXPECT_STREQ(gx_->pFuncList[0].name, "iAdd_LIB");
  EXPECT_EQ(gx_->ppfnFuncs[0], Fn(gxtest::LibAdd));
  // Language -1 selects no language, and a second load of the same file gets its own data words 1
  // and 2 back.
  ap_->language = -1;
  ASSERT_NE(Load("lang.gx"), nullptr);
  EXPECT_EQ(Bytes(gx_->pData, 8), Bytes("\1\0\0\0\2\0\0\0", 8));
}

TEST_F(GxLoadTest, AFailedBindFreesEveryBlockOnce) {
  Assemble1("f.gx", Script({{202, R"({"kind":202,"elements":[["iAdd_LIB",0,2],["Missing_LIB",0,0]]})"}}));
  WarmUp();
  // The live-block count is taken after WarmUp. An equal count after the failed load shows that
  // the load left none of its own blocks allocated.
  const long before = LiveBlocks();
  EXPECT_EQ(Load("f.gx"), nullptr);
  EXPECT_EQ(Errors(), std::vector<int>{20004});
  // Error 20004 names both the function that could not be found and the module that was searched.
  EXPECT_EQ(LastMessage(), "Unable to locate the Missing_LIB function in the lib dynamic object.");
  EXPECT_EQ(LiveBlocks(), before);
}

// A missing function of the app module leaves a null entry and raises no error, while a missing
// lib function fails the load (see the test above).
TEST_F(GxLoadTest, AMissingFunctionOfTheApplicationStillLoads) {
  Assemble1("a.gx", Script({{202, R"({"kind":202,"elements":[["NoSuch",0,0]]})"},
                            {204, R"({"kind":204,"elements":[["app"]]})"}}));
  ASSERT_NE(Load("a.gx"), nullptr);
  EXPECT_EQ(gx_->ppfnFuncs[0], nullptr);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(GxLoadTest, TextsAreReadOnRequest) {
  // Passing an empty body for kind 100 leaves untitled.gx without its name section.
  Assemble({{"t.gx", Script()}, {"untitled.gx", Script({{100, ""}})}});
  ASSERT_NE(Load("t.gx"), nullptr);
  // The title is not read at load time; kinds 0 to 2 are read when first asked for.
  EXPECT_EQ(gx_->pszTitle, nullptr);
  EXPECT_STREQ(szName_GX(gx_, 0), "Demo title");
  EXPECT_STREQ(szName_GX(gx_, 1), "Demo description");
  EXPECT_STREQ(szName_GX(gx_, 2), "1.0");
  const char *title = szName_GX(gx_, 0);
  // A second request returns the same pointer, so a text is kept after its first read.
  EXPECT_EQ(szName_GX(gx_, 0), title);
  EXPECT_NE(std::string(szName_GX(gx_, 3)).find("t.gx"), std::string::npos);

  ASSERT_NE(Load("untitled.gx"), nullptr);
  // Nothing is kept for a missing section, so each request fails again and adds one more 21026
  // error.
  for (int i = 1; i <= 2; ++i) {
    EXPECT_EQ(szName_GX(gx_, 0), nullptr);
    EXPECT_EQ(Errors(), std::vector<int>(static_cast<size_t>(i), 21026));
    EXPECT_EQ(LastMessage(), "Unable to find the name section.");
  }
  EXPECT_STREQ(szName_GX(gx_, 1), "Demo description");
}

TEST_F(GxLoadTest, AMissingFileIsNamedAsGiven) {
  EXPECT_EQ(Load("nothing.gx"), nullptr);
  EXPECT_EQ(Errors(), std::vector<int>{12002});
  EXPECT_EQ(LastParm("%1"), Path("nothing.gx"));
}

TEST_F(GxLoadTest, AnEmptyDataSegmentLoads) {
  Assemble1("e.gx", Script({{200, R"({"kind":200,"zero":0,"data":""})"},
                            {201, R"({"kind":201,"code":[[0,[],1]]})"},
                            {300, R"({"kind":300,"elements":[]})"}}));
  ASSERT_NE(Load("e.gx"), nullptr) << LastMessage();
  EXPECT_EQ(gx_->lDataSize, 0);
}

TEST_F(GxLoadTest, TheFuzzSeedsLoad) {
  // The harness's seeds are valid scripts, so that fuzzing starts from
  // files that reach every step of the load.
  int seeds = 0;
  // Each seed is copied into the test directory because Load resolves names through Path.
  for (const auto &entry : std::filesystem::directory_iterator(ZOV_GX_SEEDS)) {
    ++seeds;
    std::filesystem::copy_file(entry.path(), Path(entry.path().filename().string()));
    // Errors are cleared for each seed, so LastMessage reports only the seed that failed.
    ClearErr_AP(ap_);
    ASSERT_NE(Load(entry.path().filename().string()), nullptr) << entry.path() << " " << LastMessage();
    // Every text kind from 0 to 3 is read for each seed. The results are not checked.
    for (int16_t kind = 0; kind <= 3; ++kind) szName_GX(gx_, kind);
  }
  // At least four seeds are required, so an empty seed directory fails the test.
  EXPECT_GE(seeds, 4);
}

using GxLoadDeathTest = GxLoadTest;

// A text kind of 4, a null path and a destroy of an object without kTag_GX each end the process
// with exit code 1.
TEST_F(GxLoadDeathTest, BrokenPreconditionsAreFatal) {
  Assemble1("s.gx", Script());
  ASSERT_NE(Load("s.gx"), nullptr);
  EXPECT_EXIT(szName_GX(gx_, 4), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(hCreat_GX(gxp_, nullptr), testing::ExitedWithCode(1), "");
  // The death test runs on a copy whose tag is zeroed, so the real gx_ keeps its tag for TearDown.
  GX copy = *gx_;
  copy.tag = 0;
  EXPECT_EXIT(Destr_GX(&copy), testing::ExitedWithCode(1), "");
}

}  // namespace
