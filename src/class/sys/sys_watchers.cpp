// The two watcher threads of the application object: the stack flusher,
// which writes every thread's trace stack to a file at a fixed period, and
// the abort-now watcher, which ends the process on an outside request.
//
// A process may end with its application object alive: exit then stops and
// joins the watchers (StopWatchersAtExit_SYS) before it frees the registry
// and the rest of what they read.
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "ap/ap.h"
#include "gs/gs.h"
#include "mp/mp.h"
#include "port/port_file.h"
#include "sys/sys_local.h"

namespace {

struct Watcher {
  bool started = false;
  port::Waitable *wake = nullptr;
  HTHREAD_SYS thread = nullptr;
  uint32_t threadId = 0;
  bool stopping = false;  // a caller has woken the thread and waits for it
};

// Guards the watchers' threads: a watcher is stopped once, by its end or by
// exit, whichever takes its thread first; the other waits (g_stopped) until
// the thread has ended.
std::mutex g_threadsLock;
std::condition_variable g_stopped;

// The process that started the watchers.  A child made from it by fork
// without exec holds their records but not their threads.
std::atomic<uint32_t> g_startedIn{0};

Watcher g_flusher;
uint32_t g_flushPeriod = 0;
char g_stackFolder[1040];
bool g_stackFolderMade = false;
Watcher g_abortNow;

// Each watcher's thread gets its wake-up semaphore as its argument.
void StackFlusherThreadSYS(void *wake) {
  do {
    FlushStackNow_SYS();
  } while (port::WaitForOne(static_cast<port::Waitable *>(wake), g_flushPeriod) != 0);
}

void AbortNowThreadSYS(void *wake) {
  do {
    char value[1040] = "";
    if (sRegistryGetVal_SYS(kRegLocalMachine_SYS, pcGetEnvString_SYS(1), "ABORT_NOW", kRegString_SYS, value,
                            sizeof value) == 0 &&
        std::strcmp(value, "1") == 0)
      FatalError_SYS(0, "Abort Now Detected.");
  } while (port::WaitForOne(static_cast<port::Waitable *>(wake), 5000) != 0);
}

// Starts the watcher's thread on its function; false when it cannot.  The
// thread is made under the lock, so that an exit meanwhile finds it.
bool Start(Watcher &watcher, int32_t stackSize, THREADFUNC_SYS function) {
  port::Waitable *wake = port::CreateSemaphore(0, 1);
  int32_t id = 0;
  HTHREAD_SYS thread = nullptr;
  std::lock_guard<std::mutex> guard(g_threadsLock);
  if (!wake || sCreateThread_SYS(stackSize, wake, function, &id, &thread) != 0) {
    if (wake) port::CloseWaitable(wake);
    return false;
  }
  watcher.wake = wake;
  watcher.thread = thread;
  watcher.threadId = static_cast<uint32_t>(id);
  g_startedIn.store(port::ProcessId());
  return true;
}

// Wakes the watcher's thread to end and waits for it, when it still runs
// and is not the calling thread.  On return the thread has ended, also when
// another caller stopped it at the same time (an exit on one thread while
// another ends the application object).  In a child made by fork there is
// no thread to wait for, and the lock may have been copied held.
void Stop(Watcher &watcher) {
  if (g_startedIn.load() != port::ProcessId()) return;
  std::unique_lock<std::mutex> guard(g_threadsLock);
  if (!watcher.thread || watcher.threadId == port::CurrentThreadId()) return;
  if (watcher.stopping) {
    g_stopped.wait(guard, [&watcher] { return !watcher.stopping; });
    return;
  }
  watcher.stopping = true;
  const Watcher taken = watcher;
  guard.unlock();
  port::ReleaseSemaphore(taken.wake, 1, nullptr);
  sWaitThread_SYS(taken.thread, port::kInfinite);
  CloseThread_SYS(taken.thread);
  port::CloseWaitable(taken.wake);
  guard.lock();
  watcher.thread = nullptr;
  watcher.wake = nullptr;
  watcher.threadId = 0;
  watcher.stopping = false;
  g_stopped.notify_all();
}

}  // namespace

void InitStackFlusherThread_SYS() {
  TRACE_FRAME();
  Assert_SYS(!g_flusher.started);
  g_flusher.started = true;
  g_flushPeriod = 0;
  // Each start finds the folder anew: the user folder may have moved
  // since the last application object.
  g_stackFolderMade = false;
  char value[1040];
  if (bEnvExist_SYS("QUARLEX_FLUSH_STACK") != 1 || sGetEnv_SYS("QUARLEX_FLUSH_STACK", value, sizeof value) != 0)
    return;
  // Leading digits give whole seconds; anything below 1 means no flushing.
  long seconds = 0;
  for (const char *p = value; *p >= '0' && *p <= '9' && seconds < 86400 * 365; ++p) seconds = seconds * 10 + (*p - '0');
  if (seconds < 1) return;
  g_flushPeriod = static_cast<uint32_t>(seconds) * 1000u;
  if (!Start(g_flusher, 262144, StackFlusherThreadSYS)) g_flushPeriod = 0;
}

void FlushStackNow_SYS() {
  TRACE_FRAME();
  // The folder is found before DumpAllStacks_SYS parks the other threads.
  if (!g_stackFolderMade) {
    // Without a user folder the name stays relative to the current folder.
    if (sGetPath_GS(kPathUser_GS, g_stackFolder, sizeof g_stackFolder) != 0) g_stackFolder[0] = 0;
    filecat_GS(g_stackFolder, "stacks", sizeof g_stackFolder);
    MakeDir_SYS(g_stackFolder);
    g_stackFolderMade = true;
  }
  char now[256];
  NowString_SYS(now, sizeof now);
  for (char *p = now; *p; ++p)
    if (*p == ':') *p = '_';
  char name[1040];
  strcpy_GS(name, g_stackFolder, sizeof name);
  filecat_GS(name, now, sizeof name);
  char tail[64];
  snprintf_GS(tail, sizeof tail, "_%lu.stack", port::TickCount());
  strcat_GS(name, tail, sizeof name);
  // The file is made exclusively; a name that exists is skipped.
  if (port::CreateExclusive(name) == port::CreateResult::Created) {
    char *stacks = static_cast<char *>(std::calloc(1, 16384));
    if (stacks) {
      DumpAllStacks_SYS(stacks, 16384);
      std::string text = std::string("STACK INFO\n") + stacks;
      port::WriteNewFile(name, text.data(), text.size());
      std::free(stacks);
    }
  }
  strcat_GS(name, "_mp", sizeof name);
  AP *ap = hGetGlobAP();
  if (ap && ap->mp && port::CreateExclusive(name) == port::CreateResult::Created) Dump_MP(ap->mp, name);
}

void TermStackFlusherThread_SYS() {
  TRACE_FRAME();
  Assert_SYS(g_flusher.started);
  Stop(g_flusher);
  g_flusher.started = false;
}

void InitAbortNowThread_SYS() {
  TRACE_FRAME();
  Assert_SYS(!g_abortNow.started);
  g_abortNow.started = true;
  Start(g_abortNow, 0, AbortNowThreadSYS);
}

void TermAbortNowThread_SYS() {
  TRACE_FRAME();
  Assert_SYS(g_abortNow.started);
  Stop(g_abortNow);
  g_abortNow.started = false;
}

void StopWatchersAtExit_SYS() {
  // The "started" marks stay: an application object destroyed later, by a
  // static destructor, still ends its watchers in order.
  Stop(g_flusher);
  Stop(g_abortNow);
}
