// Identity files and identity values as the reader of their obfuscated form
// meets them: the input is the whole form (length word and record).  A form
// that reads must show, write and read back; one that is refused leaves an
// error record and the file at its start; nothing may crash, over-read,
// loop or allocate what the input merely claims.
#include <cstdlib>
#include <cstring>

#include "ap/ap.h"
#include "bf/bf.h"
#include "fuzz_support.h"
#include "id/id.h"
#include "mp/mp.h"

namespace {

ID *ReadFrom(const uint8_t *data, size_t size) {
  IBF *file = IBF::ipCreateMP(nullptr, kWriteNew_BF);
  if (!file) std::abort();
  file->SetCloseMode(1);
  ID *id = nullptr;
  if (file->sWrite(data, static_cast<int32_t>(size)) == 0 && file->sFlush() == 0 &&
      file->xSeek(static_cast<int64_t>(0), 0) == 0) {
    AP *ap = file->hGethAP();
    const int16_t errors = sNumErrors_AP(ap);
    id = hCreatS_ID(file);
    // A refusal leaves its record and the file where the read began.
    if (!id && (sNumErrors_AP(ap) <= errors || file->xTell() != 0)) std::abort();
  }
  file->Destroy();
  return id;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  AP *ap = fuzz::SharedAp();
  if (size > (1 << 20)) return 0;
  ID *id = ReadFrom(data, size);
  if (id) {
    char text[256];
    sGenDisplayText_ID(id, text, sizeof text);
    if (!std::memchr(text, 0, sizeof text)) std::abort();
    int32_t level = -1;
    if (sGetUserAuth_ID(id, "host.example", &level) != 0 && level != -1) std::abort();
    if (level < -1 || level > 3) std::abort();
    IBF *file = IBF::ipCreateMP(nullptr, kWriteNew_BF);
    file->SetCloseMode(1);
    if (sSerial_ID(id, file) == 0 && file->sFlush() == 0) {
      const int64_t written = file->xTell();
      const auto *bytes = static_cast<const uint8_t *>(file->pGetMPBlock());
      ID *again = ReadFrom(bytes, static_cast<size_t>(written));
      if (!again) std::abort();
      Destr_ID(again);
    }
    file->Destroy();
    Destr_ID(id);
  }
  ClearErr_AP(ap);
  return 0;
}
