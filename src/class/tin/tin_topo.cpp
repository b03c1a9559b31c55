// Topology of a triangulated network, derived from its triangle records
// alone: the neighbour across every edge, the joins of every node with
// their boundary flags, and the boundary polygon; then the point queries
// that walk it.
#include <algorithm>
#include <cmath>
#include <vector>

#include "ap/ap.h"
#include "ply/ply.h"
#include "sys/sys.h"
#include "tin/tin.h"
#include "tin_local.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vvv.h"

namespace {

using tin_local::Progress;
// Both outputs of fCircumcentreTIN get this value when it returns 0, so a caller that ignores the
// status still sees a far-off point rather than a division by zero.
constexpr double kDummy = -1.0e32;

// Triangles ahead of the one at hand whose nodes' records are asked for
// early: the triangles come in sweep order and their nodes in input order,
// so each node record is a cache miss that the prefetch overlaps.
constexpr int32_t kAhead = 16;

// Asks for the records of triangle i's nodes (nodes out of range, which the
// stages refuse when they reach them, are passed over).
template <typename Record>
void PrefetchNodes(const std::vector<TIN_TRIANGLE> &triangles, int32_t i, const std::vector<Record> &records) {
  // Near the end of the list there is no triangle kAhead places on, so nothing is asked for.
  if (i >= static_cast<int32_t>(triangles.size())) return;
  for (int32_t node : triangles[static_cast<size_t>(i)].node)
    if (static_cast<uint32_t>(node) < records.size()) __builtin_prefetch(records.data() + node, 1);
}

}  // namespace

// Fills each triangle's neighbour[k] with the triangle across the edge opposite its node k, or -1
// when no triangle shares that edge. It reads every triangle, runs three passes and writes them
// all back. It returns 1 when the read or write fails or when progress.Step asks it to stop, and 0
// otherwise.
int16_t sFindAdjacenciesTIN(TIN *tin) {
  TRACE_FRAME();
  AssertTag_SYS(tin, kTag_TIN);
  Progress progress(tin->ap, TraceFrame::lTop() - 1);
  std::vector<TIN_TRIANGLE> triangles;
  if (tin_local::ReadAll(tin->triangles, triangles)) return 1;
  const int32_t t = static_cast<int32_t>(triangles.size());
  const int32_t n = Len_VV(tin->x);
  // Every edge is an entry of its smaller node: counted, then placed by a
  // prefix sum, then paired among the node's own entries.  Nodes are met in
  // the order of the triangles, which is not theirs: what belongs to one
  // node or one entry sits together, one cache line per visit.
  struct Place {
    int32_t start, fill;
  };
  struct Entry {
    int32_t other, owner, slot;
  };
  std::vector<Place> place(static_cast<size_t>(n), Place{0, 0});
  progress.Stage("Computing Adjacencies I", t);
  for (int32_t i = 0; i < t; ++i) {
    if (progress.Step(i)) return 1;
    TIN_TRIANGLE &tr = triangles[i];
    const int32_t a = tr.node[0], b = tr.node[1], c = tr.node[2];
    // Each triangle must list its smallest node first. Then edges a-b and a-c belong to a, and
    // edge b-c belongs to the smaller of b and c.
    Assert_SYS(a >= 0 && a < b && a < c && b < n && c < n);
    PrefetchNodes(triangles, i + kAhead, place);
    // Triangle (2,5,3) adds two entries to node 2 (edges 2-5 and 2-3) and one to node 3 (edge
    // 3-5); the sum of all fills is 3t.
    place[a].fill += 2;
    place[std::min(b, c)].fill += 1;
    // Reset here so that any edge that finds no partner in pass III stays -1.
    tr.neighbour[0] = tr.neighbour[1] = tr.neighbour[2] = -1;
  }
  // Prefix sum: fills 2,0,3 give starts 0,2,2 and a total of 5. Each fill is reset so pass II can
  // reuse it as the count of entries placed so far.
  int64_t total = 0;
  for (Place &p : place) {
    p.start = static_cast<int32_t>(total);
    total += p.fill;
    p.fill = 0;
  }
  std::vector<Entry> entries(static_cast<size_t>(total));
  // slot is the neighbour index that the edge fills, which is the index of the node opposite it:
  // a-b is opposite c (2), a-c is opposite b (1), b-c is opposite a (0).
  auto append = [&](int32_t node, int32_t far, int32_t s, int32_t tri) {
    Place &p = place[node];
    entries[static_cast<size_t>(p.start + p.fill++)] = {far, tri, s};
  };
  progress.Stage("Computing Adjacencies II", t);
  for (int32_t i = 0; i < t; ++i) {
    if (progress.Step(i)) return 1;
    const TIN_TRIANGLE &tr = triangles[i];
    const int32_t a = tr.node[0], b = tr.node[1], c = tr.node[2];
    PrefetchNodes(triangles, i + kAhead, place);
    // The entry addresses need this triangle's place records, which were asked for kAhead/2
    // triangles ago. Looking only half as far ahead lets those records arrive before they are
    // read.
    if (i + kAhead / 2 < t) {
      const TIN_TRIANGLE &ahead = triangles[static_cast<size_t>(i + kAhead / 2)];
      const int32_t low = std::min(ahead.node[1], ahead.node[2]);
      __builtin_prefetch(&entries[static_cast<size_t>(place[ahead.node[0]].start + place[ahead.node[0]].fill)], 1);
      __builtin_prefetch(&entries[static_cast<size_t>(place[low].start + place[low].fill)], 1);
    }
    append(a, b, 2, i);
    append(a, c, 1, i);
    append(std::min(b, c), std::max(b, c), 0, i);
  }
  progress.Stage("Computing Adjacencies III", n);
  // Two entries of one node with the same far node are one edge seen from two triangles, and they
  // are paired. Each used entry is set to -1 so it pairs only once. If an edge has a third
  // triangle, that triangle keeps -1 across it.
  for (int32_t node = 0; node < n; ++node) {
    if (progress.Step(node)) return 1;
    Entry *first = entries.data() + place[node].start, *end = first + place[node].fill;
    for (Entry *j = first; j < end; ++j) {
      if (j->other == -1) continue;
      for (Entry *k = j + 1; k < end; ++k) {
        if (k->other != j->other) continue;
        triangles[j->owner].neighbour[j->slot] = k->owner;
        triangles[k->owner].neighbour[k->slot] = j->owner;
        j->other = k->other = -1;
        break;
      }
    }
  }
  progress.Done();
  return tin_local::WriteAll(tin->triangles, triangles.data(), t);
}

