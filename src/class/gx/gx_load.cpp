// The GX program object: loading a compiled script, its destruction and
// its descriptive texts.
#include <cstring>

#include "ap/ap.h"
#include "gx/gx.h"
#include "gxf/gxf.h"
#include "mp/mp.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

// Checks that the object still carries kTag_GX; Release sets the tag to 0 before it frees the
// object.
#define AssertGX(gx) AssertTag_SYS(gx, kTag_GX)

// Frees the block only when one is held and always nulls the pointer. A field freed early, such as
// pData in Load, is therefore not freed a second time by Release.
template <class T>
void FreeOnce(MP *mp, T *&block) {
  if (block) Free_MP(mp, const_cast<void *>(static_cast<const void *>(block)));
  block = nullptr;
}

// Frees every block the object holds and the object.
void Release(GX *gx) {
  MP *mp = gx->hMP;
  if (gx->hGXF) Destr_GXF(gx->hGXF);
  gx->hGXF = nullptr;
  FreeOnce(mp, gx->pFuncList);
  FreeOnce(mp, gx->ppfnFuncs);
  FreeOnce(mp, gx->pData);
  FreeOnce(mp, gx->pCode);
  FreeOnce(mp, gx->pSymbols);
  FreeOnce(mp, gx->pStatics);
  FreeOnce(mp, gx->pLookup);
  FreeOnce(mp, gx->pbTypes);
  FreeOnce(mp, gx->pszTitle);
  FreeOnce(mp, gx->pszDescription);
  FreeOnce(mp, gx->pszVersion);
  gx->tag = 0;
  Free_MP(mp, gx);
}

// A function list that names a module the module list does not hold is a
// damaged file.
bool ModulesInRange(GX *gx, int32_t moduleCount) {
  // Each function's module index must lie in [0, moduleCount). With 3 modules, index 3 or -1
  // reports error 21002 naming the section, the file and "Corrupted Section".
  for (int32_t i = 0; i < gx->lFuncs; ++i) {
    if (gx->pFuncList[i].module < 0 || gx->pFuncList[i].module >= moduleCount) {
      RegistErr_AP(gx->hAP, 21002, "hCreat_GX");
      SetParmL_AP(gx->hAP, "%1", kFunctions_GXF);
      SetParmS_AP(gx->hAP, "%2", szName_GXF(gx->hGXF));
      SetParmS_AP(gx->hAP, "%3", "Corrupted Section");
      return false;
    }
  }
  return true;
}

