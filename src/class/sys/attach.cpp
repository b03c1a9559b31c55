// The attach entry point, the exit handler, the thread table and the
// all-thread stack dump.
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "gs/gs.h"
#include "mm/mm.h"
#include "port/port_fault.h"
#include "port/port_registry.h"
#include "port/port_sigsafe.h"
#include "sys/sys_local.h"
#include "xiua/xiua.h"

void RegisterTaskModules_SYS();
void UnregisterTaskModules_SYS();

namespace {

void *g_resourceModule = nullptr;
THREADCALLBACK_SYS g_attachCallback = nullptr;
THREADCALLBACK_SYS g_detachCallback = nullptr;

ThreadTable_SYS *LockTable() { return static_cast<ThreadTable_SYS *>(pLockProcessSlot_SYS(104)); }
void UnlockTable() { UnlockProcessSlot_SYS(104); }

// What a process that ends through exit does before exit frees anything of
// the platform: a fatal report under way keeps its status, and the
// application object's watchers stop.
void AtExit() {
  HoldExitForFatalReport_SYS();
  StopWatchersAtExit_SYS();
}

// Registered once per process.  Exit runs its handlers and the destructors
// of statics in the reverse order of their registration, and the registry
// keeps its cache in a static made on its first use: the handler is
// registered after a registry read, so that it runs before the cache goes.
void RegisterExitHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    port::RegKey key;
    port::RegOpenKey(port::RegRoot::LocalMachine, "Software", &key);
    std::atexit(AtExit);
  });
}

void ProcessAttach(void *module) {
  if (bMachineStarted_SYS()) return;
  StartMachine_SYS();
  InitMM_SYS();
  HTHREAD_SYS self = port::DuplicateCurrentThread();
  ThreadTable_SYS *table = LockTable();
  table->handle[0] = self;
  table->id[0] = port::CurrentThreadId();
  UnlockTable();
  g_traceTLS_SYS = hCreatExTLS_SYS(pcStackTLSCreate_SYS, StackTLSDestroy_SYS, nullptr, 1);
  g_istackTLS_SYS = hCreatExTLS_SYS(pcIStackTLSCreate_SYS, IStackTLSDestroy_SYS, nullptr, 1);
  g_resourceModule = module;
  xiua_Init();
  RegisterTaskModules_SYS();
  port::SetFilterInstallHook(RefreshReportFolders_SYS);
  RegisterExitHandler();
}

void ProcessDetach() {
  if (!bMachineStarted_SYS()) return;
  port::SetFilterInstallHook(nullptr);
  UnregisterTaskModules_SYS();
  xiua_Term();
  if (const ScriptStackHooks_SYS *script = pScriptStackHooks_SYS()) script->term();
  SYSTLS *istack = g_istackTLS_SYS;
  g_istackTLS_SYS = nullptr;
  DestrTLS_SYS(istack);
  SYSTLS *trace = g_traceTLS_SYS;
  g_traceTLS_SYS = nullptr;
  DestrTLS_SYS(trace);
  // Every cell goes, not only the process's own: a host that attached its
  // first thread once more as a thread (and detached it, which frees the
  // first cell of that thread) leaves the second one here.
  ThreadTable_SYS *table = LockTable();
  for (int32_t i = 0; i < kThreadTableSize_SYS; ++i) {
    if (table->handle[i]) port::CloseWaitable(table->handle[i]);
    table->handle[i] = nullptr;
    table->id[i] = 0;
  }
  UnlockTable();
  StopMachine_SYS();
  g_resourceModule = nullptr;
}

void ThreadAttach() {
  HTHREAD_SYS self = port::DuplicateCurrentThread();
  uint32_t id = port::CurrentThreadId();
  ThreadTable_SYS *table = LockTable();
  for (int32_t i = 0; i < kThreadTableSize_SYS; ++i) {
    if (!table->handle[i]) {
      table->handle[i] = self;
      table->id[i] = id;
      UnlockTable();
      return;
    }
  }
  UnlockTable();
  port::CloseWaitable(self);
  DebugLog_SYS("SYS-ERROR : Too many Threads.");
}

void ThreadDetach() {
  xiua_TermThread();
  EndThreadTLS_SYS();
  uint32_t id = port::CurrentThreadId();
  ThreadTable_SYS *table = LockTable();
  for (int32_t i = 0; i < kThreadTableSize_SYS; ++i) {
    if (table->handle[i] && table->id[i] == id) {
      port::CloseWaitable(table->handle[i]);
      table->handle[i] = nullptr;
      table->id[i] = 0;
      break;
    }
  }
  UnlockTable();
}

// The threads parked by SuspendOtherThreads_SYS, kept until the same thread
// resumes them.  Written only under the table lock.
struct Parked {
  uint32_t owner = 0;  // the thread that parked them, 0 when none are
  int32_t count = 0;
  HTHREAD_SYS handle[kThreadTableSize_SYS];
};
Parked g_parked;

