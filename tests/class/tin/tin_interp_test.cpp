// Interpolation from networks: edge cases by table, linear against scipy's
// LinearNDInterpolator, natural neighbour against its defining properties.
#include <algorithm>
#include <cmath>
#include <sstream>

#include "ap/ap.h"
#include "tin_fixture.h"

namespace {

constexpr double kD = -1.0e32;

struct Count {
  int updates = 0, stopAt = -1, checks = 0;
  std::vector<int32_t> at;
};
Count *g_count = nullptr;
int16_t OnProgress(void *, int16_t) { return 0; }
void OnName(void *, int32_t, const char *, int16_t) {}
void OnUpdate(void *, int32_t, int16_t) {}
void OnUpdateL(void *, int32_t, int32_t i, int32_t) { g_count->at.push_back(i); }
int16_t OnCheckStop(void *, int32_t) { return ++g_count->checks == g_count->stopAt ? 1 : 0; }

}  // namespace

class TinInterpTest : public TinTest {
protected:
  std::vector<double> Interp(TIN *tin, int32_t method, const std::vector<double> &x, const std::vector<double> &y,
                             int16_t expected = 0) {
    VV *vx = From<double>(kDouble_GS, x), *vy = From<double>(kDouble_GS, y);
    VV *vz = From<double>(kDouble_GS, std::vector<double>(x.size(), 7.0));
    EXPECT_EQ(sInterpVV_TIN(tin, method, vx, vy, vz), expected);
    std::vector<double> out = Values<double>(vz, kDouble_GS);
    for (VV *v : {vx, vy, vz}) Destr_VV(v);
    return out;
  }
};

TEST_F(TinInterpTest, EdgeCases) {
  // Two triangles over a shared edge from (0,0) to (4,0); z = x + 2y + 1
  // except at node 3.
  const Points points{{0, 0}, {4, 0}, {2, 3}, {2, -3}};
  const std::vector<double> z{1, 5, 9, 10};
  TIN *tin = Network(points, &z);
  ASSERT_NE(tin, nullptr);
  const std::vector<double> x{0, 2, 1, 3.9, kD, 2, 2, 1.5}, y{0, 3, 0, 2.9, 1, -3, 1, 0.5};
  struct Case {
    int32_t method;
    std::vector<double> expected;
  };
  // At nodes linear and nearest give the node's value; outside the hull or
  // with a dummy, the dummy; on the shared edge at (1,0) linear
  // interpolates along it.  An unknown method gives values at the nodes
  // only, whatever their order.
  const Case cases[] = {
      {0, {1, 9, 2, kD, kD, 10, 5, 1 + 1.5 + 1.0}},
      {2, {1, 9, 1, kD, kD, 10, 9, 1}},
      {7, {1, 9, kD, kD, kD, 10, kD, kD}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.method);
    std::vector<double> got = Interp(tin, c.method, x, y);
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-12) << i;
  }
  // Natural neighbour: exact at the nodes, the dummy outside the hull and
  // for dummy coordinates.
  std::vector<double> nn = Interp(tin, 1, x, y);
  EXPECT_EQ(nn[0], 1);
  EXPECT_EQ(nn[1], 9);
  EXPECT_EQ(nn[5], 10);
  EXPECT_EQ(nn[3], kD);
  EXPECT_EQ(nn[4], kD);
  // Without values: 25538.
  TIN *bare = Network(points);
  ClearErr_AP(ap_);
  Interp(bare, 0, {1}, {1}, 1);
  EXPECT_EQ(LastError(), 25538);
  Destr_TIN(bare);
  Destr_TIN(tin);
}

