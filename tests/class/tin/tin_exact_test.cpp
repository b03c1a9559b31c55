// Triangulations of hard inputs checked exactly: jittered grids, exactly
// cocircular rings, clusters of very different sizes, coordinates far from
// the origin with small spreads, and many uniform points.  The checker works
// on the input doubles turned into integers (every double is an integer
// times a power of two), so orientation and in-circle signs are exact:
// every triangle turns clockwise, the triangles' areas add up to the hull's,
// Euler's count T = 2V - B - 2 holds (B the nodes on the hull's boundary),
// every node is used, and every inner edge is locally Delaunay, which for a
// triangulation makes every circumcircle free of nodes.  Point sets whose
// triangles were already right before the predicates were exact keep their
// triangle lists, pinned by a hash.
#include <boost/multiprecision/cpp_int.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "tin_fixture.h"

namespace {

using boost::multiprecision::cpp_int;

// The points as integers of one common scale, and exact signs over them.
class ExactPoints {
public:
  explicit ExactPoints(const Points &points) : p_(points) {
    int lowest = 0;
    bool any = false;
    for (const auto &[x, y] : points)
      for (double v : {x, y})
        if (v != 0.0) {
          int e;
          std::frexp(v, &e);
          lowest = any ? std::min(lowest, e - 53) : e - 53;
          any = true;
        }
    for (const auto &[x, y] : points) {
      x_.push_back(Integer(x, lowest));
      y_.push_back(Integer(y, lowest));
    }
  }
  // Sign of (b - a) x (c - a): positive counter-clockwise.
  int Orient(int32_t a, int32_t b, int32_t c) const {
    const double bx = p_[b].first - p_[a].first, by = p_[b].second - p_[a].second;
    const double cx = p_[c].first - p_[a].first, cy = p_[c].second - p_[a].second;
    const double det = bx * cy - by * cx, size = std::fabs(bx * cy) + std::fabs(by * cx);
    if (std::isfinite(size) && size > 1e-200 && std::fabs(det) > 1e-10 * size) return det > 0 ? 1 : -1;
    return (Twice(a, b, c)).sign();
  }
  cpp_int Twice(int32_t a, int32_t b, int32_t c) const {
    return (x_[b] - x_[a]) * (y_[c] - y_[a]) - (y_[b] - y_[a]) * (x_[c] - x_[a]);
  }
  // Positive when d lies strictly inside the circle through a, b, c taken
  // counter-clockwise (negated for a clockwise triangle).
  int InCircle(int32_t a, int32_t b, int32_t c, int32_t d) const {
    double m[3][3], size = 0.0, det;
    const int32_t r3[3] = {a, b, c};
    for (int r = 0; r < 3; ++r) {
      m[r][0] = p_[r3[r]].first - p_[d].first;
      m[r][1] = p_[r3[r]].second - p_[d].second;
      m[r][2] = m[r][0] * m[r][0] + m[r][1] * m[r][1];
    }
    det = m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]) - m[1][2] * (m[0][0] * m[2][1] - m[0][1] * m[2][0]) +
          m[2][2] * (m[0][0] * m[1][1] - m[0][1] * m[1][0]);
    for (int r = 0; r < 3; ++r) {
      const int s = (r + 1) % 3, t = (r + 2) % 3;
      size += m[r][2] * (std::fabs(m[s][0] * m[t][1]) + std::fabs(m[s][1] * m[t][0]));
    }
    if (std::isfinite(size) && size > 1e-200 && std::fabs(det) > 1e-9 * size) return det > 0 ? 1 : -1;
    cpp_int e[3][3];
    for (int r = 0; r < 3; ++r) {
      e[r][0] = x_[r3[r]] - x_[d];
      e[r][1] = y_[r3[r]] - y_[d];
      e[r][2] = e[r][0] * e[r][0] + e[r][1] * e[r][1];
    }
    const cpp_int exact = e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0]) -
                          e[1][2] * (e[0][0] * e[2][1] - e[0][1] * e[2][0]) +
                          e[2][2] * (e[0][0] * e[1][1] - e[0][1] * e[1][0]);
    return exact.sign();
  }

private:
  static cpp_int Integer(double v, int lowest) {
    if (v == 0.0) return 0;
    int e;
    const double f = std::frexp(v, &e);
    cpp_int out = static_cast<int64_t>(std::ldexp(f, 53));
    return out << (e - 53 - lowest);
  }
  const Points &p_;
  std::vector<cpp_int> x_, y_;
};

struct Verdict {
  size_t distinct = 0, hull = 0, triangles = 0;
  size_t notClockwise = 0, unused = 0, notReciprocal = 0, notDelaunay = 0;
  bool areaMatches = false;
};

