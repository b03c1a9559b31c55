// The progress thread: a thread of its own with the hidden progress dialog
// and the process-wide progress server, fed by progress call-backs that keep
// PROG objects on the working thread's trace stack.  Every 100 ms it asks
// the application's main window whether it still answers; while it does
// not and a loop or procedure runs, the dialog is shown on top.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "ap/ap.h"
#include "port/port_thread.h"
#include "port/ui/ui_queue.h"
#include "port/ui/ui_window.h"
#include "prog/prog.h"
#include "progdialog.h"
#include "sys/sys.h"
#include "sys/sys_smp.h"
#include "zovutil.h"

using namespace port::ui;

namespace {

// Ticks are 100 ms apart. The two words travel in the registered message's wParam. The start and
// stop waits poll 12000 times at 10 ms, up to 120 s.
constexpr uintptr_t kTimerId = 1;
constexpr uint32_t kTimerPeriod = 100;
constexpr uintptr_t kEnableWord = 1001;
constexpr uintptr_t kQuitWord = 1002;
constexpr int32_t kWaits = 12000;

// Process-wide state; the started flag, the nesting counter and the
// application rectangle are written by the working thread only.
int16_t g_started = 0;
// Holds the dialog's window while the thread's loop can serve it, else 0. It is both the readiness
// flag and the target of SendMessage and PostMessage.
std::atomic<uint32_t> g_ready{0};
std::atomic<CProgThread *> g_thread{nullptr};
port::ThreadHandle *g_handle = nullptr;
// The depth of nested progress-on calls; only the outermost enables or disables the thread.
int32_t g_nesting = 0;
std::mutex g_rectLock;
Rect g_appRect{0, 0, 1024, 768};

// A copy is taken under the lock because the working thread writes the rectangle while the
// progress thread reads it to centre the dialog.
Rect AppRect() {
  std::lock_guard<std::mutex> guard(g_rectLock);
  return g_appRect;
}

struct Start {
  AP *ap;
};

// Runs as a platform thread, so that its trace stack and error records end
// with it.
void ProgThreadMain(void *argument) {
  // The start record belongs to this thread once it runs, so it is freed after its pointer is
  // copied out.
  AP *ap = static_cast<Start *>(argument)->ap;
  delete static_cast<Start *>(argument);
  CProgThread thread(ap);
  // On failure g_ready stays 0, so InitProgThread_GUI's wait runs out and its assertion fails.
  if (!thread.InitInstance()) return;
  g_thread.store(&thread);
  g_ready.store(thread.Dialog()->Window());
  Message message;
  while (!thread.Quit() && GetMessage(&message)) DispatchMessage(message);
  // g_ready is cleared last. TermProgThread_GUI sees 0 only after the dialog and server are gone.
  g_thread.store(nullptr);
  thread.ExitInstance();
  g_ready.store(0);
}

}  // namespace

// Registered on the first call and kept in a function-local static.
uint32_t ProgThreadMessage_GUI() {
  static const uint32_t number = RegisterMessage(u"Tuvon_dravik_Progress_Thread");
  return number;
}

uint32_t ProgVerifyMessage_GUI() {
  static const uint32_t number = RegisterMessage(u"Tuvon_dravik_Progress_Verify");
  return number;
}

// The step grows with the estimate. 47 s uses step 5 and gives 45; 1000 s uses step 60, rounds
// 16.67 to 17 and gives 1020.
int32_t RoundRemaining_GUI(double seconds) {
  double step = seconds < 30     ? 1
                : seconds < 60   ? 5
                : seconds < 120  ? 10
                : seconds < 300  ? 15
                : seconds < 600  ? 30
                : seconds < 1200 ? 60
                : seconds < 3600 ? 300
                                 : 1800;
  return static_cast<int32_t>(std::floor(seconds / step + 0.5) * step);
}

// ================================================================ the thread object
CProgThread::CProgThread(AP *ap, Clock clock) : ap_(ap), clock_(clock) {}

// After ProgThreadMain's own ExitInstance the pointers are null and the timer 0, so this call does
// nothing.
CProgThread::~CProgThread() { ExitInstance(); }

