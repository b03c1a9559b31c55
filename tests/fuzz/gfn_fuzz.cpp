// The stroke-font stream reader on any bytes, wrapped in the "GFN" stream
// or bare: a refused input leaves an error record and the byte file where
// it was; a set that reads is written, read back with the same fonts,
// metrics and points, and written again to the same bytes.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "gfn/gfn.h"
#include "maps_fuzz.h"

namespace {

bool Same(const GFN *a, const GFN *b) {
  for (int32_t s = 0; s < kSlots_GFN; ++s) {
    const GFN_FONT *x = a->slots[s], *y = b->slots[s];
    if (!x || !y) {
      if (x != y) return false;
      continue;
    }
    if (std::strcmp(x->name, y->name) != 0 || std::strcmp(x->description, y->description) != 0 || x->chars != y->chars)
      return false;
    for (int32_t c = 0; c < x->chars; ++c) {
      const GFN_CHAR &p = x->table[c], &q = y->table[c];
      if (std::memcmp(&p, &q, 10) != 0) return false;
      if (p.count > 0 && std::memcmp(p.points, q.points, sizeof(GFN_POINT) * p.count) != 0) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 16)) return 0;
  AP *ap = fuzz::SharedAp();
  IBF *file = fuzz::MemoryFile(data, size);
  ClearErr_AP(ap);
  if (GFN *gfn = hCreatS_GFN(file)) {
    if (gfn->current) std::abort();
    const std::string bytes = fuzz::Written([&](IBF *out) { return sSerial_GFN(gfn, out); });
    IBF *in = fuzz::MemoryFile(bytes.data(), bytes.size());
    GFN *again = hCreatS_GFN(in);
    if (!again || !Same(again, gfn)) std::abort();
    const std::string twice = fuzz::Written([&](IBF *out) { return sSerial_GFN(again, out); });
    if (fuzz::Unstamped(twice) != fuzz::Unstamped(bytes)) std::abort();
    Destr_GFN(again);
    in->Destroy();
    Destr_GFN(gfn);
  } else if (file->xTell() != 0 || sNumErrors_AP(ap) == 0) {
    std::abort();
  }
  ClearErr_AP(ap);
  file->Destroy();
  return 0;
}
