// The line-pattern table's stream reader on any bytes, wrapped in the "LPT"
// stream or bare: a refused input leaves the byte file where it was; a
// table that reads is written, read back with the same classes and
// patterns, and written again to the same bytes.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "lpt/lpt.h"
#include "maps_fuzz.h"

namespace {

bool Same(const LPT *a, const LPT *b) {
  if (a->classCount != b->classCount || a->patternCount != b->patternCount) return false;
  for (int32_t i = 0; i < a->classCount; ++i)
    if (a->classes[i].number != b->classes[i].number || std::strcmp(a->classes[i].name, b->classes[i].name) != 0)
      return false;
  for (int32_t i = 0; i < a->patternCount; ++i) {
    const LPT_ENTRY &x = a->patterns[i], &y = b->patterns[i];
    if (x.number != y.number || x.kind != y.kind || x.cls != y.cls || std::strcmp(x.name, y.name) != 0 ||
        x.count != y.count || std::strcmp(x.font, y.font) != 0 || x.symbol != y.symbol ||
        std::memcmp(&x.angle, &y.angle, sizeof x.angle) != 0 || std::memcmp(&x.scale, &y.scale, sizeof x.scale) != 0 ||
        x.modulus != y.modulus || x.pattern1 != y.pattern1 || x.pattern2 != y.pattern2)
      return false;
    if (x.count > 0 && std::memcmp(a->values + x.first, b->values + y.first, sizeof(double) * x.count) != 0)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 16)) return 0;
  AP *ap = fuzz::SharedAp();
  IBF *file = fuzz::MemoryFile(data, size);
  if (LPT *lpt = hCreatS_LPT(file)) {
    const std::string bytes = fuzz::Written([&](IBF *out) { return sSerial_LPT(lpt, out); });
    IBF *in = fuzz::MemoryFile(bytes.data(), bytes.size());
    LPT *again = hCreatS_LPT(in);
    if (!again || !Same(again, lpt)) std::abort();
    const std::string twice = fuzz::Written([&](IBF *out) { return sSerial_LPT(again, out); });
    if (fuzz::Unstamped(twice) != fuzz::Unstamped(bytes)) std::abort();
    Destr_LPT(again);
    in->Destroy();
    Destr_LPT(lpt);
  } else if (file->xTell() != 0) {
    std::abort();
  }
  ClearErr_AP(ap);
  file->Destroy();
  return 0;
}
