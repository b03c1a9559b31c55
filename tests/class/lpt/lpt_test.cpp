// Line-pattern table: automatic numbers and scaling, lookups, growth,
// symbol validation, the "LPT" stream against an independent struct writer
// (reg/reg_stream.py) with damaged and odd records, pattern files line by
// line, and the refresh of a new table from the standard patterns and the
// default and user files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "../mobj/maps_stream_fixture.h"
#include "lpt/lpt.h"
#include "lpt/lpt_local.h"

namespace {

class LptTest : public MapsStreamTest {
protected:
  void TearDown() override {
    if (lpt_) Destr_LPT(lpt_);
    DestrSettings_AP(ap_);  // the refresh reads settings: their store goes too
    MapsStreamTest::TearDown();
  }
  const LPT_ENTRY *Entry(LPT *lpt, int32_t number) {
    const int32_t at = lGetPatLPT(lpt, number);
    return at < 0 ? nullptr : &lpt->patterns[at];
  }
  std::vector<double> Values(LPT *lpt, int32_t number) {
    const LPT_ENTRY *e = Entry(lpt, number);
    if (!e) return {};
    return std::vector<double>(lpt->values + e->first, lpt->values + e->first + e->count);
  }
  // The pattern file's lines read into a fresh table: its status.
  int16_t ReadLines(const std::string &text) {
    if (lpt_) Destr_LPT(lpt_);
    lpt_ = hCreatLPT(ap_);
    WriteFile(Path("patterns.lpt"), text);
    ClearErr_AP(ap_);
    return sReadFileLPT(lpt_, Path("patterns.lpt").c_str());
  }
  // The stream items of a name record.
  static std::string Name(int code, const std::string &name) {
    return R"(["i",)" + std::to_string(code) + R"(],["r",32,")" + name + R"(",""])";
  }
  // Block 1 as every writer writes it.
  static std::string Block1(int version = 0) {
    return R"([["pack","4I",[4291566080,1280332832,)" + std::to_string(version) + R"(,7]],)" + Name(0, "none") +
           "," + Name(0, "solid") + "," + Name(2, "long dash") + R"(,["pack","2d",[0.8,-0.2]],)" + Name(8, "dotted") +
           R"(,["pack","8d",[0,-0.25,0,-0.25,0,-0.25,0,-0.25]],)" + Name(4, "short dash") +
           R"(,["pack","4d",[0.25,-0.25,0.25,-0.25]],)" + Name(4, "long, short dash") +
           R"(,["pack","4d",[0.5,-0.125,0.25,-0.125]],)" + Name(4, "dash-dot") + R"(,["pack","4d",[0.7,-0.15,0,-0.15]]])";
  }
  static std::string Stream(const std::string &block2, int flags = 1) {
    return R"([["blocks","LPT",)" + std::to_string(flags) + ",[" + Block1() + ",[" + block2 + R"(]],""]])";
  }
  std::string Write(LPT *lpt) {
    std::string bytes;
    IBF *out = MemoryBF(ap_, &bytes);
    EXPECT_EQ(sSerial_LPT(lpt, out), 0);
    out->Destroy();
    return bytes;
  }
  LPT *Read(const std::string &bytes) {
    bytes_ = bytes;
    Rewind();
    return hCreatS_LPT(bf_);
  }
  // A table read from the bytes at offset from, through a byte file of its
  // own: with a copy of the stream ahead (records decoded in place), or
  // with the file's end refused to the read-ahead (decoded field by field
  // from the file).  *at gets the position after the read.
  LPT *ReadThrough(std::string bytes, bool inPlace, int64_t from = 0, int64_t *at = nullptr) {
    MemoryLeafTest *leaf = nullptr;
    IBF *bf = MemoryBF(ap_, &bytes, &leaf);
    leaf->endRefusals = inPlace ? 0 : 1;
    bf->xSeek(from, 0);
    ClearErr_AP(ap_);
    LPT *table = hCreatS_LPT(bf);
    if (at) *at = bf->xTell();
    bf->Destroy();
    return table;
  }
  // The stream item of the values, each printed exactly.
  static std::string Doubles(const std::vector<double> &values) {
    std::string list;
    char text[32];
    for (double v : values) {
      std::snprintf(text, sizeof text, "%.17g", v);
      list += (list.empty() ? "" : ",") + std::string(text);
    }
    return R"(["pack",")" + std::to_string(values.size()) + R"(d",[)" + list + "]]";
  }

