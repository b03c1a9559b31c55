// The live user identity of the application object.  Linking this library
// installs the identity's level reader into the trust decision of the
// application object, so that no program decides trust without it.
#include "ap/ap_id.h"

#include <string>

#include "ap/ap.h"
#include "bf/bf.h"
#include "gs/gs.h"
#include "id/id.h"
#include "port/port_file.h"
#include "sync/sync.h"
#include "sys/sys.h"

namespace {

constexpr const char *kIdentityFile = "User.quarlex_id";
constexpr int16_t kUserLicenceKind = 15;

void DestroyIdentity(void *identity) { Destr_ID(static_cast<ID *>(identity)); }

// A file that holds no readable identity is moved aside under a name of its
// own ("<file>.damaged", then "<file>.damaged-1", ... while earlier ones are
// kept), so that saving the fresh identity never replaces what might be
// recovered; the record says where it went.
void KeepAside(AP *ap, const std::string &path) {
  constexpr int kMostKept = 100;
  for (int n = 0; n < kMostKept; ++n) {
    std::string kept = path + ".damaged";
    if (n) kept.append("-").append(std::to_string(n));
    if (port::KindOf(kept) != port::PathKind::None) continue;
    if (!port::RenameNoReplace(path, kept)) break;
    RegistErr_AP(ap, 20093, "hLoadIDAP");
    SetParmS_AP(ap, "%1", path.c_str());
    SetParmS_AP(ap, "%2", kept.c_str());
    return;
  }
  RegistErr_AP(ap, 20094, "hLoadIDAP");
  SetParmS_AP(ap, "%1", path.c_str());
}

struct Registrar {
  Registrar() { SetServerLevelReader_AP(sServerLevel_AP); }
} g_registrar;

}  // namespace

ID *hLoadIDAP(AP *ap) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  char path[1040];
  if (sFindG_GS(kIdentityFile, "", kFindSearchOnly_GS, kUserLicenceKind, 0, path, sizeof path) != 0) return nullptr;
  // A file that cannot be opened stays as it is, with the opener's record.
  IBF *file = IBF::ipCreateFile(ap, path, kReadOnly_BF);
  if (!file) return nullptr;
  ID *id = hCreatS_ID(file);
  file->Destroy();
  if (!id) {
    KeepAside(ap, path);
    return nullptr;
  }
  return hMakeLiveID(id);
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
