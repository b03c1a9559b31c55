// Portability layer: a recursive critical section that favours one thread.
#pragma once
#include <atomic>
#include <cstdint>

#include "port/port_sync.h"

namespace port {

// Recursive mutual exclusion for one process that favours the first thread
// to enter: while no other thread has asked for it, that thread enters and
// leaves with plain memory operations instead of two atomic
// read-modify-writes.  The first entry by any other thread withdraws the
// favour for good: it waits until the favoured thread is out (blocking, as
// on any held lock), makes every thread of the process pass a memory
// barrier, and from then on the section is a plain recursive mutex for all.
// For objects that one thread uses nearly always.  In plain mode, or where
// the system offers no process-wide barrier, it is a plain recursive mutex
// from the start.
class FavouredSection {
public:
  explicit FavouredSection(bool favour);
  FavouredSection(const FavouredSection &) = delete;
  FavouredSection &operator=(const FavouredSection &) = delete;
  void Enter() {
    const uint64_t self = ThreadToken();
    if (owner_.load(std::memory_order_relaxed) == self) {
      const int32_t depth = depth_.load(std::memory_order_relaxed);
      if (depth > 0) {
        depth_.store(depth + 1, std::memory_order_relaxed);
        return;
      }
      if (state_.load(std::memory_order_relaxed) == kFavoured) {
        // Announce the entry, then look again: a withdrawal's barrier
        // either sees the announcement or makes this load see it.
        depth_.store(1, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (state_.load(std::memory_order_acquire) == kFavoured) return;
        StepBack();
      }
    }
    EnterSlow(self);
  }
  void Leave() {
    if (owner_.load(std::memory_order_relaxed) == ThreadToken()) {
      const int32_t depth = depth_.load(std::memory_order_relaxed);
      if (depth > 0) {
        depth_.store(depth - 1, std::memory_order_release);
        if (depth == 1) {
          std::atomic_signal_fence(std::memory_order_seq_cst);
          if (state_.load(std::memory_order_relaxed) != kFavoured) StepBack();
        }
        return;
      }
    }
    section_.Leave();
  }
  // Whether the section is still favouring a thread (for tests).
  bool bFavouring() const { return state_.load(std::memory_order_acquire) == kFavoured; }

private:
  enum : uint32_t { kOpen, kFavoured, kWithdrawing, kWithdrawn };
  // A number of the calling thread, never 0 and never given to another.
  // Constant-initialised, so that reading it is one thread-local load with
  // no initialisation guard; the number is drawn at the thread's first use.
  static uint64_t ThreadToken() {
    uint64_t token = t_token_;
    if (token == 0) [[unlikely]]
      token = t_token_ = NewToken();
    return token;
  }
  static inline constinit thread_local uint64_t t_token_ __attribute__((tls_model("initial-exec"))) = 0;
  static uint64_t NewToken();
  void EnterSlow(uint64_t self);
  void StepBack();

  std::atomic<uint64_t> owner_{0};   // the favoured thread's token, set once
  std::atomic<uint32_t> state_;
  std::atomic<int32_t> depth_{0};    // the favoured thread's entries
  CriticalSection section_;
};

}  // namespace port