  LPT *lpt_ = nullptr;
};

TEST_F(LptTest, EmptyTable) {
  lpt_ = hCreatLPT(ap_);
  ASSERT_NE(lpt_, nullptr);
  EXPECT_EQ(lpt_->classCount, 0);
  EXPECT_EQ(lpt_->patternCount, 0);
  EXPECT_EQ(lGetPatLPT(lpt_, 0), -1);
  EXPECT_EQ(lGetPatLPT(lpt_, 10000), -1);
  const double none[1] = {0};
  EXPECT_EQ(lFindLine_LPT(lpt_, 0, none), 0);
  EXPECT_EQ(lFindClass_LPT(lpt_, "Standard Patterns"), -1);
}

// The automatic search compares the caller's values before scaling; values
// that are all 0 are kept as they are (no division by their sum of 0).
TEST_F(LptTest, AutomaticNumbersAndScaling) {
  lpt_ = hCreatLPT(ap_);
  const double wide[2] = {2, -2}, scaled[2] = {0.5, -0.5}, dots[3] = {0, 0, 0};
  EXPECT_EQ(lAddLine_LPT(lpt_, "a", -1, 0, 2, wide), 10000);
  EXPECT_EQ(Values(lpt_, 10000), (std::vector<double>{0.5, -0.5}));
  EXPECT_EQ(lAddLine_LPT(lpt_, "b", -1, 0, 2, wide), 10001);
  EXPECT_EQ(lAddLine_LPT(lpt_, "c", -1, 0, 2, scaled), 10000);
  EXPECT_EQ(lAddLine_LPT(lpt_, "dots", -1, 0, 3, dots), 10002);
  EXPECT_EQ(Values(lpt_, 10002), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(lAddLine_LPT(lpt_, "none", -1, 0, 0, dots), 0);
  EXPECT_EQ(lAddSymb_LPT(lpt_, "s", -1, 0, "Font", 3, 10, 2, 1), 11000);
  EXPECT_EQ(lAddSymb_LPT(lpt_, "s2", -1, 4, "FONT", 3, 10, 2, 1), 11000) << "font names ignore case";
  EXPECT_EQ(lAddComb_LPT(lpt_, "c", -1, 0, 2, 3), 12000);
  EXPECT_EQ(lAddComb_LPT(lpt_, "c", -1, 0, 3, 2), 12001);
  EXPECT_EQ(lAddComb_LPT(lpt_, "c", 12001, 0, 5, 5), 12001);
  EXPECT_EQ(lpt_->patternCount, 6);
}

// The thousand automatic numbers of a kind run out with -1 and error 10000;
// the next kind's range is never entered.
TEST_F(LptTest, AutomaticNumbersRunOut) {
  lpt_ = hCreatLPT(ap_);
  const double v[2] = {1, -1};
  EXPECT_EQ(lAddLine_LPT(lpt_, "last", 10999, 0, 2, v), 10999);
  const double w[2] = {1, -2};
  EXPECT_EQ(lAddLine_LPT(lpt_, "next", -1, 0, 2, w), -1);
  EXPECT_EQ(LastError(), 10000);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(lAddComb_LPT(lpt_, "c", -1, 0, i, 0), 12000 + i);
  EXPECT_EQ(lAddComb_LPT(lpt_, "c", -1, 0, 5000, 0), -1);
  EXPECT_EQ(lGetPatLPT(lpt_, 13000), -1);
}

TEST_F(LptTest, NumbersAndClassNamesAreUnique) {
  lpt_ = hCreatLPT(ap_);
  EXPECT_EQ(lAddSymb_LPT(lpt_, "sym", 5, 0, "f", 1, 0, 1, 1), 5);
  const double v[2] = {1, -1};
  EXPECT_EQ(lAddLine_LPT(lpt_, "line", 5, 0, 2, v), 5);
  EXPECT_EQ(lpt_->patternCount, 1);
  EXPECT_EQ(lpt_->patterns[0].kind, kSymbol_LPT);
  EXPECT_EQ(lAddClass_LPT(lpt_, "Fences", 5), 5);
  EXPECT_EQ(lAddClass_LPT(lpt_, "fENCES", 7), 5);
  EXPECT_EQ(lFindClass_LPT(lpt_, "FENCES"), 5);
  EXPECT_EQ(lpt_->classCount, 1);
}

// Lookups find every number whatever the order of the adds, and a number
// held adds nothing, below or at the largest one.
TEST_F(LptTest, NumbersInAnyOrder) {
  lpt_ = hCreatLPT(ap_);
  const double v[2] = {1, -1};
  const int32_t added[] = {40, 7, 300, 8, 299, 0};
  for (int32_t i = 0; i < 6; ++i) ASSERT_EQ(lAddLine_LPT(lpt_, "p", added[i], 0, 2, v), added[i]);
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(lGetPatLPT(lpt_, added[i]), i);
  for (int32_t absent : {1, 9, 41, 298, 301, 10000}) EXPECT_EQ(lGetPatLPT(lpt_, absent), -1) << absent;
  EXPECT_EQ(lAddComb_LPT(lpt_, "c", 300, 0, 1, 2), 300);
  EXPECT_EQ(lAddSymb_LPT(lpt_, "s", 7, 0, "f", 1, 0, 1, 1), 7);
  EXPECT_EQ(lpt_->patternCount, 6);
  EXPECT_EQ(lAddComb_LPT(lpt_, "c", -1, 0, 1, 2), 12000);
  EXPECT_EQ(lGetPatLPT(lpt_, 12000), 6);
}

// The 65th class and pattern, and a value pool past its first 64 values,
// grow the arrays; the earlier entries keep their order and values.
TEST_F(LptTest, TablesGrow) {
  lpt_ = hCreatLPT(ap_);
  for (int i = 0; i < 130; ++i) {
    ASSERT_EQ(lAddClass_LPT(lpt_, ("class " + std::to_string(i)).c_str(), i), i);
    const double v[3] = {double(i + 1), -1.0, 0.0};
    ASSERT_EQ(lAddLine_LPT(lpt_, "p", 100 + i, i, 3, v), 100 + i);
  }
  EXPECT_EQ(lpt_->classCount, 130);
  EXPECT_EQ(lpt_->patternCount, 130);
  for (int i = 0; i < 130; ++i) {
    EXPECT_EQ(lpt_->classes[i].number, i);
    EXPECT_EQ(lpt_->patterns[i].number, 100 + i);
    const double factor = 1.0 / (i + 2.0);  // scaled as the table scales
    EXPECT_EQ(Values(lpt_, 100 + i), (std::vector<double>{(i + 1.0) * factor, -factor, 0.0}));
  }
}

TEST_F(LptTest, SymbolValidationOrder) {
  lpt_ = hCreatLPT(ap_);
  struct Case {
    int32_t number, cls, symbol;
    double angle, scale;
    int32_t modulus;
    const char *word;  // null: valid
  } cases[] = {
      {1, 0, 256, 500, 0, 0, "number"}, {1, 0, -1, 0, 1, 1, "number"}, {1, 0, 255, 360, 1, 1, nullptr},
      {-1, 0, 0, -360, 1, 1, nullptr},  {1, 0, 0, 361, 0, 0, "angle"},  {1, 0, 0, NAN, 1, 1, "angle"},
      {1, 0, 0, 0, 0, 1, "scale"},      {1, 0, 0, 0, -1, 1, "scale"},   {-2, -1, 0, 0, 1, 0, "ID"},
      {1, -1, 0, 0, 1, 0, "class"},     {1, 0, 0, 0, 1, 0, "modulus"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.word ? c.word : "valid");
    ClearErr_AP(ap_);
    EXPECT_EQ(sIsValidSymb_LPT(lpt_, c.number, c.cls, c.symbol, c.angle, c.scale, c.modulus), c.word ? 1 : 0);
    if (c.word) {
      EXPECT_EQ(LastError(), 21104);
      EXPECT_EQ(LastParm("%1"), c.word);
    } else {
      EXPECT_EQ(LastError(), 0);
    }
  }
  EXPECT_EQ(lpt_->patternCount, 0);
}

// A table of every kind written as python writes it (both blocks, every
// record shape), read back equal and written again byte for byte.
TEST_F(LptTest, StreamEqualsTheIndependentWriter) {
  lpt_ = hCreatLPT(ap_);
  ASSERT_EQ(lAddClass_LPT(lpt_, "Roads", 3), 3);
  const double v[2] = {3, -1};
  ASSERT_EQ(lAddLine_LPT(lpt_, "dash", 20, 3, 2, v), 20);
  ASSERT_EQ(lAddSymb_LPT(lpt_, "ticks", 30, 3, "symbols", 65, -45.5, 2.5, 3), 30);
  ASSERT_EQ(lAddComb_LPT(lpt_, "both", 40, 0, 20, 30), 40);
  const std::string block2 = R"(["i",4],)" + Name(-100, "Roads") + R"(,["i",3],)" + Name(-200, "dash") +
                             R"(,["pack","3i",[3,20,2]],["pack","2d",[0.75,-0.25]],)" + Name(-300, "ticks") +
                             R"(,["pack","2i",[3,30]],["r",64,"symbols",""],["pack","i2di",[65,-45.5,2.5,3]],)" +
                             Name(-400, "both") + R"(,["pack","4i",[0,40,20,30]])";
  const std::string expected = Build(Stream(block2));
  const std::string written = Write(lpt_);
  EXPECT_EQ(Hex(Unstamped(written)), Hex(Unstamped(expected)));

  LPT *again = Read(expected);
  ASSERT_NE(again, nullptr) << LastError();
  EXPECT_EQ(bf_->xTell(), static_cast<int64_t>(expected.size()));
  ASSERT_EQ(again->classCount, 1);
  EXPECT_STREQ(again->classes[0].name, "Roads");
  ASSERT_EQ(again->patternCount, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(again->patterns[i].number, lpt_->patterns[i].number);
    EXPECT_EQ(again->patterns[i].kind, lpt_->patterns[i].kind);
    EXPECT_STREQ(again->patterns[i].name, lpt_->patterns[i].name);
  }
  EXPECT_EQ(Values(again, 20), (std::vector<double>{0.75, -0.25}));
  const LPT_ENTRY *s = Entry(again, 30);
  EXPECT_STREQ(s->font, "symbols");
  EXPECT_EQ(s->angle, -45.5);
  EXPECT_EQ(s->modulus, 3);
  EXPECT_EQ(Entry(again, 40)->pattern2, 30);
  EXPECT_EQ(Unstamped(Write(again)), Unstamped(written));
  Destr_LPT(again);
}

// A stream of hundreds of patterns of every kind, with value counts from 0
// to 256, is read into a table sized once from the stream: every entry,
// number and value lands where the writer's table had it, the room taken
// stays within what the stream's bytes can fill, and adds after the read
// grow the table past that room without losing any.
TEST_F(LptTest, LargeStreamReadsIntoOneSizedTable) {
  lpt_ = hCreatLPT(ap_);
  uint32_t seed = 7;
  auto next = [&seed](uint32_t range) { return (seed = seed * 1103515245u + 12345u) / 65536u % range; };
  for (int32_t i = 0; i < 400; ++i) {
    const std::string name = "p" + std::to_string(i);
    if (i % 7 == 3) {
      ASSERT_EQ(lAddSymb_LPT(lpt_, name.c_str(), 1000 + i, 2, "font", 65, 10.0, 1.5, 2), 1000 + i);
    } else if (i % 11 == 5) {
      ASSERT_EQ(lAddComb_LPT(lpt_, name.c_str(), 1000 + i, 1, 1000, 1001), 1000 + i);
    } else {
      const int32_t count = i % 50 == 0 ? 256 : i % 13 == 0 ? 0 : static_cast<int32_t>(1 + next(12));
      std::vector<double> v(static_cast<size_t>(count) + 1);
      for (double &x : v) x = static_cast<double>(next(1000)) / 8.0 - 60.0;
      ASSERT_EQ(lAddLine_LPT(lpt_, name.c_str(), 1000 + i, 1, count, v.data()), 1000 + i);
    }
  }
  const std::string written = Write(lpt_);
  LPT *again = Read(written);
  ASSERT_NE(again, nullptr) << LastError();
  ASSERT_EQ(again->patternCount, lpt_->patternCount);
  ASSERT_EQ(again->valueCount, lpt_->valueCount);
  EXPECT_LE(int64_t{again->patternCapacity} * 36, static_cast<int64_t>(written.size()));
  EXPECT_LE(int64_t{again->valueCapacity} * 8, static_cast<int64_t>(written.size()));
  auto same = [&](LPT *table) {
    for (int32_t i = 0; i < lpt_->patternCount; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(std::memcmp(&table->patterns[i], &lpt_->patterns[i], sizeof(LPT_ENTRY)), 0);
      EXPECT_EQ(table->numbers[i], lpt_->numbers[i]);
      EXPECT_EQ(lGetPatLPT(table, 1000 + i), i);
      EXPECT_EQ(Values(table, 1000 + i), Values(lpt_, 1000 + i));
    }
  };
  same(again);
  EXPECT_EQ(Unstamped(Write(again)), Unstamped(written));
  // Past the room the stream gave: more patterns and values than it held.
  const std::vector<double> wide(200, 0.5);
  for (int32_t i = 0; i < 100; ++i) {
    ASSERT_EQ(lAddLineEx_LPT(again, "more", 5000 + i, 1, 200, wide.data(), 0), 5000 + i);
  }
  same(again);
  for (int32_t i = 0; i < 100; ++i) EXPECT_EQ(Values(again, 5000 + i), wide);
  Destr_LPT(again);
}

// Line patterns longer than an ordinary one's 256 values (257 and 1,000,
// among patterns of every kind and of 256 values) are written and read
// back, in place from the reader's copy of the stream and field by field
// from the file: every entry and value bit for bit, and the table read
// back writes the same bytes.  A long pattern of another writer's lengths
// is scaled as the add scales it, either way.
TEST_F(LptTest, LongLinePatternsReadBack) {
  // Dash and gap lengths, alike in no two patterns.
  auto lengths = [](int32_t count, int32_t step) {
    std::vector<double> v(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) v[static_cast<size_t>(i)] = (i % 2 ? -1.0 : 1.0) * (1 + (i * step) % 13) / 3.0;
    return v;
  };
  lpt_ = hCreatLPT(ap_);
  ASSERT_EQ(lAddClass_LPT(lpt_, "Long", 4), 4);
  const struct {
    int32_t number, count;
  } lines[] = {{20, 2}, {21, 257}, {22, 1000}, {23, 256}, {24, 3}};
  for (const auto &line : lines) {
    const std::vector<double> v = lengths(line.count, line.number);
    ASSERT_EQ(lAddLine_LPT(lpt_, "line", line.number, 4, line.count, v.data()), line.number);
    if (line.number == 21) ASSERT_EQ(lAddSymb_LPT(lpt_, "ticks", 30, 4, "symbols", 65, 10.0, 1.5, 2), 30);
    if (line.number == 22) ASSERT_EQ(lAddComb_LPT(lpt_, "both", 40, 4, 21, 22), 40);
  }
  ASSERT_EQ(Entry(lpt_, 22)->count, 1000);
  const std::string written = Write(lpt_);
  for (const bool inPlace : {true, false}) {
    SCOPED_TRACE(inPlace ? "in place" : "field by field");
    LPT *again = ReadThrough(written, inPlace);
    ASSERT_NE(again, nullptr) << LastError();
    EXPECT_EQ(sNumErrors_AP(ap_), 0);
    ASSERT_EQ(again->classCount, 1);
    ASSERT_EQ(again->patternCount, lpt_->patternCount);
    ASSERT_EQ(again->valueCount, lpt_->valueCount);
    for (int32_t i = 0; i < lpt_->patternCount; ++i)
      EXPECT_EQ(std::memcmp(&again->patterns[i], &lpt_->patterns[i], sizeof(LPT_ENTRY)), 0) << i;
    EXPECT_EQ(std::memcmp(again->values, lpt_->values, sizeof(double) * static_cast<size_t>(lpt_->valueCount)), 0);
    EXPECT_EQ(Hex(Unstamped(Write(again))), Hex(Unstamped(written)));
    Destr_LPT(again);
  }

  // Lengths of 300 values as another writer stores them, not yet scaled.
  const std::vector<double> stored = lengths(300, 5);
  const std::string other =
      Build(Stream(R"(["i",1],)" + Name(-200, "long") + R"(,["pack","3i",[0,50,300]],)" + Doubles(stored)));
  LPT *added = hCreatLPT(ap_);
  ASSERT_EQ(lAddLine_LPT(added, "long", 50, 0, 300, stored.data()), 50);
  for (const bool inPlace : {true, false}) {
    SCOPED_TRACE(inPlace ? "in place" : "field by field");
    LPT *read = ReadThrough(other, inPlace);
    ASSERT_NE(read, nullptr) << LastError();
    ASSERT_EQ(Entry(read, 50)->count, 300);
    EXPECT_EQ(std::memcmp(read->values, added->values, sizeof(double) * 300), 0);
    EXPECT_NE(Values(read, 50), stored);
    Destr_LPT(read);
  }
  Destr_LPT(added);
}

// Block 2's records decoded in place from the reader's copy of the stream
// give what decoding them field by field from the file gives (a byte file
// that refuses the reader's seek to its end is not copied ahead): on the whole stream,
// whose names carry bytes after their end and, unflagged, legacy text, and
// on the stream cut at every byte, inside records and at their boundaries:
// the same table, or the same refusal, errors and position.
TEST_F(LptTest, InPlaceDecodingEqualsFieldByField) {
  const std::string block2 =
      R"(["i",10],["i",-100],["r",32,"Caf\u00e9","junk"],["i",3],)" + Name(-200, "dash") +
      R"(,["pack","3i",[3,20,3]],["pack","3d",[0.5,-0.25,0.25]],["i",-200],["r",32,"empty","after the name"],)" +
      R"(["pack","3i",[3,21,0]],)" + Name(-300, "ticks") +
      R"(,["pack","2i",[3,30]],["r",64,"symb\u00f6ls","tail"],["pack","i2di",[65,-45.5,2.5,3]],)" +
      Name(-400, "both") + R"(,["pack","4i",[0,40,20,30]],)" + Name(7, "odd") + "," + Name(-200, "bad id") +
      R"(,["pack","3i",[0,-2,1]],["pack","d",[1]],)" + Name(-200, "repeated") +
      R"(,["pack","3i",[1,20,2]],["pack","2d",[1,-1]],)" + Name(-200, "lower") +
      R"(,["pack","3i",[1,15,1]],["pack","d",[-1]],)" + Name(-200, "automatic") +
      R"(,["pack","3i",[1,-1,2]],["pack","2d",[0.5,-0.5]])";
  struct Outcome {
    LPT *table;
    int16_t error;
    int32_t errors;
    int64_t at;
    int reads;
  };
  auto read = [&](const std::string &stream, bool inPlace) {
    std::string bytes = "xyz" + stream;
    MemoryLeafTest *leaf = nullptr;
    IBF *bf = MemoryBF(ap_, &bytes, &leaf);
    leaf->endRefusals = inPlace ? 0 : 1;
    bf->xSeek(static_cast<int64_t>(3), 0);
    ClearErr_AP(ap_);
    LPT *table = hCreatS_LPT(bf);
    const Outcome o{table, LastError(), sNumErrors_AP(ap_), bf->xTell(), leaf->reads};
    bf->Destroy();
    return o;
  };
  auto same = [](const LPT *a, const LPT *b) {
    ASSERT_EQ(a->patternCount, b->patternCount);
    ASSERT_EQ(a->valueCount, b->valueCount);
    ASSERT_EQ(a->classCount, b->classCount);
    const auto n = static_cast<size_t>(a->patternCount);
    EXPECT_EQ(std::memcmp(a->patterns, b->patterns, n * sizeof(LPT_ENTRY)), 0);
    EXPECT_EQ(std::memcmp(a->numbers, b->numbers, n * sizeof(int32_t)), 0);
    EXPECT_EQ(std::memcmp(a->values, b->values, static_cast<size_t>(a->valueCount) * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(a->classes, b->classes, static_cast<size_t>(a->classCount) * sizeof(LPT_CLASS)), 0);
  };
  for (const int flags : {1, 0}) {
    SCOPED_TRACE(testing::Message() << "flags " << flags);
    const std::string whole = Build(Stream(block2, flags));
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << "cut at " << cut << " of " << whole.size());
      Outcome inPlace = read(whole.substr(0, cut), true), fields = read(whole.substr(0, cut), false);
      EXPECT_EQ(inPlace.table != nullptr, fields.table != nullptr);
      EXPECT_EQ(inPlace.error, fields.error);
      EXPECT_EQ(inPlace.errors, fields.errors);
      EXPECT_EQ(inPlace.at, fields.at);
      if (inPlace.table && fields.table) same(inPlace.table, fields.table);
      if (cut == whole.size()) {
        ASSERT_NE(inPlace.table, nullptr) << inPlace.error;
        EXPECT_LT(inPlace.reads, fields.reads) << "the whole stream is read ahead";
        EXPECT_EQ(inPlace.error, 21104) << "the record of ID -2 is skipped";
        if (lpt_) Destr_LPT(lpt_);
        lpt_ = inPlace.table;  // the fixture frees it
        inPlace.table = nullptr;
        ASSERT_EQ(lpt_->patternCount, 6);
        EXPECT_EQ(std::string(Entry(lpt_, 21)->name, 32), "empty" + std::string(27, '\0'));
        EXPECT_EQ(Values(lpt_, 20), (std::vector<double>{0.5, -0.25, 0.25}));
        EXPECT_EQ(Values(lpt_, 15), (std::vector<double>{-1}));
        EXPECT_EQ(Values(lpt_, 10000), (std::vector<double>{0.5, -0.5}));
        EXPECT_STREQ(Entry(lpt_, 30)->font, flags ? "symb\xF6ls" : "symb\xC3\xB6ls");
        EXPECT_STREQ(lpt_->classes[0].name, flags ? "Caf\xE9" : "Caf\xC3\xA9");
      }
      for (LPT *table : {inPlace.table, fields.table})
        if (table) Destr_LPT(table);
    }
  }
}

// Records a reader skips: codes of 256 and above and codes of no kind
// (nothing follows their names), a symbol of scale 0 (21104 "scale"), and
// class, line and combination records whose values the adds would not
// take; the records after them are read.  Names of a stream that is not
// flagged UTF-8 are read from the ANSI code page.
TEST_F(LptTest, SkippedRecordsAndLegacyNames) {
  const std::string block2 =
      R"(["i",10],)" + Name(300, "future") + "," + Name(7, "odd") + "," + Name(-300, "flat") +
      R"(,["pack","2i",[0,30]],["r",64,"f",""],["pack","i2di",[1,0,0,1]],)" + Name(-100, "minus") + R"(,["i",-1],)" +
      Name(-200, "bad class") + R"(,["pack","3i",[-1,20,1]],["pack","d",[1]],)" + Name(-200, "bad id") +
      R"(,["pack","3i",[0,-2,0]],)" + Name(-400, "bad second") + R"(,["pack","4i",[0,41,2,-1]],)" +
      Name(-100, "Caf\u00e9") + R"(,["i",2],)" + Name(-400, "kept") + R"(,["pack","4i",[2,40,2,3]],)" +
      Name(-200, "as stored") + R"(,["pack","3i",[2,41,2]],["pack","2d",[3,-1]])";
  ClearErr_AP(ap_);
  lpt_ = Read(Build(Stream(block2, 0)));
  ASSERT_NE(lpt_, nullptr) << LastError();
  EXPECT_EQ(LastError(), 21104);
  EXPECT_EQ(sNumErrors_AP(ap_), 5);
  ASSERT_EQ(lpt_->classCount, 1);
  EXPECT_STREQ(lpt_->classes[0].name, "Caf\xC3\xA9");
  ASSERT_EQ(lpt_->patternCount, 2);
  EXPECT_EQ(lpt_->patterns[0].number, 40);
  EXPECT_EQ(lpt_->patterns[0].cls, 2);
  EXPECT_EQ(Values(lpt_, 41), (std::vector<double>{0.75, -0.25}));
}

// Line records of a stream made by the struct writer are added as every
// line pattern is: values whose absolute sum is not 1 (lengths, 2, -2) are
// scaled to it, as python's float arithmetic scales them (each value times
// 1/sum); values already scaled, as a table writes them, are kept byte for
// byte, since scaling them again would move them.  The write/read pair
// that shows it: 1, -5 added are kept as 1/6, -5/6 rounded; added again
// they would become other doubles, yet the table read back from its own
// stream holds the same bytes and writes the same stream.
TEST_F(LptTest, StreamLinesAreScaledUnlessAlreadyScaled) {
  const struct {
    int number;
    std::vector<double> stored;
    bool already;  // as a table writes them: kept although the scaling would move them
  } cases[] = {
      {20, {2, -2}, false},
      {21, {3, -1}, false},
      {22, {1, 1, 1}, false},
      {23, {0.1, -0.1, 0.1, -0.1, 0.1}, false},  // sums to 0.5
      {24, {1e-3, -3e-3}, false},
      {25, {0.8, -0.2}, false},  // a standard pattern: sums to 1 exactly
      {26, {0.16666666666666666, -0.8333333333333333}, true},  // 1, -5 as added
      {27, {0, 0, 0}, false},  // dots only: nothing to scale
      {28, {-1}, false},
      {-1, {4, -4}, false},  // an automatic number: 10000, scaled
  };
  // Each value printed exactly, joined by sep.
  auto exact = [](const std::vector<double> &values, const char *sep) {
    std::string out;
    char text[64];
    for (double v : values) {
      std::snprintf(text, sizeof text, "%.17g", v);
      out += (out.empty() ? "" : sep) + std::string(text);
    }
    return out;
  };
  std::string block2 = R"(["i",)" + std::to_string(std::size(cases)) + "]";
  std::vector<std::string> inputs;
  for (const auto &c : cases) {
    const std::string count = std::to_string(c.stored.size());
    block2 += "," + Name(-200, "p" + std::to_string(c.number)) + R"(,["pack","3i",[1,)" + std::to_string(c.number) +
              "," + count + R"(]],["pack",")" + count + R"(d",[)" + exact(c.stored, ",") + "]]";
    inputs.push_back(exact(c.stored, " "));
  }
  // The values as the scaling of an added pattern gives them: the absolute
  // sum taken in order, every value times its inverse unless the sum is 1
  // or 0; printed in hexadecimal, exactly.
  const std::vector<std::string> scaled = Python(
      "import sys\n"
      "for line in open(sys.argv[1]).read().split('\\n')[:-1]:\n"
      "    v = [float(x) for x in line.split()]\n"
      "    s = 0.0\n"
      "    for x in v: s += abs(x)\n"
      "    if s != 1.0 and s != 0.0: v = [x * (1.0 / s) for x in v]\n"
      "    print(' '.join(x.hex() for x in v))\n",
      inputs);
  ASSERT_EQ(scaled.size(), std::size(cases));
  auto hex = [](const std::vector<double> &values) {
    std::string out;
    char text[64];
    for (double v : values) {
      std::snprintf(text, sizeof text, "%a", v);
      out += (out.empty() ? "" : " ") + std::string(text);
    }
    return out;
  };

  ClearErr_AP(ap_);
  lpt_ = Read(Build(Stream(block2)));
  ASSERT_NE(lpt_, nullptr) << LastError();
  EXPECT_EQ(sNumErrors_AP(ap_), 0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].number);
    const int32_t number = cases[i].number == -1 ? 10000 : cases[i].number;
    const std::vector<double> read = Values(lpt_, number);
    // Python's hex form ("0x1.0000000000000p-1") and C's ("0x1p-1") are
    // compared as the doubles they write.
    std::vector<double> byPython;
    std::istringstream words(scaled[i]);
    for (std::string w; words >> w;) byPython.push_back(std::strtod(w.c_str(), nullptr));
    if (cases[i].already) {
      EXPECT_NE(hex(byPython), hex(cases[i].stored)) << "scaling again would move them";
      EXPECT_EQ(hex(read), hex(cases[i].stored));
    } else {
      EXPECT_EQ(hex(read), hex(byPython));
    }
  }
  EXPECT_EQ(Values(lpt_, 20), (std::vector<double>{0.5, -0.5}));
  EXPECT_EQ(Values(lpt_, 26), cases[6].stored);

  // The pair: 1, -5 added, written and read back keeps its bytes, which
  // the add would move.
  LPT *table = hCreatLPT(ap_);
  const double lengths[2] = {1, -5};
  ASSERT_EQ(lAddLine_LPT(table, "one five", 30, 0, 2, lengths), 30);
  const std::vector<double> kept = Values(table, 30);
  EXPECT_EQ(kept, (std::vector<double>{0.16666666666666666, -0.8333333333333333}));
  LPT *again = hCreatLPT(ap_);
  ASSERT_EQ(lAddLine_LPT(again, "twice", 30, 0, 2, kept.data()), 30);
  EXPECT_EQ(Values(again, 30), (std::vector<double>{0.16666666666666669, -0.8333333333333335}));
  Destr_LPT(again);
  const std::string written = Write(table);
  Destr_LPT(table);
  again = Read(written);
  ASSERT_NE(again, nullptr) << LastError();
  EXPECT_EQ(Values(again, 30), kept);
  EXPECT_EQ(Unstamped(Write(again)), Unstamped(written));
  Destr_LPT(again);
}

