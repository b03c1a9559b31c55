// The open group's attribute setters: the record each one appends (against
// the python struct writer) and the value kept in the set, the refusals
// that write nothing, the values a transform-state-2 projection block takes
// instead, and the preconditions that are fatal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mview/grpmview.h"
#include "view_fixture.h"

namespace {

// One group is made and its attribute set is copied into attrib_; the view's current group,
// current set and current object point at group 0, attrib_ and the fixture's stream, so each
// setter changes attrib_ and appends to that stream.
class SetterTest : public ViewTest {
protected:
  void SetUp() override {
    ViewTest::SetUp();
    Groups(1);
    attrib_ = Attrib(0);
    view_.lCurGroup = 0;
    view_.pCurAttrib = &attrib_;
    view_.hCurMOBJ = Stream();
  }
  void TearDown() override {
    // The view drops its pointer to the stream before the base fixture ends.
    view_.hCurMOBJ = nullptr;
    ViewTest::TearDown();
  }
  // What the setters appended so far, with the End record after it;
  // nothing when they appended nothing.
  std::string Appended() {
    // bytes_ is read only after the rewind returns, so it holds the stream as the rewind leaves
    // it.
    EXPECT_EQ(sRewind_MOBJ(mobj_), 0);
    const std::string out = bytes_;
    // The object is destroyed, the bytes are cleared and the stream is rewound, so the next setter
    // writes to an empty stream from its start.
    Destr_MOBJ(mobj_);
    bytes_.clear();
    Rewind();
    // The view must point at the new object; otherwise the next setter would write through the
    // destroyed one.
    view_.hCurMOBJ = mobj_ = hCreat_MOBJ(bf_);
    EXPECT_NE(mobj_, nullptr);
    return out;
  }