uint32_t CProgThread::Now() const { return clock_ ? clock_() : port::TickCount(); }

// The dialog gets the thread's enabled_ to gate Cancel, and the server's stop flag for Abort. If
// the server cannot be made, the dialog is deleted again.
bool CProgThread::InitInstance() {
  TRACE_FRAME();
  dialog_ = new CDG_TProg();
  dialog_->SetThread(this);
  dialog_->SetTitle("Quarlex Progress");
  server_ = hCreat_PROGSERVER(ap_);
  if (!server_) {
    delete dialog_;
    dialog_ = nullptr;
    return false;
  }
  dialog_->SetPointers(&enabled_, pStopRequest_PROGSERVER(server_), server_);
  Assert_SYS(dialog_->Create(0));
  if (!clock_) {
    // A clock of the caller's means the caller drives the ticks.
    Assert_SYS(SetTimer(dialog_->Window(), kTimerId, kTimerPeriod));
    timer_ = kTimerId;
  }
  return true;
}

// The timer belongs to the dialog's window, so it is killed before the window is destroyed.
void CProgThread::ExitInstance() {
  if (timer_ && dialog_ && dialog_->Window()) KillTimer(dialog_->Window(), timer_);
  timer_ = 0;
  if (dialog_) {
    dialog_->Destroy();
    delete dialog_;
    dialog_ = nullptr;
  }
  if (server_) {
    Destr_PROGSERVER(server_);
    server_ = nullptr;
  }
}

void CProgThread::GiveActivationBack() {
  Hwnd main = MainWindow();
  if (!main) return;
  Hwnd popup = LastActivePopup(main);
  SetForegroundWindow(popup ? popup : main);
}

// Words other than 1001 and 1002 are ignored; the result is always 0.
intptr_t CProgThread::Message(uintptr_t word, intptr_t value) {
  if (word == kEnableWord) {
    Enable(static_cast<int16_t>(value));
  } else if (word == kQuitWord) {
    // The windows go once the thread's loop has ended, not inside their own
    // handler.
    quit_ = true;
    PostQuitMessage(0);
  }
  return 0;
}

// Enabling waits 10 ticks, about a second, before centring and resetting the dialog. Disabling
// hides it, returns activation and clears the stop flag, so the next run does not start stopped.
void CProgThread::Enable(int16_t enable) {
  if (enable == enabled_) return;
  enabled_ = enable;
  if (enable) {
    delay_ = 10;
    return;
  }
  if (shown_) {
    dialog_->Hide();
    shown_ = 0;
  }
  GiveActivationBack();
  pStopRequest_PROGSERVER(server_)->store(0);
  delay_ = 0;
  responsive_ = showRequested_ = shown_ = 0;
}

// While the main window answers, only the request is kept. Only the first show activates the
// dialog; later ones appear without taking focus.
void CProgThread::Show(int16_t show) {
  if (!responsive_ && shown_ != show) {
    if (show) {
      Hwnd window = dialog_->Window();
      if (firstShow_) {
        ShowWindow(window, Show::Show);
        SetForegroundWindow(window);
        firstShow_ = 0;
      } else {
        ShowWindow(window, Show::NoActivate);
      }
      SetTopmost(window, true);
    } else {
      dialog_->Hide();
    }
    shown_ = show;
  }
  showRequested_ = show;
}

// The main window gets 50 ms to answer. When it stops answering with a show pending, shown_ is
// cleared so Show(1) passes its check. When it answers again the dialog hides and returns
// activation.
void CProgThread::Timer() {
  if (!enabled_) return;
  Hwnd main = MainWindow();
  intptr_t result = 0;
  // No main window counts as one that does not answer.
  bool answered = main && SendMessageTimeout(main, ProgVerifyMessage_GUI(), 0, 0, 50, &result) == SendResult::Ok;
  if (responsive_ && !answered) {
    if (showRequested_) {
      responsive_ = 0;
      shown_ = 0;
      Show(1);
    }
    responsive_ = 0;
  } else if (!responsive_ && answered) {
    if (shown_) {
      dialog_->Hide();
      GiveActivationBack();
      shown_ = 0;
    }
    responsive_ = 1;
  }
  // No processing or showing happens during the delay. Its last tick centres the dialog on the
  // stored rectangle and resets it.
  if (delay_ > 1) {
    --delay_;
    return;
  }
  if (delay_ == 1) {
    delay_ = 0;
    CenterWindow(dialog_->Window(), AppRect());
    dialog_->Reset();
  }
  Process();
  Show(loop_ || procedure_ ? 1 : 0);
}

