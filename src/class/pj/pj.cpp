// The projection transform: creation and set-up (datum-shift kinds, the KKJ
// auxiliaries, geoids), the conversion of arrays through geographic and
// geocentric coordinates, the one-point and round-trip forms and the
// vector walkers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "gs/gs.h"
#include "gs/gs_types.h"
#include "ipj/ipj.h"
#include "ll2ll/ll2ll.h"
#include "mp/mp.h"
#include "pj/pj.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"

namespace {

constexpr double kDummy = kDummy_IPJ;
constexpr uint32_t kTag = kTag_PJ;
// Points converted at a time: the temporaries stay small and in cache.
constexpr int32_t kChunk = 1024;

// ---------------------------------------------------------------- datum-shift grids
// A grid name that is not a bare file name is not looked for.
LL2LL *NotBare(AP *ap, const char *name) {
  std::string file(name);
  file = file.substr(0, file.find(':')) + ".ll2";
  RegistErr_AP(ap, 21749, "hCreat_LL2LL");
  SetParmS_AP(ap, "%1", file.c_str());
  return nullptr;
}
const PJ_SHIFTGRIDS kGrids = {hCreat_LL2LL,        hGetInIPJ_LL2LL,     hGetOutIPJ_LL2LL,
                              ConvertInXYZ_LL2LL, ConvertOutXYZ_LL2LL, Destr_LL2LL};
const PJ_SHIFTGRIDS *g_grids = &kGrids;

void ConvertInLLPJ(LL2LL *grid, double *lon, double *lat) {
  double z = kDummy;
  g_grids->convertIn(grid, lon, lat, &z);
}
void ConvertOutLLPJ(LL2LL *grid, double *lon, double *lat) {
  double z = kDummy;
  g_grids->convertOut(grid, lon, lat, &z);
}

// A file name taken from a datum transform names a file of the platform's
// data folders and nothing else: no folder, parent step or drive.
bool BareName(const std::string &name) {
  return !name.empty() && name.find_first_of("/\\:") == std::string::npos && name.find("..") == std::string::npos;
}

// The text after ":" in the bracketed qualifier of a datum transform, the
// geoid file it names; "" when there is none.
std::string GeoidQualifier(const char *datumTrf) {
  const char *open = std::strchr(datumTrf, '[');
  const char *colon = open ? std::strchr(open, ':') : nullptr;
  const char *close = open ? std::strchr(open, ']') : nullptr;
  if (!colon || !close || colon > close) return {};
  return std::string(colon + 1, close);
}

// ---------------------------------------------------------------- set-up
IPJDEF Def(IPJ *ipj) {
  IPJDEF def;
  GetDef_IPJ(ipj, &def);
  return def;
}

// A copy of the other side's system made geographic in degrees on its
// datum, or an empty system when there is no other side.
IPJ *GeographicOf(AP *ap, IPJ *other) {
  IPJ *ipj = hCreat_IPJ(ap);
  if (!ipj || !other) return ipj;
  IPJDEF def = Def(other);
  std::memset(def.Units.Name, 0, sizeof def.Units.Name);
  def.Units.Scale = 1.0;
  def.ProjType = 1;
  SetDef_IPJ(ipj, &def);
  return ipj;
}

double UnitFactor(IPJ *ipj) {
  if (eProjType_IPJ(ipj) == 1) return 1.0;
  IPJ_UNITS units;
  GetUnits_IPJ(ipj, &units);
  return units.Scale;
}

// The datum-shift kind of a side, opening its grid when it names one.
int16_t ShiftKind(PJ *pj, IPJ *side, int32_t *kind, LL2LL **grid, IPJ **gridIn, IPJ **gridOut) {
  char text[1040];
  GetName_IPJ(side, 5, text, sizeof text);
  if (!text[0]) return 0;
  *kind = PJ_SHIFT_PARAMETRIC;
  GetName_IPJ(side, 9, text, sizeof text);
  if (!text[0]) return 0;
  if (std::strcmp(text, "KKJ") == 0) {
    *kind = PJ_SHIFT_KKJ;
    return 0;
  }
  if (*grid) return 0;
  LL2LL *opened = BareName(text) ? g_grids->create(pj->ap, text) : NotBare(pj->ap, text);
  if (!opened) return 1;
  *grid = opened;
  *gridIn = g_grids->inIPJ(opened);
  *gridOut = g_grids->outIPJ(opened);
  *kind = PJ_SHIFT_GRID;
  return 0;
}

IPJ *PlaneSystem(AP *ap, const char *datum) {
  IPJ *ipj = hCreat_IPJ(ap);
  if (ipj && sSetGXF_IPJ(ipj, "", datum, "Finland Uniform Coordinate System", "", "") != 0) {
    Destr_IPJ(ipj);
    return nullptr;
  }
  return ipj;
}

// The geoid of a side, or none when its file is not found.  path receives
// the file's full path.
int16_t OpenGeoid(PJ *pj, IPJ *side, GEOID **geoid, std::string *path) {
  if (*geoid) return 0;
  std::string qualifier = GeoidQualifier(Def(side).DatumTrf);
  if (!qualifier.empty() && !BareName(qualifier)) return 0;
  char name[1040];
  GetName_IPJ(side, 14, name, sizeof name);
  if (!name[0]) return 0;
  char found[1040] = {};
  if (sFindG_GS(name, "", 1, 18, 0, found, sizeof found) != 0) return 0;
  *geoid = hCreat_GEOID(pj->ap, found);
  if (!*geoid) return 1;
  *path = found;
  return 0;
}

int16_t sSetup_PJ(PJ *pj) {
  TRACE_FRAME();
  IPJ *in = pj->input, *out = pj->output;
  if (fCompPCS_IPJ(in, out, 0)) return 0;
  const IPJDEF inDef = Def(in), outDef = Def(out);
  pj->convert = 1;
  pj->inMeridian = inDef.PrimeMeridian;
  pj->outMeridian = outDef.PrimeMeridian;
  pj->inFactor = UnitFactor(in);
  pj->outFactor = UnitFactor(out);
  if (pj->inFactor == kDummy && pj->outFactor == kDummy) {
    pj->inFactor = pj->outFactor = 1.0;
  } else if (pj->inFactor == kDummy) {
    pj->inFactor = pj->outFactor;
  } else if (pj->outFactor == kDummy) {
    pj->outFactor = pj->inFactor;
  }
  // The prime meridian of an unknown system is 0.
  if (eProjType_IPJ(in) == 0) pj->inMeridian = 0.0;
  if (eProjType_IPJ(out) == 0) pj->outMeridian = 0.0;
  if (eProjType_IPJ(in) == 0 || eProjType_IPJ(out) == 0) return 0;
  pj->inProjected = eProjType_IPJ(in) != 1;
  pj->outProjected = eProjType_IPJ(out) != 1;

  if (ShiftKind(pj, in, &pj->inShift, &pj->inGrid, &pj->inGridIn, &pj->inGridOut) != 0 ||
      ShiftKind(pj, out, &pj->outShift, &pj->outGrid, &pj->outGridIn, &pj->outGridOut) != 0)
    return 1;

  if (pj->inShift != pj->outShift && (pj->inShift == PJ_SHIFT_KKJ || pj->outShift == PJ_SHIFT_KKJ)) {
    if (!pj->kkjPlane) pj->kkjPlane = PlaneSystem(pj->ap, "KKJ");
    if (!pj->wgs84Plane) pj->wgs84Plane = PlaneSystem(pj->ap, "WGS 84");
    if (!pj->kkjPlane || !pj->wgs84Plane) return 1;
    bool fromKKJ = pj->inShift == PJ_SHIFT_KKJ;
    if (sInitProj_IPJ(pj->kkjPlane, fromKKJ ? 2 : 1) != 0 || sInitProj_IPJ(pj->wgs84Plane, fromKKJ ? 1 : 2) != 0)
      return 1;
  }

  pj->datumShift = fCompDtm_IPJ(in, out) ? 0 : 1;
  pj->transformsDiffer = fCompLDT_IPJ(in, out) ? 0 : 1;
  if (!pj->datumShift) return 0;

  std::string inPath, outPath;
  if (OpenGeoid(pj, in, &pj->inGeoid, &inPath) != 0 || OpenGeoid(pj, out, &pj->outGeoid, &outPath) != 0) return 1;
  if (pj->inGeoid && pj->outGeoid && inPath == outPath) {
    // Equal geoids cancel.
    Destr_GEOID(pj->inGeoid);
    Destr_GEOID(pj->outGeoid);
    pj->inGeoid = pj->outGeoid = nullptr;
  }
  if (fIsWGS84_IPJ(in) && eProjType_IPJ(in) == 1 && pj->outGeoid) {
    pj->geoidMode = 1;
  } else if (fIsWGS84_IPJ(out) && eProjType_IPJ(out) == 1 && pj->inGeoid) {
    pj->geoidMode = 2;
  } else if (pj->inGeoid && pj->outGeoid) {
    pj->geoidMode = 3;
    if (!pj->wgs84) {
      pj->wgs84 = hCreat_IPJ(pj->ap);
      if (!pj->wgs84) return 1;
      MakeWGS84_IPJ(pj->wgs84);
    }
  } else {
    pj->geoidMode = 0;
    if (pj->inGeoid) Destr_GEOID(pj->inGeoid);
    if (pj->outGeoid) Destr_GEOID(pj->outGeoid);
    pj->inGeoid = pj->outGeoid = nullptr;
  }
  return 0;
}

// ---------------------------------------------------------------- conversion
bool Dummy(double v) { return v == kDummy; }

// The temporaries of one chunk, from the memory pool.
struct Work {
  MP *pool = nullptr;
  double *block = nullptr;
  int32_t *index = nullptr;
  double *x1, *y1, *z1, *x2, *y2, *z2, *height, *ellipsoidal, *lon, *lat, *und, *zeros;
  bool Make(MP *memoryPool, int32_t n) {
    pool = memoryPool;
    block = static_cast<double *>(
        IAlloc_MP(pool, static_cast<int32_t>(12 * sizeof(double) * n), "sConvertXYZPJ", __FILE__, __LINE__, 0));
    index = static_cast<int32_t *>(
        IAlloc_MP(pool, static_cast<int32_t>(sizeof(int32_t) * n), "sConvertXYZPJ", __FILE__, __LINE__, 0));
    if (!block || !index) return false;
    double **arrays[] = {&x1, &y1, &z1, &x2, &y2, &z2, &height, &ellipsoidal, &lon, &lat, &und, &zeros};
    for (size_t i = 0; i < std::size(arrays); ++i) *arrays[i] = block + i * static_cast<size_t>(n);
    return true;
  }
  ~Work() {
    if (block) Free_MP(pool, block);
    if (index) Free_MP(pool, index);
  }
};

// Heights of the gathered points through the geoids; Z1 holds the
// ellipsoidal heights on entry and the output heights on return.
int16_t GeoidStage(PJ *pj, Work &w, const double *x, const double *y, const double *z, int32_t n) {
  const double *lookupX = nullptr, *lookupY = nullptr;
  switch (pj->geoidMode) {
  case 1:
    lookupX = x;
    lookupY = y;
    break;
  case 2:
    lookupX = w.x1;
    lookupY = w.y1;
    break;
  case 3:
    if (sXYZ2LLArray_IPJ(pj->wgs84, w.x2, w.y2, w.z2, n, pj->transformsDiffer) != 0) return 1;
    lookupX = w.x2;
    lookupY = w.y2;
    break;
  default:
    Assert_SYS(false);
  }
  int32_t m = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (Dummy(z[i]) || Dummy(lookupX[i]) || Dummy(lookupY[i])) continue;
    w.index[m] = i;
    w.height[m] = z[i] * pj->inFactor;
    w.ellipsoidal[m] = w.z1[i];
    w.lon[m] = lookupX[i];
    w.lat[m] = lookupY[i];
    ++m;
  }
  if (pj->inGeoid) {
    GetGeoidPJ(pj->inGeoid, m, w.lon, w.lat, w.und);
  } else {
    std::fill(w.und, w.und + m, 0.0);
  }
  for (int32_t k = 0; k < m; ++k)
    w.height[k] = Dummy(w.und[k]) ? w.ellipsoidal[k] : w.height[k] + w.und[k];
  if (pj->outGeoid) {
    GetGeoidPJ(pj->outGeoid, m, w.lon, w.lat, w.und);
    for (int32_t k = 0; k < m; ++k) w.height[k] = Dummy(w.und[k]) ? kDummy : w.height[k] - w.und[k];
  } else if (pj->geoidMode != 2) {
    std::fill(w.height, w.height + m, kDummy);
  }
  // Geoid mode 2 (a geographic WGS 84 output without a geoid) keeps the
  // heights as they are now: ellipsoidal on WGS 84, as mode 1 takes them
  // on the way in.  Dropping them would leave that mode no heights at all.
  std::fill(w.z1, w.z1 + n, kDummy);
  for (int32_t k = 0; k < m; ++k) w.z1[w.index[k]] = w.height[k];
  return 0;
}

