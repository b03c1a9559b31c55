// Fuzz harness: unpacks a compressed-file container from arbitrary bytes
// into a memory byte file.  Whatever counts the header carries, the result
// is an error or the data; nothing is reserved beyond what the container's
// own length allows.
#include <cstdint>
#include <cstring>

#include "ap/ap.h"
#include "bf/bf.h"
#include "fuzz_support.h"
#include "sys/sys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Attach();
  static AP *ap = hCreateSharedAP("compfile fuzz", "1");
  if (!ap || size > (1u << 24)) return 0;
  IBF *container = IBF::ipCreateMP(nullptr, kFull_BF);
  IBF *output = IBF::ipCreateMP(nullptr, kFull_BF);
  if (container && output) {
    container->SetCloseMode(1);
    output->SetCloseMode(1);
    if ((size == 0 || container->sWrite(data, static_cast<int32_t>(size)) == 0) &&
        container->xSeek(static_cast<int64_t>(0), 0) == 0)
      container->sUnCompressFileDirect(output);
  }
  if (output) output->Destroy();
  if (container) container->Destroy();
  ClearErr_AP(ap);
  return 0;
}
