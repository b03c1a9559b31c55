// The aggregate reader (stream "AGGI" with its layers, their colour
// transforms, statistics and bands, wrapped in serial streams or bare) on
// any bytes: an aggregate that reads has a valid colour model and render
// mode and layers that hold at most eight bands each; a refused one leaves
// an error record and the byte file where it was.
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
  IBF *bf = fuzz::Memory(data, size);
  ClearErr_AP(ap);
  AGG *agg = hCreatSEx_AGG(ap, bf, "MAP0", nullptr);
  if (agg) {
    if (agg->model < 1 || agg->model > 3 || agg->renderMode < 0 || agg->renderMode > 2 || agg->layerCount < 0 ||
        agg->layerCount > kMaxLayers_AGG)
      std::abort();
    for (int16_t i = 0; i < agg->layerCount; ++i) {
      LAY *lay = hGetLayer_AGG(agg, i);
      if (!lay || lay->bandCount < 0 || lay->bandCount > kMaxBands_LAY || !hGetITR_LAY(lay)) std::abort();
    }
    Destr_AGG(agg);
  } else if (bf->xTell() != 0) {
    std::abort();
  } else if (sNumErrors_AP(ap) == 0) {
    __builtin_trap();
  }
  bf->Destroy();
  ClearErr_AP(ap);
  return 0;
}