// For each node, builds the list of distinct nodes it shares an edge with, flagging those whose
// edge has no neighbour. It needs the neighbours that sFindAdjacenciesTIN writes. Its outputs are
// joinCounts, joinStarts, joins and joinFlags, where node i's joins are joins[starts[i] ..
// starts[i]+counts[i]).
int16_t sFindJoinsTIN(TIN *tin) {
  TRACE_FRAME();
  AssertTag_SYS(tin, kTag_TIN);
  Progress progress(tin->ap, TraceFrame::lTop() - 1);
  std::vector<TIN_TRIANGLE> triangles;
  if (tin_local::ReadAll(tin->triangles, triangles)) return 1;
  const int32_t t = static_cast<int32_t>(triangles.size());
  const int32_t n = Len_VV(tin->x);
  // A node's start and count sit together, and a join carries its boundary
  // flag in its top bit (node numbers are below 2^31) until the end: nodes
  // are met in the order of the triangles, so each visit costs a cache miss
  // per array it touches.
  struct Place {
    int32_t start, count;
  };
  constexpr uint32_t kBoundary = 0x80000000u;
  std::vector<Place> place(static_cast<size_t>(n), Place{0, 0});
  progress.Stage("Sorting Joins", t);
  for (int32_t i = 0; i < t; ++i) {
    if (progress.Step(i)) return 1;
    const TIN_TRIANGLE &tr = triangles[i];
    PrefetchNodes(triangles, i + kAhead, place);
    // An interior edge is seen from two triangles and adds 1 each time, while a boundary edge is
    // seen once and adds 2. So every edge adds 2 to each of its ends. A boundary node with a fan
    // of 3 triangles gets 4 + 4 = 8, which is 4 joins once halved.
    for (int k = 0; k < 3; ++k) {
      // The two edges at node k lie opposite nodes k+1 and k+2.
      place[tr.node[k]].count += (tr.neighbour[(k + 1) % 3] == -1 ? 2 : 1) + (tr.neighbour[(k + 2) % 3] == -1 ? 2 : 1);
    }
  }
  int64_t total = 0;
  for (Place &p : place) {
    // Halving gives the exact number of distinct joins, which is also the room reserved for the
    // node, provided no edge lies in more than two triangles.
    p.count /= 2;
    p.start = static_cast<int32_t>(total);
    total += p.count;
    p.count = 0;
  }
  std::vector<uint32_t> marked(static_cast<size_t>(total));
  progress.Stage("Adding Joins to TIN", t);
  for (int32_t i = 0; i < t; ++i) {
    if (progress.Step(i)) return 1;
    const TIN_TRIANGLE &tr = triangles[i];
    PrefetchNodes(triangles, i + kAhead, place);
    if (i + kAhead / 2 < t)
      for (int32_t node : triangles[static_cast<size_t>(i + kAhead / 2)].node)
        __builtin_prefetch(marked.data() + place[static_cast<size_t>(node)].start, 1);
    for (int k = 0; k < 3; ++k) {
      Place &p = place[tr.node[k]];
      // The edge from node k to node k+1 lies opposite node k+2, so its boundary flag is
      // neighbour[(k+2)%3]; likewise for node k+2 with neighbour[(k+1)%3].
      const auto candidates = {std::make_pair(tr.node[(k + 1) % 3], tr.neighbour[(k + 2) % 3] == -1),
                               std::make_pair(tr.node[(k + 2) % 3], tr.neighbour[(k + 1) % 3] == -1)};
      for (auto [join, boundary] : candidates) {
        uint32_t *first = marked.data() + p.start;
        const uint32_t *end = first + p.count;
        const uint32_t *at = first;
        while (at != end && (*at & ~kBoundary) != static_cast<uint32_t>(join)) ++at;
        // The join was already added from the other triangle of an interior edge. Both sides of
        // such an edge see a neighbour, so the flag already stored is the same.
        if (at != end) continue;
        first[p.count++] = static_cast<uint32_t>(join) | (boundary ? kBoundary : 0u);
      }
    }
  }
  progress.Done();
  // The triangles are released before the flag array is allocated, which lowers peak memory.
  triangles = {};
  std::vector<int8_t> flags(static_cast<size_t>(total));
  // The top bit becomes the flag (1 for boundary) and is cleared from the join number that is
  // written out.
  for (size_t j = 0; j < marked.size(); ++j) {
    flags[j] = static_cast<int8_t>(marked[j] >> 31);
    marked[j] &= ~kBoundary;
  }
  std::vector<int32_t> counts(static_cast<size_t>(n)), starts(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    counts[i] = place[i].count;
    starts[i] = place[i].start;
  }
  place = {};
  // The joins are written through a cast to int32_t, which needs the two types to be the same
  // size.
  static_assert(sizeof(uint32_t) == sizeof(int32_t));
  if (tin_local::WriteAll(tin->joinCounts, counts.data(), n) || tin_local::WriteAll(tin->joinStarts, starts.data(), n) ||
      tin_local::WriteAll(tin->joins, reinterpret_cast<const int32_t *>(marked.data()), static_cast<int32_t>(total)) ||
      tin_local::WriteAll(tin->joinFlags, flags.data(), static_cast<int32_t>(total)))
    return 1;
  return 0;
}

