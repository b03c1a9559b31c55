// Sorting vectors, index sorts and index orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "gs/gs.h"
#include "port_testing.h"
#include "vv/vv.h"
#include "vv/vvv.h"
#include "vv_fixture.h"

namespace {

using VectorSortTest = VectorOpsTest;

// Elements of 8 bytes: a key in the low half, a payload in the high half
// that the comparison does not look at, so equal keys stay visible.
struct Keyed {
  // The only field ByKey compares.
  int32_t key;
  // The element's position in the input, used to see where equal keys went and that nothing is
  // lost or duplicated.
  int32_t payload;
};
// The comparison's signature carries no context of its own, so a global counts the calls.
int64_t g_comparisons = 0;
// The elements are copied out with memcpy, so no alignment is assumed. (x > y) - (x < y) gives -1,
// 0 or 1 without the overflow a subtraction of keys could cause. The options are ignored, so this
// order is always ascending.
int16_t ByKey(const void *a, const void *b, GS_TYPE, const VV_COMPARE_OPTIONS *) {
  ++g_comparisons;
  Keyed x, y;
  std::memcpy(&x, a, 8);
  std::memcpy(&y, b, 8);
  return static_cast<int16_t>((x.key > y.key) - (x.key < y.key));
}

std::vector<Keyed> Shape(const std::string &shape, int32_t n, uint64_t seed) {
  std::vector<Keyed> out(n);
  // OR-ing in 1 keeps the xorshift state non-zero, since a zero state would stay zero.
  uint64_t state = seed | 1;
  for (int32_t i = 0; i < n; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    int32_t key = 0;
    // 1000000007 is below 2^31, so the key fits in int32_t.
    if (shape == "random") key = static_cast<int32_t>(state % 1000000007);
    else if (shape == "sorted") key = i;
    else if (shape == "reversed") key = n - i;
    else if (shape == "organ pipe") key = i < n / 2 ? i : n - i;
    else if (shape == "few distinct") key = static_cast<int32_t>(state % 7);
    else if (shape == "sorted with noise") key = i + static_cast<int32_t>(state % 5);
    // An unknown shape name leaves every key at 0.
    out[i] = {key, i};
  }
  return out;
}

VV *KeyedVector(VectorOpsTest *test, const std::vector<Keyed> &values) {
  // Type code -8 makes each element an 8-byte field holding one Keyed as raw bytes.
  VV *vv = test->Make(-8, static_cast<int32_t>(values.size()));
  if (!values.empty()) {
    EXPECT_EQ(Setr_VV(vv, 0, Len_VV(vv), values.data(), -8), 0);
  }
  return vv;
}

std::vector<Keyed> KeyedValues(VV *vv) {
  std::string raw = VectorOpsTest::Bytes(vv);
  std::vector<Keyed> out(raw.size() / 8);
  if (!out.empty()) std::memcpy(out.data(), raw.data(), raw.size());
  return out;
}

TEST_F(VectorSortTest, SmallCases) {
  // Nothing to do for fewer than two elements; the index still gets set.
  for (int32_t n : {0, 1}) {
    VV *vv = From<double>(kDouble_GS, std::vector<double>(n, 4.0));
    // The index starts as three 9s. Expecting exactly n zeros shows the sort both resized it and
    // wrote it even with nothing to sort.
    VV *index = From<int32_t>(kLong_GS, {9, 9, 9});
    EXPECT_EQ(sSort_VV(vv, nullptr, nullptr), 0);
    EXPECT_EQ(sSortIndex_VV(vv, index, nullptr, nullptr), 0);
    EXPECT_EQ(Values<int32_t>(index, kLong_GS), std::vector<int32_t>(n, 0));
    EXPECT_EQ(sSortIndex1_VV(vv, index, 1), 0);
    Destr_VV(vv);
    Destr_VV(index);
  }
  // Ascending, the Double dummy sorts before every value; descending, it sorts after them.
  VV *d = From<double>(kDouble_GS, {3, GS_R8DM, 1, 2});
  ASSERT_EQ(sSort_VV(d, nullptr, nullptr), 0);
  EXPECT_EQ(Values<double>(d, kDouble_GS), (std::vector<double>{GS_R8DM, 1, 2, 3}));
  // The first field is the descending flag and the second the case rule, as
  // StringSortsOrderAsTheDefaultComparison sets them.
  VV_COMPARE_OPTIONS descending{1, 0};
  ASSERT_EQ(sSort_VV(d, &descending, nullptr), 0);
  EXPECT_EQ(Values<double>(d, kDouble_GS), (std::vector<double>{3, 2, 1, GS_R8DM}));
  Destr_VV(d);

  // For unsigned short the dummy sorts after 5, ascending.
  VV *u = From<uint16_t>(kUShort_GS, {GS_U2DM, 5, 0});
  ASSERT_EQ(sSort_VV(u, nullptr, nullptr), 0);
  EXPECT_EQ(Values<uint16_t>(u, kUShort_GS), (std::vector<uint16_t>{0, 5, GS_U2DM}));
  Destr_VV(u);

  // The expected order ignores case and the leading blank: "" first, then " Apple" before "apple2"
  // as a shorter equal prefix.
  VV *t = Texts(6, {"pear", " Apple", "", "apple2", "BANANA"});
  ASSERT_EQ(sSort_VV(t, nullptr, nullptr), 0);
  EXPECT_EQ(TextsOf(t), (std::vector<std::string>{"", " Apple", "apple2", "BANANA", "pear"}));
  Destr_VV(t);
}

TEST_F(VectorSortTest, SevenElementsByInsertionAloneEightPartitioned) {
  // Reversed keys: insertion compares each element with every one before.
  std::vector<Keyed> seven = {{7, 0}, {6, 1}, {5, 2}, {4, 3}, {3, 4}, {2, 5}, {1, 6}};
  VV *vv = KeyedVector(this, seven);
  g_comparisons = 0;
  ASSERT_EQ(sSort_VV(vv, nullptr, ByKey), 0);
  // 7 * 6 / 2 = 21: each element of a reversed run is compared with every one before it.
  EXPECT_EQ(g_comparisons, 21);
  std::reverse(seven.begin(), seven.end());
  std::vector<Keyed> got = KeyedValues(vv);
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(got[i].payload, seven[i].payload);
  Destr_VV(vv);
  // Insertion leaves equal keys in their order.
  std::vector<Keyed> equal = {{2, 0}, {1, 1}, {2, 2}, {1, 3}, {2, 4}, {1, 5}, {2, 6}};
  vv = KeyedVector(this, equal);
  ASSERT_EQ(sSort_VV(vv, nullptr, ByKey), 0);
  got = KeyedValues(vv);
  std::vector<int32_t> payloads;
  for (const Keyed &k : got) payloads.push_back(k.payload);
  // Keys 1 keep payloads 1, 3, 5 and keys 2 keep 0, 2, 4, 6, in input order.
  EXPECT_EQ(payloads, (std::vector<int32_t>{1, 3, 5, 0, 2, 4, 6}));
  Destr_VV(vv);
  // Eight elements take a partition: the pivot ends in its place first, so
  // the count differs from insertion's 28.
  std::vector<Keyed> eight = {{8, 0}, {7, 1}, {6, 2}, {5, 3}, {4, 4}, {3, 5}, {2, 6}, {1, 7}};
  vv = KeyedVector(this, eight);
  g_comparisons = 0;
  ASSERT_EQ(sSort_VV(vv, nullptr, ByKey), 0);
  // Only checks that the count differs from 8 * 7 / 2 = 28, not what it is.
  EXPECT_NE(g_comparisons, 28);
  got = KeyedValues(vv);
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(got[i].key, i + 1);
  Destr_VV(vv);
}

TEST_F(VectorSortTest, IndexSortsAndOrders) {
  VV *data = From<int32_t>(kLong_GS, {1, 3, 2});
  VV *index = Make(kLong_GS, 0);
  // Flag 1 is descending: data 1, 3, 2 gives positions 1, 2, 0, holding 3, 2, 1.
  ASSERT_EQ(sSortIndex1_VV(data, index, 1), 0);
  EXPECT_EQ(Values<int32_t>(index, kLong_GS), (std::vector<int32_t>{1, 2, 0}));
  ASSERT_EQ(sSortIndex1_VV(data, index, 0), 0);
  EXPECT_EQ(Values<int32_t>(index, kLong_GS), (std::vector<int32_t>{0, 2, 1}));
  ASSERT_EQ(sSortIndex_VV(data, index, nullptr, nullptr), 0);
  EXPECT_EQ(Values<int32_t>(index, kLong_GS), (std::vector<int32_t>{0, 2, 1}));
  EXPECT_EQ(Values<int32_t>(data, kLong_GS), (std::vector<int32_t>{1, 3, 2}));  // untouched
  // Element i of the data becomes the old element index[i]: positions 0, 2, 1 give 1, 2, 3.
  ASSERT_EQ(sIndexOrder_VV(index, data), 0);
  EXPECT_EQ(Values<int32_t>(data, kLong_GS), (std::vector<int32_t>{1, 2, 3}));
  Destr_VV(data);
  Destr_VV(index);

  // Groups of two in index order.
  VV *pairs = Texts(3, {"a0", "a1", "b0", "b1", "c0", "c1"});
  VV *order = From<int32_t>(kLong_GS, {2, 0, 1});
  // Entries address groups of two: order 2, 0, 1 moves the c group first, then a, then b.
  ASSERT_EQ(sIndexOrderN_VV(order, pairs, 2), 0);
  EXPECT_EQ(TextsOf(pairs), (std::vector<std::string>{"c0", "c1", "a0", "a1", "b0", "b1"}));
  // Repeated entries duplicate, missing ones drop.
  VV *repeat = From<int32_t>(kLong_GS, {1, 1, 0});
  ASSERT_EQ(sIndexOrderN_VV(repeat, pairs, 2), 0);
  EXPECT_EQ(TextsOf(pairs), (std::vector<std::string>{"a0", "a1", "a0", "a1", "c0", "c1"}));
  Destr_VV(pairs);
  Destr_VV(order);
  Destr_VV(repeat);

  // Different lengths: 20334 and the data as it was.
  VV *three = From<int32_t>(kLong_GS, {0, 1, 2});
  VV *five = From<double>(kDouble_GS, {5, 4, 3, 2, 1});
  ClearErr_AP(ap_);
  // 3 entries cannot index 5 elements in groups of 1. The call returns 1 and records error 20334,
  // with 3, 5 and 1 as its parameters.
  EXPECT_EQ(sIndexOrderN_VV(three, five, 1), 1);
  EXPECT_EQ(LastError(), 20334);
  EXPECT_EQ(LastFunction(), "sIndexOrderN_VV");
  EXPECT_EQ(LastParm("%1"), "3");
  EXPECT_EQ(LastParm("%2"), "5");
  EXPECT_EQ(LastParm("%3"), "1");
  EXPECT_NE(LastMessage().find("Index reorder has different lengths for index and data."), std::string::npos);
  EXPECT_EQ(Values<double>(five, kDouble_GS), (std::vector<double>{5, 4, 3, 2, 1}));
  ClearErr_AP(ap_);
  Destr_VV(three);
  Destr_VV(five);

  VV *d = From<double>(kDouble_GS, {9, 9});
  // Length 4 is set and filled with 0 to 3, even in a Double vector.
  ASSERT_EQ(sInitIndex_VV(d, 4), 0);
  EXPECT_EQ(Values<double>(d, kDouble_GS), (std::vector<double>{0, 1, 2, 3}));
  ASSERT_EQ(SetLn_VV(d, 3), 0);
  // -1 keeps the current length of 3.
  ASSERT_EQ(sInitIndex_VV(d, -1), 0);
  EXPECT_EQ(Values<double>(d, kDouble_GS), (std::vector<double>{0, 1, 2}));
  Destr_VV(d);
  VV *big = Make(kLong_GS, 0);
  ASSERT_EQ(sInitIndex_VV(big, 5000), 0);
  std::vector<int32_t> expected(5000);
  for (int32_t i = 0; i < 5000; ++i) expected[i] = i;
  EXPECT_EQ(Values<int32_t>(big, kLong_GS), expected);
  Destr_VV(big);
}

// Sorted, same multiset of elements, and the same bytes from a second sort
// of the same input, over blocks and in memory-based form.
TEST_F(VectorSortTest, ShapesSortedDeterministicallyAndWithinComparisonBound) {
  // The bound 4 * n * log2(n) is about 893,800 comparisons for n = 16000.
  const int32_t n = 16000;
  for (const char *shape : {"random", "sorted", "reversed", "organ pipe", "few distinct", "sorted with noise"}) {
    for (bool memory : {false, true}) {
      SCOPED_TRACE(testing::Message() << shape << (memory ? " memory based" : " blocked"));
      std::vector<Keyed> input = Shape(shape, n, 12345);
      // Two identical copies. Only a may be made memory-based, so equal bytes after both sorts
      // show the result depends on neither the form nor the run.
      VV *a = KeyedVector(this, input), *b = KeyedVector(this, input);
      if (memory) {
        ASSERT_EQ(sMakeMemBased_VV(a), 0);
      }
      g_comparisons = 0;
      ASSERT_EQ(sSort_VV(a, nullptr, ByKey), 0);
      EXPECT_LE(g_comparisons, static_cast<int64_t>(4 * n * std::log2(n)));
      ASSERT_EQ(sSort_VV(b, nullptr, ByKey), 0);
      std::vector<Keyed> got = KeyedValues(a);
      EXPECT_EQ(Bytes(a), Bytes(b));
      std::vector<int32_t> keys, expected, payloads;
      for (const Keyed &k : got) {
        keys.push_back(k.key);
        payloads.push_back(k.payload);
      }
      for (const Keyed &k : input) expected.push_back(k.key);
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(keys, expected);
      std::sort(payloads.begin(), payloads.end());
      // Sorted payloads equal to 0 .. n-1 show every element survived exactly once.
      for (int32_t i = 0; i < n; ++i) ASSERT_EQ(payloads[i], i);
      Destr_VV(a);
      Destr_VV(b);
    }
  }
}

// The classic adversary: values are fixed only as the sort compares them,
// always so as to make the pivot as bad as possible.
struct Adversary {
  // Value of each element, indexed by the element's own content. Elements not yet fixed hold gas.
  std::vector<int32_t> value;
  // gas is above any solid value ever handed out. solid is the next value to fix. candidate is the
  // unfixed element seen most recently.
  int32_t gas, solid = 0, candidate = 0;
  int64_t comparisons = 0;
};
Adversary *g_adversary = nullptr;
// The vector holds 0 .. n-1 from sInitIndex_VV, so each element's bytes are its own index into
// value.
int16_t AdversaryOrder(const void *a, const void *b, GS_TYPE, const VV_COMPARE_OPTIONS *) {
  Adversary &s = *g_adversary;
  int32_t x, y;
  std::memcpy(&x, a, 4);
  std::memcpy(&y, b, 4);
  ++s.comparisons;
  // When both sides are unfixed, the candidate is fixed at the next, smallest-yet value. The other
  // stays gas and compares greater.
  if (s.value[x] == s.gas && s.value[y] == s.gas) s.value[x == s.candidate ? x : y] = s.solid++;
  // The element still unfixed becomes the candidate for the next comparison.
  if (s.value[x] == s.gas) s.candidate = x;
  else if (s.value[y] == s.gas) s.candidate = y;
  return static_cast<int16_t>((s.value[x] > s.value[y]) - (s.value[x] < s.value[y]));
}

TEST_F(VectorSortTest, AdversaryStaysWithinNLogN) {
  for (int32_t n : {1000, 40000}) {
    SCOPED_TRACE(n);
    Adversary adversary;
    // n + 1 exceeds any solid value, since at most n values are fixed, 0 to n - 1.
    adversary.gas = n + 1;
    adversary.value.assign(n, adversary.gas);
    g_adversary = &adversary;
    VV *vv = Make(kLong_GS, 0);
    ASSERT_EQ(sInitIndex_VV(vv, n), 0);
    ASSERT_EQ(sSort_VV(vv, nullptr, AdversaryOrder), 0);
    EXPECT_LE(adversary.comparisons, static_cast<int64_t>(4 * n * std::log2(n)));
    std::vector<int32_t> order = Values<int32_t>(vv, kLong_GS);
    // Checked against the final values: unfixed elements all equal gas and sit together at the
    // end.
    for (int32_t i = 1; i < n; ++i) ASSERT_LE(adversary.value[order[i - 1]], adversary.value[order[i]]) << i;
    g_adversary = nullptr;
    Destr_VV(vv);
  }
}

TEST_F(VectorSortTest, InconsistentOrderStopsWithAnError) {
  // Saying every a is after every b is no order. The sort must stop with status 1 and error 10000,
  // naming sSort2_VV and the reason.
  VV_COMPARE always = [](const void *, const void *, GS_TYPE, const VV_COMPARE_OPTIONS *) -> int16_t { return 1; };
  VV *vv = From<double>(kDouble_GS, {5, 3, 8, 1, 9, 2, 7, 4, 6, 0});
  ClearErr_AP(ap_);
  EXPECT_EQ(sSort_VV(vv, nullptr, always), 1);
  EXPECT_EQ(LastError(), 10000);
  EXPECT_EQ(LastParm("%1"), "sSort2_VV");
  EXPECT_EQ(LastParm("%2"), "the comparison is not a consistent order");
  std::vector<double> values = Values<double>(vv, kDouble_GS);
  std::sort(values.begin(), values.end());
  // The elements are still a permutation of the input.
  EXPECT_EQ(values, (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));  // all still there
  Destr_VV(vv);
}

// NaNs under the element comparison itself are an order: they sort with
// the dummies, by the comparison given or by default.
TEST_F(VectorSortTest, NaNsSortWithTheDummiesUnderTheElementComparison) {
  const double nan = std::nan("");
  struct Case {
    std::vector<double> input, sorted;
  } cases[] = {
      {{4, nan, 7, 4, 1, nan, 5, 6}, {nan, nan, 1, 4, 4, 5, 6, 7}},
      {{3, GS_R8DM, nan, -1e33, 2, nan, GS_R8DM, 9, -5, 0}, {-1e33, GS_R8DM, GS_R8DM, nan, nan, -5, 0, 2, 3, 9}},
  };
  for (const Case &c : cases) {
    // Both with iCompare_VV given explicitly and with no comparison, the default.
    for (VV_COMPARE compare : {VV_COMPARE{iCompare_VV}, VV_COMPARE{nullptr}}) {
      VV *vv = From<double>(kDouble_GS, c.input);
      ClearErr_AP(ap_);
      EXPECT_EQ(sSort_VV(vv, nullptr, compare), 0) << LastMessage();
      std::vector<double> got = Values<double>(vv, kDouble_GS);
      for (size_t i = 0; i < got.size(); ++i) {
        // Dummies and NaNs are equal: either may stand in their places.
        const double expected = c.sorted[i];
        // A dummy and a NaN compare equal, so either may stand in any place of that group.
        if (expected == GS_R8DM || std::isnan(expected))
          EXPECT_TRUE(got[i] == GS_R8DM || std::isnan(got[i])) << i << ": " << got[i];
        else
          EXPECT_EQ(got[i], expected) << i;
      }
      Destr_VV(vv);
    }
  }
  // Mostly NaNs.
  std::vector<double> nans(50, nan);
  // i = 0, 3, ..., 48 gives 17 positive numbers; the other 33 stay NaN. The NaNs sort with the
  // dummy, before every positive value, at positions 0 to 32.
  for (int i = 0; i < 50; i += 3) nans[i] = 50 - i;
  VV *n = From<double>(kDouble_GS, nans);
  EXPECT_EQ(sSort_VV(n, nullptr, iCompare_VV), 0) << LastMessage();
  std::vector<double> got = Values<double>(n, kDouble_GS);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(std::isnan(got[i]), i < 33) << i;
  EXPECT_TRUE(std::is_sorted(got.begin() + 33, got.end()));
  Destr_VV(n);
}

TEST_F(VectorSortTest, LargeElementsGoThroughAnIndex) {
  std::vector<std::string> texts;
  // 7919 shares no factor with 40, so i * 7919 % 40 runs through 0 to 39 once. The texts are 100
  // to 139, each once, in scrambled order.
  for (int i = 0; i < 40; ++i) texts.push_back(std::to_string((i * 7919) % 40 + 100));
  VV *vv = Texts(600, texts);
  ASSERT_EQ(sSort_VV(vv, nullptr, nullptr), 0);
  std::vector<std::string> expected = texts;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(TextsOf(vv), expected);
  Destr_VV(vv);
}

// Every numeric type, sorted and index-sorted, against numpy's sort (values
// only: equal values may be in any order).
TEST_F(VectorSortTest, AgreesWithNumpyForEveryType) {
  struct Type {
    GS_TYPE code;
    const char *dtype;
  } types[] = {{kChar_GS, "i1"}, {kUShort_GS, "u2"}, {kShort_GS, "i2"}, {kLong_GS, "i4"}, {kFloat_GS, "f4"},
               {kDouble_GS, "f8"}, {kUChar_GS, "u1"}, {kULong_GS, "u4"}, {kXLong_GS, "i8"}, {kUXLong_GS, "u8"}};
  uint64_t state = 0x2545F4914F6CDD1Dull;
  const int32_t n = 8000;
  std::vector<std::string> inputs;
  std::string all, dtypes;
  for (const Type &type : types) {
    // Element size in bytes of each numeric type code.
    int32_t size = kTypeSize_GS[type.code];
    std::string bytes(static_cast<size_t>(n) * size, '\0');
    for (int32_t i = 0; i < n; ++i) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      if (type.code == kFloat_GS) {
        // Floats are multiples of 0.37 in [-37000, 37000].
        float v = static_cast<float>(static_cast<int64_t>(state % 200001) - 100000) * 0.37f;
        std::memcpy(&bytes[static_cast<size_t>(i) * size], &v, 4);
      } else if (type.code == kDouble_GS) {
        double v = static_cast<double>(static_cast<int64_t>(state % 2000001) - 1000000) * 1.37e-3;
        std::memcpy(&bytes[static_cast<size_t>(i) * size], &v, 8);
      } else {
        // Integers take the first size bytes of the generator state.
        std::memcpy(&bytes[static_cast<size_t>(i) * size], &state, size);
      }
    }
    inputs.push_back(bytes);
    all += bytes;
    // Builds a Python list literal; the trailing comma is valid Python.
    dtypes += std::string("'<") + type.dtype + "', ";
  }
  // One run for every type: ascending then descending values of each.
  std::string sorted = numpy_oracle::Run("at = 0\nfor t in [" + dtypes + "]:\n"
                                         "    a = np.frombuffer(data, dtype=t, count=" + std::to_string(n) + ", offset=at)\n"
                                         "    at += a.nbytes\n"
                                         "    out.write(np.sort(a).tobytes())\n"
                                         "    out.write(np.sort(a)[::-1].tobytes())\n",
                                         all);
  ASSERT_EQ(sorted.size(), 2 * all.size());
  size_t at = 0;
  for (size_t k = 0; k < inputs.size(); ++k) {
    const Type &type = types[k];
    SCOPED_TRACE(type.code);
    const std::string &bytes = inputs[k];
    std::string expected = sorted.substr(at, 2 * bytes.size());
    at += 2 * bytes.size();
    VV *vv = Make(type.code, n);
    ASSERT_EQ(Setr_VV(vv, 0, n, bytes.data(), type.code), 0);
    VV *index = Make(kLong_GS, 0);
    // An index sort must leave the data as it was, so a copy reordered through the index is
    // compared with numpy.
    ASSERT_EQ(sSortIndex_VV(vv, index, nullptr, nullptr), 0);
    ASSERT_EQ(Bytes(vv), bytes);  // data untouched
    VV *copy = Make(type.code, 0);
    ASSERT_EQ(Copy_VV(copy, vv), 0);
    ASSERT_EQ(sIndexOrder_VV(index, copy), 0);
    EXPECT_EQ(numpy_oracle::Hex(Bytes(copy)), numpy_oracle::Hex(expected.substr(0, bytes.size())));
    // Flag 1 gives the descending index, compared with numpy's reversed order.
    ASSERT_EQ(sSortIndex1_VV(vv, index, 1), 0);
    ASSERT_EQ(Copy_VV(copy, vv), 0);
    ASSERT_EQ(sIndexOrder_VV(index, copy), 0);
    EXPECT_EQ(numpy_oracle::Hex(Bytes(copy)), numpy_oracle::Hex(expected.substr(bytes.size())));
    ASSERT_EQ(sSort_VV(vv, nullptr, nullptr), 0);
    // Hex only makes a mismatch readable; the comparison is of the bytes.
    EXPECT_EQ(numpy_oracle::Hex(Bytes(vv)), numpy_oracle::Hex(expected.substr(0, bytes.size())));
    VV_COMPARE_OPTIONS descending{1, 0};
    // A descending sort of data already sorted ascending must give numpy's reversed order.
    ASSERT_EQ(sSort_VV(vv, &descending, nullptr), 0);
    EXPECT_EQ(numpy_oracle::Hex(Bytes(vv)), numpy_oracle::Hex(expected.substr(bytes.size())));
    for (VV *v : {vv, index, copy}) Destr_VV(v);
  }
}

