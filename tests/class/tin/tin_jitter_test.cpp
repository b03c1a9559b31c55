// Networks of square grids whose nodes are moved by tiny random amounts,
// from below the spacing of doubles (the grid stays exact, every quad
// cocircular) up to 1e-6: the quads are then nearly cocircular, the circle
// events of a row nearly level, and rounding decides their order unless
// the construction answers exactly.  The triangles are judged by an
// independent python3 script in exact rational arithmetic (every double is
// a fraction with a power-of-two denominator, so over a common one python's
// integers hold the coordinates exactly): every triangle turns
// clockwise with the smallest node first, every directed edge occurs once,
// the neighbour fields name the triangle across each edge, the triangles'
// areas add up to the hull's, Euler's count holds for a disc, every node is
// used, and no node lies strictly inside the circle of a triangle across an
// edge, which for such a triangulation makes every circle empty.  Where
// qhull's precision is enough (jitter of 1e-6: below it qhull merges nearly
// cocircular quads and splits them either way), the triangles are also the
// very set scipy's Delaunay finds.
#include <cstring>
#include <map>
#include <sstream>

#include "tin_fixture.h"

namespace {

// Input: int32 node count n, int32 triangle count t, n pairs of '<f8'
// (x, y), t records of six '<i4' (three nodes, three neighbours).  Prints
// one line of name=count pairs.
const char *kExactScript = R"PY(
import sys, struct
data = open(sys.argv[1], 'rb').read()
n, t, scipy = struct.unpack_from('<iii', data, 0)
xy = struct.unpack_from('<%dd' % (2 * n), data, 12)
rec = struct.unpack_from('<%di' % (6 * t), data, 12 + 16 * n)
# Every double is a fraction with a power-of-two denominator: over the
# largest of them, every coordinate is an integer.
f = [v.as_integer_ratio() for v in xy]
den = max(q[1] for q in f)
X = [q[0] * (den // q[1]) for q in f[0::2]]
Y = [q[0] * (den // q[1]) for q in f[1::2]]

def orient(a, b, c):
    return (X[b] - X[a]) * (Y[c] - Y[a]) - (Y[b] - Y[a]) * (X[c] - X[a])

def incircle(a, b, c, d):  # > 0: d strictly inside the circle of a, b, c counter-clockwise
    m = []
    for p in (a, b, c):
        dx, dy = X[p] - X[d], Y[p] - Y[d]
        m.append((dx, dy, dx * dx + dy * dy))
    return (m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0])
            - m[1][2] * (m[0][0] * m[2][1] - m[0][1] * m[2][0])
            + m[2][2] * (m[0][0] * m[1][1] - m[0][1] * m[1][0]))

out = dict(bad_record=0, not_clockwise=0, not_smallest_first=0, edge_twice=0, not_reciprocal=0,
           not_delaunay=0, unused=0, area_differs=0, euler_differs=0, scipy_differs=0)
first = {}
for i in range(n):
    first.setdefault((X[i], Y[i]), i)
distinct = sorted(set(first.values()))
tris = [rec[6 * i:6 * i + 6] for i in range(t)]
edges = {}
used = [False] * n
area = 0
for i, r in enumerate(tris):
    a, b, c = r[0], r[1], r[2]
    if not all(0 <= v < n for v in (a, b, c)) or len({a, b, c}) != 3:
        out['bad_record'] += 1
        continue
    if not (a < b and a < c):
        out['not_smallest_first'] += 1
    o = orient(a, b, c)
    if o >= 0:
        out['not_clockwise'] += 1
    area -= o
    for v in (a, b, c):
        used[v] = True
    for k in range(3):
        e = (r[(k + 1) % 3], r[(k + 2) % 3])
        if e in edges:
            out['edge_twice'] += 1
        edges[e] = (i, k)
boundary = 0
for (u, v), (i, k) in edges.items():
    back = edges.get((v, u))
    want = back[0] if back else -1
    if tris[i][3 + k] != want:
        out['not_reciprocal'] += 1
    if back is None:
        boundary += 1
        continue
    if u < v:
        r = tris[i]
        # clockwise a, b, c: counter-clockwise is a, c, b
        if incircle(r[0], r[2], r[1], tris[back[0]][back[1]]) > 0:
            out['not_delaunay'] += 1
out['unused'] = sum(1 for q in distinct if not used[q])
pts = sorted(distinct, key=lambda q: (X[q], Y[q]))
hull = []
for seq in (pts, pts[::-1]):
    floor = len(hull)
    for q in seq:
        while len(hull) >= floor + 2 and orient(hull[-2], hull[-1], q) <= 0:
            hull.pop()
        hull.append(q)
    hull.pop()
hull_area = sum(orient(hull[0], hull[i], hull[i + 1]) for i in range(1, len(hull) - 1))
out['area_differs'] = int(area != hull_area)
out['euler_differs'] = int(t != 2 * len(distinct) - boundary - 2)
if scipy:
    import numpy as np
    from scipy.spatial import Delaunay
    p = np.array(xy, dtype=float).reshape(-1, 2)
    theirs = {tuple(sorted(map(int, s))) for s in Delaunay(p, qhull_options='Qt Qbb Qc Qz').simplices}
    ours = {tuple(sorted(r[:3])) for r in tris}
    out['scipy_differs'] = len(theirs ^ ours)
print(' '.join('%s=%d' % kv for kv in sorted(out.items())))
)PY";

struct JitterCase {
  int width, height;
  double jitter;
};

std::string Name(const JitterCase &c) {
  std::ostringstream s;
  s << c.width << "x" << c.height << "_1em" << static_cast<int>(std::lround(-std::log10(c.jitter)));
  return s.str();
}

// The script's counts for the triangles of the points.
std::map<std::string, int> Verdict(const Points &points, const std::vector<TIN_TRIANGLE> &triangles, bool scipy) {
  const int32_t header[3] = {static_cast<int32_t>(points.size()), static_cast<int32_t>(triangles.size()),
                             scipy ? 1 : 0};
  std::string input(reinterpret_cast<const char *>(header), sizeof header);
  for (const auto &[x, y] : points) {
    input.append(reinterpret_cast<const char *>(&x), sizeof x);
    input.append(reinterpret_cast<const char *>(&y), sizeof y);
  }
  input.append(reinterpret_cast<const char *>(triangles.data()), sizeof(TIN_TRIANGLE) * triangles.size());
  std::istringstream verdict(oracle::RunPython(kExactScript, input));
  std::map<std::string, int> counts;
  std::string item;
  while (verdict >> item) {
    const size_t eq = item.find('=');
    if (eq == std::string::npos) break;
    counts[item.substr(0, eq)] = std::stoi(item.substr(eq + 1));
  }
  EXPECT_EQ(counts.size(), 10u) << "the checker gave no verdict";
  return counts;
}

class TinJitterTest : public TinTest, public testing::WithParamInterface<JitterCase> {};

std::vector<JitterCase> Cases() {
  std::vector<JitterCase> out;
  for (auto [w, h] : {std::pair{30, 30}, std::pair{60, 50}, std::pair{97, 41}})
    for (int e = 6; e <= 15; ++e) out.push_back({w, h, std::pow(10.0, -e)});
  for (int e : {11, 12, 13}) out.push_back({130, 110, std::pow(10.0, -e)});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Seeded, TinJitterTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<JitterCase> &info) { return Name(info.param); });

TEST_P(TinJitterTest, IsDelaunayUnderExactArithmetic) {
  const JitterCase &c = GetParam();
  std::mt19937_64 rng(static_cast<uint64_t>(c.width) * 1000003u + static_cast<uint64_t>(c.height) * 101u +
                      static_cast<uint64_t>(std::lround(-std::log10(c.jitter))));
  std::uniform_real_distribution<double> u(-c.jitter, c.jitter);
  Points points;
  for (int j = 0; j < c.height; ++j)
    for (int i = 0; i < c.width; ++i) {
      const double x = i + u(rng);
      const double y = j + u(rng);
      points.emplace_back(x, y);
    }
  TIN *tin = Network(points);
  ASSERT_NE(tin, nullptr);
  const std::vector<TIN_TRIANGLE> triangles = Triangles(tin);
  Destr_TIN(tin);

  for (const auto &[name, count] : Verdict(points, triangles, c.jitter >= 1e-6)) EXPECT_EQ(count, 0) << name;
}

// The checker itself: of the two triangulations of a wide rhombus, the one
// across the long diagonal has the far corner inside a circle.
TEST(TinJitterChecker, FindsTheEdgeThatIsNotDelaunay) {
  const Points rhombus = {{0, 0}, {2, -1}, {4, 0}, {2, 1}};
  const std::vector<TIN_TRIANGLE> longDiagonal = {{{0, 2, 1}, {-1, -1, 1}}, {{0, 3, 2}, {-1, 0, -1}}};
  const std::vector<TIN_TRIANGLE> shortDiagonal = {{{0, 3, 1}, {1, -1, -1}}, {{1, 3, 2}, {-1, -1, 0}}};
  std::map<std::string, int> got = Verdict(rhombus, longDiagonal, false);
  for (const auto &[name, count] : got) EXPECT_EQ(count, name == "not_delaunay" ? 1 : 0) << name;
  for (const auto &[name, count] : Verdict(rhombus, shortDiagonal, false)) EXPECT_EQ(count, 0) << name;
}

}  // namespace