// The datum transform of a system changes geocentric coordinates.
bool Transforms(const IPJDEF &d) {
  if (d.Dx == kDummy) return false;
  return d.Dx != 0.0 || d.Dy != 0.0 || d.Dz != 0.0 || !(d.ScaleAdjust == 1.0 || d.ScaleAdjust == 0.0) ||
         d.Rx != 0.0 || d.Ry != 0.0 || d.Rz != 0.0;
}

// Lat/long to geocentric on system a and straight back to lat/long on
// system b gives the points back, up to rounding and the longitudes' turn,
// when both systems have one figure and the datum transforms that the two
// steps apply (when transformsDiffer) cancel: both none, or the same shift
// and scale without rotations (a small-angle rotation and its reverse do
// not cancel exactly).  Such a pair is left out.
bool SameGeographic(IPJ *a, IPJ *b, int16_t transformsDiffer) {
  const IPJDEF p = Def(a), q = Def(b);
  if (p.Radius == kDummy || p.Eccentricity == kDummy || p.Radius != q.Radius || p.Eccentricity != q.Eccentricity)
    return false;
  if (!transformsDiffer || (!Transforms(p) && !Transforms(q))) return true;
  return p.Dx == q.Dx && p.Dy == q.Dy && p.Dz == q.Dz && p.ScaleAdjust == q.ScaleAdjust && p.Rx == 0.0 &&
         p.Ry == 0.0 && p.Rz == 0.0 && q.Rx == 0.0 && q.Ry == 0.0 && q.Rz == 0.0;
}

