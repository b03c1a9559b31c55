// Threads started by the platform: they run the host's attach callback
// first, share their starter's process storage, and run the host's detach
// callback last.
#include <new>

#include "sys/sys.h"

namespace {

struct ThreadStartRecord {
  PROCSTORAGE_SYS *storage;
  void *argument;
  THREADFUNC_SYS function;
};

uint32_t ThreadStart_SYS(void *raw) {
  auto *record = static_cast<ThreadStartRecord *>(raw);
  RunThreadAttachCallback_SYS();
  if (record->storage) AttachProcessStorage_SYS(record->storage);
  record->function(record->argument);
  if (record->storage) DetachProcessStorage_SYS();
  delete record;
  RunThreadDetachCallback_SYS();
  // The thread's own values end with it, also when the host runs no detach
  // (ending them twice does nothing).
  EndThreadTLS_SYS();
  return 0;
}

}  // namespace

int16_t sCreateThread_SYS(int32_t stackSize, void *argument, THREADFUNC_SYS function, int32_t *id,
                          HTHREAD_SYS *handle) {
  Assert_SYS(stackSize >= 0);
  Assert_SYS(function != nullptr);
  Assert_SYS(id != nullptr);
  Assert_SYS(handle != nullptr);
  *id = -1;
  *handle = nullptr;
  auto *record = new (std::nothrow) ThreadStartRecord{pCurrentProcessStorage_SYS(), argument, function};
  if (!record) return 1;
  uint32_t threadId = 0;
  HTHREAD_SYS thread = port::CreateThread(static_cast<size_t>(stackSize), ThreadStart_SYS, record, &threadId);
  if (!thread) {
    delete record;
    return 1;
  }
  *handle = thread;
  *id = static_cast<int32_t>(threadId);
  return 0;
}

int16_t bSetThreadEnable_SYS(int16_t) { return 0; }

int16_t sWaitThread_SYS(HTHREAD_SYS handle, uint32_t milliseconds) {
  return port::WaitForOne(handle, milliseconds) == 0 ? 0 : 1;
}

void CloseThread_SYS(HTHREAD_SYS handle) { port::CloseWaitable(handle); }
