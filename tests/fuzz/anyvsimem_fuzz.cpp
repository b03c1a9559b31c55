// Fuzz harness for the fallback grid driver, which reads every raster GDAL
// opens, text grids included (grid_fuzz.h).  GDAL picks some formats by the
// name's extension: the input's first byte picks it from the table, the
// rest is the file.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "drivers/gdal/gdalxgd.h"
#include "grid_fuzz.h"

namespace {

const char *const kExtensions[] = {"asc", "xyz", "grd", "tif", "png", "img", "bil", "ers", "sdat", "rst", "bt", "gtx"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const std::string file = std::string("/vsimem/fuzz.") + kExtensions[data[0] % std::size(kExtensions)];
  fuzz::Grid(fuzz::SharedAp(), hCreatANY_XGD, file.c_str(), data + 1, size - 1);
  return 0;
}
