// The application object: its creation step by step, the one shared object
// of the process with its count, the reference map, and the teardown.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "ap/ap.h"
#include "ap/ap_layers.h"
#include "gs/gs.h"
#include "hpool/hpool.h"
#include "lobj/lobj.h"
#include "lsrv/lsrv.h"
#include "mm/mm.h"
#include "mp/mp.h"
#include "port/port_env.h"
#include "port/port_fault.h"
#include "port/port_thread.h"
#include "reg/reg.h"
#include "sel/sel.h"
#include "singletons/singletons.h"
#include "sync/sync.h"
#include "sys/sys.h"
#include "zov3d/zov3d.h"

namespace {

struct RefRecord {
  std::string name;
  std::string file;
  int32_t line;
};
using ReferenceMap = std::map<const void *, RefRecord>;

ReferenceMap *g_references = nullptr;
// A copy of the shared object's handle for the abnormal-exit report, which
// must not wait for the lock of a thread it has suspended.
std::atomic<AP *> g_sharedMirror{nullptr};
// The shared object that this thread is destroying: during its teardown the
// destroying thread still finds it as the global object, other threads no
// longer do.
thread_local AP *t_destroyingShared = nullptr;
std::atomic<int32_t> g_failStep{-1};

// True when a test asked this creation step to fail (once).
bool StepFails(int32_t step) {
  int32_t expected = step;
  return g_failStep.compare_exchange_strong(expected, -1);
}

// Data of process slot 105.
struct SharedRecord {
  AP *ap;
  int32_t count;
  // The last release is tearing the object down (outside the record's
  // lock); other threads wait before they make or take one.
  bool destroying;
};

// Data of process slot 107.
struct ReferenceCount {
  int32_t count;
};

// A test switch: on when the environment variable begins with "1", or
// (allowLetters) when the registry value under "Software\Quarlex\Testing" is
// not empty and does not begin with "0", or (!allowLetters) when it begins
// with "1".
int16_t TestFlag(const char *variable, const char *value, bool allowLetters) {
  std::string env;
  if (port::GetEnvironment(variable, &env) && !env.empty() && env[0] == '1') return 1;
  char text[1040] = "";
  if (sRegistryGetVal_SYS(kRegLocalMachine_SYS, "Software\\Quarlex\\Testing", value, kRegString_SYS, text,
                          sizeof text) != 0)
    text[0] = 0;
  if (allowLetters) return text[0] != 0 && text[0] != '0';
  return text[0] == '1';
}

void SetTestFlags() {
  SetLegacyTestMode_SYS(TestFlag("QUARLEX_LEGACY_TEST_MODE", "LEGACY_TEST_MODE", true));
  SetTestMode_SYS(TestFlag("QUARLEX_TEST_MODE", "TEST_MODE", true));
  SetTestSystemMode_SYS(TestFlag("QUARLEX_TESTSYSTEM_MODE", "TESTSYSTEM_MODE", false));
}

// The temp folder: "VEVUZID" (made when missing), else TMP, else TEMP; the
// result becomes the process override of "VEVUZID".
void ChooseTempFolder() {
  char folder[1040] = "";
  if (bEnvExist_SYS("VEVUZID") == 1 && sGetEnv_SYS("VEVUZID", folder, sizeof folder) == 0) {
    if (sDirExist_SYS(folder) != 1 && MakeDir_SYS(folder) != 0) folder[0] = 0;
  } else {
    folder[0] = 0;
  }
  if (!folder[0]) {
    std::string value;
    if (!port::GetEnvironment("TMP", &value) && !port::GetEnvironment("TEMP", &value)) value.clear();
    strcpy_GS(folder, value.c_str(), sizeof folder);
  }
  SetEnvOverride_SYS(kOverrideVevuzid_SYS, folder);
}

char *CopyText(const char *text) {
  size_t n = std::strlen(text) + 1;
  char *copy = static_cast<char *>(std::malloc(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

void DestroyWriters(AP *ap) {
  const StorageHooks_AP *storage = pStorageHooks_AP();
  if (storage && ap->stdoutWriter) storage->destroyWriter(ap->stdoutWriter);
  if (storage && ap->stderrWriter) storage->destroyWriter(ap->stderrWriter);
  ap->stdoutWriter = ap->stderrWriter = nullptr;
}

// Undoes a failed creation in reverse order, for what exists.
int16_t Undo(AP *ap, int16_t stage, bool filterInstalled) {
  if (filterInstalled)
    port::SetUnhandledExceptionFilter(reinterpret_cast<port::ExceptionFilter>(ap->previousFilter));
  if (ap->bindingLock) TermBinding_AP(ap);
  ShutdownGDIPlus_AP(ap);
  DestroyWriters(ap);
  if (ap->mp) Destr_MP(ap->mp);
  if (ap->mm) Destr_MM(ap->mm);
  if (ap->tls) DestrTLS_SYS(ap->tls);
  if (ap->parameterLock) Destr_SYNC(ap->parameterLock);
  if (ap->errorLock) Destr_SYNC(ap->errorLock);
  if (ap->storageLock) Destr_SYNC(ap->storageLock);
  if (ap->gdiplus) ShutdownGDIPlus_AP(ap);
  std::free(ap->name);
  std::free(ap->version);
  delete ap;
  // The reference map goes too, so that a later creation can succeed.
  delete g_references;
  g_references = nullptr;
  return stage;
}

SharedRecord *LockShared() { return static_cast<SharedRecord *>(pLockProcessSlot_SYS(105)); }
void UnlockShared() { UnlockProcessSlot_SYS(105); }

// The record locked once no other thread is tearing the object down; the
// thread that tears it down uses it as it stands (its teardown makes and
// drops references of its own).
SharedRecord *LockSharedSettled() {
  SharedRecord *shared = LockShared();
  while (shared->destroying && t_destroyingShared != shared->ap) {
    UnlockShared();
    port::Sleep(1);
    shared = LockShared();
  }
  return shared;
}

}  // namespace

int16_t sCreatAP(const char *name, const char *version, AP **out) {
  TRACE_FRAME();
  Assert_SYS(name != nullptr && version != nullptr && out != nullptr);
  Assert_SYS(g_references == nullptr);
  g_references = new (std::nothrow) ReferenceMap;
  Assert_SYS(g_references != nullptr);
  const StorageHooks_AP *storage = pStorageHooks_AP();
  if (storage) storage->initCrypt();
  SetTestFlags();
  *out = nullptr;

  AP *ap = new (std::nothrow) AP{};
  if (!ap) {
    delete g_references;
    g_references = nullptr;
    return 3;
  }
  ap->cacheActive = 1;
  ap->language = -1;
  ap->tag = kTag_AP;
  ap->tls = StepFails(kCreateThreadSlot_AP) ? nullptr : hCreatTLS_SYS(hCreatErrStack_AP, DestrErrStack_AP, nullptr);
  if (!ap->tls) return Undo(ap, 3, false);
  ap->parameterLock = hCreat_SYNC();
  ap->errorLock = hCreat_SYNC();
  ap->storageLock = hCreat_SYNC();
  InitGDIPlus_AP(ap);
  ChooseTempFolder();
  ap->name = CopyText(name);
  ap->version = StepFails(kCreateNames_AP) ? nullptr : CopyText(version);
  if (!ap->name || !ap->version) return Undo(ap, 3, false);

  SetProg_AP(ap, ap, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  ap->mp = StepFails(kCreatePool_AP) ? nullptr : hCreat_MP(ap, 16777216);
  if (!ap->mp) return Undo(ap, 6, false);
  if (sInitBinding_AP(ap) != 0 || StepFails(kCreateBinding_AP)) return Undo(ap, 6, false);

  ap->mm = StepFails(kCreateManager_AP) ? nullptr : hCreat_MM(ap, 1);
  if (!ap->mm) return Undo(ap, 5, false);
  ap->previousFilter = reinterpret_cast<void *>(port::SetUnhandledExceptionFilter(ExceptionFilter_SYS));

  // The text writers come from the byte-file library; a program without it
  // has none, and the progress and error texts go nowhere.
  if (storage) {
    ap->stdoutWriter = storage->createWriter(ap, "stdout");
    if (ap->stdoutWriter && !StepFails(kCreateWriters_AP)) ap->stderrWriter = storage->createWriter(ap, "stderr");
    if (!ap->stdoutWriter || !ap->stderrWriter) return Undo(ap, 4, true);
  }

  *out = ap;
  std::memset(ap->storageTable, 0, sizeof ap->storageTable);
  InitStackFlusherThread_SYS();
  InitAbortNowThread_SYS();
  return 0;
}

void DestrAP(AP *ap) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  // The debugger goes first, while everything it may look at still stands.
  if (GXDEBUGGER_AP *debugger = ap->gxDebugger) {
    ap->gxDebugger = nullptr;
    if (debugger->release) debugger->release(debugger);
  }
  ISingletons::DestroyInstance();
  TermSmp_SYS();
  CleanupStaticFileGS();
  TermStackFlusherThread_SYS();
  TermAbortNowThread_SYS();
  // The settings are written before anything they might describe goes.
  DestrSettings_AP(ap);
  if (ap->destroyIdentity && ap->identity) ap->destroyIdentity(ap->identity);
  ap->identity = nullptr;
  ap->destroyIdentity = nullptr;
  // The user settings registry is never written back.
  if (ap->userRegistry) Destr_REG(ap->userRegistry);
  ap->userRegistry = nullptr;
  ClearHandles_AP(ap);
  DestroyWriters(ap);
  const ScriptHooks_AP *script = pScriptHooks_AP();
  if (script && ap->ext) script->destroyExt(ap->ext);
  ap->ext = nullptr;
  // The cache's entry files go with it; its texts live in the pool.  Only
  // the byte-file library makes a cache, so its table is there when one is.
  const StorageHooks_AP *storage = pStorageHooks_AP();
  if (ap->cache) storage->destroyCache(ap->cache);
  ap->cache = nullptr;
  // The local objects leave their server before it goes.
  for (LOBJ *&object : ap->localObjects) {
    if (object) Destr_LOBJ(object);
    object = nullptr;
  }
  if (ap->localServer) Destr_LSRV(ap->localServer);
  ap->localServer = nullptr;
  if (ap->workerPool) Destr_HPOOL(ap->workerPool);
  ap->workerPool = nullptr;
  if (ap->server3d) Destr_ZOV3DSVR(ap->server3d);
  ap->server3d = nullptr;
  if (ap->selectionServer) Destr_SELSRV(ap->selectionServer);
  ap->selectionServer = nullptr;
  ClearErr_AP(ap);
  ShutdownGDIPlus_AP(ap);
  TermBinding_AP(ap);
  if (ap->mm) Destr_MM(ap->mm);
  Destr_MP(ap->mp);
  ap->mp = nullptr;
  TestLeaksGlobAP();
  delete g_references;
  g_references = nullptr;
  CleanTempFiles_SYS(0);
  port::SetUnhandledExceptionFilter(reinterpret_cast<port::ExceptionFilter>(ap->previousFilter));
  std::free(ap->name);
  std::free(ap->version);
  DestrTLS_SYS(ap->tls);
  Destr_SYNC(ap->parameterLock);
  Destr_SYNC(ap->errorLock);
  Destr_SYNC(ap->storageLock);
  ap->tag = 0;
  delete ap;
  if (storage) storage->termCrypt();
}

int16_t sCreateSharedAP(const char *name, const char *version, AP **out) {
  TRACE_FRAME();
  Assert_SYS(name != nullptr && version != nullptr && out != nullptr);
  SharedRecord *shared = LockSharedSettled();
  int16_t status = 0;
  if (!shared->ap) {
    AP *ap = nullptr;
    if (sCreatAP(name, version, &ap) == 0) {
      shared->ap = ap;
      shared->count = 1;
      g_sharedMirror = ap;
      RemoveFPUInfoFile_SYS();
      *out = ap;
    } else {
      *out = nullptr;
      status = 1;
    }
  } else {
    ++shared->count;
    *out = shared->ap;
  }
  UnlockShared();
  return status;
}

AP *hCreateSharedAP(const char *name, const char *version) {
  TRACE_FRAME();
  AP *ap = nullptr;
  return sCreateSharedAP(name, version, &ap) == 0 ? ap : nullptr;
}

AP *hCreatRef_AP(const void *key, const char *name, const char *file, int32_t line) {
  TRACE_FRAME();
  Assert_SYS(key != nullptr && name != nullptr && file != nullptr);
  SharedRecord *shared = LockSharedSettled();
  AP *ap = shared->ap;
  if (!ap) {
    if (sCreatAP("QUARLEX", "7.0 (J7)", &ap) == 0) {
      shared->ap = ap;
      shared->count = 1;
      g_sharedMirror = ap;
      RemoveFPUInfoFile_SYS();
    } else {
      ap = nullptr;
    }
  } else {
    ++shared->count;
  }
  if (ap) AddRef_AP(key, name, file, line);
  UnlockShared();
  return ap;
}

// A published object is found without the shared record's lock: callers
// hold other locks (a settings flush holds the parameter lock) that the
// last release takes in its teardown while it holds the record's lock.
// With none published one may be in the making: its maker is waited for.
AP *hGetGlobAP() {
  if (t_destroyingShared) return t_destroyingShared;
  if (AP *ap = g_sharedMirror.load(std::memory_order_acquire)) return ap;
  SharedRecord *shared = LockShared();
  AP *ap = shared->destroying ? nullptr : shared->ap;
  UnlockShared();
  return ap;
}

AP *pPeekGlobAP_AP() { return g_sharedMirror.load(); }

int32_t lSharedCount_AP() {
  SharedRecord *shared = LockShared();
  int32_t count = shared->count;
  UnlockShared();
  return count;
}

void AddRef_AP(const void *key, const char *name, const char *file, int32_t line) {
  TRACE_FRAME();
  Assert_SYS(key != nullptr && name != nullptr && file != nullptr);
  auto *count = static_cast<ReferenceCount *>(pLockProcessSlot_SYS(107));
  ++count->count;
  if (g_references) g_references->emplace(key, RefRecord{name, file, line});
  UnlockProcessSlot_SYS(107);
}

void DelRef_AP(const void *key) {
  TRACE_FRAME();
  Assert_SYS(key != nullptr);
  auto *count = static_cast<ReferenceCount *>(pLockProcessSlot_SYS(107));
  --count->count;
  if (g_references) g_references->erase(key);
  UnlockProcessSlot_SYS(107);
}

void DestrSharedAP(AP *ap) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  SharedRecord *shared = LockShared();
  Assert_SYS(shared->ap == ap && shared->count > 0);
  if (shared->count > 1 || shared->destroying) {
    // Another holder remains, or this is a reference the teardown made and
    // dropped on the way.
    if (shared->count > 1) --shared->count;
    UnlockShared();
    return;
  }
  // The last release: the object is torn down without the record's lock,
  // because the teardown takes the object's own locks, which other code
  // holds when it asks for the global object.  Meanwhile other threads
  // find no object and wait before they make one.
  g_sharedMirror = nullptr;
  shared->destroying = true;
  UnlockShared();
  t_destroyingShared = ap;
  DestrAP(ap);
  t_destroyingShared = nullptr;
  shared = LockShared();
  shared->ap = nullptr;
  shared->count = 0;
  shared->destroying = false;
  UnlockShared();
}

void ReleaseSharedAP(AP *ap) {
  TRACE_FRAME();
  DestrSharedAP(ap);
}

void DestroyRef_AP(AP *ap, const void *key) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  SharedRecord *shared = LockShared();
  Assert_SYS(shared->ap == ap && shared->count > 0);
  DelRef_AP(key);
  UnlockShared();
  DestrSharedAP(ap);
}

void TestLeaksGlobAP() {
  TRACE_FRAME();
  if (!g_references || g_references->empty()) return;
  static char rows[16000];
  rows[0] = 0;
  for (const auto &entry : *g_references) {
    char row[1024];
    snprintf_GS(row, sizeof row, "{%s}\t%s \tLine: %ld", entry.second.name.c_str(), entry.second.file.c_str(),
                entry.second.line);
    strcat_GS(rows, row, sizeof rows);
    strcat_GS(rows, "\n", sizeof rows);
  }
  WriteAbortReport_SYS("Object Leak", "Global AP Object was destroyed while objects with references to it still exist.",
                       rows, "", kReportFatalDump_SYS, nullptr);
}

MP *hGethMP_AP(AP *ap) { return ap->mp; }

void GetName_AP(AP *ap, char *out, int32_t size, int16_t mode) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && out != nullptr);
  const char *name = ap->name ? ap->name : "";
  const char *version = ap->version ? ap->version : "";
  strcpy_GS(out, "", size);
  if (mode == 0) {
    strcpy_GS(out, name, size);
  } else if (mode == 1) {
    strcpy_GS(out, version, size);
  } else if (mode == 2) {
    strcpy_GS(out, name, size);
    if (*name) strcat_GS(out, " ", size);
    strcat_GS(out, version, size);
  }
}

// The drawing library keeps no process state here: its state block only
// marks that it was started.
void InitGDIPlus_AP(AP *ap) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  ap->gdiplus = std::calloc(1, 16);
}

void ShutdownGDIPlus_AP(AP *ap) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  std::free(ap->gdiplus);
  ap->gdiplus = nullptr;
}

void SetAuthorizationMode_AP() {
  TRACE_FRAME();
  auto *words = static_cast<int16_t *>(pLockProcessSlot_SYS(204));
  words[0] = 1;
  UnlockProcessSlot_SYS(204);
}

int32_t iGetAuthorizationMode_AP() {
  TRACE_FRAME();
  auto *words = static_cast<int16_t *>(pLockProcessSlot_SYS(204));
  int32_t mode = words[0];
  UnlockProcessSlot_SYS(204);
  return mode;
}

void FailCreationStep_AP(int32_t step) { g_failStep = step; }
