// Fill-pattern table: pattern files line by line (classes, patterns,
// styles, angles, polylines broken by bad points, defaults and repeats),
// the refresh from the default and user files, and the "PAT" stream of ten
// vectors against an independent struct writer (reg/reg_stream.py),
// written, read and written again, with damaged streams refused.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../mobj/maps_stream_fixture.h"
#include "gs/gs_types.h"
#include "pat/pat.h"
#include "pat/pat_local.h"
#include "vv/vv.h"

namespace {

using Points = std::vector<std::pair<double, double>>;

class PatTest : public MapsStreamTest {
protected:
  void TearDown() override {
    if (pat_) Destr_PAT(pat_);
    DestrSettings_AP(ap_);  // the refresh reads settings: their store goes too
    MapsStreamTest::TearDown();
  }
  template <typename T>
  T At(int32_t vector, int32_t index) {
    T value;
    std::memcpy(&value, pElement_PAT(pat_, vector, index), sizeof value);
    return value;
  }
  std::string Text(int32_t vector, int32_t index) {
    return static_cast<const char *>(pElement_PAT(pat_, vector, index));
  }
  Points PointsOf(int32_t index) {
    Points out;
    const int32_t first = At<int32_t>(kFirstPoints_PAT, index), count = At<int32_t>(kPointCounts_PAT, index);
    for (int32_t i = first; i < first + count; ++i) {
      const auto p = At<PAT_POINT>(kPoints_PAT, i);
      out.emplace_back(p.x, p.y);
    }
    return out;
  }
  // The file's lines loaded into a table without classes and patterns.
  int16_t Load(const std::string &text) {
    if (pat_) Destr_PAT(pat_);
    pat_ = hCreat_PAT(ap_);
    EXPECT_NE(pat_, nullptr);
    WriteFile(Path("fill.pat"), text);
    ClearErr_AP(ap_);
    return sLoad_PAT(pat_, Path("fill.pat").c_str());
  }
  // The items of one vector's "VV" stream.
  static std::string Vector(int type, int count, const std::string &elements) {
    return R"(["stream","VV",1,[["vv",0,)" + std::to_string(type) + "," + std::to_string(count) + ",null]" +
           (elements.empty() ? "" : "," + elements) + R"(],""])";
  }
  static std::string Texts(const std::vector<std::string> &texts) {
    std::string out;
    for (const std::string &t : texts) out += (out.empty() ? "" : ",") + std::string(R"(["r",64,")") + t + R"(",""])";
    return out;
  }
  static std::string Pack(const std::string &format, const std::string &values) {
    return R"(["pack",")" + format + R"(",[)" + values + "]]";
  }
  static std::string Header(int version) {
    return R"(["pack","3I",[4291566080,542392656,)" + std::to_string(version) + "]]";
  }

  PAT *pat_ = nullptr;
};

TEST_F(PatTest, NewTableWithoutFilesIsEmpty) {
  pat_ = hCreat_PAT(ap_);
  ASSERT_NE(pat_, nullptr);
  EXPECT_EQ(lClasses_PAT(pat_), 0);
  EXPECT_EQ(lPatterns_PAT(pat_), 0);
  for (VV *vv : pat_->vv) EXPECT_EQ(Len_VV(vv), 0);
}

TEST_F(PatTest, HatchFile) {
  ASSERT_EQ(Load("CLASS 1 Hatch\nPAT 10 Diagonal\nANG 45\nSTY 2\n0 0\n1 1\n2 2\n"), 0) << LastError();
  ASSERT_EQ(lClasses_PAT(pat_), 1);
  EXPECT_EQ(At<int32_t>(kClassNumbers_PAT, 0), 1);
  EXPECT_EQ(Text(kClassNames_PAT, 0), "Hatch");
  ASSERT_EQ(lPatterns_PAT(pat_), 1);
  EXPECT_EQ(At<int32_t>(kNumbers_PAT, 0), 10);
  EXPECT_EQ(Text(kNames_PAT, 0), "Diagonal");
  EXPECT_EQ(At<int32_t>(kClasses_PAT, 0), 1);
  EXPECT_EQ(At<int16_t>(kStyles_PAT, 0), 2);
  EXPECT_EQ(At<double>(kAngles_PAT, 0), 45.0);
  EXPECT_EQ(PointsOf(0), (Points{{0, 0}, {1, 1}, {2, 2}}));
}

// A point that is no number breaks the polyline; a second pattern's points
// follow the first's; defaults where nothing is given.
TEST_F(PatTest, PolylinesAndDefaults) {
  ASSERT_EQ(Load("/ comment\nPAT 1 a\n0 0\n1 1\nword 3\n5 5\n6 6\npattern 2 b\n3,4\n3 \"\"\n7 8\n9 9\nangle x\n"), 0);
  ASSERT_EQ(lPatterns_PAT(pat_), 2);
  EXPECT_EQ(PointsOf(0), (Points{{0, 0}, {1, 1}, {GS_R8DM, GS_R8DM}, {5, 5}, {6, 6}}));
  EXPECT_EQ(At<int32_t>(kPointCounts_PAT, 0), 5);
  EXPECT_EQ(At<int32_t>(kFirstPoints_PAT, 1), 5);
  EXPECT_EQ(PointsOf(1), (Points{{7, 8}, {9, 9}}));
  EXPECT_EQ(At<int16_t>(kStyles_PAT, 0), GS_S2DM);
  EXPECT_EQ(At<double>(kAngles_PAT, 0), GS_R8DM);
  EXPECT_EQ(At<double>(kAngles_PAT, 1), GS_R8DM);
  EXPECT_EQ(At<int32_t>(kClasses_PAT, 1), 0);
}

// Repeated numbers: a class keeps its name and the current class stays; a
// pattern's lines up to the next pattern line count for nothing.  Names
// left empty are "Pattern #" and the number of patterns so far; a quoted
// name keeps its blank; a style keeps its low 16 bits.
TEST_F(PatTest, RepeatsNamesAndStyles) {
  ASSERT_EQ(Load("CLASS 4\nCLASS 5 \"Two Words\"\nPAT 1 first\nclass 5 Other\nclass 4 Again\nPAT 2,\"\"\n"
                 "STY 40000\nPAT 1 again\n1 1\n2 2\nSTY 9\nPAT 3 Broken name\nCLA -3 x\n"),
            0);
  ASSERT_EQ(lClasses_PAT(pat_), 3);
  EXPECT_EQ(Text(kClassNames_PAT, 0), "Pattern #0");
  EXPECT_EQ(Text(kClassNames_PAT, 1), "Two Words");
  EXPECT_EQ(At<int32_t>(kClassNumbers_PAT, 2), 0) << "a negative class number counts as 0";
  ASSERT_EQ(lPatterns_PAT(pat_), 3);
  EXPECT_EQ(At<int32_t>(kClasses_PAT, 1), 5);
  EXPECT_EQ(Text(kNames_PAT, 1), "Pattern #1");
  EXPECT_EQ(At<int16_t>(kStyles_PAT, 1), -25536);
  EXPECT_EQ(At<int32_t>(kPointCounts_PAT, 0), 0);
  EXPECT_EQ(At<int16_t>(kStyles_PAT, 0), GS_S2DM);
  EXPECT_EQ(Text(kNames_PAT, 2), "Broken");
  EXPECT_EQ(Len_VV(pat_->vv[kPoints_PAT]), 0);
}

// A number held already adds nothing, whatever the order of the numbers
// and whether the file or an earlier one brought it.
TEST_F(PatTest, RepeatedNumbersInAnyOrder) {
  ASSERT_EQ(Load("PAT 7 a\nPAT 3 b\n1 1\n2 2\nPAT 7 again\n5 5\n6 6\nPAT 3 again\nPAT 5 c\n"), 0);
  WriteFile(Path("more.pat"), "PAT 5 repeat\n1 1\n2 2\nPAT 9 d\nPAT 7 repeat\nPAT 4 e\n");
  ASSERT_EQ(sLoad_PAT(pat_, Path("more.pat").c_str()), 0);
  ASSERT_EQ(lPatterns_PAT(pat_), 5);
  const int32_t numbers[] = {7, 3, 5, 9, 4};
  const char *names[] = {"a", "b", "c", "d", "e"};
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(At<int32_t>(kNumbers_PAT, i), numbers[i]);
    EXPECT_EQ(Text(kNames_PAT, i), names[i]);
  }
  EXPECT_EQ(PointsOf(1), (Points{{1, 1}, {2, 2}}));
  EXPECT_EQ(Len_VV(pat_->vv[kPoints_PAT]), 2) << "the points of a repeated pattern count for nothing";
}

TEST_F(PatTest, PatternLineOfTwoFields) {
  EXPECT_EQ(Load("PAT 1 one\n0 0\n1 1\n\nPAT 2\nPAT 3 three\n"), 1);
  EXPECT_EQ(LastError(), 20210);
  EXPECT_EQ(LastParm("%1"), Path("fill.pat"));
  EXPECT_EQ(LastParm("%2"), "5");
  EXPECT_EQ(lPatterns_PAT(pat_), 1);
  EXPECT_EQ(PointsOf(0), (Points{{0, 0}, {1, 1}}));
  ClearErr_AP(ap_);
  EXPECT_EQ(sLoad_PAT(pat_, Path("missing.pat").c_str()), 1);
  EXPECT_NE(LastError(), 0);
}

TEST_F(PatTest, RefreshReadsTheDefaultAndUserFiles) {
  std::filesystem::create_directories(Path("install/etc"));
  SetVar("QUARLEX", Path("install").c_str());
  WriteFile(Path("install/etc/default.pat"), "CLASS 1 Hatch\nPAT 10 Diagonal\n0 0\n1 1\n");
  WriteFile(Path("user.pat"), "PAT 10 Mine\n5 5\n6 6\nPAT 11 Own\n2 2\n3 3\n");
  pat_ = hCreat_PAT(ap_);
  ASSERT_NE(pat_, nullptr);
  ASSERT_EQ(lPatterns_PAT(pat_), 2);
  EXPECT_EQ(Text(kNames_PAT, 0), "Diagonal");
  EXPECT_EQ(Text(kNames_PAT, 1), "Own");
  EXPECT_EQ(At<int32_t>(kClasses_PAT, 1), 0) << "each file starts in class 0";
  EXPECT_EQ(PointsOf(1), (Points{{2, 2}, {3, 3}}));
}

// The ten vectors as python writes them, inside the "PAT" stream; read back
// equal, and written again byte for byte.
TEST_F(PatTest, StreamEqualsTheIndependentWriter) {
  ASSERT_EQ(Load("CLASS 1 Hatch\nPAT 10 Diagonal\nANG 45\nSTY 2\n0 0\n1 1\nx y\n5 5\n6 6\nPAT 11 dots\n0.5 0.25\n1 1\n"),
            0);
  std::string written;
  IBF *out = MemoryBF(ap_, &written);
  ASSERT_EQ(sSerial_PAT(pat_, out), 0);
  out->Destroy();
  const std::string points = Pack("14d", "0,0,1,1,-1e32,-1e32,5,5,6,6,0.5,0.25,1,1");
  const std::string items =
      R"([["w","PAT",[)" + Header(1) + "," + Vector(3, 1, Pack("i", "1")) + "," + Vector(-64, 1, Texts({"Hatch"})) +
      "," + Vector(3, 2, Pack("2i", "0,5")) + "," + Vector(3, 2, Pack("2i", "5,2")) + "," +
      Vector(-16, 7, points) + "," + Vector(3, 2, Pack("2i", "10,11")) + "," + Vector(3, 2, Pack("2i", "1,1")) +
      "," + Vector(-64, 2, Texts({"Diagonal", "dots"})) + "," + Vector(2, 2, Pack("2h", "2,-32767")) + "," +
      Vector(5, 2, Pack("2d", "45,-1e32")) + "]]]";
  const std::string expected = Build(items);
  EXPECT_EQ(Hex(Unstamped(written)), Hex(Unstamped(expected)));

  bytes_ = expected;
  Rewind();
  PAT *again = hCreatS_PAT(ap_, bf_);
  ASSERT_NE(again, nullptr) << LastError() << " " << LastMessage();
  EXPECT_EQ(bf_->xTell(), static_cast<int64_t>(expected.size()));
  for (int v = 0; v < kVectors_PAT; ++v) {
    ASSERT_EQ(Len_VV(again->vv[v]), Len_VV(pat_->vv[v])) << v;
    for (int32_t i = 0; i < Len_VV(again->vv[v]); ++i)
      EXPECT_EQ(std::memcmp(pElement_PAT(again, v, i), pElement_PAT(pat_, v, i), static_cast<size_t>(sESize_VV(again->vv[v]))), 0) << v;
  }
  std::string twice;
  out = MemoryBF(ap_, &twice);
  ASSERT_EQ(sSerial_PAT(again, out), 0);
  out->Destroy();
  EXPECT_EQ(Unstamped(twice), Unstamped(written));
  Destr_PAT(again);

  // Bare: the header and the vectors without the container.
  bytes_ = Build("[" + Header(1) + "," + Vector(3, 0, "") + "," + Vector(-64, 0, "") + "," + Vector(3, 0, "") + "," +
                 Vector(3, 0, "") + "," + Vector(-16, 0, "") + "," + Vector(3, 0, "") + "," + Vector(3, 0, "") + "," +
                 Vector(-64, 0, "") + "," + Vector(2, 0, "") + "," + Vector(5, 0, "") + "]");
  Rewind();
  again = hCreatS_PAT(ap_, bf_);
  ASSERT_NE(again, nullptr) << LastError();
  EXPECT_EQ(again->stream, nullptr);
  Destr_PAT(again);
}

// Vectors stored in another plain element type are read into vectors of
// the table's own types: the values converted, and the table written again
// in its own types, as the independent writer gives it.
TEST_F(PatTest, VectorsStoredInAnotherTypeAreConverted) {
  struct Case {
    const char *name;
    int classType;  // of the class numbers
    int classes;  // classes stored
    int countType, styleType, angleType;
    std::string counts, styles, angles;  // stored packs of one pattern
  };
  const Case cases[] = {
      {"every group converted", 2, 1, 2, 3, 4, "h", "i", "f"},
      {"empty class vectors of another type", 8, 0, 8, 7, 4, "q", "I", "f"},
      {"the table's own types", 3, 1, 3, 2, 5, "i", "h", "d"},
  };
  auto table = [&](int classType, int classes, int countType, int styleType, int angleType, const std::string &counts,
                   const std::string &styles, const std::string &angles) {
    const std::string classPack = classType == 2 ? "h" : classType == 8 ? "q" : "i";
    return R"([["w","PAT",[)" + Header(1) + "," +
           Vector(classType, classes, classes ? Pack(classPack, "1") : "") + "," +
           Vector(-64, classes, classes ? Texts({"Hatch"}) : "") + "," + Vector(3, 1, Pack("i", "0")) + "," +
           Vector(countType, 1, Pack(counts, "2")) + "," + Vector(-16, 2, Pack("4d", "0,0,1,1")) + "," +
           Vector(3, 1, Pack("i", "7")) + "," + Vector(3, 1, Pack("i", "1")) + "," + Vector(-64, 1, Texts({"p"})) +
           "," + Vector(styleType, 1, Pack(styles, "2")) + "," + Vector(angleType, 1, Pack(angles, "45.5")) + "]]]";
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ClearErr_AP(ap_);
    bytes_ = Build(table(c.classType, c.classes, c.countType, c.styleType, c.angleType, c.counts, c.styles, c.angles));
    Rewind();
    PAT *read = hCreatS_PAT(ap_, bf_);
    ASSERT_NE(read, nullptr) << LastError() << " " << LastMessage();
    for (int v = 0; v < kVectors_PAT; ++v) {
      EXPECT_EQ(sEType_VV(read->vv[v]), kTypes_PAT[v]) << v;
    }
    if (pat_) Destr_PAT(pat_);
    pat_ = read;
    ASSERT_EQ(lClasses_PAT(pat_), c.classes);
    if (c.classes) {
      EXPECT_EQ(At<int32_t>(kClassNumbers_PAT, 0), 1);
    }
    EXPECT_EQ(At<int32_t>(kPointCounts_PAT, 0), 2);
    EXPECT_EQ(At<int16_t>(kStyles_PAT, 0), 2);
    EXPECT_EQ(At<double>(kAngles_PAT, 0), 45.5);
    EXPECT_EQ(PointsOf(0), (Points{{0, 0}, {1, 1}}));
    std::string written;
    IBF *out = MemoryBF(ap_, &written);
    ASSERT_EQ(sSerial_PAT(pat_, out), 0);
    out->Destroy();
    EXPECT_EQ(Hex(Unstamped(written)), Hex(Unstamped(Build(table(3, c.classes, 3, 2, 5, "i", "h", "d")))));
  }
}

// Headers that are no fill-pattern table's, vectors of one group with
// different lengths, and a pattern whose points leave the point vector:
// null, 25301 "Pattern", the byte file back where the read began.
TEST_F(PatTest, DamagedStreamsAreRefused) {
  auto table = [&](int version, int names, const std::string &first, const std::string &counts) {
    return R"([["w","PAT",[)" + Header(version) + "," + Vector(3, 1, Pack("i", "1")) + "," +
           Vector(-64, names, Texts(std::vector<std::string>(names, "n"))) + "," + Vector(3, 1, Pack("i", first)) +
           "," + Vector(3, 1, Pack("i", counts)) + "," + Vector(-16, 2, Pack("4d", "0,0,1,1")) + "," +
           Vector(3, 1, Pack("i", "7")) + "," + Vector(3, 1, Pack("i", "1")) + "," + Vector(-64, 1, Texts({"p"})) +
           "," + Vector(2, 1, Pack("h", "0")) + "," + Vector(5, 1, Pack("d", "0")) + "]]]";
  };
  bytes_ = Build(table(1, 1, "0", "2"));
  PAT *sound = hCreatS_PAT(ap_, bf_);
  ASSERT_NE(sound, nullptr) << "the sound table reads";
  Destr_PAT(sound);
  const std::string cases[] = {
      table(2, 1, "0", "2"), table(0, 1, "0", "2"),  table(1, 2, "0", "2"),
      table(1, 1, "1", "2"), table(1, 1, "-1", "1"), table(1, 1, "0", "-1"),
      R"([["w","PAT",[)" + Header(1) + "," + Vector(3, 1, Pack("i", "1")) + "]]]",
  };
  for (const std::string &items : cases) {
    SCOPED_TRACE(items);
    ClearErr_AP(ap_);
    bytes_ = "xyz" + Build(items);
    bf_->xSeek(static_cast<int64_t>(3), 0);
    EXPECT_EQ(hCreatS_PAT(ap_, bf_), nullptr);
    EXPECT_EQ(LastError(), 25301);
    EXPECT_EQ(LastParm("%1"), "Pattern");
    EXPECT_EQ(bf_->xTell(), 3);
  }
}

// A table of many patterns, whose first points and counts fill several
// blocks of their vectors: one pattern whose points leave the point vector
// is found wherever it stands, at a block's first or last element or the
// table's last.
TEST_F(PatTest, PointsLeavingTheVectorAreFoundInEveryBlock) {
  constexpr int kPatterns = 2100;
  auto table = [&](int bad) {
    std::string firsts, counts, numbers, ones, zeros;
    for (int i = 0; i < kPatterns; ++i) {
      const std::string comma = i ? "," : "";
      firsts += comma + (i == bad ? "1" : "0");
      counts += comma + "2";
      numbers += comma + std::to_string(i + 1);
      ones += comma + "1";
      zeros += comma + "0";
    }
    const std::string n = std::to_string(kPatterns);
    return R"([["w","PAT",[)" + Header(1) + "," + Vector(3, 1, Pack("i", "1")) + "," + Vector(-64, 1, Texts({"c"})) +
           "," + Vector(3, kPatterns, Pack(n + "i", firsts)) + "," + Vector(3, kPatterns, Pack(n + "i", counts)) +
           "," + Vector(-16, 2, Pack("4d", "0,0,1,1")) + "," + Vector(3, kPatterns, Pack(n + "i", numbers)) + "," +
           Vector(3, kPatterns, Pack(n + "i", ones)) + "," +
           Vector(-64, kPatterns, Texts(std::vector<std::string>(kPatterns, "p"))) + "," +
           Vector(2, kPatterns, Pack(n + "h", zeros)) + "," + Vector(5, kPatterns, Pack(n + "d", zeros)) + "]]]";
  };
  for (int bad : {-1, 0, 1023, 1024, 2047, 2048, kPatterns - 1}) {
    SCOPED_TRACE(bad);
    ClearErr_AP(ap_);
    bytes_ = Build(table(bad));
    Rewind();
    PAT *read = hCreatS_PAT(ap_, bf_);
    if (bad < 0) {
      ASSERT_NE(read, nullptr) << LastError();
      EXPECT_EQ(lPatterns_PAT(read), kPatterns);
      Destr_PAT(read);
      continue;
    }
    EXPECT_EQ(read, nullptr);
    EXPECT_EQ(LastError(), 25301);
    EXPECT_EQ(bf_->xTell(), 0);
  }
}

}  // namespace
