// The band reader (stream "BAND", wrapped in a serial stream or bare) on
// any bytes: a band that reads has a terminated grid name and is
// registered with its layer; a refused one leaves an error record, the
// byte file where it was and no band.
#include <cstdlib>
#include <cstring>

#include "ap/ap.h"
#include "band/band.h"
#include "bf/bf.h"
#include "fuzz_memory.h"
#include "fuzz_support.h"

namespace {

// The layer handed to the band, as an opaque layer pointer: it holds the
// one band it may get.
struct OneBandLayer {
  AP *ap;
  BAND *band;
};

OneBandLayer *Layer(LAY *lay) { return reinterpret_cast<OneBandLayer *>(lay); }
AP *LayerAp(LAY *lay) { return Layer(lay)->ap; }
int16_t Add(LAY *lay, BAND *band) {
  if (Layer(lay)->band) std::abort();
  Layer(lay)->band = band;
  return 0;
}
int16_t Remove(LAY *lay, BAND *band) {
  if (Layer(lay)->band != band) std::abort();
  Layer(lay)->band = nullptr;
  return 0;
}
const LAYEROPS_BAND kOps{LayerAp, Add, Remove};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 16)) return 0;
  AP *ap = fuzz::SharedAp();
  SetLayerOps_BAND(&kOps);
  OneBandLayer layer{ap, nullptr};
  LAY *lay = reinterpret_cast<LAY *>(&layer);
  IBF *bf = fuzz::Memory(data, size);
  ClearErr_AP(ap);
  BAND *band = hCreatSEx_BAND(lay, bf, "MAP0", nullptr);
  if (band) {
    if (layer.band != band || std::memchr(band->gridName, 0, sizeof band->gridName) == nullptr) std::abort();
    Destr_BAND(band);
    if (layer.band) std::abort();
  } else if (bf->xTell() != 0 || layer.band) {
    std::abort();
  } else if (sNumErrors_AP(ap) == 0) {
    __builtin_trap();
  }
  bf->Destroy();
  ClearErr_AP(ap);
  return 0;
}
