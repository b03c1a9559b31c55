// Grid names of bands as a map stores them and as files are opened.
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "band/band.h"
#include "bf/bf.h"
#include "gs/gs.h"
#include "sbf/sbf.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

// Bytes of the working buffers: the band's name size.
constexpr int32_t kBuffer = kNameSize_BAND;

// A storage path whose storage part is empty names the map's own storage:
// put it there, with the letter case the storage gives the object.
void HandleStorageName(AP *ap, char *name, int32_t size, const char *mapName) {
  char key[kBuffer], inner[kBuffer];
  ParseStorageName_AP(ap, name, key, kBuffer, inner, kBuffer);
  if (key[0] != '\0') return;
  char made[kBuffer];
  MakeStorageName_AP(ap, mapName, inner, made, kBuffer);
  strcpy_GS(name, made, size);
  SBF *storage = hGetStorage_AP(ap, mapName);
  if (!storage) return;
  char base[kBuffer];
  strcpy_GS(base, inner, kBuffer);
  std::string qualifiers = pcQualifiers_GS(base);
  // An object the storage does not know is not an error here: the name is
  // kept and the failure shows when the grid is opened.
  const int16_t errors = sNumErrors_AP(ap);
  OBJINFO_SBF info{};
  const int16_t status = sGetObjInfo_SBF(storage, base, &info);
  sClearErrTo_AP(ap, errors);
  if (status != 0 || std::strcmp(info.longName, base) == 0) return;
  std::string stored = info.longName;
  if (!qualifiers.empty()) stored += "(" + qualifiers + ")";
  MakeStorageName_AP(ap, mapName, stored.c_str(), made, kBuffer);
  strcpy_GS(name, made, size);
}

// A file name resolved against the map's file: the resolved file when it
// exists, else the name as given when that exists, else what the host's
// locate call-back finds for the resolved name.
void HandleFileName(char *name, int32_t size, IBF *reference) {
  char resolved[kBuffer];
  if (reference) {
    const char *core = reference->pcCoreName();
    GetFullPathNameToFile_GS(name, core ? core : "", resolved, kBuffer);
  } else {
    strcpy_GS(resolved, name, kBuffer);
  }
  if (sFileExist_SYS(resolved)) {
    strcpy_GS(name, resolved, size);
    return;
  }
  if (sFileExist_SYS(name)) return;
  char located[kBuffer];
  LocateFile_SYS(resolved, located, kBuffer);
  if (sFileExist_SYS(located)) strcpy_GS(name, located, size);
}

}  // namespace

void HandleGridNameInMap(AP *ap, char *name, int32_t size, const char *mapName, IBF *mapBf, IBF *altBf) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && name != nullptr && size > 0 && mapName != nullptr);
  if (bIsInStorage_AP(ap, name))
    HandleStorageName(ap, name, size, mapName);
  else
    HandleFileName(name, size, altBf ? altBf : mapBf);
}

void SaveGridNameInMap(AP *ap, char *name, int32_t size, const char *mapName, IBF *mapBf) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && name != nullptr && size > 0 && mapName != nullptr);
  char result[kBuffer];
  if (bIsInStorage_AP(ap, name)) {
    char key[kBuffer], inner[kBuffer];
    ParseStorageName_AP(ap, name, key, kBuffer, inner, kBuffer);
    if (stricmp_SYS(key, mapName) != 0) return;
    MakeStorageName_AP(ap, "", inner, result, kBuffer);
  } else {
    const char *core = mapBf ? mapBf->pcCoreName() : nullptr;
    if (!core) return;
    GetRelPathNameToFile_GS(name, core, result, kBuffer);
  }
  strcpy_GS(name, result, size);
}