Verdict Check(const Points &points, const std::vector<TIN_TRIANGLE> &triangles) {
  const ExactPoints exact(points);
  Verdict v;
  v.triangles = triangles.size();
  // Distinct points, the first of coincident ones standing for them.
  std::map<std::pair<double, double>, int32_t> first;
  std::vector<int32_t> nodes;
  for (int32_t i = 0; i < static_cast<int32_t>(points.size()); ++i)
    if (first.emplace(points[i], i).second) nodes.push_back(i);
  v.distinct = nodes.size();
  // The hull by the monotone chain, strictly convex corners only.
  std::vector<int32_t> sorted = nodes, hull(2 * nodes.size() + 1);
  std::sort(sorted.begin(), sorted.end(), [&](int32_t a, int32_t b) { return points[a] < points[b]; });
  size_t k = 0;
  for (int pass = 0; pass < 2; ++pass) {
    const size_t floor = k;
    for (size_t i = 0; i < sorted.size(); ++i) {
      const int32_t q = pass == 0 ? sorted[i] : sorted[sorted.size() - 1 - i];
      while (k >= floor + 2 && exact.Orient(hull[k - 2], hull[k - 1], q) <= 0) --k;
      hull[k++] = q;
    }
    --k;
  }
  hull.resize(k);
  // Nodes on the hull's boundary: its corners and nodes on its edges.
  for (int32_t q : nodes) {
    for (size_t i = 0; i < hull.size(); ++i) {
      const int32_t a = hull[i], b = hull[(i + 1) % hull.size()];
      if (q == a) {
        ++v.hull;
        break;
      }
      if (q != b && exact.Orient(a, b, q) == 0 &&
          std::min(points[a], points[b]) < points[q] && points[q] < std::max(points[a], points[b])) {
        ++v.hull;
        break;
      }
    }
  }
  cpp_int hullArea = 0, area = 0;
  for (size_t i = 1; i + 1 < hull.size(); ++i) hullArea += exact.Twice(hull[0], hull[i], hull[i + 1]);
  std::vector<char> used(points.size(), 0);
  for (size_t i = 0; i < triangles.size(); ++i) {
    const TIN_TRIANGLE &t = triangles[i];
    for (int32_t n : t.node) used[n] = 1;
    if (exact.Orient(t.node[0], t.node[1], t.node[2]) >= 0) ++v.notClockwise;
    area -= exact.Twice(t.node[0], t.node[1], t.node[2]);
    for (int e = 0; e < 3; ++e) {
      const int32_t u = t.neighbour[e];
      if (u < 0) continue;
      int32_t opposite = -1;
      for (int m = 0; m < 3; ++m)
        if (u < static_cast<int32_t>(triangles.size()) && triangles[u].neighbour[m] == static_cast<int32_t>(i))
          opposite = triangles[u].node[m];
      if (opposite < 0) {
        ++v.notReciprocal;
        continue;
      }
      // Clockwise triangle: inside means a negative counter-clockwise sign.
      if (exact.InCircle(t.node[0], t.node[1], t.node[2], opposite) < 0) ++v.notDelaunay;
    }
  }
  for (int32_t q : nodes) v.unused += used[q] ? 0 : 1;
  v.areaMatches = area == hullArea;
  return v;
}

void ExpectValid(const Points &points, const std::vector<TIN_TRIANGLE> &triangles) {
  const Verdict v = Check(points, triangles);
  EXPECT_EQ(v.notClockwise, 0u);
  EXPECT_EQ(v.notReciprocal, 0u);
  EXPECT_EQ(v.notDelaunay, 0u);
  EXPECT_EQ(v.unused, 0u);
  EXPECT_TRUE(v.areaMatches);
  EXPECT_EQ(v.triangles, 2 * v.distinct - v.hull - 2) << v.distinct << " nodes, " << v.hull << " on the hull";
}

// An integer grid of w x h nodes, jittered by up to +-jitter on each axis.
Points Grid(int w, int h, double jitter, uint32_t seed, double dx = 0, double dy = 0) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-jitter, jitter);
  Points out;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) out.emplace_back(dx + i + (jitter > 0 ? u(rng) : 0.0), dy + j + (jitter > 0 ? u(rng) : 0.0));
  return out;
}

// Every integer point on the circle of radius 65 about (cx, cy) (36 of
// them), in a scrambled order, with the centre first when asked.
Points Ring(bool centre, double cx = 0, double cy = 0) {
  Points out;
  if (centre) out.emplace_back(cx, cy);
  Points ring;
  for (int x = -65; x <= 65; ++x)
    for (int y = -65; y <= 65; ++y)
      if (x * x + y * y == 65 * 65) ring.emplace_back(cx + x, cy + y);
  for (size_t i = 0; i < ring.size(); ++i) out.push_back(ring[(i * 7) % ring.size()]);
  return out;
}

