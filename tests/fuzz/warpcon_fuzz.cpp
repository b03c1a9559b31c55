// The control-point reader on any text: the first byte picks the reverse
// flag (bit 2) and the warp type: 1 to 4 from bits 0-1, or with bit 3 set
// any code from -2 to 13 from the high bits; the rest is the text.  A warp
// that comes out has the type asked for and the points that type stores (a
// multipoint warp: its control points and six boundary points).
#include <cstdlib>

#include "ap/ap.h"
#include "bf/bf.h"
#include "fuzz_support.h"
#include "ra/ra.h"
#include "warp/warp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  AP *ap = fuzz::SharedAp();
  const int32_t type = (data[0] & 8) ? (data[0] >> 4) - 2 : 1 + (data[0] & 3);
  const int32_t reverse = (data[0] >> 2) & 1;
  IBF *file = IBF::ipCreateMP(nullptr, kFull_BF);
  if (!file) std::abort();
  file->SetCloseMode(1);  // the memory goes with the file
  if (size > 1 && file->sWrite(data + 1, static_cast<int32_t>(size - 1)) != 0) std::abort();
  file->xSeek(static_cast<int64_t>(0), 0);
  if (RA *reader = hCreatBF_RA(ap, file)) {
    if (WARP *warp = hReadCon_WARP(ap, reader, type, reverse)) {
      const bool multipoint = type == warp_type::MULTIPOINT || type == warp_type::MULTIPOINT_Y;
      const int32_t points = lPoints_WARP(warp);
      if (eType_WARP(warp) != type || (multipoint ? points < 9 : points != (type >= 1 && type <= 4 ? type : 0)))
        std::abort();
      double x = 1, y = 2, z = 3;
      sConvertXYZ_WARP(warp, &x, &y, &z);
      Destr_WARP(warp);
    }
    Destr_RA(reader);
  }
  ClearErr_AP(ap);
  file->Destroy();
  return 0;
}
