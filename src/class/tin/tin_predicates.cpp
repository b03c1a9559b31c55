// Exact geometric signs: a floating-point filter, then integers.
//
// The filter evaluates each polynomial on differences of the coordinates
// and, beside it, the same expression with every term taken by magnitude
// (its "size").  Each difference, product and sum rounds by at most half a
// unit in the last place, so the computed value differs from the true one
// by a small multiple of the unit roundoff times the size; the factors used
// below are several times the worst case of the expression they guard.
// Results inside the bound, and sizes that are not finite or so small that
// subnormal rounding would void the bound, go to the exact path.
//
// The exact path writes every input double as an integer times a common
// power of two (a double is a 53-bit integer times a power of two) and
// evaluates the polynomial on those integers.  Every polynomial here is
// homogeneous in the coordinate differences, so the common power of two
// does not change its sign.
#include "tin/tin_predicates.h"

#include <boost/multiprecision/cpp_int.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace tin_exact {
namespace {

using boost::multiprecision::cpp_int;

constexpr double kSmallest = 1e-280;

bool Usable(double size) { return std::isfinite(size) && size > kSmallest; }

int Sign(double v) { return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0); }

// The points' coordinates as integers over one power of two.
template <int N>
class Integers {
public:
  explicit Integers(const Point (&points)[N]) {
    int lowest = INT_MAX;
    for (const Point &p : points)
      for (double v : {p.x, p.y})
        if (v != 0.0) {
          int e;
          std::frexp(v, &e);
          lowest = std::min(lowest, e - 53);
        }
    for (int i = 0; i < N; ++i) {
      x[i] = Convert(points[i].x, lowest);
      y[i] = Convert(points[i].y, lowest);
    }
  }
  cpp_int x[N], y[N];

private:
  static cpp_int Convert(double v, int lowest) {
    if (v == 0.0) return 0;
    int e;
    const double f = std::frexp(std::fabs(v), &e);
    cpp_int out = static_cast<int64_t>(std::ldexp(f, 53));
    out <<= static_cast<unsigned>(e - 53 - lowest);
    return v < 0.0 ? cpp_int(-out) : out;
  }
};

int ExactOrient(Point a, Point b, Point c) {
  const Point p[3] = {a, b, c};
  const Integers<3> n(p);
  const cpp_int det = (n.x[1] - n.x[0]) * (n.y[2] - n.y[0]) - (n.y[1] - n.y[0]) * (n.x[2] - n.x[0]);
  return det.sign();
}

int ExactInCircle(Point a, Point b, Point c, Point d) {
  const Point p[4] = {a, b, c, d};
  const Integers<4> n(p);
  cpp_int m[3][3];
  for (int r = 0; r < 3; ++r) {
    m[r][0] = n.x[r] - n.x[3];
    m[r][1] = n.y[r] - n.y[3];
    m[r][2] = m[r][0] * m[r][0] + m[r][1] * m[r][1];
  }
  const cpp_int det = m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]) -
                      m[1][2] * (m[0][0] * m[2][1] - m[0][1] * m[2][0]) +
                      m[2][2] * (m[0][0] * m[1][1] - m[0][1] * m[1][0]);
  return det.sign();
}

// With p as the origin: (a1^2 + b1^2) b0 - (a0^2 + b0^2) b1.
int ExactHigherArc(Point p, Point s0, Point s1) {
  const Point q[3] = {p, s0, s1};
  const Integers<3> n(q);
  const cpp_int a0 = n.x[1] - n.x[0], b0 = n.y[1] - n.y[0];
  const cpp_int a1 = n.x[2] - n.x[0], b1 = n.y[2] - n.y[0];
  const cpp_int g = (a1 * a1 + b1 * b1) * b0 - (a0 * a0 + b0 * b0) * b1;
  return g.sign();
}

