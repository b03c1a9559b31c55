// The token translation table of selective copies: its seeded pairs, its
// growth, first-pair-wins lookups checked against a plain scan of the
// pairs added, and the value copies that share the table's scratch stack.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../hash/container_fixture.h"
#include "meta/meta.h"

namespace {

class MetaTranTest : public ContainerTest {
protected:
  void SetUp() override {
    ContainerTest::SetUp();
    a_ = hCreat_META(ap_);
    b_ = hCreat_META(ap_);
    ASSERT_NE(a_, nullptr);
    ASSERT_NE(b_, nullptr);
    // The two stores' tokens differ past the predefined ones.
    hCreateClass_META(b_, "Shifted", b_->tokens[kPdBase]);
    hCreateClass_META(b_, "Shifted again", b_->tokens[kPdBase]);
  }
  void TearDown() override {
    if (a_) Destr_META(a_);
    if (b_) Destr_META(b_);
    ContainerTest::TearDown();
  }
  META *a_ = nullptr;
  META *b_ = nullptr;
};

// The pairs a table was given, in order, looked up the plain way: the
// first pair of a token is its translation.
struct PlainPairs {
  std::vector<std::pair<int32_t, int32_t>> pairs;
  int32_t Translate(int32_t source) const {
    for (const auto &p : pairs)
      if (p.first == source) return p.second;
    return -1;
  }
};

PlainPairs Seeded(META *destination, META *source) {
  PlainPairs plain;
  for (int32_t i = 0; i < kPdCount; ++i) plain.pairs.emplace_back(source->tokens[i], destination->tokens[i]);
  return plain;
}

TEST_F(MetaTranTest, SeededPairsGrowthInStepsAndFirstPairWins) {
  META_TRAN *t = hCreat_META_TRAN(b_, a_);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->count, kPdCount);
  EXPECT_EQ(t->capacity, 256);
  for (int32_t i = 0; i < kPdCount; ++i) {
    EXPECT_EQ(t->pairs[i][0], a_->tokens[i]);
    EXPECT_EQ(hTranslate_META_TRAN(t, a_->tokens[i]), b_->tokens[i]) << "predefined token " << i;
  }
  for (int32_t absent : {-1, -2, INT32_MIN, INT32_MAX, a_->nodeCount, 100000})
    EXPECT_EQ(hTranslate_META_TRAN(t, absent), -1) << absent;

  // Pair n (counting from 1) is added as source 9000 + n and destination
  // 50000 + n; every tenth one repeats the source of pair n / 2 + 1, which
  // must keep its first destination.  The capacity steps by 256 once the pairs fill it.
  const struct {
    int32_t pairs;
    int32_t capacity;
  } steps[] = {{256, 256}, {257, 512}, {512, 512}, {513, 768}, {1025, 1280}};
  int32_t n = t->count;
  for (const auto &step : steps) {
    for (; n < step.pairs; ++n) {
      int32_t pair = n + 1;
      int32_t source = pair % 10 == 0 ? 9000 + pair / 2 + 1 : 9000 + pair;
      ASSERT_EQ(sAdd_META_TRAN(t, 50000 + pair, source), 0);
    }
    EXPECT_EQ(t->count, step.pairs);
    EXPECT_EQ(t->capacity, step.capacity) << "after pair " << step.pairs;
  }
  // Pair 100 repeated source 9051 (pair 51's): pair 51 wins.
  EXPECT_EQ(hTranslate_META_TRAN(t, 9051), 50051);
  EXPECT_EQ(t->pairs[99][0], 9051);
  EXPECT_EQ(t->pairs[99][1], 50100);
  EXPECT_EQ(hTranslate_META_TRAN(t, 9257), 50257);
  EXPECT_EQ(hTranslate_META_TRAN(t, 9513), 50513);
  EXPECT_EQ(hTranslate_META_TRAN(t, 9100), -1);  // never added as a source
  // A predefined source token added again keeps its seeded destination.
  ASSERT_EQ(sAdd_META_TRAN(t, 77777, a_->tokens[kPdString]), 0);
  EXPECT_EQ(hTranslate_META_TRAN(t, a_->tokens[kPdString]), b_->tokens[kPdString]);
  Destr_META_TRAN(t);
}