// Streams the reader refuses, in place and field by field: null, the byte
// file back where the read began, 25321 "LPT" for a bad header or a count
// of records or values that the stream cannot hold.  A long pattern's count
// is held against the bytes left in the block, whatever bytes the file has
// after it, before room is taken for its values.
TEST_F(LptTest, DamagedStreamsAreRefused) {
  const std::string line = Name(-200, "x") + R"(,["pack","3i",[0,20,)";
  // One record of a line whose count is given, then the values that follow.
  auto counted = [&](const std::string &count, const std::string &after = "") {
    return Stream(R"(["i",1],)" + line + count + "]]" + after);
  };
  const std::vector<double> half(299, 0.5);
  const std::vector<double> few(4, 0.25);
  const struct {
    std::string items;
    std::string beyond;  // the file's bytes after the stream
  } cases[] = {
      {R"([["blocks","LPT",1,[)" + Block1(1) + R"(],""]])", ""},
      {"[" + Block1(1).substr(1), ""},
      {Stream(R"(["i",-1])"), ""},
      {Stream(R"(["i",2],)" + line + R"(1]],["pack","d",[1]])"), ""},  // the second record is missing
      // A count far above the records: the table takes no room for it.
      {Stream(R"(["i",2147483647],)" + line + R"(1]],["pack","d",[1]])"), ""},
      // Value counts.
      {counted("-1"), ""},
      {counted("-2147483648"), ""},
      {counted("2", R"(,["pack","d",[1]])"), ""},  // one value short
      {counted("257"), ""},
      {counted("300", "," + Doubles(half)), ""},  // one value short of a long pattern
      {counted("300", "," + Doubles(half)), std::string(64, 'x')},  // the file's bytes are not the block's
      {counted("268435455", "," + Doubles(few)), ""},  // the most a table can hold
      {counted("268435456", "," + Doubles(few)), ""},
      {counted("2147483647", "," + Doubles(few)), ""},
  };
  const std::vector<std::string> built = [&] {
    std::vector<std::string> items;
    for (const auto &c : cases) items.push_back(c.items);
    return BuildAll(items);
  }();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].items.substr(0, 200));
    for (const bool inPlace : {true, false}) {
      SCOPED_TRACE(inPlace ? "in place" : "field by field");
      int64_t at = -1;
      EXPECT_EQ(ReadThrough("xyz" + built[i] + cases[i].beyond, inPlace, 3, &at), nullptr);
      EXPECT_EQ(LastError(), 25321);
      EXPECT_EQ(LastParm("%1"), "LPT");
      EXPECT_EQ(at, 3);
    }
  }
}

