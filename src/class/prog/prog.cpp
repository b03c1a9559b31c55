// Progress objects.  The reporting thread is the only one that starts,
// moves and ends a PROG's loop or procedure; the display thread takes
// snapshots and the server may clear the flags, so every change is made
// under the object's lock.  Loop_PROG reads the record first without the
// lock so that a report that does not move the bar costs no locking.
#include <atomic>
#include <cstring>
#include <new>

#include "gs/gs.h"
#include "mp/mp.h"
#include "prog/prog.h"
#include "sync/sync.h"
#include "sys/sys.h"

namespace {

#define AssertPROG(prog) AssertTag_SYS(prog, kTag_PROG)

// Fields that Loop_PROG reads without the lock are read and written
// atomically, so that the unlocked read never tears.
template <class T>
T Load(T &field) {
  return std::atomic_ref<T>(field).load(std::memory_order_relaxed);
}
template <class T>
void Store(T &field, T value) {
  std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

}  // namespace

PROG *hCreat_PROG(AP *ap) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  PROGSERVER *server = hGetGlobPROGSERVER();
  Assert_SYS(server != nullptr);
  auto *prog = static_cast<PROG *>(IAlloc_MP(ap->mp, sizeof(PROG), "hCreat_PROG", __FILE__, __LINE__, 0));
  if (!prog) return nullptr;
  std::memset(prog, 0, sizeof *prog);
  prog->ap = ap;
  prog->server = server;
  prog->lock = hCreat_SYNC();
  if (!prog->lock) {
    Free_MP(ap->mp, prog);
    return nullptr;
  }
  prog->tag = kTag_PROG;
  AddProg_PROGSERVER(server, prog);
  return prog;
}

void Destr_PROG(PROG *prog) {
  TRACE_FRAME();
  AssertPROG(prog);
  DelProg_PROGSERVER(prog->server, prog);
  Destr_SYNC(prog->lock);
  prog->tag = 0;
  Free_MP(prog->ap->mp, prog);
}

void StartLoop_PROG(PROG *prog, const char *title, int32_t start, int32_t end) {
  TRACE_FRAME();
  AssertPROG(prog);
  Assert_SYS(title != nullptr);
  Assert_SYS(start < end);
  uint32_t now = port::TickCount();
  ScopedLock_SYNC locked(prog->lock);
  Assert_SYS(!prog->loop && !prog->procedure);
  Store(prog->loopEnd, end);
  Store(prog->loopPosition, start);
  Store(prog->loopStart, start);
  prog->startTime = now;
  strcpy_GS(prog->title, title, kTitleSize_PROG);
  Store(prog->loop, int16_t{1});
}

void Loop_PROG(PROG *prog, int32_t position) {
  TRACE_FRAME();
  AssertPROG(prog);
  if (!Load(prog->loop)) return;
  int32_t start = Load(prog->loopStart), end = Load(prog->loopEnd);
  if (position < start) position = start;
  if (position > end) position = end;
  if (position <= Load(prog->loopPosition)) return;
  ScopedLock_SYNC locked(prog->lock);
  // The server may have ended the loop meanwhile.
  if (prog->loop && position > prog->loopPosition) Store(prog->loopPosition, position);
}

void EndLoop_PROG(PROG *prog) {
  TRACE_FRAME();
  AssertPROG(prog);
  ScopedLock_SYNC locked(prog->lock);
  Assert_SYS(prog->loop != 0);
  Store(prog->loop, int16_t{0});
}

int16_t bLoop_PROG(PROG *prog) {
  TRACE_FRAME();
  AssertPROG(prog);
  ScopedLock_SYNC locked(prog->lock);
  return prog->loop;
}

void StartProcedure_PROG(PROG *prog, const char *title) {
  TRACE_FRAME();
  AssertPROG(prog);
  Assert_SYS(title != nullptr);
  uint32_t now = port::TickCount();
  ScopedLock_SYNC locked(prog->lock);
  Assert_SYS(!prog->loop && !prog->procedure);
  prog->startTime = now;
  strcpy_GS(prog->title, title, kTitleSize_PROG);
  Store(prog->procedure, int16_t{1});
}

void EndProcedure_PROG(PROG *prog) {
  TRACE_FRAME();
  AssertPROG(prog);
  ScopedLock_SYNC locked(prog->lock);
  Assert_SYS(prog->procedure != 0);
  Store(prog->procedure, int16_t{0});
}

int16_t bProcedure_PROG(PROG *prog) {
  TRACE_FRAME();
  AssertPROG(prog);
  ScopedLock_SYNC locked(prog->lock);
  return prog->procedure;
}

void Title_PROG(PROG *prog, const char *title) {
  TRACE_FRAME();
  AssertPROG(prog);
  Assert_SYS(title != nullptr);
  ScopedLock_SYNC locked(prog->lock);
  strcpy_GS(prog->title, title, kTitleSize_PROG);
}

void SnapShot_PROG(PROG *prog, PROG *record) {
  TRACE_FRAME();
  AssertPROG(prog);
  Assert_SYS(record != nullptr);
  ScopedLock_SYNC locked(prog->lock);
  std::memcpy(record, prog, sizeof *record);
}