TEST_F(MetaTranTest, RandomLookupsMatchAPlainScanOfThePairs) {
  std::mt19937 random(20261213);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    META_TRAN *t = hCreat_META_TRAN(b_, a_);
    ASSERT_NE(t, nullptr);
    PlainPairs plain = Seeded(b_, a_);
    // Sources from a range narrow enough for many repeats, negative tokens
    // and the predefined ones included; destinations all distinct so that
    // a wrong pair shows.
    std::uniform_int_distribution<int32_t> sourceOf(-50, 2500);
    const int32_t adds = 3000 + round * 700;
    for (int32_t i = 0; i < adds; ++i) {
      int32_t source = sourceOf(random);
      int32_t destination = 1000000 + i;
      ASSERT_EQ(sAdd_META_TRAN(t, destination, source), 0);
      plain.pairs.emplace_back(source, destination);
      // The token just added and one more at random, at every step.
      ASSERT_EQ(hTranslate_META_TRAN(t, source), plain.Translate(source)) << "pair " << i;
      int32_t other = sourceOf(random);
      ASSERT_EQ(hTranslate_META_TRAN(t, other), plain.Translate(other)) << "pair " << i;
      // Every token of the range at a few points, across growth steps.
      if (i % 997 == 0 || i == adds - 1) {
        for (int32_t s = -60; s <= 2510; ++s) ASSERT_EQ(hTranslate_META_TRAN(t, s), plain.Translate(s)) << s;
      }
    }
    // The pair array itself keeps every pair in the order added.
    ASSERT_EQ(t->count, static_cast<int32_t>(plain.pairs.size()));
    for (int32_t i = 0; i < t->count; ++i) {
      ASSERT_EQ(t->pairs[i][0], plain.pairs[static_cast<size_t>(i)].first) << i;
      ASSERT_EQ(t->pairs[i][1], plain.pairs[static_cast<size_t>(i)].second) << i;
    }
    EXPECT_EQ(t->capacity, (t->count + 255) / 256 * 256);
    EXPECT_GE(t->reserved, t->capacity);
    Destr_META_TRAN(t);
  }
}

// Sources at a steady stride, as a copy meets the nodes of a store made in
// one go, up and down, up to the ends of the token range (where the index
// is probed round its end): every one added and the tokens between them
// translate as a map that keeps each token's first destination says.
TEST_F(MetaTranTest, StridedSourcesTranslateToTheirFirstPair) {
  const struct {
    int64_t first;
    int64_t stride;
    int32_t count;
  } runs[] = {
      {0, 1, 2000},           {100, 6, 2000},        {60000, -6, 2000},          {0, 64, 1500},
      {7, 4096, 1500},        {0, 65536, 1200},      {INT32_MAX, -1, 800},       {INT32_MIN, 1, 800},
      {INT32_MIN, 1 << 21, 1500}, {INT32_MAX, -999983, 1500},
  };
  for (const auto &run : runs) {
    SCOPED_TRACE("first " + std::to_string(run.first) + " stride " + std::to_string(run.stride));
    META_TRAN *t = hCreat_META_TRAN(b_, a_);
    ASSERT_NE(t, nullptr);
    std::map<int32_t, int32_t> first;
    for (int32_t i = 0; i < kPdCount; ++i) first.emplace(a_->tokens[i], b_->tokens[i]);
    std::vector<int32_t> asked;
    for (int32_t i = 0; i < run.count; ++i) {
      const auto source = static_cast<int32_t>(run.first + run.stride * i);
      ASSERT_EQ(sAdd_META_TRAN(t, 2000000 + i, source), 0);
      first.emplace(source, 2000000 + i);
      asked.push_back(source);
      // A token between this one and the next, never added unless the
      // stride is 1.
      asked.push_back(static_cast<int32_t>(run.first + run.stride * i + 1));
    }
    for (int32_t s : asked) {
      const auto it = first.find(s);
      ASSERT_EQ(hTranslate_META_TRAN(t, s), it == first.end() ? -1 : it->second) << s;
    }
    Destr_META_TRAN(t);
  }
}

