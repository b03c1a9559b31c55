// The "ST" stream against an independent struct writer (reg/reg_stream.py):
// versions 0 and 1, with and without the second block, the bare records;
// the record coders' bytes; damaged records and counts refused with 25321
// and the byte file back where it was.
#include <gtest/gtest.h>

#include <string>

#include "bf/bf.h"
#include "st_fixture.h"
#include "xdr/xdr.h"

namespace {

// Builds byte files from JSON descriptions with the fixture's struct writer and reads them back
// through hCreatS_ST.
class StStream : public StTest {
protected:
  // Record 1 with the given version, bins and bin width.
  static std::string Record1(int version, int bins, const std::string &width = "0.5", int items = 6) {
    // Packs three unsigned ints, two ints, five doubles, an int and two doubles. After the two
    // leading words come version, items and dummies (2), then base 1.5, minimum -1, maximum 4,
    // sums 3 and 11, bins, bin minimum -1 and width. The width is text, so "0", "-2" and "1e400"
    // can be put in.
    return R"(["pack","3I2i5di2d",[4291566080,538989651,)" + std::to_string(version) + "," + std::to_string(items) +
           R"(,2,1.5,-1.0,4.0,3.0,11.0,)" + std::to_string(bins) + ",-1.0," + width + "]]";
  }
  // Three 32-bit counts, which are read into the object's 64-bit counts.
  static constexpr const char *kCounts32 = R"(["pack","3i",[1,2,3]])";
  // The version-1 record. The expectations read its int as positives, its first double as sum3 and
  // its last as logSum.
  static constexpr const char *kRecord2 = R"(["pack","i3d",[4,0.25,2.5,1.75]])";
  // Four 64-bit ints that replace items, dummies, positives and zeros, so these can pass 32 bits.
  static constexpr const char *kRecord3 = R"(["pack","4q",[7000000000,8000000000,9,10]])";
  // 64-bit counts that replace the counts from the first block.
  static constexpr const char *kCounts64 = R"(["pack","3q",[5000000000,11,12]])";
  static std::string Blocks(const std::string &first, const std::string &second) {
    // Wraps the records in an "ST" block container; an empty second yields a single block.
    return R"([["blocks","ST",1,[[)" + first + "]" + (second.empty() ? "" : ",[" + second + "]") + R"(],""]])";
  }
  ST *Read() {
    Rewind();
    ST *st = hCreatS_ST(bf_);
    EXPECT_NE(st, nullptr) << LastError() << " " << LastMessage();
    if (st) {
      // A successful read must consume every byte that was built.
      EXPECT_EQ(bf_->xTell(), static_cast<int64_t>(bytes_.size()));
    }
    return st;
  }
};

TEST_F(StStream, VersionsAndSecondBlocks) {
  const struct {
    const char *what;
    std::string items;
    bool stream;
    int64_t items_, dummies, positives, zeros;
    double sum3, logSum;
    int64_t counts[3];
  } cases[] = {
      {"v0", Blocks(Record1(0, 3) + "," + kCounts32, ""), true, 6, 2, 0, 0, 0, 0, {1, 2, 3}},
      {"v0 + block 2", Blocks(Record1(0, 3) + "," + kCounts32, std::string(kRecord3) + "," + kCounts64), true,
       7000000000, 8000000000, 9, 10, 0, 0, {5000000000, 11, 12}},
      {"v1", Blocks(Record1(1, 3) + "," + kCounts32 + "," + kRecord2, ""), true, 6, 2, 4, 0, 0.25, 1.75, {1, 2, 3}},
      {"v1 + block 2",
       Blocks(Record1(1, 3) + "," + kCounts32 + "," + kRecord2, std::string(kRecord3) + "," + kCounts64), true,
       7000000000, 8000000000, 9, 10, 0.25, 1.75, {5000000000, 11, 12}},
      {"bare v1", "[" + Record1(1, 3) + "," + kCounts32 + "," + kRecord2 + "]", false, 6, 2, 4, 0, 0.25, 1.75,
       {1, 2, 3}},
  };
  std::vector<std::string> items;
  for (const auto &c : cases) items.push_back(c.items);
  // The last item, with zero bins, has no case row and is read after the loop as built[k].
  items.push_back("[" + Record1(0, 0) + "]");
  const std::vector<std::string> built = BuildAll(items);
  size_t k = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    bytes_ = built[k++];
    ST *st = Read();
    ASSERT_NE(st, nullptr);
    // A stream is kept only for the block form; bare records leave it null.
    EXPECT_EQ(st->stream != nullptr, c.stream);
    EXPECT_EQ(st->items, c.items_);
    EXPECT_EQ(st->dummies, c.dummies);
    EXPECT_EQ(st->positives, c.positives);
    EXPECT_EQ(st->zeros, c.zeros);
    EXPECT_EQ(st->baseSet, 1);
    EXPECT_EQ(st->base, 1.5);
    EXPECT_EQ(st->minimum, -1.0);
    EXPECT_EQ(st->maximum, 4.0);
    EXPECT_EQ(st->sum1, 3.0);
    EXPECT_EQ(st->sum2, 11.0);
    EXPECT_EQ(st->sum3, c.sum3);
    EXPECT_EQ(st->logSum, c.logSum);
    // Minimum positive is not in the records, so it reads back as the dummy.
    EXPECT_EQ(st->minPositive, -1e32);
    EXPECT_EQ(st->bins, 3);
    EXPECT_EQ(st->binMinimum, -1.0);
    EXPECT_EQ(st->binWidth, 0.5);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(st->counts[i], c.counts[i]) << i;
    // A copy carries the stream kept.
    ST *copy = hCreat_ST(ap_);
    // The copy must keep the stream and hold its own counts.
    ASSERT_EQ(sCopy_ST(copy, st), 0);
    EXPECT_EQ(copy->stream != nullptr, c.stream);
    EXPECT_EQ(copy->counts[0], c.counts[0]);
    Destr_ST(copy);
    Destr_ST(st);
  }
  // No histogram at all.
  bytes_ = built[k];
  ST *st = Read();
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->counts, nullptr);
  Destr_ST(st);
}

