// Number, time, date and angle scanning on any text.  The first byte picks
// the style (high four bits, held within each scanner's styles) and the kind
// of the format word (low three bits); the rest is the text.
#include <cstring>

#include "fuzz_support.h"
#include "gs/gs.h"

namespace {

int16_t Format(int style, int kind) { return static_cast<int16_t>(style << 4 | kind); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Attach();
  if (size < 1) return 0;
  const int style = data[0] >> 4, kind = data[0] & 7;
  const std::string text = fuzz::Text(data + 1, size - 1);
  const char *c = text.c_str();
  double value = 0;
  sScanTimeGS(c, Format(style % 3, 2), &value);
  sScanDateGS(c, Format(style % 5, 3), &value);
  sScanGrapGS(c, Format(style % 4, 4), &value);
  sAtod_GS(c, &value);
  int32_t whole = 0;
  sAtol_GS(c, &whole);
  int16_t error = 0;
  Atol_GS(c, &error);
  // Every type, and a string field of a few bytes; styles 0 to 2 suit every
  // kind.
  alignas(8) uint8_t out[64];
  for (GS_TYPE type = 0; type <= 9; ++type) sScan_GS(c, out, type, Format(style % 3, kind));
  sScan_GS(c, out, -8, Format(style % 3, kind));
  return 0;
}
