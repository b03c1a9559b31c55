// Warps: the multipoint types.  An affine trend fitted to all control
// points, and networks of the displacements (output minus input) at the
// control points and at six boundary points around them.  Points inside
// the networks move by the natural-neighbour interpolation of the
// displacements, points outside follow the trend.  MULTIPOINT_Y moves Y
// only: its X network is empty.
//
// Both networks hold the same nodes in the same order: the usable control
// points first (ascending in X), then the six boundary points.  A warp read from outside is
// held to that before it is handed out.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "ap/ap.h"
#include "mp/mp.h"
#include "tin/tin.h"
#include "trace.h"
#include "vv/vv.h"
#include "warp/warp_local.h"

using namespace warp_local;

namespace {

constexpr int32_t kBoundaryPoints = 6;

// Double vectors made here and destroyed with the holder, on every path.
class Vectors {
public:
  explicit Vectors(AP *ap) : ap_(ap) {}
  ~Vectors() {
    for (VV *vv : made_) Destr_VV(vv);
  }
  Vectors(const Vectors &) = delete;
  Vectors &operator=(const Vectors &) = delete;
  // A vector holding the values, or null.
  VV *From(const double *values, int32_t n) {
    VV *vv = Make(n);
    if (vv && n > 0 && Setr_VV(vv, 0, n, values, kDouble_GS) != 0) return nullptr;
    return vv;
  }
  VV *Make(int32_t n) {
    VV *vv = hCreat_VV(ap_, kDouble_GS, n);
    if (vv) made_.push_back(vv);
    return vv;
  }

private:
  AP *ap_;
  std::vector<VV *> made_;
};

bool ReadValues(VV *vv, std::vector<double> &out) {
  out.resize(static_cast<size_t>(Len_VV(vv)));
  return out.empty() || Getr_VV(vv, 0, static_cast<int32_t>(out.size()), out.data(), kDouble_GS) == 0;
}

bool WriteValues(VV *vv, const std::vector<double> &values) {
  return values.empty() || Setr_VV(vv, 0, static_cast<int32_t>(values.size()), values.data(), kDouble_GS) == 0;
}

// The nodes of a network: coordinates and values in node order.
struct Nodes {
  std::vector<double> x, y, z;
};

bool ReadNodes(AP *ap, TIN *tin, Nodes &nodes) {
  Vectors vectors(ap);
  VV *x = vectors.Make(0), *y = vectors.Make(0), *z = vectors.Make(0);
  if (!x || !y || !z || sGetNodes_TIN(tin, x, y, z) != 0) return false;
  return ReadValues(x, nodes.x) && ReadValues(y, nodes.y) && ReadValues(z, nodes.z);
}

bool Usable(double v) { return v != kDummy && std::isfinite(v); }

void RefuseNetworks(AP *ap, const char *function) {
  RegistErr_AP(ap, 25301, function);
  SetParmS_AP(ap, "%1", "WARP");
}

}  // namespace

