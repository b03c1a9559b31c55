/*
 * Runs a script on behalf of an activation in one of two ways: through the host's project object
 * when mode is non-zero, or in a script runner built here. The runner uses the given settings, or
 * temporary settings made for this call when none are given. It receives the window and
 * application resources 0 and 1 as named objects before the run. The runner and any temporary
 * settings are destroyed before the function returns.
 */
#include "ap/ap.h"
#include "ap/ap_services.h"
#include "c_meta.h"
#include "gxp/gxp.h"
#include "ini/ini.h"
#include "meta/gpobj.h"
#include "sys/sys.h"

int16_t C_META_ExecuteGX(AP *ap, GUIWND window, int32_t mode, const char *gx, const char *folder, INI *ini) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && gx != nullptr && folder != nullptr);
  // The window is optional: an activation from a browser without a parent
  // window runs its script all the same.
  void *windowObject = reinterpret_cast<void *>(static_cast<uintptr_t>(window));
  if (mode != 0) {
    auto *project = static_cast<GPOBJ *>(hGetAppResourceHandle_AP(ap, 1));
    if (!project) {
      RegistErr_AP(ap, 10000, "C_META_ExecuteGX");
      SetParmS_AP(ap, "%1", "C_META_ExecuteGX");
      SetParmS_AP(ap, "%2", "the host has no project object");
      return 1;
    }
    int32_t result = 0;
    int16_t status = sRunItem_GPOBJ(project, gx, 0, ini, windowObject, 1, &result);
    // A failing call and a non-zero script result both count as failure.
    return status != 0 || result != 0 ? 1 : 0;
  }
  INI *own = nullptr;
  if (!ini) {
    own = hCreat_INI(ap);
    if (!own) return 1;
    ini = own;
  }
  int16_t status = 1;
  if (GXP *runner = hCreat_GXP(ap, ini)) {
    int32_t result = 0;
    if (sSetObj_GXP(runner, "DO32Wnd", windowObject) == 0 &&
        sSetObj_GXP(runner, "DO32WorkSpace", hGetAppResourceHandle_AP(ap, 0)) == 0 &&
        sSetObj_GXP(runner, "ProjectOBJ", hGetAppResourceHandle_AP(ap, 1)) == 0)
      status = sRunGX_GXP(runner, gx, folder, &result) == 0 ? 0 : 1;
    Destr_GXP(runner);
  }
  if (own) Destr_INI(own);
  return status;
}
