// Data-selection streams as their reader meets them.  A selection that
// reads holds its schema's tokens and must write and read back; nothing
// may crash, over-read, loop or allocate what the input merely claims.
#include <cstdlib>

#include "ap/ap.h"
#include "bf/bf.h"
#include "dsel/dsel.h"
#include "fuzz_memory.h"
#include "fuzz_support.h"
#include "meta/meta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  AP *ap = fuzz::SharedAp();
  if (size > (1 << 20)) return 0;
  IBF *file = fuzz::Memory(data, size);
  DSEL *dsel = hCreatS_DSEL(file);
  if (dsel) {
    for (int32_t token : dsel->schema.tokens)
      if (token < 0 || token >= dsel->meta->nodeCount) std::abort();
    IBF *out = IBF::ipCreateMP(nullptr, kWriteNew_BF);
    out->SetCloseMode(1);
    if (sSerial_DSEL(dsel, out) == 0 && out->sFlush() == 0) {
      IBF *again = fuzz::Memory(static_cast<const uint8_t *>(out->pGetMPBlock()), static_cast<size_t>(out->xTell()));
      DSEL *read = hCreatS_DSEL(again);
      if (!read) std::abort();
      Destr_DSEL(read);
      again->Destroy();
    }
    out->Destroy();
    Destr_DSEL(dsel);
  } else if (file->xTell() != 0) {
    std::abort();
  }
  file->Destroy();
  ClearErr_AP(ap);
  return 0;
}
