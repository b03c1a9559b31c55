// Values at arbitrary points from a Z-valued network: linear on the
// triangle that holds the point, the nearest node of that triangle, or
// natural-neighbour (Sibson) weights in Watson's signed-area form, computed
// from the circumcircles that hold the point.
#include <algorithm>
#include <cmath>
#include <vector>

#include "ap/ap.h"
#include "sys/sys.h"
#include "tin/tin.h"
#include "tin_local.h"
#include "trace.h"
#include "vv/vv.h"

namespace {

// Marks a point that has no value: input points with either coordinate equal to it are skipped,
// and every point that is skipped or gets a non-finite result is given it.
constexpr double kDummy = -1.0e32;

// Whole copies of the node coordinates, node values and triangles, read once for each call. They
// are indexed by node number and by triangle number.
struct Network {
  std::vector<double> x, y, z;
  std::vector<TIN_TRIANGLE> triangles;
};

// 1 with the error record when the triangle's nodes are collinear.
int16_t IsCircumtriangle(AP *ap, const Network &net, double x, double y, int32_t t, bool &inside) {
  // The radius is measured to node 0. "Inside" includes points exactly on the circle because the
  // test is <=. On failure, inside is left unchanged and the error names the three nodes.
  const TIN_TRIANGLE &tr = net.triangles[t];
  double cx, cy;
  if (!fCircumcenterTIN(net.x[tr.node[0]], net.y[tr.node[0]], net.x[tr.node[1]], net.y[tr.node[1]],
                        net.x[tr.node[2]], net.y[tr.node[2]], &cx, &cy)) {
    RegistErr_AP(ap, 25544, "sIsCircumtriangleTIN");
    SetParmL_AP(ap, "%1", tr.node[0]);
    SetParmL_AP(ap, "%2", tr.node[1]);
    SetParmL_AP(ap, "%3", tr.node[2]);
    return 1;
  }
  const double r = std::hypot(net.x[tr.node[0]] - cx, net.y[tr.node[0]] - cy);
  inside = std::hypot(x - cx, y - cy) <= r;
  return 0;
}

// Every triangle whose circumcircle holds the point, reached through
// neighbours from the start triangle.
int16_t CircumCircles(AP *ap, const Network &net, double x, double y, int32_t start, std::vector<int32_t> &list,
                      std::vector<std::pair<int32_t, int32_t>> &pending) {
  bool inside = false;
  // The start triangle must itself hold the point. The walk grows from it, so a start triangle
  // whose circle misses the point is reported as error 25537 rather than searched around.
  if (IsCircumtriangle(ap, net, x, y, start, inside)) return 1;
  if (!inside) {
    RegistErr_AP(ap, 25537, "sCircumCirclesTIN");
    SetParmL_AP(ap, "%1", start);
    SetParmR_AP(ap, "%2", x);
    SetParmR_AP(ap, "%3", y);
    return 1;
  }
  list.assign(1, start);
  pending.clear();
  for (int32_t n : net.triangles[start].neighbour)
    if (n != -1) pending.emplace_back(n, start);
  // Depth-first walk over a stack. Each entry carries the triangle it came from, so the step
  // straight back is not pushed. The walk goes no further past a triangle whose circle misses the
  // point.
  while (!pending.empty()) {
    const auto [t, origin] = pending.back();
    pending.pop_back();
    if (IsCircumtriangle(ap, net, x, y, t, inside)) return 1;
    // A triangle can be reached along more than one path. The linear search keeps each triangle in
    // the list only once.
    if (!inside || std::find(list.begin(), list.end(), t) != list.end()) continue;
    list.push_back(t);
    for (int32_t n : net.triangles[t].neighbour)
      if (n != -1 && n != origin) pending.emplace_back(n, t);
  }
  return 0;
}

// Node numbers ordered by X, then Y, then number.
std::vector<int32_t> NodesByPosition(const Network &net) {
  std::vector<int32_t> order(net.x.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = static_cast<int32_t>(k);
  // Ties on position are broken by node number. This gives a strict order, and among coincident
  // nodes the lowest number comes first, which is the one FindNode returns.
  std::sort(order.begin(), order.end(), [&net](int32_t a, int32_t b) {
    if (net.x[a] != net.x[b]) return net.x[a] < net.x[b];
    if (net.y[a] != net.y[b]) return net.y[a] < net.y[b];
    return a < b;
  });
  return order;
}

// The lowest-numbered node at exactly (x, y), or -1.
int32_t FindNode(const Network &net, const std::vector<int32_t> &byPosition, double x, double y) {
  // The search value 0 is unused. The comparator orders each node's (x, y) against the point
  // lexicographically, so `at` is the first node not before (x, y).
  const auto at = std::lower_bound(byPosition.begin(), byPosition.end(), 0, [&](int32_t node, int) {
    return net.x[node] < x || (net.x[node] == x && net.y[node] < y);
  });
  if (at == byPosition.end() || net.x[*at] != x || net.y[*at] != y) return -1;
  return *at;
}

}  // namespace

// Half the cross product of (p1 - p3) and (p2 - p3), which is positive for counter-clockwise
// points. For example, (0,0), (1,0), (0,1) gives 0.5 * (0 * -1 - 1 * -1) = 0.5.
double rSignedAreaTIN(double x1, double y1, double x2, double y2, double x3, double y3) {
  return 0.5 * ((x1 - x3) * (y2 - y3) - (x2 - x3) * (y1 - y3));
}

// method 0 is linear on the triangle, 1 is natural neighbour and 2 is the nearest node. vz is read
// for its length and then rewritten whole.
int16_t sInterpVV_TIN(TIN *tin, int32_t method, VV *vx, VV *vy, VV *vz) {
  TRACE_FRAME();
  AssertTag_SYS(tin, kTag_TIN);
  Assert_SYS(vx && vy && vz);
  Assert_SYS(sEType_VV(vx) == kDouble_GS && sEType_VV(vy) == kDouble_GS && sEType_VV(vz) == kDouble_GS);
  Assert_SYS(Len_VV(vx) == Len_VV(vy) && Len_VV(vx) == Len_VV(vz));
  AP *ap = tin->ap;
  if (!fIsZValued_TIN(tin)) {
    RegistErr_AP(ap, 25538, "sInterpVV_TIN");
    return 1;
  }
  Network net;
  std::vector<double> px, py, out;
  if (tin_local::ReadAll(tin->x, net.x) || tin_local::ReadAll(tin->y, net.y) || tin_local::ReadAll(tin->z, net.z) ||
      tin_local::ReadAll(tin->triangles, net.triangles) || tin_local::ReadAll(vx, px) ||
      tin_local::ReadAll(vy, py) || tin_local::ReadAll(vz, out))
    return 1;
  const int32_t n = static_cast<int32_t>(px.size());
  const int32_t level = TraceFrame::lTop();
  ProgName_AP(ap, level, "Interpolating", 1);
  // Progress is reported every n/150 points. For example, n = 3000 gives 20, and fewer than 300
  // points give an interval below 2, which means every point.
  int16_t interval = static_cast<int16_t>(static_cast<int32_t>(n * (1.0 / 150.0)) & 0xFFFF);
  if (interval < 2) interval = 0;
  // The previous point's triangle is handed to sLocateTriangleTIN through `found`. It is updated
  // only when a triangle is found.
  int32_t hint = -1;
  // Nodes by position, the lowest node number first among coincident ones:
  // a point on a node takes that node's value whatever the nodes' order.
  std::vector<int32_t> byPosition;
  std::vector<int32_t> list;
  std::vector<std::pair<int32_t, int32_t>> pending;
  int16_t status = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (interval == 0 || i % interval == 0) {
      ProgUpdateL_AP(ap, level, i, n);
      if (bCheckStop_AP(ap, level)) {
        status = 1;
        break;
      }
    }
    double x = px[i], y = py[i];
    out[i] = kDummy;
    if (x == kDummy || y == kDummy) continue;
    // Written as a negated range test so that a NaN coordinate also fails and keeps the dummy.
    if (!(x >= tin->xmin && x <= tin->xmax && y >= tin->ymin && y <= tin->ymax)) continue;
    // The position index is built only once the first point inside the range is reached.
    if (byPosition.empty()) byPosition = NodesByPosition(net);
    // A point exactly on a node takes that node's value under every method. The geometry below is
    // never run with the point on a node.
    if (const int32_t node = FindNode(net, byPosition, x, y); node >= 0) {
      out[i] = net.z[node];
      continue;
    }
    int32_t found = hint;
    if (sLocateTriangleTIN(tin, x, y, &found)) {
      status = 1;
      break;
    }
    // No triangle holds the point, so it keeps the dummy.
    if (found < 0) continue;
    hint = found;
    const TIN_TRIANGLE &tr = net.triangles[found];
    int32_t edge = -1;
    const bool onEdge = bOnEdgeTIN(tin, x, y, found, &edge) != 0;
    double value = kDummy;
    // The point lies on the edge opposite node `edge`, so only that edge's two ends count. In the
    // linear case each end is weighted by the distance to the other end: da = 1 and db = 3 give (3
    // za + 1 zb) / 4. For nearest, a tie goes to b. Natural neighbour uses the else branch.
    if (onEdge && method != 1) {
      const int32_t a = tr.node[(edge + 1) % 3], b = tr.node[(edge + 2) % 3];
      const double da = std::hypot(x - net.x[a], y - net.y[a]), db = std::hypot(x - net.x[b], y - net.y[b]);
      if (method == 0) value = (db * net.z[a] + da * net.z[b]) / (da + db);
      else if (method == 2) value = db <= da ? net.z[b] : net.z[a];
    } else {
      const int32_t *p = tr.node;
      const double x0 = net.x[p[0]], y0 = net.y[p[0]], z0 = net.z[p[0]];
      const double x1 = net.x[p[1]], y1 = net.y[p[1]], z1 = net.z[p[1]];
      const double x2 = net.x[p[2]], y2 = net.y[p[2]], z2 = net.z[p[2]];
      if (onEdge) {
        // Natural neighbour on an edge: moved 1% towards the incentre.
        double xc, yc;
        fIncenterTIN(x0, y0, x1, y1, x2, y2, &xc, &yc);
        x += (xc - x) * 0.01;
        y += (yc - y) * 0.01;
      }
      if (method == 0) {
        // (nx, ny, nz) is the cross product of the two edge vectors, which is normal to the plane
        // through the nodes, and the plane is then solved for z. For nodes (0,0,0), (1,0,1),
        // (0,1,0) the normal is (1, 0, -1) and the value is x. Collinear nodes make nz zero, and
        // the non-finite result becomes the dummy.
        const double nx = (z1 - z0) * (y2 - y0) - (z2 - z0) * (y1 - y0);
        const double ny = (z2 - z0) * (x1 - x0) - (z1 - z0) * (x2 - x0);
        const double nz = (y1 - y0) * (x2 - x0) - (y2 - y0) * (x1 - x0);
        value = z0 - (nx * (x - x0) + ny * (y - y0)) / nz;
      } else if (method == 2) {
        // Nearest of the three nodes. On equal distances the earlier slot is kept.
        int32_t best = 0;
        double d = std::hypot(x - x0, y - y0);
        for (int k = 1; k < 3; ++k) {
          const double dk = std::hypot(x - net.x[p[k]], y - net.y[p[k]]);
          if (dk < d) {
            d = dk;
            best = k;
          }
        }
        value = net.z[p[best]];
      } else if (method == 1) {
        if (CircumCircles(ap, net, x, y, found, list, pending)) {
          status = 1;
          break;
        }
        // The circumcentres are found in the frame of the point: the areas
        // between them do not change, and far from the origin the absolute
        // coordinates would cost them most of their digits.
        double s = 0.0, w = 0.0;
        // For each listed triangle and each node k, the signed area between ctx and the
        // circumcentres of the point with the other two edges' ends is added to that node's
        // weight. The value is the weighted mean of the z values.
        for (int32_t t : list) {
          const int32_t *q = net.triangles[t].node;
          double ctx, cty;
          if (!fCircumcenterTIN(net.x[q[0]] - x, net.y[q[0]] - y, net.x[q[1]] - x, net.y[q[1]] - y, net.x[q[2]] - x,
                                net.y[q[2]] - y, &ctx, &cty)) {
            RegistErr_AP(ap, 25544, "sInterpVV_TIN");
            SetParmL_AP(ap, "%1", q[0]);
            SetParmL_AP(ap, "%2", q[1]);
            SetParmL_AP(ap, "%3", q[2]);
            status = 1;
            break;
          }
          double cx[3], cy[3];
          // Stops at the first failed circumcentre, so the error describes only that edge.
          for (int k = 0; k < 3 && status == 0; ++k) {
            const int32_t a = q[(k + 1) % 3], b = q[(k + 2) % 3];
            if (!fCircumcenterTIN(0.0, 0.0, net.x[a] - x, net.y[a] - y, net.x[b] - x, net.y[b] - y, &cx[k], &cy[k])) {
              RegistErr_AP(ap, 25536, "sInterpVV_TIN");
              SetParmL_AP(ap, "%1", a);
              SetParmR_AP(ap, "%2", net.x[a]);
              SetParmR_AP(ap, "%3", net.y[a]);
              SetParmL_AP(ap, "%4", b);
              SetParmR_AP(ap, "%5", net.x[b]);
              SetParmR_AP(ap, "%6", net.y[b]);
              SetParmR_AP(ap, "%7", x);
              SetParmR_AP(ap, "%8", y);
              status = 1;
            }
          }
          if (status) break;
          for (int k = 0; k < 3; ++k) {
            const double area = rSignedAreaTIN(cx[(k + 1) % 3], cy[(k + 1) % 3], cx[(k + 2) % 3], cy[(k + 2) % 3], ctx, cty);
            s += area;
            w += area * net.z[q[k]];
          }
        }
        if (status) break;
        // A zero total weight leaves the dummy.
        if (s != 0.0) value = w / s;
      }
    }
    // A value that is not finite is the dummy.
    out[i] = std::isfinite(value) ? value : kDummy;
  }
  // Full progress is reported only when every point was processed.
  if (status == 0) ProgUpdate_AP(ap, level, 100);
  // vz is written back even after a stop or an error. Points not yet reached keep the values vz
  // held before.
  if (tin_local::WriteAll(vz, out.data(), n)) return 1;
  return status;
}