// Shapes that trouble quicksorts (runs, reversed runs with repeats, few
// distinct values, organ pipes) for small and wide types, both orders:
// values as std::sort gives them, index sorts with equal values in index
// order, and a second sort of the same input byte for byte the same.
template <typename T>
void CheckShapes(VectorOpsTest *test, GS_TYPE type) {
  const int32_t n = 10000;
  const char *shapes[] = {"random", "sorted", "reversed", "organ pipe", "few distinct", "sorted with noise",
                          "reversed with repeats", "all equal"};
  for (const char *shape : shapes) {
    SCOPED_TRACE(shape);
    std::vector<T> input(n);
    // Every shape starts from the same seed.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    for (int32_t i = 0; i < n; ++i) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      std::string s = shape;
      int64_t v = 0;
      if (s == "random") v = static_cast<int64_t>(state % 2000003) - 1000000;
      else if (s == "sorted") v = i;
      else if (s == "reversed") v = n - i;
      else if (s == "organ pipe") v = i < n / 2 ? i : n - i;
      else if (s == "few distinct") v = static_cast<int64_t>(state % 5);
      else if (s == "sorted with noise") v = i + static_cast<int64_t>(state % 9);
      else if (s == "reversed with repeats") v = (n - i) / 300;
      // Multiples of 0.25 of integers up to about 2 million are exact in double.
      if constexpr (std::is_floating_point_v<T>) input[i] = static_cast<T>(static_cast<double>(v) * 0.25);
      else input[i] = static_cast<T>(v);  // wraps in the narrow types
    }
    for (bool descending : {false, true}) {
      SCOPED_TRACE(descending ? "descending" : "ascending");
      auto before = [descending](const T &x, const T &y) { return descending ? y < x : x < y; };
      std::vector<T> expected = input;
      std::sort(expected.begin(), expected.end(), before);
      std::vector<int32_t> order(n);
      for (int32_t i = 0; i < n; ++i) order[i] = i;
      // A stable sort of positions gives equal values in index order, in both directions, which is
      // what sSortIndex_VV must produce.
      std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return before(input[a], input[b]); });
      VV_COMPARE_OPTIONS options{static_cast<int16_t>(descending ? 1 : 0), 0};
      VV *index = test->Make(kLong_GS, 0);
      VV *data = test->From<T>(type, input);
      ASSERT_EQ(sSortIndex_VV(data, index, &options, nullptr), 0);
      EXPECT_TRUE(VectorOpsTest::Values<int32_t>(index, kLong_GS) == order);
      Destr_VV(data);
      std::string first;
      // Two runs on fresh copies of the same input must give the same bytes.
      for (int run = 0; run < 2; ++run) {
        VV *vv = test->From<T>(type, input);
        ASSERT_EQ(sSort_VV(vv, &options, nullptr), 0);
        EXPECT_TRUE(VectorOpsTest::Values<T>(vv, type) == expected);
        if (run == 0) first = VectorOpsTest::Bytes(vv);
        else EXPECT_EQ(VectorOpsTest::Bytes(vv), first);
        Destr_VV(vv);
      }
      Destr_VV(index);
    }
  }
}

