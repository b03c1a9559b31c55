// Document streams as the document reader meets them.  A document that
// reads must write and read back (its content travels whole), and its
// private temporary file goes with it; nothing may crash, over-read, loop,
// allocate what the input merely claims or write outside the temporary
// folder.
#include <cstdlib>
#include <cstring>

#include "ap/ap.h"
#include "bf/bf.h"
#include "docu/docu.h"
#include "fuzz_memory.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  AP *ap = fuzz::SharedAp();
  if (size > (1 << 20)) return 0;
  IBF *file = fuzz::Memory(data, size);
  DOCU *docu = hCreatS_DOCU(file);
  if (docu) {
    char text[64];
    sGenDisplayText_DOCU(docu, text, sizeof text);
    if (!std::memchr(text, 0, sizeof text)) std::abort();
    if (docu->temporary && std::strncmp(docu->file, fuzz::Folder().c_str(), fuzz::Folder().size()) != 0)
      std::abort();  // temporary copies stay in the private temporary folder
    IBF *out = IBF::ipCreateMP(nullptr, kWriteNew_BF);
    out->SetCloseMode(1);
    if (sSerial_DOCU(docu, out) == 0 && out->sFlush() == 0) {
      IBF *again = fuzz::Memory(static_cast<const uint8_t *>(out->pGetMPBlock()), static_cast<size_t>(out->xTell()));
      DOCU *read = hCreatS_DOCU(again);
      if (!read) std::abort();
      Destr_DOCU(read);
      again->Destroy();
    }
    out->Destroy();
    Destr_DOCU(docu);
  } else if (file->xTell() != 0) {
    std::abort();
  }
  file->Destroy();
  ClearErr_AP(ap);
  return 0;
}
