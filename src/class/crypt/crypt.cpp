// The encryption component keeps per-thread data in a thread-local slot of
// its own, made once per process.
#include "crypt/crypt.h"

#include <cstdlib>

#include "sys/sys.h"

namespace {

SYSTLS *g_cryptTLS = nullptr;

void DestroyThreadData(void *value, void *) { std::free(value); }

}  // namespace

void InitCRYPT() {
  TRACE_FRAME();
  if (g_cryptTLS) return;
  g_cryptTLS = hCreatTLS_SYS(nullptr, DestroyThreadData, nullptr);
  if (!g_cryptTLS) FatalError_SYS(0, "Unable to start Cryptography.");
}

void TermCRYPT() {
  TRACE_FRAME();
  if (!g_cryptTLS) return;
  DestrTLS_SYS(g_cryptTLS);
  g_cryptTLS = nullptr;
}