  // Tests compare this copy byte for byte with one taken before a call, to prove that a refusal
  // left every field as it was.
  MVIEW_ATTRIB attrib_{};
};

using Call = std::function<int16_t(MVIEW *)>;
using Kept = std::function<bool(const MVIEW_ATTRIB &)>;

// Each setter with a valid value, the record it appends as the writer
// makes it and the value it keeps in the set.
struct SetterCase {
  const char *what;
  Call call;
  // The item without its End record; the tests add that record when they build the expected bytes.
  std::string record;  // the writer's item
  Kept kept;
};
// The hex of a text with its terminating zero.
std::string Text(const std::string &text) { return SetterTest::Hex(text + std::string(1, '\0')); }

std::vector<SetterCase> SetterCases() {
  return {
      {"base attribute", [](MVIEW *v) { return sAttribute_MVIEW(v, 5); }, R"(["mshort",311,"i",[5]])",
       [](const MVIEW_ATTRIB &a) { return a.BaseAttrib == 5; }},
      {"line colour", [](MVIEW *v) { return sLineColor_MVIEW(v, 0x020000FF); }, R"(["mshort",301,"I",[33554687]])",
       [](const MVIEW_ATTRIB &a) { return a.LineColor == 0x020000FFu; }},
      {"line thickness", [](MVIEW *v) { return sLineThick_MVIEW(v, 0.25); }, R"(["mshort",302,"d",[0.25]])",
       [](const MVIEW_ATTRIB &a) { return a.LineThick == 0.25; }},
      {"line style, style 0", [](MVIEW *v) { return sLineStyle_MVIEW(v, 0, 5.0); }, R"(["mlong",303,"id",[0,0.0],""])",
       [](const MVIEW_ATTRIB &a) { return a.LineStyle == 0 && a.LinePitch == 0.0; }},
      {"line style, negative pitch", [](MVIEW *v) { return sLineStyle_MVIEW(v, 2, -1.0); },
       R"(["mlong",303,"id",[2,0.0],""])", [](const MVIEW_ATTRIB &a) { return a.LineStyle == 2 && a.LinePitch == 0.0; }},
      {"line style", [](MVIEW *v) { return sLineStyle_MVIEW(v, 3, 2.5); }, R"(["mlong",303,"id",[3,2.5],""])",
       [](const MVIEW_ATTRIB &a) { return a.LineStyle == 3 && a.LinePitch == 2.5; }},
      {"line smoothing below 0", [](MVIEW *v) { return sLineSmooth_MVIEW(v, -4); }, R"(["mshort",340,"h",[0]])",
       [](const MVIEW_ATTRIB &a) { return a.LineSmooth == 0; }},
      {"fill colour", [](MVIEW *v) { return sFillColor_MVIEW(v, 0x03102030); }, R"(["mshort",304,"I",[51388464]])",
       [](const MVIEW_ATTRIB &a) { return a.FillColor == 0x03102030u; }},
      {"clip mode", [](MVIEW *v) { return sClipMode_MVIEW(v, -3); }, R"(["mshort",305,"i",[-3]])",
       [](const MVIEW_ATTRIB &a) { return a.ClipMode == -3; }},
      {"default font", [](MVIEW *v) { return sFontName_MVIEW(v, "default", 1, 2, 0); },
       R"(["mlong",306,"",[],")" + Text("Arial(TT,MEDIUM)") + R"("])",
       [](const MVIEW_ATTRIB &a) { return std::string(a.FontName) == "Arial(TT,MEDIUM)"; }},
      {"font size", [](MVIEW *v) { return sFontSize_MVIEW(v, 3.0); }, R"(["mshort",307,"d",[3.0]])",
       [](const MVIEW_ATTRIB &a) { return a.FontSize == 3.0; }},
      {"font angle wrapped", [](MVIEW *v) { return sFontAngle_MVIEW(v, 725.0); }, R"(["mshort",308,"i",[5000]])",
       [](const MVIEW_ATTRIB &a) { return a.FontAngle == 5.0; }},
      {"font angle negative wrapped", [](MVIEW *v) { return sFontAngle_MVIEW(v, -725.0); },
       R"(["mshort",308,"i",[-5000]])", [](const MVIEW_ATTRIB &a) { return a.FontAngle == -5.0; }},
      {"font angle 360", [](MVIEW *v) { return sFontAngle_MVIEW(v, 360.0); }, R"(["mshort",308,"i",[360000]])",
       [](const MVIEW_ATTRIB &a) { return a.FontAngle == 360.0; }},
      {"font reference", [](MVIEW *v) { return sFontRef_MVIEW(v, 8); }, R"(["mshort",310,"i",[8]])",
       [](const MVIEW_ATTRIB &a) { return a.FontRef == 8; }},
      {"font colour", [](MVIEW *v) { return sFontColor_MVIEW(v, 0x01000000); }, R"(["mshort",309,"I",[16777216]])",
       [](const MVIEW_ATTRIB &a) { return a.FontColor == 0x01000000u; }},
      {"symbol font", [](MVIEW *v) { return sSymbName_MVIEW(v, "Wingding(TT,BOLD,ITALIC)", 1, 2, 0); },
       R"(["mlong",315,"",[],")" + Text("Wingding(TT,BOLD,ITALIC)") + R"("])",
       [](const MVIEW_ATTRIB &a) { return std::string(a.SymbName) == "Wingding(TT,BOLD,ITALIC)"; }},
      {"symbol", [](MVIEW *v) { return sSetSymbol_MVIEW(v, 0xE000); }, R"(["mshort",316,"i",[57344]])",
       [](const MVIEW_ATTRIB &a) { return a.SymbNumber == 0xE000; }},
      {"symbol size", [](MVIEW *v) { return sSymbSize_MVIEW(v, 2.0); }, R"(["mshort",317,"d",[2.0]])",
       [](const MVIEW_ATTRIB &a) { return a.SymbSize == 2.0; }},
      {"symbol angle", [](MVIEW *v) { return sSymbAngle_MVIEW(v, -45.0005); }, R"(["mshort",318,"i",[-45001]])",
       [](const MVIEW_ATTRIB &a) { return a.SymbAngle == -45.0005; }},
      {"symbol colour", [](MVIEW *v) { return sSymbColor_MVIEW(v, 0x02010203); }, R"(["mshort",319,"I",[33620483]])",
       [](const MVIEW_ATTRIB &a) { return a.SymbColor == 0x02010203u; }},
      {"symbol fill", [](MVIEW *v) { return sSymbFill_MVIEW(v, 0); }, R"(["mshort",320,"I",[0]])",
       [](const MVIEW_ATTRIB &a) { return a.SymbFill == 0u; }},
      {"pattern number", [](MVIEW *v) { return sPatNumber_MVIEW(v, -1); }, R"(["mshort",325,"h",[-1]])",
       [](const MVIEW_ATTRIB &a) { return a.PatNumber == -1; }},
      {"pattern size", [](MVIEW *v) { return sPatSize_MVIEW(v, 0.0); }, R"(["mshort",326,"d",[0.0]])",
       [](const MVIEW_ATTRIB &a) { return a.PatSize == 0.0; }},
      {"pattern angle dummy", [](MVIEW *v) { return sPatAngle_MVIEW(v, -1e32); }, R"(["mshort",328,"i",[-2147483647]])",
       [](const MVIEW_ATTRIB &a) { return a.PatAngle == -1e32; }},
      {"pattern angle -999", [](MVIEW *v) { return sPatAngle_MVIEW(v, -999.0); }, R"(["mshort",328,"i",[-999000]])",
       [](const MVIEW_ATTRIB &a) { return a.PatAngle == -999.0; }},
      {"pattern thickness", [](MVIEW *v) { return sPatThick_MVIEW(v, 0.125); }, R"(["mshort",327,"d",[0.125]])",
       [](const MVIEW_ATTRIB &a) { return a.PatThick == 0.125; }},
      {"pattern density", [](MVIEW *v) { return sPatDensity_MVIEW(v, 4.0); }, R"(["mshort",330,"d",[4.0]])",
       [](const MVIEW_ATTRIB &a) { return a.PatDensity == 4.0; }},
      {"pattern style", [](MVIEW *v) { return sPatStyle_MVIEW(v, 9); }, R"(["mshort",329,"h",[9]])",
       [](const MVIEW_ATTRIB &a) { return a.PatStyle == 9; }},
  };
}

// Each setter on a new stream: its record, its value kept.
TEST_F(SetterTest, EachSetterAppendsItsRecord) {
  const std::vector<SetterCase> cases = SetterCases();
  std::vector<std::string> items;
  // Each case gets its own item list ending in End, because Appended starts a new stream after
  // every setter.
  for (const SetterCase &c : cases) items.push_back("[" + c.record + R"(,["mend"]])");
  // One BuildAll call makes the expected bytes of every case at once, indexed like cases.
  const std::vector<std::string> expected = BuildAll(items);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(cases[i].call(&view_), 0);
    // Appended runs after the call and before the check of attrib_, and it leaves an empty stream
    // for the next case.
    EXPECT_EQ(Hex(Appended()), Hex(expected[i]));
    EXPECT_TRUE(cases[i].kept(attrib_));
  }
}

