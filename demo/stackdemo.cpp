// Attaches the process to the platform, starts two platform threads that
// each open a few nested frames, and prints the all-thread stack dump.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "sys/sys.h"

namespace {

std::atomic<int> g_ready{0};
port::Waitable *g_release = nullptr;

void ThreadAttach() { sProcessAttach_SYS(nullptr, kAttachThread_SYS, 0, 0); }
void ThreadDetach() { sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0); }

void WaitForRelease() {
  TRACE_FRAME();
  g_ready.fetch_add(1);
  port::WaitForOne(g_release, port::kInfinite);
}

void ReadSurvey(void *) {
  TRACE_FRAME();
  WaitForRelease();
}

void LoadGrid(void *) {
  TRACE_FRAME();
  WaitForRelease();
}

int RunDemo() {
  TRACE_FRAME();
  g_release = port::CreateEvent(true, false);
  int32_t ids[2];
  HTHREAD_SYS threads[2];
  sCreateThread_SYS(0, nullptr, ReadSurvey, &ids[0], &threads[0]);
  sCreateThread_SYS(0, nullptr, LoadGrid, &ids[1], &threads[1]);
  while (g_ready.load() < 2) port::Sleep(1);
  static char dump[16384];
  DumpAllStacks_SYS(dump, sizeof dump);
  std::fwrite(dump, 1, std::strlen(dump), stdout);
  std::fputc('\n', stdout);
  port::SetEvent(g_release);
  for (HTHREAD_SYS thread : threads) {
    sWaitThread_SYS(thread, port::kInfinite);
    CloseThread_SYS(thread);
  }
  port::CloseWaitable(g_release);
  return 0;
}

}  // namespace

int main() {
  sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 0);
  SetThreadCallbacks_SYS(ThreadAttach, ThreadDetach);
  int rc = RunDemo();
  sProcessAttach_SYS(nullptr, kDetachThread_SYS, 0, 0);
  sProcessAttach_SYS(nullptr, kDetachProcess_SYS, 0, 0);
  return rc;
}
