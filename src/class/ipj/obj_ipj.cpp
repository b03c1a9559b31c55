// The coordinate system's picture in the browser and its activation, which
// runs the coordinate-system wizard method.
#include "ap/ap.h"
#include "gx/gx.h"
#include "gxp/gxp.h"
#include "ini/ini.h"
#include "ipj/ipj.h"
#include "c_meta/objtypes.h"
#include "sys/sys.h"

// The coordinate-system wizard method's wrapper entries, generated at build
// time from the script engine's table of wrapped methods: on the current
// runner, and through a given context.
namespace Quarlex::GX::CoordSysWizard {
struct CoordSysWizardMain {
  static int16_t s_bRun(void *p0, bool p1, int32_t p2, const char *p3, const char *p4, bool *answer);
};
}  // namespace Quarlex::GX::CoordSysWizard
int16_t dotnet_Quarlex_GX_CoordSysWizard_CoordSysWizardMain_bRun(GXX *gxx, void *p0, bool p1, int32_t p2,
                                                                 const char *p3, const char *p4, bool *answer);

int16_t sGenImage_IPJ(IPJ *ipj, IMAGE_GUI *image) {
  TRACE_FRAME();
  Assert_SYS(ipj != nullptr && image != nullptr);
  SetImage_CMETA(image, kIconCoordinateSystem_GUI, "coordinate system");
  return 0;
}

int16_t sActivate_IPJ(IPJ *ipj, ACTIVATE_GUI *record) {
  TRACE_FRAME();
  Assert_SYS(ipj != nullptr && record != nullptr);
  bool changed = false;  // the wizard's answer; not used
  const bool editable = record->editable != 0;
  if (hGetCurrent_GXP()) {
    return Quarlex::GX::CoordSysWizard::CoordSysWizardMain::s_bRun(ipj, editable, 0, "IPJ Object", "META Browser",
                                                                   &changed) != 0
               ? 1
               : 0;
  }
  // No script is running (a browser opened outside one): the method runs on
  // a runner of its own rather than on none.
  AP *ap = hGetGlobAP();
  if (!ap) return 1;
  int16_t status = 1;
  if (INI *ini = hCreat_INI(ap)) {
    if (GXP *runner = hCreat_GXP(ap, ini)) {
      if (GXX *gxx = hCreatExtern_GXX(runner)) {
        status = dotnet_Quarlex_GX_CoordSysWizard_CoordSysWizardMain_bRun(gxx, ipj, editable, 0, "IPJ Object",
                                                                          "META Browser", &changed) != 0
                     ? 1
                     : 0;
        Destr_GXX(gxx);
      }
      Destr_GXP(runner);
    }
    Destr_INI(ini);
  }
  return status;
}
