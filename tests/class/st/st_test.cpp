// The statistics accumulator one value at a time: the empty state, the
// base, dummies (NaN and the infinities among them), histogram bins, zeros,
// the value list, resets, copies, combination and the XML form.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "st_fixture.h"
#include "vv/vv.h"
#include "xml/xml.h"

namespace {

using StAccumulator = StTest;

void ExpectEmpty(const ST *st) {
  EXPECT_EQ(st->items, 0);
  EXPECT_EQ(st->minimum, 1e32);
  EXPECT_EQ(st->maximum, -9e31);
  EXPECT_EQ(st->minPositive, -1e32);
  EXPECT_EQ(st->sum1, 0);
  EXPECT_EQ(st->sum2, 0);
  EXPECT_EQ(st->logSum, 0);
}

TEST_F(StAccumulator, EmptyOneValueAndTheBase) {
  ST *st = hCreat_ST(ap_);
  ASSERT_NE(st, nullptr);
  ExpectEmpty(st);
  EXPECT_EQ(st->baseSet, 0);
  EXPECT_EQ(st->bins, 0);

  // One value becomes the base: every power sum 0.
  ASSERT_EQ(sData_ST(st, 4.5), 0);
  EXPECT_EQ(st->base, 4.5);
  EXPECT_EQ(st->items, 1);
  EXPECT_EQ(st->sum1 + st->sum2 + st->sum3 + st->sum4, 0);
  EXPECT_EQ(st->minimum, 4.5);
  EXPECT_EQ(st->maximum, 4.5);
  EXPECT_EQ(st->minPositive, 4.5);
  EXPECT_DOUBLE_EQ(st->logSum, std::log(4.5));

  // A base after the first value is ignored.
  SetBase_ST(st, 100);
  EXPECT_EQ(st->base, 4.5);
  ASSERT_EQ(sData_ST(st, 6.5), 0);
  EXPECT_EQ(st->sum1, 2);
  EXPECT_EQ(st->sum2, 4);
  EXPECT_EQ(st->sum3, 8);
  EXPECT_EQ(st->sum4, 16);

  // A base set before any value is the origin of the sums.
  sReset_ST(st);
  SetBase_ST(st, 10);
  SetBase_ST(st, 20);
  ASSERT_EQ(sData_ST(st, 7), 0);
  EXPECT_EQ(st->base, 10);
  EXPECT_EQ(st->sum1, -3);
  EXPECT_EQ(st->sum3, -27);
  Destr_ST(st);
}

// Dummies: the dummy value, NaN and both infinities count, nothing else
// changes and nothing is kept.
TEST_F(StAccumulator, DummiesChangeOnlyTheirCount) {
  ST *st = hCreat_ST(ap_);
  st->keep = 1;
  const double dummies[] = {-1e32, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()};
  for (double x : dummies) EXPECT_EQ(sData_ST(st, x), 0);
  EXPECT_EQ(st->dummies, 4);
  ExpectEmpty(st);
  EXPECT_EQ(st->baseSet, 0);
  EXPECT_EQ(Len_VV(st->values), 0);
  Destr_ST(st);
}

// Three bins from 0 by 1: below the start in bin 0, an inner edge in the
// upper bin, at and above the last inner edge in the last bin; values far
// outside are clamped before they become integers.
TEST_F(StAccumulator, HistogramBins) {
  ST *st = hCreat_ST(ap_);
  Layout(st, 3, 0, 1);
  const struct {
    double x;
    int bin;
  } cases[] = {{-5, 0}, {0.5, 1}, {1, 2}, {7, 2}, {0, 1}, {-1e-300, 0}, {1e300, 2}, {-1e300, 0}, {3e9, 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.x);
    const int64_t before = st->counts[c.bin];
    ASSERT_EQ(sData_ST(st, c.x), 0);
    EXPECT_EQ(st->counts[c.bin], before + 1);
  }
  EXPECT_EQ(st->counts[0] + st->counts[1] + st->counts[2], st->items);
  // A new pass keeps the layout with its counts at 0; a reset drops it.
  ResetAccum_ST(st);
  EXPECT_EQ(st->bins, 3);
  EXPECT_EQ(st->counts[0] + st->counts[1] + st->counts[2], 0);
  ExpectEmpty(st);
  EXPECT_EQ(st->baseSet, 1) << "the base stays";
  sReset_ST(st);
  EXPECT_EQ(st->bins, 0);
  EXPECT_EQ(st->counts, nullptr);
  EXPECT_EQ(st->baseSet, 0);
  Destr_ST(st);
}

TEST_F(StAccumulator, ZerosPositivesAndTheSmallestPositive) {
  ST *st = hCreat_ST(ap_);
  for (double x : {0.0, -2.0, 3.0, 0.25, 8.0, 0.0}) ASSERT_EQ(sData_ST(st, x), 0);
  EXPECT_EQ(st->zeros, 2);
  EXPECT_EQ(st->positives, 3);
  EXPECT_EQ(st->items, 6);
  EXPECT_EQ(st->minPositive, 0.25);
  EXPECT_DOUBLE_EQ(st->logSum, std::log(3.0) + std::log(0.25) + std::log(8.0));
  Destr_ST(st);
}

// Values go into the list only while they are kept.
TEST_F(StAccumulator, TheValueListGrowsOnlyWhenKept) {
  ST *st = hCreat_ST(ap_);
  const int32_t capacity = lCapacity_VV(st->values);
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(sData_ST(st, i), 0);
  EXPECT_EQ(Len_VV(st->values), 0);
  EXPECT_EQ(lCapacity_VV(st->values), capacity) << "nothing allocated per value";
  st->keep = 1;
  st->sorted = 1;
  for (double x : {3.0, 1.0, 2.0}) ASSERT_EQ(sData_ST(st, x), 0);
  EXPECT_EQ(st->sorted, 0);
  ASSERT_EQ(Len_VV(st->values), 3);
  double second = 0;
  ASSERT_EQ(GetE_VV(st->values, 1, &second), 0);
  EXPECT_EQ(second, 1.0);
  Destr_ST(st);
}

TEST_F(StAccumulator, CopiesAndCombinations) {
  ST *a = hCreat_ST(ap_);
  Layout(a, 4, 0, 2);
  for (double x : {1.0, 2.0, 5.0, -1.0, 0.0}) sData_ST(a, x);
  a->keep = 1;
  ASSERT_EQ(sData_ST(a, 9.0), 0);

  // Onto itself: nothing changes.
  const ST before = *a;
  EXPECT_EQ(sCopy_ST(a, a), 0);
  EXPECT_EQ(std::memcmp(&before, a, sizeof before), 0);

  ST *b = hCreat_ST(ap_);
  ASSERT_EQ(sCopy_ST(b, a), 0);
  EXPECT_EQ(b->items, 6);
  EXPECT_EQ(b->zeros, 1);
  EXPECT_EQ(b->bins, 4);
  EXPECT_NE(b->counts, a->counts);
  EXPECT_EQ(std::memcmp(b->counts, a->counts, 4 * 8), 0);
  EXPECT_EQ(b->keep, 1);
  EXPECT_EQ(Len_VV(b->values), 1);
  EXPECT_EQ(b->minPositive, 1.0);

  // Combining equals accumulating both sets in one.
  ST *c = hCreat_ST(ap_);
  Layout(c, 4, 0, 2);
  SetBase_ST(c, 1.0);
  c->keep = 1;
  for (double x : {7.0, -3.0, 0.5}) sData_ST(c, x);
  ST *all = hCreat_ST(ap_);
  Layout(all, 4, 0, 2);
  for (double x : {1.0, 2.0, 5.0, -1.0, 0.0, 9.0, 7.0, -3.0, 0.5}) sData_ST(all, x);
  ASSERT_EQ(sCombine_ST(b, c), 0);
  EXPECT_EQ(b->items, all->items);
  EXPECT_EQ(b->positives, all->positives);
  EXPECT_EQ(b->zeros, all->zeros);
  EXPECT_EQ(b->minimum, -3.0);
  EXPECT_EQ(b->maximum, 9.0);
  EXPECT_EQ(b->minPositive, 0.5);
  EXPECT_DOUBLE_EQ(b->sum1, all->sum1);
  EXPECT_DOUBLE_EQ(b->sum2, all->sum2);
  EXPECT_DOUBLE_EQ(b->sum3, all->sum3);
  EXPECT_DOUBLE_EQ(b->sum4, all->sum4);
  EXPECT_DOUBLE_EQ(b->logSum, all->logSum);
  EXPECT_EQ(std::memcmp(b->counts, all->counts, 4 * 8), 0);
  EXPECT_EQ(Len_VV(b->values), 4);
  for (ST *st : {a, b, c, all}) Destr_ST(st);
}

TEST_F(StAccumulator, CombiningUnequalBasesIsFatal) {
  ST *a = hCreat_ST(ap_);
  ST *b = hCreat_ST(ap_);
  sData_ST(a, 1);
  sData_ST(b, 2);
  EXPECT_DEATH(sCombine_ST(a, b), "Assertion");
  Destr_ST(a);
  Destr_ST(b);
}

// The XML form: the header items in order, the histogram only with bins.
TEST_F(StAccumulator, XmlForm) {
  ST *st = hCreat_ST(ap_);
  for (double x : {1.0, 0.0, 3.0}) sData_ST(st, x);
  auto written = [&](ST *s) {
    const std::string file = Path("st.xml");
    XML *xml = hCreatFile_XML(ap_, file.c_str(), 0);
    EXPECT_NE(xml, nullptr);
    EXPECT_EQ(sWriteItemST_XML(xml, "Stats", s), 0);
    Destr_XML(xml);
    return ReadFile(file);
  };
  std::string text = written(st);
  EXPECT_NE(text.find(R"(name="Stats" type="ST")"), std::string::npos) << text;
  size_t at = 0;
  for (const char *name : {"<ST>", "<Header>", "\"Items\" value=\"3\"", "\"Dummies\"", "\"NPos\" value=\"2\"",
                           "\"NZero\" value=\"1\"", "\"Base\"", "\"Min\"", "\"Max\"", "\"XAcc\"", "\"X2Acc\"",
                           "\"X3Acc\"", "\"X4Acc\"", "\"LogXAcc\"", "</Header>", "</ST>", "</Item>"}) {
    const size_t next = text.find(name, at);
    ASSERT_NE(next, std::string::npos) << name << "\n" << text;
    at = next;
  }
  EXPECT_EQ(text.find("Histogram"), std::string::npos);
  Layout(st, 3, 0, 1);
  for (double x : {-1.0, 0.5, 2.0, 2.5}) sData_ST(st, x);
  text = written(st);
  EXPECT_NE(text.find("<Histogram>"), std::string::npos) << text;
  EXPECT_NE(text.find("\"MinimumValue\""), std::string::npos);
  EXPECT_NE(text.find("\"Increment\""), std::string::npos);
  EXPECT_NE(text.find("\"Counts\""), std::string::npos);
  Destr_ST(st);
}

}  // namespace
