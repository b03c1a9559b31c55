// Stroke fonts: ".gfn" files (the header, the highest code found or given,
// first definitions, relative copies, the point buffer, scale lines and the
// limits), glyph points against an independent python model on generated
// files (gfn/gfn_model.py), selection with its fallbacks, the "GFN" stream
// against a struct writer (reg/reg_stream.py) wrapped and bare with legacy
// names, damaged streams, and decorated font names.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../mobj/maps_stream_fixture.h"
#include "gfn/gfn.h"
#include "gs/gs_number.h"
#include "mp/mp.h"

namespace {

// P 30000, E 31000: pen-up 30000, second marker 29999, copy -29999.
constexpr const char *kHeader = "2048 2048 30000 31000 64 1";

class GfnTest : public MapsStreamTest {
protected:
  void SetUp() override {
    MapsStreamTest::SetUp();
    std::filesystem::create_directories(Path("install/fonts"));
    SetVar("QUARLEX", Path("install").c_str());
  }
  void TearDown() override {
    if (gfn_) Destr_GFN(gfn_);
    DestrSettings_AP(ap_);  // the default font is a setting: its store goes too
    MapsStreamTest::TearDown();
  }
  // Loads text as the font "test" into a fresh set: the status.
  int16_t LoadText(const std::string &text) {
    if (gfn_) Destr_GFN(gfn_);
    gfn_ = hCreatGFN(ap_);
    WriteFile(Path("test.gfn"), text);
    ClearErr_AP(ap_);
    slot_ = -1;
    return sLoadGFN(gfn_, "Test", Path("test.gfn").c_str(), &slot_);
  }
  GFN_FONT *Font() { return slot_ >= 0 ? gfn_->slots[slot_] : nullptr; }
  static std::vector<int> Points(const GFN_CHAR &ch) {
    std::vector<int> out;
    for (int i = 0; i < ch.count; ++i) out.insert(out.end(), {ch.points[i].x, ch.points[i].y});
    return out;
  }

  // The bytes the set writes.
  std::string Written(GFN *gfn) {
    std::string bytes;
    IBF *out = MemoryBF(ap_, &bytes);
    EXPECT_EQ(sSerial_GFN(gfn, out), 0);
    out->Destroy();
    return bytes;
  }
  // The fonts of a set read back hold the metrics and points of those of
  // gfn_ in the same slots; characters without points have none.
  void ExpectFontsOf(const GFN *read) {
    for (int s = 0; s < kSlots_GFN; ++s) {
      const GFN_FONT *a = read->slots[s], *b = gfn_->slots[s];
      ASSERT_EQ(a == nullptr, b == nullptr) << s;
      if (!a) continue;
      ASSERT_EQ(a->chars, b->chars);
      for (int c = 0; c < a->chars; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(std::memcmp(&a->table[c], &b->table[c], 12), 0);
        EXPECT_EQ(Points(a->table[c]), Points(b->table[c]));
        EXPECT_EQ(a->table[c].points == nullptr, a->table[c].count == 0);
      }
    }
  }

