// A progress host that behaves as the GUI helpers' progress thread does:
// reporting threads keep a PROG in the trace entry of the function that
// reports, registered with the process-wide server; a display thread of its
// own creates the server, takes snapshots, and on a cancel sets the stop
// request and aborts the blocking exchange in progress.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "ap/ap.h"
#include "prog/prog.h"
#include "sync/sync.h"
#include "sys/sys.h"

namespace testhost {

// What the display saw at one refresh.
struct Refresh {
  int16_t exchangeActive = 0;
  int16_t statisticsPresent = 0;
  int32_t bytes = 0;
  std::vector<PROG> snapshots;  // from the highest slot down
};

class Display {
public:
  explicit Display(AP *ap) : ap_(ap) {}
  ~Display() { Stop(); }

  // Starts the display thread and waits until its server exists.
  void Start(std::function<bool(const Refresh &)> cancelWhen) {
    cancelWhen_ = std::move(cancelWhen);
    thread_ = std::thread([this] { Run(); });
    while (!ready_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  void Stop() {
    if (!thread_.joinable()) return;
    quit_ = true;
    thread_.join();
  }

  PROGSERVER *server() const { return server_; }
  bool cancelled() const { return cancelled_.load(); }
  // Every refresh seen so far (copied under the display's own lock).
  std::vector<Refresh> refreshes() {
    std::lock_guard<std::mutex> guard(seenLock_);
    return seen_;
  }

  // The enable operation: switching off clears the stop request.
  void Enable(bool on) {
    enabled_ = on;
    if (!on) pStopRequest_PROGSERVER(server_)->store(0);
  }
  bool enabled() const { return enabled_.load(); }

  // Installs the host's callbacks on the calling thread.
  static void Install(AP *ap);

  static Display *current;
  int nesting = 0;  // touched by the reporting thread only

private:
  void Run() {
    sProcessAttach_SYS(nullptr, kAttachThread_SYS, 0, 0);
    server_ = hCreat_PROGSERVER(ap_);
    ready_ = true;
    while (!quit_.load()) {
      Refresh refresh = Take();
      {
        std::lock_guard<std::mutex> guard(seenLock_);
        seen_.push_back(refresh);
      }
      if (!cancelled_ && cancelWhen_ && cancelWhen_(refresh)) {
        // The cancel: the stop request through its pointer, then the abort
        // of the exchange in progress, both from this thread.  It is noted
        // first: the stopped side may look at once.
        cancelled_ = true;
        pStopRequest_PROGSERVER(server_)->store(1);
        AbortCommunication_PROGSERVER(server_);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Destr_PROGSERVER(server_);
    sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0);
  }

  Refresh Take() {
    Refresh refresh;
    Lock_SYNC(server_->lock);
    refresh.exchangeActive = server_->exchangeActive;
    refresh.statisticsPresent = server_->statisticsPresent;
    refresh.bytes = server_->bytes;
    server_->statisticsPresent = 0;
    for (int32_t i = kMaxProgs_PROGSERVER - 1; i >= 0; --i) {
      if (!server_->progs[i]) continue;
      PROG record;
      SnapShot_PROG(server_->progs[i], &record);
      refresh.snapshots.push_back(record);
    }
    Unlock_SYNC(server_->lock);
    return refresh;
  }

  AP *ap_;
  PROGSERVER *server_ = nullptr;
  std::thread thread_;
  std::atomic<bool> ready_{false}, quit_{false}, cancelled_{false}, enabled_{false};
  std::function<bool(const Refresh &)> cancelWhen_;
  std::mutex seenLock_;
  std::vector<Refresh> seen_;
};

inline Display *Display::current = nullptr;

// ---------------------------------------------------------------- the reporting thread's callbacks
inline PROG *EntryProg(AP *ap, int32_t traceIndex) {
  TraceEntry &entry = pEnsureStackTLS_SYS()->entries[traceIndex];
  if (!entry.prog) {
    entry.prog = hCreat_PROG(ap);
    if (!entry.prog) FatalError_SYS(0, "Unable to Create PROG object");
  }
  return entry.prog;
}

inline PROG *NearestProg(int32_t traceIndex) {
  TraceStack *stack = pEnsureStackTLS_SYS();
  for (int32_t i = traceIndex; i >= 0; --i)
    if (stack->entries[i].prog) return stack->entries[i].prog;
  FatalError_SYS(0, "Progress Object not found");
}

inline int16_t ThreadProgress(void *, int16_t on) {
  Display *display = Display::current;
  if (on) {
    if (display->nesting++ == 0) display->Enable(true);
  } else if (--display->nesting == 0) {
    EndProg_PROGSERVER(display->server());
    display->Enable(false);
  }
  return 0;
}

inline void ThreadProgName(void *user, int32_t traceIndex, const char *name, int16_t mode) {
  PROG *prog = EntryProg(static_cast<AP *>(user), traceIndex);
  constexpr int32_t kEnd = 1000000000;
  if (mode == 1) {
    if (bLoop_PROG(prog)) EndLoop_PROG(prog);
    if (bProcedure_PROG(prog)) EndProcedure_PROG(prog);
    StartLoop_PROG(prog, name, 0, kEnd);
  } else if (mode == 2 || mode == 3) {
    if (bLoop_PROG(prog)) EndLoop_PROG(prog);
    if (bProcedure_PROG(prog))
      Title_PROG(prog, name);
    else
      StartProcedure_PROG(prog, name);
  } else if (bLoop_PROG(prog)) {
    Title_PROG(prog, name);
  } else if (!bProcedure_PROG(prog)) {
    StartLoop_PROG(prog, name, 0, kEnd);
  }
}

inline void ThreadProgUpdate(void *, int32_t traceIndex, int16_t percent) {
  Loop_PROG(NearestProg(traceIndex), static_cast<int32_t>(percent) * 10000000);
}

inline void ThreadProgUpdateL(void *, int32_t traceIndex, int32_t count, int32_t total) {
  if (total > 0) Loop_PROG(NearestProg(traceIndex), static_cast<int32_t>(int64_t{count} * 1000000000 / total));
}

inline int16_t ThreadCheckStop(void *, int32_t) { return sCheckStop_PROGSERVER(hGetGlobPROGSERVER()); }

inline void ThreadStartCommunication(void *, int32_t, void *object, ABORTCOMMFUNC_AP abort) {
  StartCommunication_PROGSERVER(hGetGlobPROGSERVER(), object, abort);
}

inline void ThreadEndCommunication(void *, int32_t, int32_t bytes) {
  EndCommunication_PROGSERVER(hGetGlobPROGSERVER(), bytes);
}

inline void Display::Install(AP *ap) {
  SetProg_AP(ap, ap, ThreadProgress, ThreadProgName, ThreadProgUpdate, ThreadProgUpdateL, ThreadCheckStop, nullptr,
             ThreadStartCommunication, ThreadEndCommunication);
}

}  // namespace testhost
