// Opening byte files by name.
#include <cerrno>
#include <cstring>

#include "ap/ap.h"
#include "bf/bfobj.h"
#include "gs/gs.h"
#include "sbf/sbf.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

// Matches the two console names without regard to case, against the name as the caller gave it.
bool IsConsoleName(const char *name) { return stricmp_SYS(name, "stdout") == 0 || stricmp_SYS(name, "stderr") == 0; }

}  // namespace

IBF *BF::ipCreateFileIBF(AP *ap, const char *name, int32_t mode, int16_t given) {
  TRACE_FRAME();
  Assert_SYS(name != nullptr);
  // When given is zero, the passed ap is ignored and the global one is taken, and the base layer
  // is opened without an AP.
  if (!given) ap = hGetGlobAP();
  Assert_SYS(ap != nullptr);
  // A name that does not fit the working buffer is refused: a cut name
  // would open another file.
  if (std::strlen(name) >= static_cast<size_t>(kNameSize_BF)) {
    char text[256];
    GetErrorText_SYS(text, sizeof text, ENAMETOOLONG);
    RegistErr_AP(ap, 21934, "BF::ipCreateFileIBF");
    SetParmS_AP(ap, "%1", name);
    SetParmS_AP(ap, "%2", pcModeName_BF(mode));
    SetParmS_AP(ap, "%3", text);
    return nullptr;
  }
  char working[kNameSize_BF];
  strcpy_GS(working, name, kNameSize_BF);
  sResolvePathTag_GS(working, kNameSize_BF);
  // A name inside a storage is split into the storage key and the inner name. The stream then
  // comes from that storage, without the status check and buffer layer the plain path below
  // applies.
  if (bIsInStorage_AP(ap, working)) {
    char key[kNameSize_BF];
    char inner[kNameSize_BF];
    ParseStorageName_AP(ap, working, key, kNameSize_BF, inner, kNameSize_BF);
    SBF *storage = hGetStorage_AP(ap, key);
    if (!storage) return nullptr;
    return hCreatStrm_SBF(storage, inner, mode);
  }
  IBFInterfacePtr top =
      given ? IBFInterface::ipCreateBase(ap, working, mode) : IBFInterface::ipCreateBase(working, mode);
  if (!top) return nullptr;
  BF *file = given ? new BF(ap, top) : new BF(top);
  // A nonzero status means the byte file failed to set up on its base layer; it is destroyed and
  // null is returned.
  if (file->iStatus() != 0) {
    file->Destroy();
    return nullptr;
  }
  return file;
}

IBF *IBF::ipCreateFile(const char *name, int32_t mode) { return BF::ipCreateFileIBF(nullptr, name, mode, 0); }

IBF *IBF::ipCreateFile(AP *ap, const char *name, int32_t mode) {
  Assert_SYS(ap != nullptr);
  return BF::ipCreateFileIBF(ap, name, mode, 1);
}

IBF *IBF::ipCreate(const char *name, int32_t mode) {
  TRACE_FRAME();
  Assert_SYS(name != nullptr);
  IBF *file = ipCreateFile(name, mode);
  if (!file) return nullptr;
  // The consoles write straight through.
  if (IsConsoleName(name)) return file;
  // Every other name gets a 4096-byte buffer layer, and if that layer cannot be made the whole
  // open fails.
  if (file->sInheritBuff(4096) != 0) {
    file->Destroy();
    return nullptr;
  }
  return file;
}

IBF *IBF::ipCreateOleStrm(SBF *storage, const char *name, int32_t mode) {
  TRACE_FRAME();
  Assert_SYS(storage != nullptr && name != nullptr);
  IBFInterfacePtr top = IBFInterface::ipCreateOleStrm(storage, name, mode);
  if (!top) return nullptr;
  // The stream's byte file reports its errors to the storage's AP rather than to the global one.
  BF *file = new BF(storage->ap, top);
  if (file->iStatus() != 0 || file->sInheritBuff(4096) != 0) {
    file->Destroy();
    return nullptr;
  }
  return file;
}