// Every setter in turn on one stream, whose buffer is already writing, so
// that the short records go straight into its put area: first with the
// records at the stream's start, then after a record that leaves 9, 10 and
// 11 bytes of the 8192-byte put area, so that a short record falls just
// short of its end, fills it or has a byte to spare.  The stream equals the
// writer's, with each setter's value kept.
TEST_F(SetterTest, EverySetterInTurnOnOneStream) {
  const std::vector<SetterCase> cases = SetterCases();
  // A short record takes 10 bytes, so 9 bytes left make it fall one byte short, 10 fill the area
  // exactly, and 11 leave a byte over.
  const int32_t lefts[] = {0, 9, 10, 11};
  const std::string filler(8192, 'f');
  std::vector<std::string> items;
  for (int32_t left : lefts) {
    std::string item = "[";
    // A long record adds a 6-byte header (2-byte type, 4-byte length) to its payload, so a filler
    // of 8186 - left bytes takes 8192 - left bytes; with left = 9 that is 8177 + 6 = 8183, leaving
    // 9 bytes of the 8192-byte put area.
    if (left > 0) item += R"(["mlong",1,"",[],")" + Hex(filler.substr(0, static_cast<size_t>(8186 - left))) + "\"],";
    for (const SetterCase &c : cases) item += c.record + ",";
    items.push_back(item + R"(["mend"]])");
  }
  const std::vector<std::string> expected = BuildAll(items);
  for (size_t i = 0; i < std::size(lefts); ++i) {
    SCOPED_TRACE("bytes left " + std::to_string(lefts[i]));
    if (lefts[i] > 0) {
      // The same filler goes into the stream before the setters run, matching the filler item in
      // the expected bytes.
      ASSERT_EQ(sWriteObj_MOBJ(mobj_, pObjDesc_MVIEW(kName_MOBJ), filler.data(), 8186 - lefts[i]), 0);
    }
    for (const SetterCase &c : cases) {
      SCOPED_TRACE(c.what);
      ASSERT_EQ(c.call(&view_), 0);
      EXPECT_TRUE(c.kept(attrib_));
    }
    // Appended also resets the stream, so each value of lefts starts again from the stream's
    // start.
    EXPECT_EQ(Hex(Appended()), Hex(expected[i]));
  }
}