// Longitudes into (-180, 180], as the way through geocentric coordinates
// gives them.
void TurnLongitudes(double *lon, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    if (Dummy(lon[i]) || !std::isfinite(lon[i]) || (lon[i] > -180.0 && lon[i] <= 180.0)) continue;
    double turned = std::fmod(lon[i], 360.0);
    if (turned > 180.0) turned -= 360.0;
    else if (turned <= -180.0) turned += 360.0;
    lon[i] = turned;
  }
}

// The datum stage of one chunk: x, y hold lat/long on the input datum on
// entry and on the output datum on return.
int16_t DatumStage(PJ *pj, Work &w, double *x, double *y, double *z, int32_t n) {
  const int16_t td = pj->transformsDiffer;
  std::copy(x, x + n, w.x1);
  std::copy(y, y + n, w.y1);
  for (int32_t i = 0; i < n; ++i) w.z1[i] = Dummy(z[i]) ? 0.0 : z[i] * pj->inFactor;
  // Both sides on the KKJ plane transform cancel: the plane legs are
  // skipped.
  bool kkj = pj->inShift != pj->outShift;
  int32_t inKind = pj->inShift == PJ_SHIFT_KKJ && !kkj ? PJ_SHIFT_PARAMETRIC : pj->inShift;
  int32_t outKind = pj->outShift == PJ_SHIFT_KKJ && !kkj ? PJ_SHIFT_PARAMETRIC : pj->outShift;

  // Lat/long on the output datum already (the input grid's output system
  // and the output are the same geographic system): the last step is left
  // out.
  bool onOutput = false;
  if (inKind == PJ_SHIFT_GRID) {
    if (SameGeographic(pj->input, pj->inGridIn, td)) {
      TurnLongitudes(w.x1, n);
    } else if (sLL2XYZArray_IPJ(pj->input, w.x1, w.y1, w.z1, n, td) != 0 ||
               sXYZ2LLArray_IPJ(pj->inGridIn, w.x1, w.y1, w.z1, n, td) != 0) {
      return 1;
    }
    for (int32_t i = 0; i < n; ++i)
      if (!Dummy(w.x1[i]) && !Dummy(w.y1[i])) ConvertInLLPJ(pj->inGrid, &w.x1[i], &w.y1[i]);
    onOutput = outKind != PJ_SHIFT_GRID && outKind != PJ_SHIFT_KKJ && pj->geoidMode != 3 &&
               SameGeographic(pj->inGridOut, pj->output, td);
    if (onOutput) {
      TurnLongitudes(w.x1, n);
    } else if (sLL2XYZArray_IPJ(pj->inGridOut, w.x1, w.y1, w.z1, n, td) != 0) {
      return 1;
    }
  } else if (inKind == PJ_SHIFT_KKJ) {
    if (sLL2PCSArray_IPJ(pj->kkjPlane, w.x1, w.y1, n) != 0) return 1;
    KKJPlanePJ(w.x1, w.y1, n, 1);
    if (sPCS2LLArray_IPJ(pj->wgs84Plane, w.x1, w.y1, n) != 0 ||
        sLL2XYZArray_IPJ(pj->wgs84Plane, w.x1, w.y1, w.z1, n, 0) != 0)
      return 1;
  } else if (outKind != PJ_SHIFT_GRID && outKind != PJ_SHIFT_KKJ && pj->geoidMode != 3 &&
             SameGeographic(pj->input, pj->output, td)) {
    // Datums that differ only in their geoids: the points are on the
    // output datum already, with their ellipsoidal heights.
    TurnLongitudes(w.x1, n);
    onOutput = true;
  } else if (sLL2XYZArray_IPJ(pj->input, w.x1, w.y1, w.z1, n, td) != 0) {
    return 1;
  }
  if (pj->geoidMode == 3) {
    std::copy(w.x1, w.x1 + n, w.x2);
    std::copy(w.y1, w.y1 + n, w.y2);
    std::copy(w.z1, w.z1 + n, w.z2);
  }
  if (outKind == PJ_SHIFT_GRID) {
    if (sXYZ2LLArray_IPJ(pj->outGridOut, w.x1, w.y1, w.z1, n, td) != 0) return 1;
    for (int32_t i = 0; i < n; ++i)
      if (!Dummy(w.x1[i]) && !Dummy(w.y1[i])) ConvertOutLLPJ(pj->outGrid, &w.x1[i], &w.y1[i]);
    if (SameGeographic(pj->outGridIn, pj->output, td)) {
      TurnLongitudes(w.x1, n);
    } else if (sLL2XYZArray_IPJ(pj->outGridIn, w.x1, w.y1, w.z1, n, td) != 0 ||
               sXYZ2LLArray_IPJ(pj->output, w.x1, w.y1, w.z1, n, td) != 0) {
      return 1;
    }
  } else if (onOutput) {
    // Already there.
  } else if (outKind == PJ_SHIFT_KKJ) {
    if (sXYZ2LLArray_IPJ(pj->wgs84Plane, w.x1, w.y1, w.z1, n, 0) != 0 ||
        sLL2PCSArray_IPJ(pj->wgs84Plane, w.x1, w.y1, n) != 0)
      return 1;
    KKJPlanePJ(w.x1, w.y1, n, 0);
    if (sPCS2LLArray_IPJ(pj->kkjPlane, w.x1, w.y1, n) != 0) return 1;
  } else if (sXYZ2LLArray_IPJ(pj->output, w.x1, w.y1, w.z1, n, td) != 0) {
    return 1;
  }

  if (pj->geoidMode != 0) {
    if (GeoidStage(pj, w, x, y, z, n) != 0) return 1;
  } else {
    // A datum shift without an output geoid carries no heights.
    std::fill(w.z1, w.z1 + n, kDummy);
  }

  for (int32_t i = 0; i < n; ++i) {
    if (Dummy(x[i]) || Dummy(y[i])) {
      z[i] = kDummy;
      continue;
    }
    double lon = w.x1[i];
    y[i] = w.y1[i];
    // The output longitude stays on the input's side of the antimeridian.
    if (std::fabs(x[i] - lon) <= 180.0) x[i] = lon;
    else x[i] = lon <= 0.0 ? lon + 360.0 : lon - 360.0;
    if (!Dummy(z[i])) z[i] = Dummy(w.z1[i]) ? kDummy : w.z1[i] / pj->outFactor;
  }
  return 0;
}

