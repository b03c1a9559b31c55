// The process-wide progress server: the registry of living progress
// objects, the stop request and the record of the blocking exchange in
// progress with its statistics.
#include <atomic>
#include <cstring>
#include <new>

#include "mp/mp.h"
#include "prog/prog.h"
#include "sync/sync.h"
#include "sys/sys.h"

namespace {

// The single server, stored by hCreat_PROGSERVER and cleared by Destr_PROGSERVER;
// hGetGlobPROGSERVER reads it without taking the lock.
std::atomic<PROGSERVER *> g_server{nullptr};

#define AssertSERVER(server) AssertTag_SYS(server, kTag_PROGSERVER)

}  // namespace

PROGSERVER *hCreat_PROGSERVER(AP *ap) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  // Only one server may exist at a time, so a second creation before the first is destroyed fails
  // this assertion.
  Assert_SYS(g_server.load() == nullptr);
  void *block = IAlloc_MP(ap->mp, sizeof(PROGSERVER), "hCreat_PROGSERVER", __FILE__, __LINE__, 0);
  if (!block) return nullptr;
  std::memset(block, 0, sizeof(PROGSERVER));
  // The block is zeroed before construction, so any member the constructor leaves alone starts as
  // zero.
  auto *server = new (block) PROGSERVER{};
  server->ap = ap;
  server->lock = hCreat_SYNC();
  // If the lock cannot be made, construction is undone and the block is freed, so the caller gets
  // null and nothing stays registered.
  if (!server->lock) {
    server->~PROGSERVER();
    Free_MP(ap->mp, block);
    return nullptr;
  }
  // The tag is set only once the lock exists, so AssertSERVER accepts only a fully built server.
  server->tag = kTag_PROGSERVER;
  g_server.store(server);
  return server;
}

void Destr_PROGSERVER(PROGSERVER *server) {
  TRACE_FRAME();
  AssertSERVER(server);
  {
    ScopedLock_SYNC locked(server->lock);
    // Every progress object must have been removed with DelProg_PROGSERVER before the server is
    // destroyed.
    for (PROG *prog : server->progs) Assert_SYS(prog == nullptr);
  }
  Destr_SYNC(server->lock);
  server->tag = 0;
  // The pool is read before the destructor runs, because the server's own memory is freed with it.
  MP *pool = server->ap->mp;
  server->~PROGSERVER();
  Free_MP(pool, server);
  g_server.store(nullptr);
}

PROGSERVER *hGetGlobPROGSERVER() { return g_server.load(); }

std::atomic<int16_t> *pStopRequest_PROGSERVER(PROGSERVER *server) {
  AssertSERVER(server);
  return &server->stopRequest;
}

void AddProg_PROGSERVER(PROGSERVER *server, PROG *prog) {
  TRACE_FRAME();
  AssertSERVER(server);
  Assert_SYS(prog != nullptr);
  ScopedLock_SYNC locked(server->lock);
  // The first empty slot is taken. Adding the same object twice fills two slots, and
  // DelProg_PROGSERVER then clears only the first match.
  for (PROG *&slot : server->progs) {
    if (!slot) {
      slot = prog;
      return;
    }
  }
  Assert_SYS(false);  // a 65th progress object
}

void DelProg_PROGSERVER(PROGSERVER *server, PROG *prog) {
  TRACE_FRAME();
  AssertSERVER(server);
  Assert_SYS(prog != nullptr);
  ScopedLock_SYNC locked(server->lock);
  for (PROG *&slot : server->progs) {
    if (slot == prog) {
      slot = nullptr;
      return;
    }
  }
  Assert_SYS(false);  // not registered
}

int16_t sCheckStop_PROGSERVER(PROGSERVER *server) {
  TRACE_FRAME();
  AssertSERVER(server);
  ScopedLock_SYNC locked(server->lock);
  return server->stopRequest.load();
}

void StartCommunication_PROGSERVER(PROGSERVER *server, void *object, ABORTCOMMFUNC_AP abort) {
  TRACE_FRAME();
  AssertSERVER(server);
  // The tick is read before waiting for the lock, so time spent waiting counts as part of the
  // exchange.
  uint32_t now = port::TickCount();
  ScopedLock_SYNC locked(server->lock);
  // Only one exchange may be open at a time.
  Assert_SYS(!server->exchangeActive);
  server->exchangeStart = now;
  server->exchangeActive = 1;
  server->exchangeObject = object;
  server->abortFunction = abort;
}

void EndCommunication_PROGSERVER(PROGSERVER *server, int32_t bytes) {
  TRACE_FRAME();
  AssertSERVER(server);
  uint32_t now = port::TickCount();
  ScopedLock_SYNC locked(server->lock);
  Assert_SYS(server->exchangeActive != 0);
  server->lastEnd = now;
  // The first completed exchange starts the statistics and fixes firstStart; later ones only add
  // bytes. For example, 2147483640 plus 16 gives -2147483640.
  if (!server->statisticsPresent) {
    server->statisticsPresent = 1;
    server->bytes = bytes;
    server->firstStart = server->exchangeStart;
  } else {
    // Wraps like the 32-bit sum the display expects.
    server->bytes = static_cast<int32_t>(static_cast<uint32_t>(server->bytes) + static_cast<uint32_t>(bytes));
  }
  // Clearing the object and abort function means a later AbortCommunication_PROGSERVER calls
  // nothing.
  server->exchangeActive = 0;
  server->exchangeObject = nullptr;
  server->abortFunction = nullptr;
}

void AbortCommunication_PROGSERVER(PROGSERVER *server) {
  TRACE_FRAME();
  AssertSERVER(server);
  ScopedLock_SYNC locked(server->lock);
  // The reporting thread is blocked inside the exchange and cannot end it
  // before this returns: it needs the lock to do so.
  if (server->exchangeActive && server->abortFunction) server->abortFunction(server->exchangeObject);
  // exchangeActive is left set, so the reporting thread's EndCommunication_PROGSERVER still closes
  // the exchange after an abort.
  server->exchangeObject = nullptr;
  server->abortFunction = nullptr;
}

void EndProg_PROGSERVER(PROGSERVER *server) {
  TRACE_FRAME();
  AssertSERVER(server);
  ScopedLock_SYNC locked(server->lock);
  for (PROG *prog : server->progs) {
    if (!prog) continue;
    // The lock order is the server lock first, then each object's own lock.
    ScopedLock_SYNC progLocked(prog->lock);
    // The fields are plain int16_t, so atomic_ref is what makes these stores atomic.
    std::atomic_ref<int16_t>(prog->loop).store(0, std::memory_order_relaxed);
    std::atomic_ref<int16_t>(prog->procedure).store(0, std::memory_order_relaxed);
  }
}