// Refusals write nothing and keep the set: every setter on a read-only
// view (24579), sizes not above 0 (24581, 24568 before the read-only
// test), a smoothing above 2 (24598, after it); names without a face write
// nothing and succeed.
TEST_F(SetterTest, RefusalsWriteNothing) {
  struct Case {
    const char *what;
    // When true, the case runs with sWritable 0; otherwise with 1.
    bool readOnly;
    Call call;
    int16_t status, error;
  };
  const std::vector<Case> cases = {
      {"base attribute", true, [](MVIEW *v) { return sAttribute_MVIEW(v, 1); }, 1, 24579},
      {"line colour", true, [](MVIEW *v) { return sLineColor_MVIEW(v, 0x02000000); }, 1, 24579},
      {"line thickness", true, [](MVIEW *v) { return sLineThick_MVIEW(v, 1); }, 1, 24579},
      {"line style", true, [](MVIEW *v) { return sLineStyle_MVIEW(v, 1, 1); }, 1, 24579},
      {"line smoothing", true, [](MVIEW *v) { return sLineSmooth_MVIEW(v, 1); }, 1, 24579},
      {"line smoothing 3", false, [](MVIEW *v) { return sLineSmooth_MVIEW(v, 3); }, 1, 24598},
      {"fill colour", true, [](MVIEW *v) { return sFillColor_MVIEW(v, 0); }, 1, 24579},
      {"clip mode", true, [](MVIEW *v) { return sClipMode_MVIEW(v, 1); }, 1, 24579},
      {"font name", true, [](MVIEW *v) { return sFontName_MVIEW(v, "Arial", 0, 2, 0); }, 1, 24579},
      {"font size", true, [](MVIEW *v) { return sFontSize_MVIEW(v, 1); }, 1, 24579},
      {"font size 0 read-only", true, [](MVIEW *v) { return sFontSize_MVIEW(v, 0.0); }, 1, 24581},
      {"font size NaN", false, [](MVIEW *v) { return sFontSize_MVIEW(v, std::nan("")); }, 1, 24581},
      {"font angle", true, [](MVIEW *v) { return sFontAngle_MVIEW(v, 1); }, 1, 24579},
      {"font reference", true, [](MVIEW *v) { return sFontRef_MVIEW(v, 1); }, 1, 24579},
      {"font colour", true, [](MVIEW *v) { return sFontColor_MVIEW(v, 0); }, 1, 24579},
      {"symbol font", true, [](MVIEW *v) { return sSymbName_MVIEW(v, "x", 1, 2, 0); }, 1, 24579},
      {"symbol font empty", false, [](MVIEW *v) { return sSymbName_MVIEW(v, "", 1, 2, 0); }, 0, 0},
      {"symbol", true, [](MVIEW *v) { return sSetSymbol_MVIEW(v, 1); }, 1, 24579},
      {"symbol size", true, [](MVIEW *v) { return sSymbSize_MVIEW(v, 1); }, 1, 24579},
      {"symbol size -1", false, [](MVIEW *v) { return sSymbSize_MVIEW(v, -1); }, 1, 24568},
      {"symbol angle", true, [](MVIEW *v) { return sSymbAngle_MVIEW(v, 1); }, 1, 24579},
      {"symbol colour", true, [](MVIEW *v) { return sSymbColor_MVIEW(v, 0); }, 1, 24579},
      {"symbol fill", true, [](MVIEW *v) { return sSymbFill_MVIEW(v, 0); }, 1, 24579},
      {"pattern number", true, [](MVIEW *v) { return sPatNumber_MVIEW(v, 1); }, 1, 24579},
      {"pattern size", true, [](MVIEW *v) { return sPatSize_MVIEW(v, 1); }, 1, 24579},
      {"pattern thickness", true, [](MVIEW *v) { return sPatThick_MVIEW(v, 1); }, 1, 24579},
      {"pattern angle", true, [](MVIEW *v) { return sPatAngle_MVIEW(v, 1); }, 1, 24579},
      {"pattern style", true, [](MVIEW *v) { return sPatStyle_MVIEW(v, 1); }, 1, 24579},
      {"pattern density", true, [](MVIEW *v) { return sPatDensity_MVIEW(v, 1); }, 1, 24579},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Every case sets sWritable itself, because the cases mix read-only and writable views.
    view_.sWritable = c.readOnly ? 0 : 1;
    const MVIEW_ATTRIB before = attrib_;
    EXPECT_EQ(c.call(&view_), c.status);
    EXPECT_EQ(LastError(), c.error);
    EXPECT_EQ(Hex(Appended()), "");
    EXPECT_EQ(std::memcmp(&before, &attrib_, sizeof before), 0);
    // Errors are cleared after each case, so LastError sees only the next case's own error.
    ClearErr_AP(ap_);
  }
  // With the view writable again, a symbol size of -1 is refused, and both the error's %1
  // parameter and its message text carry the value -1.
  view_.sWritable = 1;
  EXPECT_EQ(sSymbSize_MVIEW(&view_, -1), 1);
  EXPECT_EQ(LastParm("%1"), "-1");
  EXPECT_NE(LastMessage().find("set the symbol size to -1."), std::string::npos) << LastMessage();
}