// Steps 5 to 10 of the conversion on one chunk.
int16_t ConvertChunk(PJ *pj, Work &w, double *x, double *y, double *z, int32_t n) {
  if (pj->inProjected) {
    if (sPCS2LLArray_IPJ(pj->input, x, y, n) != 0) return 1;
  } else {
    for (int32_t i = 0; i < n; ++i) {
      if (Dummy(x[i]) || Dummy(y[i])) continue;
      x[i] = (x[i] + pj->inMeridian) * pj->inFactor;
      y[i] *= pj->inFactor;
    }
  }
  if (!pj->datumShift) {
    if (pj->inFactor != pj->outFactor)
      for (int32_t i = 0; i < n; ++i)
        if (!Dummy(z[i])) z[i] = z[i] * pj->inFactor / pj->outFactor;
  } else if (DatumStage(pj, w, x, y, z, n) != 0) {
    return 1;
  }
  if (pj->outProjected) return sLL2PCSArray_IPJ(pj->output, x, y, n);
  for (int32_t i = 0; i < n; ++i) {
    if (Dummy(x[i]) || Dummy(y[i])) continue;
    x[i] = (x[i] - pj->outMeridian) / pj->outFactor;
    y[i] /= pj->outFactor;
  }
  return 0;
}

int16_t OrientationType(IPJ *ipj) {
  IPJ_ORIENTATION orientation{};
  sGetOrientation_IPJ(ipj, &orientation);
  return static_cast<int16_t>(orientation.type);
}

