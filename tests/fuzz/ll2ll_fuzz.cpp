// Reads a datum-shift grid stream ("LL2LL", wrapped in a serial stream or
// bare) from arbitrary bytes.  A grid that reads must have at least 2 x 2
// nodes and positive spacings, leave the file inside the input and give
// corrections (or the dummy) at points inside, around and far from it;
// damaged input must fail with the file back at its start.
#include <cmath>
#include <cstdint>
#include <string>

#include "../class/xdr/memory_bf.h"
#include "ap/ap.h"
#include "ll2ll/ll2ll.h"
#include "mm/mm.h"
#include "sys/sys.h"

namespace {

AP *g_ap = nullptr;
constexpr double kDummy = -1.0e32;

void Probe(LL2LL *grid, double x, double y) {
  double dx = 0, dy = 0;
  Correction_LL2LL(grid, x, y, &dx, &dy);
  if ((dx == kDummy) != (dy == kDummy)) __builtin_trap();
  double px = x, py = y, pz = 10.0;
  ConvertInXYZ_LL2LL(grid, &px, &py, &pz);
  if (x != kDummy && y != kDummy && pz != kDummy) __builtin_trap();
  px = x, py = y, pz = kDummy;
  ConvertOutXYZ_LL2LL(grid, &px, &py, &pz);
  if (dx == kDummy && (px != x || py != y) && !std::isnan(x) && !std::isnan(y)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 0);
  g_ap = hCreateSharedAP("ll2ll fuzz", "1");
  if (!g_ap->mm) g_ap->mm = hCreat_MM(g_ap, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string bytes(reinterpret_cast<const char *>(data), size);
  IBF *file = MemoryBF(g_ap, &bytes);
  LL2LL *grid = hCreatS_LL2LL(file);
  if (!grid) {
    if (file->xTell() != 0) __builtin_trap();
  } else {
    if (file->xTell() < 44 || file->xTell() > static_cast<int64_t>(size)) __builtin_trap();
    if (grid->columns < 2 || grid->rows < 2 || !(grid->spacingX > 0.0) || !(grid->spacingY > 0.0)) __builtin_trap();
    if (!hGetInIPJ_LL2LL(grid) || !hGetOutIPJ_LL2LL(grid)) __builtin_trap();
    const double x0 = grid->originX, y0 = grid->originY, sx = grid->spacingX, sy = grid->spacingY;
    // The last column and the cell after it (which a grid over the whole
    // circle of longitude closes with its first column).
    const double fractions[] = {-0.5, 0.0, 0.25, 1.0, 1.5, grid->columns - 1.0, grid->columns - 0.5, grid->rows - 1.5,
                                1e9};
    for (double fx : fractions)
      for (double fy : fractions) Probe(grid, x0 + fx * sx, y0 + fy * sy);
    Probe(grid, std::nan(""), y0);
    Probe(grid, x0, HUGE_VAL);
    Probe(grid, -1e308, 1e308);
    Destr_LL2LL(grid);
  }
  file->Destroy();
  ClearErr_AP(g_ap);
  return 0;
}
