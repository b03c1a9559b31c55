// Internals shared by the band's sources.
#pragma once
#include "band/band.h"

// The installed layer operations, or null.
const LAYEROPS_BAND *pLayerOps_BAND();