void AssertPJ(const PJ *pj) { AssertTag_SYS(pj, kTag); }

}  // namespace

void SetShiftGrids_PJ(const PJ_SHIFTGRIDS *grids) { g_grids = grids ? grids : &kGrids; }

void KKJPlanePJ(double *x, double *y, int32_t n, int16_t forward) {
  for (int32_t i = 0; i < n; ++i) {
    double e = x[i], north = y[i];
    if (Dummy(e) || Dummy(north)) continue;
    bool northern = north > 7200000.0;
    if (forward) {
      if (northern) {
        x[i] = 1.0000006841 * e + 1.5179e-06 * north - 185.993;
        y[i] = 1.0000006841 * north - 1.5179e-06 * e - 132.881;
      } else {
        x[i] = 0.9999955294 * e - 6.8348e-06 * north - 107.85;
        y[i] = 6.8348e-06 * e + 0.9999955294 * north - 125.056;
      }
    } else if (northern) {
      x[i] = 0.9999993159 * e - 1.5179e-06 * north + 185.993;
      y[i] = 0.9999993159 * north + 1.5179e-06 * e + 132.881;
    } else {
      x[i] = 1.0000044706 * e + 6.8348e-06 * north + 107.85;
      y[i] = 1.0000044706 * north - 6.8348e-06 * e + 125.056;
    }
  }
}