// With transform state 2 the size, angle and line setters keep their value
// in the projection block: nothing is appended and the set stays.
TEST_F(SetterTest, TransformStateTwoKeepsValuesInTheBlock) {
  // In this state the line style with style 0 keeps pitch 4.0 in the block, while the writing path
  // records 0.0 for style 0. Font angle 400 is kept as 40, wrapped by 360, and symbol angle -30
  // stays as given.
  view_.Proj.lWorkPJSet = 2;
  const MVIEW_ATTRIB before = attrib_;
  EXPECT_EQ(sLineThick_MVIEW(&view_, 0.75), 0);
  EXPECT_EQ(sLineStyle_MVIEW(&view_, 0, 4.0), 0);
  EXPECT_EQ(sFontSize_MVIEW(&view_, 6.0), 0);
  EXPECT_EQ(sFontAngle_MVIEW(&view_, 400.0), 0);
  EXPECT_EQ(sSymbSize_MVIEW(&view_, 7.0), 0);
  EXPECT_EQ(sSymbAngle_MVIEW(&view_, -30.0), 0);
  EXPECT_EQ(Hex(Appended()), "");
  EXPECT_EQ(std::memcmp(&before, &attrib_, sizeof before), 0);
  const MVIEW_PROJ &p = view_.Proj;
  EXPECT_EQ(p.dLineThick, 0.75);
  EXPECT_EQ(p.lLineStyle, 0);
  EXPECT_EQ(p.dLinePitch, 4.0);
  EXPECT_EQ(p.dFontSize, 6.0);
  EXPECT_EQ(p.dFontAngle, 40.0);
  EXPECT_EQ(p.dSymbSize, 7.0);
  EXPECT_EQ(p.dSymbAngle, -30.0);
  // The others still write.
  EXPECT_EQ(sClipMode_MVIEW(&view_, 1), 0);
  EXPECT_EQ(Hex(Appended()), Hex(Build(R"([["mshort",305,"i",[1]],["mend"]])")));
}

// A decorated name longer than the set holds goes whole into the record;
// the set keeps its first 127 bytes.
TEST_F(SetterTest, LongFontNameIsCutInTheSet) {
  const std::string face(200, 'f');
  ASSERT_EQ(sFontName_MVIEW(&view_, face.c_str(), 0, 2, 0), 0);
  const std::string bytes = Appended();
  // More than 6 header bytes plus the 200-byte face, so the length read below and the 200
  // characters are within the bytes.
  ASSERT_GT(bytes.size(), 206u);
  int32_t length;
  // The 4-byte payload length follows the 2-byte type, read as Records reads it; the payload's
  // last byte is the terminating zero, so length - 1 is the text.
  std::memcpy(&length, bytes.data() + 2, 4);
  const std::string recorded(bytes.data() + 6, static_cast<size_t>(length) - 1);
  // Only the first 200 bytes are checked to equal the face; the bytes after them are not checked.
  EXPECT_EQ(recorded.substr(0, 200), face);
  EXPECT_EQ(std::string(attrib_.FontName), recorded.substr(0, 127));
}

using SetterDeathTest = SetterTest;

// Each call fails an assertion in the child process, which ends with code 1 and prints output
// matching "Assertion": a symbol angle of 400, a line colour of 0x04000000, and any setter while
// the current group is -1.
TEST_F(SetterDeathTest, OutOfRangeValuesAreFatal) {
  EXPECT_EXIT(sSymbAngle_MVIEW(&view_, 400.0), testing::ExitedWithCode(1), "Assertion");
  EXPECT_EXIT(sLineColor_MVIEW(&view_, 0x04000000), testing::ExitedWithCode(1), "Assertion");
  view_.lCurGroup = -1;
  EXPECT_EXIT(sClipMode_MVIEW(&view_, 0), testing::ExitedWithCode(1), "Assertion");
}

}  // namespace