// Rates are taken every 20 ticks, about 2 s. statisticsPresent is cleared each time, so each
// exchange counts once. An exchange open longer than the timeout reports a stall as -1.
void CProgThread::Process() {
  ++ticks_;
  uint32_t now = Now();
  dialog_->ShowSMP(bUsingSMP_SYS() ? 1 : 0);
  bool rateTick = ticks_ % 20 == 0;
  int32_t rateBytes = 0, rateTime = 0;
  PROG snapshot{};
  uint32_t elapsed = 0;
  Lock_SYNC(server_->lock);
  if (rateTick) {
    uint32_t timeout = static_cast<uint32_t>(lGetCommTimeout_GUI());
    if (server_->statisticsPresent && now - server_->lastEnd < timeout) {
      rateBytes = server_->bytes;
      rateTime = static_cast<int32_t>(server_->lastEnd - server_->firstStart);
    } else if (server_->exchangeActive && now - server_->exchangeStart > timeout) {
      rateTime = -1;
    }
    server_->statisticsPresent = 0;
  }
  // Slots are scanned from the top; the first loop or procedure running 2 s or more wins.
  // Otherwise the snapshot and elapsed time are those of the lowest occupied slot.
  for (int32_t slot = kMaxProgs_PROGSERVER - 1; slot >= 0; --slot) {
    PROG *prog = server_->progs[slot];
    if (!prog) continue;
    SnapShot_PROG(prog, &snapshot);
    // Unsigned arithmetic gives the span across a wrap of the tick count.
    elapsed = now - snapshot.startTime;
    if ((snapshot.loop || snapshot.procedure) && elapsed >= 2000) break;
  }
  Unlock_SYNC(server_->lock);
  if (rateTick) dialog_->SetRate(rateBytes, rateTime);
  loop_ = snapshot.loop;
  procedure_ = snapshot.procedure;
  // With neither running, loop_ and procedure_ are 0 and Timer hides the dialog.
  if (!loop_ && !procedure_) return;
  dialog_->SetName(snapshot.title);
  dialog_->ShowBar(loop_ ? 1 : 0);
  if (loop_) {
    // 64-bit because done * 100 overflows 32 bits for positions up to 1000000000. Position
    // 400000000 of 0..1000000000 gives 40%.
    int64_t range = static_cast<int64_t>(snapshot.loopEnd) - snapshot.loopStart;
    int64_t done = static_cast<int64_t>(snapshot.loopPosition) - snapshot.loopStart;
    if (range > 0) dialog_->SetPercent(static_cast<int32_t>(done * 100 / range));
    // Every 5 ticks the estimate is total minus elapsed. With 10000 ms elapsed at 40%, 25000 -
    // 10000 gives 15 s. Under a second elapsed, or an oversized estimate, gives 0, which hides the
    // time.
    if (ticks_ % 5 == 0) {
      double remaining = 0;
      if (done > 0 && range > 0 && elapsed > 1000) {
        remaining = static_cast<double>(elapsed) * static_cast<double>(range) / static_cast<double>(done) - elapsed;
        if (remaining > 2147483647.0) remaining = 0;
      }
      dialog_->SetTime(RoundRemaining_GUI(remaining * 0.001));
    }
  } else {
    // Procedures have no fraction, so the time line is hidden.
    dialog_->SetTime(0);
  }
}

// ================================================================ the working thread's side
void SetProgAppRect_GUI(const Rect &rect) {
  std::lock_guard<std::mutex> guard(g_rectLock);
  g_appRect = rect;
}

