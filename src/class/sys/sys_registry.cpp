// Registry reads: a placeholder that finds no value until the registry
// layer is in place; only a test hook can answer.
#include <atomic>
#include <cstring>

#include "sys/sys.h"

namespace {
std::atomic<REGISTRYHOOK_SYS> g_hook{nullptr};
}

void SetRegistryTestHook_SYS(REGISTRYHOOK_SYS hook) { g_hook.store(hook); }

int16_t sRegistryGetVal_SYS(int32_t root, const char *key, const char *name, int16_t type, void *output,
                            int32_t size) {
  Assert_SYS(root == kRegLocalMachine_SYS || root == kRegCurrentUser_SYS);
  Assert_SYS(key != nullptr && name != nullptr && output != nullptr && size >= 1 && type >= kRegString_SYS);
  if (type == kRegString_SYS || type == kRegExpandString_SYS) static_cast<char *>(output)[0] = 0;
  if (type == kRegDword_SYS && size >= 4) std::memset(output, 0, 4);
  if (REGISTRYHOOK_SYS hook = g_hook.load()) return hook(root, key, name, type, output, size);
  return 1;
}