TEST_F(VectorSortTest, TroublesomeShapesForEveryWidth) {
  CheckShapes<int8_t>(this, kChar_GS);
  CheckShapes<uint16_t>(this, kUShort_GS);
  CheckShapes<double>(this, kDouble_GS);
  CheckShapes<uint64_t>(this, kUXLong_GS);
}

// A caller's comparison: the default order through a function of the
// caller's own.
int16_t CallersOrder(const void *a, const void *b, GS_TYPE type, const VV_COMPARE_OPTIONS *options) {
  // Passes straight through. The sorts see a function that is not iCompare_VV itself but orders
  // the same way.
  return iCompare_VV(a, b, type, options);
}

// Float and Double vectors with NaNs (of either sign), dummies, infinities
// and signed zeros, sorted by value, through both index sorts and through
// every sort that takes a comparison, in both directions, short and long,
// blocked and in one piece of memory: every NaN sits where the dummy sorts
// and the other values are in numpy's order.
template <typename T>
void CheckNaNPlacement(VectorOpsTest *test, GS_TYPE type, const char *dtype, bool byComparison) {
  // The dummy of the element type.
  const T dummy = std::is_same_v<T, float> ? static_cast<T>(GS_R4DM) : static_cast<T>(GS_R8DM);
  struct Case {
    int32_t n;
    int32_t nanPercent;
  };
  std::vector<Case> cases;
  // 300 and 6000 elements, each with 0, 1, 2 and 5 percent NaN: eight inputs.
  for (int32_t n : {300, 6000})
    for (int32_t percent : {0, 1, 2, 5}) cases.push_back({n, percent});
  // Mixing in sizeof(T) gives float and double different inputs.
  uint64_t state = 0x9E3779B97F4A7C15ull ^ sizeof(T);
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::vector<std::vector<T>> inputs;
  std::string all, script = "at = 0\nfor n in [";
  for (const Case &c : cases) {
    std::vector<T> values(c.n);
    for (T &v : values) {
      uint64_t r = next(), pick = r % 1000;
      // pick < percent * 10 out of 1000 gives that percent of NaNs. Bit 20 picks the sign.
      if (pick < static_cast<uint64_t>(c.nanPercent) * 10) v = (r >> 20) & 1 ? -std::numeric_limits<T>::quiet_NaN() : std::numeric_limits<T>::quiet_NaN();
      else if (pick < 70) v = dummy;
      else if (pick < 85) v = (r >> 20) & 1 ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
      else if (pick < 110) v = (r >> 20) & 1 ? T(-0.0) : T(0.0);
      else if (pick < 130) v = static_cast<T>(-1e33 + static_cast<double>(r >> 40) * 1e20);  // below the dummy
      else v = static_cast<T>((static_cast<double>(r >> 11) * 0x1.0p-53 - 0.5) * 2e6);
    }
    inputs.push_back(values);
    all += numpy_oracle::Pack(values);
    script += std::to_string(c.n) + ", ";
  }
  // numpy sorts each input in turn, putting NaNs last.
  script += std::string("]:\n    a = np.frombuffer(data, dtype='<") + dtype + "', count=n, offset=at)\n"
            "    at += a.nbytes\n    out.write(np.sort(a).tobytes())\n";
  const std::vector<T> sorted = numpy_oracle::Unpack<T>(numpy_oracle::Run(script, all));
  ASSERT_EQ(sorted.size() * sizeof(T), all.size());
  size_t at = 0;
  for (size_t k = 0; k < cases.size(); ++k) {
    const std::vector<T> &input = inputs[k];
    SCOPED_TRACE(std::to_string(cases[k].n) + " elements, " + std::to_string(cases[k].nanPercent) + "% NaN");
    std::vector<T> numeric;  // numpy's order without its NaNs, which it puts last
    for (size_t i = 0; i < input.size(); ++i)
      if (!std::isnan(sorted[at + i])) numeric.push_back(sorted[at + i]);
    at += input.size();
    const size_t nans = input.size() - numeric.size();
    // iCompare_VV takes values within its tolerance as equal without their
    // being equal, which no sort can follow through a chain of them: the
    // sorts by a comparison get the values less those that have such a
    // neighbour (NaNs and dummies stay), and so a strict order.
    std::set<T> near;
    // Adjacent distinct values that iCompare_VV still calls equal; both go into near.
    for (size_t i = 1; i < numeric.size(); ++i)
      if (numeric[i - 1] != numeric[i] && iCompare_VV(&numeric[i - 1], &numeric[i], type, nullptr) == 0)
        near.insert({numeric[i - 1], numeric[i]});
    auto apart = [&near](const std::vector<T> &values) {
      std::vector<T> out;
      for (T v : values)
        if (v != v || !near.count(v)) out.push_back(v);  // a NaN is no key
      return out;
    };
    const std::vector<T> inputApart = apart(input), numericApart = apart(numeric);
    // The sorts by the default order of values (modes 0 to 5), then every
    // sort that takes a comparison given iCompare_VV or a caller's own
    // comparison built on it (modes 6 to 15).
    for (int mode = byComparison ? 6 : 0; mode < (byComparison ? 16 : 6); ++mode) {
      for (bool inMemory : {false, true}) {
        const bool descending = mode % 2 == 1;
        SCOPED_TRACE("mode " + std::to_string(mode) + (inMemory ? " in memory" : " blocked"));
        VV *vv = test->From<T>(type, mode < 6 ? input : inputApart);
        if (inMemory) {
          ASSERT_EQ(sMakeMemBased_VV(vv), 0);
        }
        VV_COMPARE_OPTIONS options{static_cast<int16_t>(descending ? 1 : 0), 0};
        if (mode < 2) {
          ASSERT_EQ(sSort_VV(vv, &options, nullptr), 0);
        } else if (mode < 6) {
          VV *index = test->Make(kLong_GS, 0);
          if (mode < 4) ASSERT_EQ(sSortIndex_VV(vv, index, &options, nullptr), 0);
          else ASSERT_EQ(sSortIndex1_VV(vv, index, static_cast<int16_t>(descending ? 1 : 0)), 0);
          ASSERT_EQ(sIndexOrder_VV(index, vv), 0);
          Destr_VV(index);
        } else if (mode < 8) {
          ASSERT_EQ(sSort_VV(vv, &options, iCompare_VV), 0);
        } else if (mode < 10) {
          ASSERT_EQ(sSort2_VV(vv, &options, &options, iCompare_VV), 0);
        } else if (mode < 12) {
          ASSERT_EQ(sSort_VV(vv, &options, CallersOrder), 0);
        } else {
          VV *index = test->Make(kLong_GS, 0);
          ASSERT_EQ(sSortIndex_VV(vv, index, &options, mode < 14 ? iCompare_VV : CallersOrder), 0);
          ASSERT_EQ(sIndexOrder_VV(index, vv), 0);
          Destr_VV(index);
        }
        const std::vector<T> got = VectorOpsTest::Values<T>(vv, type);
        Destr_VV(vv);
        // Everything before a NaN sorts before or with the dummy, and
        // everything after one with or after the dummy.
        std::vector<T> rest;
        // firstNaN starting at the size means no NaN was found.
        size_t firstNaN = got.size(), lastNaN = 0;
        for (size_t i = 0; i < got.size(); ++i) {
          if (!std::isnan(got[i])) {
            rest.push_back(got[i]);
          } else {
            firstNaN = std::min(firstNaN, i);
            lastNaN = i;
          }
        }
        // The loop does nothing when there is no NaN.
        for (size_t j = 0; j < got.size() && firstNaN < got.size(); ++j) {
          if (std::isnan(got[j])) continue;
          // Ascending, an element left of a NaN must be at most the dummy and one right of a NaN
          // at least the dummy; descending, the reverse.
          bool before = descending ? got[j] >= dummy : got[j] <= dummy;
          bool after = descending ? got[j] <= dummy : got[j] >= dummy;
          ASSERT_TRUE(j > lastNaN || before) << got[j] << " at " << j << ", a NaN at " << lastNaN;
          ASSERT_TRUE(j < firstNaN || after) << got[j] << " at " << j << ", a NaN at " << firstNaN;
        }
        // No NaN lost or made.
        ASSERT_EQ(got.size() - rest.size(), nans);
        // Reversed to compare with numpy's ascending order.
        if (descending) std::reverse(rest.begin(), rest.end());
        const std::vector<T> &expected = mode < 6 ? numeric : numericApart;
        ASSERT_EQ(rest.size(), expected.size());
        // == takes -0 and +0 as equal, so the sign of zero is not checked.
        for (size_t i = 0; i < rest.size(); ++i) ASSERT_EQ(rest[i], expected[i]) << i;  // -0 == +0
      }
    }
  }
}

