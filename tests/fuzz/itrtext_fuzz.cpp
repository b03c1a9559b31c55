// The colour table, zone file and look-up table readers on any text: the
// first byte picks the reader (even: table or zone file, odd: look-up
// table) and the transform's colour model before the load (0 to 7, those
// above 3 standing for what a damaged stream leaves); the rest is the file.
// A load holds at most 255 zones; a table or zone file that loads has
// rising limits up to 1e32 (a colour table all at 1e32), a presence flag on
// every colour and a colour model of 1 to 3; every lookup path then works
// on what was loaded; a refused file leaves an error record.
#include <cstdlib>

#include "ap/ap.h"
#include "bf/bf.h"
#include "fuzz_support.h"
#include "gs/gs_types.h"
#include "itr/itr.h"
#include "itr/itr_files.h"
#include "ra/ra.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  AP *ap = fuzz::SharedAp();
  const bool lut = (data[0] & 1) != 0;
  const auto startModel = static_cast<int16_t>((data[0] >> 1) & 7);
  IBF *file = IBF::ipCreateMP(nullptr, kFull_BF);
  Check(file != nullptr);
  file->SetCloseMode(1);
  if (size > 1) Check(file->sWrite(data + 1, static_cast<int32_t>(size - 1)) == 0);
  file->xSeek(static_cast<int64_t>(0), 0);
  ITR *itr = hCreat_ITR(ap);
  Check(itr != nullptr);
  itr->colorModel = startModel;
  ClearErr_AP(ap);
  if (RA *reader = hCreatBF_RA(ap, file)) {
    const int16_t status = lut ? sLoadLUTRA_ITR(itr, reader, "fuzz.lut") : sLoadTextRA_ITR(itr, reader, "fuzz.tbl");
    Destr_RA(reader);
    Check(itr->zones >= 0 && itr->zones <= 255);
    Check(status == 0 || sNumErrors_AP(ap) != 0);
    if (status == 0) {
      Check(itr->zones >= 1 && itr->levels[itr->zones] == GS_R8MX);
      if (!lut) {
        for (int32_t k = 0; k < itr->zones; ++k) {
          // Zone files rise; colour tables leave every upper limit at 1e32.
          Check(itr->model == 0 ? itr->levels[k] < itr->levels[k + 1] : itr->levels[k + 1] == GS_R8MX);
          Check((itr->colors[k] >> 24) == 1);
        }
        Check(itr->colorModel >= 1 && itr->colorModel <= 3);
        if (startModel >= 1 && startModel <= 3) Check(itr->colorModel == startModel);
      }
      const double values[] = {-1e32, -9e31, 0, 1, 255, 1e31, 1e32, 12.5};
      uint32_t colours[8];
      ColorEx_ITR(itr, colours, values, 8);
      Check(sSetLongZones_ITR(itr, 0, 1, 0) == 0);
      const int32_t longs[] = {GS_S4DM, -2147483647 - 1, 0, 2147483647, 17, -17};
      uint8_t indexes[6];
      Check(sLongValuetoIndex_ITR(itr, longs, indexes, 6) == 0);
      for (uint8_t i : indexes) Check(i == 255 || i < itr->zones);
      Check(sIndextoColor_ITR(itr, indexes, colours, 6) == 0);
    }
  }
  Destr_ITR(itr);
  ClearErr_AP(ap);
  file->Destroy();
  return 0;
}
