// Colour-zone computation: linear, normal, equal-area and log-linear limits,
// with and without a contour interval, the merging of coinciding limits and
// its warning, loops that end whatever the numbers; normal limits against
// scipy.stats.norm.ppf.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "itr_fixture.h"
#include "st/st.h"

namespace {

class ItrZones : public ItrTest {
protected:
  // The n - 1 inner limits.
  static std::vector<double> Inner(const ITR *itr) {
    return std::vector<double>(itr->levels + 1, itr->levels + itr->zones);
  }
  ITR *Zones(int32_t n) { return Make(2, std::vector<uint32_t>(static_cast<size_t>(n), 0x0A0B0C)); }
};

void ExpectNear(const std::vector<double> &got, const std::vector<double> &want, double tolerance) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance) << i;
}

TEST_F(ItrZones, Linear) {
  const struct {
    int32_t n;
    double minimum, maximum, contour;
    std::vector<double> inner;
    double storedMinimum, storedMaximum;
  } cases[] = {
      {5, 0, 100, 0, {20, 40, 60, 80}, 0, 100},
      {5, 0, 100, -3, {20, 40, 60, 80}, 0, 100},  // a negative contour is none
      {2, 0, 100, 0, {0}, 0, 100},
      {5, 3, 97, 10, {10, 30, 60, 90}, 10, 90},
      {5, 10, 97, 10, {20, 40, 60, 90}, 20, 90},
      {2, 3, 97, 10, {90}, 10, 90},
      {4, 0, 25, 10, {10, 20}, 10, 20},  // 10, 10, 20: merged
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " " + std::to_string(c.minimum) + " " + std::to_string(c.contour));
    ITR *itr = Zones(c.n);
    ASSERT_EQ(sLinear_ITR(itr, c.minimum, c.maximum, c.contour), 0);
    ExpectNear(Inner(itr), c.inner, 1e-9);
    EXPECT_EQ(itr->levels[0], -9e31);
    EXPECT_EQ(itr->levels[itr->zones], 1e32);
    int16_t model = 0;
    double parameters[4] = {};
    GetModel_ITR(itr, &model, parameters);
    EXPECT_EQ(model, kLinear_ITR);
    EXPECT_EQ(parameters[0], c.contour < 0 ? 0 : c.contour);
    EXPECT_EQ(parameters[1], c.storedMinimum);
    EXPECT_EQ(parameters[2], c.storedMaximum);
  }
}

TEST_F(ItrZones, LogLinear) {
  ITR *itr = Zones(4);
  ASSERT_EQ(sLogLinear_ITR(itr, 0, 5000, 0), 0);
  ExpectNear(Inner(itr), {8.409, 70.711, 594.604}, 5e-4);
  EXPECT_EQ(itr->model, kLogLinear_ITR);
  EXPECT_EQ(itr->parameters[1], 1);
  EXPECT_EQ(itr->parameters[2], 5000);
  ASSERT_EQ(sLogLinear_ITR(itr, -5, -1, -2), 0);
  EXPECT_EQ(itr->parameters[0], -2);  // kept as given
  EXPECT_EQ(itr->parameters[1], 1);
  EXPECT_EQ(itr->parameters[2], 10);
  // With contour 10 the limits fall on decades.
  ITR *decades = Zones(5);
  ASSERT_EQ(sLogLinear_ITR(decades, 1, 1e6, 10), 0);
  for (double limit : Inner(decades)) EXPECT_NEAR(std::log10(limit), std::round(std::log10(limit)), 1e-9) << limit;
  // A contour of 1 neither snaps nor loops.
  ITR *one = Zones(4);
  ASSERT_EQ(sLogLinear_ITR(one, 1, 10000, 1), 0);
  ExpectNear(Inner(one), {10, 100, 1000}, 1e-9);
}

TEST_F(ItrZones, NormalAndSnapping) {
  const struct {
    double mean, contour, minimum, limit;
  } cases[] = {
      {-12.5, 5, -1e32, -10}, {12.5, 5, -1e32, 10}, {12.5, 0, -1e32, 12.5}, {12.5, -1, -1e32, 12.5},
      {12.5, 5, 25, 30},      // raised above the data minimum
      {0.5, 1e-3, 1e15, 1e15},  // a minimum far above: the raise is computed, not stepped
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.mean) + " " + std::to_string(c.contour));
    ITR *itr = Zones(2);
    SetLimits_ITR(itr, c.minimum, 1e6);
    ASSERT_EQ(sNormal_ITR(itr, 3, c.mean, 1, c.contour), 0);
    ASSERT_EQ(itr->zones, 2);
    if (c.minimum > 1e14) {
      EXPECT_NEAR(itr->levels[1], c.limit, 1);  // the contour is below the spacing of doubles there
    } else {
      EXPECT_EQ(itr->levels[1], c.limit);
    }
    EXPECT_EQ(itr->model, kNormal_ITR);
    EXPECT_EQ(itr->parameters[1], c.mean);
    EXPECT_EQ(itr->parameters[2], 3);
  }
  // Spread and contour that are not positive are stored as 1 and 0.
  ITR *itr = Zones(4);
  ASSERT_EQ(sNormal_ITR(itr, 2, 0, -4, -5), 0);
  EXPECT_EQ(itr->parameters[0], 0);
  EXPECT_EQ(itr->parameters[3], 1);
  // Linear with a minimum far beyond what the contour can step through.
  ITR *far = Zones(4);
  ASSERT_EQ(sLinear_ITR(far, 1e20, 2e20, 1), 0);
  EXPECT_GE(far->zones, 1);
}

