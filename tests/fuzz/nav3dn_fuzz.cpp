// The 3-D navigation reader on any bytes, wrapped in the "3DN" stream or
// bare: a refused input leaves the byte file where it was; an object that
// reads has terminated texts, is written again and reads back the same,
// and its copy holds the same values and writes a stream as long.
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
  return fuzz::Written([&](IBF *out) { return sSerial_3DN(nav, out, ""); });
}

// Every stored value, bit for bit (NaNs included); texts up to their zero.
template <typename T>
bool Bits(const T &a, const T &b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}
bool Same(const NAV_3DN *a, const NAV_3DN *b) {
  return Bits(a->view2to4, b->view2to4) && Bits(a->exaggeration, b->exaggeration) && Bits(a->view1, b->view1) &&
         Bits(a->point, b->point) && Bits(a->view8, b->view8) && a->control1 == b->control1 &&
         a->control2 == b->control2 && std::strcmp(a->xLabel, b->xLabel) == 0 &&
         std::strcmp(a->yLabel, b->yLabel) == 0 && std::strcmp(a->zLabel, b->zLabel) == 0 &&
         a->color1 == b->color1 && a->color2 == b->color2 && std::strcmp(a->colorText, b->colorText) == 0 &&
         a->colorValue == b->colorValue && a->shading == b->shading && a->view9 == b->view9 &&
         Bits(a->view10to12, b->view10to12) && Bits(a->view13to14, b->view13to14);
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
    // The stamps of the stream's headers are the writer's: the values and
    // the length decide.
    if (!again || !Same(again, nav) || Stream(again).size() != first.size()) std::abort();
    NAV_3DN *copy = hCreat_3DN(ap);
    if (!copy || sCopy_3DN(copy, nav) != 0 || !Same(copy, nav) || Stream(copy).size() != first.size())
      std::abort();
    Destr_3DN(copy);
    Destr_3DN(again);
    in->Destroy();
    Destr_3DN(nav);
  }
  ClearErr_AP(ap);
  file->Destroy();
  return 0;
}
