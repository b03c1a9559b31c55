// Colour lookups: doubles and typed values to colours, the integer limits
// and their rounding, values to zone indexes and indexes to colours; the
// zone of random values against numpy.searchsorted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../gs/python_oracle.h"
#include "gs/gs_types.h"
#include "itr_fixture.h"

namespace {

using ItrLookup = ItrTest;

// Colour k + 1 in zone k, so that a colour names its zone (0: none).
std::vector<uint32_t> Numbered(int32_t zones) {
  std::vector<uint32_t> colours;
  for (int32_t k = 0; k < zones; ++k) colours.push_back(static_cast<uint32_t>(k + 1));
  return colours;
}

// Masks off the top byte, where loaded colours carry their presence flag, and undoes Numbered's
// +1: 0x01000003 gives zone 2, and colour 0, the colour of no zone, gives -1.
int32_t ZoneOf(uint32_t colour) { return colour == 0 ? -1 : static_cast<int32_t>(colour & 0xFFFFFF) - 1; }

// Reads whitespace-separated integers from an oracle answer line, stopping at the first token that
// is not one.
std::vector<int32_t> Ints(const std::string &line) {
  std::vector<int32_t> out;
  std::istringstream in(line);
  for (int32_t v; in >> v;) out.push_back(v);
  return out;
}

// Limits 10 and 20 make three zones, and a value equal to a limit falls in the zone below it: 10 →
// 0, 20 → 1, 20.001 → 2. The table holds that -9e31 and below, 2e32 and above, and NaN get colour
// 0, while 1e32 still lands in the top zone.
TEST_F(ItrLookup, ThreeZonesInEitherOrder) {
  ITR *itr = Make(2, Numbered(3), {10, 20});
  const double values[] = {10, 10.5, 20, 20.001, -9e31, -1e32, std::nan(""), 1e32, 2e32, -1e33, 15};
  const int32_t zones[] = {0, 1, 1, 2, -1, -1, -1, 2, -1, -1, 1};
  const int32_t n = static_cast<int32_t>(std::size(values));
  // A fill that is neither 0 nor a numbered colour, so an entry the call leaves unwritten shows as
  // a wrong zone.
  std::vector<uint32_t> colours(n, 0xDEADBEEF);
  ColorEx_ITR(itr, colours.data(), values, n);
  for (int32_t i = 0; i < n; ++i) EXPECT_EQ(ZoneOf(colours[i]), zones[i]) << values[i];
  // The same values backwards.
  std::vector<double> backwards(values, values + n);
  // Reversing checks that each result depends only on its own value, not on the values before it.
  std::reverse(backwards.begin(), backwards.end());
  ColorEx_ITR(itr, colours.data(), backwards.data(), n);
  for (int32_t i = 0; i < n; ++i) EXPECT_EQ(ZoneOf(colours[i]), zones[n - 1 - i]) << backwards[i];
  // Typed values through doubles, each type's dummy a dummy.
  const int32_t longs[] = {10, 11, 21, GS_S4DM};
  std::vector<uint32_t> typed(4);
  // Each typed value is coloured as its double would be: the long 11 lies above 10, in zone 1, and
  // the float 9.5 lies below 10, in zone 0; both types' dummies give colour 0.
  ASSERT_EQ(sColorTypeEx_ITR(itr, typed.data(), longs, kLong_GS, 4), 0);
  EXPECT_EQ(ZoneOf(typed[0]), 0);
  EXPECT_EQ(ZoneOf(typed[1]), 1);
  EXPECT_EQ(ZoneOf(typed[2]), 2);
  EXPECT_EQ(ZoneOf(typed[3]), -1);
  const float floats[] = {9.5f, 19.5f, static_cast<float>(GS_R4DM)};
  ASSERT_EQ(sColorTypeEx_ITR(itr, typed.data(), floats, kFloat_GS, 3), 0);
  EXPECT_EQ(ZoneOf(typed[0]), 0);
  EXPECT_EQ(ZoneOf(typed[1]), 1);
  EXPECT_EQ(ZoneOf(typed[2]), -1);
}

TEST_F(ItrLookup, IntegerLimitsAndIndexes) {
  // The limit 10.5 only becomes an integer limit once sSetLongZones_ITR runs, where it rounds half
  // away from zero to 11.
  ITR *itr = Make(2, Numbered(3), {10.5, 20});
  // Never set: no colours and no zones.
  const int32_t values[] = {11, 12, 20, 21, GS_S4DM, -2147483646, std::numeric_limits<int32_t>::min(), 2147483647};
  const int32_t n = static_cast<int32_t>(std::size(values));
  std::vector<uint8_t> indexes(n, 7);
  std::vector<uint32_t> colours(n, 9);
  ASSERT_EQ(sLongValuetoIndex_ITR(itr, values, indexes.data(), n), 0);
  ASSERT_EQ(sLongColor_ITR(itr, colours.data(), values, n), 0);
  for (int32_t i = 0; i < n; ++i) {
    EXPECT_EQ(indexes[i], 255) << i;
    EXPECT_EQ(colours[i], 0u) << i;
  }
  // Base 0 and scale 1 leave the limits as they are but for rounding; the outer levels become
  // -2147483646 and 2147483647.
  ASSERT_EQ(sSetLongZones_ITR(itr, 0, 1, 0), 0);
  const int32_t expected[] = {-2147483646, 11, 20, 2147483647};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(itr->longLevels[k], expected[k]) << k;
  // Integer zones keep the rule of the doubles, lower limit open and upper closed: 11 → 0, 12 → 1,
  // 20 → 1. -2147483646, equal to the bottom level, gives 255 like INT_MIN, while 2147483647,
  // equal to the top, is zone 2.
  const uint8_t zones[] = {0, 1, 1, 2, 255, 255, 255, 2};
  ASSERT_EQ(sLongValuetoIndex_ITR(itr, values, indexes.data(), n), 0);
  ASSERT_EQ(sLongColor_ITR(itr, colours.data(), values, n), 0);
  for (int32_t i = 0; i < n; ++i) {
    EXPECT_EQ(indexes[i], zones[i]) << values[i];
    EXPECT_EQ(ZoneOf(colours[i]), zones[i] == 255 ? -1 : zones[i]) << values[i];
  }
  // Indexes to colours: 255 is the slot of no zone, flag 0; nothing is
  // written past the count.
  itr->working[255] = 0x00ABCDEF;
  const uint8_t asked[] = {2, 255, 0};
  // Ten slots against three written, so the fill shows any write past the count.
  std::vector<uint32_t> out(10, 0x12345678);
  ASSERT_EQ(sIndextoColor_ITR(itr, asked, out.data(), 3), 0);
  EXPECT_EQ(ZoneOf(out[0]), 2);
  EXPECT_EQ(out[1], 0x00ABCDEFu);
  EXPECT_EQ(ZoneOf(out[2]), 0);
  for (int i = 3; i < 10; ++i) EXPECT_EQ(out[i], 0x12345678u) << i;
}

TEST_F(ItrLookup, RoundingAndClampingOfIntegerLimits) {
  // Each limit goes to longLevels[1] as (limit − base) × scale, rounded half away from zero and
  // clamped to -2147483646..2147483647. For example, base 1, scale 2 and limit -0.25 give (−0.25 −
  // 1) × 2 = −2.5, which becomes −3; NaN clamps to the top.
  const struct {
    double base, scale;
    int16_t single;
    double limit;
    int32_t expected;
  } cases[] = {
      {0, 1, 0, 2.5, 3},          {0, 1, 0, -2.5, -3},        {0, 1, 0, 2.4999, 2},
      {1, 2, 0, -0.25, -3},       {0, 1, 0, 3e9, 2147483647}, {0, 1, 0, -3e9, -2147483646},
      {0, 1, 0, std::nan(""), 2147483647},                    {0, 1, 1, 2.5, 3},
      {0, 1e40, 1, 5, 2147483647},                            {0, 1, 1, -1e33, -2147483646},
  };
  for (const auto &c : cases) {
    // One inner limit, so longLevels[1] is that limit's integer and longLevels[0] and [2] are the
    // outer levels.
    ITR *itr = Make(2, Numbered(2), {c.limit});
    ASSERT_EQ(sSetLongZones_ITR(itr, c.base, c.scale, c.single), 0);
    EXPECT_EQ(itr->longLevels[1], c.expected) << c.limit << " " << c.scale;
  }
}

TEST_F(ItrLookup, NoZonesGiveTheDefaultOnEveryPath) {
  // No colours and no limits: every value, on each of the three paths, gets colour 0 or index 255.
  ITR *itr = Make(2, {});
  // Setting integer limits must still succeed on a transform with no zones.
  ASSERT_EQ(sSetLongZones_ITR(itr, 0, 1, 0), 0);
  const double values[] = {1, -1e32, 5e31};
  const int32_t longs[] = {1, 0, -5};
  uint32_t colours[3] = {1, 1, 1};
  uint8_t indexes[3] = {1, 1, 1};
  ColorEx_ITR(itr, colours, values, 3);
  for (uint32_t c : colours) EXPECT_EQ(c, 0u);
  std::fill(colours, colours + 3, 1u);
  ASSERT_EQ(sLongColor_ITR(itr, colours, longs, 3), 0);
  for (uint32_t c : colours) EXPECT_EQ(c, 0u);
  ASSERT_EQ(sLongValuetoIndex_ITR(itr, longs, indexes, 3), 0);
  for (uint8_t i : indexes) EXPECT_EQ(i, 255);
}

// Random limits (some equal) and values (some on a limit, in random order)
// against numpy.searchsorted, on both paths.
TEST_F(ItrLookup, ZonesAgainstNumpySearchsorted) {
  // A fixed seed makes every run draw the same limits and values.
  std::mt19937 random(7611);
  std::vector<std::string> requests;
  std::vector<std::vector<int32_t>> doubleZones, longZones;
  std::vector<ITR *> transforms;
  std::vector<std::vector<double>> doubleValues;
  std::vector<std::vector<int32_t>> longValues;
  for (int round = 0; round < 6; ++round) {
    // n zones need n − 1 inner limits; 255 zones is the most drawn.
    const int32_t n = std::uniform_int_distribution<int32_t>(1, 255)(random);
    std::uniform_real_distribution<double> spread(-1000, 1000);
    std::vector<double> inner(static_cast<size_t>(n - 1));
    for (double &v : inner) v = std::round(spread(random) * 4) / 4;  // on a grid: some coincide
    std::sort(inner.begin(), inner.end());
    ITR *itr = Make(2, Numbered(n), inner);
    transforms.push_back(itr);
    std::vector<double> values(3000);
    for (double &v : values) {
      const int pick = std::uniform_int_distribution<int>(0, 9)(random);
      // One value in ten is copied from a limit to test ties. With one zone there is no limit to
      // copy, and the index distribution over an empty inner would have an upper bound below 0.
      v = pick == 0 && n > 1 ? inner[std::uniform_int_distribution<size_t>(0, inner.size() - 1)(random)]
                             : spread(random) * 1.2;
    }
    doubleValues.push_back(values);
    // levels holds n + 1 doubles, 8 bytes each, with the outer levels included; limits and values
    // go to the oracle as hex bytes.
    requests.push_back("zones " + oracle::Hex(itr->levels, static_cast<size_t>(n + 1) * 8) + " " +
                       oracle::Hex(values.data(), values.size() * 8));
    // The integer path with a scaling of its own.
    const double base = spread(random), scale = std::uniform_real_distribution<double>(0.5, 20)(random);
    // round % 2 alternates the last argument between 0 and 1 from round to round.
    EXPECT_EQ(sSetLongZones_ITR(itr, base, scale, round % 2), 0);
    std::vector<int32_t> ints(values.size());
    for (size_t i = 0; i < values.size(); ++i)
      ints[i] = static_cast<int32_t>(std::lround((values[i] - base) * scale));
    longValues.push_back(ints);
    requests.push_back("zones i" + oracle::Hex(itr->longLevels, static_cast<size_t>(n + 1) * 4) + " i" +
                       oracle::Hex(ints.data(), ints.size() * 4));
  }
  // One Python run answers every request in order: answer 2r is round r's doubles and answer 2r +
  // 1 its integers.
  const std::vector<std::string> answers = Python(TestFile("itr/itr_oracle.py"), requests);
  ASSERT_EQ(answers.size(), requests.size());
  for (size_t r = 0; r < transforms.size(); ++r) {
    ITR *itr = transforms[r];
    const std::vector<int32_t> expectDouble = Ints(answers[2 * r]);
    const std::vector<int32_t> expectLong = Ints(answers[2 * r + 1]);
    const std::vector<double> &values = doubleValues[r];
    const size_t n = values.size();
    ASSERT_EQ(expectDouble.size(), n);
    ASSERT_EQ(expectLong.size(), n);
    std::vector<uint32_t> colours(n);
    ColorEx_ITR(itr, colours.data(), values.data(), static_cast<int32_t>(n));
    std::vector<uint8_t> indexes(n);
    ASSERT_EQ(sLongValuetoIndex_ITR(itr, longValues[r].data(), indexes.data(), static_cast<int32_t>(n)), 0);
    std::vector<uint32_t> longColours(n);
    ASSERT_EQ(sLongColor_ITR(itr, longColours.data(), longValues[r].data(), static_cast<int32_t>(n)), 0);
    // Mismatches over all three paths are summed, so a bad round reports once rather than once per
    // value.
    int32_t wrong = 0;
    for (size_t i = 0; i < n; ++i) {
      wrong += ZoneOf(colours[i]) != expectDouble[i];
      // Index 255, no zone, counts as -1, the way ZoneOf reads colour 0.
      wrong += (indexes[i] == 255 ? -1 : indexes[i]) != expectLong[i];
      wrong += ZoneOf(longColours[i]) != expectLong[i];
    }
    EXPECT_EQ(wrong, 0) << "round " << r << " with " << itr->zones << " zones";
  }
}

}  // namespace
