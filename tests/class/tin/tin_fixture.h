// Fixture of the network tests: networks made from coordinate lists, their
// triangles, joins and boundary read back, and the qhull programs run as an
// independent reference through python3.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../gs/python_oracle.h"
#include "../vv/vv_fixture.h"
#include "ply/ply.h"
#include "tin/tin.h"
#include "tin/tin_local.h"
#include "vv/vv.h"

using Points = std::vector<std::pair<double, double>>;

class TinTest : public VectorOpsTest {
protected:
  TIN *Network(const Points &points, const std::vector<double> *z = nullptr) {
    std::vector<double> xs, ys;
    for (const auto &[x, y] : points) {
      xs.push_back(x);
      ys.push_back(y);
    }
    VV *x = From<double>(kDouble_GS, xs), *y = From<double>(kDouble_GS, ys);
    VV *vz = z ? From<double>(kDouble_GS, *z) : nullptr;
    TIN *tin = hCreat_TIN(ap_, x, y, vz);
    Destr_VV(x);
    Destr_VV(y);
    if (vz) Destr_VV(vz);
    return tin;
  }
  static std::vector<TIN_TRIANGLE> Triangles(TIN *tin) {
    std::vector<TIN_TRIANGLE> out;
    EXPECT_EQ(tin_local::ReadAll(tin->triangles, out), 0);
    return out;
  }
  static std::vector<TIN_VORONOI> Voronoi(TIN *tin) {
    std::vector<TIN_VORONOI> out;
    EXPECT_EQ(tin_local::ReadAll(tin->voronoi, out), 0);
    return out;
  }
  static std::vector<std::array<int32_t, 6>> Records(TIN *tin) {
    std::vector<std::array<int32_t, 6>> out;
    for (const TIN_TRIANGLE &t : Triangles(tin))
      out.push_back({t.node[0], t.node[1], t.node[2], t.neighbour[0], t.neighbour[1], t.neighbour[2]});
    return out;
  }
  Points Boundary(TIN *tin) {
    VV *x = Make(kDouble_GS, 0), *y = Make(kDouble_GS, 0);
    EXPECT_EQ(sUnLoadVV_PLY(tin->boundary, x, y), 0);
    Points out;
    std::vector<double> xs = Values<double>(x, kDouble_GS), ys = Values<double>(y, kDouble_GS);
    for (size_t i = 0; i < xs.size(); ++i) out.emplace_back(xs[i], ys[i]);
    Destr_VV(x);
    Destr_VV(y);
    return out;
  }
  // Seeded points: uniform in the unit square, or clustered around a few
  // centres; shifted by (dx, dy).
  static Points Random(int n, uint32_t seed, double dx = 0, double dy = 0, bool clustered = false) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> g(0.0, 0.02);
    Points out;
    // Each point draws its y before its x, one statement each: the order in
    // which a call's arguments are evaluated is unspecified (g++ and clang
    // differ), and the pinned triangulations were made from these points.
    for (int i = 0; i < n; ++i) {
      double x, y;
      if (clustered) {
        const double cx = 0.2 + 0.6 * static_cast<double>(i % 7) / 6.0, cy = 0.3 + 0.1 * static_cast<double>(i % 5);
        y = cy + g(rng) + dy;
        x = cx + g(rng) + dx;
      } else {
        y = u(rng) + dy;
        x = u(rng) + dx;
      }
      out.emplace_back(x, y);
    }
    return out;
  }
  static std::string Text(const Points &points) {
    std::string out;
    char line[64];
    for (const auto &[x, y] : points) {
      std::snprintf(line, sizeof line, "%.17g %.17g\n", x, y);
      out += line;
    }
    return out;
  }
};