void InitProgThread_GUI(AP *ap) {
  TRACE_FRAME();
  Assert_SYS(g_started == 0);
  ProgThreadMessage_GUI();
  ProgVerifyMessage_GUI();
  g_ready.store(0);
  int32_t id = 0;
  auto *start = new Start{ap};
  // If creation fails the record is freed here; otherwise the new thread frees it.
  if (sCreateThread_SYS(0, start, ProgThreadMain, &id, &g_handle) != 0) delete start;
  Assert_SYS(g_handle != nullptr);
  for (int32_t i = 0; i < kWaits && g_ready.load() == 0; ++i) port::Sleep(10);
  Assert_SYS(g_ready.load() != 0);
  g_started = 1;
}

// Quit is sent synchronously. If the thread has not cleared g_ready within 120 s the process ends
// with status 1; otherwise the thread is joined and its handle closed.
void TermProgThread_GUI() {
  TRACE_FRAME();
  if (!g_started) return;
  g_started = 0;
  SendMessage(g_ready.load(), ProgThreadMessage_GUI(), kQuitWord, 0);
  for (int32_t i = 0; i < kWaits && g_ready.load() != 0; ++i) port::Sleep(10);
  if (g_ready.load() != 0) std::_Exit(1);
  if (g_handle) {
    sWaitThread_SYS(g_handle, port::kInfinite);
    CloseThread_SYS(g_handle);
    g_handle = nullptr;
  }
}

int16_t bProgThreadStarted_GUI() { return g_started; }

// The rectangle is stored before the post, so the progress thread centres on the window active
// now. Posting keeps the working thread from waiting.
void EnableProgThread_GUI(int16_t enable) {
  TRACE_FRAME();
  Assert_SYS(g_started == 1);
  Hwnd active = ActiveWindow();
  SetProgAppRect_GUI(active ? GetWindowRect(active) : ScreenRect());
  PostMessage(g_ready.load(), ProgThreadMessage_GUI(), kEnableWord, static_cast<intptr_t>(enable));
}

// ================================================================ progress call-backs
namespace {

// Loop range for named loops. Percent updates scale by 10000000 and counted updates by count/total
// into 0..1000000000.
constexpr int32_t kLoopEnd = 1000000000;

// The PROG for a report at trace frame `depth`: -1 is the nearest one from
// the top.  Otherwise the frame's own, else (with below) the nearest under
// it, else a new one owned by the frame.
PROG *FindProg(AP *ap, int32_t depth, bool below) {
  TraceStack *stack = pThreadStack_SYS();
  if (!stack) FatalError_SYS(0, "Could not allocate TLS");
  if (depth == -1) {
    for (int32_t i = stack->depth - 1; i >= 0; --i)
      if (stack->entries[i].prog) return stack->entries[i].prog;
    FatalError_SYS(0, "Progress Object not found");
  }
  Assert_SYS(depth >= 0 && depth < stack->depth);
  if (stack->entries[depth].prog) return stack->entries[depth].prog;
  if (below)
    for (int32_t i = depth - 1; i >= 0; --i)
      if (stack->entries[i].prog) return stack->entries[i].prog;
  PROG *prog = hCreat_PROG(ap);
  if (!prog) FatalError_SYS(0, "Unable to Create PROG object");
  stack->entries[depth].prog = prog;
  return prog;
}

void MoveLoop(AP *ap, int32_t depth, int64_t position) {
  PROG *prog = FindProg(ap, depth, true);
  Loop_PROG(prog, static_cast<int32_t>(position));
}

}  // namespace

// Only the first on enables the thread. An off only acts when it brings the depth back to zero,
// ending the server's run and disabling the thread; extra offs at zero are ignored.
int16_t Thread_sProgress_AP(void *, int16_t on) {
  TRACE_FRAME();
  if (on) {
    Assert_SYS(on == 1);
    if (g_nesting++ == 0) EnableProgThread_GUI(1);
    return 0;
  }
  if (g_nesting == 0) return 0;
  if (g_nesting > 1) {
    --g_nesting;
    return 0;
  }
  g_nesting = 0;
  if (PROGSERVER *server = hGetGlobPROGSERVER()) EndProg_PROGSERVER(server);
  EnableProgThread_GUI(0);
  return 0;
}