// Walks the network's outline from one end of a boundary edge. At each node it follows the first
// flagged join that does not lead back to the node it came from, and it stops on returning to the
// start. The nodes' coordinates are then loaded into tin->boundary, without the start repeated. It
// needs the join arrays from sFindJoinsTIN.
int16_t sFindConvexHullTIN(TIN *tin) {
  TRACE_FRAME();
  AssertTag_SYS(tin, kTag_TIN);
  const int32_t level = TraceFrame::lTop() - 1;
  ProgName_AP(tin->ap, level, "Locating Convex Hull", 2);
  std::vector<TIN_TRIANGLE> triangles;
  std::vector<int32_t> joins, counts, starts;
  std::vector<int8_t> flags;
  std::vector<double> x, y;
  if (tin_local::ReadAll(tin->triangles, triangles) || tin_local::ReadAll(tin->joins, joins) ||
      tin_local::ReadAll(tin->joinCounts, counts) || tin_local::ReadAll(tin->joinStarts, starts) ||
      tin_local::ReadAll(tin->joinFlags, flags) || tin_local::ReadAll(tin->x, x) || tin_local::ReadAll(tin->y, y))
    return 1;
  const int64_t t = static_cast<int64_t>(triangles.size());
  // Edge k lies opposite node k, so node (k+1)%3 is one of its two ends.
  int32_t startNode = -1;
  for (const TIN_TRIANGLE &tr : triangles) {
    for (int k = 0; k < 3 && startNode < 0; ++k)
      if (tr.neighbour[k] == -1) startNode = tr.node[(k + 1) % 3];
    if (startNode >= 0) break;
  }
  Assert_SYS(startNode >= 0);
  std::vector<double> px, py;
  int32_t previous = -1, current = startNode;
  do {
    // Past 3t gathered points the walk stops, and what was gathered so far is loaded.
    if (static_cast<int64_t>(px.size()) > 3 * t) break;
    px.push_back(x[current]);
    py.push_back(y[current]);
    int32_t nextNode = -1;
    // At a node where several boundary edges meet, the first flagged join in stored order is
    // taken.
    for (int32_t j = starts[current]; j < starts[current] + counts[current]; ++j) {
      if (flags[j] && joins[j] != previous) {
        nextNode = joins[j];
        break;
      }
    }
    if (nextNode < 0) {
      // No boundary join leads on: the triangles do not form one network.
      RegistErr_AP(tin->ap, 25546, "sFindConvexHullTIN");
      SetParmL_AP(tin->ap, "%1", current);
      return 1;
    }
    previous = current;
    current = nextNode;
  } while (current != startNode);
  AP *ap = tin->ap;
  // Temporary vectors that carry the points to sLoadVV_PLY; both are destroyed here whatever
  // status that call returns.
  VV *vx = hCreat_VV(ap, kDouble_GS, 0), *vy = hCreat_VV(ap, kDouble_GS, 0);
  int16_t status = 1;
  if (vx && vy && !tin_local::WriteAll(vx, px.data(), static_cast<int32_t>(px.size())) &&
      !tin_local::WriteAll(vy, py.data(), static_cast<int32_t>(py.size())))
    status = sLoadVV_PLY(tin->boundary, vx, vy);
  if (vx) Destr_VV(vx);
  if (vy) Destr_VV(vy);
  return status;
}