TEST_F(VectorSortTest, NaNSortsAsTheDummyAndTheRestAsNumpyFloat) {
  CheckNaNPlacement<float>(this, kFloat_GS, "f4", false);
}
TEST_F(VectorSortTest, NaNSortsAsTheDummyAndTheRestAsNumpyDouble) {
  CheckNaNPlacement<double>(this, kDouble_GS, "f8", false);
}
TEST_F(VectorSortTest, NaNSortsAsTheDummyUnderAComparisonFloat) {
  CheckNaNPlacement<float>(this, kFloat_GS, "f4", true);
}
TEST_F(VectorSortTest, NaNSortsAsTheDummyUnderAComparisonDouble) {
  CheckNaNPlacement<double>(this, kDouble_GS, "f8", true);
}

// Every shape (random, sorted, reversed, organ pipe, few distinct), plain
// and with dummies and NaNs strewn in, of wide and narrow types, blocked
// and in one piece of memory, both directions: value sorts give numpy's
// sort of the values with each NaN in its dummy's place, and both index
// sorts give numpy's stable argsort of those values (equal values in index
// order).  Long enough for the radix sorts; the plain sorted and reversed
// shapes take the paths that settle data in order by one scan.
template <typename T>
void CheckShapesAgainstNumpy(VectorOpsTest *test, GS_TYPE type, const char *dtype, T dummy) {
  constexpr bool kFloating = std::is_floating_point_v<T>;
  const int32_t n = 1000;
  const char *shapes[] = {"random", "sorted", "reversed", "organ pipe", "few distinct"};
  // Mixing in the size and type code gives each width and type its own inputs.
  uint64_t state = 0x853C49E6748FEA9Bull ^ (sizeof(T) * 0x9E3779B97F4A7C15ull) ^ static_cast<uint64_t>(type);
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  // Integers cover their type's range short of its top, so that no value
  // rounds past it.
  const double low = kFloating ? -1e6 : static_cast<double>(std::numeric_limits<T>::lowest());
  // The 0.999 keeps low + f * span below the type's maximum. For int8_t the span is 255 * 0.999 =
  // 254.745, so values stay under 126.745.
  const double span = kFloating ? 2e6 : (static_cast<double>(std::numeric_limits<T>::max()) - low) * 0.999;
  std::vector<std::vector<T>> inputs;
  std::vector<std::string> names;
  std::string all;
  for (const char *shape : shapes) {
    for (bool strewn : {false, true}) {
      const std::string s = shape;
      std::vector<T> values(n);
      for (int32_t i = 0; i < n; ++i) {
        const uint64_t r = next();
        double f = static_cast<double>(r >> 11) * 0x1.0p-53;
        // "sorted" rises from 0; "reversed" falls from (n - 1) / n to 0.
        if (s == "sorted") f = static_cast<double>(i) / n;
        else if (s == "reversed") f = 1.0 - static_cast<double>(i + 1) / n;
        else if (s == "organ pipe") f = i < n / 2 ? 2.0 * i / n : 2.0 * (n - i) / n - 1e-9;
        else if (s == "few distinct") f = static_cast<double>(r % 7) / 7;
        values[i] = static_cast<T>(low + f * span);
        // About 3% dummies, from (r >> 40) % 100 below 3.
        if (strewn && (r >> 40) % 100 < 3) values[i] = dummy;
        if constexpr (kFloating) {
          // About 3% NaNs, for floating types only, from (r >> 40) % 100 of 97 or more.
          if (strewn && (r >> 40) % 100 >= 97)
            values[i] = (r >> 20) & 1 ? -std::numeric_limits<T>::quiet_NaN() : std::numeric_limits<T>::quiet_NaN();
        }
      }
      inputs.push_back(values);
      names.push_back(s + (strewn ? " with dummies and NaN" : ""));
      all += numpy_oracle::Pack(values);
    }
  }
  // Per input: the sorted values, the ascending and the descending index.
  const std::string script = std::string("n = ") + std::to_string(n) + "\ndt = np.dtype('<" + dtype + "')\n" +
                             "for k in range(len(data) // (n * dt.itemsize)):\n"
                             "    a = np.frombuffer(data, dtype=dt, count=n, offset=k * n * dt.itemsize).copy()\n"
                             "    if dt.kind == 'f': a[np.isnan(a)] = np.array([" +
                             std::to_string(static_cast<double>(dummy)) + "], dtype=dt)[0]\n" +
                             "    out.write(np.sort(a).tobytes())\n"
                             "    out.write(np.argsort(a, kind='stable').astype('<i4').tobytes())\n"
                             "    out.write(np.argsort(-a if dt.kind == 'f' else ~a, kind='stable').astype('<i4').tobytes())\n";
  const std::string expected = numpy_oracle::Run(script, all);
  // n sorted values plus two indexes of n four-byte entries.
  const size_t perInput = static_cast<size_t>(n) * (sizeof(T) + 8);
  ASSERT_EQ(expected.size(), perInput * inputs.size());
  for (size_t k = 0; k < inputs.size(); ++k) {
    SCOPED_TRACE(names[k]);
    const std::vector<T> &input = inputs[k];
    const std::string block = expected.substr(k * perInput, perInput);
    std::vector<T> ascending = numpy_oracle::Unpack<T>(block.substr(0, n * sizeof(T)));
    const std::vector<int32_t> up = numpy_oracle::Unpack<int32_t>(block.substr(n * sizeof(T), n * 4));
    const std::vector<int32_t> down = numpy_oracle::Unpack<int32_t>(block.substr(n * sizeof(T) + n * 4));
    size_t nans = 0;
    // v != v counts NaNs; for integers it is always false.
    for (T v : input) nans += v != v;
    for (bool inMemory : {false, true}) {
      for (bool descending : {false, true}) {
        SCOPED_TRACE(std::string(inMemory ? "in memory" : "blocked") + (descending ? ", descending" : ", ascending"));
        VV_COMPARE_OPTIONS options{static_cast<int16_t>(descending ? 1 : 0), 0};
        VV *data = test->From<T>(type, input);
        if (inMemory) {
          ASSERT_EQ(sMakeMemBased_VV(data), 0);
        }
        VV *index = test->Make(kLong_GS, 0);
        ASSERT_EQ(sSortIndex_VV(data, index, &options, nullptr), 0);
        // Both index sorts must match numpy's stable argsort, so a NaN ties with the dummy and
        // ties stay in index order.
        EXPECT_TRUE(VectorOpsTest::Values<int32_t>(index, kLong_GS) == (descending ? down : up));
        ASSERT_EQ(sSortIndex1_VV(data, index, static_cast<int16_t>(descending ? 1 : 0)), 0);
        EXPECT_TRUE(VectorOpsTest::Values<int32_t>(index, kLong_GS) == (descending ? down : up));
        // Compared as bytes, since vector equality would fail on any NaN.
        EXPECT_EQ(numpy_oracle::Pack(VectorOpsTest::Values<T>(data, type)), numpy_oracle::Pack(input));  // untouched
        ASSERT_EQ(sSort_VV(data, &options, nullptr), 0);
        std::vector<T> got = VectorOpsTest::Values<T>(data, type);
        size_t gotNaNs = 0;
        // NaNs are replaced with the dummy, as the script did, before comparing with numpy.
        for (T &v : got) {
          if (v != v) {
            ++gotNaNs;
            v = dummy;
          }
        }
        EXPECT_EQ(gotNaNs, nans);
        std::vector<T> want = ascending;
        if (descending) std::reverse(want.begin(), want.end());
        EXPECT_EQ(numpy_oracle::Hex(numpy_oracle::Pack(got)), numpy_oracle::Hex(numpy_oracle::Pack(want)));
        Destr_VV(index);
        Destr_VV(data);
      }
    }
  }
}

