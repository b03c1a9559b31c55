// Shared piece of the grid-driver harnesses: the input is a file put into
// GDAL's memory file system and opened read-only through a driver factory;
// its information, location, scaling and parameters are taken and every
// line is read, along rows (in the stored type) and along columns
// (converted to doubles).  A refusal, of the file or of a line, leaves an
// error record; nothing may crash, leak or write to the standard error.
#pragma once
#include <cpl_vsi.h>
#include <gdal.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "ap/ap.h"
#include "dat/dat.h"
#include "fuzz_support.h"
#include "vv/vv.h"

namespace fuzz {

// Grids larger than this are opened but not read whole.  A file's other
// bands count too: GDAL decodes every band of a pixel-interleaved block, so
// a small file declaring thousands of bands makes each row cost gigabytes.
constexpr int64_t kMaxGridElements = 1 << 20;

// The file's band count (at least 1).
inline int64_t GridBands(const char *file) {
  GDALDatasetH dataset = GDALOpenEx(file, GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (!dataset) return 1;
  const int64_t bands = GDALGetRasterCount(dataset);
  GDALClose(dataset);
  return bands < 1 ? 1 : bands;
}

// A refusal with an empty error stack ends the run.
inline void Refused(AP *ap) {
  if (sNumErrors_AP(ap) == 0) __builtin_trap();
}

// Reads lines along one direction (1 rows, -1 columns) until one fails,
// which must say why; false when one failed.
inline bool ReadLines(AP *ap, XGD *xgd, int16_t direction, GS_TYPE type, int32_t length, int32_t count) {
  VV *line = hCreat_VV(ap, type, length);
  xgd->sSetPosition(xgd, direction, 0, 0);
  bool read = true;
  for (int32_t i = 0; i < count && read; ++i)
    if (xgd->sReadLine(xgd, line) != 0) {
      Refused(ap);
      read = false;
    }
  Destr_VV(line);
  ClearErr_AP(ap);
  return read;
}

// GDAL's block cache is 5% of the machine's memory unless GDAL_CACHEMAX
// says otherwise; a text grid's rows come from it once read, and with
// less than its rows need GDAL reads the text again for every row.  The
// harness sets the cache so that it runs alike on every machine.
constexpr int64_t kGdalCacheBytes = int64_t{256} << 20;

// The input as the memory file named file, opened with factory.
inline void Grid(AP *ap, DATFACTORY factory, const char *file, const uint8_t *data, size_t size) {
  static const bool cacheSet = (GDALSetCacheMax64(kGdalCacheBytes), true);
  (void)cacheSet;
  VSILFILE *handle = VSIFileFromMemBuffer(file, const_cast<GByte *>(data), static_cast<vsi_l_offset>(size), FALSE);
  if (!handle) return;
  VSIFCloseL(handle);
  ClearErr_AP(ap);
  DATCLOSE close = nullptr;
  auto *xgd = static_cast<XGD *>(factory(ap, "GRD", (std::string(file) + "(;mode=0)").c_str(), "XGD", "", &close));
  if (!xgd) {
    Refused(ap);
  } else {
    XGD_INFO info{};
    IMG_INFO location{};
    XGD_SCALE scale{};
    if (xgd->sGetInfo(xgd, &info) != 0 || info.nx < 1 || info.ny < 1 || info.type < 0 || info.type > 9)
      __builtin_trap();
    xgd->sGetLocation(xgd, &location);
    xgd->sGetScaling(xgd, &scale);
    const XGD_PARMDEF *list = nullptr;
    if (xgd->sGetParm(xgd, "PARMLIST", &list, kObjectParmSize_DAT) == 0) {
      char buffer[1040];
      for (; list && list->name; ++list)
        if (list->size <= sizeof buffer) xgd->sGetParm(xgd, list->name, buffer, list->size);
    }
    const int64_t elements = int64_t{info.nx} * info.ny;
    if (elements <= kMaxGridElements && elements * GridBands(file) <= kMaxGridElements) {
      xgd->sStart(xgd, 0);
      ReadLines(ap, xgd, 1, info.type, info.nx, info.ny);
      // Columns after a failed row too: a damaged text grid is read no
      // further once one of its lines fails, instead of GDAL scanning every
      // earlier line again for each line asked.
      if (info.nx <= 64) ReadLines(ap, xgd, -1, 5, info.ny, info.nx);
    }
    close(xgd);
  }
  ClearErr_AP(ap);
  VSIUnlink(file);
}

}  // namespace fuzz
