// Trace stacks: one per thread, kept in a thread-local slot and listed in the
// thread table so that a dump can read every thread's stack.
#include <cstdlib>
#include <cstring>

#include "sys/sys_local.h"

SYSTLS *g_traceTLS_SYS = nullptr;
constinit thread_local TraceStack *t_traceStack_SYS __attribute__((tls_model("initial-exec"))) = nullptr;

TraceStack *pPeekStackTLS_SYS() {
  SYSTLS *tls = g_traceTLS_SYS;
  return tls ? static_cast<TraceStack *>(pGetTLS_SYS(tls)) : nullptr;
}

TraceStack *pEnsureStackTLS_SYS() {
  TraceStack *stack = pPeekStackTLS_SYS();
  if (!stack && g_traceTLS_SYS) {
    sStartTLS_SYS(g_traceTLS_SYS);
    StartThreadTLS_SYS();
    stack = pPeekStackTLS_SYS();
  }
  if (!stack) FatalError_SYS(0, "Could not allocate TLS");
  t_traceStack_SYS = stack;
  return stack;
}

void TraceStackFault_SYS(int32_t depth) {
  if (depth < 0) FatalError_SYS(0, "Debug Stack Underflow.");
  FatalError_SYS(0, "Standard Stack Overflow.");
}

void CloseOwnerFrame_SYS(TraceStack *stack, int32_t depth, SYNC *lock) {
  TraceEntry &entry = stack->entries[depth];
  // The entry is cleared before each destruction; a progress object that
  // the destruction itself attaches to the still open frame goes the same
  // way, so the entry is left without one for the next frame at its index.
  while (PROG *prog = entry.prog) {
    entry.prog = nullptr;
    Destr_PROG(prog);
  }
  if (lock) {
    Unlock_SYNC(lock);
    entry.lock = nullptr;
  }
  stack->depth = depth;
}

void *pcStackTLSCreate_SYS(void *) {
  auto *stack = static_cast<TraceStack *>(std::calloc(1, sizeof(TraceStack)));
  if (!stack) return nullptr;
  auto *table = static_cast<ThreadTable_SYS *>(pLockProcessSlot_SYS(104));
  bool placed = false;
  for (int32_t i = 0; i < kThreadTableSize_SYS && !placed; ++i) {
    if (!table->stack[i]) {
      table->stack[i] = stack;
      placed = true;
    }
  }
  UnlockProcessSlot_SYS(104);
  if (!placed) DebugLog_SYS("TLS-ERROR : Too many Threads.");
  return stack;
}

void StackTLSDestroy_SYS(void *stack, void *) {
  auto *table = static_cast<ThreadTable_SYS *>(pLockProcessSlot_SYS(104));
  bool found = false;
  for (int32_t i = 0; i < kThreadTableSize_SYS && !found; ++i) {
    if (table->stack[i] == stack) {
      table->stack[i] = nullptr;
      found = true;
    }
  }
  UnlockProcessSlot_SYS(104);
  if (!found) DebugLog_SYS("TLS-ERROR : Unable to find thread in thread queue.");
  // Slot destructors run on the thread that owns the value, so the pointer
  // a frame would take next is this thread's own.  (A process detach frees
  // only its caller's stack: another thread still running keeps its own.)
  if (t_traceStack_SYS == stack) t_traceStack_SYS = nullptr;
  std::free(stack);
}

void GetCallerNames_SYS(char (*names)[16], int32_t *lines, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    std::memset(names[i], 0, 16);
    lines[i] = -1;
  }
  TraceStack *stack = pThreadStack_SYS();
  int32_t available = stack->depth - 2;
  int32_t n = count < available ? count : available;
  for (int32_t i = 0; i < n; ++i) {
    const TraceEntry &e = stack->entries[available - n + i];
    const char *name = e.name ? e.name : "";
    size_t length = std::strlen(name);
    if (length <= 16) {
      std::memcpy(names[i], name, length);
    } else {
      std::memcpy(names[i], name + length - 16, 16);
    }
    lines[i] = e.line;
  }
}

void GetCallerFrames_SYS(const char **names, int32_t *lines, int32_t count, int32_t skip) {
  for (int32_t i = 0; i < count; ++i) {
    names[i] = nullptr;
    lines[i] = 0;
  }
  // The stack remembered on the thread is taken when it is still current.
  TraceStack *stack = pPeekThreadStack_SYS();
  if (!stack) return;
  int32_t available = stack->depth - skip;
  int32_t n = count < available ? count : available;
  for (int32_t i = 0; i < n; ++i) {
    const TraceEntry &e = stack->entries[available - n + i];
    names[i] = e.name;
    lines[i] = e.line;
  }
}
