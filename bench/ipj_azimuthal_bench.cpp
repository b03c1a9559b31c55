// The stereographic, Lambert azimuthal, oblique Mercator, New Zealand Map
// Grid and Robinson methods against PROJ in the same run: per method 10^6
// points of its area forward through sLL2PCSArray_IPJ and back through
// sPCS2LLArray_IPJ, beside proj_trans_generic of the same definition.  Each
// round starts from the same copy of the points (degrees for ours, radians
// for PROJ, as each takes them).  Before timing, the first thousand points
// are checked to agree with PROJ (up to the one constant offset of the
// two-point oblique Mercator); PROJ's Robinson interpolates its table
// differently and is timed only.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "ipj/ipj.h"
#include "ipj_azimuthal_peer.h"

namespace {

constexpr int32_t kPoints = 1000000;
// Radians per degree; it turns the sampled degrees into the radians PROJ takes.
constexpr double kDegree = 0.017453292519943295;
// Fills def.Dx and the parameter slots that a method row leaves without a value.
constexpr double kDummy = -1.0e32;

// One benchmarked method. It holds the ProjType code and ellipsoid (semi-major axis and
// eccentricity) for ours, eight parameters copied into IPJDEF, the matching PROJ string, the
// longitude and latitude box its points are drawn from, and how its results are checked against
// PROJ.
struct Method {
  const char *name;
  int32_t type;
  double a, e;
  double parameters[8];
  const char *proj;
  double lonLow, lonHigh, latLow, latHigh;
  enum { kSame, kOffset, kUnchecked } check;
};

// Each of these expands to two initializers, filling a and e. The _PROJ strings describe the
// ellipsoid to PROJ with a and es, the square of e, or for Everest with an inverse flattening.
#define WGS84 6378137.0, 0.0818191908426215
#define BESSEL 6377397.155, 0.0816968312225275
#define EVEREST 6377298.556, 0.0814729809826527
#define WGS84_PROJ "+a=6378137 +es=0.0066943799901413165"
#define BESSEL_PROJ "+a=6377397.155 +es=0.0066743722318021"
#define EVEREST_PROJ "+a=6377298.556 +rf=300.8017"

// The Robinson row gives PROJ a sphere of radius 6371000 while ours gets WGS84, and it is marked
// kUnchecked. The NZMG row gives PROJ the intl ellipsoid by name.
const Method kMethods[] = {
    {"PS", 14, WGS84, {90, 0, kDummy, kDummy, 0.994, 2000000, 2000000, kDummy},
     "+proj=stere " WGS84_PROJ " +lat_0=90 +lon_0=0 +k=0.994 +x_0=2000000 +y_0=2000000", -180, 180, 60, 90,
     Method::kSame},
    {"OS", 15, BESSEL, {52.15616055555555, 5.38763888888889, kDummy, kDummy, 0.9999079, 155000, 463000, kDummy},
     "+proj=stere " BESSEL_PROJ " +lat_0=52.15616055555555 +lon_0=5.38763888888889 +k=0.9999079 +x_0=155000 "
     "+y_0=463000",
     1, 10, 48, 56, Method::kSame},
    {"OS2", 24, BESSEL, {52.15616055555555, 5.38763888888889, kDummy, kDummy, 0.9999079, 155000, 463000, kDummy},
     "+proj=sterea " BESSEL_PROJ " +lat_0=52.15616055555555 +lon_0=5.38763888888889 +k=0.9999079 +x_0=155000 "
     "+y_0=463000",
     1, 10, 48, 56, Method::kSame},
    {"LAEA", 22, WGS84, {52, 10, kDummy, kDummy, kDummy, 4321000, 3210000, kDummy},
     "+proj=laea " WGS84_PROJ " +lat_0=52 +lon_0=10 +x_0=4321000 +y_0=3210000", -20, 40, 30, 70, Method::kSame},
    {"HOM", 17, EVEREST, {4, 115, 53.31582047222222, 53.13010236111111, 0.99984, 590476.87, 442857.65, kDummy},
     "+proj=omerc " EVEREST_PROJ " +lat_0=4 +lonc=115 +alpha=53.31582047222222 +gamma=53.13010236111111 "
     "+k=0.99984 +x_0=590476.87 +y_0=442857.65 +no_uoff",
     109, 121, 0, 8, Method::kSame},
    {"HOM2", 18, WGS84, {38, -110, 44, -100, 1.0, 0, 0, 40},
     "+proj=omerc " WGS84_PROJ " +lat_0=40 +lat_1=38 +lon_1=-110 +lat_2=44 +lon_2=-100 +k=1 +x_0=0 +y_0=0", -115,
     -95, 35, 47, Method::kOffset},
    {"OM", 21, EVEREST, {4, 115, 53.31582047222222, 53.13010236111111, 0.99984, 590476.87, 442857.65, kDummy},
     "+proj=omerc " EVEREST_PROJ " +lat_0=4 +lonc=115 +alpha=53.31582047222222 +gamma=53.13010236111111 "
     "+k=0.99984 +x_0=590476.87 +y_0=442857.65",
     109, 121, 0, 8, Method::kSame},
    {"NZMG", 16, 6378388.0, 0.08199188997902977, {-41, 173, kDummy, kDummy, kDummy, 2510000, 6023150, kDummy},
     "+proj=nzmg +ellps=intl +lat_0=-41 +lon_0=173 +x_0=2510000 +y_0=6023150", 166, 179, -47.5, -34,
     Method::kSame},
    {"ROB", 23, WGS84, {kDummy, 0, kDummy, kDummy, kDummy, 0, 0, kDummy}, "+proj=robin +R=6371000 +lon_0=0", -180,
     180, -90, 90, Method::kUnchecked},
};

// Prints the method and the problem, then aborts, so any failed preparation stops the whole
// program.
[[noreturn]] void Fail(const char *method, const char *what) {
  std::fprintf(stderr, "%s: %s\n", method, what);
  std::abort();
}

// One method's systems, operation and points.
struct Prepared {
  IPJ *forward = nullptr, *inverse = nullptr;
  ipj_azimuthal_peer::Operation *peer = nullptr;
  // lon and lat are in degrees for ours, lonRad and latRad in radians for PROJ, and east and north
  // are our forward results.
  std::vector<double> lon, lat, lonRad, latRad, east, north;
};

AP *g_ap = nullptr;
// Scratch buffers that every round converts in place; they are sized once, at static
// initialization.
std::vector<double> g_x(kPoints), g_y(kPoints);

// Refills the scratch buffers with the untouched input each round, since every conversion rewrites
// its arrays.
void Copy(const std::vector<double> &x, const std::vector<double> &y) {
  std::memcpy(g_x.data(), x.data(), sizeof(double) * kPoints);
  std::memcpy(g_y.data(), y.data(), sizeof(double) * kPoints);
}

Prepared Prepare(const Method &m) {
  Prepared p;
  IPJDEF def{};
  def.Radius = m.a;
  def.Eccentricity = m.e;
  def.Dx = kDummy;
  def.ScaleAdjust = 1.0;
  def.Units.Scale = 1.0;
  def.ProjType = m.type;
  std::memcpy(def.Parameters, m.parameters, sizeof m.parameters);
  p.forward = hCreat_IPJ(g_ap);
  p.inverse = hCreat_IPJ(g_ap);
  if (!p.forward || !p.inverse) Fail(m.name, "cannot create the systems");
  SetDef_IPJ(p.forward, &def);
  SetDef_IPJ(p.inverse, &def);
  // The forward system is prepared with 2 and serves sLL2PCSArray_IPJ; the inverse is prepared
  // with 1 and serves sPCS2LLArray_IPJ.
  if (sInitProj_IPJ(p.forward, 2) != 0 || sInitProj_IPJ(p.inverse, 1) != 0) Fail(m.name, "cannot prepare");
  p.peer = ipj_azimuthal_peer::Create(m.proj);
  if (!p.peer) Fail(m.name, "PROJ refused the operation");
  // Fixed seed, so every method and every run draw the same sequence.
  uint64_t seed = 88172645463325252ull;
  // Xorshift64 with shifts 13, 7 and 17; the top 53 bits, scaled by 2^-53, give a value in [0, 1).
  auto unit = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return static_cast<double>(seed >> 11) * 0x1.0p-53;
  };
  for (auto *v : {&p.lon, &p.lat, &p.lonRad, &p.latRad}) v->resize(kPoints);
  for (int32_t i = 0; i < kPoints; ++i) {
    // Each point draws its longitude, then its latitude, scaled into the method's box; for PS a
    // draw of 0.5 gives longitude 0 and latitude 75.
    p.lon[i] = m.lonLow + (m.lonHigh - m.lonLow) * unit();
    p.lat[i] = m.latLow + (m.latHigh - m.latLow) * unit();
    p.lonRad[i] = p.lon[i] * kDegree;
    p.latRad[i] = p.lat[i] * kDegree;
  }
  // Our forward result for every point becomes the input of the inverse benchmark.
  p.east = p.lon;
  p.north = p.lat;
  if (sLL2PCSArray_IPJ(p.forward, p.east.data(), p.north.data(), kPoints) != 0) Fail(m.name, "forward failed");
  if (m.check != Method::kUnchecked) {
    // Only the first 1000 points are compared. PROJ converts its copy in place from radians to
    // metres.
    std::vector<double> px(p.lonRad.begin(), p.lonRad.begin() + 1000), py(p.latRad.begin(), p.latRad.begin() + 1000);
    ipj_azimuthal_peer::Forward(p.peer, px.data(), py.data(), 1000);
    // For kOffset, the difference at point 0 is taken as the constant shift and removed from every
    // point, so point 0 itself always passes; kSame compares the values directly.
    double dx = m.check == Method::kOffset ? p.east[0] - px[0] : 0.0;
    double dy = m.check == Method::kOffset ? p.north[0] - py[0] : 0.0;
    // Any point more than 0.001 m apart aborts the whole run.
    for (int i = 0; i < 1000; ++i)
      if (std::hypot(p.east[i] - px[i] - dx, p.north[i] - py[i] - dy) > 0.001) Fail(m.name, "PROJ and the method disagree");
  }
  return p;
}

