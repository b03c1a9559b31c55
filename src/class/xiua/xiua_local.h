// Internal to the xiua module.
#pragma once
#include <atomic>
#include <cstdint>

#include "xiua/xiua.h"

// The calling thread's block as last found in its slot, with the start of
// the library it was found under.  Every conversion looks its block up, so
// the common case is one thread-local read; xiua_Term begins a new start,
// which makes every thread's remembered block stale.
struct XiuaThreadCache {
  XIUA_THREAD *block;
  uint32_t start;
};
extern constinit thread_local XiuaThreadCache t_threadCacheXIUA;
extern std::atomic<uint32_t> g_startXIUA;

// The full look-up behind pEnsureThreadXIUA and StatusXIUA.
XIUA_THREAD *pEnsureThreadSlowXIUA();
int32_t &StatusSlowXIUA();

// The remembered block when it belongs to the current start of the library.
inline XIUA_THREAD *pRememberedThreadXIUA() {
  const XiuaThreadCache &cache = t_threadCacheXIUA;
  if (cache.block && cache.start == g_startXIUA.load(std::memory_order_acquire)) [[likely]]
    return cache.block;
  return nullptr;
}

// Makes sure the library is started and the calling thread has its block;
// null when that is impossible (the thread's status word then says why).
inline XIUA_THREAD *pEnsureThreadXIUA() {
  if (XIUA_THREAD *thread = pRememberedThreadXIUA()) return thread;
  return pEnsureThreadSlowXIUA();
}

// The calling thread's status word, made on first use like its block; when
// no block can be made, a per-thread stand-in.
inline int32_t &StatusXIUA() {
  if (XIUA_THREAD *thread = pRememberedThreadXIUA()) return thread->status;
  return StatusSlowXIUA();
}
