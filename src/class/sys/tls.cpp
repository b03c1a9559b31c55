// Thread-local slots with constructors and destructors.
#include <new>

#include "sys/sys.h"

// One platform slot index, with the constructor that makes a thread's value, the destructor that
// ends it, and the context both of them receive.
struct SYSTLS {
  uint32_t index;
  TLSCONSTRUCT_SYS constructor;
  TLSDESTRUCT_SYS destructor;
  void *context;
};

namespace {

// Every live slot, so that starting and ending a thread can run each slot's constructor and
// destructor; no free entry is fatal.
SYSTLS *g_table[kMaxTLS_SYS];

// Made on first use and never deleted, so it stays usable for as long as any slot is made or
// ended.
port::CriticalSection &TableLock() {
  static port::CriticalSection *lock = new port::CriticalSection;
  return *lock;
}

}  // namespace

SYSTLS *hCreatExTLS_SYS(TLSCONSTRUCT_SYS constructor, TLSDESTRUCT_SYS destructor, void *context,
                        int32_t defer) {
  port::CriticalSection &lock = TableLock();
  auto *tls = new (std::nothrow) SYSTLS{0, constructor, destructor, context};
  if (!tls) return nullptr;
  tls->index = port::TlsAlloc();
  if (tls->index == port::kTlsOutOfIndexes) {
    delete tls;
    return nullptr;
  }
  // With defer 0, the creating thread gets its value at once; a null value frees the index and
  // fails the whole creation.
  if (defer == 0 && constructor) {
    void *value = constructor(context);
    if (!value) {
      port::TlsFree(tls->index);
      delete tls;
      return nullptr;
    }
    port::TlsSetValue(tls->index, value);
  }
  lock.Enter();
  for (SYSTLS *&entry : g_table) {
    if (!entry) {
      entry = tls;
      lock.Leave();
      return tls;
    }
  }
  lock.Leave();
  FatalError_SYS(0, "Out of TLS Storage");
}

SYSTLS *hCreatTLS_SYS(TLSCONSTRUCT_SYS constructor, TLSDESTRUCT_SYS destructor, void *context) {
  return hCreatExTLS_SYS(constructor, destructor, context, 0);
}

void DestrTLS_SYS(SYSTLS *tls) {
  if (!tls) return;
  port::CriticalSection &lock = TableLock();
  lock.Enter();
  // The entry leaves the table first, so a thread ending later no longer runs this destructor.
  // Here it runs only for the calling thread's value.
  for (SYSTLS *&entry : g_table)
    if (entry == tls) entry = nullptr;
  lock.Leave();
  void *value = port::TlsGetValue(tls->index);
  if (value && tls->destructor) tls->destructor(value, tls->context);
  port::TlsSetValue(tls->index, nullptr);
  port::TlsFree(tls->index);
  delete tls;
}

void *pGetTLS_SYS(SYSTLS *tls) { return port::TlsGetValue(tls->index); }

void SetTLS_SYS(SYSTLS *tls, void *value) { port::TlsSetValue(tls->index, value); }

// A value the thread already has is kept. The result is 1 only when the constructor returns null.
int16_t sStartTLS_SYS(SYSTLS *tls) {
  if (!port::TlsGetValue(tls->index) && tls->constructor) {
    void *value = tls->constructor(tls->context);
    if (!value) return 1;
    port::TlsSetValue(tls->index, value);
  }
  return 0;
}

void StartThreadTLS_SYS() {
  port::CriticalSection &lock = TableLock();
  lock.Enter();
  // Joining the multithreaded COM apartment has no counterpart here.
  for (int32_t i = 0; i < kMaxTLS_SYS; ++i) {
    SYSTLS *tls = g_table[i];
    // Skips slots this thread already holds a value for, such as the one made by an immediate
    // creation.
    if (!tls || !tls->constructor || port::TlsGetValue(tls->index)) continue;
    void *value = tls->constructor(tls->context);
    if (!value) {
      lock.Leave();
      // The lock is released before the fatal error; the table index is passed as its code.
      FatalError_SYS(i, "Unable to start TLS for Thread");
    }
    port::TlsSetValue(tls->index, value);
  }
  lock.Leave();
}

// Each value is set to null after its destructor runs, so a second call for the same thread finds
// nothing to end.
void EndThreadTLS_SYS() {
  port::CriticalSection &lock = TableLock();
  lock.Enter();
  for (SYSTLS *tls : g_table) {
    if (!tls || !tls->destructor) continue;
    void *value = port::TlsGetValue(tls->index);
    if (value) {
      tls->destructor(value, tls->context);
      port::TlsSetValue(tls->index, nullptr);
    }
  }
  lock.Leave();
}
