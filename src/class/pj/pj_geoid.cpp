// Geoid grids: a grid file read once per application object into a pager of
// doubles, shared by name through the object's handle table, and the
// lookups of undulations through each side's own cached z-lookup pager.
#include <cmath>
#include <cstdint>

#include "ap/ap.h"
#include "ll2ll/ll2ll.h"
#include "mp/mp.h"
#include "pg/pg.h"
#include "pj/pj.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

constexpr const char *kSharedClass = "SHAREDPG Object";
// Grids below this many bytes of doubles are held in memory, larger ones
// are paged.
constexpr int64_t kInMemoryBytes = 4194304;

const PJ_GRIDREADER *g_reader = nullptr;

void Refuse(AP *ap, const char *function, const char *path, const char *why) {
  RegistErr_AP(ap, 21934, function);
  SetParmS_AP(ap, "%1", path);
  SetParmS_AP(ap, "%2", "r");
  SetParmS_AP(ap, "%3", why);
}

void DestroyShared(void *shared) { Destr_SHAREDPG(static_cast<SHAREDPG *>(shared)); }

}  // namespace

void SetGridReader_PJ(const PJ_GRIDREADER *reader) { g_reader = reader; }

SHAREDPG *hCreat_SHAREDPG(AP *ap, const char *path) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && path != nullptr);
  if (!g_reader) {
    Refuse(ap, "hCreat_SHAREDPG", path, "no grid reader");
    return nullptr;
  }
  void *grid = g_reader->open(ap, path);
  if (!grid) {
    // The reader's records say what failed; this one names the geoid file.
    Refuse(ap, "hCreat_SHAREDPG", path, "not a grid file");
    return nullptr;
  }
  PG *pager = nullptr;
  SHAREDPG *shared = nullptr;
  double info[5] = {};
  int32_t columns = 0, rows = 0;
  bool ok = g_reader->info(grid, info) == 0;
  if (!ok) {
    Refuse(ap, "hCreat_SHAREDPG", path, "no grid location");
  } else {
    g_reader->size(grid, &columns, &rows);
    // Lookups divide by the cell sizes: a grid without usable ones has no
    // positions.
    if (!(std::isfinite(info[0]) && info[0] > 0.0 && std::isfinite(info[1]) && info[1] > 0.0 &&
          std::isfinite(info[2]) && std::isfinite(info[3]) && columns > 0 && rows > 0)) {
      Refuse(ap, "hCreat_SHAREDPG", path, "no grid location");
      ok = false;
    } else if (!(info[4] == 0.0 || info[4] == kDummyZ_PG)) {
      // Positions are found by longitude and latitude alone: a rotated
      // grid would answer the wrong nodes.
      Refuse(ap, "hCreat_SHAREDPG", path, "rotated grid");
      ok = false;
    }
  }
  if (ok) {
    int64_t bytes = static_cast<int64_t>(columns) * rows * 8;
    pager = hCreat_PG(ap, 1, rows, columns, kDouble_GS, bytes < kInMemoryBytes ? 1 : 0);
    ok = pager != nullptr;
    if (ok && g_reader->copy(grid, pager) != 0) {
      Refuse(ap, "hCreat_SHAREDPG", path, "grid not read");
      ok = false;
    }
  }
  if (ok) {
    MP *pool = hGethMP_AP(ap);
    shared = static_cast<SHAREDPG *>(
        IAlloc_MP(pool, static_cast<int32_t>(sizeof(SHAREDPG)), "hCreat_SHAREDPG", __FILE__, __LINE__, 0));
    if (shared) *shared = SHAREDPG{pool, pager, info[2], info[3], info[0], info[1]};
  }
  g_reader->close(grid);
  if (!shared && pager) Destr_PG(pager);
  return shared;
}

void Destr_SHAREDPG(SHAREDPG *shared) {
  TRACE_FRAME();
  Assert_SYS(shared != nullptr);
  Destr_PG(shared->pager);
  Free_MP(shared->pool, shared);
}

