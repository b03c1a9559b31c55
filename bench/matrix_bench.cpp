// 2-D point transforms of matrices against Eigen 3.4 in the same run, on
// 10^7 points: the per-point forms (called through the pointer their
// selector gives, as holders call them) beside Eigen's Affine2d and
// Projective2d applied point by point, and the 2-D to 3-D array forms
// beside the same Eigen transforms over the array.  The normal rows
// use a scale-and-translation matrix, the full rows a perspective one.
// The call_floor row is the bare scale and translation called through a
// pointer: what a per-point form costs before it does anything of its own.
// Every row is warm: the points are made once before the first row.
#include <Eigen/Geometry>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_main.h"
#include "matrix/matrix.h"

namespace {

constexpr int32_t kPoints = 10000000;
std::vector<double> g_in;   // x, y of every point
std::vector<double> g_out;  // room for x, y, z of every point

void MakePoints() {
  g_in.resize(2 * size_t{kPoints});
  g_out.resize(3 * size_t{kPoints});
  uint64_t state = 88172645463325252ull;
  for (double &v : g_in) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    v = static_cast<double>(state >> 11) * 0x1.0p-53 * 1000.0;
  }
}

MATRIX Normal() {
  MATRIX m;
  SetScale_MATRIX(&m, 2.5, -1.5, 1);
  m.m[3][0] = 100, m.m[3][1] = 200;
  return m;
}

MATRIX Perspective() {
  MATRIX m;
  SetRotation_MATRIX(&m, 0, 0, 30);
  m.m[3][0] = 100, m.m[3][1] = 200, m.m[0][3] = 1e-4, m.m[1][3] = 2e-4, m.m[3][3] = 1.5;
  return m;
}

// The same transforms in Eigen's column-vector convention: the transpose of
// the 2-D part of the matrix (rows and columns 0, 1 and 3).
Eigen::Matrix3d Eigen2D(const MATRIX &m) {
  const int k[3] = {0, 1, 3};
  Eigen::Matrix3d e;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) e(c, r) = m.m[k[r]][k[c]];
  return e;
}

// The floor of any per-point form: the scale and translation alone, no
// checks, called through a pointer the compiler cannot see through.  Not a
// form of ours; it shows what the call per point costs by itself.
[[gnu::noinline]] void CallFloor(const MATRIX *m, const double *in, double *out) {
  out[0] = m->m[0][0] * in[0] + m->m[3][0];
  out[1] = m->m[1][1] * in[1] + m->m[3][1];
}

void BM_Ours2D(benchmark::State &state, bool full, bool floor) {
  const MATRIX m = full ? Perspective() : Normal();
  PFN_2D_2D_MATRIX form = floor ? CallFloor : pGet_2D_2D_MATRIX(&m);
  benchmark::DoNotOptimize(form);
  for (auto _ : state) {
    const double *in = g_in.data();
    double *out = g_out.data();
    for (int32_t i = 0; i < kPoints; ++i, in += 2, out += 2) form(&m, in, out);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_OursForm(benchmark::State &state, bool full) { BM_Ours2D(state, full, false); }

void BM_CallFloor(benchmark::State &state, bool full) { BM_Ours2D(state, full, true); }

template <typename Transform>
constexpr bool kProjective = static_cast<int>(Transform::Mode) == static_cast<int>(Eigen::Projective);

// Eigen point by point, into 2-D points (Stride 2) as the per-point forms
// write them or into the 3-D points of the array forms (Stride 3, z as
// they write it: m[3][2], 0 for both matrices here).  Point by point is
// faster than Eigen's whole-array expressions, which build temporaries of
// 10^7 columns.
template <typename Transform, int Stride>
void BM_Eigen(benchmark::State &state, bool full) {
  const Transform t(Eigen2D(full ? Perspective() : Normal()));
  for (auto _ : state) {
    const double *in = g_in.data();
    double *out = g_out.data();
    for (int32_t i = 0; i < kPoints; ++i, in += 2, out += Stride) {
      Eigen::Map<Eigen::Vector2d> to(out);
      const Eigen::Map<const Eigen::Vector2d> from(in);
      if constexpr (kProjective<Transform>)
        to = (t * from.homogeneous()).hnormalized();
      else
        to = t * from;
      if constexpr (Stride == 3) out[2] = 0.0;
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_OursArray(benchmark::State &state, bool full) {
  const MATRIX m = full ? Perspective() : Normal();
  const PFN_2D_3D_N_MATRIX form = pGet_2D_3D_N_MATRIX(&m);
  for (auto _ : state) {
    form(&m, g_in.data(), g_out.data(), kPoints);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

}  // namespace

void BenchSetUp() {
  MakePoints();
  auto add = [](const char *name, auto fn, bool full) {
    benchmark::RegisterBenchmark(name, fn, full)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(
        true);
  };
  add("point/normal/_2D_2D_NORM_MATRIX", BM_OursForm, false);
  add("point/normal/call_floor", BM_CallFloor, false);
  add("point/normal/Eigen_Affine2d", BM_Eigen<Eigen::Affine2d, 2>, false);
  add("point/full/_2D_2D_FULL_MATRIX", BM_OursForm, true);
  add("point/full/Eigen_Projective2d", BM_Eigen<Eigen::Projective2d, 2>, true);
  add("array/normal/_2D_3D_N_NORM_MATRIX", BM_OursArray, false);
  add("array/normal/Eigen_Affine2d", BM_Eigen<Eigen::Affine2d, 3>, false);
  add("array/full/_2D_3D_N_FULL_MATRIX", BM_OursArray, true);
  add("array/full/Eigen_Projective2d", BM_Eigen<Eigen::Projective2d, 3>, true);
}

void BenchTearDown() {}