// Every method returns a node's own value at the node, in any order of
// the nodes and of the points; of coincident nodes the first one's.
TEST_F(TinInterpTest, PointsOnNodesTakeTheNodeValue) {
  Points points = Random(1000, 31);
  points.push_back(points[17]);  // a coincident node with another value
  std::vector<double> z;
  for (size_t i = 0; i < points.size(); ++i) z.push_back(std::sin(9.0 * points[i].first) * 50.0 + 3.0 * points[i].second + static_cast<double>(i % 7));
  TIN *tin = Network(points, &z);
  ASSERT_NE(tin, nullptr);
  std::vector<size_t> order(points.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = (i * 617) % order.size();
  std::vector<double> x, y;
  for (size_t i : order) {
    x.push_back(points[i].first);
    y.push_back(points[i].second);
  }
  for (int32_t method : {0, 1, 2}) {
    SCOPED_TRACE(method);
    const std::vector<double> got = Interp(tin, method, x, y);
    int wrong = 0;
    for (size_t k = 0; k < order.size(); ++k) {
      const size_t node = order[k] == points.size() - 1 ? 17 : order[k];
      if (got[k] != z[node]) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
  }
  Destr_TIN(tin);
}

TEST_F(TinInterpTest, ProgressAndCancel) {
  Points points = Random(200, 8);
  std::vector<double> z;
  for (const auto &[x, y] : points) z.push_back(3 * x - y);
  TIN *tin = Network(points, &z);
  ASSERT_NE(tin, nullptr);
  Count count;
  g_count = &count;
  SetProg_AP(ap_, nullptr, OnProgress, OnName, OnUpdate, OnUpdateL, OnCheckStop, nullptr, nullptr, nullptr);
  for (int n : {299, 1500}) {
    SCOPED_TRACE(n);
    count = Count();
    Points probe = Random(n, 9);
    std::vector<double> x, y;
    for (const auto &[a, b] : probe) {
      x.push_back(0.05 + 0.9 * a);
      y.push_back(0.05 + 0.9 * b);
    }
    Interp(tin, 0, x, y);
    // Fewer than 300 points: every point; 1,500: every 10th.
    const int step = n / 150 < 2 ? 1 : n / 150;
    ASSERT_EQ(count.at.size(), static_cast<size_t>((n + step - 1) / step));
    for (size_t k = 0; k < count.at.size(); ++k) EXPECT_EQ(count.at[k], static_cast<int32_t>(k) * step);
  }
  // A cancel keeps what the later points held.
  count = Count();
  count.stopAt = 3;
  std::vector<double> got = Interp(tin, 1, {0.5, 0.5, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5}, 1);
  EXPECT_NE(got[1], 7.0);
  EXPECT_EQ(got[2], 7.0);
  EXPECT_EQ(got[3], 7.0);
  SetProg_AP(ap_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  g_count = nullptr;
  Destr_TIN(tin);
}

TEST_F(TinInterpTest, LinearMatchesScipyAndNaturalNeighbourReproducesPlanes) {
  const Points points = Random(500, 21);
  std::vector<double> z, plane;
  for (const auto &[x, y] : points) {
    z.push_back(std::sin(6 * x) + std::cos(4 * y));
    plane.push_back(2.5 * x - 1.25 * y + 0.5);
  }
  TIN *tin = Network(points, &z);
  TIN *flat = Network(points, &plane);
  ASSERT_NE(tin, nullptr);
  ASSERT_NE(flat, nullptr);
  const Points probe = Random(400, 22);
  std::vector<double> x, y;
  for (const auto &[a, b] : probe) {
    x.push_back(a);
    y.push_back(b);
  }
  std::vector<double> linear = Interp(tin, 0, x, y);
  std::string input = std::to_string(points.size()) + "\n";
  char line[96];
  for (size_t i = 0; i < points.size(); ++i) {
    std::snprintf(line, sizeof line, "%.17g %.17g %.17g\n", points[i].first, points[i].second, z[i]);
    input += line;
  }
  input += Text(probe);
  const std::string script = R"PY(
import sys, numpy as np
from scipy.interpolate import LinearNDInterpolator
lines = open(sys.argv[1]).read().split('\n')
n = int(lines[0])
p = np.array([[float(v) for v in l.split()] for l in lines[1:1 + n]])
q = np.array([[float(v) for v in l.split()] for l in lines[1 + n:] if l.strip()])
r = LinearNDInterpolator(p[:, :2], p[:, 2])(q)
print(' '.join(repr(float(v)) for v in r))
)PY";
  // Points that the edge test counts as on an edge (within its tolerance
  // band) take the value along the edge, or, for natural neighbour, the
  // value at a point moved towards the incentre: they are left out.
  std::vector<char> nearEdge(x.size(), 0);
  int32_t hint = -1;
  for (size_t i = 0; i < x.size(); ++i) {
    int32_t found = hint, edge;
    ASSERT_EQ(sLocateTriangleTIN(tin, x[i], y[i], &found), 0);
    if (found < 0) continue;
    hint = found;
    nearEdge[i] = bOnEdgeTIN(tin, x[i], y[i], found, &edge) != 0;
  }
  EXPECT_LT(std::count(nearEdge.begin(), nearEdge.end(), 1), 40);
  std::istringstream reference(oracle::RunPython(script, input));
  int bad = 0;
  for (size_t i = 0; i < linear.size(); ++i) {
    const double v = linear[i];
    std::string text;
    reference >> text;
    if (nearEdge[i]) continue;
    const double want = std::stod(text);
    if (std::isnan(want) ? v != kD : std::fabs(v - want) > 1e-12 * std::max(1.0, std::fabs(want))) ++bad;
  }
  EXPECT_EQ(bad, 0);
  // Sibson's weights reproduce a linear function inside the hull.
  std::vector<double> nn = Interp(flat, 1, x, y), lin = Interp(flat, 0, x, y);
  int off = 0;
  for (size_t i = 0; i < nn.size(); ++i) {
    if (lin[i] == kD) {
      EXPECT_EQ(nn[i], kD);
      continue;
    }
    if (!nearEdge[i] && std::fabs(nn[i] - lin[i]) > 1e-9) ++off;
  }
  EXPECT_EQ(off, 0);
  Destr_TIN(tin);
  Destr_TIN(flat);
}