TEST_F(VectorSortTest, EveryShapeAgreesWithNumpyFloatingPoint) {
  CheckShapesAgainstNumpy<float>(this, kFloat_GS, "f4", GS_R4DM);
  CheckShapesAgainstNumpy<double>(this, kDouble_GS, "f8", GS_R8DM);
}

TEST_F(VectorSortTest, EveryShapeAgreesWithNumpy64BitIntegers) {
  CheckShapesAgainstNumpy<int64_t>(this, kXLong_GS, "i8", GS_S8DM);
  CheckShapesAgainstNumpy<uint64_t>(this, kUXLong_GS, "u8", GS_U8DM);
}

TEST_F(VectorSortTest, EveryShapeAgreesWithNumpy32BitIntegers) {
  CheckShapesAgainstNumpy<int32_t>(this, kLong_GS, "i4", GS_S4DM);
}

TEST_F(VectorSortTest, EveryShapeAgreesWithNumpy8And16BitIntegers) {
  CheckShapesAgainstNumpy<uint16_t>(this, kUShort_GS, "u2", GS_U2DM);
  CheckShapesAgainstNumpy<int8_t>(this, kChar_GS, "i1", GS_S1DM);
}

// Without the working memory the typed sorts ask for (the next one or two
// blocks of movable memory refused), value and index sorts fall back on
// paths that need less and give the same result, with no error record.
TEST_F(VectorSortTest, ShortWorkingMemoryGivesTheSameResult) {
  const int32_t n = 4000;
  uint64_t state = 0x2545F4914F6CDD1Dull;
  std::vector<double> values(n);
  for (double &v : values) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // One element in 50 is the dummy; the rest are multiples of 0.125 in [-1250, 1250].
    v = state % 50 == 0 ? GS_R8DM : static_cast<double>(static_cast<int64_t>(state % 20001) - 10000) * 0.125;
  }
  std::vector<float> floats(values.begin(), values.end());
  // The float dummy replaces the double dummy's float conversion.
  for (float &f : floats)
    if (f == static_cast<float>(GS_R8DM)) f = GS_R4DM;
  for (bool inMemory : {false, true}) {
    for (bool descending : {false, true}) {
      VV_COMPARE_OPTIONS options{static_cast<int16_t>(descending ? 1 : 0), 0};
      std::string wantIndex, wantDoubles, wantFloats;
      // Refusing 0 gives the reference result that refusing 1 and 2 must match.
      for (int32_t refused : {0, 1, 2}) {
        SCOPED_TRACE(std::to_string(refused) + " refused" + (inMemory ? ", in memory" : ", blocked") +
                     (descending ? ", descending" : ", ascending"));
        VV *data = From<double>(kDouble_GS, values);
        VV *single = From<float>(kFloat_GS, floats);
        if (inMemory) {
          ASSERT_EQ(sMakeMemBased_VV(data), 0);
          ASSERT_EQ(sMakeMemBased_VV(single), 0);
        }
        VV *index = Make(kLong_GS, 0);
        ClearErr_AP(ap_);
        // The refusal count is set again before each call, then cleared so the checks below
        // allocate normally.
        port::MemFailAllocForTest(refused);
        const int16_t indexed = sSortIndex_VV(data, index, &options, nullptr);
        port::MemFailAllocForTest(refused);
        const int16_t sortedDoubles = sSort_VV(data, &options, nullptr);
        port::MemFailAllocForTest(refused);
        const int16_t sortedFloats = sSort_VV(single, &options, nullptr);
        port::MemFailAllocForTest(0);
        EXPECT_EQ(indexed, 0);
        EXPECT_EQ(sortedDoubles, 0);
        EXPECT_EQ(sortedFloats, 0);
        // The fallback paths must leave no error record.
        EXPECT_EQ(LastError(), 0);
        if (refused == 0) {
          wantIndex = Bytes(index);
          wantDoubles = Bytes(data);
          wantFloats = Bytes(single);
        } else {
          EXPECT_EQ(Bytes(index), wantIndex);
          EXPECT_EQ(Bytes(data), wantDoubles);
          EXPECT_EQ(Bytes(single), wantFloats);
        }
        for (VV *v : {data, single, index}) Destr_VV(v);
      }
    }
  }
}