GEOID *hCreat_GEOID(AP *ap, const char *path) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && path != nullptr);
  auto *shared = static_cast<SHAREDPG *>(hFindHandle_AP(ap, path, kSharedClass));
  if (!shared) {
    shared = hCreat_SHAREDPG(ap, path);
    if (!shared) return nullptr;
    // A refused registration does not take the grid over.
    if (sAddHandle_AP(ap, path, kSharedClass, shared, DestroyShared) != 0) {
      Destr_SHAREDPG(shared);
      return nullptr;
    }
    shared = static_cast<SHAREDPG *>(hFindHandle_AP(ap, path, kSharedClass));
    Assert_SYS(shared != nullptr);
  }
  ZPG *lookup = hCreat_ZPG(shared->pager);
  if (!lookup) return nullptr;
  MP *pool = hGethMP_AP(ap);
  auto *geoid =
      static_cast<GEOID *>(IAlloc_MP(pool, static_cast<int32_t>(sizeof(GEOID)), "hCreat_GEOID", __FILE__, __LINE__, 0));
  if (!geoid) {
    Destr_ZPG(lookup);
    return nullptr;
  }
  *geoid = GEOID{pool, lookup, shared->originX, shared->originY, shared->cellX, shared->cellY};
  return geoid;
}

void Destr_GEOID(GEOID *geoid) {
  TRACE_FRAME();
  Assert_SYS(geoid != nullptr);
  Destr_ZPG(geoid->lookup);
  Free_MP(geoid->pool, geoid);
}

double dGetZPJ(ZPG *lookup, double gx, double gy) {
  // West or south of the grid: the slow lookup takes whole cells towards
  // zero and would answer the first column's or row's values there.
  if (gx < 0.0 || gy < 0.0) return kDummyZ_PG;
  if (lookup->cellRecorded != 1) return dSlowGetZ_ZPG(lookup, gx, gy);
  double fx = gx - lookup->cellColumn, fy = gy - lookup->cellRow;
  // Written so that NaN fails the test.
  if (!(fx >= 0.0 && fx < 1.0 && fy >= 0.0 && fy < 1.0)) return dSlowGetZ_ZPG(lookup, gx, gy);
  if (lookup->cellHasDummy == 1) return kDummyZ_PG;
  double lower = lookup->cellZ00 + fx * lookup->cellDZ0;
  double upper = lookup->cellZ01 + fx * lookup->cellDZ1;
  return lower + fy * (upper - lower);
}

void GetGeoidPJ(GEOID *geoid, int32_t n, const double *lon, const double *lat, double *und) {
  TRACE_FRAME();
  Assert_SYS(geoid != nullptr && n >= 0 && (n == 0 || (lon && lat && und)));
  // A grid that spans the whole circle answers every longitude: positions
  // are wrapped into it, and a grid whose last column stops one cell short
  // of the first meridian interpolates that cell with its first column.
  const int32_t columns = geoid->lookup->pager->columns;
  const int16_t wrap = LongitudeWrap_LL2LL(columns, geoid->cellX);
  const double last = columns - 1.0;
  for (int32_t i = 0; i < n; ++i) {
    const double x = wrap ? WrapLongitude_LL2LL(lon[i], geoid->originX) : lon[i];
    const double gx = (x - geoid->originX) / geoid->cellX, gy = (lat[i] - geoid->originY) / geoid->cellY;
    if (wrap == 2 && gx > last) {
      const double west = dGetZPJ(geoid->lookup, last, gy), east = dGetZPJ(geoid->lookup, 0.0, gy);
      und[i] = west == kDummyZ_PG || east == kDummyZ_PG ? kDummyZ_PG : west + (gx - last) * (east - west);
    } else {
      und[i] = dGetZPJ(geoid->lookup, gx, gy);
    }
  }
}
