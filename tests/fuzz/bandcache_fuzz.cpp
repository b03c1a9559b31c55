// A band's cache entry on any bytes: the band takes the size its header
// gives (when small), the entry is checked whole, and every row window of
// an accepted entry is read; a section that does not decode makes the band
// fall back to its grid (which does not exist here), never a crash.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "band/band.h"
#include "band/band_local.h"
#include "bf/bf.h"
#include "fuzz_memory.h"
#include "fuzz_support.h"

struct LAY {
  AP *ap;
};

namespace {

AP *LayerAp(LAY *lay) { return lay->ap; }
int16_t Add(LAY *, BAND *) { return 0; }
int16_t Remove(LAY *, BAND *) { return 0; }
const LAYEROPS_BAND kOps{LayerAp, Add, Remove};

int32_t Int(const uint8_t *at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(at[i]) << (8 * i);
  return static_cast<int32_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 36 || size > (1u << 20)) return 0;
  const int32_t columns = Int(data + 28), rows = Int(data + 32);
  if (columns < 1 || rows < 1 || columns > 4096 || rows > 4096) return 0;
  AP *ap = fuzz::SharedAp();
  SetLayerOps_BAND(&kOps);
  LAY lay{ap};
  BAND *band = hCreat_BAND(&lay, "missing.grd(TST)");
  if (!band) std::abort();
  band->columns = columns;
  band->rows = rows;
  if (sUseCacheEntryBAND(band, fuzz::Memory(data, size)) == 0) {
    if (band->storedType < 0 || band->storedType > 3) std::abort();
    std::vector<int32_t> out(static_cast<size_t>(columns) + 4);
    // Whole rows (decoded in place) and a window inside the row (decoded
    // aside and copied).
    for (int32_t row = -1; row <= rows && band->cacheFile; ++row) {
      sReadDataBAND(band, row, -2, columns + 4, out.data());
      if (band->cacheFile) sReadDataBAND(band, row, 1, columns / 2, out.data());
    }
  }
  Destr_BAND(band);
  ClearErr_AP(ap);
  return 0;
}