// The typed sorts of values give byte for byte what the general sort gives under iCompare_VV, for every
// numeric type, both directions, blocked and in one piece of memory.  The
// values repeat often and distinct ones lie far apart, so iCompare_VV's
// tolerance never makes two distinct values equal.
template <typename T>
void CheckTypedAgainstGeneral(VectorOpsTest *test, GS_TYPE type) {
  uint64_t state = 0x2545F4914F6CDD1Dull + sizeof(T);
  // Sizes on both sides of 512, and one well above.
  for (int32_t n : {200, 511, 512, 7000}) {
    std::vector<T> input(n);
    for (T &v : input) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      // Floats are multiples of 0.5 in [-10000, 10000], so distinct ones are at least 0.5 apart.
      if constexpr (std::is_floating_point_v<T>) v = static_cast<T>(static_cast<double>(static_cast<int64_t>(state % 40001) - 20000) * 0.5);
      else if (state % 7 == 0) v = static_cast<T>(state % 13);  // repeats
      else std::memcpy(&v, &state, sizeof v);
    }
    for (bool descending : {false, true}) {
      for (bool inMemory : {false, true}) {
        SCOPED_TRACE(std::to_string(n) + (descending ? " descending" : " ascending") + (inMemory ? " in memory" : " blocked"));
        VV_COMPARE_OPTIONS options{static_cast<int16_t>(descending ? 1 : 0), 0};
        VV *typed = test->From<T>(type, input);
        VV *general = test->From<T>(type, input);
        if (inMemory) {
          // Only the typed copy may be made memory-based; the general copy stays blocked.
          ASSERT_EQ(sMakeMemBased_VV(typed), 0);
        }
        ASSERT_EQ(sSort_VV(typed, &options, nullptr), 0);
        ASSERT_EQ(sSort_VV(general, &options, iCompare_VV), 0);
        EXPECT_EQ(numpy_oracle::Hex(VectorOpsTest::Bytes(typed)), numpy_oracle::Hex(VectorOpsTest::Bytes(general)));
        Destr_VV(typed);
        Destr_VV(general);
      }
    }
  }
}

