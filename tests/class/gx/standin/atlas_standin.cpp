// Stand-in of the atlas-processing library for the tests: its entry makes
// an extension object of the run and registers it with the runner as
// owner; the object's update and end hooks report to the test program,
// whose exported functions (AtlasEvent_T) it calls.
#include <cstdint>

#include "ap/ap_services.h"
#include "ext/ext.h"

extern "C" void AtlasEvent_T(const char *what, const char *name, int32_t status);

namespace {

struct Atlas {
  char name[64];
};

int16_t Update(void *object) {
  AtlasEvent_T("update", static_cast<Atlas *>(object)->name, 0);
  return 1;
}
void End(void *object, int16_t status) { AtlasEvent_T("end", static_cast<Atlas *>(object)->name, status); }
void Destroy(void *object) {
  AtlasEvent_T("destroy", static_cast<Atlas *>(object)->name, 0);
  delete static_cast<Atlas *>(object);
}

}  // namespace

extern "C" int16_t sCreate_ATLASEXT(AP *ap, GXP *gxp, GX *, const char *name, const char *) {
  auto *atlas = new Atlas{};
  for (int i = 0; i < 63 && name[i]; ++i) atlas->name[i] = name[i];
  EXTCALLBACKS callbacks{};
  callbacks.words[17] = reinterpret_cast<EXTCALLBACK>(Update);
  callbacks.words[18] = reinterpret_cast<EXTCALLBACK>(End);
  AtlasEvent_T("create", atlas->name, 0);
  if (lAdd_EXT(hGethEXT_AP(ap), reinterpret_cast<uintptr_t>(gxp), atlas, &callbacks, nullptr, -1, Destroy) < 0) {
    delete atlas;
    return 1;
  }
  return 0;
}