// A cluster 1e-4 wide far (on its own scale) from one 50 wide.
Points Clusters(uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Points out;
  for (int i = 0; i < 3000; ++i) {
    if (i % 2) out.emplace_back(1e5 + 1e-4 * u(rng), 2e5 + 1e-4 * u(rng));
    else out.emplace_back(50.0 * u(rng) - 20.0, 50.0 * u(rng) - 30.0);
  }
  return out;
}

Points Uniform(int n, uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Points out;
  for (int i = 0; i < n; ++i) out.emplace_back(u(rng), u(rng));
  return out;
}

Points Far(uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1e3);
  Points out;
  for (int i = 0; i < 2000; ++i) out.emplace_back(1e15 + u(rng), 1e15 + u(rng));
  return out;
}

struct HardCase {
  const char *name;
  Points (*make)();
};

class TinExactTest : public TinTest, public testing::WithParamInterface<HardCase> {};

INSTANTIATE_TEST_SUITE_P(
    Hard, TinExactTest,
    testing::Values(HardCase{"grid_jitter_1e12", [] { return Grid(120, 90, 1e-12, 1); }},
                    HardCase{"grid_jitter_1e9", [] { return Grid(120, 90, 1e-9, 2); }},
                    HardCase{"grid_jitter_1e6", [] { return Grid(120, 90, 1e-6, 3); }},
                    HardCase{"grid_jitter_1e9_far", [] { return Grid(60, 50, 1e-9, 4, 5e5, 6e6); }},
                    HardCase{"grid_exact", [] { return Grid(40, 30, 0, 0); }},
                    HardCase{"ring", [] { return Ring(false); }},
                    HardCase{"ring_with_centre", [] { return Ring(true); }},
                    HardCase{"rings_far", [] {
                      Points p = Ring(true, 1e6, -3e6);
                      const Points q = Ring(false, 1e6 + 130, -3e6);
                      p.insert(p.end(), q.begin(), q.end());
                      return p;
                    }},
                    HardCase{"clusters", [] { return Clusters(5); }},
                    HardCase{"far_small_spread", [] { return Far(6); }},
                    HardCase{"uniform_100000", [] { return Uniform(100000, 7); }}),
    [](const testing::TestParamInfo<HardCase> &info) { return info.param.name; });

TEST_P(TinExactTest, IsADelaunayTriangulation) {
  const Points points = GetParam().make();
  TIN *tin = Network(points);
  ASSERT_NE(tin, nullptr);
  ExpectValid(points, Triangles(tin));
  Destr_TIN(tin);
}

uint64_t Hash(const std::vector<TIN_TRIANGLE> &triangles) {
  uint64_t h = 1469598103934665603ull;
  for (const TIN_TRIANGLE &t : triangles)
    for (int32_t v : {t.node[0], t.node[1], t.node[2], t.neighbour[0], t.neighbour[1], t.neighbour[2]}) {
      h ^= static_cast<uint32_t>(v);
      h *= 1099511628211ull;
    }
  return h;
}

// Inputs that plain floating point already triangulated rightly keep their
// triangle lists, record for record and in order.
TEST_F(TinTest, PlainResultsAreKept) {
  struct Pinned {
    const char *name;
    Points points;
    size_t triangles;
    uint64_t hash;
  };
  Points duplicates = Random(2000, 14);
  for (int i = 0; i < 200; ++i) duplicates.push_back(duplicates[(i * 37) % 2000]);
  Points collinear;
  for (int k = 0; k < 25; ++k) {
    collinear.emplace_back(k, 0);
    collinear.emplace_back(k + 0.5, 10);
    collinear.emplace_back(0, 0.4 * k);
    collinear.emplace_back(3 + 0.25 * k, 2 + 0.25 * k);
  }
  const Pinned cases[] = {
      {"uniform", Random(20000, 11), 39972, 0x0b6e37d902ef2c6eull},
      {"offset", Random(20000, 12, 5e5, 5e6), 39966, 0x0a620956311fd29dull},
      {"clustered", Random(5000, 13, 0, 0, true), 9984, 0xdda00a581b7ab046ull},
      {"duplicates", duplicates, 3978, 0x32f4bf49a96fc6cfull},
      {"collinear", collinear, 122, 0x5f551f043308678dull},
      {"grid", Grid(40, 30, 0, 0, 5e5, 5e6), 2262, 0x83729aa1126eafa7ull},
      {"ring", Ring(false), 34, 0xe9e46f33e20e2009ull},
      {"ring_with_centre", Ring(true), 36, 0x60fd7bbb2703613full},
  };
  for (const Pinned &c : cases) {
    SCOPED_TRACE(c.name);
    TIN *tin = Network(c.points);
    ASSERT_NE(tin, nullptr);
    const std::vector<TIN_TRIANGLE> t = Triangles(tin);
    ExpectValid(c.points, t);
    EXPECT_EQ(t.size(), c.triangles);
    EXPECT_EQ(Hash(t), c.hash);
    Destr_TIN(tin);
  }
}

}  // namespace