// Without a container the data is a block 1 alone: an empty table that
// keeps no stream; a stream of block 1 alone gives an empty table too.
TEST_F(LptTest, BareAndOneBlockStreams) {
  lpt_ = Read(Build(Block1()));
  ASSERT_NE(lpt_, nullptr) << LastError();
  EXPECT_EQ(lpt_->patternCount + lpt_->classCount, 0);
  EXPECT_EQ(lpt_->stream, nullptr);
  Destr_LPT(lpt_);
  lpt_ = Read(Build(R"([["blocks","LPT",1,[)" + Block1() + R"(],""]])"));
  ASSERT_NE(lpt_, nullptr) << LastError();
  EXPECT_EQ(lpt_->patternCount + lpt_->classCount, 0);
  EXPECT_NE(lpt_->stream, nullptr);
}

TEST_F(LptTest, NewTableWithoutFilesHoldsTheStandardPatterns) {
  lpt_ = hCreat_LPT(ap_);
  ASSERT_NE(lpt_, nullptr);
  ASSERT_EQ(lpt_->classCount, 1);
  EXPECT_STREQ(lpt_->classes[0].name, "Standard Patterns");
  EXPECT_EQ(lpt_->classes[0].number, 0);
  ASSERT_EQ(lpt_->patternCount, 5);
  EXPECT_EQ(Values(lpt_, 2), (std::vector<double>{0.8, -0.2}));
  EXPECT_EQ(Values(lpt_, 3), (std::vector<double>{0, -0.25, 0, -0.25, 0, -0.25, 0, -0.25}));
  EXPECT_EQ(Values(lpt_, 4), (std::vector<double>{0.25, -0.25, 0.25, -0.25}));
  EXPECT_EQ(Values(lpt_, 5), (std::vector<double>{0.5, -0.125, 0.25, -0.125}));
  EXPECT_EQ(Values(lpt_, 6), (std::vector<double>{0.7, -0.15, 0, -0.15}));
  EXPECT_STREQ(Entry(lpt_, 5)->name, "long, short dash");
  EXPECT_EQ(sRefresh_LPT(lpt_), 0) << "again: nothing new";
  EXPECT_EQ(lpt_->patternCount, 5);
}