// The coders write what the struct writer packs.
TEST_F(StStream, RecordCodersWriteTheIndependentBytes) {
  // Holds the same values that Record1(1, 3) packs, so the bytes can be compared word for word.
  ST_RECORD r{static_cast<int32_t>(0xFFCC1A00), 0x20205453, 1, 6, 2, 1.5, -1.0, 4.0, 3.0, 11.0, 3, -1.0, 0.5};
  ST_RECORD2 r2{4, 0.25, 2.5, 1.75};
  ST_RECORD3 r3{7000000000, 8000000000, 9, 10};
  XDR xdrs{};
  xdrBF_create(&xdrs, bf_, XDR_ENCODE_GS, 0);
  ASSERT_EQ(xdr_ST_RECORD(&xdrs, &r), 1);
  ASSERT_EQ(xdr_ST_RECORD2(&xdrs, &r2), 1);
  ASSERT_EQ(xdr_ST_RECORD3(&xdrs, &r3), 1);
  // The byte file stream is destroyed through its operations, and only when they provide a
  // destroy.
  if (xdrs.x_ops && xdrs.x_ops->x_destroy) xdrs.x_ops->x_destroy(&xdrs);
  EXPECT_EQ(Hex(bytes_), Hex(Build("[" + Record1(1, 3) + "," + kRecord2 + "," + kRecord3 + "]")));
  // Record 1 is 3·4 + 2·4 + 5·8 + 4 + 2·8 = 80 bytes, record 2 is 4 + 3·8 = 28, and record 3 is
  // 4·8 = 32.
  EXPECT_EQ(bytes_.size(), 80u + 28u + 32u);
}

TEST_F(StStream, DamagedRecordsAreRefused) {
  const std::string counts = kCounts32;
  // Each row pairs a damaged file with the record name that the error must carry.
  const struct {
    std::string items;
    const char *record;
  } cases[] = {
      {"[" + Record1(2, 3) + "," + counts + "]", "Statistics"},  // version 2
      {R"([["pack","3I2i5di2d",[4291566080,1,0,1,0,0,0,0,0,0,0,0,0]]])", "Statistics"},  // another tag
      {R"([["pack","3I2i5di2d",[1,538989651,0,1,0,0,0,0,0,0,0,0,0]]])", "Statistics"},    // no marker
      {"[" + Record1(0, -1) + "]", "Statistics"},                                           // negative bins
      {"[" + Record1(0, 4) + "," + counts + "]", "Statistics"},                            // beyond the bytes left
      {"[" + Record1(0, 3, "0") + "," + counts + "]", "Statistics"},                       // no width
      {"[" + Record1(0, 3, "-2") + "," + counts + "]", "Statistics"},
      {"[" + Record1(0, 3, "1e400") + "," + counts + "]", "Statistics"},                   // infinite width
      {"[" + Record1(0, 2147483647) + "]", "Statistics"},
      {R"([["pack","3I2i",[4291566080,538989651,0,1,0]]])", "Statistics"},                // cut short
      {"[" + Record1(1, 3) + "," + counts + R"(,["pack","i",[4]]])", "Statistics2"},      // record 2 cut short
      {Blocks(Record1(0, 3) + "," + counts, R"(["pack","2q",[1,2]])"), "Statistics3"},    // record 3 cut short
      {Blocks(Record1(0, 3) + "," + counts, std::string(kRecord3) + R"(,["pack","2q",[1,2]])"), "Statistics3"},
      // Counts beyond the first block, though not beyond the file.
      {R"([["blocks","ST",1,[[)" + Record1(0, 3) + R"(]],""],["pack","3i",[1,2,3]]])", "Statistics"},
  };
  std::vector<std::string> items;
  for (const auto &c : cases) items.push_back(c.items);
  const std::vector<std::string> built = BuildAll(items);
  size_t k = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.items);
    // Three bytes in front show that a refused read returns to offset 3, where it began, rather
    // than to 0.
    bytes_ = std::string("xyz") + built[k++];
    bf_->xSeek(static_cast<int64_t>(3), 0);
    ClearErr_AP(ap_);
    EXPECT_EQ(hCreatS_ST(bf_), nullptr);
    EXPECT_EQ(LastError(), 25321);
    // The error's first parameter names the record that failed: Statistics, Statistics2 or
    // Statistics3.
    EXPECT_EQ(LastParm("%1"), c.record);
    EXPECT_EQ(bf_->xTell(), 3);
  }
}

}  // namespace