namespace {

const TIN_TRIANGLE &TriangleAt(TIN *tin, int32_t t) {
  return *static_cast<const TIN_TRIANGLE *>(pPtr_VVV(tin->triangleCursor, t));
}
double X(TIN *tin, int32_t node) { return *static_cast<const double *>(pPtr_VVV(tin->xCursor, node)); }
double Y(TIN *tin, int32_t node) { return *static_cast<const double *>(pPtr_VVV(tin->yCursor, node)); }

}  // namespace

// Finds the triangle holding (x, y) by walking from *triangle, or from triangle 0 when that hint
// is out of range. It returns 0 with -1 when the point is outside the extent, the network is
// empty, or the walk leaves the network. It returns 1 with an error registered when the walk runs
// too long.
int16_t sLocateTriangleTIN(TIN *tin, double x, double y, int32_t *triangle) {
  TRACE_FRAME();
  AssertTag_SYS(tin, kTag_TIN);
  Assert_SYS(triangle != nullptr);
  // Written in negated form, so a NaN coordinate also counts as outside.
  if (!(x >= tin->xmin && x <= tin->xmax && y >= tin->ymin && y <= tin->ymax)) {
    *triangle = -1;
    return 0;
  }
  const int32_t t = Len_VV(tin->triangles);
  if (t == 0) {
    *triangle = -1;
    return 0;
  }
  int32_t current = *triangle >= 0 && *triangle < t ? *triangle : 0;
  double steps = 0;
  for (;;) {
    TIN_TRIANGLE tr = TriangleAt(tin, current);
    int32_t across = -2;
    for (int k = 0; k < 3; ++k) {
      const int32_t a = tr.node[(k + 1) % 3], b = tr.node[(k + 2) % 3];
      // p1 - p2 is the cross product of (a - P) and (b - P). Its sign gives the side of edge k
      // that the point lies on, and a positive value sends the walk across that edge.
      const double p1 = (X(tin, a) - x) * (Y(tin, b) - y);
      const double p2 = (Y(tin, a) - y) * (X(tin, b) - x);
      int32_t edge;
      // When the cross product is zero the point is on the edge's line. It only counts as on the
      // edge when bOnEdgeTIN finds it inside the segment; otherwise the next edge is tried.
      if (p1 == p2 && bOnEdgeTIN(tin, x, y, current, &edge)) {
        *triangle = current;
        return 0;
      }
      if (p1 > p2) {
        across = k;
        break;
      }
    }
    // No edge has the point beyond it, so the point lies within this triangle.
    if (across == -2) {
      *triangle = current;
      return 0;
    }
    if (tr.neighbour[across] == -1) {
      *triangle = -1;
      return 0;
    }
    steps += 1;
    // For 100 triangles the walk gives up after 110 moves and reports the point it was looking
    // for.
    if (steps > 1.1 * t) {
      RegistErr_AP(tin->ap, 25539, "sLocateTriangleTIN");
      SetParmR_AP(tin->ap, "%1", x);
      SetParmR_AP(tin->ap, "%2", y);
      return 1;
    }
    current = tr.neighbour[across];
  }
}