void Release(Prepared &p) {
  Destr_IPJ(p.forward);
  Destr_IPJ(p.inverse);
  ipj_azimuthal_peer::Destroy(p.peer);
}

// Our arrays (ours = true) or PROJ's, one direction.
void Run(benchmark::State &state, const Method &m, bool ours, bool forward) {
  // Each registered benchmark prepares and checks its own method before the timed loop and
  // releases it at the end. That includes our forward of all 10^6 points, even for PROJ runs.
  Prepared p = Prepare(m);
  // PROJ's inverse starts from PROJ's own grid coordinates.
  std::vector<double> peerEast, peerNorth;
  // This matters for Robinson, where PROJ's grid coordinates differ from ours. It is done before
  // the loop, so it is not timed.
  if (!ours && !forward) {
    peerEast = p.lonRad;
    peerNorth = p.latRad;
    ipj_azimuthal_peer::Forward(p.peer, peerEast.data(), peerNorth.data(), kPoints);
  }
  for (auto _ : state) {
    if (ours) {
      Copy(forward ? p.lon : p.east, forward ? p.lat : p.north);
      int16_t status = forward ? sLL2PCSArray_IPJ(p.forward, g_x.data(), g_y.data(), kPoints)
                               : sPCS2LLArray_IPJ(p.inverse, g_x.data(), g_y.data(), kPoints);
      // A failing status marks the run as errored instead of aborting.
      if (status != 0) state.SkipWithError("conversion failed");
    } else {
      Copy(forward ? p.lonRad : peerEast, forward ? p.latRad : peerNorth);
      size_t done = forward ? ipj_azimuthal_peer::Forward(p.peer, g_x.data(), g_y.data(), kPoints)
                            : ipj_azimuthal_peer::Inverse(p.peer, g_x.data(), g_y.data(), kPoints);
      if (done != static_cast<size_t>(kPoints)) state.SkipWithError("PROJ converted fewer points");
    }
    // Keeps the converted buffers from being optimized away.
    benchmark::DoNotOptimize(g_x.data());
    benchmark::ClobberMemory();
  }
  // Reports 10^6 points per iteration.
  state.SetItemsProcessed(state.iterations() * kPoints);
  Release(p);
}

}  // namespace

void BenchSetUp() {
  g_ap = hCreateSharedAP("Benchmark", "1");
  // Registers 9 methods × 2 directions × 2 sides, 36 benchmarks in all, with names such as
  // IPJ_LL2PCS/PS or PROJ_PCS2LL/ROB.
  for (const Method &m : kMethods) {
    for (bool forward : {true, false}) {
      const char *direction = forward ? "LL2PCS" : "PCS2LL";
      for (bool ours : {true, false}) {
        std::string name = std::string(ours ? "IPJ_" : "PROJ_") + direction + "/" + m.name;
        // m is captured by reference into the static kMethods table, which outlives every run;
        // ours and forward are captured by value because the loop variables change.
        benchmark::RegisterBenchmark(name.c_str(), [&m, ours, forward](benchmark::State &state) {
          Run(state, m, ours, forward);
        })->Unit(benchmark::kMillisecond);
      }
    }
  }
}

void BenchTearDown() { ReleaseSharedAP(g_ap); }
