// Large networks against scipy's Delaunay triangulation, and natural
// neighbour interpolation against Sibson weights computed in python3 from
// Voronoi cell areas by a clipper of its own.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <future>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "tin_fixture.h"

namespace {

using Triple = std::array<int32_t, 3>;

Triple Sorted(int32_t a, int32_t b, int32_t c) {
  Triple t{a, b, c};
  std::sort(t.begin(), t.end());
  return t;
}

// Sorted triples of the Delaunay triangulation of the points (given as
// little-endian doubles x, y), in order, as little-endian 32-bit integers.
const char *kDelaunayScript = R"PY(
import sys, numpy as np
from scipy.spatial import Delaunay
p = np.frombuffer(open(sys.argv[1], 'rb').read(), dtype='<f8').reshape(-1, 2)
s = np.sort(Delaunay(p, qhull_options='Qt Qbb Qc Qz').simplices, axis=1)
s = s[np.lexsort((s[:, 2], s[:, 1], s[:, 0]))]
sys.stdout.buffer.write(s.astype('<i4').tobytes())
)PY";

// In-circle determinant of d against the circle through a, b, c, with the
// sum of its terms' magnitudes for a relative test.
std::pair<double, double> InCircle(const std::pair<double, double> &a, const std::pair<double, double> &b,
                                   const std::pair<double, double> &c, const std::pair<double, double> &d) {
  const double adx = a.first - d.first, ady = a.second - d.second;
  const double bdx = b.first - d.first, bdy = b.second - d.second;
  const double cdx = c.first - d.first, cdy = c.second - d.second;
  const double al = adx * adx + ady * ady, bl = bdx * bdx + bdy * bdy, cl = cdx * cdx + cdy * cdy;
  const double det = al * (bdx * cdy - cdx * bdy) + bl * (cdx * ady - adx * cdy) + cl * (adx * bdy - bdx * ady);
  const double size = al * (std::fabs(bdx * cdy) + std::fabs(cdx * bdy)) +
                      bl * (std::fabs(cdx * ady) + std::fabs(adx * cdy)) +
                      cl * (std::fabs(adx * bdy) + std::fabs(bdx * ady));
  return {det, size};
}

struct Comparison {
  size_t onlyOurs = 0, onlyTheirs = 0;  // after cocircular flips are paired off
  size_t flips = 0;                     // quads whose diagonal differs
  size_t notCocircular = 0;             // flipped quads that are not cocircular
};

