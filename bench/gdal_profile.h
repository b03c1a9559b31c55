// The GeoTIFF layout the grid benchmarks write: tiles of 256 x 256,
// DEFLATE with the floating-point predictor, as the GRD driver writes them.
#pragma once
#include <cpl_string.h>

// Creation options for GDALCreate or GDALCreateCopy; the caller frees them
// with CSLDestroy.
inline char **GrdProfileOptions_BENCH() {
  char **options = nullptr;
  options = CSLSetNameValue(options, "TILED", "YES");
  options = CSLSetNameValue(options, "BLOCKXSIZE", "256");
  options = CSLSetNameValue(options, "BLOCKYSIZE", "256");
  options = CSLSetNameValue(options, "COMPRESS", "DEFLATE");
  options = CSLSetNameValue(options, "PREDICTOR", "3");
  return options;
}