// Returns 1 and sets *edge to the first edge k (opposite node k) for which the point's distances
// to the two ends sum to under 1.00001 times the edge's length. For length 10 the sum must be
// below 10.0001. A point at a node passes for the first edge that touches that node.
int16_t bOnEdgeTIN(TIN *tin, double x, double y, int32_t triangle, int32_t *edge) {
  AssertTag_SYS(tin, kTag_TIN);
  Assert_SYS(triangle >= 0 && triangle < Len_VV(tin->triangles) && edge != nullptr);
  TIN_TRIANGLE tr = TriangleAt(tin, triangle);
  for (int k = 0; k < 3; ++k) {
    const int32_t a = tr.node[(k + 1) % 3], b = tr.node[(k + 2) % 3];
    const double xa = X(tin, a), ya = Y(tin, a), xb = X(tin, b), yb = Y(tin, b);
    const double length = std::hypot(xa - xb, ya - yb);
    const double d1 = std::hypot(xa - x, ya - y), d2 = std::hypot(xb - x, yb - y);
    if (d1 + d2 < 1.00001 * length) {
      *edge = k;
      return 1;
    }
  }
  return 0;
}

// Works relative to point 1, with d equal to twice the signed area. For (0,0),(2,0),(0,2): u2 = v2
// = 4, d = 4, r = 1/8, so the centre is (1,1). Collinear or repeated points give d = 0 and a
// result of 0.
int16_t fCircumcentreTIN(double x1, double y1, double x2, double y2, double x3, double y3, double *cx, double *cy) {
  const double ux = x2 - x1, uy = y2 - y1, vx = x3 - x1, vy = y3 - y1;
  const double u2 = ux * ux + uy * uy, v2 = vx * vx + vy * vy;
  const double d = ux * vy - uy * vx;
  if (d == 0.0) {
    *cx = *cy = kDummy;
    return 0;
  }
  const double r = 1.0 / (2.0 * d);
  *cx = x1 + (u2 * vy - v2 * uy) * r;
  *cy = y1 - (u2 * vx - v2 * ux) * r;
  return 1;
}

int16_t fCircumcenterTIN(double x1, double y1, double x2, double y2, double x3, double y3, double *cx, double *cy) {
  return fCircumcentreTIN(x1, y1, x2, y2, x3, y3, cx, cy);
}

// Weights each point by the length of the opposite side: c = |P2-P1|, a = |P3-P2|, b = |P3-P1|.
// For (0,0),(4,0),(0,3): c=4, a=5, b=3, s=12, which gives (1,1). The result is always 1.
int16_t fIncentreTIN(double x1, double y1, double x2, double y2, double x3, double y3, double *cx, double *cy) {
  const double ux = x2 - x1, uy = y2 - y1, vx = x3 - x1, vy = y3 - y1;
  const double c = std::hypot(ux, uy), a = std::hypot(vx - ux, vy - uy), b = std::hypot(vx, vy);
  const double s = a + b + c;
  // A sum of zero means all three points coincide, so point 1 is the answer.
  if (s == 0.0) {
    *cx = x1;
    *cy = y1;
    return 1;
  }
  *cx = x1 + (c * vx + b * ux) / s;
  *cy = y1 + (c * vy + b * uy) / s;
  return 1;
}

int16_t fIncenterTIN(double x1, double y1, double x2, double y2, double x3, double y3, double *cx, double *cy) {
  return fIncentreTIN(x1, y1, x2, y2, x3, y3, cx, cy);
}