// With a as the origin, B = b - a, C = c - a, P = p - a, the centre is
// (ux, uy) / D with D = 2 (Bx Cy - By Cx) > 0, ux = Cy |B|^2 - By |C|^2,
// uy = Bx |C|^2 - Cx |B|^2, and the radius r = |(ux, uy)| / D.  With
// T = Py D - uy, p comes before the top when T < 0 or T^2 < ux^2 + uy^2.
int ExactAgainstCircleTop(Point p, Point a, Point b, Point c) {
  const Point q[4] = {p, a, b, c};
  const Integers<4> n(q);
  const cpp_int bx = n.x[2] - n.x[1], by = n.y[2] - n.y[1];
  const cpp_int cx = n.x[3] - n.x[1], cy = n.y[3] - n.y[1];
  const cpp_int px = n.x[0] - n.x[1], py = n.y[0] - n.y[1];
  const cpp_int lb = bx * bx + by * by, lc = cx * cx + cy * cy;
  const cpp_int d = 2 * (bx * cy - by * cx);
  const cpp_int ux = cy * lb - by * lc, uy = bx * lc - cx * lb;
  const cpp_int t = py * d - uy;
  if (t.sign() < 0) return -1;
  const cpp_int excess = t * t - ux * ux - uy * uy;
  const int beyond = excess.sign();
  if (beyond != 0) return beyond;
  const cpp_int along = px * d - ux;
  return along.sign();
}

}  // namespace

int Orient(Point a, Point b, Point c) {
  const double bx = b.x - a.x, by = b.y - a.y, cx = c.x - a.x, cy = c.y - a.y;
  const double l = bx * cy, r = by * cx;
  const double det = l - r, size = std::fabs(l) + std::fabs(r);
  if (Usable(size) && std::fabs(det) > 1e-15 * size) return Sign(det);
  if (size == 0.0 && std::isfinite(bx) && std::isfinite(by) && std::isfinite(cx) && std::isfinite(cy) &&
      ((bx == 0.0 && by == 0.0) || (cx == 0.0 && cy == 0.0)))
    return 0;  // two points coincide exactly
  return ExactOrient(a, b, c);
}

int InCircle(Point a, Point b, Point c, Point d) {
  const Point q[3] = {a, b, c};
  double m[3][3];
  for (int r = 0; r < 3; ++r) {
    m[r][0] = q[r].x - d.x;
    m[r][1] = q[r].y - d.y;
    m[r][2] = m[r][0] * m[r][0] + m[r][1] * m[r][1];
  }
  double det = 0.0, size = 0.0;
  for (int r = 0; r < 3; ++r) {
    const int s = (r + 1) % 3, t = (r + 2) % 3;
    const double l = m[s][0] * m[t][1], k = m[s][1] * m[t][0];
    det += m[r][2] * (l - k);
    size += m[r][2] * (std::fabs(l) + std::fabs(k));
  }
  if (Usable(size) && std::fabs(det) > 1e-14 * size) return Sign(det);
  return ExactInCircle(a, b, c, d);
}

int HigherArc(Point p, Point s0, Point s1) {
  const double a0 = s0.x - p.x, b0 = s0.y - p.y, a1 = s1.x - p.x, b1 = s1.y - p.y;
  const double l = (a1 * a1 + b1 * b1) * b0, r = (a0 * a0 + b0 * b0) * b1;
  const double g = l - r, size = std::fabs(l) + std::fabs(r);
  if (Usable(size) && std::fabs(g) > 2e-15 * size) return Sign(g);
  return ExactHigherArc(p, s0, s1);
}

int AgainstCircleTop(Point p, Point a, Point b, Point c) {
  const double bx = b.x - a.x, by = b.y - a.y, cx = c.x - a.x, cy = c.y - a.y;
  const double py = p.y - a.y;
  const double lb = bx * bx + by * by, lc = cx * cx + cy * cy;
  const double d = 2.0 * (bx * cy - by * cx), dSize = 2.0 * (std::fabs(bx * cy) + std::fabs(by * cx));
  const double ux = cy * lb - by * lc, uxSize = std::fabs(cy) * lb + std::fabs(by) * lc;
  const double uy = bx * lc - cx * lb, uySize = std::fabs(bx) * lc + std::fabs(cx) * lb;
  const double t = py * d - uy, tSize = std::fabs(py) * dSize + uySize;
  const double q = t * t - ux * ux - uy * uy, qSize = tSize * tSize + uxSize * uxSize + uySize * uySize;
  if (Usable(qSize) && Usable(tSize)) {
    const bool qClear = std::fabs(q) > 1e-13 * qSize, tClear = std::fabs(t) > 1e-14 * tSize;
    // Inside the circle's height range, or below it: before the top.
    if ((qClear && q < 0.0) || (tClear && t < 0.0)) return -1;
    if (qClear && tClear) return 1;
  }
  return ExactAgainstCircleTop(p, a, b, c);
}

}  // namespace tin_exact