TEST_F(VectorSortTest, TypedSortsGiveWhatTheGeneralSortGives) {
  CheckTypedAgainstGeneral<int8_t>(this, kChar_GS);
  CheckTypedAgainstGeneral<uint8_t>(this, kUChar_GS);
  CheckTypedAgainstGeneral<int16_t>(this, kShort_GS);
  CheckTypedAgainstGeneral<uint16_t>(this, kUShort_GS);
  CheckTypedAgainstGeneral<int32_t>(this, kLong_GS);
  CheckTypedAgainstGeneral<uint32_t>(this, kULong_GS);
  CheckTypedAgainstGeneral<int64_t>(this, kXLong_GS);
  CheckTypedAgainstGeneral<uint64_t>(this, kUXLong_GS);
  CheckTypedAgainstGeneral<float>(this, kFloat_GS);
  CheckTypedAgainstGeneral<double>(this, kDouble_GS);
}

// Value and index sorts of strings by the default order give what a stable
// sort by iCompare_VV gives, for every width, case rule and direction: trimmed
// blanks and control bytes, ASCII case, bytes from 0x80 up (signed when
// case matters), terminators inside the field and empty fields.  Widths
// beyond 32 bytes go through the general sort, whose equal elements may
// come in any order.
TEST_F(VectorSortTest, StringSortsOrderAsTheDefaultComparison) {
  // The first 8 characters are blanks, letters, an underscore and a digit. The whole 13 add a
  // control byte, DEL, bytes from 0x80 up and a terminator.
  const char alphabet[] = {' ', '\t', 'A', 'a', 'B', 'b', '_', '0', '\x01', '\x7f', '\x80', '\xe9', '\0'};
  uint64_t state = 0x2545F4914F6CDD1Dull;
  for (int32_t width : {3, 8, 13, 16, 24, 32, 40}) {
    const int32_t n = 3000;
    std::vector<std::string> texts(n);
    for (std::string &t : texts) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      // 0 to width characters, so Texts never truncates them.
      int32_t length = static_cast<int32_t>(state % (width + 1));
      for (int32_t i = 0; i < length; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // Short strings over few letters, so that equal keys are common.
        t.push_back(alphabet[state % (i < 3 ? 8 : sizeof alphabet)]);
      }
    }
    VV *data = Texts(width, texts);
    const GS_TYPE type = static_cast<GS_TYPE>(-width);
    std::string raw = Bytes(data);
    // Pointer to field i in the copy of the original bytes.
    auto at = [&](int32_t i) { return raw.data() + static_cast<size_t>(i) * width; };
    for (int32_t descending : {0, 1}) {
      for (int32_t caseSensitive : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "width " << width << " descending " << descending << " case "
                                        << caseSensitive);
        VV_COMPARE_OPTIONS options{descending, caseSensitive};
        std::vector<int32_t> order(n);
        for (int32_t i = 0; i < n; ++i) order[i] = i;
        // The expected index: a stable sort by iCompare_VV, so equal fields keep index order.
        std::stable_sort(order.begin(), order.end(),
                         [&](int32_t a, int32_t b) { return iCompare_VV(at(a), at(b), type, &options) < 0; });
        VV *index = Make(kLong_GS, 0);
        ASSERT_EQ(sSortIndex_VV(data, index, &options, nullptr), 0);
        std::vector<int32_t> got = Values<int32_t>(index, kLong_GS);
        // Up to 32 bytes the index must be exactly the stable order. At 40 it must be a
        // permutation that iCompare_VV finds non-decreasing.
        if (width <= 32) {
          EXPECT_TRUE(got == order);
        } else {
          std::vector<int32_t> sorted = got;
          std::sort(sorted.begin(), sorted.end());
          std::vector<int32_t> all(n);
          for (int32_t i = 0; i < n; ++i) all[i] = i;
          EXPECT_TRUE(sorted == all);
          for (int32_t i = 1; i < n; ++i) ASSERT_LE(iCompare_VV(at(got[i - 1]), at(got[i]), type, &options), 0) << i;
        }
        // A value sort gives the elements in that order.
        VV *values = Texts(width, texts);
        ASSERT_EQ(sSort_VV(values, &options, nullptr), 0);
        std::string sortedBytes = Bytes(values);
        Destr_VV(values);
        if (width <= 32) {
          std::string expected;
          for (int32_t i : order) expected.append(at(i), width);
          EXPECT_TRUE(sortedBytes == expected);
        } else {
          for (int32_t i = 1; i < n; ++i)
            ASSERT_LE(iCompare_VV(sortedBytes.data() + static_cast<size_t>(i - 1) * width,
                                  sortedBytes.data() + static_cast<size_t>(i) * width, type, &options),
                      0)
                << i;
        }
        if (caseSensitive == 0) {
          // sSortIndex1_VV takes only a direction. The test expects its result to match the
          // case-insensitive order.
          ASSERT_EQ(sSortIndex1_VV(data, index, static_cast<int16_t>(descending)), 0);
          if (width <= 32) {
            EXPECT_TRUE(Values<int32_t>(index, kLong_GS) == order);
          }
        }
        Destr_VV(index);
      }
    }
    EXPECT_EQ(Bytes(data), raw);  // the data untouched
    Destr_VV(data);
  }
}

