// Planning and reading sampling requests of a multi-resolution grid.
#include "hgd/hgd.h"

#include <cmath>
#include <cstring>

#include "ap/ap.h"
#include "cpg/cpg.h"
#include "mp/mp.h"
#include "sys/sys.h"
#include "trace.h"

// Copies sizeof(HGDInfo) bytes, the whole 44-byte description, so the caller's buffer must hold at
// least that much; the result is always 0.
int16_t sGetInfo_HGD(HGD *grid, void *info) {
  TRACE_FRAME();
  AssertTag_SYS(grid, kTag_HGD);
  Assert_SYS(info != nullptr);
  std::memcpy(info, &grid->description, sizeof grid->description);
  return 0;
}

namespace {

// The level for a resolution: level 0 for 0 or below; else the coarsest
// level not coarser than asked; else the finest.  The first in table order
// wins a tie.
int32_t ChooseLevel(const HGD *grid, double resolution) {
  // With cell sizes 10, 20 and 40 and a resolution of 25, sizes 10 and 20 qualify and index 1
  // (size 20) wins. At 5 none qualify, and the fallback picks the smallest size, 10. At 0, level 0
  // is taken whatever its size.
  if (resolution <= 0.0) return 0;
  int32_t chosen = -1;
  for (int32_t k = 0; k < grid->levelCount; ++k) {
    const double size = grid->levels[k].cellSize;
    // The strict > keeps the earlier level when two levels have the same cell size.
    if (size <= resolution && (chosen < 0 || size > grid->levels[chosen].cellSize)) chosen = k;
  }
  if (chosen >= 0) return chosen;
  chosen = 0;
  for (int32_t k = 1; k < grid->levelCount; ++k)
    if (grid->levels[k].cellSize < grid->levels[chosen].cellSize) chosen = k;
  return chosen;
}

}  // namespace