// Growth the pool cannot give leaves the table exactly as it was.  The pool
// refuses blocks beyond its largest size; each case forges the table's
// sizes so that its next step needs such a block (the index, the pair
// array, the scratch stack), and puts them back before anything reads the
// real arrays.
TEST_F(MetaTranTest, GrowthThePoolCannotGiveLeavesTheTableAsItWas) {
  int32_t cls = hCreateClass_META(a_, "Roads", a_->tokens[kPdBase]);
  int32_t width = hCreateAttribute_META(a_, "Width", cls, a_->tokens[kPdI4]);
  int32_t item = hCreateItem_META(a_, nullptr, cls);
  const int32_t value = 12;
  ASSERT_NE(hCreateData_META(a_, item, width, &value, 4), -1);
  META_TRAN *t = hCreat_META_TRAN(b_, a_);
  ASSERT_NE(t, nullptr);
  // The item's counterpart, so that its values can be copied on their own.
  const int32_t bCls = hCreateClassAcross_META(b_, a_, cls, t);
  const int32_t bItem = hCreateItem_META(b_, nullptr, bCls);
  ASSERT_NE(bItem, -1);
  ASSERT_EQ(sAdd_META_TRAN(t, bItem, item), 0);
  ASSERT_NE(hCopyAttributeAcross_META(b_, a_, width, t), -1);
  PlainPairs plain = Seeded(b_, a_);
  for (int32_t i = kPdCount; i < t->count; ++i) plain.pairs.emplace_back(t->pairs[i][0], t->pairs[i][1]);
  // Every field of the table.
  auto same = [](const META_TRAN &x, const META_TRAN &y) {
    return x.pool == y.pool && x.source == y.source && x.destination == y.destination &&
           x.noOverwrite == y.noOverwrite && x.count == y.count && x.capacity == y.capacity && x.pairs == y.pairs &&
           x.reserved == y.reserved && x.index == y.index && x.indexMask == y.indexMask && x.scratch == y.scratch &&
           x.scratchCount == y.scratchCount && x.scratchCapacity == y.scratchCapacity &&
           x.hollowCount == y.hollowCount && x.hollowCapacity == y.hollowCapacity && x.hollow == y.hollow;
  };
  struct Case {
    const char *what;
    int32_t pairs;      // forged count, capacity and reserved pairs (0: kept)
    int32_t indexMask;  // forged index mask (0: kept)
    int32_t scratch;    // forged scratch count and capacity (0: kept)
  } cases[] = {
      {"index", 1 << 24, 0, 0},
      {"pair array", 12000000, (1 << 25) - 1, 0},
      {"scratch stack", 0, 0, 24000000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const META_TRAN before = *t;
    META_TRAN &forged = *t;
    if (c.pairs) forged.count = forged.capacity = forged.reserved = c.pairs;
    if (c.indexMask) forged.indexMask = c.indexMask;
    if (c.scratch) forged.scratchCount = forged.scratchCapacity = c.scratch;
    const META_TRAN asForged = *t;
    if (c.scratch) {
      EXPECT_EQ(sCopyDatasAcross_META(b_, a_, item, t), 1);
    } else {
      EXPECT_EQ(sAdd_META_TRAN(t, b_->tokens[kPdBase], 6000), 1);
    }
    EXPECT_EQ(LastError(), 20051);
    ClearErr_AP(ap_);
    EXPECT_TRUE(same(asForged, *t));
    *t = before;
    for (int32_t s = -10; s <= 6010; ++s) ASSERT_EQ(hTranslate_META_TRAN(t, s), plain.Translate(s)) << s;
  }
  // The table goes on as if nothing had been asked of it.
  ASSERT_EQ(sAdd_META_TRAN(t, b_->tokens[kPdBase], 6000), 0);
  EXPECT_EQ(hTranslate_META_TRAN(t, 6000), b_->tokens[kPdBase]);
  EXPECT_EQ(sCopyDatasAcross_META(b_, a_, item, t), 0);
  Destr_META_TRAN(t);
  const int32_t copied = hFindData_META(b_, bItem, hFindAttribute_META(b_, "Width", bCls));
  ASSERT_NE(copied, -1);
  EXPECT_EQ(*static_cast<const int32_t *>(pGetData_META(b_, copied)), value);
}

// One item with values of 300 attributes, each attribute carrying a value
// of its own: the merge brings every attribute across while it collects
// the item's values, so the attribute's value copy runs inside the item's
// and both use the table's scratch stack, which grows on the way.
TEST_F(MetaTranTest, NestedValueCopiesKeepEachObjectsValuesAndOrder) {
  const int32_t kAttributes = 300;
  int32_t cls = hCreateClass_META(a_, "Wide", a_->tokens[kPdBase]);
  int32_t label = hCreateAttribute_META(a_, "Label", cls, a_->tokens[kPdString]);
  ASSERT_NE(label, -1);
  int32_t item = hCreateItem_META(a_, "Row", cls);
  ASSERT_NE(item, -1);
  for (int32_t i = 0; i < kAttributes; ++i) {
    char name[16], text[32];
    std::snprintf(name, sizeof name, "A%03d", i);
    std::snprintf(text, sizeof text, "label of %d", i);
    int32_t attribute = hCreateAttribute_META(a_, name, cls, a_->tokens[kPdI4]);
    ASSERT_NE(attribute, -1);
    ASSERT_NE(hCreateData_META(a_, attribute, label, text, static_cast<int32_t>(std::strlen(text)) + 1), -1);
    int32_t value = i * 11;
    ASSERT_NE(hCreateData_META(a_, item, attribute, &value, 4), -1);
  }
  ASSERT_EQ(sMergeEx_META(b_, a_, 1), 0);

  int32_t bCls = hFindClass_META(b_, "Wide", b_->tokens[kPdBase]);
  ASSERT_NE(bCls, -1);
  int32_t bItem = hFindItem_META(b_, "Row", bCls);
  int32_t bLabel = hFindAttribute_META(b_, "Label", bCls);
  ASSERT_NE(bItem, -1);
  ASSERT_NE(bLabel, -1);
  // The item's values in the source's order, attribute by attribute.
  std::vector<std::string> sourceOrder, copiedOrder;
  for (int32_t d = hIterateData_META(a_, -1, item); d != -1; d = hIterateData_META(a_, d, item))
    sourceOrder.push_back(pGetNodeStringMETA(a_, a_->nodes[d].ref));
  int32_t seen = 0;
  for (int32_t d = hIterateData_META(b_, -1, bItem); d != -1; d = hIterateData_META(b_, d, bItem), ++seen) {
    int32_t attribute = b_->nodes[d].ref;
    std::string name = pGetNodeStringMETA(b_, attribute);
    copiedOrder.push_back(name);
    int32_t i = std::stoi(name.substr(1));
    int32_t value = 0;
    std::memcpy(&value, pGetData_META(b_, d), 4);
    EXPECT_EQ(value, i * 11) << name;
    int32_t labelData = hFindData_META(b_, attribute, bLabel);
    ASSERT_NE(labelData, -1) << name;
    EXPECT_EQ(std::string(static_cast<const char *>(pGetData_META(b_, labelData))), "label of " + std::to_string(i));
  }
  EXPECT_EQ(seen, kAttributes);
  EXPECT_EQ(copiedOrder, sourceOrder);
}

}  // namespace