namespace warp_local {

bool SoundNetworks(WARP *warp) {
  TIN *xs = warp->xNetwork, *ys = warp->yNetwork;
  if (!xs || !ys) return false;
  // The Y network carries the control points and the boundary; every node
  // must have its displacement.
  const int32_t n = lNodes_TIN(ys);
  if (n <= kBoundaryPoints || fIsZValued_TIN(ys) == 0) return false;
  if (fIsEmpty_TIN(xs)) return true;
  if (lNodes_TIN(xs) != n || fIsZValued_TIN(xs) == 0) return false;
  Nodes a, b;
  if (!ReadNodes(warp->ap, xs, a) || !ReadNodes(warp->ap, ys, b)) return false;
  const size_t bytes = sizeof(double) * static_cast<size_t>(n);
  return std::memcmp(a.x.data(), b.x.data(), bytes) == 0 && std::memcmp(a.y.data(), b.y.data(), bytes) == 0;
}

int32_t TypeOfNetworks(WARP *warp) {
  return fIsEmpty_TIN(warp->xNetwork) ? warp_type::MULTIPOINT_Y : warp_type::MULTIPOINT;
}

void DestroyNetworks(WARP *warp) {
  if (warp->xNetwork) Destr_TIN(warp->xNetwork);
  if (warp->yNetwork) Destr_TIN(warp->yNetwork);
  warp->xNetwork = warp->yNetwork = nullptr;
}

int16_t NetworkPoints(WARP *warp, int32_t count, WARP_POINT *points) {
  if (count == 0) return 0;
  Nodes xs, ys;
  if (!ReadNodes(warp->ap, warp->yNetwork, ys)) return 1;
  const bool both = warp->Type == warp_type::MULTIPOINT;
  if (both && !ReadNodes(warp->ap, warp->xNetwork, xs)) return 1;
  const size_t have = both ? std::min(xs.x.size(), ys.x.size()) : ys.x.size();
  if (static_cast<size_t>(count) > have) {
    RefuseNetworks(warp->ap, "sGet_WARP");
    return 1;
  }
  for (int32_t k = 0; k < count; ++k) {
    const double x = ys.x[k], y = ys.y[k];
    points[k] = {x, y, both ? x + xs.z[k] : x, y + ys.z[k]};
  }
  return 0;
}

bool SameNetworks(WARP *a, WARP *b) {
  TIN *pairs[2][2] = {{a->xNetwork, b->xNetwork}, {a->yNetwork, b->yNetwork}};
  for (const auto &pair : pairs) {
    if (!pair[0] || !pair[1]) {
      if (pair[0] != pair[1]) return false;
      continue;
    }
    Nodes p, q;
    if (!ReadNodes(a->ap, pair[0], p) || !ReadNodes(b->ap, pair[1], q)) return false;
    const auto same = [](const std::vector<double> &u, const std::vector<double> &v) {
      return u.size() == v.size() && (u.empty() || std::memcmp(u.data(), v.data(), sizeof(double) * u.size()) == 0);
    };
    if (!same(p.x, q.x) || !same(p.y, q.y) || !same(p.z, q.z)) return false;
  }
  return true;
}

int16_t CopyNetworks(WARP *destination, WARP *source) {
  Assert_SYS(source->xNetwork != nullptr && source->yNetwork != nullptr);
  destination->xNetwork = hCreatEmpty_TIN(destination->ap);
  destination->yNetwork = hCreatEmpty_TIN(destination->ap);
  if (!destination->xNetwork || !destination->yNetwork) return 1;
  if (sCopy_TIN(destination->xNetwork, source->xNetwork) != 0) return 1;
  return sCopy_TIN(destination->yNetwork, source->yNetwork);
}

namespace {

int16_t Fit(WARP *warp, int32_t n, const WARP_POINT *given) {
  AP *ap = warp->ap;
  const bool yOnly = warp->Type == warp_type::MULTIPOINT_Y;
  // The points that take part: for MULTIPOINT_Y the output X is the input
  // X.  A point with a missing or non-finite coordinate is left out of the
  // trend and of both networks alike, so that the two networks keep the
  // same nodes.
  std::vector<WARP_POINT> points;
  points.reserve(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) {
    WARP_POINT p = given[k];
    if (yOnly) p.xo = p.xi;
    if (Usable(p.xi) && Usable(p.yi) && Usable(p.xo) && Usable(p.yo)) points.push_back(p);
  }
  const int32_t m = static_cast<int32_t>(points.size());
  // n points and six more fit a signed 32-bit count: n is far below the
  // memory a network of that many nodes would need.
  if (m < 3 || m > std::numeric_limits<int32_t>::max() - kBoundaryPoints) {
    RegistErr_AP(ap, 21761, "sInitWARP");
    return 1;
  }
  DestroyNetworks(warp);
  const int32_t count = m + kBoundaryPoints;
  const auto total = static_cast<size_t>(count);
  // The control points go into the networks in ascending input X: the
  // networks' interpolation recognises a point lying on a node by a scan
  // that assumes nodes ascending in X and stops at the first larger one,
  // and only a recognised node gives its own value, so that each control
  // point converts onto its output.  Equal X are ordered by the rest of
  // the point, so that the same points given in any order make the same
  // warp.
  std::vector<WARP_POINT> nodes = points;
  std::sort(nodes.begin(), nodes.end(), [](const WARP_POINT &a, const WARP_POINT &b) {
    const double left[4] = {a.xi, a.yi, a.xo, a.yo}, right[4] = {b.xi, b.yi, b.xo, b.yo};
    for (int i = 0; i < 4; ++i)
      if (left[i] != right[i]) return left[i] < right[i];
    // Equal values: a zero's sign still tells them apart.
    return std::memcmp(left, right, sizeof left) < 0;
  });
  std::vector<double> x(total), y(total), dx(total), dy(total);
  for (size_t k = 0; k < nodes.size(); ++k) {
    WARP_POINT &p = nodes[k];
    x[k] = p.xi;
    y[k] = p.yi;
    dx[k] = p.xo - p.xi;
    dy[k] = p.yo - p.yi;
    // The output as the networks give it back, which the sum restores
    // exactly only where input and output are of like size.
    p.xo = p.xi + dx[k];
    p.yo = p.yi + dy[k];
  }
  // The trend is fitted to the points in the networks' order and as the
  // networks hold them, the points the warp gives out and is written with:
  // a least-squares fit depends on the order of its sums in the last bits,
  // so a warp made from the points it gives out is the same warp.
  double bx[kBoundaryPoints], by[kBoundaryPoints];
  sCalcMPntBoundsWARP(warp, nodes.data(), m, bx, by);
  WARP *trend = hCreat_WARP(ap, warp_type::TRANS3, m, nodes.data());
  if (!trend) return 1;
  int16_t status = 0;
  for (int32_t i = 0; i < kBoundaryPoints; ++i) {
    double px = bx[i], py = by[i], pz = kDummy;
    if (sConvertXYZ_WARP(trend, &px, &py, &pz) != 0) status = 1;
    const size_t at = static_cast<size_t>(m + i);
    x[at] = bx[i];
    y[at] = by[i];
    dx[at] = px - bx[i];
    dy[at] = py - by[i];
  }
  const WARP_RECORD record = trend->record;
  Destr_WARP(trend);
  if (status != 0) return 1;
  // Coordinates so large that the boundary or a displacement overflows
  // make no network that could be stored and read again.
  for (size_t k = 0; k < total; ++k) {
    if (!Usable(x[k]) || !Usable(y[k]) || !Usable(dx[k]) || !Usable(dy[k])) {
      RegistErr_AP(ap, 21748, "sInitWARP");
      return 1;
    }
  }
  {
    Vectors vectors(ap);
    VV *vx = vectors.From(x.data(), count), *vy = vectors.From(y.data(), count);
    VV *vdy = vectors.From(dy.data(), count);
    VV *vdx = yOnly ? nullptr : vectors.From(dx.data(), count);
    if (!vx || !vy || !vdy || (!yOnly && !vdx)) return 1;
    warp->xNetwork = yOnly ? hCreatEmpty_TIN(ap) : hCreat_TIN(ap, vx, vy, vdx);
    if (!warp->xNetwork) return 1;
    warp->yNetwork = hCreat_TIN(ap, vx, vy, vdy);
    if (!warp->yNetwork) return 1;
  }
  // Every node must have reached both networks.
  if (lNodes_TIN(warp->yNetwork) != count || (!yOnly && lNodes_TIN(warp->xNetwork) != count)) {
    RegistErr_AP(ap, 21748, "sInitWARP");
    return 1;
  }
  // The trend's record: its coefficients, its first three stored points,
  // dummies elsewhere.
  warp->record = record;
  return 0;
}

}  // namespace

// A failed fit leaves no networks behind: a multipoint warp either has a
// sound pair or none.
int16_t FitMultipoint(WARP *warp, int32_t n, const WARP_POINT *points) {
  if (Fit(warp, n, points) == 0) return 0;
  DestroyNetworks(warp);
  return 1;
}

}  // namespace warp_local

