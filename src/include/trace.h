// Trace frames: every platform function opens one on entry; the frames of a
// thread form its trace stack, which reports, error records, leak lists and
// progress nesting read.
#pragma once
#include <atomic>
#include <cstdint>
#include <type_traits>

#include "sync/sync.h"  // critical section held by a frame

struct PROG;  // progress object owned by a frame

void Destr_PROG(PROG *prog);

constexpr int32_t kTraceStackSize = 1024;

struct TraceEntry {
  const char *name;  // function name, a constant text of the program
  const char *path;  // source path, a constant text of the program
  int32_t line;
  PROG *prog;  // owned by the frame, destroyed when it closes
  SYNC *lock;  // held for the frame's lifetime
};

struct TraceStack {
  int32_t depth;
  TraceEntry entries[kTraceStackSize];
};

// The calling thread's stack from its thread-local slot, or null when the
// thread has not built it yet.
TraceStack *pPeekStackTLS_SYS();
// The calling thread's stack, built on first use (fatal when impossible).
TraceStack *pEnsureStackTLS_SYS();

// The stack that pEnsureStackTLS_SYS last found on this thread, or null.
// A stack is destroyed only on its own thread (thread detach, or the
// process detach run by that thread), and its destructor clears this
// pointer there, so a pointer found here always names a live stack and a
// frame needs no further check.
extern constinit thread_local TraceStack *t_traceStack_SYS __attribute__((tls_model("initial-exec")));

// The calling thread's stack: the remembered one, else as
// pEnsureStackTLS_SYS finds or builds it.
inline TraceStack *pThreadStack_SYS() {
  TraceStack *stack = t_traceStack_SYS;
  if (stack) [[likely]]
    return stack;
  return pEnsureStackTLS_SYS();
}
// The calling thread's stack as pThreadStack_SYS finds it, or null when the
// thread has not built one: nothing is built here.
inline TraceStack *pPeekThreadStack_SYS() {
  TraceStack *stack = t_traceStack_SYS;
  return stack ? stack : pPeekStackTLS_SYS();
}
// Reports a push at a full or corrupted stack; does not return.
[[noreturn]] void TraceStackFault_SYS(int32_t depth);
// Closes the frame at index depth of stack whose entry owns a progress
// object: destroys it, leaves the lock when one is given, and gives the
// stack back that depth.  Out of line, so that the common close keeps no
// register over a call.
void CloseOwnerFrame_SYS(TraceStack *stack, int32_t depth, SYNC *lock);

// A frame on the calling thread's trace stack, with a lock held for its
// lifetime (kLocked, the lock may be null) or without one: the frame of
// most functions has no lock at all, so no step of it tests for one.
//
// The entries at and above a stack's depth never own a progress object or
// hold a lock: the stack starts zero-filled, progress objects are attached
// only to open frames, and every close that finds either clears it.  So a
// frame that is opened writes only the name, path and line of its entry
// (and the lock word when it may hold one): the others are already null.
template <bool kLocked>
class BasicTraceFrame {
public:
  BasicTraceFrame(const char *name, const char *path, int32_t line, SYNC *lock)
    requires kLocked
      : lock_(lock) {
    Open(name, path, line, lock);
    if (lock) Lock_SYNC(lock);
  }
  BasicTraceFrame(const char *name, const char *path, int32_t line)
    requires(!kLocked)
  {
    Open(name, path, line, nullptr);
  }
  // Frames close in the reverse order of their opening, so the frame's own
  // entry is the innermost one and the depth goes back to what it was.
  ~BasicTraceFrame() {
    TraceEntry &e = stack_->entries[static_cast<uint32_t>(depth_)];
    if (e.prog) [[unlikely]] {
      if constexpr (kLocked) CloseOwnerFrame_SYS(stack_, depth_, lock_);
      else CloseOwnerFrame_SYS(stack_, depth_, nullptr);
      return;
    }
    if constexpr (kLocked) {
      if (lock_) {
        Unlock_SYNC(lock_);
        e.lock = nullptr;
      }
    }
    stack_->depth = depth_;
  }
  BasicTraceFrame(const BasicTraceFrame &) = delete;
  BasicTraceFrame &operator=(const BasicTraceFrame &) = delete;

  // Index of the innermost frame of the calling thread.
  static int32_t lTop() { return pThreadStack_SYS()->depth - 1; }
  TraceStack *pStack() const { return stack_; }

private:
  // The entry at the stack's depth is the frame's; the depth grows by one
  // once the entry is filled.  One unsigned test covers both a negative
  // and a full depth.
  void Open(const char *name, const char *path, int32_t line, SYNC *lock) {
    TraceStack *stack = pThreadStack_SYS();
    const int32_t depth = stack->depth;
    if (static_cast<uint32_t>(depth) >= static_cast<uint32_t>(kTraceStackSize)) [[unlikely]]
      TraceStackFault_SYS(depth);
    TraceEntry &e = stack->entries[static_cast<uint32_t>(depth)];
    e.name = name;
    e.path = path;
    e.line = line;
    if constexpr (kLocked) e.lock = lock;
    stack->depth = depth + 1;
    stack_ = stack;
    depth_ = depth;
  }

  struct NoLock {};
  TraceStack *stack_;
  int32_t depth_;
  [[no_unique_address]] std::conditional_t<kLocked, SYNC *, NoLock> lock_;
};

using TraceFrame = BasicTraceFrame<true>;

// Opens the enclosing function's frame.
#define TRACE_FRAME() BasicTraceFrame<false> traceFrame_(__func__, __FILE__, __LINE__)
// Opens the enclosing function's frame holding a lock for its lifetime.
#define TRACE_FRAME_LOCK(sync) TraceFrame traceFrame_(__func__, __FILE__, __LINE__, (sync))
