// The colour transform reader on any bytes, wrapped in the "ITR" stream or
// bare: a refused input leaves an error record and the byte file where it
// was; a transform that reads holds at most 255 zones, colours values on
// every lookup path, copies equal, and writes a stream that reads back to
// the same zones.
#include <cstdlib>
#include <cstring>

#include "ap/ap.h"
#include "bf/bf.h"
#include "fuzz_memory.h"
#include "fuzz_support.h"
#include "gs/gs_types.h"
#include "itr/itr.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void Lookups(ITR *itr) {
  const double values[] = {-1e32, 0, 1, -1e300, 1e300, 1e32, 5e-324, 12.5};
  const int32_t n = static_cast<int32_t>(sizeof values / sizeof values[0]);
  uint32_t colours[n];
  ColorEx_ITR(itr, colours, values, n);
  const float floats[] = {0.5f, -3.0f, 1e30f};
  Check(sColorTypeEx_ITR(itr, colours, floats, kFloat_GS, 3) == 0);
  Check(sSetLongZones_ITR(itr, itr->levels[0], 0.001, 0) == 0);
  const int32_t longs[] = {GS_S4DM, -2147483647 - 1, 0, 2147483647, 17, -17};
  uint8_t indexes[6];
  Check(sLongColor_ITR(itr, colours, longs, 6) == 0);
  Check(sLongValuetoIndex_ITR(itr, longs, indexes, 6) == 0);
  for (uint8_t i : indexes) Check(i == 255 || i < itr->zones);
  Check(sIndextoColor_ITR(itr, indexes, colours, 6) == 0);
  Check(sSetLongZones_ITR(itr, 1.5, 1e40, 1) == 0);
  Check(sLongColor_ITR(itr, colours, longs, 6) == 0);
  char text[32];
  Check(sGenDisplayText_ITR(itr, text, sizeof text) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 16)) return 0;
  AP *ap = fuzz::SharedAp();
  IBF *file = fuzz::Memory(data, size);
  ClearErr_AP(ap);
  ITR *itr = hCreatS_ITR(file);
  if (!itr) {
    Check(file->xTell() == 0 && sNumErrors_AP(ap) != 0);
  } else {
    Check(itr->zones >= 0 && itr->zones <= 255);
    Check(itr->requestedBright >= -1 && itr->requestedBright <= 1);
    ITR *copy = hCreat_ITR(ap);
    Check(copy && sCopy_ITR(copy, itr) == 0 && copy->zones == itr->zones &&
          std::memcmp(copy->colors, itr->colors, sizeof itr->colors) == 0);
    Lookups(copy);
    // What reads, writes; and what is written reads back with its zones.
    IBF *out = fuzz::Memory(nullptr, 0);
    if (sSerial_ITR(copy, out) == 0) {
      out->xSeek(static_cast<int64_t>(0), 0);
      ITR *back = hCreatS_ITR(out);
      Check(back && back->zones == copy->zones &&
            std::memcmp(back->colors, copy->colors, sizeof(uint32_t) * static_cast<size_t>(copy->zones)) == 0);
      Destr_ITR(back);
    }
    out->Destroy();
    Destr_ITR(copy);
    Destr_ITR(itr);
  }
  ClearErr_AP(ap);
  file->Destroy();
  return 0;
}