namespace {

// The core of the multipoint conversion: the points are in x and y (n of
// them) and in the vectors vx, vy; the results go back into x and y.
int16_t Convert(WARP *warp, VV *vx, VV *vy, std::vector<double> &x, std::vector<double> &y) {
  const int32_t n = static_cast<int32_t>(x.size());
  Assert_SYS(warp->xNetwork != nullptr && warp->yNetwork != nullptr);
  Vectors vectors(warp->ap);
  VV *vdx = vectors.Make(n), *vdy = vectors.Make(n);
  if (!vdx || !vdy) return 1;
  std::vector<double> dx, dy;
  if (warp->Type == warp_type::MULTIPOINT) {
    if (sInterpVV_TIN(warp->xNetwork, 1, vx, vy, vdx) != 0 || !ReadValues(vdx, dx)) return 1;
  } else {
    dx.assign(static_cast<size_t>(n), 0.0);
  }
  if (sInterpVV_TIN(warp->yNetwork, 1, vx, vy, vdy) != 0 || !ReadValues(vdy, dy)) return 1;
  const WARP_RECORD &r = warp->record;
  for (int32_t i = 0; i < n; ++i) {
    const double u = x[i], v = y[i];
    if (u == kDummy || v == kDummy) continue;
    if (dx[i] == kDummy || dy[i] == kDummy) {
      x[i] = r.Xcoef[0] + r.Xcoef[1] * u + r.Xcoef[2] * v;
      y[i] = r.Ycoef[0] + r.Ycoef[1] * u + r.Ycoef[2] * v;
    } else {
      x[i] = u + dx[i];
      y[i] = v + dy[i];
    }
  }
  return 0;
}

}  // namespace

