// Fuzz harness for the GRD grid driver on outside .gtx geoid grids
// (grid_fuzz.h): a memory file whose name makes GDAL take it as a .gtx (a
// header of origin, steps and counts, then the values).
#include <cstddef>
#include <cstdint>

#include "drivers/gdal/gdalxgd.h"
#include "grid_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Grid(fuzz::SharedAp(), hCreatGRD_XGD, "/vsimem/fuzz.gtx", data, size);
  return 0;
}
