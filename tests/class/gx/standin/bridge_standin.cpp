// Stand-in of the .NET bridge library for the tests.  It hands what it
// receives to the test program through the context's binder (functions of
// the test's library module), so a test sees exactly what reached the
// bridge: the context, the entry text, the wrapper's arguments.  Built a
// second time without its exports, for the missing-entry cases.
#include <cstdint>

#include "gx/gx.h"

#ifndef ZOV_STANDIN_NO_EXPORTS
extern "C" int32_t tuvon_dotnet_bridge(GXX *gxx, const char *entry) {
  using Report = int32_t (*)(GXX *, const char *);
  auto report = reinterpret_cast<Report>(gxx->pfnBind(gxx, -1, "BridgeEntry_T", "lib", nullptr));
  return report ? report(gxx, entry) : -1;
}

extern "C" uint8_t dotnet_Quarlex_GX_CoordSysWizard_CoordSysWizardMain_bRun(GXX *gxx, uint8_t *failed, int32_t handle,
                                                                              int32_t flag, int32_t number,
                                                                              const char *first, const char *second) {
  using Report = uint8_t (*)(GXX *, uint8_t *, int32_t, int32_t, int32_t, const char *, const char *);
  auto report = reinterpret_cast<Report>(gxx->pfnBind(gxx, -2, "BridgeWizard_T", "lib", nullptr));
  if (!report) {
    *failed = 1;
    return 0;
  }
  return report(gxx, failed, handle, flag, number, first, second);
}
#else
extern "C" int32_t unrelated_export() { return 0; }
#endif
