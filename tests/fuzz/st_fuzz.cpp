// The statistics reader on any bytes, wrapped in the "ST" stream or bare:
// a refused input leaves the byte file where it was; an accumulator that
// reads has a histogram layout values can go through, and its copy is
// equal.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ap/ap.h"
#include "bf/bf.h"
#include "fuzz_memory.h"
#include "fuzz_support.h"
#include "st/st.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 16)) return 0;
  AP *ap = fuzz::SharedAp();
  IBF *file = fuzz::Memory(data, size);
  ST *st = hCreatS_ST(file);
  if (!st) {
    if (file->xTell() != 0) std::abort();
  } else {
    if (st->bins < 0 || (st->bins > 0) != (st->counts != nullptr)) std::abort();
    if (st->bins > 0 && !(std::isfinite(st->binWidth) && st->binWidth > 0)) std::abort();
    ST *copy = hCreat_ST(ap);
    if (!copy || sCopy_ST(copy, st) != 0 || copy->items != st->items || copy->bins != st->bins ||
        (st->bins > 0 && std::memcmp(copy->counts, st->counts, static_cast<size_t>(st->bins) * 8) != 0))
      std::abort();
    // Values far apart go through the layout read (counts that no
    // accumulation can reach, near the top of 64 bits, are left alone).
    bool room = copy->items < (int64_t{1} << 62) && copy->positives < (int64_t{1} << 62) &&
                copy->zeros < (int64_t{1} << 62) && copy->dummies < (int64_t{1} << 62);
    for (int32_t i = 0; i < copy->bins; ++i) room = room && copy->counts[i] < (int64_t{1} << 62);
    if (room) {
      const double values[] = {0.0, -1e300, 1e300, st->binMinimum, st->base, 5e-324};
      uint64_t before = 0, after = 0;
      const int64_t items = copy->items;
      for (int32_t i = 0; i < copy->bins; ++i) before += static_cast<uint64_t>(copy->counts[i]);
      if (sDataArray_ST(copy, kDouble_GS, values, 6) != 0) std::abort();
      for (int32_t i = 0; i < copy->bins; ++i) after += static_cast<uint64_t>(copy->counts[i]);
      // Every value that is no dummy lands in exactly one bin.
      if (copy->bins > 0 && after - before != static_cast<uint64_t>(copy->items - items)) std::abort();
    }
    Destr_ST(copy);
    Destr_ST(st);
  }
  ClearErr_AP(ap);
  file->Destroy();
  return 0;
}