int16_t sConvertXYZMPntWARP(WARP *warp, double *x, double *y, int32_t n) {
  TRACE_FRAME();
  AssertWarp(warp);
  Assert_SYS(IsMultipoint(warp->Type) && n >= 0);
  Assert_SYS(n == 0 || (x != nullptr && y != nullptr));
  if (n == 0) return 0;
  std::vector<double> xs(x, x + n), ys(y, y + n);
  Vectors vectors(warp->ap);
  VV *vx = vectors.From(x, n), *vy = vectors.From(y, n);
  if (!vx || !vy || Convert(warp, vx, vy, xs, ys) != 0) return 1;
  std::memcpy(x, xs.data(), sizeof(double) * static_cast<size_t>(n));
  std::memcpy(y, ys.data(), sizeof(double) * static_cast<size_t>(n));
  return 0;
}

int16_t sConvertVVMPntWARP(WARP *warp, VV *x, VV *y) {
  TRACE_FRAME();
  AssertWarp(warp);
  Assert_SYS(IsMultipoint(warp->Type) && x != nullptr && y != nullptr);
  Assert_SYS(sEType_VV(x) == kDouble_GS && sEType_VV(y) == kDouble_GS && Len_VV(x) == Len_VV(y));
  if (Len_VV(x) == 0) return 0;
  std::vector<double> xs, ys;
  if (!ReadValues(x, xs) || !ReadValues(y, ys)) return 1;
  if (Convert(warp, x, y, xs, ys) != 0) return 1;
  return WriteValues(x, xs) && WriteValues(y, ys) ? 0 : 1;
}

int16_t sLoadMultiPoints_WARP(WARP *warp, int32_t *count, WARP_POINT **points) {
  TRACE_FRAME();
  AssertWarp(warp);
  Assert_SYS(IsMultipoint(warp->Type) && count != nullptr && points != nullptr);
  *count = 0;
  *points = nullptr;
  if (!SoundNetworks(warp) || (warp->Type == warp_type::MULTIPOINT && fIsEmpty_TIN(warp->xNetwork))) {
    RefuseNetworks(warp->ap, "sLoadMultiPoints_WARP");
    return 1;
  }
  const int32_t n = lNodes_TIN(warp->yNetwork) - kBoundaryPoints;
  if (n > std::numeric_limits<int32_t>::max() / static_cast<int32_t>(sizeof(WARP_POINT))) {
    RegistErr_AP(warp->ap, 12005, "sLoadMultiPoints_WARP");
    return 1;
  }
  auto *array = static_cast<WARP_POINT *>(IAlloc_MP(warp->pool, n * static_cast<int32_t>(sizeof(WARP_POINT)),
                                                     "sLoadMultiPoints_WARP", __FILE__, __LINE__, 0));
  if (!array) return 1;
  if (NetworkPoints(warp, n, array) != 0) {
    Free_MP(warp->pool, array);
    return 1;
  }
  *count = n;
  *points = array;
  return 0;
}
