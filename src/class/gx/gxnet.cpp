// GX.NET methods: a run handed to the .NET bridge library with a context
// and the method's entry text, under a lineage record of its own.
#include "ap/ap.h"
#include "gs/gs.h"
#include "gx/gx_local.h"
#include "port/port_dynlib.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

// The bridge library's file name: sExecuteGXNET_GXX looks it up search-only, sOpenWrapper_GXX
// looks it up given-first, and both report it by name when it cannot be found or loaded.
constexpr const char *kBridge = "TDDotNetBridge.dll";
constexpr const char *kEntry = "tuvon_dotnet_bridge";
using BRIDGEFUNC = int32_t (*)(GXX *gxx, const char *entry);

}  // namespace

// Returns 1 with error 22600 (bridge not found), 21040 (library does not load) or 21041 (export
// missing), otherwise 0 with the bridge function's own return value in *result. The lineage record
// lives for the whole call, so pGetCurrentLineage_GX on this thread finds it while the bridge
// runs.
int16_t sExecuteGXNET_GXX(GXX *gxx, const char *entry, int32_t *result) {
  TRACE_FRAME();
  AssertTag_SYS(gxx, kTag_GXX);
  Assert_SYS(entry != nullptr && result != nullptr);
  AP *ap = gxx->hAP;
  StackLineage lineage(wsFromUTF8_GS(pcFileName_GS(entry)));
  char path[1040];
  if (sFindG_GS(kBridge, "", kFindSearchOnly_GS, 2, 0, path, sizeof path) != 0) {
    RegistErr_AP(ap, 22600, "sExecuteGXNET_GXX");
    SetParmS_AP(ap, "%1", kBridge);
    SetParmS_AP(ap, "%2", "DLL");
    return 1;
  }
  void *library = port::LoadAllowedLibrary(path);
  if (!library) {
    RegistErr_AP(ap, 21040, "sExecuteGXNET_GXX");
    SetParmS_AP(ap, "%1", kBridge);
    return 1;
  }
  int16_t status = 0;
  // The library is freed on both branches below, so nothing resolved from it is used after this
  // call returns.
  if (auto bridge = reinterpret_cast<BRIDGEFUNC>(fGetProcAddress_SYS(library, kEntry))) {
    *result = bridge(gxx, entry);
  } else {
    RegistErr_AP(ap, 21041, "sExecuteGXNET_GXX");
    SetParmS_AP(ap, "%1", kEntry);
    SetParmS_AP(ap, "%2", kBridge);
    status = 1;
  }
  port::FreeAllowedLibrary(library);
  return status;
}

// On success *call holds the loaded library, the resolved export, the object's resource handle and
// whether this call registered it; it must be given to CloseWrapper_GXX. Every failure leaves
// *call cleared and frees any library loaded here.
int16_t sOpenWrapper_GXX(GXX *gxx, const char *entry, const char *exportName, const char *reportName, void *object,
                         GXNETCALL_GXX *call) {
  TRACE_FRAME();
  AssertTag_SYS(gxx, kTag_GXX);
  Assert_SYS(entry && exportName && reportName && object && call);
  *call = GXNETCALL_GXX{nullptr, nullptr, 0, false};
  AP *ap = gxx->hAP;
  char path[1040];
  if (sFindG_GS(entry, "", kFindGivenFirst_GS, 2, 0, path, sizeof path) != 0) {
    RegistErr_AP(ap, 22600, reportName);
    SetParmS_AP(ap, "%1", entry);
    SetParmS_AP(ap, "%2", "GX");
    return 1;
  }
  // path is reused, so only the bridge's location survives; the entry lookup above only checks
  // that the file exists.
  if (sFindG_GS(kBridge, "", kFindGivenFirst_GS, 2, 0, path, sizeof path) != 0) {
    RegistErr_AP(ap, 22600, reportName);
    SetParmS_AP(ap, "%1", kBridge);
    SetParmS_AP(ap, "%2", "DLL");
    return 1;
  }
  void *library = port::LoadAllowedLibrary(path);
  if (!library) {
    RegistErr_AP(ap, 21040, reportName);
    SetParmS_AP(ap, "%1", kBridge);
    return 1;
  }
  void *function = fGetProcAddress_SYS(library, exportName);
  if (!function) {
    RegistErr_AP(ap, 21041, reportName);
    SetParmS_AP(ap, "%1", exportName);
    SetParmS_AP(ap, "%2", kBridge);
    port::FreeAllowedLibrary(library);
    return 1;
  }
  // An object already registered is reused, and added stays false so that CloseWrapper_GXX does
  // not delete a resource it did not create.
  int32_t handle = lFindResource_GXX(gxx, object, nullptr);
  bool added = false;
  if (handle == 0) {
    handle = AddResource_GXX(gxx, object, nullptr, nullptr, 0);
    added = true;
    // AddResource_GXX has already set a terminate request, so only the library is released here.
    if (handle == 0) {
      port::FreeAllowedLibrary(library);
      return 1;
    }
  }
  *call = GXNETCALL_GXX{library, function, handle, added};
  return 0;
}

void CloseWrapper_GXX(GXX *gxx, GXNETCALL_GXX *call) {
  TRACE_FRAME();
  AssertTag_SYS(gxx, kTag_GXX);
  if (call->added) DelResource_GXX(gxx, call->handle);
  port::FreeAllowedLibrary(call->library);
  *call = GXNETCALL_GXX{nullptr, nullptr, 0, false};
}

// Asserts that a current runner exists; the result is null when the pool allocation fails.
GXX *hCreatCurrentExtern_GXX() {
  GXP *gxp = hGetCurrent_GXP();
  Assert_SYS(gxp != nullptr);
  return hCreatExtern_GXX(gxp);
}