PJ *hCreatFromIPJ_PJ(AP *ap, IPJ *in, IPJ *out) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  MP *pool = hGethMP_AP(ap);
  auto *pj = static_cast<PJ *>(IAlloc_MP(pool, static_cast<int32_t>(sizeof(PJ)), "hCreatFromIPJ_PJ", __FILE__,
                                         __LINE__, 0));
  if (!pj) return nullptr;
  std::memset(static_cast<void *>(pj), 0, sizeof *pj);
  pj->ap = ap;
  pj->pool = pool;
  pj->inShift = pj->outShift = PJ_SHIFT_NONE;
  pj->inFactor = pj->outFactor = 1.0;
  pj->tag = kTag;
  pj->input = in ? hDup_IPJ(in) : GeographicOf(ap, out);
  pj->output = out ? hDup_IPJ(out) : GeographicOf(ap, in);
  bool ok = pj->input && pj->output && sSetup_PJ(pj) == 0;
  if (ok) {
    pj->inWarp = fHasWarp_IPJ(pj->input);
    pj->outWarp = fHasWarp_IPJ(pj->output);
    pj->inOrientWarp = fHasOrientWarp_IPJ(pj->input);
    pj->outOrientWarp = fHasOrientWarp_IPJ(pj->output);
    ok = sInitProj_IPJ(pj->input, 1) == 0 && sInitProj_IPJ(pj->output, 2) == 0;
  }
  if (!ok) {
    Destr_PJ(pj);
    return nullptr;
  }
  return pj;
}