// The default file in the installation's "etc" folder, then the user file
// in the work folder: the user's pattern 3 and its second definition of
// pattern 20 are ignored, its new patterns are added.
TEST_F(LptTest, RefreshReadsTheDefaultAndUserFiles) {
  std::filesystem::create_directories(Path("install/etc"));
  SetVar("QUARLEX", Path("install").c_str());
  WriteFile(Path("install/etc/default.lpt"), "-1 1 Roads\n-2 20 thin 2 3 -1\n");
  WriteFile(Path("user.lpt"), "-2 3 mine 2 1 -1\n-2 20 other 2 1 -1\n-2 21 own 2 1 -3\n");
  lpt_ = hCreat_LPT(ap_);
  ASSERT_NE(lpt_, nullptr);
  EXPECT_EQ(lpt_->patternCount, 7);
  Destr_LPT(lpt_);
  // Settings name other files: an absolute user file, and a default file
  // that is looked for in the installation's "etc" folder only.
  WriteFile(Path("mine.lpt"), "-2 25 set 2 1 -1\n");
  WriteFile(Path("work.lpt"), "-2 26 here 2 1 -1\n");
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.DEFAULT_LINE_PATTERN", "work.lpt"), 0);
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.DEFAULT_USER_LINE_PATTERN", Path("mine.lpt").c_str()), 0);
  lpt_ = hCreat_LPT(ap_);
  ASSERT_NE(lpt_, nullptr);
  EXPECT_EQ(lpt_->patternCount, 6);
  EXPECT_STREQ(Entry(lpt_, 25)->name, "set");
  EXPECT_EQ(lGetPatLPT(lpt_, 26), -1);
  Destr_LPT(lpt_);
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.DEFAULT_LINE_PATTERN", nullptr), 0);
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.DEFAULT_USER_LINE_PATTERN", nullptr), 0);
  lpt_ = hCreat_LPT(ap_);
  ASSERT_NE(lpt_, nullptr);
  EXPECT_EQ(lpt_->classCount, 2);
  EXPECT_EQ(lpt_->patternCount, 7);
  EXPECT_STREQ(Entry(lpt_, 3)->name, "dotted");
  EXPECT_STREQ(Entry(lpt_, 20)->name, "thin");
  EXPECT_EQ(Entry(lpt_, 20)->cls, 1);
  EXPECT_EQ(Values(lpt_, 21), (std::vector<double>{0.25, -0.75}));
  EXPECT_EQ(Entry(lpt_, 21)->cls, 0);
}

