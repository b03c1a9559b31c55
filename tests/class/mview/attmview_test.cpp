// The groups' extended attributes in "Extended_Attributes": the records
// against the python struct writer (with and without the 3-D matrix, the
// angle and freeze-scale conversions and their dummies), read back, and
// the records a reader skips.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mview/attmview.h"
#include "sbf/sbf.h"
#include "view_fixture.h"

namespace {

class AttribTest : public ViewTest {
protected:
  // The writer's records of one group's set, in stored order; angle and
  // freeze scale given as they are stored.
  static std::string GroupItems(int32_t index, const MVIEW_ATTRIB &a, int32_t angle, const std::string &freeze,
                                bool matrix) {
    auto d = [](double v) { return D(v); };
    std::string items = R"(["mshort",300,"i",[)" + std::to_string(index) + "]]";
    auto add = [&](int type, const char *format, const std::string &value) {
      items += R"(,["mshort",)" + std::to_string(type) + R"(,")" + format + R"(",[)" + value + "]]";
    };
    add(316, "i", std::to_string(a.SymbNumber));
    add(325, "h", std::to_string(a.PatNumber));
    add(326, "d", d(a.PatSize));
    add(328, "i", std::to_string(angle));
    add(327, "d", d(a.PatThick));
    add(330, "d", d(a.PatDensity));
    add(329, "h", std::to_string(a.PatStyle));
    add(331, "I", std::to_string(a.PatBackColor));
    add(340, "h", std::to_string(a.LineSmooth));
    add(311, "i", std::to_string(a.BaseAttrib));
    add(380, "d", d(a.Min3DZ));
    add(381, "d", d(a.Max3DZ));
    add(351, "d", d(a.Transparency));
    add(354, "d", freeze);
    add(353, "i", std::to_string(a.ExtClipRegion));
    add(355, "d", d(a.ExtAttr355));
    add(356, "d", d(a.ExtAttr356));
    add(357, "i", std::to_string(a.ExtAttrFlags));
    if (matrix) {
      std::string m;
      for (const auto &row : a.ExtAttrMatrix.m)
        for (double v : row) m += (m.empty() ? "" : ",") + d(v);
      items += R"(,["mlong",358,"16d",[)" + m + R"(],""])";
    }
    return items;
  }
  static int32_t Records(const std::string &bytes) {
    int32_t n = 0;
    for (size_t at = 0; at + 2 <= bytes.size();) {
      const auto word = static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
      if (word == 0) break;
      if (word & 0x8000) {
        int32_t length;
        std::memcpy(&length, bytes.data() + at + 2, 4);
        at += 6 + static_cast<size_t>(length);
      } else {
        at += 10;
      }
      ++n;
    }
    return n;
  }
};

// Two groups, the second with a 3-D matrix: the bytes equal the python
// writer's, with 19 and 20 records, and read back into fresh sets.
TEST_F(AttribTest, GroupsEqualTheWriterAndReadBack) {
  Groups(2);
  MVIEW_ATTRIB a = Attrib(0);
  a.SymbNumber = 0x41;
  a.PatNumber = 7;
  a.PatSize = 2.5;
  a.PatAngle = 45.0;
  a.PatThick = 0.05;
  a.PatDensity = 1.5;
  a.PatStyle = -32767;
  a.PatBackColor = 0x02FF8000;
  a.LineSmooth = 2;
  a.BaseAttrib = -1;
  a.Min3DZ = -10.25;
  a.Max3DZ = 1e6;
  a.Transparency = 0.5;
  a.FreezeScale = 5000.0;
  a.ExtClipRegion = 3;
  a.ExtAttr355 = 1.0 / 3.0;
  a.ExtAttr356 = -2.5e-300;
  a.ExtAttrFlags = 0x6;  // bit 0 clear: no matrix
  SetAttrib(0, a);
  MVIEW_ATTRIB b = Attrib(1);
  b.PatAngle = -1e32;     // the dummies travel as dummies
  b.FreezeScale = -1e32;
  b.ExtAttrFlags = 1;
  SetScale_MATRIX(&b.ExtAttrMatrix, 2, 3, 1);
  b.ExtAttrMatrix.m[3][2] = 12.5;
  SetAttrib(1, b);

  ASSERT_EQ(sSaveAtt_MVIEW(&view_, Stream()), 0);
  const std::string written = Finished();
  const std::string first = GroupItems(0, a, 45000, "500.0", false);
  const std::string second = GroupItems(1, b, -2147483647, "-1e32", true);
  EXPECT_EQ(Hex(written), Hex(Build("[" + first + "," + second + R"(,["mend"]])")));
  EXPECT_EQ(Records(Build("[" + first + "]")), 19);
  EXPECT_EQ(Records(Build("[" + second + "]")), 20);

  // Fresh sets take every stored value back, the conversions undone.
  Groups(2);
  ASSERT_EQ(sLoadAtt_MVIEW(&view_, Stream()), 0);
  const MVIEW_ATTRIB ra = Attrib(0), rb = Attrib(1);
  EXPECT_EQ(ra.PatAngle, 45.0);
  EXPECT_EQ(ra.FreezeScale, 5000.0);
  EXPECT_EQ(ra.PatBackColor, 0x02FF8000u);
  EXPECT_EQ(ra.ExtAttr355, 1.0 / 3.0);
  EXPECT_EQ(ra.ExtAttrFlags, 0x6);
  EXPECT_EQ(ra.LineSmooth, 2);
  EXPECT_EQ(ra.Min3DZ, -10.25);
  EXPECT_EQ(rb.PatAngle, -1e32);
  EXPECT_EQ(rb.FreezeScale, -1e32);
  EXPECT_EQ(std::memcmp(&rb.ExtAttrMatrix, &b.ExtAttrMatrix, sizeof(MATRIX)), 0);
  EXPECT_EQ(rb.ExtAttrMatrixKind, kMatrixNormal_MVIEW);
}

// A view without groups writes an "Extended_Attributes" stream that holds
// only the End record; loading it changes nothing.
TEST_F(AttribTest, NoGroupsWriteOnlyTheEnd) {
  SBF *storage = hCreat_SBF(ap_, Path("view.stg").c_str(), 1, 0);
  ASSERT_NE(storage, nullptr);
  MOBJ *mobj = hCreatExt_MOBJ(storage, "Extended_Attributes", 1);
  ASSERT_NE(mobj, nullptr);
  EXPECT_EQ(sSaveAtt_MVIEW(&view_, mobj), 0);
  Destr_MOBJ(mobj);
  mobj = hCreatExt_MOBJ(storage, "Extended_Attributes", 0);
  ASSERT_NE(mobj, nullptr);
  EXPECT_EQ(sLoadAtt_MVIEW(&view_, mobj), 0);
  EXPECT_EQ(Len_VV(view_.hAttribVV), 0);
  Destr_MOBJ(mobj);
  IBF *bf = hCreatStrm_SBF(storage, "Extended_Attributes", 0);
  ASSERT_NE(bf, nullptr);
  std::string stored(64, '\0');
  stored.resize(static_cast<size_t>(bf->lRead(stored.data(), 64)));
  bf->Destroy();
  Destr_SBF(storage);
  EXPECT_EQ(Hex(stored), Hex(Build(R"([["mend"]])")));
}

// What a reader skips: records after an Attribute record naming no group,
// known types whose payload length is not theirs, unknown types, a matrix
// that is not 128 bytes; and a stream cut short fails.
TEST_F(AttribTest, RecordsThatAreSkipped) {
  struct Case {
    const char *what;
    std::string items;  // between the writer's list brackets
    int32_t symbol;     // group 0's symbol number afterwards
    double patSize;
    int16_t status;  // 1 comes with 24954 "Extended_Attributes"
  };
  const std::vector<Case> cases = {
      {"index beyond the groups", R"(["mshort",300,"i",[2]],["mshort",316,"i",[9]],["mend"])", 0, 0, 0},
      {"negative index", R"(["mshort",300,"i",[-1]],["mshort",316,"i",[9]],["mend"])", 0, 0, 0},
      {"valid index after a bad one",
       R"(["mshort",300,"i",[5]],["mshort",316,"i",[9]],["mshort",300,"i",[0]],["mshort",316,"i",[4]],["mend"])", 4,
       0, 0},
      {"wrong payload length",
       R"(["mshort",300,"i",[0]],["mlong",326,"d",[7.5],"00"],["mlong",316,"i",[8],""],["mend"])", 8, 0, 0},
      {"short record of a small type", R"(["mshort",300,"i",[0]],["mshort",325,"h",[3]],["mshort",326,"d",[1.5]],["mend"])",
       0, 1.5, 0},
      {"unknown and other types", R"(["mshort",300,"i",[0]],["mshort",9999,"i",[1]],["mshort",301,"I",[7]],["mshort",316,"i",[6]],["mend"])",
       6, 0, 0},
      {"matrix of the wrong size", R"(["mshort",300,"i",[0]],["mlong",358,"15d",[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0],""],["mshort",316,"i",[2]],["mend"])",
       2, 0, 0},
      {"cut short", R"(["mshort",300,"i",[0]],["mshort",316,"i",[5]])", 5, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SetLn_VV(view_.hAttribVV, 0);
    SetLn_VV(view_.hGroupVV, 0);
    Groups(2);
    bytes_ = Build("[" + c.items + "]");
    EXPECT_EQ(sLoadAtt_MVIEW(&view_, Stream()), c.status);
    const MVIEW_ATTRIB a = Attrib(0);
    EXPECT_EQ(a.SymbNumber, c.symbol);
    EXPECT_EQ(a.PatSize, c.patSize);
    EXPECT_EQ(Attrib(1).SymbNumber, 0);
    EXPECT_EQ(LastError(), c.status ? 24954 : 0);
    if (c.status) {
      EXPECT_EQ(LastParm("%1"), "Extended_Attributes");
    }
    ClearErr_AP(ap_);
  }
}

}  // namespace