struct Progress {
  std::vector<std::string> names;
  // checks counts the stop checks. stopAt of -1 is never reached, since checks counts up from 1.
  int checks = 0, stopAt = -1;
};
Progress *g_progress = nullptr;
int16_t OnProgress(void *, int16_t) { return 0; }
void OnName(void *, int32_t, const char *name, int16_t) { g_progress->names.push_back(name); }
void OnUpdate(void *, int32_t, int16_t) {}
void OnUpdateL(void *, int32_t, int32_t, int32_t) {}
// Asks for a stop at the stopAt-th check.
int16_t OnCheckStop(void *, int32_t) { return ++g_progress->checks == g_progress->stopAt ? 1 : 0; }

TEST_F(VectorSortTest, LongSortsReportProgressAndCancel) {
  Progress progress;
  g_progress = &progress;
  // Registers the callbacks above; the three null slots are left unset.
  SetProg_AP(ap_, nullptr, OnProgress, OnName, OnUpdate, OnUpdateL, OnCheckStop, nullptr, nullptr, nullptr);
  const int32_t n = 120000;
  std::vector<Keyed> input = Shape("random", n, 777);
  VV *vv = KeyedVector(this, input);
  ASSERT_EQ(sSort_VV(vv, nullptr, ByKey), 0);
  ASSERT_GE(progress.names.size(), 3u);
  EXPECT_EQ(progress.names.front(), "Sorting: ");
  EXPECT_EQ(progress.names[1], "Sorting: 1M comparisons.");
  EXPECT_EQ(progress.names.back(), "Sorting: Completed");
  // One stop check per reported name other than the first and the last.
  EXPECT_EQ(progress.checks, static_cast<int>(progress.names.size()) - 2);

  // A cancel at the first check: status 1, no record, nothing lost.
  Destr_VV(vv);
  vv = KeyedVector(this, input);
  progress = Progress();
  // A stop at the first check: status 1, no error record, only the opening name, and every payload
  // still present once.
  progress.stopAt = 1;
  ClearErr_AP(ap_);
  EXPECT_EQ(sSort_VV(vv, nullptr, ByKey), 1);
  EXPECT_EQ(LastError(), 0);
  EXPECT_EQ(progress.names, std::vector<std::string>{"Sorting: "});
  std::vector<int32_t> payloads;
  for (const Keyed &k : KeyedValues(vv)) payloads.push_back(k.payload);
  std::sort(payloads.begin(), payloads.end());
  for (int32_t i = 0; i < n; ++i) ASSERT_EQ(payloads[i], i);

  // Index sorts report too; short sorts say nothing.
  progress = Progress();
  VV *index = Make(kLong_GS, 0);
  std::vector<double> values(n);
  // The same random keys as doubles, for sorts by value.
  for (int32_t i = 0; i < n; ++i) values[i] = input[i].key;
  VV *data = From<double>(kDouble_GS, values);
  ASSERT_EQ(sSortIndex_VV(data, index, nullptr, nullptr), 0);
  EXPECT_EQ(progress.names.back(), "Sorting: Completed");
  // Sorts by value report and cancel too; a cancelled one loses nothing.
  for (int stopAt : {-1, 1}) {
    SCOPED_TRACE(stopAt);
    VV *copy = From<double>(kDouble_GS, values);
    progress = Progress();
    progress.stopAt = stopAt;
    EXPECT_EQ(sSort_VV(copy, nullptr, nullptr), stopAt == 1 ? 1 : 0);
    ASSERT_GE(progress.names.size(), stopAt == 1 ? 1u : 3u);
    EXPECT_EQ(progress.names.front(), "Sorting: ");
    EXPECT_EQ(progress.names.back(), stopAt == 1 ? "Sorting: " : "Sorting: Completed");
    std::vector<double> got = Values<double>(copy, kDouble_GS), all = values;
    std::sort(got.begin(), got.end());
    std::sort(all.begin(), all.end());
    EXPECT_TRUE(got == all);
    Destr_VV(copy);
  }
  Destr_VV(data);
  progress = Progress();
  VV *small = From<double>(kDouble_GS, {3, 2, 1});
  ASSERT_EQ(sSort_VV(small, nullptr, nullptr), 0);
  // Three elements report nothing.
  EXPECT_TRUE(progress.names.empty());
  // Unregistered before g_progress is cleared, so no callback reaches a dead pointer.
  SetProg_AP(ap_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  g_progress = nullptr;
  for (VV *v : {vv, index, small}) Destr_VV(v);
}

using VectorSortDeathTest = VectorSortTest;

TEST_F(VectorSortDeathTest, BrokenPreconditionsAreFatal) {
  struct Case {
    const char *name;
    void (*action)(AP *);
  } cases[] = {
      {"null vector", [](AP *) { sSort_VV(nullptr, nullptr, nullptr); }},
      {"index not Long",
       [](AP *ap) { sSortIndex_VV(hCreat_VV(ap, kDouble_GS, 3), hCreat_VV(ap, kDouble_GS, 0), nullptr, nullptr); }},
      {"group size 0", [](AP *ap) { sIndexOrderN_VV(hCreat_VV(ap, kLong_GS, 1), hCreat_VV(ap, kLong_GS, 1), 0); }},
      {"index outside the data",
       [](AP *ap) {
         VV *index = hCreat_VV(ap, kLong_GS, 0);
         int32_t seven = 7;
         // Entry 7 against data of one element puts the index outside the data.
         SetE_VV(index, 0, &seven);
         sIndexOrder_VV(index, hCreat_VV(ap, kLong_GS, 1));
       }},
      {"init length below -1", [](AP *ap) { sInitIndex_VV(hCreat_VV(ap, kLong_GS, 1), -2); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each broken call must end the child process with exit code 1.
    EXPECT_EXIT(c.action(ap_), testing::ExitedWithCode(1), "");
  }
}

}  // namespace
