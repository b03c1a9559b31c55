// Warps: control-point lines read from a text and fitted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ra/ra.h"
#include "warp_fixture.h"

namespace {

using namespace warp_test;

// Adds a reader helper to the shared warp fixture; path_ keeps the file last written so a test can
// shrink it while a reader is still open on it.
class WarpConTest : public WarpTest {
protected:
  // Writes the text and opens a reader on it, moved to line first.
  RA *Reader(const std::string &text, int32_t first = 0) {
    path_ = Path("control.prj");
    // The stream is a temporary, so it is closed and flushed before hCreat_RA opens the file;
    // binary mode keeps CR LF cases byte for byte.
    std::ofstream(path_, std::ios::binary) << text;
    RA *reader = hCreat_RA(ap_, path_.c_str());
    EXPECT_NE(reader, nullptr);
    if (reader && first > 0) {
      EXPECT_EQ(Lnset_RA(reader, first), 0);
    }
    return reader;
  }
  std::string path_;
};

TEST_F(WarpConTest, ListsEndAtTheFirstShortLine) {
  struct Case {
    const char *name;
    const char *text;
    int32_t first, type;
    std::vector<WARP_POINT> points;  // stored, in order
    int32_t nextLine;
  };
  const Case cases[] = {
      {"two-line shift with a comment", "0 0 100 200\n10,0,110,200 / the second point\n\nPROJECTION\n", 0, 2,
       {{0, 0, 100, 200}, {10, 0, 110, 200}}, 3},
      {"a comment line ends the list", "0 0 1 1\n// more below\n5 5 6 6\n", 0, 1, {{0, 0, 1, 1}}, 2},
      {"five numbers give four", "1 2 3 4 5\n", 0, 1, {{1, 2, 3, 4}}, 1},
      {"quotes, tabs and a dummy", "\"1\"\t2 ,  3 , *\n", 0, 1, {{1, 2, 3, kDummy}}, 1},
      {"from a later line", "NAME\nTYPE 3\n0 0 1 1\n1 0 2 1\n0 1 1 2\n9 9 9 9\n", 2, 3,
       {{0, 0, 1, 1}, {1, 0, 2, 1}, {0, 1, 1, 2}}, 6},
      {"quadrilateral, CR LF", "0 0 0 0\r\n1 0 2 0\r\n1 1 2 2\r\n0 1 0 2\r\nEND\r\n", 0, 4,
       {{0, 0, 0, 0}, {1, 0, 2, 0}, {1, 1, 2, 2}, {0, 1, 0, 2}}, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RA *reader = Reader(c.text, c.first);
    ASSERT_NE(reader, nullptr);
    WARP *warp = hReadCon_WARP(ap_, reader, c.type, 0);
    ASSERT_NE(warp, nullptr) << LastError();
    EXPECT_EQ(eType_WARP(warp), c.type);
    EXPECT_EQ(Lnget_RA(reader), c.nextLine);
    // Four slots are the most any case stores.
    WARP_POINT got[4];
    int32_t type, count;
    ASSERT_EQ(sGet_WARP(warp, &type, &count, got, 4), 0);
    ASSERT_EQ(count, static_cast<int32_t>(c.points.size()));
    // A bytewise compare, so a dummy must come back with exactly kDummy's bits.
    for (int32_t k = 0; k < count; ++k) EXPECT_EQ(std::memcmp(&got[k], &c.points[k], sizeof got[k]), 0) << k;
    Destr_WARP(warp);
    Destr_RA(reader);
  }
  // The two-line shift is a pure shift by (100, 200).
  RA *reader = Reader(cases[0].text);
  // The first case again as type 2: both points move by (100, 200), so (3, 4) must give (103,
  // 204).
  WARP *warp = hReadCon_WARP(ap_, reader, 2, 0);
  ASSERT_NE(warp, nullptr);
  double x = 3, y = 4;
  ASSERT_EQ(sConvertArrayXYZ_WARP(warp, &x, &y, nullptr, 1), 0);
  EXPECT_NEAR(x, 103, 1e-12);
  EXPECT_NEAR(y, 204, 1e-12);
  Destr_WARP(warp);
  Destr_RA(reader);
}

// With the reverse flag the same lines give the warp back.
TEST_F(WarpConTest, ReverseFlagGivesTheInverse) {
  // Four points of a skewed rectangle, enough for every type from 1 to 4.
  const char *text = "0 0 10 20\n4 0 18 21\n4 3 17 27\n0 3 9 26\n";
  for (int32_t type : {1, 2, 3, 4}) {
    SCOPED_TRACE(testing::Message() << "type " << type);
    RA *reader = Reader(text);
    WARP *forward = hReadCon_WARP(ap_, reader, type, 0);
    ASSERT_EQ(Lnset_RA(reader, 0), 0);
    WARP *reverse = hReadCon_WARP(ap_, reader, type, 1);
    ASSERT_TRUE(forward && reverse);
    for (double px : {0.0, 1.5, 4.0}) {
      double x = px, y = 2;
      ASSERT_EQ(sConvertArrayXYZ_WARP(forward, &x, &y, nullptr, 1), 0);
      // The point goes through the forward warp and then the reverse one and must come back where
      // it started.
      ASSERT_EQ(sConvertArrayXYZ_WARP(reverse, &x, &y, nullptr, 1), 0);
      // The shift and the similarity through their first points are exact
      // inverses; the affine and the quadrilateral through all stored ones.
      EXPECT_NEAR(x, px, 1e-9);
      EXPECT_NEAR(y, 2, 1e-9);
    }
    Destr_WARP(forward);
    Destr_WARP(reverse);
    Destr_RA(reader);
  }
}

TEST_F(WarpConTest, RefusedLists) {
  struct Case {
    const char *name;
    const char *text;
    int32_t type;
    int16_t error;  // 0: null with no record
    int32_t count, line;
  };
  const Case cases[] = {
      {"no point before a short line", "PROJECTION UTM\n1 2 3 4\n", 1, 21716, 0, 1},
      {"an empty text", "", 1, 21716, 0, 0},
      {"five points", "1 1 1 1\n2 2 2 2\n3 3 3 3\n4 4 4 4\n5 5 5 5\n", 3, 21716, 5, 5},
      {"six points and an end line", "1 1 1 1\n2 2 2 2\n3 3 3 3\n4 4 4 4\n5 5 5 5\n6 6 6 6\n\n", 3, 21716, 6, 7},
      {"too few for the affine fit", "0 0 1 1\n1 0 2 1\n", 3, 21713, 0, 0},
      {"too few for the quadrilateral", "0 0 1 1\n1 0 2 1\n1 1 2 2\n", 4, 21714, 0, 0},
      {"a word in a field", "0 0 1 1\n0 0 east 1\n", 1, 0, 0, 0},
      {"an empty field", "0,,1,2\n", 1, 0, 0, 0},
      {"a quoted blank field", "0 \" \" 1 2\n", 1, 0, 0, 0},
      // Types that cannot be fitted to points are refused before reading.
      {"a logarithmic type", "0 0 1 1\n", 6, 21716, 6, 0},
      {"an unknown type", "0 0 1 1\n", 9, 21716, 9, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ClearErr_AP(ap_);
    RA *reader = Reader(c.text);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(hReadCon_WARP(ap_, reader, c.type, 0), nullptr);
    EXPECT_EQ(LastError(), c.error);
    // A field that does not parse gives a null warp and also leaves nothing on the error stack.
    if (c.error == 0) {
      EXPECT_EQ(Errors(), 0);
    }
    if (c.error == 21716) {
      EXPECT_EQ(LastParm("%1"), std::to_string(c.count));
      EXPECT_EQ(LastParm("%2"), std::to_string(c.line));
      EXPECT_EQ(LastParm("%3"), szFile_RA(reader));
      EXPECT_NE(LastMessage().find("Warp type must be between 1 and 4."), std::string::npos) << LastMessage();
    }
    Destr_RA(reader);
  }
  ClearErr_AP(ap_);
}

// A file that shrinks under the reader: a read error names file and line.
TEST_F(WarpConTest, ReadErrorNamesFileAndLine) {
  std::string text = "0 0 1 1\n";
  // 2001 lines of 8 bytes make 16008 bytes, so almost all of the text lies past the 4 bytes left
  // after the resize.
  for (int i = 0; i < 2000; ++i) text += "0 0 1 1\n";
  RA *reader = Reader(text);
  ASSERT_NE(reader, nullptr);
  // The file is cut after the reader is open, so the read fails with 21701, naming the file and a
  // line.
  std::filesystem::resize_file(path_, 4);
  EXPECT_EQ(hReadCon_WARP(ap_, reader, 1, 0), nullptr);
  EXPECT_EQ(LastError(), 21701);
  EXPECT_EQ(LastParm("%1"), szFile_RA(reader));
  EXPECT_FALSE(LastParm("%2").empty());
  Destr_RA(reader);
  ClearErr_AP(ap_);
}

}  // namespace
