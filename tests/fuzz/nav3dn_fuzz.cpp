// The 3-D navigation reader on any bytes, wrapped in the "3DN" stream or
// bare: a refused input leaves the byte file where it was; an object that
// reads has terminated texts, is written again and reads back the same,
// and its copy writes the same stream.
#include <cstdlib>
#include <cstring>
#include <string>

#include "3dn/3dn.h"
#include "ap/ap.h"
#include "fuzz_support.h"
#include "maps_fuzz.h"

namespace {

bool Terminated(const char *field) { return std::memchr(field, 0, kTextSize_3DN) != nullptr; }

std::string Stream(NAV_3DN *nav) {
  return fuzz::Unstamped(fuzz::Written([&](IBF *out) { return sSerial_3DN(nav, out, ""); }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 16)) return 0;
  AP *ap = fuzz::SharedAp();
  IBF *file = fuzz::MemoryFile(data, size);
  NAV_3DN *nav = hCreatS_3DN(file, "");
  if (!nav) {
    if (file->xTell() != 0) std::abort();
  } else {
    if (!Terminated(nav->xLabel) || !Terminated(nav->yLabel) || !Terminated(nav->zLabel) ||
        !Terminated(nav->colorText))
      std::abort();
    const std::string first = Stream(nav);
    IBF *in = fuzz::MemoryFile(first.data(), first.size());
    NAV_3DN *again = hCreatS_3DN(in, "");
    if (!again || Stream(again) != first) std::abort();
    NAV_3DN *copy = hCreat_3DN(ap);
    if (!copy || sCopy_3DN(copy, nav) != 0 || Stream(copy) != first) std::abort();
    Destr_3DN(copy);
    Destr_3DN(again);
    in->Destroy();
    Destr_3DN(nav);
  }
  ClearErr_AP(ap);
  file->Destroy();
  return 0;
}