// Suspends every registered thread but the caller; the table lock is held.
// Returns how many handles it suspended, listed in suspended.
int32_t SuspendOthers(ThreadTable_SYS *table, HTHREAD_SYS *suspended) {
  uint32_t self = port::CurrentThreadId();
  int32_t n = 0;
  for (int32_t i = 0; i < kThreadTableSize_SYS; ++i) {
    if (!table->handle[i] || table->id[i] == self) continue;
    bool already = false;
    for (int32_t k = 0; k < n && !already; ++k) already = suspended[k] == table->handle[i];
    if (!already && port::SuspendThread(table->handle[i])) suspended[n++] = table->handle[i];
  }
  return n;
}

void ResumeAll(HTHREAD_SYS *suspended, int32_t count) {
  for (int32_t k = 0; k < count; ++k) port::ResumeThread(suspended[k]);
}

// Called while every other registered thread is parked.
void (*g_dumpHook)() = nullptr;

}  // namespace

int32_t sProcessAttach_SYS(void *module, int32_t reason, int32_t, int32_t) {
  switch (reason) {
    case kAttachProcess_SYS: ProcessAttach(module); break;
    case kDetachProcess_SYS: ProcessDetach(); break;
    case kAttachThread_SYS: ThreadAttach(); break;
    case kDetachThread_SYS: ThreadDetach(); break;
    default: break;
  }
  return 1;
}

void *pGetResourceModule_SYS() { return g_resourceModule; }

void SetThreadCallbacks_SYS(THREADCALLBACK_SYS attach, THREADCALLBACK_SYS detach) {
  g_attachCallback = attach;
  g_detachCallback = detach;
}

void RunThreadAttachCallback_SYS() {
  if (g_attachCallback) g_attachCallback();
}

void RunThreadDetachCallback_SYS() {
  if (g_detachCallback) g_detachCallback();
}

void SuspendOtherThreads_SYS() {
  ThreadTable_SYS *table = LockTable();
  // One suspension per report: a second call by the same thread keeps what
  // it parked and its list, and while another thread holds the threads
  // parked they are not parked again.
  if (g_parked.owner == 0) {
    g_parked.count = SuspendOthers(table, g_parked.handle);
    g_parked.owner = port::CurrentThreadId();
    t_parkedOthers_SYS = true;
  }
  UnlockTable();
}

void ResumeOtherThreads_SYS() {
  LockTable();
  if (g_parked.owner == port::CurrentThreadId()) {
    ResumeAll(g_parked.handle, g_parked.count);
    g_parked.count = 0;
    g_parked.owner = 0;
    t_parkedOthers_SYS = false;
  }
  UnlockTable();
}

void SetDumpHook_SYS(void (*hook)()) { g_dumpHook = hook; }

namespace {
std::atomic<const ScriptStackHooks_SYS *> g_scriptStack{nullptr};
}  // namespace

void SetScriptStackHooks_SYS(const ScriptStackHooks_SYS *hooks) { g_scriptStack.store(hooks); }
const ScriptStackHooks_SYS *pScriptStackHooks_SYS() { return g_scriptStack.load(); }

// While the other threads are parked this allocates nothing, calls no
// formatter and takes no lock but the table lock, which no parked thread
// holds: it is taken before any thread is parked.
void DumpAllStacks_SYS(char *buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  HTHREAD_SYS suspended[kThreadTableSize_SYS];
  ThreadTable_SYS *table = LockTable();
  uint32_t self = port::CurrentThreadId();
  // Threads parked by SuspendOtherThreads_SYS stay parked; the thread that
  // parked them resumes them.
  bool parkHere = g_parked.owner == 0;
  int32_t parked = parkHere ? SuspendOthers(table, suspended) : 0;
  bool wasParking = t_parkedOthers_SYS;
  t_parkedOthers_SYS = true;
  if (g_dumpHook) g_dumpHook();
  // The lines go in behind what FormatSnapshot_SYS has added, with no
  // allocation and no formatter: the other threads are parked.
  buffer[0] = 0;
  int32_t number = 0;
  int32_t unknown = 0;
  for (int32_t i = 0; i < kThreadTableSize_SYS; ++i) {
    if (!table->handle[i]) continue;
    TraceStack *stack = table->stack[i];
    if (!stack || stack->depth < 1) {
      ++unknown;
    } else {
      port::SigSafeWriter::After(buffer, static_cast<size_t>(size))
          .Text("\n\n[Thread ")
          .Decimal(number)
          .Text(table->id[i] == self ? "] (Current)\n\n" : "]\n\n");
      SnapshotStack_SYS(stack);
      FormatSnapshot_SYS(buffer, size);
    }
    ++number;
  }
  if (unknown > 0)
    port::SigSafeWriter::After(buffer, static_cast<size_t>(size))
        .Text("\n\n[Other Unknown Threads: ")
        .Decimal(unknown)
        .Text("]\n");
  t_parkedOthers_SYS = wasParking;
  if (parkHere) ResumeAll(suspended, parked);
  UnlockTable();
}
