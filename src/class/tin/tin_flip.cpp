// The last word on the sweep's triangles: every edge between two triangles
// is tested with the exact in-circle sign, and an edge whose far node lies
// strictly inside the circle of the triangle on its other side is flipped
// to the quad's other diagonal.  The sweep orders its circle events by
// rounded circle tops, so on nearly cocircular nodes (a grid moved by
// amounts near the rounding of its coordinates) it may close two events in
// the wrong order and leave such an edge; flipping every such edge until
// none is left makes the triangulation Delaunay (each flip lowers the
// triangulation's lifting onto the paraboloid, so the flips end).  A
// triangulation with no such edge is left exactly as it is, record for
// record.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "tin/tin.h"
#include "tin/tin_predicates.h"
#include "tin_local.h"

namespace {

// Triangles ahead of the one at hand whose nodes are asked for early: the
// triangles come in sweep order, their nodes in input order.
constexpr int32_t kAhead = 8;

class Flipper {
public:
  Flipper(std::vector<TIN_TRIANGLE> &triangles, const double *x, const double *y)
      : t_(triangles), x_(x), y_(y) {}

  // Tests the edge opposite node k of triangle i, and with it every edge
  // that flipping it puts next to a new triangle.  True when anything was
  // flipped.
  bool Settle(int32_t i, int k) {
    if (!Flip(i, k)) return false;
    while (!pending_.empty()) {
      const auto [ti, tk] = pending_.back();
      pending_.pop_back();
      Flip(ti, tk);
    }
    return true;
  }
  void Prefetch(int32_t i) const {
    if (i >= static_cast<int32_t>(t_.size())) return;
    for (int32_t node : t_[static_cast<size_t>(i)].node) {
      __builtin_prefetch(x_ + node);
      __builtin_prefetch(y_ + node);
    }
  }
  int64_t Flips() const { return flips_; }

private:
  tin_exact::Point At(int32_t node) const { return {x_[node], y_[node]}; }

  // Flips the edge opposite node k of triangle i when the node across it
  // lies strictly inside the triangle's circle; the triangles changed put
  // their edges on the pending list.  True when it flipped.
  bool Flip(int32_t i, int k) {
    TIN_TRIANGLE &ti = t_[static_cast<size_t>(i)];
    const int32_t j = ti.neighbour[k];
    if (j < 0) return false;
    TIN_TRIANGLE &tj = t_[static_cast<size_t>(j)];
    int m = 0;
    while (m < 3 && tj.neighbour[m] != i) ++m;
    if (m == 3) return false;
    // Triangle i is a, b, c clockwise, triangle j runs d, c, b over the
    // same edge the other way.
    const int32_t a = ti.node[k], b = ti.node[(k + 1) % 3], c = ti.node[(k + 2) % 3];
    const int32_t d = tj.node[m];
    if (tj.node[(m + 1) % 3] != c || tj.node[(m + 2) % 3] != b) return false;
    // In-circle signs are for counter-clockwise triangles: a, c, b.
    if (tin_exact::InCircle(At(a), At(c), At(b), At(d)) <= 0) return false;
    // The new triangles a, b, d and a, d, c must turn clockwise: the quad is
    // convex.  In a valid triangulation a node inside the circle makes it
    // so; anything else is left alone rather than made worse.
    if (tin_exact::Orient(At(a), At(b), At(d)) >= 0 || tin_exact::Orient(At(a), At(d), At(c)) >= 0) return false;
    const int32_t acrossCA = ti.neighbour[(k + 1) % 3], acrossAB = ti.neighbour[(k + 2) % 3];
    const int32_t acrossBD = tj.neighbour[(m + 1) % 3], acrossDC = tj.neighbour[(m + 2) % 3];
    Set(ti, {a, b, d}, {acrossBD, j, acrossAB});
    Set(tj, {a, d, c}, {acrossDC, acrossCA, i});
    Repoint(acrossBD, b, d, j, i);
    Repoint(acrossCA, c, a, i, j);
    for (int s = 0; s < 3; ++s) {
      pending_.emplace_back(i, s);
      pending_.emplace_back(j, s);
    }
    ++flips_;
    return true;
  }
  // Writes a triangle's nodes (clockwise) and the neighbours opposite them,
  // rotated so that the smallest node comes first.
  static void Set(TIN_TRIANGLE &t, const int32_t (&node)[3], const int32_t (&across)[3]) {
    int first = 0;
    if (node[1] < node[first]) first = 1;
    if (node[2] < node[first]) first = 2;
    for (int s = 0; s < 3; ++s) {
      t.node[s] = node[(first + s) % 3];
      t.neighbour[s] = across[(first + s) % 3];
    }
  }
  // The triangle across the edge u-v now has `to` there instead of `from`.
  void Repoint(int32_t triangle, int32_t u, int32_t v, int32_t from, int32_t to) {
    if (triangle < 0) return;
    TIN_TRIANGLE &t = t_[static_cast<size_t>(triangle)];
    for (int s = 0; s < 3; ++s)
      if (t.neighbour[s] == from && t.node[s] != u && t.node[s] != v) t.neighbour[s] = to;
  }

  std::vector<TIN_TRIANGLE> &t_;
  const double *x_, *y_;
  std::vector<std::pair<int32_t, int>> pending_;
  int64_t flips_ = 0;
};

}  // namespace

int16_t tin_local::FlipToDelaunay(TIN *tin, const std::vector<double> &x, const std::vector<double> &y) {
  std::vector<TIN_TRIANGLE> triangles;
  if (ReadAll(tin->triangles, triangles)) return 1;
  Flipper flipper(triangles, x.data(), y.data());
  const auto count = static_cast<int32_t>(triangles.size());
  for (int32_t i = 0; i < count; ++i) {
    flipper.Prefetch(i + kAhead);
    // Each inner edge once, from the triangle of the lower index.
    for (int k = 0; k < 3; ++k)
      if (triangles[static_cast<size_t>(i)].neighbour[k] > i) flipper.Settle(i, k);
  }
  if (flipper.Flips() == 0) return 0;
  return WriteAll(tin->triangles, triangles.data(), count);
}
