// The generic record sort against std::sort, on record shapes and input
// patterns that take its different paths, and the record swap.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gs/gs.h"
#include "platform_fixture.h"

namespace {

using SortTest = PlatformTest;

int16_t CompareInt(const void *a, const void *b, void *) {
  int32_t x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  return static_cast<int16_t>((x > y) - (x < y));
}

enum class Pattern { Random, Sorted, Reversed, Equal, FewValues, OrganPipe, Sawtooth };

std::vector<int32_t> Make(Pattern pattern, int32_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<int32_t> v(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    switch (pattern) {
      case Pattern::Random: v[i] = static_cast<int32_t>(random()); break;
      case Pattern::Sorted: v[i] = i; break;
      case Pattern::Reversed: v[i] = count - i; break;
      case Pattern::Equal: v[i] = 7; break;
      case Pattern::FewValues: v[i] = static_cast<int32_t>(random() % 3); break;
      case Pattern::OrganPipe: v[i] = i < count / 2 ? i : count - i; break;
      case Pattern::Sawtooth: v[i] = i % 5; break;
    }
  }
  return v;
}

TEST_F(SortTest, SortsLikeStdSortOnEveryPattern) {
  const Pattern patterns[] = {Pattern::Random,   Pattern::Sorted,    Pattern::Reversed,
                              Pattern::Equal,    Pattern::FewValues, Pattern::OrganPipe,
                              Pattern::Sawtooth};
  const int32_t counts[] = {0, 1, 2, 3, 7, 8, 9, 15, 16, 17, 100, 1000, 10007};
  for (Pattern pattern : patterns) {
    for (int32_t count : counts) {
      SCOPED_TRACE("pattern " + std::to_string(static_cast<int>(pattern)) + " count " +
                   std::to_string(count));
      std::vector<int32_t> v = Make(pattern, count, static_cast<uint32_t>(count) * 31u + 5u);
      std::vector<int32_t> expected = v;
      std::sort(expected.begin(), expected.end());
      int32_t dummy = 0;
      void *base = v.empty() ? &dummy : v.data();
      EXPECT_EQ(sSort_GS(base, sizeof(int32_t), count, CompareInt, nullptr), 0);
      EXPECT_EQ(v, expected);
    }
  }
}

int32_t g_comparisons = 0;

int16_t CompareIntCounted(const void *a, const void *b, void *) {
  ++g_comparisons;
  return CompareInt(a, b, nullptr);
}

// Comparisons stay within a small multiple of n log2 n on every order,
// including those that defeat a median-of-three pivot.
TEST_F(SortTest, ComparisonsGrowAsNLogN) {
  const Pattern patterns[] = {Pattern::Random,   Pattern::Sorted,    Pattern::Reversed,
                              Pattern::Equal,    Pattern::FewValues, Pattern::OrganPipe,
                              Pattern::Sawtooth};
  for (int32_t count : {1000, 100000}) {
    const double bound = 4.0 * count * std::log2(static_cast<double>(count));
    for (Pattern pattern : patterns) {
      SCOPED_TRACE("pattern " + std::to_string(static_cast<int>(pattern)) + " count " +
                   std::to_string(count));
      std::vector<int32_t> v = Make(pattern, count, 77);
      g_comparisons = 0;
      ASSERT_EQ(sSort_GS(v.data(), sizeof(int32_t), count, CompareIntCounted, nullptr), 0);
      EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
      EXPECT_LT(g_comparisons, bound);
    }
  }
}

// Equal keys are taken out of a range in one pass: all-equal records and
// a handful of distinct keys cost a few comparisons per record.
TEST_F(SortTest, EqualKeysCostLinearComparisons) {
  const int32_t count = 100000;
  for (Pattern pattern : {Pattern::Equal, Pattern::FewValues}) {
    SCOPED_TRACE("pattern " + std::to_string(static_cast<int>(pattern)));
    std::vector<int32_t> v = Make(pattern, count, 78);
    g_comparisons = 0;
    ASSERT_EQ(sSort_GS(v.data(), sizeof(int32_t), count, CompareIntCounted, nullptr), 0);
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    EXPECT_LT(g_comparisons, 8 * count);
  }
}

// An adversary that decides the order of the records only as the sort asks,
// always so as to make the pivot as bad as possible: every quicksort without
// a guard takes quadratic time against it.
struct Adversary {
  std::vector<int32_t> value;
  int32_t gas;
  int32_t solid = 0;
  int32_t candidate = 0;
  int64_t comparisons = 0;
};

int16_t CompareAdversary(const void *a, const void *b, void *user) {
  auto *adv = static_cast<Adversary *>(user);
  int32_t x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  ++adv->comparisons;
  auto &value = adv->value;
  if (value[x] == adv->gas && value[y] == adv->gas) value[x == adv->candidate ? x : y] = adv->solid++;
  if (value[x] == adv->gas) adv->candidate = x;
  else if (value[y] == adv->gas) adv->candidate = y;
  return static_cast<int16_t>((value[x] > value[y]) - (value[x] < value[y]));
}

TEST_F(SortTest, AnAdversaryCannotForceQuadraticTime) {
  const int32_t count = 50000;
  Adversary adv;
  adv.gas = count;
  adv.value.assign(count, count);
  std::vector<int32_t> v(count);
  for (int32_t i = 0; i < count; ++i) v[i] = i;
  ASSERT_EQ(sSort_GS(v.data(), sizeof(int32_t), count, CompareAdversary, &adv), 0);
  EXPECT_LT(adv.comparisons, 4.0 * count * std::log2(static_cast<double>(count)));
  for (int32_t i = 1; i < count; ++i) ASSERT_LE(adv.value[v[i - 1]], adv.value[v[i]]);
}

// Records of odd sizes carry a key and a payload; the sort must move whole
// records.
template <size_t N>
struct Record {
  unsigned char bytes[N];
};

template <size_t N>
int16_t CompareRecordKey(const void *a, const void *b, void *) {
  // The key is the first byte, so many records tie.
  int x = static_cast<const unsigned char *>(a)[0];
  int y = static_cast<const unsigned char *>(b)[0];
  return static_cast<int16_t>(x - y);
}

template <size_t N>
void CheckRecordsOfSize(int32_t count) {
  SCOPED_TRACE("record size " + std::to_string(N) + " count " + std::to_string(count));
  std::mt19937 random(static_cast<uint32_t>(N * 1000 + static_cast<size_t>(count)));
  std::vector<Record<N>> records(static_cast<size_t>(count));
  for (auto &r : records)
    for (auto &b : r.bytes) b = static_cast<unsigned char>(random());
  auto whole = [](const Record<N> &a, const Record<N> &b) {
    return std::memcmp(a.bytes, b.bytes, N) < 0;
  };
  std::vector<Record<N>> before = records;
  ASSERT_EQ(sSort_GS(records.data(), static_cast<int16_t>(N), count, CompareRecordKey<N>, nullptr), 0);
  for (size_t i = 1; i < records.size(); ++i) ASSERT_LE(records[i - 1].bytes[0], records[i].bytes[0]);
  // The same records, each one intact.
  std::sort(before.begin(), before.end(), whole);
  std::vector<Record<N>> after = records;
  std::sort(after.begin(), after.end(), whole);
  for (size_t i = 0; i < after.size(); ++i)
    ASSERT_EQ(std::memcmp(after[i].bytes, before[i].bytes, N), 0) << "record " << i;
}

TEST_F(SortTest, MovesWholeRecordsOfAnySize) {
  CheckRecordsOfSize<1>(1000);
  CheckRecordsOfSize<3>(1000);
  CheckRecordsOfSize<16>(1000);
  CheckRecordsOfSize<65>(300);  // more than one block of the swap
  CheckRecordsOfSize<1000>(50);
}

TEST_F(SortTest, AcceptsTheLargestRecordSize) {
  constexpr size_t kSize = 16384;
  const int32_t count = 20;
  std::vector<unsigned char> records(kSize * count);
  for (int32_t i = 0; i < count; ++i) {
    unsigned char key = static_cast<unsigned char>((i * 7) % count);
    std::memset(&records[static_cast<size_t>(i) * kSize], key, kSize);
  }
  ASSERT_EQ(sSort_GS(records.data(), static_cast<int16_t>(kSize), count, CompareRecordKey<kSize>,
                     nullptr),
            0);
  for (int32_t i = 0; i < count; ++i) {
    const unsigned char *r = &records[static_cast<size_t>(i) * kSize];
    ASSERT_EQ(r[0], i);
    ASSERT_EQ(r[kSize - 1], i);
  }
}

// Arrays of a few monotonic runs take the merge path: runs of every
// direction and length, merged through the work buffer and, for records too
// large for many of them to fit there, by rotations.
std::vector<int32_t> Runs(int runs, int32_t count, bool alternate, uint32_t seed) {
  std::mt19937 random(seed);
  // Distinct keys, so that a reversed run is strictly descending.
  std::vector<int32_t> v(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) v[i] = i;
  std::shuffle(v.begin(), v.end(), random);
  for (int k = 0; k < runs; ++k) {
    auto first = v.begin() + static_cast<ptrdiff_t>(count * static_cast<int64_t>(k) / runs);
    auto last = v.begin() + static_cast<ptrdiff_t>(count * static_cast<int64_t>(k + 1) / runs);
    std::sort(first, last);
    if (alternate && k % 2 == 1) std::reverse(first, last);
  }
  return v;
}

TEST_F(SortTest, FewRunsAreMerged) {
  for (int runs : {2, 3, 5, 16, 17}) {
    for (bool alternate : {false, true}) {
      for (int32_t count : {64, 65, 1000, 100000}) {
        SCOPED_TRACE("runs " + std::to_string(runs) + " alternate " + std::to_string(alternate) +
                     " count " + std::to_string(count));
        std::vector<int32_t> v = Runs(runs, count, alternate, static_cast<uint32_t>(count + runs));
        std::vector<int32_t> expected = v;
        std::sort(expected.begin(), expected.end());
        g_comparisons = 0;
        ASSERT_EQ(sSort_GS(v.data(), sizeof(int32_t), count, CompareIntCounted, nullptr), 0);
        EXPECT_EQ(v, expected);
        // Up to 16 runs cost about n comparisons per merge level.
        if (runs <= 16) {
          EXPECT_LT(g_comparisons, 2 * count * (std::bit_width(unsigned(runs)) + 1));
        }
      }
    }
  }
  // A sorted array with a few records appended, and a rotated one.
  std::vector<int32_t> v = Make(Pattern::Sorted, 50000, 1);
  v.insert(v.end(), {-5, 70000, 3, 3});
  std::vector<int32_t> rotated = Make(Pattern::Sorted, 50000, 1);
  std::rotate(rotated.begin(), rotated.begin() + 12345, rotated.end());
  for (auto *a : {&v, &rotated}) {
    std::vector<int32_t> expected = *a;
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(sSort_GS(a->data(), sizeof(int32_t), static_cast<int32_t>(a->size()), CompareInt,
                       nullptr),
              0);
    EXPECT_EQ(*a, expected);
  }
}

// Large records: only a few fit in the work buffer, so the merge rotates
// blocks down to small pieces.  Each record keeps its payload.
TEST_F(SortTest, MergingLargeRecordsKeepsThemWhole) {
  constexpr size_t kSize = 4000;
  const int32_t count = 300;
  std::vector<unsigned char> records(kSize * count);
  // Two interleaving runs: even keys ascending, then odd keys descending.
  for (int32_t i = 0; i < count; ++i) {
    int key = i < count / 2 ? 2 * i : 2 * (count - i) - 1;
    unsigned char *r = &records[static_cast<size_t>(i) * kSize];
    std::memset(r, key % 251, kSize);
    std::memcpy(r, &key, sizeof key);
  }
  ASSERT_EQ(sSort_GS(records.data(), static_cast<int16_t>(kSize), count, CompareInt, nullptr), 0);
  for (int32_t i = 0; i < count; ++i) {
    const unsigned char *r = &records[static_cast<size_t>(i) * kSize];
    int key;
    std::memcpy(&key, r, sizeof key);
    ASSERT_EQ(key, i);
    ASSERT_EQ(r[kSize - 1], i % 251);
  }
}

struct Probe {
  const void *token;
  int32_t calls = 0;
  int32_t wrongUser = 0;
  std::vector<std::pair<const void *, const void *>> arguments;
};

int16_t CompareProbed(const void *a, const void *b, void *user) {
  auto *probe = static_cast<Probe *>(user);
  if (probe->token != probe) ++probe->wrongUser;
  ++probe->calls;
  probe->arguments.emplace_back(a, b);
  return CompareInt(a, b, nullptr);
}

TEST_F(SortTest, UserPointerReachesEveryComparison) {
  std::vector<int32_t> v = Make(Pattern::Random, 500, 3);
  Probe probe;
  probe.token = &probe;
  ASSERT_EQ(sSort_GS(v.data(), sizeof(int32_t), 500, CompareProbed, &probe), 0);
  EXPECT_GT(probe.calls, 500);
  EXPECT_EQ(probe.wrongUser, 0);
  EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
}

TEST_F(SortTest, SevenRecordsAreSortedByInsertionEightArePartitioned) {
  // Insertion compares an array record with the buffered one; a partition
  // starts by comparing the records at positions 2 and 8.
  for (int32_t count : {7, 8}) {
    std::vector<int32_t> v = {5, 3, 8, 1, 9, 2, 7, 4};
    v.resize(static_cast<size_t>(count));
    Probe probe;
    probe.token = &probe;
    ASSERT_EQ(sSort_GS(v.data(), sizeof(int32_t), count, CompareProbed, &probe), 0);
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    ASSERT_FALSE(probe.arguments.empty());
    const auto *first = static_cast<const int32_t *>(probe.arguments[0].first);
    const auto *second = static_cast<const int32_t *>(probe.arguments[0].second);
    auto inArray = [&](const int32_t *p) { return p >= v.data() && p < v.data() + v.size(); };
    if (count == 7) {
      EXPECT_EQ(first, v.data());
      EXPECT_FALSE(inArray(second));
    } else {
      EXPECT_EQ(first, v.data() + 1);
      EXPECT_EQ(second, v.data() + 7);
    }
  }
}

TEST_F(SortTest, CountsZeroAndOneChangeNothing) {
  int32_t one = 42;
  Probe probe;
  probe.token = &probe;
  EXPECT_EQ(sSort_GS(&one, sizeof one, 0, CompareProbed, &probe), 0);
  EXPECT_EQ(sSort_GS(&one, sizeof one, 1, CompareProbed, &probe), 0);
  EXPECT_EQ(one, 42);
  EXPECT_EQ(probe.calls, 0);
}

// A comparison that contradicts itself must still leave a permutation and
// keep every access inside the array.  These read both records, so that the
// address sanitizer sees a record outside the array.
volatile int32_t g_touched = 0;

void Touch(const void *a, const void *b) {
  int32_t x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  g_touched = x ^ y;
}

int16_t CompareAtRandom(const void *a, const void *b, void *user) {
  Touch(a, b);
  auto *random = static_cast<std::mt19937 *>(user);
  return static_cast<int16_t>(static_cast<int>((*random)() % 3) - 1);
}

int16_t CompareAlwaysBefore(const void *a, const void *b, void *) {
  Touch(a, b);
  return -1;
}

int16_t CompareAlwaysAfter(const void *a, const void *b, void *) {
  Touch(a, b);
  return 1;
}

TEST_F(SortTest, InconsistentComparisonsStayInsideTheArray) {
  const SortCompare_GS comparisons[] = {CompareAtRandom, CompareAlwaysBefore, CompareAlwaysAfter};
  for (SortCompare_GS compare : comparisons) {
    for (int32_t count : {8, 9, 50, 2000}) {
      std::vector<int32_t> v(static_cast<size_t>(count));
      for (int32_t i = 0; i < count; ++i) v[i] = i;
      std::mt19937 random(9);
      EXPECT_EQ(sSort_GS(v.data(), sizeof(int32_t), count, compare, &random), 0);
      std::sort(v.begin(), v.end());
      for (int32_t i = 0; i < count; ++i) ASSERT_EQ(v[i], i);
    }
  }
}

TEST_F(SortTest, BrokenArgumentsAreFatal) {
  int32_t v[4] = {4, 3, 2, 1};
  EXPECT_EXIT(sSort_GS(nullptr, 4, 4, CompareInt, nullptr), testing::ExitedWithCode(1),
              "Assertion Failed");
  EXPECT_EXIT(sSort_GS(v, 4, 4, nullptr, nullptr), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(sSort_GS(v, 0, 4, CompareInt, nullptr), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(sSort_GS(v, 16385, 1, CompareInt, nullptr), testing::ExitedWithCode(1),
              "Assertion Failed");
  EXPECT_EXIT(sSort_GS(v, -4, 1, CompareInt, nullptr), testing::ExitedWithCode(1), "Assertion Failed");
  EXPECT_EXIT(sSort_GS(v, 4, -1, CompareInt, nullptr), testing::ExitedWithCode(1), "Assertion Failed");
}

TEST_F(SortTest, SwapExchangesBytes) {
  struct Case {
    int16_t size;
    const char *a;
    const char *b;
  };
  const Case cases[] = {
      {0, "abcdef", "uvwxyz"},
      {-3, "abcdef", "uvwxyz"},
      {1, "ubcdef", "avwxyz"},
      {5, "uvwxyf", "abcdez"},
  };
  for (const Case &c : cases) {
    char a[] = "abcdef";
    char b[] = "uvwxyz";
    Swap_GS(a, b, c.size);
    EXPECT_STREQ(a, c.a) << "size " << c.size;
    EXPECT_STREQ(b, c.b) << "size " << c.size;
  }
  std::vector<unsigned char> x(200), y(200);
  for (int i = 0; i < 200; ++i) {
    x[i] = static_cast<unsigned char>(i);
    y[i] = static_cast<unsigned char>(255 - i);
  }
  Swap_GS(x.data(), y.data(), 200);
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(x[i], 255 - i);
    ASSERT_EQ(y[i], i);
  }
}

TEST_F(SortTest, SwapOfOverlappingOrSameRecordsGoesByteByByte) {
  char same[] = "abcd";
  Swap_GS(same, same, 4);
  EXPECT_STREQ(same, "abcd");
  char overlap[] = "abcd";
  Swap_GS(overlap, overlap + 1, 3);
  EXPECT_STREQ(overlap, "bcda");
}

}  // namespace
