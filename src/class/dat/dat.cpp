// The driver-library handle: binding a grid-driver library (or the
// fallback) and asking its factory for an interface.
#include "dat/dat.h"

#include <cctype>
#include <cstring>

#include "ap/ap.h"
#include "gs/gs.h"
#include "mp/mp.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

// Room for a library path the file finder returns.
constexpr int32_t kPathSize = 256;

// "d_" + first + second + ".dll" in lower case.
void LibraryName(const char *first, const char *second, char (&name)[13]) {
  std::strcpy(name, "d_");
  std::strcat(name, first);
  std::strcat(name, second);
  std::strcat(name, ".dll");
  for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Binds the library: the static registry finds it by its name; a loaded
// library must be found in the folder of program binaries.  The bare name
// goes to the binder only for the registry's sake: the binding table loads
// nothing but absolute paths of that folder.
int16_t Bind(AP *ap, const char *library, int32_t *binding, void (**factory)()) {
  char path[kPathSize];
  if (sFindG_GS(library, "", kFindSearchOnly_GS, 2, 0, path, kPathSize) != 0) strcpy_GS(path, library, kPathSize);
  int32_t index = -1;
  if (sBindDynamic_SYS(ap, path, &index, factory) != 0) return 1;
  *binding = index == -1 ? -1 : index + 1;
  return 0;
}

void Release(AP *ap, int32_t binding) {
  if (binding > 0) UnBindDynamic_SYS(ap, binding - 1);
}

}  // namespace

// The only texts that go into a library name, so that no path element can
// be smuggled in.
bool bValidCode_DAT(const char *text) {
  if (!text || std::strlen(text) != 3) return false;
  for (int i = 0; i < 3; ++i)
    if (!std::isalnum(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

bool bObjectParm_DAT(const char *name) {
  if (!name) return false;
  for (const char *object : {"IPJ", "META", "ITR", "PARMLIST", "PLUG_IN_SUPPORT_FUNC"})
    if (stricmp_SYS(name, object) == 0) return true;
  return false;
}

DAT *hCreat_DAT(AP *ap, const char *type, const char *name) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && type != nullptr && name != nullptr);
  if (!bValidCode_DAT(type)) {
    RegistErr_AP(ap, 21903, "hCreat_DAT");
    SetParmS_AP(ap, "%1", type);
    return nullptr;
  }
  MP *mp = hGethMP_AP(ap);
  auto *dat = static_cast<DAT *>(IAlloc_MP(mp, sizeof(DAT), "hCreat_DAT", __FILE__, __LINE__, 0));
  if (!dat) return nullptr;
  const size_t length = std::strlen(name);
  if (length >= 0x7fffffff) {
    Free_MP(mp, dat);
    return nullptr;
  }
  auto *copy = static_cast<char *>(IAlloc_MP(mp, static_cast<int32_t>(length + 1), "hCreat_DAT", __FILE__, __LINE__, 0));
  if (!copy) {
    Free_MP(mp, dat);
    return nullptr;
  }
  std::memcpy(copy, name, length + 1);
  *dat = DAT{kTag_DAT, ap, mp, {type[0], type[1], type[2], 0}, copy, 0, nullptr, nullptr};
  return dat;
}

void Destr_DAT(DAT *dat) {
  TRACE_FRAME();
  AssertTag_SYS(dat, kTag_DAT);
  if (dat->driverInterface) {
    // Its close function failed and the owner gives up the grid: the
    // library is released with the driver's interface left as it is.
    RegistErr_AP(dat->ap, 24710, "Destr_DAT");
    SetParmS_AP(dat->ap, "%1", dat->name);
    Release(dat->ap, dat->binding);
  }
  dat->tag = 0;
  Free_MP(dat->mp, dat->name);
  Free_MP(dat->mp, dat);
}

void *hOpenInterface_DAT(DAT *dat, const char *code, const char *options) {
  TRACE_FRAME();
  AssertTag_SYS(dat, kTag_DAT);
  Assert_SYS(code != nullptr && options != nullptr);
  Assert_SYS(dat->driverInterface == nullptr);
  AP *ap = dat->ap;
  if (!bValidCode_DAT(code)) {
    RegistErr_AP(ap, 21904, "hOpenInterface_DAT");
    SetParmS_AP(ap, "%1", code);
    return nullptr;
  }
  char library[13];
  LibraryName(dat->type, code, library);
  const int16_t errors = sNumErrors_AP(ap);
  int32_t binding = 0;
  void (*bound)() = nullptr;
  if (Bind(ap, library, &binding, &bound) != 0) {
    if (sClearErrTo_AP(ap, errors) != 0) return nullptr;
    LibraryName("any", code, library);
    if (Bind(ap, library, &binding, &bound) != 0) {
      RegistErr_AP(ap, 21902, "hOpenInterface_DAT");
      SetParmS_AP(ap, "%1", library);
      SetParmS_AP(ap, "%2", code);
      SetParmS_AP(ap, "%3", dat->type);
      return nullptr;
    }
  }
  auto factory = reinterpret_cast<DATFACTORY>(bound);
  DATCLOSE close = nullptr;
  void *interface = factory(ap, dat->type, dat->name, code, options, &close);
  if (!interface || !close) {
    Release(ap, binding);
    return nullptr;
  }
  dat->driverInterface = interface;
  dat->closeInterface = close;
  dat->binding = binding;
  return interface;
}

int16_t sCloseInterface_DAT(DAT *dat, void *interface) {
  TRACE_FRAME();
  AssertTag_SYS(dat, kTag_DAT);
  Assert_SYS(interface != nullptr && interface == dat->driverInterface);
  if (int16_t status = dat->closeInterface(interface)) return status;
  Release(dat->ap, dat->binding);
  dat->driverInterface = nullptr;
  dat->closeInterface = nullptr;
  dat->binding = 0;
  return 0;
}