// Mode 0 retitles a running loop or starts one when no procedure runs. Mode 1 ends whatever runs
// and starts a loop. Modes 2 and 3 retitle a procedure or start one, ending a loop.
void Thread_ProgName_AP(void *user, int32_t depth, const char *name, int16_t mode) {
  TRACE_FRAME();
  Assert_SYS(name != nullptr);
  if (mode < 0 || mode > 3) return;
  PROG *prog = FindProg(static_cast<AP *>(user), depth, false);
  switch (mode) {
    case 0:
      if (bLoop_PROG(prog))
        Title_PROG(prog, name);
      else if (!bProcedure_PROG(prog))
        StartLoop_PROG(prog, name, 0, kLoopEnd);
      break;
    case 1:
      if (bLoop_PROG(prog)) EndLoop_PROG(prog);
      if (bProcedure_PROG(prog)) EndProcedure_PROG(prog);
      StartLoop_PROG(prog, name, 0, kLoopEnd);
      break;
    default:
      if (bProcedure_PROG(prog)) {
        Title_PROG(prog, name);
      } else {
        if (bLoop_PROG(prog)) EndLoop_PROG(prog);
        StartProcedure_PROG(prog, name);
      }
      break;
  }
}

void Thread_ProgUpdate_AP(void *user, int32_t depth, int16_t percent) {
  TRACE_FRAME();
  // Percent 25 moves the loop to 250000000 of 1000000000.
  MoveLoop(static_cast<AP *>(user), depth, static_cast<int64_t>(percent) * 10000000);
}

void Thread_ProgUpdateL_AP(void *user, int32_t depth, int32_t count, int32_t total) {
  TRACE_FRAME();
  if (total <= 0) return;
  // 3 of 12 moves the loop to 250000000. A total of zero or less is ignored.
  MoveLoop(static_cast<AP *>(user), depth, static_cast<int64_t>(count) * kLoopEnd / total);
}

int16_t Thread_CheckStop_AP(void *, int32_t) {
  TRACE_FRAME();
  PROGSERVER *server = hGetGlobPROGSERVER();
  return server ? sCheckStop_PROGSERVER(server) : 0;
}

void Thread_StartCommunication_GUI(void *, int32_t, void *object, ABORTCOMMFUNC_AP abort) {
  TRACE_FRAME();
  if (PROGSERVER *server = hGetGlobPROGSERVER()) StartCommunication_PROGSERVER(server, object, abort);
}

void Thread_EndCommunication_GUI(void *, int32_t, int32_t bytes) {
  TRACE_FRAME();
  if (PROGSERVER *server = hGetGlobPROGSERVER()) EndCommunication_PROGSERVER(server, bytes);
}

// The thread starts before the call-backs are installed, so the first enable has a window to post
// to.
void InitAppProg_GUI(AP *ap) {
  TRACE_FRAME();
  InitProgThread_GUI(ap);
  SetProg_AP(ap, ap, Thread_sProgress_AP, Thread_ProgName_AP, Thread_ProgUpdate_AP, Thread_ProgUpdateL_AP,
             Thread_CheckStop_AP, nullptr, Thread_StartCommunication_GUI, Thread_EndCommunication_GUI);
}

// The call-backs are removed before the thread stops, so none posts to a destroyed window.
void TermAppProg_GUI(AP *ap) {
  TRACE_FRAME();
  if (ap) SetProg_AP(ap, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  TermProgThread_GUI();
}

// Collapsing any depth to 1 lets one off call end the server's run and disable the thread.
void ResetAppProg_GUI() {
  TRACE_FRAME();
  if (g_nesting == 0) return;
  g_nesting = 1;
  Thread_sProgress_AP(nullptr, 0);
}

int32_t lProgNesting_GUI() { return g_nesting; }

Hwnd ProgDialogWindow_GUI() { return g_ready.load(); }
