// Fuzz harness for the GRD grid driver on outside files: the input is a
// file put into GDAL's memory file system and opened read-only through the
// driver; its information, location, scaling and parameters are taken and
// every line is read, along rows (in the stored type) and along columns
// (converted to doubles).  A refusal leaves an
// error record; nothing may crash, leak or write to the standard error.
#include <cpl_vsi.h>
#include <gdal.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ap/ap.h"
#include "dat/dat.h"
#include "drivers/gdal/gdalxgd.h"
#include "fuzz_support.h"
#include "vv/vv.h"

namespace {

AP *g_ap = nullptr;
// GDAL picks some drivers by the name's extension: a harness that includes
// this one names its own file.
#ifndef ZOV_FUZZ_GRID_FILE
#define ZOV_FUZZ_GRID_FILE "/vsimem/fuzz.tif"
#endif
constexpr char kFile[] = ZOV_FUZZ_GRID_FILE;
// Grids larger than this are opened but not read whole.  A file's other
// bands count too: GDAL decodes every band of a pixel-interleaved block, so
// a small file declaring thousands of bands makes each row cost gigabytes.
constexpr int64_t kMaxElements = 1 << 20;

int64_t Bands() {
  GDALDatasetH dataset = GDALOpenEx(kFile, GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (!dataset) return 1;
  const int64_t bands = GDALGetRasterCount(dataset);
  GDALClose(dataset);
  return bands < 1 ? 1 : bands;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::Attach();
  g_ap = hCreateSharedAP("grd fuzz", "1");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  VSILFILE *file = VSIFileFromMemBuffer(kFile, const_cast<GByte *>(data), static_cast<vsi_l_offset>(size), FALSE);
  if (!file) return 0;
  VSIFCloseL(file);
  DATCLOSE close = nullptr;
  auto *xgd = static_cast<XGD *>(hCreatGRD_XGD(g_ap, "GRD", (std::string(kFile) + "(;mode=0)").c_str(), "XGD", "", &close));
  if (!xgd) {
    if (sNumErrors_AP(g_ap) == 0) std::abort();
    ClearErr_AP(g_ap);
    VSIUnlink(kFile);
    return 0;
  }
  XGD_INFO info{};
  IMG_INFO location{};
  XGD_SCALE scale{};
  if (xgd->sGetInfo(xgd, &info) != 0 || info.nx < 1 || info.ny < 1 || info.type < 0 || info.type > 9) std::abort();
  xgd->sGetLocation(xgd, &location);
  xgd->sGetScaling(xgd, &scale);
  const XGD_PARMDEF *list = nullptr;
  if (xgd->sGetParm(xgd, "PARMLIST", &list, kObjectParmSize_DAT) == 0) {
    char buffer[1040];
    for (; list && list->name; ++list)
      if (list->size <= sizeof buffer) xgd->sGetParm(xgd, list->name, buffer, list->size);
  }
  if (int64_t{info.nx} * info.ny <= kMaxElements && int64_t{info.nx} * info.ny * Bands() <= kMaxElements) {
    xgd->sStart(xgd, 0);
    VV *row = hCreat_VV(g_ap, info.type, info.nx);
    xgd->sSetPosition(xgd, 1, 0, 0);
    for (int32_t y = 0; y < info.ny; ++y)
      if (xgd->sReadLine(xgd, row) != 0) break;
    Destr_VV(row);
    if (info.nx <= 64) {
      VV *column = hCreat_VV(g_ap, 5, info.ny);
      xgd->sSetPosition(xgd, -1, 0, 0);
      for (int32_t x = 0; x < info.nx; ++x)
        if (xgd->sReadLine(xgd, column) != 0) break;
      Destr_VV(column);
    }
  }
  close(xgd);
  ClearErr_AP(g_ap);
  VSIUnlink(kFile);
  return 0;
}
