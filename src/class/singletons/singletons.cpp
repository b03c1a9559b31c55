/*
 * Keeps the process singleton in an atomic pointer: SetInstance installs it only while none is
 * registered, Instance reads it, and DestroyInstance deletes and clears it.
 */
#include "singletons/singletons.h"

#include <atomic>

#include "sys/sys.h"

namespace {
std::atomic<ISingletons *> g_instance{nullptr};
}

void ISingletons::SetInstance(ISingletons *instance) {
  TRACE_FRAME();
  Assert_SYS(instance != nullptr);
  ISingletons *expected = nullptr;
  Assert_SYS(g_instance.compare_exchange_strong(expected, instance));
}

ISingletons *ISingletons::Instance() { return g_instance.load(); }

void ISingletons::DestroyInstance() {
  TRACE_FRAME();
  delete g_instance.exchange(nullptr);
}