TEST_F(LptTest, FileLines) {
  ASSERT_EQ(ReadLines("/ comment\n! comment\n\n-1 5 Fences\n-1 7 fences\n  -2, 20, thindash, 2, 3, -1  \n"
                      "-2 x auto 2 1 -1\n-2 22 \"two words\" 2 1 -1\n-3 30 sym font 65 400 0 0\n"
                      "-3 31 sym2 font x -360 2.5 4\n-4 40 comb 2 3\n-4 41 comb2 x -5\n-2 50 big 300\n"
                      "0 anything\n3 1 2 3\n-2 99999 far 2 1 -1\n"),
            0)
      << LastError();
  EXPECT_EQ(lpt_->classCount, 1);
  EXPECT_EQ(lpt_->classes[0].number, 5);
  EXPECT_EQ(Values(lpt_, 20), (std::vector<double>{0.75, -0.25}));
  EXPECT_EQ(Entry(lpt_, 20)->cls, 5);
  EXPECT_STREQ(Entry(lpt_, 20)->name, "thindash");
  EXPECT_STREQ(Entry(lpt_, 10000)->name, "auto");
  EXPECT_STREQ(Entry(lpt_, 22)->name, "two words");
  const LPT_ENTRY *s = Entry(lpt_, 30);
  EXPECT_STREQ(s->font, "font");
  EXPECT_EQ(s->symbol, 65);
  EXPECT_EQ(s->angle, 0.0);
  EXPECT_EQ(s->scale, 1.0);
  EXPECT_EQ(s->modulus, 1);
  s = Entry(lpt_, 31);
  EXPECT_EQ(s->symbol, 0);
  EXPECT_EQ(s->angle, -360.0);
  EXPECT_EQ(s->scale, 2.5);
  EXPECT_EQ(s->modulus, 4);
  EXPECT_EQ(Entry(lpt_, 40)->pattern1, 2);
  EXPECT_EQ(Entry(lpt_, 40)->pattern2, 3);
  EXPECT_EQ(Entry(lpt_, 41)->pattern1, 0);
  EXPECT_EQ(Entry(lpt_, 41)->pattern2, 0);
  EXPECT_EQ(Entry(lpt_, 50)->count, 0) << "a count above 255 counts as 0";
  EXPECT_STREQ(Entry(lpt_, 10001)->name, "far") << "numbers above 32767 are automatic";
}

