// The GeoTIFF layout the grid benchmarks write: tiles of 256 x 256,
// DEFLATE with the floating-point predictor, as the GRD driver writes them.
#pragma once
#include <cpl_string.h>
#include <gdal.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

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

// Writes a side x side Float32 GeoTIFF in the layout above: cells of 1 with
// the lower-left corner at 0, 0, values a smooth wave with noise; false
// when GDAL cannot write it.
inline bool WriteWaveGrid_BENCH(const std::string &path, int side) {
  char **options = GrdProfileOptions_BENCH();
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), side, side, 1, GDT_Float32, options);
  CSLDestroy(options);
  if (!ds) return false;
  double transform[6] = {0, 1, 0, double(side), 0, -1};
  GDALSetGeoTransform(ds, transform);
  std::vector<float> row(static_cast<size_t>(side));
  uint32_t noise = 12345;
  bool ok = true;
  for (int y = 0; y < side && ok; ++y) {
    for (int x = 0; x < side; ++x) {
      noise = noise * 1664525u + 1013904223u;
      row[size_t(x)] = float(1000 * std::sin(x * 0.002) * std::cos(y * 0.003) + (noise >> 24) * 0.01);
    }
    ok = GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, y, side, 1, row.data(), side, 1, GDT_Float32, 0, 0) ==
         CE_None;
  }
  GDALClose(ds);
  return ok;
}
