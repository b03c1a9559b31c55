// The stroke-font file reader on any text: a refused file leaves an error
// record; a font that loads has its end pair last in every glyph and point
// counts within the limits; it is written and read back with the same
// characters.
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "gfn/gfn.h"
#include "maps_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 16)) return 0;
  AP *ap = fuzz::SharedAp();
  const std::string path = fuzz::WriteInput("font.gfn", data, size);
  GFN *gfn = hCreatGFN(ap);
  if (!gfn) std::abort();
  int32_t slot = -1;
  ClearErr_AP(ap);
  if (sLoadGFN(gfn, "font", path.c_str(), &slot) == 0) {
    const GFN_FONT *font = gfn->slots[slot];
    if (!font || font->chars < 1 || font->chars > kMaxCode_GFN + 1) std::abort();
    for (int32_t c = 0; c < font->chars; ++c) {
      const GFN_CHAR &ch = font->table[c];
      if (ch.count < 0 || ch.count > kMaxPoints_GFN) std::abort();
      if (ch.count > 0 && (ch.points[ch.count - 1].x != kEnd_GFN || ch.points[ch.count - 1].y != kEnd_GFN))
        std::abort();
    }
    const std::string bytes = fuzz::Written([&](IBF *out) { return sSerial_GFN(gfn, out); });
    IBF *in = fuzz::MemoryFile(bytes.data(), bytes.size());
    GFN *again = hCreatS_GFN(in);
    if (!again || !again->slots[0] || again->slots[0]->chars != font->chars) std::abort();
    Destr_GFN(again);
    in->Destroy();
  } else if (slot != -1 || sNumErrors_AP(ap) == 0) {
    std::abort();
  }
  Destr_GFN(gfn);
  ClearErr_AP(ap);
  return 0;
}