TEST_F(LptTest, LongNamesAreCut) {
  const std::string name(40, 'n'), font(70, 'f');
  ASSERT_EQ(ReadLines("-3 1 " + name + " " + font + " 1 0 1 1\n-1 2 " + name + "\n"), 0);
  EXPECT_EQ(std::string(Entry(lpt_, 1)->name), name.substr(0, 31));
  EXPECT_EQ(std::string(Entry(lpt_, 1)->font), font.substr(0, 63));
  EXPECT_EQ(std::string(lpt_->classes[0].name), name.substr(0, 31));
}

// An added entry holds its kind's fields and zeros everywhere else, the
// name cut to 31 bytes and the bytes after it 0, whatever the table's room
// held before; so do the entries a stream gives.
TEST_F(LptTest, EntriesHoldTheirFieldsAndZerosElsewhere) {
  const std::string longName(40, 'n');
  lpt_ = hCreatLPT(ap_);
  std::memset(static_cast<void *>(lpt_->patterns), 0xAB, sizeof(LPT_ENTRY) * static_cast<size_t>(lpt_->patternCapacity));
  const double v[3] = {0.5, -0.25, 0.25};
  ASSERT_EQ(lAddLine_LPT(lpt_, longName.c_str(), 20, 3, 3, v), 20);
  ASSERT_EQ(lAddSymb_LPT(lpt_, "t", 30, 1, "symbols", 65, -45.5, 2.5, 3), 30);
  ASSERT_EQ(lAddComb_LPT(lpt_, "", 40, 0, 20, 30), 40);
  auto expected = [&](int32_t number) {
    LPT_ENTRY e;
    std::memset(&e, 0, sizeof e);
    e.number = number;
    if (number == 20) {
      std::memcpy(e.name, longName.data(), 31);
      e.kind = kLine_LPT, e.cls = 3, e.count = 3, e.first = 0;
    } else if (number == 30) {
      e.name[0] = 't';
      std::memcpy(e.font, "symbols", 7);
      e.kind = kSymbol_LPT, e.cls = 1, e.symbol = 65, e.angle = -45.5, e.scale = 2.5, e.modulus = 3;
    } else {
      e.kind = kCombination_LPT, e.pattern1 = 20, e.pattern2 = 30;
    }
    return e;
  };
  std::string bytes = Write(lpt_);
  LPT *again = Read(bytes);
  ASSERT_NE(again, nullptr) << LastError();
  for (LPT *table : {lpt_, again}) {
    for (int32_t number : {20, 30, 40}) {
      SCOPED_TRACE(testing::Message() << (table == lpt_ ? "added " : "read ") << number);
      const LPT_ENTRY *got = Entry(table, number);
      ASSERT_NE(got, nullptr);
      const LPT_ENTRY want = expected(number);
      EXPECT_EQ(std::string(got->name, sizeof got->name), std::string(want.name, sizeof want.name));
      EXPECT_EQ(std::string(got->font, sizeof got->font), std::string(want.font, sizeof want.font));
      EXPECT_EQ(got->kind, want.kind);
      EXPECT_EQ(got->cls, want.cls);
      EXPECT_EQ(got->count, want.count);
      EXPECT_EQ(got->first, want.first);
      EXPECT_EQ(got->symbol, want.symbol);
      EXPECT_EQ(got->angle, want.angle);
      EXPECT_EQ(got->scale, want.scale);
      EXPECT_EQ(got->modulus, want.modulus);
      EXPECT_EQ(got->pattern1, want.pattern1);
      EXPECT_EQ(got->pattern2, want.pattern2);
    }
  }
  EXPECT_EQ(Values(again, 20), (std::vector<double>{0.5, -0.25, 0.25}));
  Destr_LPT(again);
}

