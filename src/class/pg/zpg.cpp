// The z-lookup pager: bilinear values of a pager's first slice at
// fractional positions, with the last cell read kept for the next lookups.
#include <cmath>

#include "gs/gs_convert.h"
#include "mp/mp.h"
#include "pg/pg.h"
#include "sys/sys.h"
#include "trace.h"

ZPG *hCreat_ZPG(PG *pager) {
  TRACE_FRAME();
  AssertTag_SYS(pager, kTag_PG);
  auto *zpg = static_cast<ZPG *>(IAlloc_MP(pager->memoryPool, sizeof(ZPG), "hCreat_ZPG", __FILE__, __LINE__, 0));
  if (!zpg) return nullptr;
  *zpg = ZPG{};
  zpg->ap = pager->ap;
  zpg->memoryPool = pager->memoryPool;
  zpg->pager = pager;
  zpg->pointerPager = hCreat_PPG(pager, 0);
  if (!zpg->pointerPager) {
    Free_MP(pager->memoryPool, zpg);
    return nullptr;
  }
  zpg->tag = kTag_ZPG;
  return zpg;
}

void Destr_ZPG(ZPG *zpg) {
  TRACE_FRAME();
  AssertTag_SYS(zpg, kTag_ZPG);
  Destr_PPG(zpg->pointerPager);
  zpg->tag = 0;
  Free_MP(zpg->memoryPool, zpg);
}

namespace {

// The value at (row, column) as a double, the dummy for the type's dummy or
// a block that cannot be read.
double Value(ZPG *zpg, int32_t row, int32_t column) {
  const void *element = pPtr_PPG(zpg->pointerPager, row, column);
  if (!element) return kDummyZ_PG;
  if (zpg->pager->elementType == kDouble_GS) return *static_cast<const double *>(element);
  return dConvert_GS(element, zpg->pager->elementType);
}

}  // namespace

double dSlowGetZ_ZPG(ZPG *zpg, double x, double y) {
  TRACE_FRAME();
  AssertTag_SYS(zpg, kTag_ZPG);
  if (x == kDummyZ_PG || y == kDummyZ_PG) return kDummyZ_PG;
  // NaN and values beyond the 32-bit range lie outside every grid.
  if (!(std::fabs(x) < 2147483647.0) || !(std::fabs(y) < 2147483647.0)) return kDummyZ_PG;
  const double cx = std::trunc(x), cy = std::trunc(y);
  const double fx = x - cx, fy = y - cy;
  const auto c = static_cast<int32_t>(cx), r = static_cast<int32_t>(cy);
  PG *pager = zpg->pager;
  if (c < 0 || c > pager->columns - 1 || r < 0 || r > pager->rows - 1) return kDummyZ_PG;
  if (fx < 0.001 && fy < 0.001) return Value(zpg, r, c);
  const int32_t c1 = c + 1 < pager->columns ? c + 1 : pager->columns - 1;
  const int32_t r1 = r + 1 < pager->rows ? r + 1 : pager->rows - 1;
  const double z00 = Value(zpg, r, c), z10 = Value(zpg, r, c1), z01 = Value(zpg, r1, c), z11 = Value(zpg, r1, c1);
  zpg->cellRecorded = 1;
  zpg->cellColumn = cx;
  zpg->cellRow = cy;
  zpg->cellHasDummy = 1;
  if (z00 == kDummyZ_PG || z10 == kDummyZ_PG || z01 == kDummyZ_PG || z11 == kDummyZ_PG) return kDummyZ_PG;
  zpg->cellHasDummy = 0;
  zpg->cellZ00 = z00;
  zpg->cellZ01 = z01;
  zpg->cellDZ0 = z10 - z00;
  zpg->cellDZ1 = z11 - z01;
  const double top = z00 + zpg->cellDZ0 * fx;
  const double bottom = z01 + zpg->cellDZ1 * fx;
  return top + (bottom - top) * fy;
}
