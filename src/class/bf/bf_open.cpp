// Opening byte files by name.
#include <cerrno>
#include <cstring>

#include "ap/ap.h"
#include "bf/bfobj.h"
#include "gs/gs.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

bool IsConsoleName(const char *name) { return stricmp_SYS(name, "stdout") == 0 || stricmp_SYS(name, "stderr") == 0; }

// A name inside a storage held by the application object: its drive part
// (the text before the first ':') begins with "zov_".
bool IsStorageName(const char *name) {
  const char *colon = std::strchr(name, ':');
  return colon && colon - name >= 4 && strnicmp_SYS(name, "zov_", 4) == 0;
}

}  // namespace

IBF *BF::ipCreateFileIBF(AP *ap, const char *name, int32_t mode, int16_t given) {
  TRACE_FRAME();
  Assert_SYS(name != nullptr);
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
  if (IsStorageName(working)) {
    // Streams of structured storages open through the storage module,
    // which this build does not have.
    RegistErr_AP(ap, 10000, "BF::ipCreateFileIBF");
    char what[kNameSize_BF + 16];
    snprintf_GS(what, sizeof what, "Opening \"%s\"", working);
    SetParmS_AP(ap, "%1", what);
    SetParmS_AP(ap, "%2", "structured storages are not available");
    return nullptr;
  }
  IBFInterfacePtr top =
      given ? IBFInterface::ipCreateBase(ap, working, mode) : IBFInterface::ipCreateBase(working, mode);
  if (!top) return nullptr;
  BF *file = given ? new BF(ap, top) : new BF(top);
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
  if (file->sInheritBuff(4096) != 0) {
    file->Destroy();
    return nullptr;
  }
  return file;
}
