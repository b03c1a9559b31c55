// A band's cache entry on any bytes: the band takes the size its header
// gives (when small), the entry is checked whole, and every row window of
// an accepted entry is read; a section that does not decode makes the band
// fall back to its grid (which does not exist here), never a crash.  The
// same bytes are read twice: through a memory byte file, and from a file
// whose accepted entry the band maps and decodes out of the view; both give
// the same statuses, rows and fall-backs.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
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

// The input written to a file of the private folder, opened for reading.
IBF *OnFile(AP *ap, const uint8_t *data, size_t size) {
  static const std::string path = fuzz::Folder() + "/entry.bin";
  FILE *out = std::fopen(path.c_str(), "wb");
  if (!out || std::fwrite(data, 1, size, out) != size || std::fclose(out) != 0) std::abort();
  IBF *bf = IBF::ipCreateFile(ap, path.c_str(), kReadOnly_BF);
  if (!bf) std::abort();
  return bf;
}

BAND *Band(LAY *lay, int32_t columns, int32_t rows) {
  BAND *band = hCreat_BAND(lay, "missing.grd(TST)");
  if (!band) std::abort();
  band->columns = columns;
  band->rows = rows;
  return band;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 36 || size > (1u << 20)) return 0;
  const int32_t columns = Int(data + 28), rows = Int(data + 32);
  if (columns < 1 || rows < 1 || columns > 4096 || rows > 4096) return 0;
  AP *ap = fuzz::SharedAp();
  SetLayerOps_BAND(&kOps);
  LAY lay{ap};
  BAND *read = Band(&lay, columns, rows), *mapped = Band(&lay, columns, rows);
  const int16_t accepted = sUseCacheEntryBAND(read, fuzz::Memory(data, size));
  if (sUseCacheEntryBAND(mapped, OnFile(ap, data, size)) != accepted || read->view.bytes) std::abort();
  if (accepted == 0) {
    if (read->storedType < 0 || read->storedType > 3) std::abort();
    if (!mapped->view.bytes || mapped->storedType != read->storedType) std::abort();
    const size_t room = static_cast<size_t>(columns) + 4;
    std::vector<int32_t> a(room), b(room);
    // Whole rows (decoded in place) and a window inside the row (decoded
    // aside and copied).
    auto same = [&](int32_t row, int32_t first, int32_t count) {
      std::fill(a.begin(), a.end(), 0);
      std::fill(b.begin(), b.end(), 0);
      const int16_t sa = sReadDataBAND(read, row, first, count, a.data());
      const int16_t sb = sReadDataBAND(mapped, row, first, count, b.data());
      if (sa != sb || (read->cacheFile == nullptr) != (mapped->cacheFile == nullptr)) std::abort();
      if (sa == 0 && a != b) std::abort();
    };
    for (int32_t row = -1; row <= rows && read->cacheFile; ++row) {
      same(row, -2, columns + 4);
      if (read->cacheFile) same(row, 1, columns / 2);
    }
  }
  Destr_BAND(read);
  Destr_BAND(mapped);
  ClearErr_AP(ap);
  return 0;
}