// Compares two triangulations as sets of sorted triples.  Where the two
// chose different diagonals of a quad, its two triangles on each side are
// paired off, provided its four corners lie on one circle (within a
// relative tolerance: qhull's own precision leaves quads of a grid jittered
// by e undecided at about e).
// The triples are packed into one integer each (nodes below 2^21), which
// keeps the sorting of large sets quick in unoptimised builds.
Comparison Compare(const Points &p, const std::vector<Triple> &ours, const std::vector<Triple> &theirs,
                   double tolerance = 1e-12) {
  const auto pack = [](const std::vector<Triple> &from) {
    std::vector<uint64_t> out;
    out.reserve(from.size());
    for (const Triple &t : from) {
      const uint64_t a = static_cast<uint32_t>(t[0]), b = static_cast<uint32_t>(t[1]), c = static_cast<uint32_t>(t[2]);
      out.push_back(a << 42 | b << 21 | c);
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto unpack = [](const std::vector<uint64_t> &from) {
    std::vector<Triple> out;
    for (uint64_t k : from)
      out.push_back({static_cast<int32_t>(k >> 42), static_cast<int32_t>(k >> 21 & 0x1FFFFF),
                     static_cast<int32_t>(k & 0x1FFFFF)});
    return out;
  };
  const std::vector<uint64_t> x = pack(ours), y = pack(theirs);
  std::vector<uint64_t> onlyX, onlyY;
  std::set_difference(x.begin(), x.end(), y.begin(), y.end(), std::back_inserter(onlyX));
  std::set_difference(y.begin(), y.end(), x.begin(), x.end(), std::back_inserter(onlyY));
  const std::vector<Triple> a = unpack(onlyX), b = unpack(onlyY);
  std::set<Triple> left(a.begin(), a.end()), other(b.begin(), b.end());
  std::map<std::pair<int32_t, int32_t>, std::vector<Triple>> byEdge;
  for (const Triple &t : a)
    for (int k = 0; k < 3; ++k) byEdge[std::minmax(t[k], t[(k + 1) % 3])].push_back(t);
  Comparison out;
  for (const Triple &t : a) {
    if (!left.count(t)) continue;
    for (int k = 0; k < 3 && left.count(t); ++k) {
      const int32_t e0 = std::min(t[k], t[(k + 1) % 3]), e1 = std::max(t[k], t[(k + 1) % 3]);
      const int32_t c = t[(k + 2) % 3];
      // The other triangle of ours on this edge that is not in theirs.
      const auto found = byEdge.find({e0, e1});
      if (found == byEdge.end()) continue;
      for (const Triple &u : found->second) {
        if (u == t || !left.count(u)) continue;
        int32_t d = -1;
        for (int32_t v : u)
          if (v != e0 && v != e1) d = v;
        const Triple f1 = Sorted(e0, c, d), f2 = Sorted(e1, c, d);
        if (!other.count(f1) || !other.count(f2)) continue;
        left.erase(t);
        left.erase(u);
        other.erase(f1);
        other.erase(f2);
        ++out.flips;
        const auto [det, size] = InCircle(p[e0], p[e1], p[c], p[d]);
        if (std::fabs(det) > tolerance * size) ++out.notCocircular;
        break;
      }
    }
  }
  out.onlyOurs = left.size();
  out.onlyTheirs = other.size();
  return out;
}

}  // namespace

struct ScipyCase {
  const char *name;
  int n;  // points, or the side of a grid when negative
  double dx, dy;
  size_t minFlips;  // quads known to be cocircular
  double jitter = 0;  // grids: each node moved by up to this on each axis
};

class TinScipyTest : public TinTest, public testing::WithParamInterface<ScipyCase> {};

// The grid's unit squares are cocircular, so the two triangulations may
// split each one either way: it checks that such quads are paired off.
INSTANTIATE_TEST_SUITE_P(Seeded, TinScipyTest,
                         testing::Values(ScipyCase{"uniform", 200000, 0, 0, 0},
                                         ScipyCase{"offset", 200000, 5e5, 5e6, 0},
                                         ScipyCase{"grid", -60, 5e5, 5e6, 1},
                                         ScipyCase{"grid_jitter_1e9", -100, 0, 0, 0, 1e-9},
                                         ScipyCase{"grid_jitter_1e6", -100, 5e5, 5e6, 0, 1e-6}),
                         [](const testing::TestParamInfo<ScipyCase> &info) { return info.param.name; });

TEST_P(TinScipyTest, TrianglesMatchScipyDelaunay) {
  const ScipyCase &c = GetParam();
  Points points;
  if (c.n > 0) {
    points = Random(c.n, 20240 + c.n, c.dx, c.dy);
  } else {
    std::mt19937_64 rng(31);
    std::uniform_real_distribution<double> move(-c.jitter, c.jitter);
    for (int i = 0; i < -c.n; ++i)
      for (int j = 0; j < -c.n; ++j) {
        const double x = c.dx + j, y = c.dy + (i * 7 % -c.n);
        points.emplace_back(c.jitter > 0 ? x + move(rng) : x, c.jitter > 0 ? y + move(rng) : y);
      }
  }
  // scipy sees the points in the frame of the offset: the subtraction is
  // exact, so the geometry is the same.  It runs while the network is made.
  Points local;
  std::string input;
  for (const auto &[x, y] : points) {
    local.emplace_back(x - c.dx, y - c.dy);
    input.append(reinterpret_cast<const char *>(&local.back().first), sizeof(double));
    input.append(reinterpret_cast<const char *>(&local.back().second), sizeof(double));
  }
  std::future<std::string> scipy = std::async(std::launch::async, oracle::RunPython, kDelaunayScript, input);

  TIN *tin = Network(points);
  const bool made = tin != nullptr;
  std::vector<Triple> ours;
  if (made) {
    for (const TIN_TRIANGLE &t : Triangles(tin)) ours.push_back(Sorted(t.node[0], t.node[1], t.node[2]));
    Destr_TIN(tin);
  }
  const std::string reference = scipy.get();
  ASSERT_TRUE(made);
  ASSERT_LT(points.size(), size_t{1} << 21);
  ASSERT_EQ(reference.size() % sizeof(Triple), 0u);
  std::vector<Triple> theirs(reference.size() / sizeof(Triple));
  if (!theirs.empty()) std::memcpy(theirs.data(), reference.data(), reference.size());
  ASSERT_FALSE(theirs.empty());
  EXPECT_EQ(ours.size(), theirs.size());

  // Which diagonal is right for the jittered quads is checked exactly in
  // tin_exact_test.cpp; here qhull only has to agree up to them.
  const Comparison got = Compare(local, ours, theirs, std::max(1e-12, 10 * c.jitter));
  EXPECT_EQ(got.onlyOurs, 0u);
  EXPECT_EQ(got.onlyTheirs, 0u);
  EXPECT_EQ(got.notCocircular, 0u);
  EXPECT_GE(got.flips, c.minFlips);
}

// The comparison itself: a flipped diagonal of a cocircular quad is
// accepted, of any other quad counted, and a missing triangle is found.
TEST(TinCompareTriangulations, PairsOffOnlyCocircularFlips) {
  const Points square{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, kite{{0, 0}, {1, 0}, {1.5, 1.5}, {0, 1}};
  const std::vector<Triple> one{{0, 1, 2}, {0, 2, 3}}, other{{0, 1, 3}, {1, 2, 3}};
  struct Row {
    const Points *points;
    std::vector<Triple> ours, theirs;
    size_t onlyOurs, onlyTheirs, flips, notCocircular;
  };
  const Row rows[] = {
      {&square, one, one, 0, 0, 0, 0},
      {&square, one, other, 0, 0, 1, 0},
      {&kite, one, other, 0, 0, 1, 1},
      {&square, one, {{0, 1, 2}}, 1, 0, 0, 0},
      {&square, {{0, 1, 2}}, other, 1, 2, 0, 0},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    const Comparison got = Compare(*rows[i].points, rows[i].ours, rows[i].theirs);
    EXPECT_EQ(got.onlyOurs, rows[i].onlyOurs);
    EXPECT_EQ(got.onlyTheirs, rows[i].onlyTheirs);
    EXPECT_EQ(got.flips, rows[i].flips);
    EXPECT_EQ(got.notCocircular, rows[i].notCocircular);
  }
}

namespace {

// Sibson's natural neighbour value at each probe: the Voronoi cell the probe
// would have among the data points is cut into the parts each data point's
// own cell loses to it, by convex half-plane clipping in the probe's frame.
// A probe whose cell is unbounded (outside the hull) prints nan.
const char *kSibsonScript = R"PY(
import sys, math
words = open(sys.argv[1]).read().split()
n, m = int(words[0]), int(words[1])
v = [float(w) for w in words[2:]]
P = [(v[3 * i], v[3 * i + 1]) for i in range(n)]
Z = [v[3 * i + 2] for i in range(n)]
Q = [(v[3 * n + 2 * k], v[3 * n + 2 * k + 1]) for k in range(m)]

def clip(poly, a, b, c):
    # the part of a convex polygon with a*x + b*y <= c
    out = []
    for i in range(len(poly)):
        p0, p1 = poly[i], poly[(i + 1) % len(poly)]
        s0, s1 = a * p0[0] + b * p0[1] - c, a * p1[0] + b * p1[1] - c
        if s0 <= 0:
            out.append(p0)
        if (s0 < 0 < s1) or (s1 < 0 < s0):
            t = s0 / (s0 - s1)
            out.append((p0[0] + t * (p1[0] - p0[0]), p0[1] + t * (p1[1] - p0[1])))
    return out

def area(poly):
    return 0.5 * sum(poly[i][0] * poly[(i + 1) % len(poly)][1] - poly[(i + 1) % len(poly)][0] * poly[i][1]
                     for i in range(len(poly)))

def radius(poly):
    return max(math.hypot(x, y) for x, y in poly) if poly else 0.0

BOX = 16.0
for qx, qy in Q:
    pts = sorted(((x - qx, y - qy, z) for (x, y), z in zip(P, Z)), key=lambda p: p[0] ** 2 + p[1] ** 2)
    cell = [(-BOX, -BOX), (BOX, -BOX), (BOX, BOX), (-BOX, BOX)]
    near = []
    for x, y, z in pts:
        # a point further than twice the cell's reach cannot cut it
        if math.hypot(x, y) > 2 * radius(cell):
            break
        cell = clip(cell, x, y, 0.5 * (x * x + y * y))
        near.append((x, y, z))
    if radius(cell) > BOX / 2:
        print('nan')
        continue
    total, value = area(cell), 0.0
    parts = 0.0
    for i, (xi, yi, zi) in enumerate(near):
        part = cell
        for j, (xj, yj, _) in enumerate(near):
            if j != i and part:
                part = clip(part, xj - xi, yj - yi, 0.5 * (xj * xj + yj * yj - xi * xi - yi * yi))
        if len(part) >= 3:
            a = area(part)
            parts += a
            value += a * zi
    if abs(parts - total) > 1e-12 * total:
        sys.exit('cell parts %r do not add up to %r' % (parts, total))
    print(repr(value / total))
)PY";

}  // namespace

struct SibsonCase {
  const char *name;
  double dx, dy;
};

class TinSibsonTest : public TinTest, public testing::WithParamInterface<SibsonCase> {};

INSTANTIATE_TEST_SUITE_P(Seeded, TinSibsonTest,
                         testing::Values(SibsonCase{"origin", 0, 0}, SibsonCase{"offset", 5e5, 5e6}),
                         [](const testing::TestParamInfo<SibsonCase> &info) { return info.param.name; });

TEST_P(TinSibsonTest, NaturalNeighbourMatchesVoronoiAreaWeights) {
  const SibsonCase &c = GetParam();
  const Points points = Random(400, 31, c.dx, c.dy);
  std::vector<double> z;
  for (const auto &[x, y] : points) z.push_back(std::sin(6 * (x - c.dx)) + std::cos(4 * (y - c.dy)) + 2);
  TIN *tin = Network(points, &z);
  ASSERT_NE(tin, nullptr);

  // Probes well inside the hull, neither on a node nor in the edge test's
  // tolerance band (there the value is taken along the edge).
  std::vector<double> x, y;
  int32_t hint = -1;
  for (const auto &[u, v] : Random(300, 32)) {
    const double px = c.dx + 0.1 + 0.8 * u, py = c.dy + 0.1 + 0.8 * v;
    int32_t found = hint, edge;
    ASSERT_EQ(sLocateTriangleTIN(tin, px, py, &found), 0);
    ASSERT_GE(found, 0);
    hint = found;
    if (bOnEdgeTIN(tin, px, py, found, &edge)) continue;
    double nearest = 1;
    for (const auto &[a, b] : points) nearest = std::min(nearest, std::hypot(a - px, b - py));
    if (nearest < 1e-6) continue;
    x.push_back(px);
    y.push_back(py);
  }
  ASSERT_GT(x.size(), 250u);
  std::vector<double> got;
  {
    VV *vx = From<double>(kDouble_GS, x), *vy = From<double>(kDouble_GS, y);
    VV *vz = From<double>(kDouble_GS, std::vector<double>(x.size(), 0.0));
    EXPECT_EQ(sInterpVV_TIN(tin, 1, vx, vy, vz), 0);
    got = Values<double>(vz, kDouble_GS);
    for (VV *w : {vx, vy, vz}) Destr_VV(w);
  }
  Destr_TIN(tin);

  // The oracle works in the frame of the offset (exact subtractions).
  std::string input = std::to_string(points.size()) + " " + std::to_string(x.size()) + "\n";
  char line[96];
  for (size_t i = 0; i < points.size(); ++i) {
    std::snprintf(line, sizeof line, "%.17g %.17g %.17g\n", points[i].first - c.dx, points[i].second - c.dy, z[i]);
    input += line;
  }
  for (size_t k = 0; k < x.size(); ++k) {
    std::snprintf(line, sizeof line, "%.17g %.17g\n", x[k] - c.dx, y[k] - c.dy);
    input += line;
  }
  std::istringstream reference(oracle::RunPython(kSibsonScript, input));
  int bad = 0;
  size_t k = 0;
  std::string text;
  for (; k < got.size() && reference >> text; ++k) {
    const double want = std::stod(text);
    ASSERT_FALSE(std::isnan(want)) << k;
    if (std::fabs(got[k] - want) > 1e-9 * std::max(1.0, std::fabs(want))) {
      ++bad;
      ADD_FAILURE() << "probe " << k << " at " << x[k] << "," << y[k] << ": " << got[k] << " want " << want;
      if (bad > 5) break;
    }
  }
  EXPECT_EQ(bad, 0);
  if (bad == 0) {
    EXPECT_EQ(k, got.size());
  }
}
