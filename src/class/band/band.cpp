// The band object: creation, destruction, the stream "BAND", its XML form
// and the queries the layer makes before rendering.
#include <atomic>

#include "band/band.h"
#include "band/band_local.h"

namespace {
std::atomic<const LAYEROPS_BAND *> layerOps{nullptr};
}  // namespace

const LAYEROPS_BAND *SetLayerOps_BAND(const LAYEROPS_BAND *ops) { return layerOps.exchange(ops); }

const LAYEROPS_BAND *pLayerOps_BAND() { return layerOps.load(); }