  GFN *gfn_ = nullptr;
  int32_t slot_ = -1;
};

constexpr int kPenUp = static_cast<int16_t>(0xDDDD), kSecond = static_cast<int16_t>(0xEEEE),
              kEnd = static_cast<int16_t>(0xFFFF);

// With M absent the highest code found sets the count; the first
// definition of a code counts; undefined codes keep 2048 and no points;
// the metrics follow the points, from the origin.
TEST_F(GfnTest, CharactersOfAFile) {
  ASSERT_EQ(LoadText(std::string(kHeader) + " / Test font\n/ comment line\n\n3 0 0 1024 -512 31000 31000\n"
                     "5 10 20, 30000 30000\n  -10 -20 29999 29999 31000 31000 / end\n3 1 1 31000 31000\n"),
            0)
      << LastError() << " " << LastMessage();
  GFN_FONT *font = Font();
  ASSERT_NE(font, nullptr);
  EXPECT_STREQ(font->name, "test");
  EXPECT_STREQ(font->description, "Test font (test)");
  ASSERT_EQ(font->chars, 6);
  EXPECT_EQ(Points(font->table[3]), (std::vector<int>{0, 0, 1024, -512, kEnd, kEnd}));
  EXPECT_EQ(font->table[3].advance, 1024);
  EXPECT_EQ(font->table[3].left, 0);
  EXPECT_EQ(font->table[3].ascent, 0);
  EXPECT_EQ(font->table[3].descent, 512);
  EXPECT_EQ(Points(font->table[5]), (std::vector<int>{10, 20, kPenUp, kPenUp, -10, -20, kSecond, kSecond, kEnd, kEnd}));
  EXPECT_EQ(font->table[5].left, 10);
  EXPECT_EQ(font->table[5].ascent, 20);
  for (int code : {0, 1, 2, 4}) {
    const GFN_CHAR &ch = font->table[code];
    EXPECT_EQ(ch.advance, 2048);
    EXPECT_EQ(ch.left, 2048);
    EXPECT_EQ(ch.ascent, 2048);
    EXPECT_EQ(ch.descent, 2048);
    EXPECT_EQ(ch.count, 0);
    EXPECT_EQ(ch.points, nullptr);
  }
  // A header that gives M; a fixed advance.
  ASSERT_EQ(LoadText("2048 2048 30000 31000 64 0 9\n1 5 5 31000 31000\n"), 0);
  EXPECT_EQ(Font()->chars, 10);
  EXPECT_EQ(Font()->table[1].advance, 2048);
  EXPECT_STREQ(Font()->description, "Unknown (test)");
}

// The points before a copy pair are moved by the offset that follows it,
// markers unchanged; the next absolute point starts a new segment.
TEST_F(GfnTest, RelativeCopies) {
  ASSERT_EQ(LoadText(std::string(kHeader) +
                     "\n7 0 0 10 0 30000 30000 0 5 -29999 -29999 20 0 -29999 -29999 40 0 1 1 -29999 -29999 0 3 "
                     "31000 31000\n"),
            0)
      << LastError();
  EXPECT_EQ(Points(Font()->table[7]),
            (std::vector<int>{0,  0, 10, 0, kPenUp, kPenUp, 0, 5, 20, 0, 30, 0, kPenUp, kPenUp, 20, 5, 40, 0, 50,
                              0, kPenUp, kPenUp, 40, 5, 1, 1, 1, 4, kEnd, kEnd}));
}

// N = 3 allows one point and the end pair.
TEST_F(GfnTest, PointBuffer) {
  EXPECT_EQ(LoadText("2048 2048 30000 31000 3 1\n1 5 5 31000 31000\n"), 0);
  EXPECT_EQ(LoadText("2048 2048 30000 31000 3 1\n1 5 5 6 6 31000 31000\n"), 1);
  EXPECT_EQ(LastError(), 25550);
  EXPECT_EQ(LastParm("%1"), Path("test.gfn"));
  EXPECT_EQ(LastParm("%2"), "2");
}

// Files that are no stroke font, or exceed its limits: 25550 with the path
// and the line, nothing loaded.
TEST_F(GfnTest, BadFiles) {
  const std::string cases[] = {
      "2048 2048 30000 31000 64\n1 0 0 31000 31000\n",          // F missing
      "0 2048 30000 31000 64 1\n1 0 0 31000 31000\n",           // X 0
      "2048 -1 30000 31000 64 1\n1 0 0 31000 31000\n",          // Y below 0
      "2048 2048 30000 31000 2 1\n1 0 0 31000 31000\n",         // N 2
      "2048 2048 x 31000 64 1\n1 0 0 31000 31000\n",            // P no integer
      std::string(kHeader) + "\n0 0 0 31000 31000\n",           // only code 0
      std::string(kHeader) + "\n/ nothing\n",                   // no character
      std::string(kHeader) + "\nA 0 0 31000 31000\n",           // code no integer
      std::string(kHeader) + "\n1 0 0 5\n",                     // x without y
      std::string(kHeader) + "\n1 0 0 5 5\n",                   // no end pair
      std::string(kHeader) + "\n1 0 x 31000 31000\n",           // point no integer
      std::string(kHeader) + " 32766\n1 0 0 31000 31000\n",     // M above 32765
      std::string(kHeader) + " 4\n5 0 0 31000 31000\n",         // a code above M
      std::string(kHeader) + "\n32766 0 0 31000 31000\n",       // a code above 32765
      std::string(kHeader) + "\n-1 0 100\n1 0 0 31000 31000\n", // a scale of 0
      std::string(kHeader) + "\n-1 100\n1 0 0 31000 31000\n",   // a scale line without Y
      std::string(kHeader) + "\n1 10 0 -29999 -29999 2147483647 0 31000 31000\n",  // a copy beyond 32 bits
      "",                                                       // no header
  };
  for (const std::string &text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(LoadText(text), 1);
    EXPECT_EQ(LastError(), 25550);
    EXPECT_EQ(slot_, -1);
    for (GFN_FONT *font : gfn_->slots) EXPECT_EQ(font, nullptr);
  }
}

// A point's number reads as the general number rules read its token,
// however it is spelt: the glyph equals the one written with the value's
// plain spelling, and a token the rules refuse fails the file.
TEST_F(GfnTest, NumbersReadAsTheNumberRules) {
  const char *spellings[] = {"5",    "+5",        "-5",         "007",        "-0",         "+0",  "123456789",
                             "-123456789", "1234567890", "2147483648", "-2147483649", "99999999999", "-", "+",
                             "12a",  "1.5",       "0x10",       "5\v",        "--5"};
  for (const char *spelling : spellings) {
    SCOPED_TRACE(spelling);
    int32_t value = 0;
    const bool readable = sAtol_GS(spelling, &value) == 0;
    const std::string tail = " 7\t,8,, 9 31000 31000\n";
    ASSERT_EQ(LoadText(std::string(kHeader) + "\n1 " + spelling + tail), readable ? 0 : 1);
    if (!readable) {
      EXPECT_EQ(LastError(), 25550);
      continue;
    }
    const std::vector<int> points = Points(Font()->table[1]);
    ASSERT_EQ(LoadText(std::string(kHeader) + "\n1 " + std::to_string(value) + tail), 0);
    EXPECT_EQ(points, Points(Font()->table[1]));
  }
}

// Scale lines change the factors and the origin of the characters after
// them; a 257th font has no slot.
TEST_F(GfnTest, ScaleLinesAndSlots) {
  ASSERT_EQ(LoadText(std::string(kHeader) + "\n1 1024 1024 31000 31000\n-1 1024 512 100 -100\n2 612 -100 31000 "
                     "31000\n-5 4096 4096\n3 1024 1 31000 31000\n"),
            0);
  EXPECT_EQ(Points(Font()->table[1]), (std::vector<int>{1024, 1024, kEnd, kEnd}));
  EXPECT_EQ(Points(Font()->table[2]), (std::vector<int>{1024, 0, kEnd, kEnd}));
  EXPECT_EQ(Points(Font()->table[3]), (std::vector<int>{512, 1, kEnd, kEnd}));  // 0.5 rounds away from zero
  for (int i = 1; i < kSlots_GFN; ++i) {
    int32_t slot = -1;
    ASSERT_EQ(sLoadGFN(gfn_, "again", Path("test.gfn").c_str(), &slot), 0);
    ASSERT_EQ(slot, i);
  }
  int32_t slot = 0;
  EXPECT_EQ(sLoadGFN(gfn_, "one more", Path("test.gfn").c_str(), &slot), 1);
  EXPECT_EQ(LastError(), 25550);
  EXPECT_EQ(slot, -1);
}

// Generated files: every glyph point equals the model's
// ((v - origin) / scale) * 2048, rounded half away from zero.
TEST_F(GfnTest, GlyphPointsEqualTheModel) {
  std::vector<std::string> requests;
  for (int seed = 1; seed <= 6; ++seed) requests.push_back(std::to_string(seed) + " " + Path("model" + std::to_string(seed) + ".gfn"));
  const std::vector<std::string> answers = Python(TestFile("gfn/gfn_model.py"), requests);
  ASSERT_EQ(answers.size(), 240u);
  gfn_ = hCreatGFN(ap_);
  size_t at = 0;
  for (int seed = 1; seed <= 6; ++seed) {
    int32_t slot = -1;
    ASSERT_EQ(sLoadGFN(gfn_, "model", Path("model" + std::to_string(seed) + ".gfn").c_str(), &slot), 0)
        << LastMessage();
    const GFN_FONT *font = gfn_->slots[slot];
    for (int i = 0; i < 40; ++i, ++at) {
      std::istringstream line(answers[at]);
      int code = 0, v = 0;
      line >> code;
      std::vector<int> expected;
      while (line >> v) expected.push_back(v);
      ASSERT_LT(code, font->chars);
      EXPECT_EQ(Points(font->table[code]), expected) << "seed " << seed << " code " << code;
    }
  }
}

TEST_F(GfnTest, Selection) {
  gfn_ = hCreatGFN(ap_);
  // Nothing loaded, no file: the placeholder under the requested name.
  EXPECT_EQ(sSelect_GFN(gfn_, "missing"), 0);
  EXPECT_EQ(gfn_->current, &gfn_->placeholder);
  EXPECT_STREQ(gfn_->current->name, "missing");
  EXPECT_EQ(gfn_->current->chars, 0);
  EXPECT_EQ(sSelect_GFN(gfn_, "MISSING"), 0);
  EXPECT_EQ(gfn_->current, &gfn_->placeholder);

  WriteFile(Path("install/fonts/sr.gfn"), std::string(kHeader) + " / Simplex\n65 0 0 31000 31000\n");
  EXPECT_EQ(sSelect_GFN(gfn_, "sr(GFN,MEDIUM)"), 0);
  ASSERT_NE(gfn_->slots[0], nullptr);
  EXPECT_EQ(gfn_->current, gfn_->slots[0]);
  EXPECT_STREQ(gfn_->current->description, "Simplex (sr)");
  EXPECT_EQ(sSelect_GFN(gfn_, "/elsewhere/folder/SR.GFN"), 0);
  EXPECT_EQ(gfn_->current, gfn_->slots[0]);
  EXPECT_EQ(gfn_->slots[1], nullptr) << "found among the loaded fonts";
  // A missing font falls back to the first loaded one.
  EXPECT_EQ(sSelect_GFN(gfn_, "other"), 0);
  EXPECT_EQ(gfn_->current, gfn_->slots[0]);
  // A font file that cannot be read: 1, the current font unchanged.
  WriteFile(Path("install/fonts/bad.gfn"), "no header\n");
  EXPECT_EQ(sSelect_GFN(gfn_, "bad"), 1);
  EXPECT_EQ(LastError(), 25550);
  EXPECT_EQ(gfn_->current, gfn_->slots[0]);
  Destr_GFN(gfn_);

  gfn_ = hCreat_GFN(ap_);
  ASSERT_NE(gfn_, nullptr);
  EXPECT_STREQ(gfn_->current->name, "sr");
  Destr_GFN(gfn_);
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.DEFAULT_GFN_FONT", "bad"), 0);
  gfn_ = hCreat_GFN(ap_);
  EXPECT_EQ(gfn_, nullptr);
  ASSERT_EQ(sSetParm_AP(ap_, "DRAVIK.DEFAULT_GFN_FONT", nullptr), 0);
}

// Two fonts written as python writes them (the record, the table, the
// point lists), read back with the same slots, metrics and points and no
// font current, and written again to the same bytes; the bare form with
// names in the ANSI code page reads the same.
TEST_F(GfnTest, StreamEqualsTheIndependentWriter) {
  ASSERT_EQ(LoadText(std::string(kHeader) + " / Alpha\n1 0 0 1024 -512 31000 31000\n"), 0);
  int32_t slot = -1;
  ASSERT_EQ(sLoadGFN(gfn_, "B\xC3\xA9ta", Path("test.gfn").c_str(), &slot), 0);
  const std::string written = Written(gfn_);
  auto font = [](const std::string &name, const std::string &description) {
    return R"(["r",32,")" + name + R"(",""],["r",32,")" + description + R"(",""],["pack","hhi",[2,0,0]],)" +
           R"(["pack","6hi",[2048,2048,2048,2048,0,0,0]],["pack","6hi",[1024,0,0,512,3,0,1]],)" +
           R"(["pack","6h",[0,0,1024,-512,-1,-1]])";
  };
  const std::string content = R"(["pack","4I",[4291566080,542000711,0,2]],)" + font("test", "Alpha (test)") + "," +
                              font("b\u00e9ta", "Alpha (b\u00e9ta)");
  // The wrapped form carries UTF-8 names, given as bytes.
  auto field = [](const std::string &text) {
    return R"(["x",")" + Hex(text) + std::string(64 - 2 * text.size(), '0') + R"("])";
  };
  const std::string expected =
      Build(R"([["w","GFN",[["pack","4I",[4291566080,542000711,0,2]],)" + font("test", "Alpha (test)") + "," +
            field("b\xC3\xA9ta") + "," + field("Alpha (b\xC3\xA9ta)") +
            R"(,["pack","hhi",[2,0,0]],["pack","6hi",[2048,2048,2048,2048,0,0,0]],)" +
            R"(["pack","6hi",[1024,0,0,512,3,0,1]],["pack","6h",[0,0,1024,-512,-1,-1]]]]])");
  EXPECT_EQ(Hex(Unstamped(written)), Hex(Unstamped(expected)));

  for (const std::string &bytes : {written, Build("[" + content + "]")}) {
    bytes_ = bytes;
    Rewind();
    GFN *again = hCreatS_GFN(bf_);
    ASSERT_NE(again, nullptr) << LastError();
    EXPECT_EQ(bf_->xTell(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(again->current, nullptr);
    ASSERT_NE(again->slots[1], nullptr);
    EXPECT_EQ(again->slots[2], nullptr);
    EXPECT_STREQ(again->slots[1]->name, "b\xC3\xA9ta");
    EXPECT_STREQ(again->slots[1]->description, "Alpha (b\xC3\xA9ta)");
    ExpectFontsOf(again);
    EXPECT_EQ(Unstamped(Written(again)), Unstamped(written));
    Destr_GFN(again);
  }
}

// Read into pool blocks that earlier users left dirty, every field of a
// set comes from the stream: characters without points have none, and the
// set writes the same bytes again.  A bare set followed by other data
// keeps only a block of the size it uses and leaves the byte file after its
// last byte.
TEST_F(GfnTest, StreamReadIntoDirtyBlocks) {
  MP *mp = hGethMP_AP(ap_);
  auto dirty = [mp] {
    std::vector<void *> blocks;
    for (int32_t size = 4096; size <= (1 << 20); size *= 2)
      for (int i = 0; i < 2; ++i) {
        void *block = IAlloc_MP(mp, size, "dirty", __FILE__, __LINE__, kBucket_MP | kNoFill_MP);
        ASSERT_NE(block, nullptr);
        std::memset(block, 0xA5, static_cast<size_t>(size));
        blocks.push_back(block);
      }
    for (void *block : blocks) Free_MP(mp, block);
  };
  ASSERT_EQ(LoadText(std::string(kHeader) + " / Alpha\n3 0 0 1024 -512 31000 31000\n"
                     "7 10 20 30000 30000 -10 -20 31000 31000\n"),
            0);
  int32_t slot = -1;
  ASSERT_EQ(sLoadGFN(gfn_, "second", Path("test.gfn").c_str(), &slot), 0);
  const std::string written = Written(gfn_);
  bytes_ = written;
  Rewind();
  dirty();
  GFN *again = hCreatS_GFN(bf_);
  ASSERT_NE(again, nullptr) << LastError();
  EXPECT_EQ(bf_->xTell(), static_cast<int64_t>(written.size()));
  for (int s = 0; s < 2; ++s) {
    EXPECT_STREQ(again->slots[s]->name, gfn_->slots[s]->name);
    EXPECT_STREQ(again->slots[s]->description, gfn_->slots[s]->description);
  }
  ExpectFontsOf(again);
  EXPECT_EQ(Unstamped(Written(again)), Unstamped(written));
  Destr_GFN(again);

  const std::string bare =
      Build(R"([["pack","4I",[4291566080,542000711,0,1]],["r",32,"f",""],["r",32,"d",""],["pack","hhi",[2,0,0]],)"
            R"(["pack","6hi",[2048,2048,2048,2048,0,0,0]],["pack","6hi",[1024,0,0,512,3,0,1]],)"
            R"(["pack","6h",[0,0,1024,-512,-1,-1]]])");
  const std::string tail(20000, 't');
  bytes_ = "xyz" + bare + tail;
  bf_->xSeek(static_cast<int64_t>(3), 0);
  dirty();
  again = hCreatS_GFN(bf_);
  ASSERT_NE(again, nullptr) << LastError();
  EXPECT_EQ(bf_->xTell(), static_cast<int64_t>(3 + bare.size()));
  EXPECT_EQ(lSize_MP(mp, again->streamBytes), lBucketSize_MP(static_cast<int32_t>(bare.size())));
  EXPECT_LT(lSize_MP(mp, again->streamBytes), lBucketSize_MP(static_cast<int32_t>(bare.size() + tail.size())));
  const GFN_FONT *font = again->slots[0];
  ASSERT_NE(font, nullptr);
  EXPECT_STREQ(font->name, "f");
  EXPECT_STREQ(font->description, "d");
  ASSERT_EQ(font->chars, 2);
  EXPECT_EQ(font->table[0].advance, 2048);
  EXPECT_EQ(font->table[0].count, 0);
  EXPECT_EQ(font->table[0].points, nullptr);
  EXPECT_EQ(font->table[1].advance, 1024);
  EXPECT_EQ(font->table[1].descent, 512);
  EXPECT_EQ(Points(font->table[1]), (std::vector<int>{0, 0, 1024, -512, -1, -1}));
  EXPECT_EQ(again->slots[1], nullptr);
  Destr_GFN(again);
}

// A bare set larger than a first read of the byte file (16 MiB), followed
// by other data, reads whole: every character's points, the byte file left
// after the set.
TEST_F(GfnTest, LargeSetReadsWhole) {
  constexpr int kChars = 130;
  auto put16 = [](std::string *out, int value) {
    out->push_back(static_cast<char>(value & 0xFF));
    out->push_back(static_cast<char>((value >> 8) & 0xFF));
  };
  auto point = [](int c, int p) { return static_cast<int16_t>((c * 7919 + p * 31) & 0xFFFF); };
  // The header as the struct writer packs it: marker, tag, version 0, one font.
  std::string set = Unhex("001accff47464e200000000001000000");
  set += std::string("big") + std::string(29, '\0') + std::string("desc") + std::string(28, '\0');
  put16(&set, kChars);
  set += std::string(6, '\0');
  for (int c = 0; c < kChars; ++c) {
    for (int w : {1000 + c, c, 2 * c, 3 * c, kMaxPoints_GFN, 0}) put16(&set, w);
    set += std::string("\1\0\0\0", 4);
  }
  size_t at = set.size();
  set.resize(at + size_t{kChars} * kMaxPoints_GFN * 4);
  for (int c = 0; c < kChars; ++c)
    for (int w = 0; w < 2 * kMaxPoints_GFN; ++w, at += 2) {
      const auto word = static_cast<uint16_t>(point(c, w));
      set[at] = static_cast<char>(word & 0xFF);
      set[at + 1] = static_cast<char>(word >> 8);
    }
  ASSERT_GT(set.size(), size_t{16} << 20);
  bytes_ = set + "tail";
  Rewind();
  GFN *big = hCreatS_GFN(bf_);
  ASSERT_NE(big, nullptr) << LastError();
  EXPECT_EQ(bf_->xTell(), static_cast<int64_t>(set.size()));
  const GFN_FONT *font = big->slots[0];
  ASSERT_NE(font, nullptr);
  EXPECT_STREQ(font->name, "big");
  EXPECT_STREQ(font->description, "desc");
  ASSERT_EQ(font->chars, kChars);
  int wrong = 0;
  for (int c = 0; c < kChars; ++c) {
    const GFN_CHAR &ch = font->table[c];
    if (ch.advance != 1000 + c || ch.left != c || ch.ascent != 2 * c || ch.descent != 3 * c ||
        ch.count != kMaxPoints_GFN)
      ++wrong;
    for (int p = 0; p < ch.count; ++p)
      if (ch.points[p].x != point(c, 2 * p) || ch.points[p].y != point(c, 2 * p + 1)) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
  Destr_GFN(big);
}

// Counts beyond the limits or the bytes left: null, 25321 "GFN", the byte
// file back where the read began.
TEST_F(GfnTest, DamagedStreamsAreRefused) {
  const std::string record = R"(["r",32,"f",""],["r",32,"d",""],)";
  const std::string cases[] = {
      R"([["pack","4I",[4291566080,542000711,1,0]]])",                                   // version 1
      R"([["pack","4I",[4291566080,542000711,0,257]]])",                                 // 257 fonts
      R"([["pack","4i",[-3401216,542000711,0,-1]]])",                                    // -1 fonts
      R"([["pack","4I",[4291566080,542000711,0,1]],)" + record + R"(["pack","hhi",[-1,0,0]]])",  // -1 characters
      R"([["pack","4I",[4291566080,542000711,0,1]],)" + record + R"(["pack","hhi",[40,0,0]]])",  // beyond the bytes
      R"([["pack","4I",[4291566080,542000711,0,1]],)" + record +
          R"(["pack","hhi",[1,0,0]],["pack","6hi",[0,0,0,0,-2,0,1]]])",  // -2 points
      R"([["pack","4I",[4291566080,542000711,0,1]],)" + record +
          R"(["pack","hhi",[1,0,0]],["pack","6hi",[0,0,0,0,32767,0,1]]])",  // 32767 points
      R"([["pack","4I",[4291566080,542000711,0,1]],)" + record +
          R"(["pack","hhi",[1,0,0]],["pack","6hi",[0,0,0,0,9,0,1]],["pack","4h",[0,0,-1,-1]]])",  // points cut short
      R"([["w","GFN",[["pack","4I",[4291566080,542000711,0,1]],)" + record +
          R"(["pack","hhi",[1,0,0]],["pack","6hi",[0,0,0,0,2,0,1]]]],["pack","4h",[0,0,-1,-1]]])",  // beyond the block
  };
  for (const std::string &items : cases) {
    SCOPED_TRACE(items);
    ClearErr_AP(ap_);
    bytes_ = "xyz" + Build(items);
    bf_->xSeek(static_cast<int64_t>(3), 0);
    EXPECT_EQ(hCreatS_GFN(bf_), nullptr);
    EXPECT_EQ(LastError(), 25321);
    EXPECT_EQ(LastParm("%1"), "GFN");
    EXPECT_EQ(bf_->xTell(), 3);
  }
}

TEST_F(GfnTest, FontNames) {
  struct Case {
    const char *name;
    int16_t kind, weight, italic;
    int32_t charset;
    const char *face;
    int16_t kindAfter, weightAfter, italicAfter;
    int32_t charsetAfter;
  } cases[] = {
      {"Arial(TT,BOLD,ITALIC)", 1, 2, 0, 0, "Arial", 0, 3, 1, 0},
      {"sr(GFN)", 0, 2, 0, 0, "sr", 1, 2, 0, 0},
      {"sr(GFN)", 0, 4, 1, 0, "sr", 1, 4, 1, 0},
      {"Arial Bold Italic", 0, 2, 0, 0, "Arial", 0, 3, 1, 0},
      {"Courier New(TT,_Russian)", 0, 2, 0, 0, "Courier New", 0, 2, 0, 204},
      {"Courier New(TT,_Elvish)", 0, 2, 0, 7, "Courier New", 0, 2, 0, 0},
      {"Times", 1, 2, 0, 1, "Times", 1, 2, 0, 0},
      {"Times", 1, 2, 0, 7, "Times", 1, 2, 0, 7},
      {"X(ITALICS)", 0, 2, 0, 0, "X", 0, 2, 1, 0},
      {"X(Italic,Boldface)", 0, 2, 0, 0, "X", 0, 2, 1, 0},
      {"  Lucida Regular Underline(tt; xxbold)tail  ", 1, 0, 0, 0, "Lucida", 0, 5, 0, 0},
      {"a(b)c(GFN LIGHT)", 0, 2, 0, 0, "a(b)c", 1, 1, 0, 0},
      {"(gfn,ultralight)", 0, 2, 0, 0, "", 1, 0, 0, 0},
      {"", 0, 2, 0, 0, "", 0, 2, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int16_t kind = c.kind, weight = c.weight, italic = c.italic;
    int32_t charset = c.charset;
    char face[64] = "xxx";
    UnBuildFontName2_GFN(ap_, c.name, &kind, &weight, &italic, &charset, face, sizeof face, 0);
    EXPECT_STREQ(face, c.face);
    EXPECT_EQ(kind, c.kindAfter);
    EXPECT_EQ(weight, c.weightAfter);
    EXPECT_EQ(italic, c.italicAfter);
    EXPECT_EQ(charset, c.charsetAfter);
  }
  // With the reset flag: weight 2, italic 0, the kind from the fonts
  // folder, the character set always set.
  WriteFile(Path("install/fonts/sr.gfn"), "");
  int16_t kind = 0, weight = 5, italic = 1;
  int32_t charset = 9;
  char face[64];
  UnBuildFontName2_GFN(ap_, "sr", &kind, &weight, &italic, &charset, face, sizeof face, 1);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(weight, 2);
  EXPECT_EQ(italic, 0);
  EXPECT_EQ(charset, 0);
  UnBuildFontName2_GFN(ap_, "Arial", &kind, &weight, &italic, &charset, face, sizeof face, 1);
  EXPECT_EQ(kind, 0);

  char out[64];
  BuildFontName_GFN("Arial", 0, 3, 1, out, sizeof out);
  EXPECT_STREQ(out, "Arial(TT,BOLD,ITALIC)");
  BuildFontName_GFN("sr", 1, 2, 0, out, sizeof out);
  EXPECT_STREQ(out, "sr(GFN,MEDIUM)");
  BuildFontName_GFN("Arial(TT)", 0, 9, 0, out, sizeof out);
  EXPECT_STREQ(out, "Arial(TT,MEDIUM)");
  BuildFontName_GFN("x", 0, -1, 0, out, sizeof out);
  EXPECT_STREQ(out, "x(TT,MEDIUM)");
  BuildFontName_GFN("Font", 1, 0, 1, out, 12);
  EXPECT_STREQ(out, "Font(GFN,UL");

  const struct {
    const char *name;
    int32_t number;
  } sets[] = {{"Western", 0},  {"eastEUROPE", 238}, {"Baltic", 186},     {"Russian", 204}, {"Arabic", 178},
              {"Chinese", 136}, {"Greek", 161},     {"Hangeul", 129},    {"Hebrew", 177},  {"Johab", 130},
              {"Thai", 222},    {"Turkish", 162},   {"Vietnamese", 163}, {"Symbol", 2},    {"GB2312", 134},
              {"Mac", 77},      {"oem", 255},       {"Shiftjis", 128},   {"", 1},          {"Elvish", 1}};
  for (const auto &s : sets) EXPECT_EQ(lCharSetGFN(s.name), s.number) << s.name;
}

}  // namespace