void Destr_PJ(PJ *pj) {
  TRACE_FRAME();
  AssertPJ(pj);
  for (IPJ *ipj : {pj->input, pj->output, pj->wgs84, pj->kkjPlane, pj->wgs84Plane})
    if (ipj) Destr_IPJ(ipj);
  for (LL2LL *grid : {pj->inGrid, pj->outGrid})
    if (grid) g_grids->destroy(grid);
  for (GEOID *geoid : {pj->inGeoid, pj->outGeoid})
    if (geoid) Destr_GEOID(geoid);
  pj->tag = 0;
  Free_MP(pj->pool, pj);
}

int16_t sConvertXYZPJ(PJ *pj, double *x, double *y, double *z, int32_t n) {
  TRACE_FRAME();
  AssertPJ(pj);
  Assert_SYS(x != nullptr && y != nullptr && n >= 0);
  if (n == 0) return 0;
  for (int32_t i = 0; i < n; ++i) {
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) x[i] = y[i] = kDummy;
  }
  const int32_t chunk = std::min(n, kChunk);
  Work w;
  if (!w.Make(pj->pool, chunk)) return 1;
  bool section = false;
  if (z && Dummy(z[0])) {
    int16_t a = OrientationType(pj->input), b = OrientationType(pj->output);
    section = (a == IPJ_ORIENT_SECTION || a == IPJ_ORIENT_SECTION_NORMAL) &&
              (b == IPJ_ORIENT_SECTION || b == IPJ_ORIENT_SECTION_NORMAL);
  }
  if (section) std::fill(z, z + n, 0.0);
  int16_t status = 0;
  for (int32_t start = 0; start < n && status == 0; start += chunk) {
    int32_t m = std::min(chunk, n - start);
    double *cx = x + start, *cy = y + start, *cz = w.zeros;
    if (z) cz = z + start;
    else std::fill(w.zeros, w.zeros + m, kDummy);
    if ((pj->inOrientWarp && sConvertOrientWarpForArray_IPJ(pj->input, cx, cy, cz, m) != 0) ||
        (pj->inWarp && sConvertWarpArrayFor_IPJ(pj->input, cx, cy, cz, m) != 0) ||
        (pj->convert && ConvertChunk(pj, w, cx, cy, cz, m) != 0) ||
        (pj->outWarp && sConvertWarpArrayRev_IPJ(pj->output, cx, cy, cz, m) != 0) ||
        (pj->outOrientWarp && sConvertOrientWarpRevArray_IPJ(pj->output, cx, cy, cz, m) != 0))
      status = 1;
  }
  if (section) std::fill(z, z + n, kDummy);
  return status;
}

int16_t sConvertArrayXYZ_PJ(PJ *pj, double *x, double *y, double *z, int32_t n) {
  TRACE_FRAME();
  AssertPJ(pj);
  Assert_SYS(n >= 0 && x != nullptr && y != nullptr);
  return sConvertXYZPJ(pj, x, y, z, n);
}

int16_t sConvertXY_PJ(PJ *pj, double *x, double *y) {
  TRACE_FRAME();
  double z = kDummy;
  return sConvertXYZPJ(pj, x, y, &z, 1);
}

int16_t sConvertXYZ_PJ(PJ *pj, double *x, double *y, double *z) {
  TRACE_FRAME();
  Assert_SYS(z != nullptr);
  return sConvertXYZPJ(pj, x, y, z, 1);
}