// Normal limits on zone counts whose probabilities i / n lie on the table
// of deviates, within its accurate part (0.1 to 0.9), against scipy.
TEST_F(ItrZones, NormalAgainstScipy) {
  std::mt19937 random(2671);
  std::uniform_real_distribution<double> uniform(0, 1);
  struct Limit {
    double probability, mean, scale, value;
  };
  std::vector<Limit> limits;
  for (int32_t n : {2, 4, 5, 8, 10, 20, 25, 40, 50, 100, 200}) {
    const double mean = uniform(random) * 200 - 100, deviation = uniform(random) * 50 + 0.1,
                 spread = uniform(random) * 3 + 0.2;
    ITR *itr = Zones(n);
    ASSERT_EQ(sNormal_ITR(itr, deviation, mean, spread, 0), 0);
    for (int32_t i = 1; i < n; ++i) {
      const double p = static_cast<double>(i) / n;
      if (p < 0.1 - 1e-12 || p > 0.9 + 1e-12) continue;
      limits.push_back({p, mean, deviation * spread, itr->levels[i]});
    }
  }
  std::string request = "ppf";
  for (const Limit &l : limits) request += " " + std::to_string(l.probability);
  const std::vector<std::string> answers = Python(TestFile("itr/itr_oracle.py"), {request});
  ASSERT_EQ(answers.size(), 1u);
  std::istringstream in(answers[0]);
  for (const Limit &l : limits) {
    double z = 0;
    ASSERT_TRUE(in >> z);
    EXPECT_NEAR((l.value - l.mean) / l.scale, z, 1e-3) << l.probability;
  }
}

TEST_F(ItrZones, EqualArea) {
  ST *st = hCreat_ST(ap_);
  ASSERT_EQ(sHistogram_ST(st, 0, 0.01, 102), 0);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(sData_ST(st, (i + 0.5) / 1000), 0);
  // Without a contour the breaks lie inside the bins.
  ITR *plain = Zones(5);
  ClearErr_AP(ap_);
  ASSERT_EQ(sEqualArea_ITR(plain, st, 0), 0);
  EXPECT_EQ(LastError(), 0);
  ASSERT_EQ(plain->zones, 5);
  ExpectNear(Inner(plain), {0.2, 0.4, 0.6, 0.8}, 0.011);
  EXPECT_EQ(plain->model, kEqualArea_ITR);
  // Contour 10: every break snaps to 0 and three zones go, with a warning.
  ITR *itr = Make(2, {1, 2, 3, 4, 5});
  ASSERT_EQ(sEqualArea_ITR(itr, st, 10), 0);
  EXPECT_EQ(itr->zones, 2);
  EXPECT_EQ(itr->levels[1], 0);
  EXPECT_EQ(itr->levels[2], 1e32);
  EXPECT_EQ(LastError(), 25336);
  EXPECT_EQ(LastParm("%1"), "3");
  EXPECT_EQ(LastParm("%2"), "5");
  EXPECT_EQ(itr->parameters[0], 10);
  // The zone closed by a kept limit keeps its colour.
  EXPECT_EQ(itr->colors[0] & 0xFFFFFF, 1u);
  EXPECT_EQ(itr->colors[1] & 0xFFFFFF, 5u);
  ClearErr_AP(ap_);
  // No values: one zone is left.
  ST *none = hCreat_ST(ap_);
  ITR *empty = Zones(6);
  ASSERT_EQ(sEqualArea_ITR(empty, none, 0), 0);
  EXPECT_EQ(empty->zones, 1);
  EXPECT_EQ(LastParm("%1"), "5");
  ClearErr_AP(ap_);
  // A statistics object with values and no histogram fails.
  ST *flat = hCreat_ST(ap_);
  sData_ST(flat, 3);
  ITR *failed = Zones(3);
  EXPECT_EQ(sEqualArea_ITR(failed, flat, 0), 1);
  EXPECT_EQ(LastError(), 25331);
  ClearErr_AP(ap_);
  Destr_ST(flat);
  Destr_ST(none);
  Destr_ST(st);
}

TEST_F(ItrZones, ThinningKeepsRisingLimitsWithTheirShownColours) {
  ITR *itr = Make(2, {Rgb(1, 0, 0), Rgb(2, 0, 0), Rgb(3, 0, 0), Rgb(4, 0, 0)}, {5, 5, 7});
  SetBright_ITR(itr, 0.5);
  itr->levels[0] = -9e31;
  ThinITR(itr);
  ASSERT_EQ(itr->zones, 3);
  EXPECT_EQ(itr->levels[1], 5);
  EXPECT_EQ(itr->levels[2], 7);
  EXPECT_EQ(itr->levels[3], 1e32);
  // The colours as they were shown, brightness included; the brightness
  // is then back to 0.
  EXPECT_EQ(itr->colors[0] & 0xFF, 127u);
  EXPECT_EQ(itr->colors[1] & 0xFF, 128u);
  EXPECT_EQ(itr->colors[2] & 0xFF, 129u);
  EXPECT_EQ(itr->requestedBright, 0);
  EXPECT_EQ(itr->working[1], itr->colors[1]);
}

}  // namespace