HGD_REQUEST *hCreateRequest_HGD(HGD *grid, const double area[4], double resolution, double value) {
  TRACE_FRAME();
  AssertTag_SYS(grid, kTag_HGD);
  Assert_SYS(area != nullptr);
  auto *request = static_cast<HGD_REQUEST *>(
      IAlloc_MP(grid->memoryPool, sizeof(HGD_REQUEST), "hCreateRequest_HGD", __FILE__, __LINE__, 0));
  // From here on the request is returned empty (valid 0, level -1) by every early exit except the
  // one for a grid without levels. The caller still frees it with Destr_HGD_REQUEST.
  if (!request) return nullptr;
  *request = HGD_REQUEST{};
  request->ap = grid->ap;
  request->memoryPool = grid->memoryPool;
  request->grid = grid;
  request->valid = 0;
  request->level = -1;
  request->tag = kTag_HGD_REQUEST;

  if (grid->levelCount < 1 || !grid->levels) {
    ProgrammingError_SYS(__FILE__, __LINE__);
    // Clearing the tag before freeing makes a later use of this pointer fail the tag assertion.
    request->tag = 0;
    Free_MP(grid->memoryPool, request);
    return nullptr;
  }
  // NaN or infinite areas and resolutions plan nothing.
  if (!std::isfinite(resolution) || !std::isfinite(area[0]) || !std::isfinite(area[1]) || !std::isfinite(area[2]) ||
      !std::isfinite(area[3]))
    return request;

  const int32_t k = ChooseLevel(grid, resolution);
  // The level is recorded even when the area later misses it, but it is only read once valid is 1.
  request->level = k;
  const HGDLevel &level = grid->levels[k];
  const double size = level.cellSize;
  // For example, xScale 2, originFactor 3 and originX 10 give x0 = 16. With 5 columns of size 4,
  // x1 = 16 + 4 × 4 = 32, the coordinate of the last cell.
  const double x0 = grid->description.xScale * level.originFactor + grid->originX;
  const double y0 = grid->description.yScale * level.originFactor + grid->originY;
  const double x1 = x0 + (level.columns - 1.0) * size;
  const double y1 = y0 + (level.rows - 1.0) * size;
  if (x1 < area[0] || y1 < area[1] || x0 > area[2] || y0 > area[3]) return request;

  const double xMin = std::fmax(area[0], x0), yMin = std::fmax(area[1], y0);
  const double xMax = std::fmin(area[2], x1), yMax = std::fmin(area[3], y1);
  // For example, an area from x 16 to 16 on that level clips to xMin 16, which equals area[2], so
  // nothing is planned.
  if (area[2] == xMin || area[3] == yMin) return request;

  // The window, in 64 bits: one cell of margin on every side, clamped to
  // the level.  A level whose geometry gives no finite window plans
  // nothing.
  const double c0 = std::floor((xMin - x0) / size), r0 = std::floor((yMin - y0) / size);
  const double c1 = std::ceil((xMax - x0) / size), r1 = std::ceil((yMax - y0) / size);
  // The bound keeps the int64 casts below in range. After clamping, firstColumn is below
  // level.columns whenever columns is at least 1, so the int32 casts at the end fit.
  if (!(std::fabs(c0) < 4.0e9 && std::fabs(r0) < 4.0e9 && std::fabs(c1) < 4.0e9 && std::fabs(r1) < 4.0e9))
    return request;
  // For example, x0 16, size 4, xMin 21 and xMax 27 give c0 = 1 and c1 = 3. The window is then
  // firstColumn 0 and columns 3 − 1 + 3 = 5: cells 1 to 3 cover the area, and cells 0 and 4 are
  // the margin.
  int64_t firstColumn = static_cast<int64_t>(c0) - 1, firstRow = static_cast<int64_t>(r0) - 1;
  int64_t columns = static_cast<int64_t>(c1) - static_cast<int64_t>(c0) + 3;
  int64_t rows = static_cast<int64_t>(r1) - static_cast<int64_t>(r0) + 3;
  if (firstColumn < 0) firstColumn = 0;
  if (firstRow < 0) firstRow = 0;
  if (firstColumn + columns > level.columns) columns = level.columns - firstColumn;
  if (firstRow + rows > level.rows) rows = level.rows - firstRow;
  if (columns < 1 || rows < 1) return request;

  request->value = value;
  request->cellSize = size;
  request->valid = 1;
  request->firstColumn = static_cast<int32_t>(firstColumn);
  request->firstRow = static_cast<int32_t>(firstRow);
  request->columns = static_cast<int32_t>(columns);
  request->rows = static_cast<int32_t>(rows);
  // The area is replaced by the coordinates of the window's first and last cells. In the example
  // that is xMin 16 and xMax 32.
  request->xMin = x0 + static_cast<double>(firstColumn) * size;
  request->yMin = y0 + static_cast<double>(firstRow) * size;
  request->xMax = x0 + static_cast<double>(firstColumn + columns - 1) * size;
  request->yMax = y0 + static_cast<double>(firstRow + rows - 1) * size;
  return request;
}

int16_t sGetInfo_HGD_REQUEST(HGD_REQUEST *request, HGDRequestInfo *info) {
  TRACE_FRAME();
  AssertTag_SYS(request, kTag_HGD_REQUEST);
  Assert_SYS(info != nullptr);
  *info = HGDRequestInfo{};
  info->valid = request->valid;
  if (request->valid == 1) {
    info->xMin = request->xMin;
    info->yMin = request->yMin;
    info->xMax = request->xMax;
    info->yMax = request->yMax;
    info->cellSize = request->cellSize;
    info->value = request->value;
    info->columns = request->columns;
    info->rows = request->rows;
  }
  return 0;
}

int16_t sGetDataBuffer_HGD_REQUEST(HGD_REQUEST *request, void *buffer, ITR *transform, int16_t flip) {
  TRACE_FRAME();
  AssertTag_SYS(request, kTag_HGD_REQUEST);
  // The level index is only meaningful once valid is 1, so empty requests stop here with 29801
  // registered on the request's AP.
  if (request->valid != 1) {
    RegistErr_AP(request->ap, 29801, "sGetDataBuffer_HGD_REQUEST");
    return 1;
  }
  const HGDLevel &level = request->grid->levels[request->level];
  // Any non-zero result from the sampler becomes 1.
  return sSampleBuffer_CPG(level.tiles, request->firstColumn, request->firstRow, request->columns, request->rows,
                           buffer, transform, flip)
             ? 1
             : 0;
}

void Destr_HGD_REQUEST(HGD_REQUEST *request) {
  TRACE_FRAME();
  AssertTag_SYS(request, kTag_HGD_REQUEST);
  // Clearing the tag makes any later use of this handle fail the tag assertion.
  request->tag = 0;
  Free_MP(request->memoryPool, request);
}
