// Triangulation, topology and point queries of networks: edge cases by
// table, then seeded point sets against the qhull programs.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "ap/ap.h"
#include "tin_fixture.h"
#include "vv/vvv.h"

namespace {

// The dummy value: node creation drops points that carry it, while sCalc_TIN refuses them with an
// error.
constexpr double kDummy = -1.0e32;

// Reads the whole VV as 32-bit integers; for an empty VV the read is skipped, and a failing read
// is recorded as a test failure while zeros are returned.
std::vector<int32_t> Longs(VV *vv) {
  std::vector<int32_t> out(Len_VV(vv));
  if (!out.empty()) {
    EXPECT_EQ(Getr_VV(vv, 0, Len_VV(vv), out.data(), kLong_GS), 0);
  }
  return out;
}

// Twice the signed area of a triangle: negative when it runs clockwise.
double Turn(const Points &p, const TIN_TRIANGLE &t) {
  const auto &[ax, ay] = p[t.node[0]];
  const auto &[bx, by] = p[t.node[1]];
  const auto &[cx, cy] = p[t.node[2]];
  // The record {0, 2, 1} of the points (0,0), (1,0), (0,1) gives (0-0)*(0-0) - (1-0)*(1-0) = -1,
  // clockwise.
  return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// Structural invariants every triangulation keeps.
void CheckInvariants(const Points &points, const std::vector<TIN_TRIANGLE> &triangles) {
  const int32_t t = static_cast<int32_t>(triangles.size());
  for (int32_t i = 0; i < t; ++i) {
    const TIN_TRIANGLE &tr = triangles[i];
    ASSERT_LT(tr.node[0], tr.node[1]) << i;
    ASSERT_LT(tr.node[0], tr.node[2]) << i;
    ASSERT_LT(Turn(points, tr), 0.0) << "triangle " << i << " not clockwise";
    for (int k = 0; k < 3; ++k) {
      const int32_t u = tr.neighbour[k];
      if (u < 0) continue;
      // An index past the triangle count would be read out of range in the loop below.
      ASSERT_LT(u, t);
      // u names i across the same edge.
      const int32_t a = tr.node[(k + 1) % 3], b = tr.node[(k + 2) % 3];
      bool found = false;
      for (int m = 0; m < 3; ++m) {
        const int32_t ua = triangles[u].node[(m + 1) % 3], ub = triangles[u].node[(m + 2) % 3];
        if (triangles[u].neighbour[m] == i && ((ua == a && ub == b) || (ua == b && ub == a))) found = true;
      }
      ASSERT_TRUE(found) << "neighbour " << u << " of " << i << " is not reciprocal";
    }
  }
}

// The node opposite each inner edge lies outside the triangle's
// circumcircle (the in-circle determinant, in long double, with a margin for
// rounding).
void CheckLocallyDelaunay(const Points &p, const std::vector<TIN_TRIANGLE> &triangles) {
  // Each inner edge is checked from both of its triangles; the margin -1e-12 is absolute, not
  // scaled by the coordinates.
  int bad = 0;
  for (size_t i = 0; i < triangles.size(); ++i) {
    const TIN_TRIANGLE &t = triangles[i];
    for (int k = 0; k < 3; ++k) {
      const int32_t u = t.neighbour[k];
      if (u < 0) continue;
      int32_t opposite = -1;
      for (int m = 0; m < 3; ++m)
        if (triangles[u].neighbour[m] == static_cast<int32_t>(i)) opposite = triangles[u].node[m];
      const auto &[dx, dy] = p[opposite];
      long double m[3][3];
      for (int r = 0; r < 3; ++r) {
        const long double ax = p[t.node[r]].first - dx, ay = p[t.node[r]].second - dy;
        m[r][0] = ax;
        m[r][1] = ay;
        m[r][2] = ax * ax + ay * ay;
      }
      const long double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                              m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                              m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
      // Clockwise triangles: a node inside the circle makes det negative.
      if (det < -1e-12L) ++bad;
    }
  }
  EXPECT_EQ(bad, 0);
}

// Holds the stage names in order, the number of stop checks made, and the check that cancels; -1
// never matches because counting starts at 1.
struct ProgressLog {
  std::vector<std::string> names;
  int checks = 0, stopAt = -1;
};
// The callbacks are handed no log, so they reach it through this pointer, which must be set before
// a network is made.
ProgressLog *g_log = nullptr;
int16_t OnProgress(void *, int16_t) { return 0; }
void OnName(void *, int32_t, const char *name, int16_t) { g_log->names.push_back(name); }
void OnUpdate(void *, int32_t, int16_t) {}
void OnUpdateL(void *, int32_t, int32_t, int32_t) {}
// The count is raised before the comparison, so exactly the stopAt-th check returns 1.
int16_t OnCheckStop(void *, int32_t) { return ++g_log->checks == g_log->stopAt ? 1 : 0; }

}  // namespace

TEST_F(TinTest, RefusedAndDegenerateInputs) {
  struct Case {
    const char *name;
    Points points;
    int16_t error;
    std::string count;  // %1
  };
  // 25543 carries the number of points given; in the last case the point with dummy Y is dropped,
  // so 25542 reports the 2 points left.
  const Case cases[] = {
      {"collinear", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, 25543, "4"},
      {"coincident", {{0, 0}, {0, 0}, {1, 1}}, 25543, "3"},
      {"same x (dx = 0)", {{5, 0}, {5, 1}, {5, 2}, {5, 7}}, 25543, "4"},
      {"same y (dy = 0)", {{0, 5}, {1, 5}, {3, 5}}, 25543, "3"},
      {"all one point", {{2, 2}, {2, 2}, {2, 2}}, 25543, "3"},
      {"dummy Y leaves two", {{0, 0}, {1, kDummy}, {0, 1}}, 25542, "2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ClearErr_AP(ap_);
    EXPECT_EQ(Network(c.points), nullptr);
    EXPECT_EQ(LastError(), c.error);
    EXPECT_EQ(LastParm("%1"), c.count);
  }
}

// Unlike creation, which drops dummy points, sCalc_TIN refuses dummy, NaN and infinite
// coordinates, and with fewer than three nodes it leaves the triangle list empty.
TEST_F(TinTest, CalcRefusesDummiesNonFiniteAndTooFewNodes) {
  struct Case {
    const char *name;
    std::vector<double> x, y;
    int16_t error;
  };
  const double nan = std::nan(""), inf = INFINITY;
  const Case cases[] = {
      {"dummy X", {0, kDummy, 1}, {0, 1, 1}, 25534},
      {"dummy Y", {0, 1, 1}, {0, 1, kDummy}, 25534},
      {"NaN X", {0, nan, 1, 2}, {0, 1, 1, 0}, 25534},
      {"infinite Y", {0, 1, 1, 2}, {0, 1, -inf, 0}, 25534},
      {"two nodes", {0, 1}, {0, 1}, 25532},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TIN *tin = hCreatEmpty_TIN(ap_);
    ASSERT_NE(tin, nullptr);
    EXPECT_EQ(fIsEmpty_TIN(tin), 1);
    EXPECT_EQ(tin->xmin, kDummy);
    ASSERT_EQ(SetLn_VV(tin->x, static_cast<int32_t>(c.x.size())), 0);
    ASSERT_EQ(SetLn_VV(tin->y, static_cast<int32_t>(c.y.size())), 0);
    ASSERT_EQ(Setr_VV(tin->x, 0, Len_VV(tin->x), c.x.data(), kDouble_GS), 0);
    ASSERT_EQ(Setr_VV(tin->y, 0, Len_VV(tin->y), c.y.data(), kDouble_GS), 0);
    ClearErr_AP(ap_);
    EXPECT_EQ(sCalc_TIN(tin), 1);
    EXPECT_EQ(LastError(), c.error);
    EXPECT_EQ(Len_VV(tin->triangles), 0);
    Destr_TIN(tin);
  }
}

TEST_F(TinTest, OneTriangle) {
  TIN *tin = Network({{0, 0}, {1, 0}, {0, 1}});
  ASSERT_NE(tin, nullptr);
  // The one triangle starts at its smallest node and runs clockwise: 0, 2, 1, with no neighbours.
  EXPECT_EQ(Records(tin), (std::vector<std::array<int32_t, 6>>{{0, 2, 1, -1, -1, -1}}));
  // Node 0 joins 2 and 1, node 1 joins 0 and 2, node 2 joins 1 and 0, in runs of two from starts
  // 0, 2, 4.
  EXPECT_EQ(Longs(tin->joins), (std::vector<int32_t>{2, 1, 0, 2, 1, 0}));
  EXPECT_EQ(Longs(tin->joinStarts), (std::vector<int32_t>{0, 2, 4}));
  EXPECT_EQ(Longs(tin->joinCounts), (std::vector<int32_t>{2, 2, 2}));
  std::vector<int8_t> flags(Len_VV(tin->joinFlags));
  ASSERT_EQ(Getr_VV(tin->joinFlags, 0, 6, flags.data(), kChar_GS), 0);
  // All three edges lie on the hull, so each of the six join entries has flag 1.
  EXPECT_EQ(flags, std::vector<int8_t>(6, 1));
  EXPECT_EQ(Boundary(tin), (Points{{0, 1}, {1, 0}, {0, 0}}));
  EXPECT_EQ(Len_VV(tin->voronoi), 0);  // every Voronoi edge runs to infinity
  EXPECT_EQ(lNodes_TIN(tin), 3);
  EXPECT_EQ(fIsZValued_TIN(tin), 0);
  EXPECT_EQ(tin->xmin, 0.0);
  EXPECT_EQ(tin->xmax, 1.0);
  EXPECT_EQ(tin->ymax, 1.0);
  Destr_TIN(tin);
}

TEST_F(TinTest, TwoTrianglesShareAnEdge) {
  // Node 0 (0,0) and node 1 (4,0) form the shared edge; node 2 lies above it and node 3 below.
  const Points points{{0, 0}, {4, 0}, {2, 3}, {2, -3}};
  TIN *tin = Network(points);
  ASSERT_NE(tin, nullptr);
  std::vector<TIN_TRIANGLE> t = Triangles(tin);
  ASSERT_EQ(t.size(), 2u);
  CheckInvariants(points, t);
  // Each names the other opposite its unshared node.
  for (int i = 0; i < 2; ++i) {
    int links = 0;
    for (int k = 0; k < 3; ++k) {
      if (t[i].neighbour[k] == 1 - i) {
        ++links;
        // The neighbour sits in the slot of the node opposite the shared edge, which is node 2 or
        // 3.
        EXPECT_TRUE(t[i].node[k] == 2 || t[i].node[k] == 3);
      }
    }
    EXPECT_EQ(links, 1);
  }
  // The shared join 0-1 is inner, the four others are on the boundary.
  std::vector<int32_t> joins = Longs(tin->joins), starts = Longs(tin->joinStarts), counts = Longs(tin->joinCounts);
  std::vector<int8_t> flags(Len_VV(tin->joinFlags));
  ASSERT_EQ(Getr_VV(tin->joinFlags, 0, Len_VV(tin->joinFlags), flags.data(), kChar_GS), 0);
  // Five edges, each listed from both ends, give 10 entries.
  EXPECT_EQ(joins.size(), 10u);
  for (int32_t node = 0; node < 4; ++node) {
    for (int32_t j = starts[node]; j < starts[node] + counts[node]; ++j) {
      const bool inner = (node == 0 && joins[j] == 1) || (node == 1 && joins[j] == 0);
      EXPECT_EQ(flags[j], inner ? 0 : 1) << node << "-" << joins[j];
    }
  }
  EXPECT_EQ(Boundary(tin).size(), 4u);
  EXPECT_EQ(Voronoi(tin).size(), 1u);  // the one finite Voronoi edge
  Destr_TIN(tin);
}

TEST_F(TinTest, DuplicateNodeIsLeftOut) {
  Points points = Random(50, 3);
  points.push_back(points[10]);
  TIN *tin = Network(points);
  ASSERT_NE(tin, nullptr);
  std::set<int32_t> used;
  for (const TIN_TRIANGLE &t : Triangles(tin)) used.insert(t.node, t.node + 3);
  EXPECT_TRUE(used.count(10));
  // The repeat of point 10 is added as node 50; only the first of the two is used.
  EXPECT_FALSE(used.count(50));
  Destr_TIN(tin);
}

TEST_F(TinTest, PointQueries) {
  const Points points{{0, 0}, {4, 0}, {2, 3}, {2, -3}};
  TIN *tin = Network(points);
  ASSERT_NE(tin, nullptr);
  std::vector<TIN_TRIANGLE> t = Triangles(tin);
  struct Case {
    const char *name;
    double x, y;
    int32_t start;
    int32_t expect;  // -2: either triangle
  };
  // The start value is a hint triangle; the "at a node" case starts from 5, past the two
  // triangles, and the search must still succeed.
  const Case cases[] = {
      {"outside the range", 5, 0, 0, -1},
      {"in the range, outside the hull", 3.9, 2.9, 0, -1},
      {"inside the upper triangle from the lower", 2, 1, -1, -2},
      {"on the shared edge", 1.5, 0, 1, 1},
      {"on the shared edge from the other", 1.5, 0, 0, 0},
      {"at a node", 2, 3, 5, -2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int32_t tri = c.start;
    ASSERT_EQ(sLocateTriangleTIN(tin, c.x, c.y, &tri), 0);
    if (c.expect == -2) {
      ASSERT_GE(tri, 0);
      double a = 0;
      // The point is inside or on the located triangle.
      for (int k = 0; k < 3; ++k) {
        const auto &[xa, ya] = points[t[tri].node[(k + 1) % 3]];
        const auto &[xb, yb] = points[t[tri].node[(k + 2) % 3]];
        // For clockwise triangles a point inside or on the triangle gives a cross product of at
        // most 0 for each edge.
        a = std::max(a, (xa - c.x) * (yb - c.y) - (ya - c.y) * (xb - c.x));
      }
      EXPECT_LE(a, 0.0);
    } else {
      // On the shared edge the search keeps the triangle it started from, 1 or 0.
      EXPECT_EQ(tri, c.expect);
    }
  }
  int32_t edge = -1;
  int32_t lower = 0;
  EXPECT_EQ(bOnEdgeTIN(tin, 1.5, 0, lower, &edge), 1);
  // The edge index k names the nodes at k+1 and k+2; a sum of 1 means nodes 0 and 1.
  EXPECT_EQ(t[lower].node[(edge + 1) % 3] + t[lower].node[(edge + 2) % 3], 1);  // the edge 0-1
  EXPECT_EQ(bOnEdgeTIN(tin, 2, 1, 0, &edge) + bOnEdgeTIN(tin, 2, 1, 1, &edge), 0);

  double cx, cy;
  // The collinear points have no circumcircle, so the call returns 0 and sets both outputs to
  // kDummy.
  EXPECT_EQ(fCircumcentreTIN(0, 0, 1, 1, 2, 2, &cx, &cy), 0);
  EXPECT_EQ(cx, kDummy);
  EXPECT_EQ(cy, kDummy);
  // The circumcentre of a right triangle is the midpoint of its hypotenuse, (2,0)-(0,2), which is
  // (1,1).
  EXPECT_EQ(fCircumcenterTIN(0, 0, 2, 0, 0, 2, &cx, &cy), 1);
  EXPECT_DOUBLE_EQ(cx, 1.0);
  EXPECT_DOUBLE_EQ(cy, 1.0);
  // Three equal points give that point as incentre, and the call still returns 1.
  EXPECT_EQ(fIncentreTIN(4, 4, 4, 4, 4, 4, &cx, &cy), 1);
  EXPECT_EQ(cx, 4.0);
  EXPECT_EQ(cy, 4.0);
  // Right triangle 3-4-5: inradius 1.
  EXPECT_EQ(fIncenterTIN(0, 0, 3, 0, 0, 4, &cx, &cy), 1);
  // (3 + 4 - 5) / 2 = 1, so the incentre lies one unit from each leg.
  EXPECT_DOUBLE_EQ(cx, 1.0);
  EXPECT_DOUBLE_EQ(cy, 1.0);
  Destr_TIN(tin);
}

TEST_F(TinTest, ProgressStagesAndCancel) {
  ProgressLog log;
  g_log = &log;
  SetProg_AP(ap_, nullptr, OnProgress, OnName, OnUpdate, OnUpdateL, OnCheckStop, nullptr, nullptr, nullptr);
  const Points points = Random(2000, 11);
  TIN *tin = Network(points);
  ASSERT_NE(tin, nullptr);
  const std::vector<std::string> stages{"Finding Joins",          "Finding Joins",
                                        "Reordering Nodes",       "Computing Adjacencies I",
                                        "Computing Adjacencies II", "Computing Adjacencies III",
                                        "Sorting Joins",          "Adding Joins to TIN",
                                        "Locating Convex Hull",   "Cleaning up"};
  EXPECT_EQ(log.names, stages);
  // The number of checks in a full run sets the cancel points: the first, the middle and the last.
  const int checks = log.checks;
  Destr_TIN(tin);
  // A cancel at any check of any stage: no network, no record of its own,
  // nothing left behind (the leak checker sees the rest).
  for (int stopAt : {1, checks / 2, checks}) {
    SCOPED_TRACE(stopAt);
    log = ProgressLog();
    log.stopAt = stopAt;
    ClearErr_AP(ap_);
    EXPECT_EQ(Network(points), nullptr);
    // A cancel leaves no error, yet the run still ends in the cleanup stage.
    EXPECT_EQ(LastError(), 0);
    EXPECT_EQ(log.names.back(), "Cleaning up");
  }
  // Clearing the callbacks and the global pointer keeps later tests from calling into a dead log.
  SetProg_AP(ap_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  g_log = nullptr;
}

// Nodes go back on their free lists once nothing points at them: a
// half-edge that left the beach line outside every hash slot, a vertex
// whose edges are all finished.  The blocks held then follow the beach
// line, not the number of events: with 10^5 sites one block per node class
// and one site block (without the recycling, eight blocks, and 60 rather
// than 9 with 10^6 sites).
namespace {
// The count is taken from the update call that starts the cleanup stage, whose total is the number
// of blocks held.
struct BlockLog {
  bool cleaning = false;
  int32_t blocks = -1;
};
BlockLog *g_blocks = nullptr;
void OnBlockName(void *, int32_t, const char *name, int16_t) { g_blocks->cleaning = std::string(name) == "Cleaning up"; }
void OnBlockUpdateL(void *, int32_t, int32_t done, int32_t total) {
  if (g_blocks->cleaning && done == 0) g_blocks->blocks = total;
}
}  // namespace

TEST_F(TinTest, SweepMemoryFollowsTheBeachLine) {
  BlockLog log;
  g_blocks = &log;
  SetProg_AP(ap_, nullptr, OnProgress, OnBlockName, OnUpdate, OnBlockUpdateL, nullptr, nullptr, nullptr, nullptr);
  TIN *tin = Network(Random(100000, 7));
  SetProg_AP(ap_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  g_blocks = nullptr;
  ASSERT_NE(tin, nullptr);
  // Euler's formula gives 2n - 2 - h triangles, 199998 - h for 100000 sites, so more than 199000
  // means a full triangulation.
  EXPECT_GT(Len_VV(tin->triangles), 199000);
  EXPECT_EQ(log.blocks, 4);
  Destr_TIN(tin);
}

// The qhull programs' Delaunay triangles, hull and finite Voronoi ridges of
// the points.
namespace {

// The input is the count, the point lines, then our triangles; the script prints the triangle
// count with the triangles found only by ours and only by qdelaunay, the qconvex hull nodes, and
// each finite Voronoi ridge, skipping ridges at vertex 0, qvoronoi's vertex at infinity.
const char *kQhullScript = R"PY(
import subprocess, sys
lines = open(sys.argv[1]).read().split('\n')
n = int(lines[0])
pts = lines[1:1 + n]
ours = set(tuple(sorted(map(int, l.split()))) for l in lines[1 + n:] if l.strip())
data = '2\n%d\n%s\n' % (n, '\n'.join(pts))
def run(*args):
    return subprocess.run(list(args), input=data, capture_output=True, text=True, check=True).stdout.split('\n')
tri = run('qdelaunay', 'Qt', 'i')
theirs = set(tuple(sorted(map(int, l.split()))) for l in tri[1:] if l.strip())
print('T', len(theirs), len(ours - theirs), len(theirs - ours))
hull = run('qconvex', 'Fx')
print('H', ' '.join(l.strip() for l in hull[1:] if l.strip()))
vo = run('qvoronoi', 'o')
nv = int(vo[1].split()[0])
verts = [tuple(float(c) for c in vo[2 + i].split()) for i in range(nv)]
for line in run('qvoronoi', 'Fv')[1:]:
    f = line.split()
    if f and int(f[0]) == 4 and int(f[3]) != 0 and int(f[4]) != 0:
        a, b = verts[int(f[3])], verts[int(f[4])]
        print('v %.17g %.17g %.17g %.17g' % (a[0], a[1], b[0], b[1]))
)PY";

using Edge4 = std::array<double, 4>;
// Puts the lexicographically smaller endpoint first, so an edge matches whichever way each side
// ran it.
Edge4 Canonical(Edge4 e) {
  if (std::make_pair(e[2], e[3]) < std::make_pair(e[0], e[1])) return {e[2], e[3], e[0], e[1]};
  return e;
}

}  // namespace

struct SeededCase {
  int n;
  double dx, dy;
  bool clustered;
};

class TinQhullTest : public TinTest, public testing::WithParamInterface<SeededCase> {};

// 200000 points fill two site blocks (174762 sites each).
INSTANTIATE_TEST_SUITE_P(Seeded, TinQhullTest,
                         testing::Values(SeededCase{10000, 0, 0, false}, SeededCase{10000, 5e5, 5e6, false},
                                         SeededCase{10000, 0, 0, true}, SeededCase{200000, 0, 0, false},
                                         SeededCase{200000, 5e5, 5e6, false}));

TEST_P(TinQhullTest, MatchesQhull) {
  {
    const SeededCase &c = GetParam();
    SCOPED_TRACE(testing::Message() << c.n << " at " << c.dx << "," << c.dy << (c.clustered ? " clustered" : ""));
    const Points points = Random(c.n, 20240 + c.n, c.dx, c.dy, c.clustered);
    TIN *tin = Network(points);
    ASSERT_NE(tin, nullptr);
    std::vector<TIN_TRIANGLE> triangles = Triangles(tin);
    CheckInvariants(points, triangles);

    // qhull works in the frame of the offset: the subtraction is exact, so
    // it sees the same geometry, without the large coordinates that its
    // precision checks refuse.
    Points local;
    for (const auto &[x, y] : points) local.emplace_back(x - c.dx, y - c.dy);
    if (c.n > 50000) {
      // Too large for qhull within a case's time: every inner edge is
      // locally Delaunay (which makes the whole triangulation Delaunay),
      // and the counts obey Euler's formula for the hull found.
      CheckLocallyDelaunay(local, triangles);
      const size_t h = Boundary(tin).size();
      // With one triangle n = 3 and h = 3, so 2*3 - 2 - 3 = 1.
      EXPECT_EQ(triangles.size(), 2 * points.size() - 2 - h);
      Destr_TIN(tin);
      return;
    }
    std::string input = std::to_string(local.size()) + "\n" + Text(local);
    char line[48];
    for (const TIN_TRIANGLE &t : triangles) {
      std::snprintf(line, sizeof line, "%d %d %d\n", t.node[0], t.node[1], t.node[2]);
      input += line;
    }
    std::istringstream reference(oracle::RunPython(kQhullScript, input));
    std::set<int32_t> hull;
    std::vector<Edge4> ridges;
    // The mismatch counts start at 1, so a reply with no T line fails.
    size_t count = 0, onlyOurs = 1, onlyTheirs = 1;
    std::string tag;
    while (reference >> tag) {
      if (tag == "T") {
        reference >> count >> onlyOurs >> onlyTheirs;
      } else if (tag == "H") {
        std::string rest;
        std::getline(reference, rest);
        std::istringstream in(rest);
        int32_t node;
        while (in >> node) hull.insert(node);
      } else if (tag == "v") {
        Edge4 e;
        reference >> e[0] >> e[1] >> e[2] >> e[3];
        // The ridges are moved back by the offset to compare with ours in the original frame.
        ridges.push_back(Canonical({e[0] + c.dx, e[1] + c.dy, e[2] + c.dx, e[3] + c.dy}));
      }
    }
    EXPECT_EQ(count, triangles.size());
    EXPECT_EQ(onlyOurs, 0u);
    EXPECT_EQ(onlyTheirs, 0u);

    std::set<int32_t> boundary;
    std::map<std::pair<double, double>, int32_t> index;
    for (size_t i = 0; i < points.size(); ++i) index[points[i]] = static_cast<int32_t>(i);
    // at() throws if a boundary point is not one of the input points.
    for (const auto &p : Boundary(tin)) boundary.insert(index.at(p));
    EXPECT_TRUE(boundary == hull) << boundary.size() << " boundary nodes, qhull " << hull.size();

    std::vector<Edge4> edges;
    for (const TIN_VORONOI &v : Voronoi(tin)) edges.push_back(Canonical({v.x1, v.y1, v.x2, v.y2}));
    // The lengths must match before the sorted edges are paired by index.
    ASSERT_EQ(edges.size(), ridges.size());
    std::sort(edges.begin(), edges.end());
    std::sort(ridges.begin(), ridges.end());
    int mismatches = 0;
    for (size_t i = 0; i < edges.size(); ++i)
      for (int k = 0; k < 4; ++k) {
        // The tolerance grows with the offset: at 5e6 a coordinate may differ by 5e-3.
        const double scale = std::max({1.0, std::fabs(ridges[i][k]), std::fabs(c.dx), std::fabs(c.dy)});
        if (std::fabs(edges[i][k] - ridges[i][k]) > 1e-9 * scale) ++mismatches;
      }
    EXPECT_EQ(mismatches, 0);
    Destr_TIN(tin);
  }
}

TEST_F(TinTest, BoundaryWalkWithNoWayOnFails) {
  TIN *tin = Network({{0, 0}, {1, 0}, {0, 1}});
  ASSERT_NE(tin, nullptr);
  // Node 1's join to node 0 no longer on the boundary: the walk 2 -> 1
  // finds no way on.
  const int8_t inner = 0;
  // Entry 2 is the first of node 1's run (start 2), its join to node 0.
  ASSERT_EQ(SetE_VV(tin->joinFlags, 2, &inner), 0);
  ClearErr_AP(ap_);
  EXPECT_EQ(sFindConvexHullTIN(tin), 1);
  EXPECT_EQ(LastError(), 25546);
  // The error names node 1, where the walk found no boundary join to follow.
  EXPECT_EQ(LastParm("%1"), "1");
  EXPECT_EQ(Boundary(tin), (Points{{0, 1}, {1, 0}, {0, 0}}));  // the polygon as it was
  Destr_TIN(tin);
}
