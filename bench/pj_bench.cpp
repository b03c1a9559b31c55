// The transform against PROJ in the same run: 10^6 points from a transverse
// Mercator zone on one datum to another zone on WGS 84 through a
// seven-parameter change (sConvertArrayXYZ_PJ), beside proj_trans_generic
// of the same pipeline (tmerc +approx, cart, helmert, cart, tmerc +approx);
// and 10^6 geographic points on DHDN to WGS 84 through the installed
// tables' grid transform "DHDN to WGS 84 (4) [BETA2007]", beside
// proj_trans_generic of PROJ's operation for that pair of EPSG systems
// (the horizontal grid shift with the same NTv2 file); and 10^6 points
// over the globe with ellipsoidal heights from WGS 84 to the installed
// "WGS 84 + EGM96 height" (the geoid egm96_15.gtx, read through the images
// library's grid reader), beside proj_trans_generic of PROJ's vertical grid
// shift with the same file.  Each round starts from the same copy of the
// points; the results are checked to agree before timing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ap/ap.h"
#include "bench_main.h"
#include "pj/pj.h"
#include "pj_peer.h"

namespace {

constexpr int32_t kPoints = 1000000;
constexpr double kArcSecond = 4.84813681109536e-06;
// The grid shift in PROJ's terms, degrees in and out.
const char *const kProjGridShift =
    "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step +proj=hgridshift "
    "+grids=/usr/share/proj/BETA2007.gsb +step +proj=unitconvert +xy_in=rad +xy_out=deg";
// Ellipsoidal heights to EGM96 heights, h - N, in PROJ's terms.
const char *const kProjGeoid =
    "+proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step +proj=vgridshift "
    "+grids=" ZOV_CS_SYSTEM_FOLDER "/etc/egm96_15.gtx +multiplier=-1 +step +proj=unitconvert +xy_in=rad +xy_out=deg";
AP *g_ap = nullptr;
IPJ *g_in = nullptr;
IPJ *g_out = nullptr;
IPJ *g_dhdn = nullptr;
IPJ *g_wgs84 = nullptr;
PJ *g_pj = nullptr;
PJ *g_grid = nullptr;
IPJ *g_egm96 = nullptr;
PJ *g_geoid = nullptr;
int g_projSeven = -1, g_projGrid = -1, g_projGeoid = -1;
std::vector<double> g_east, g_north, g_lon, g_lat, g_x, g_y, g_z;
// Positions over the globe and their ellipsoidal heights.
std::vector<double> g_globeLon, g_globeLat, g_height;

void Copy(const std::vector<double> &x, const std::vector<double> &y) {
  std::memcpy(g_x.data(), x.data(), sizeof(double) * kPoints);
  std::memcpy(g_y.data(), y.data(), sizeof(double) * kPoints);
}

// Rounds of one conversion of the kPoints points (x, y), each round on a
// fresh copy; convert answers false when it fails.
template <class Convert>
void Rounds(benchmark::State &state, const std::vector<double> &x, const std::vector<double> &y,
            Convert convert) {
  for (auto _ : state) {
    Copy(x, y);
    if (!convert()) state.SkipWithError("the conversion failed");
    benchmark::DoNotOptimize(g_x.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

bool Ours(PJ *pj) { return sConvertArrayXYZ_PJ(pj, g_x.data(), g_y.data(), nullptr, kPoints) == 0; }
bool Proj(int operation, double *z) {
  return pj_peer::Forward(operation, g_x.data(), g_y.data(), z, kPoints) == static_cast<size_t>(kPoints);
}

void BM_TransformSevenParameters(benchmark::State &state) {
  Rounds(state, g_east, g_north, [] { return Ours(g_pj); });
}
BENCHMARK(BM_TransformSevenParameters)->Unit(benchmark::kMillisecond);

void BM_ProjPipelineSevenParameters(benchmark::State &state) {
  Rounds(state, g_east, g_north, [] {
    std::memset(g_z.data(), 0, sizeof(double) * kPoints);
    return Proj(g_projSeven, g_z.data());
  });
}
BENCHMARK(BM_ProjPipelineSevenParameters)->Unit(benchmark::kMillisecond);

void BM_TransformGridShift(benchmark::State &state) {
  Rounds(state, g_lon, g_lat, [] { return Ours(g_grid); });
}
BENCHMARK(BM_TransformGridShift)->Unit(benchmark::kMillisecond);

void BM_ProjGridShift(benchmark::State &state) {
  Rounds(state, g_lon, g_lat, [] { return Proj(g_projGrid, nullptr); });
}
BENCHMARK(BM_ProjGridShift)->Unit(benchmark::kMillisecond);

// The heights are copied back in each round as well, for both.
void BM_TransformGeoid(benchmark::State &state) {
  Rounds(state, g_globeLon, g_globeLat, [] {
    std::memcpy(g_z.data(), g_height.data(), sizeof(double) * kPoints);
    return sConvertArrayXYZ_PJ(g_geoid, g_x.data(), g_y.data(), g_z.data(), kPoints) == 0;
  });
}
BENCHMARK(BM_TransformGeoid)->Unit(benchmark::kMillisecond);

void BM_ProjGeoid(benchmark::State &state) {
  Rounds(state, g_globeLon, g_globeLat, [] {
    std::memcpy(g_z.data(), g_height.data(), sizeof(double) * kPoints);
    return Proj(g_projGeoid, g_z.data());
  });
}
BENCHMARK(BM_ProjGeoid)->Unit(benchmark::kMillisecond);

[[noreturn]] void Fail(const char *what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

IPJ *TransverseMercator(double a, double e, double lon0) {
  IPJDEF def{};
  std::strcpy(def.Datum, a == 6378137.0 ? "WGS 84" : "Clarke datum");
  def.Radius = a;
  def.Eccentricity = e;
  def.Dx = -1.0e32;
  def.ScaleAdjust = 1.0;
  std::strcpy(def.Units.Name, "m");
  def.Units.Scale = 1.0;
  def.ProjType = 11;
  const double parameters[8] = {0.0, lon0, -1.0e32, -1.0e32, 0.9996, 500000.0, 0.0, -1.0e32};
  std::memcpy(def.Parameters, parameters, sizeof parameters);
  IPJ *ipj = hCreat_IPJ(g_ap);
  if (!ipj) Fail("cannot create a system");
  SetDef_IPJ(ipj, &def);
  return ipj;
}

}  // namespace

void BenchSetUp() {
  g_ap = hCreateSharedAP("Benchmark", "1");
  const double clarkeE = std::sqrt(0.006768657997291);
  g_in = TransverseMercator(6378206.4, clarkeE, 27.0);
  IPJDEF def;
  GetDef_IPJ(g_in, &def);
  std::strcpy(def.DatumTrf, "Seven");
  def.Dx = -120.5;
  def.Dy = 75.25;
  def.Dz = 180.75;
  def.Rx = 1.5 * kArcSecond;
  def.Ry = -0.75 * kArcSecond;
  def.Rz = 2.25 * kArcSecond;
  def.ScaleAdjust = 1.0 + 3.5e-6;
  SetDef_IPJ(g_in, &def);
  g_out = TransverseMercator(6378137.0, 0.0818191908426215, 24.0);
  g_pj = hCreatFromIPJ_PJ(g_ap, g_in, g_out);
  if (!g_pj) Fail("cannot create the transform");
  g_projSeven = pj_peer::Create("+proj=pipeline +step +inv +proj=tmerc +approx +lat_0=0 +lon_0=27 +k=0.9996 +x_0=500000"
                       " +y_0=0 +a=6378206.4 +es=0.006768657997291 +step +proj=cart +a=6378206.4"
                       " +es=0.006768657997291 +step +proj=helmert +x=-120.5 +y=75.25 +z=180.75 +rx=1.5"
                       " +ry=-0.75 +rz=2.25 +s=3.5 +convention=position_vector +step +inv +proj=cart"
                       " +ellps=WGS84 +step +proj=tmerc +approx +lat_0=0 +lon_0=24 +k=0.9996 +x_0=500000"
                       " +y_0=0 +ellps=WGS84");
  if (g_projSeven < 0) Fail("PROJ refused the pipeline");
  // The grid transform of the installed tables and grids.
  setenv("QUARLEX2", ZOV_CS_USER_FOLDER, 1);
  setenv("QUARLEX", ZOV_CS_SYSTEM_FOLDER, 1);
  g_dhdn = hCreat_IPJ(g_ap);
  g_wgs84 = hCreat_IPJ(g_ap);
  if (!g_dhdn || !g_wgs84 || sSetGXF_IPJ(g_dhdn, "", "DHDN", "", "", "DHDN to WGS 84 (4) [BETA2007]") != 0 ||
      sSetGXF_IPJ(g_wgs84, "", "WGS 84", "", "", "") != 0)
    Fail("cannot read DHDN and WGS 84 from the installed tables");
  g_grid = hCreatFromIPJ_PJ(g_ap, g_dhdn, g_wgs84);
  if (!g_grid || g_grid->inShift != PJ_SHIFT_GRID) Fail("cannot create the grid transform");
  g_projGrid = pj_peer::Create(kProjGridShift);
  if (g_projGrid < 0) Fail("PROJ refused the grid shift");
  g_egm96 = hCreat_IPJ(g_ap);
  if (!g_egm96 || sSetGXF_IPJ(g_egm96, "", "WGS 84 + EGM96 height", "", "", "") != 0)
    Fail("cannot read WGS 84 + EGM96 height from the installed tables");
  g_geoid = hCreatFromIPJ_PJ(g_ap, g_wgs84, g_egm96);
  if (!g_geoid || !g_geoid->outGeoid) Fail("cannot create the transform through the geoid");
  g_projGeoid = pj_peer::Create(kProjGeoid);
  if (g_projGeoid < 0) Fail("PROJ refused the vertical grid shift");
  uint64_t seed = 88172645463325252ull;
  auto unit = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return static_cast<double>(seed >> 11) * 0x1.0p-53;
  };
  for (auto *v : {&g_east, &g_north, &g_lon, &g_lat, &g_x, &g_y, &g_z, &g_globeLon, &g_globeLat, &g_height})
    v->resize(kPoints);
  // Within 3 degrees of both central meridians.
  for (int32_t i = 0; i < kPoints; ++i) {
    g_east[i] = 330000.0 + 170000.0 * unit();
    g_north[i] = 1000000.0 + 7000000.0 * unit();
  }
  // Inside the grid, which covers Germany (5.5 to 15.67 E, 47 to 55.3 N).
  for (int32_t i = 0; i < kPoints; ++i) {
    g_lon[i] = 6.0 + 9.0 * unit();
    g_lat[i] = 47.5 + 7.5 * unit();
  }
  for (int32_t i = 0; i < kPoints; ++i) {
    g_globeLon[i] = -180.0 + 360.0 * unit();
    g_globeLat[i] = -90.0 + 180.0 * unit();
    g_height[i] = -500.0 + 9500.0 * unit();
  }
  // Both give the same points.
  Copy(g_east, g_north);
  std::vector<double> px(g_east.begin(), g_east.begin() + 1000), py(g_north.begin(), g_north.begin() + 1000),
      pz(1000, 0.0);
  if (sConvertArrayXYZ_PJ(g_pj, g_x.data(), g_y.data(), nullptr, 1000) != 0) Fail("conversion failed");
  pj_peer::Forward(g_projSeven, px.data(), py.data(), pz.data(), 1000);
  for (int i = 0; i < 1000; ++i)
    if (std::hypot(px[i] - g_x[i], py[i] - g_y[i]) > 0.01) Fail("PROJ and the transform disagree");
  Copy(g_lon, g_lat);
  px.assign(g_lon.begin(), g_lon.begin() + 1000);
  py.assign(g_lat.begin(), g_lat.begin() + 1000);
  if (sConvertArrayXYZ_PJ(g_grid, g_x.data(), g_y.data(), nullptr, 1000) != 0) Fail("grid conversion failed");
  pj_peer::Forward(g_projGrid, px.data(), py.data(), nullptr, 1000);
  // 1e-8 degree is about 1 mm.
  for (int i = 0; i < 1000; ++i)
    if (std::hypot(px[i] - g_x[i], py[i] - g_y[i]) > 1e-8) Fail("PROJ and the grid transform disagree");
  Copy(g_globeLon, g_globeLat);
  std::memcpy(g_z.data(), g_height.data(), sizeof(double) * 1000);
  px.assign(g_globeLon.begin(), g_globeLon.begin() + 1000);
  py.assign(g_globeLat.begin(), g_globeLat.begin() + 1000);
  pz.assign(g_height.begin(), g_height.begin() + 1000);
  if (sConvertArrayXYZ_PJ(g_geoid, g_x.data(), g_y.data(), g_z.data(), 1000) != 0) Fail("geoid conversion failed");
  pj_peer::Forward(g_projGeoid, px.data(), py.data(), pz.data(), 1000);
  for (int i = 0; i < 1000; ++i)
    if (!(std::fabs(pz[i] - g_z[i]) <= 0.001)) Fail("PROJ and the transform through the geoid disagree");
}

void BenchTearDown() {
  Destr_PJ(g_pj);
  Destr_PJ(g_grid);
  Destr_PJ(g_geoid);
  for (IPJ *ipj : {g_in, g_out, g_dhdn, g_wgs84, g_egm96}) Destr_IPJ(ipj);
  pj_peer::Destroy();
  ReleaseSharedAP(g_ap);
}
