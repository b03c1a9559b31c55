// The layer reader (stream "LAY", wrapped in a serial stream or bare, with
// its colour transform, statistics and bands) on any bytes, into an empty
// aggregate: a layer that reads is the aggregate's one layer, with a
// transform and at most eight bands; a refused one leaves an error record,
// the byte file where it was and the aggregate empty.
#include <cstdlib>

#include "agg/agg.h"
#include "ap/ap.h"
#include "bf/bf.h"
#include "fuzz_memory.h"
#include "fuzz_support.h"
#include "lay/lay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 16)) return 0;
  AP *ap = fuzz::SharedAp();
  AGG *agg = hCreat_AGG(ap);
  if (!agg) std::abort();
  IBF *bf = fuzz::Memory(data, size);
  ClearErr_AP(ap);
  LAY *lay = hCreatSEx_LAY(agg, bf, "MAP0", nullptr);
  if (lay) {
    if (agg->layerCount != 1 || hGetLayer_AGG(agg, 0) != lay || lay->bandCount < 0 ||
        lay->bandCount > kMaxBands_LAY || !hGetITR_LAY(lay))
      std::abort();
    Destr_LAY(lay);
  } else if (bf->xTell() != 0) {
    std::abort();
  } else if (sNumErrors_AP(ap) == 0) {
    __builtin_trap();
  }
  if (agg->layerCount != 0) std::abort();
  Destr_AGG(agg);
  bf->Destroy();
  ClearErr_AP(ap);
  return 0;
}
