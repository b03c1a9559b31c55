// The warp reader on any bytes, wrapped in a serial stream or bare: a warp
// that reads is written again and must read back the same (type, record and
// checksum), then converted, inverted, copied and compared on the way.  A
// multipoint warp also converts points inside its networks and hands its
// control points back.
#include <cstdlib>
#include <cstring>

#include "ap/ap.h"
#include "bf/bf.h"
#include "fuzz_support.h"
#include "mp/mp.h"
#include "tin/tin.h"
#include "warp/warp.h"

namespace {

IBF *FileWith(const void *data, size_t size) {
  IBF *file = IBF::ipCreateMP(nullptr, kFull_BF);
  if (!file) std::abort();
  file->SetCloseMode(1);  // the memory goes with the file
  if (size > 0 && file->sWrite(data, static_cast<int32_t>(size)) != 0) std::abort();
  file->xSeek(static_cast<int64_t>(0), 0);
  return file;
}

void Multipoint(WARP *warp) {
  const TIN *tin = warp->yNetwork;
  double x[5] = {tin->xmin, (tin->xmin + tin->xmax) / 2, tin->xmax, tin->xmin * 0.75 + tin->xmax * 0.25, 0};
  double y[5] = {tin->ymin, (tin->ymin + tin->ymax) / 2, tin->ymax, tin->ymin * 0.3 + tin->ymax * 0.7, 0};
  sConvertArrayXYZ_WARP(warp, x, y, nullptr, 5);
  WARP_POINT points[16];
  int32_t type = 0, count = 0;
  sGet_WARP(warp, &type, &count, points, 16);
  WARP_POINT *loaded = nullptr;
  if (sLoadMultiPoints_WARP(warp, &count, &loaded) == 0) Free_MP(warp->pool, loaded);
}

void Exercise(AP *ap, WARP *warp) {
  if (warp->Type == warp_type::MULTIPOINT || warp->Type == warp_type::MULTIPOINT_Y) Multipoint(warp);
  double x[4] = {0, 1.5, -1.0e32, 1e9}, y[4] = {0, -2.5, 3, 1e-9}, z[4] = {1, -1.0e32, 2, 3};
  sConvertArrayXYZ_WARP(warp, x, y, z, 4);
  sInvertArrayXYZ_WARP(warp, x, y, z, 4);
  if (WARP *inverse = hCreatInverse_WARP(warp)) Destr_WARP(inverse);
  WARP *copy = hCreatWARP(ap);
  if (!copy) std::abort();
  if (sCopy_WARP(copy, warp) == 0 && fCompare_WARP(copy, warp, 0) != 1) {
    // A copy refits from the stored points and then takes the record: only
    // a NaN in the record keeps the two from comparing equal.
    bool nan = false;
    for (int i = 0; i < 70; ++i) nan |= (&warp->record.Xcoef[0])[i] != (&warp->record.Xcoef[0])[i];
    if (!nan) std::abort();
  }
  Destr_WARP(copy);
  ClearErr_AP(ap);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 16)) return 0;
  AP *ap = fuzz::SharedAp();
  IBF *file = FileWith(data, size);
  WARP *warp = hCreatS_WARP(file);
  if (!warp) {
    if (file->xTell() != 0) std::abort();
  } else {
    IBF *out = IBF::ipCreateMP(nullptr, kFull_BF);
    if (!out) std::abort();
    out->SetCloseMode(1);
    if (sSerial_WARP(warp, out) != 0) std::abort();
    out->xSeek(static_cast<int64_t>(0), 0);
    WARP *again = hCreatS_WARP(out);
    if (!again || again->Type != warp->Type || std::memcmp(&again->record, &warp->record, sizeof warp->record) != 0 ||
        ulCRC_WARP(again, 0) != ulCRC_WARP(warp, 0))
      std::abort();
    Destr_WARP(again);
    out->Destroy();
    Exercise(ap, warp);
    Destr_WARP(warp);
  }
  ClearErr_AP(ap);
  file->Destroy();
  return 0;
}