int16_t sConvertXYZErr_PJ(PJ *fwd, PJ *rev, double *x, double *y, double *z, double *ex, double *ey, double *ez) {
  TRACE_FRAME();
  AssertPJ(fwd);
  AssertPJ(rev);
  Assert_SYS(x && y && z && ex && ey && ez);
  *ex = *ey = *ez = kDummy;
  double fx = *x, fy = *y, fz = *z;
  if (sConvertXYZPJ(fwd, &fx, &fy, &fz, 1) != 0) return 1;
  double bx = fx, by = fy, bz = fz;
  if (sConvertXYZPJ(rev, &bx, &by, &bz, 1) != 0) return 1;
  if (!Dummy(bx)) *ex = std::fabs(bx - *x);
  if (!Dummy(by)) *ey = std::fabs(by - *y);
  if (!Dummy(bz)) *ez = std::fabs(bz - *z);
  *x = fx;
  *y = fy;
  *z = fz;
  return 0;
}

int16_t sConvertXYErr_PJ(PJ *fwd, PJ *rev, double *x, double *y, double *ex, double *ey) {
  TRACE_FRAME();
  Assert_SYS(ex && ey);
  double z = 0.0, ez = kDummy;
  return sConvertXYZErr_PJ(fwd, rev, x, y, &z, ex, ey, &ez);
}

int16_t sGetProjInfo_PJ(PJ *pj, int16_t selector) {
  TRACE_FRAME();
  AssertPJ(pj);
  switch (selector) {
  case 0:
    return static_cast<int16_t>(eProjType_IPJ(pj->input));
  case 1:
    return static_cast<int16_t>(eProjType_IPJ(pj->output));
  case 2:
    return static_cast<int16_t>(Def(pj->input).Order);
  case 3:
    return static_cast<int16_t>(Def(pj->output).Order);
  default:
    Assert_SYS(false);
    return 0;
  }
}

// ---------------------------------------------------------------- vectors
namespace {

int16_t sConvertVVXYPJ(void *user, void *x, void *y, int32_t n, int32_t, int32_t) {
  auto *pj = static_cast<PJ *>(user);
  if (sConvertXYZPJ(pj, static_cast<double *>(x), static_cast<double *>(y), nullptr, n) == 0) return 0;
  RegistErr_AP(pj->ap, 21702, "sConvertVVXYPJ");
  return 1;
}

int16_t sConvertVVXYZPJ(void *user, void *x, void *y, void *z, int32_t n, int32_t, int32_t) {
  auto *pj = static_cast<PJ *>(user);
  if (sConvertXYZPJ(pj, static_cast<double *>(x), static_cast<double *>(y), static_cast<double *>(z), n) == 0)
    return 0;
  RegistErr_AP(pj->ap, 21702, "sConvertVVXYZPJ");
  return 1;
}

}  // namespace

int16_t sConvertVV_PJ(PJ *pj, VV *x, VV *y) {
  TRACE_FRAME();
  AssertPJ(pj);
  Assert_SYS(x && y && sEType_VV(x) == kDouble_GS && sEType_VV(y) == kDouble_GS && Len_VV(x) == Len_VV(y));
  if (Len_VV(x) == 0) return 0;
  return sFastProcessEx2_VV(x, y, pj, sConvertVVXYPJ, 0, Len_VV(x), 1, 1) != 0 ? 1 : 0;
}

int16_t sConvertVV3_PJ(PJ *pj, VV *x, VV *y, VV *z) {
  TRACE_FRAME();
  AssertPJ(pj);
  Assert_SYS(x && y && z && sEType_VV(x) == kDouble_GS && sEType_VV(y) == kDouble_GS &&
             sEType_VV(z) == kDouble_GS && Len_VV(x) == Len_VV(y) && Len_VV(x) == Len_VV(z));
  if (Len_VV(x) == 0) return 0;
  return sFastProcessEx3_VV(x, y, z, pj, sConvertVVXYZPJ, 0, Len_VV(x), 1, 1, 1) != 0 ? 1 : 0;
}