// Steps 2 to 16 of the load; the module list is the caller's to free.
bool Load(GX *gx, const char *name, GXFMODULE *&modules) {
  AP *ap = gx->hAP;
  gx->hGXF = hCreat_GXF(ap, name);
  if (!gx->hGXF) return false;
  GXF *gxf = gx->hGXF;
  int32_t moduleCount = 0;
  modules = static_cast<GXFMODULE *>(pGetSection_GXF(gxf, kModules_GXF, &moduleCount));
  if (!modules) return false;
  gx->pFuncList = static_cast<GXFFUNC *>(pGetSection_GXF(gxf, kFunctions_GXF, &gx->lFuncs));
  if (!gx->pFuncList || !ModulesInRange(gx, moduleCount)) return false;
  // Allocates lFuncs + 1 entries and zeroes all of them before sBind_GXP fills the table; with 4
  // functions that is 5 entries.
  gx->ppfnFuncs = static_cast<GXFUNC_GXP *>(
      IAlloc_MP(gx->hMP, static_cast<int32_t>(sizeof(GXFUNC_GXP)) * (gx->lFuncs + 1), "hCreat_GX", __FILE__, __LINE__, 0));
  if (!gx->ppfnFuncs) return false;
  std::memset(gx->ppfnFuncs, 0, sizeof(GXFUNC_GXP) * (static_cast<size_t>(gx->lFuncs) + 1));
  gx->pCode = static_cast<uint8_t *>(pGetSection_GXF(gxf, kCode_GXF, &gx->lCodeSize));
  if (!gx->pCode) return false;
  // The default language's data segment: a damaged one fails the load
  // before any name is bound.
  gx->pData = static_cast<uint8_t *>(pGetSection_GXF(gxf, kData_GXF, &gx->lDataSize));
  if (!gx->pData) return false;
  // After a successful bind the module list is freed and nulled here. The caller's FreeOnce then
  // finds nothing, while an earlier failure leaves the list for the caller to free.
  if (sBind_GXP(gx->hGXP, moduleCount, modules, gx->lFuncs, gx->pFuncList, gx->ppfnFuncs) != 0) return false;
  Free_MP(gx->hMP, modules);
  modules = nullptr;

  // Switches the file to the application's current language and replaces the default data segment
  // with that language's one. lDataSize is reset first, so a failed reread leaves the size 0 and
  // pData null.
  if (sSetLanguage_GXF(gxf, lGetCurLanguage_AP(ap)) != 0) return false;
  FreeOnce(gx->hMP, gx->pData);
  gx->lDataSize = 0;
  gx->pData = static_cast<uint8_t *>(pGetSection_GXF(gxf, kData_GXF, &gx->lDataSize));
  if (!gx->pData) return false;
  gx->pSymbols = static_cast<GXFSYMBOL *>(pGetSection_GXF(gxf, kSymbols_GXF, &gx->lSymbols));
  if (!gx->pSymbols) return false;
  gx->pStatics = static_cast<GXFSTATIC *>(pGetSection_GXF(gxf, kStatics_GXF, &gx->lStatics));
  if (!gx->pStatics) return false;
  // The lookup section is optional. Without it, sFillLUT_GXF derives the type bytes from the
  // statics, symbols and code instead of the lookup table.
  if (sHasSection_GXF(gxf, kLookup_GXF)) {
    gx->pLookup = static_cast<GXFLOOKUP *>(pGetSection_GXF(gxf, kLookup_GXF, &gx->lLookup));
    if (!gx->pLookup) return false;
  }
  // The type table has lDataSize + 8 bytes, all zero before filling; a 100-byte data segment gives
  // 108.
  gx->pbTypes = static_cast<uint8_t *>(
      IAlloc_MP(gx->hMP, gx->lDataSize + 8, "hCreat_GX", __FILE__, __LINE__, 0));
  if (!gx->pbTypes) return false;
  std::memset(gx->pbTypes, 0, static_cast<size_t>(gx->lDataSize) + 8);
  const int16_t status =
      gx->pLookup ? sFillLUT2_GXF(ap, gx->pbTypes, gx->lDataSize, gx->pLookup, gx->lLookup)
                  : sFillLUT_GXF(ap, gx->pbTypes, gx->lDataSize, gx->pStatics, gx->lStatics, gx->pSymbols,
                                 gx->lSymbols, gx->pCode, gx->lCodeSize);
  if (status != 0) return false;
  // An empty data segment has nothing to convert.
  if (gx->lDataSize > 0) sChangeDataNtoH_GXF(gx->pbTypes, gx->pData, gx->lDataSize);
  return true;
}

}  // namespace

GX *hCreat_GX(GXP *runner, const char *name) {
  TRACE_FRAME();
  Assert_SYS(runner != nullptr && name != nullptr);
  AP *ap = hGethAP_GXP(runner);
  MP *mp = hGethMP_AP(ap);
  auto *gx = static_cast<GX *>(IAlloc_MP(mp, sizeof(GX), "hCreat_GX", __FILE__, __LINE__, 0));
  if (!gx) return nullptr;
  // Zeroing every field lets Release, after a partial load, skip blocks that were never read.
  std::memset(gx, 0, sizeof *gx);
  gx->tag = kTag_GX;
  gx->hAP = ap;
  gx->hMP = mp;
  gx->hGXP = runner;
  GXFMODULE *modules = nullptr;
  const bool loaded = Load(gx, name, modules);
  // The module list is freed whether or not the load succeeded.
  FreeOnce(mp, modules);
  if (!loaded) {
    // A failed load frees whatever was read, along with the object, and yields null.
    Release(gx);
    return nullptr;
  }
  return gx;
}

void Destr_GX(GX *gx) {
  TRACE_FRAME();
  AssertGX(gx);
  Release(gx);
}

const char *szName_GX(GX *gx, int16_t kind) {
  TRACE_FRAME();
  AssertGX(gx);
  Assert_SYS(kind >= 0 && kind <= 3);
  // Kind 3 is the file's name and is not cached.
  if (kind == 3) return szName_GXF(gx->hGXF);
  // Kinds 0, 1 and 2 pick the title, description and version. Each is read from its section on the
  // first request, kept until Release frees it, and read again on the next call if the read
  // returned null.
  char **cached = kind == 0 ? &gx->pszTitle : kind == 1 ? &gx->pszDescription : &gx->pszVersion;
  if (!*cached) {
    const int32_t section = kind == 0 ? kName_GXF : kind == 1 ? kDescription_GXF : kVersion_GXF;
    *cached = static_cast<char *>(pGetSection_GXF(gx->hGXF, section, nullptr));
  }
  return *cached;
}
