// The live user identity of the application object.  Linking this library
// installs the identity's level reader into the trust decision of the
// application object, so that no program decides trust without it.
#include "ap/ap_id.h"

#include "ap/ap.h"
#include "bf/bf.h"
#include "gs/gs.h"
#include "id/id.h"
#include "sync/sync.h"
#include "sys/sys.h"

namespace {

constexpr const char *kIdentityFile = "User.quarlex_id";
constexpr int16_t kUserLicenceKind = 15;

void DestroyIdentity(void *identity) { Destr_ID(static_cast<ID *>(identity)); }

struct Registrar {
  Registrar() { SetServerLevelReader_AP(sServerLevel_AP); }
} g_registrar;

}  // namespace

ID *hLoadIDAP(AP *ap) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  char path[1040];
  if (sFindG_GS(kIdentityFile, "", kFindSearchOnly_GS, kUserLicenceKind, 0, path, sizeof path) != 0) return nullptr;
  IBF *file = IBF::ipCreateFile(ap, path, kReadOnly_BF);
  if (!file) return nullptr;
  ID *id = hCreatSLiveID(file);
  file->Destroy();
  return id;
}

ID *hGethID_AP(AP *ap) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  ScopedLock_SYNC lock(ap->parameterLock);
  if (!ap->identity) {
    ID *id = hLoadIDAP(ap);
    if (!id) id = hCreatLiveID(ap);
    if (!id) FatalError_SYS(0, "Quarlex ID file is unavailable.");
    ap->identity = id;
    ap->destroyIdentity = DestroyIdentity;
  }
  return static_cast<ID *>(ap->identity);
}

int16_t sServerLevel_AP(AP *ap, const char *server, int32_t *level) {
  TRACE_FRAME();
  if (!ap || !server || !level) return 1;
  return sGetUserAuth_ID(hGethID_AP(ap), server, level);
}

// Referenced by the library's link options so that every program that links
// the network library keeps the registrar above.
extern "C" void ZovLinkIdentityLibrary() {}
