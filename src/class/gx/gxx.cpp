// The execution context of library functions called from scripts: the
// application object, resources of the run, terminate requests and the
// lazy binding of further functions by name.
#include <cstring>

#include "ap/ap.h"
#include "gs/gs.h"
#include "gx/gx_local.h"
#include "mp/mp.h"
#include "sys/sys.h"
#include "trace.h"

#define AssertGXX(gxx) AssertTag_SYS(gxx, kTag_GXX)

// The whole context is zeroed first, so the terminate code, its text and every local binding slot
// start empty; shared bindings go through ppfnShared into the table the runner hands out, while
// pfnLocal belongs to this context alone.
void InitContext_GXX(GXX *gxx, GXP *runner, GX *gx) {
  std::memset(gxx, 0, sizeof *gxx);
  gxx->pfnBind = BindFunc;
  gxx->hAP = hGethAP_GXP(runner);
  gxx->hMP = hGethMP_AP(gxx->hAP);
  gxx->hGX = gx;
  gxx->hGXP = runner;
  gxx->ppfnShared = pGetSharedFuncs_GXP(runner);
  gxx->tag = kTag_GXX;
}

// The context comes from the application's memory pool and has no GX attached.
GXX *hCreatExtern_GXX(GXP *runner) {
  TRACE_FRAME();
  Assert_SYS(runner != nullptr);
  MP *mp = hGethMP_AP(hGethAP_GXP(runner));
  auto *gxx = static_cast<GXX *>(IAlloc_MP(mp, sizeof(GXX), "hCreatExtern_GXX", __FILE__, __LINE__, 0));
  if (!gxx) return nullptr;
  InitContext_GXX(gxx, runner, nullptr);
  return gxx;
}

// Resources registered under this context are cleaned up before the block goes back to the pool,
// and the tag is cleared first.
void Destr_GXX(GXX *gxx) {
  TRACE_FRAME();
  AssertGXX(gxx);
  CleanResources_GXP(gxx->hGXP, gxx);
  gxx->tag = 0;
  Free_MP(gxx->hMP, gxx);
}

AP *hGethAP_GXX(GXX *gxx) {
  AssertGXX(gxx);
  return gxx->hAP;
}

void TerminateWrapper_GXX(GXX *gxx, int16_t code, const char *text) {
  AssertGXX(gxx);
  Assert_SYS(code >= 0 && code <= 3);
  // Stored as code + 1 so that 0 means no request: code 1 stores 2.
  gxx->sTerminate = static_cast<int16_t>(code + 1);
  if (text) strcpy_GS(gxx->szTerminate, text, sizeof gxx->szTerminate);
}

int32_t AddResource_GXX(GXX *gxx, void *resource, void *data, GXPCLEANUPFUNC cleanup, int32_t parent) {
  TRACE_FRAME();
  AssertGXX(gxx);
  Assert_SYS(resource != nullptr && parent >= 0);
  const int32_t handle = lAddResource_GXP(gxx->hGXP, gxx, resource, data, cleanup, parent, 3);
  if (handle == 0) TerminateWrapper_GXX(gxx, 1, "AddResource_GXX");
  return handle;
}

void DelResource_GXX(GXX *gxx, int32_t handle) {
  TRACE_FRAME();
  AssertGXX(gxx);
  // A handle the runner does not accept becomes a terminate request rather than a returned status.
  if (sDelResource_GXP(gxx->hGXP, gxx, handle, 1) != 0) TerminateWrapper_GXX(gxx, 1, "Invalid resource/handle");
}

int32_t lFindResource_GXX(GXX *gxx, void *resource, GXPCLEANUPFUNC cleanup) {
  AssertGXX(gxx);
  Assert_SYS(resource != nullptr);
  return lFindResource_GXP(gxx->hGXP, gxx, resource, cleanup);
}

// Binds one function through one-entry module and function tables whose function record names
// module 0, the only entry; returns null on failure without reporting an error itself.
GXFUNC_GXP pBindFunc_GXX(GXX *gxx, const char *module, const char *function) {
  TRACE_FRAME();
  AssertGXX(gxx);
  Assert_SYS(module != nullptr && function != nullptr);
  const GXFMODULE modules[1] = {{module}};
  const GXFFUNC functions[1] = {{function, 0, -1}};
  GXFUNC_GXP bound[1] = {nullptr};
  if (sBind_GXP(gxx->hGXP, 1, modules, 1, functions, bound) != 0) return nullptr;
  return bound[0];
}

// A non-negative index picks ppfnShared[index]; a negative one picks pfnLocal[-index - 1], so -1
// picks pfnLocal[0]. A filled slot is returned without a lookup; any failure registers error 31009
// and a terminate request carrying the function's name.
GXFUNC_GXP BindFunc(GXX *gxx, int32_t index, const char *function, const char *module, void *caller) {
  TRACE_FRAME();
  AssertGXX(gxx);
  Assert_SYS(function != nullptr && module != nullptr);
  auto fail = [&]() -> GXFUNC_GXP {
    RegistErr_AP(hGethAP_GXX(gxx), 31009, "BindFunc");
    SetParmS_AP(hGethAP_GXX(gxx), "%1", function);
    TerminateWrapper_GXX(gxx, 1, function);
    return nullptr;
  };
  // A stub's index comes from generated code: one outside both tables is
  // refused before any slot is touched.
  if (index < -kLocalFuncs_GXX || index >= kSharedFuncs_GXP) return fail();
  GXFUNC_GXP &slot = index >= 0 ? gxx->ppfnShared[index] : gxx->pfnLocal[-index - 1];
  if (slot) return slot;
  const GXFUNC_GXP bound = pBindFunc_GXX(gxx, module, function);
  // A binding equal to the caller is refused and not stored, so the slot stays empty.
  if (!bound || reinterpret_cast<void *>(bound) == caller) return fail();
  slot = bound;
  return bound;
}
