// Snapshot records as the drawing utility's reader meets them.  The
// expected size comes from the record's own header when it is small (else
// 16 × 16); a record that is refused must leave the caller's buffer as it
// was, and nothing may crash, over-read or allocate what a header merely
// claims.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ap/ap.h"
#include "bf/bf.h"
#include "drawutil/drawutil.h"
#include "fuzz_memory.h"
#include "fuzz_support.h"

namespace {

int32_t Word(const uint8_t *data, size_t size, size_t at) {
  int32_t v = 0;
  if (at + 4 <= size) std::memcpy(&v, data + at, 4);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  AP *ap = fuzz::SharedAp();
  if (size > (1 << 20)) return 0;
  static IDrawUtil *util = IDrawUtil::ipCreate();
  if (!util) std::abort();
  int32_t w = Word(data, size, 4), h = Word(data, size, 8);
  if (w < 1 || w > 256 || h < 1 || h > 256) w = h = 16;
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4, 0xA5);
  IBF *file = fuzz::Memory(data, size);
  if (util->sLoadSnapshot(file, w, h, out.data()) != 0) {
    for (uint8_t b : out)
      if (b != 0xA5) std::abort();
  }
  file->Destroy();
  ClearErr_AP(ap);
  return 0;
}