// A bad line stops the read with its error, naming the file and the line;
// the lines before it stay.
TEST_F(LptTest, BadLinesStopTheRead) {
  const struct {
    std::string line;
    int error;
    const char *word;  // "%1", null when the message has none
  } cases[] = {
      {"-2 30 four 4 1 -1", 21112, nullptr},
      {"-2 30 empty 2 1 ,", 21112, nullptr},
      {"-2 31 word 2 1 abc", 21111, "abc"},
      {"2 1 x", 21111, "x"},
      {"3 1 2", 21112, nullptr},
      {"-9 1", 21110, "-9"},
      {"64 1", 21110, "64"},
      {"word 1", 21110, "word"},
      {"-2\t20\tx\t2\t1\t-1", 21110, "-2\t20\tx\t2\t1\t-1"},
      {",1", 21110, ""},
      {"-1 x NewClass", 21104, "class"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ReadLines("-2 10 first 2 1 -1\n\n" + c.line + "\n-2 11 after 2 1 -1\n"), 1);
    EXPECT_EQ(LastError(), c.error);
    if (c.word) {
      EXPECT_EQ(LastParm("%1"), c.word);
    }
    if (c.error != 21104) {
      EXPECT_EQ(LastParm("%2"), Path("patterns.lpt"));
      EXPECT_EQ(LastParm("%3"), "3");
    }
    EXPECT_NE(lGetPatLPT(lpt_, 10), -1);
    EXPECT_EQ(lGetPatLPT(lpt_, 11), -1);
    EXPECT_EQ(lpt_->classCount, 0);
  }
  EXPECT_EQ(ReadLines(""), 0);
  Destr_LPT(lpt_);
  lpt_ = hCreatLPT(ap_);
  ClearErr_AP(ap_);
  EXPECT_EQ(sReadFileLPT(lpt_, Path("missing.lpt").c_str()), 1);
  EXPECT_NE(LastError(), 0);
}

}  // namespace
