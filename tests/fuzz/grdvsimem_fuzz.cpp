// Fuzz harness for the GRD grid driver on outside files (grid_fuzz.h): the
// input is a file that GDAL sees as a .tif and opens by its content.
#include <cstddef>
#include <cstdint>

#include "drivers/gdal/gdalxgd.h"
#include "grid_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Grid(fuzz::SharedAp(), hCreatGRD_XGD, "/vsimem/fuzz.tif", data, size);
  return 0;
}
