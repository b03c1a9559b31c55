// The application object's services that stand on byte files: its text
// writers, the file cache, the encryption component and the user registry
// file.  Linking the byte-file library registers them with the application
// object when the program starts.
#include <cstdint>

#include "ap/ap.h"
#include "ap/ap_layers.h"
#include "bf/bf.h"
#include "cache/cache.h"
#include "crypt/crypt.h"
#include "gs/gs.h"
#include "reg/reg.h"
#include "sys/sys.h"
#include "trace.h"
#include "wa/wa.h"

REG *hLoadREGAP(AP *ap) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  constexpr int16_t kLicenceFolder = 15;
  char found[1040];
  if (sFindG_GS("USERID.REG", "", kFindSearchOnly_GS, kLicenceFolder, 0, found, sizeof found) != 0) return nullptr;
  IBF *bf = IBF::ipCreate(found, kReadOnly_BF);
  if (!bf) return nullptr;
  REG *reg = hCreatS_REG(bf);
  bf->Destroy();
  return reg;
}

namespace {

WA *CreateWriter(AP *ap, const char *name) { return hCreat_WA(ap, name, 0, 0); }
void Puts(WA *writer, const char *text) { Puts_WA(writer, text); }
void Putslf(WA *writer, const char *text) { Putslf_WA(writer, text); }

const StorageHooks_AP kStorageHooks = {CreateWriter, Puts,      Putslf,   sFlush_WA, Destr_WA,
                                       Destr_CACHE,  InitCRYPT, TermCRYPT, hLoadREGAP};
struct Registrar {
  Registrar() { SetStorageHooks_AP(&kStorageHooks); }
} g_registrar;

}  // namespace

// Referenced by the library's link options so that every program that links
// the byte-file library keeps the registrar above.
extern "C" void ZovLinkStorageLibrary() {}
