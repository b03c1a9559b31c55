// sys: the process and its threads on the platform.
//
// Process attach and detach, the thread table, process slots and process
// storages, thread-local slots with constructors and destructors, platform
// threads, trace stacks and their reports, the per-thread extension stack,
// fatal errors and assertions, and the debug log.
#pragma once
#include <cstdint>

#include <boost/any.hpp>
#include <string>
#include <vector>

#include "handle_tag.h"
#include "port/port_thread.h"
#include "sys/sys_abort.h"
#include "sys/sys_fault.h"
#include "sys/sys_smp.h"
#include "trace.h"

// ---------------------------------------------------------------- handles
using HTHREAD_SYS = port::ThreadHandle *;
using THREADFUNC_SYS = void (*)(void *argument);
using THREADCALLBACK_SYS = void (*)();

// ---------------------------------------------------------------- attach
constexpr int32_t kDetachProcess_SYS = 0;
constexpr int32_t kAttachProcess_SYS = 1;
constexpr int32_t kAttachThread_SYS = 2;
constexpr int32_t kDetachThread_SYS = 3;
constexpr int32_t kThreadTableSize_SYS = 256;

// The attach entry point of the platform; always returns 1.
int32_t sProcessAttach_SYS(void *module, int32_t reason, int32_t reserved1, int32_t reserved2);
void *pGetResourceModule_SYS();
void SetThreadCallbacks_SYS(THREADCALLBACK_SYS attach, THREADCALLBACK_SYS detach);
void RunThreadAttachCallback_SYS();
void RunThreadDetachCallback_SYS();
// Parks every other registered thread once and keeps the list; a second
// call by the same thread does nothing.  ResumeOtherThreads_SYS resumes
// exactly those threads.
void SuspendOtherThreads_SYS();
void ResumeOtherThreads_SYS();
// Parks the other threads (unless the caller has them parked already),
// writes every thread's trace stack and resumes what it parked.
void DumpAllStacks_SYS(char *buffer, int32_t size);
// The decimal text of a number, without the formatter (at most 21 bytes
// with the terminator): for texts made while other threads are parked.
void DecimalText_SYS(int64_t value, char *text);
// Test hook: called by DumpAllStacks_SYS while the other threads are parked.
void SetDumpHook_SYS(void (*hook)());
// The script engine's stack of running scripts: released at process detach
// and listed in fatal reports.  The script library registers it when the
// program starts; without it there is no such stack.  dump appends at most
// *room bytes at *text and advances both; it runs in the fatal path, so it
// must be async-signal-safe.
struct ScriptStackHooks_SYS {
  void (*term)();
  void (*dump)(char **text, int32_t *room);
};
void SetScriptStackHooks_SYS(const ScriptStackHooks_SYS *hooks);
const ScriptStackHooks_SYS *pScriptStackHooks_SYS();

// Thread table: data of process slot 104.
struct ThreadTable_SYS {
  HTHREAD_SYS handle[kThreadTableSize_SYS];
  uint32_t id[kThreadTableSize_SYS];
  TraceStack *stack[kThreadTableSize_SYS];
};

// ---------------------------------------------------------------- machine
int16_t bMachineStarted_SYS();
void StartMachine_SYS();
void StopMachine_SYS();

struct PROCSTORAGE_SYS;
PROCSTORAGE_SYS *hCreatProcessStorage_SYS();
void DestrProcessStorage_SYS(PROCSTORAGE_SYS *storage);
void AttachProcessStorage_SYS(PROCSTORAGE_SYS *storage);
void DetachProcessStorage_SYS();
PROCSTORAGE_SYS *pCurrentProcessStorage_SYS();

struct PROCSLOT_SYS;
PROCSLOT_SYS *pFindProcessSlot_SYS(int32_t id);
void *pLockProcessSlot_SYS(int32_t id);
void UnlockProcessSlot_SYS(int32_t id);
// The 1,040-byte scratch text buffer of slot 211.
char *pGetProcessSlot_SYS();
// Bytes of data a slot holds (the area is zero when the slot is created).
int32_t lProcessSlotSize_SYS(int32_t id);

// ---------------------------------------------------------------- thread-local slots
using TLSCONSTRUCT_SYS = void *(*)(void *context);
using TLSDESTRUCT_SYS = void (*)(void *value, void *context);
struct SYSTLS;
constexpr int32_t kMaxTLS_SYS = 30;

SYSTLS *hCreatExTLS_SYS(TLSCONSTRUCT_SYS constructor, TLSDESTRUCT_SYS destructor, void *context,
                        int32_t defer);
SYSTLS *hCreatTLS_SYS(TLSCONSTRUCT_SYS constructor, TLSDESTRUCT_SYS destructor, void *context);
void DestrTLS_SYS(SYSTLS *tls);
void *pGetTLS_SYS(SYSTLS *tls);
void SetTLS_SYS(SYSTLS *tls, void *value);
int16_t sStartTLS_SYS(SYSTLS *tls);
void StartThreadTLS_SYS();
void EndThreadTLS_SYS();

// ---------------------------------------------------------------- threads
int16_t sCreateThread_SYS(int32_t stackSize, void *argument, THREADFUNC_SYS function,
                          int32_t *id, HTHREAD_SYS *handle);
int16_t bSetThreadEnable_SYS(int16_t flag);
// Waits for a platform thread to end (0 when it did, 1 on time-out) and
// closes a thread handle.
int16_t sWaitThread_SYS(HTHREAD_SYS handle, uint32_t milliseconds);
void CloseThread_SYS(HTHREAD_SYS handle);

// ---------------------------------------------------------------- trace stacks
void *pcStackTLSCreate_SYS(void *context);
void StackTLSDestroy_SYS(void *stack, void *context);
void GetCallerNames_SYS(char (*names)[16], int32_t *lines, int32_t count);
void GetCallerFrames_SYS(const char **names, int32_t *lines, int32_t count, int32_t skip);

// Stack snapshot and the text forms of trace stacks.
void SnapshotStack_SYS(const TraceStack *stack);
void SnapshotCurrentStack_SYS();
void FormatSnapshot_SYS(char *buffer, int32_t size);
void FormatCurrentStack_SYS(char *buffer, int32_t size);

// ---------------------------------------------------------------- extension stack
class IStack {
public:
  using iterator = std::vector<boost::any>::iterator;
  using reverse_iterator = std::vector<boost::any>::reverse_iterator;
  virtual ~IStack() = default;
  virtual void Release() = 0;
  virtual void Push(const boost::any &value) = 0;
  virtual void Pop() = 0;
  virtual iterator Begin() = 0;
  virtual iterator End() = 0;
  virtual reverse_iterator RBegin() = 0;
  virtual reverse_iterator REnd() = 0;
};

void *pcIStackTLSCreate_SYS(void *context);
void IStackTLSDestroy_SYS(void *stack, void *context);
IStack *pEnsureIStackTLS_SYS();
// The calling thread's extension stack, or null when it has none yet:
// nothing is created.
IStack *pPeekIStackTLS_SYS();

// ---------------------------------------------------------------- reports
// Fatal error: reports every thread's stack and ends the process.
[[noreturn]] void FatalError_SYS(int32_t code, const char *text);
[[noreturn]] void AssertFailed_SYS(const char *path, int32_t line);
// Reports the calling thread's stack and returns.
void ProgrammingError_SYS(const char *path, int32_t line);

#define Assert_SYS(condition) \
  ((condition) ? static_cast<void>(0) : AssertFailed_SYS(__FILE__, __LINE__))
// Asserts that handle is not null and carries the type tag (handle_tag.h).
#define AssertTag_SYS(handle, tag) Assert_SYS(HasTag_SYS((handle), (tag)))

// ---------------------------------------------------------------- debug log
// Appends one line to the process's debug log.
void DebugLog_SYS(const char *text);

// ---------------------------------------------------------------- static module registry
// One row of a link table: a decorated function name and the function.
// Tables end with a row whose name is null.
struct StaticLinkEntry {
  const char *name;
  void (*function)();
};
constexpr int32_t kMaxStaticModules_SYS = 128;

int16_t sRegisterStaticModule_SYS(const void *module, const StaticLinkEntry *table);
void UnRegisterStaticModule_SYS(const void *module, const StaticLinkEntry *table);
// The first row, in the registry's current order, whose name equals the
// given one without regard to ASCII case; null when none does.
void (*pFindStaticFunc_SYS(const void *module, const char *name))();
// The task library hands over its link table (from a static registrar);
// process attach registers it under module 0, process detach removes it.
void SetTaskLinkTable_SYS(const StaticLinkEntry *table);
// Another library's link table (the grid-driver libraries'), handed over
// from a static registrar and registered from process attach to detach as
// the task table is.
void AddAttachLinkTable_SYS(const StaticLinkEntry *table);
void RegisterTaskModules_SYS();
void UnregisterTaskModules_SYS();

// ================================================================ installation environment
// Platform variables resolve in the order: process override ("QUARLEX",
// "QUARLEX2", "VEVUZID"), the string value under the product's environment
// key in the local-machine registry, the process environment.
constexpr int32_t kEnvTextSize_SYS = 1040;
constexpr int16_t kOverrideQuarlex_SYS = 1;
constexpr int16_t kOverrideQuarlex2_SYS = 2;
constexpr int16_t kOverrideVevuzid_SYS = 3;

// Environment strings: 0 product name, 1 product registry key, 2 environment
// registry key, 3 product description.
void SetupEnvironment_SYS();
const char *pcGetEnvString_SYS(int32_t index);
void SetEnvOverride_SYS(int16_t kind, const char *text);
const char *pcGetEnvOverride_SYS(const char *name);
// 0 found and copied (always terminated), 1 not found.
int16_t sGetEnv_SYS(const char *name, char *output, int32_t size);
int16_t bEnvExist_SYS(const char *name);

// ================================================================ registry values
constexpr int32_t kRegLocalMachine_SYS = 0;
constexpr int32_t kRegCurrentUser_SYS = 1;
constexpr int16_t kRegString_SYS = 50;
constexpr int16_t kRegExpandString_SYS = 51;
constexpr int16_t kRegBinary_SYS = 52;
constexpr int16_t kRegDword_SYS = 53;

// Roots 0 local machine, 1 current user; types 50 string, 51 expandable
// string (never expanded), 52 binary, 53 32-bit number, above 53 any type's
// bytes.  Key paths ("\" between names) and value names (empty for the
// default value) are UTF-8 of at most 259 UTF-16 characters.  Status 0 or 1.
//
// Reads a value into output (size bytes).  Strings of at most 2047
// characters are read and copied as UTF-8, cut at size - 1 bytes; other
// types need size to hold the value's bytes.  A stored type other than the
// one asked for gives 1.  Opens no trace frame.
int16_t sRegistryGetVal_SYS(int32_t root, const char *key, const char *name, int16_t type, void *output,
                            int32_t size);
// Stores a value, creating the key and its missing parents: a UTF-8 text of
// at most 4095 UTF-16 characters for types 50 and 51, size bytes for 52, the
// 32-bit number value points to for 53.
int16_t sRegistrySetVal_SYS(int32_t root, const char *key, const char *name, int16_t type, const void *value,
                            int32_t size);

// ================================================================ shell, user name and system texts
// Shell codes: 12001 no associated program, 12002 file not found, 12003
// path not found, 12004 access denied, 12005 out of memory.
constexpr int32_t kShellNoAssociation_SYS = 12001;
constexpr int32_t kShellFileNotFound_SYS = 12002;
constexpr int32_t kShellPathNotFound_SYS = 12003;
constexpr int32_t kShellAccessDenied_SYS = 12004;
constexpr int32_t kShellOutOfMemory_SYS = 12005;

// Opens a document, folder or URL with its program, or runs a program with
// its parameters (verb "open", or empty or null; "explore" for a folder).  A
// relative file lies in folder, else in the work folder.  With wait set,
// waits for the started process.  0 on success, a shell code, or 1 for an
// HTML page when no browser control is registered.  The show command is the
// window-show value, which this system's opener cannot pass on.
int32_t lShellExecute_SYS(const char *verb, const char *file, const char *parameters, const char *folder,
                          int32_t wait, int32_t show);
// The current user: the display name, else the logon domain, "\" and the
// user name, else empty; "TestingSystem\Tester" in test-system mode.
std::u16string GetUserName_SYS();
// The system's text for an error code of a failed operating-system call,
// "Unknown" when it has none, cut at size - 1 bytes.
void GetErrorText_SYS(char *output, int32_t size, int32_t code);
// The same for the calling thread's last error code.
void GetLastErrorText_SYS(char *output, int32_t size);
// Copies the 32-bit word at address into output and returns 0; returns 1
// and leaves output alone when the word cannot be read.
int16_t sSafeRead_SYS(const void *address, int32_t *output);

// ================================================================ files, folders and temporary files
// Statuses: 0 success, 1 failure; the existence and access tests answer 1
// for yes.  Names are platform names ("\" or "/", qualifiers cut off).
int16_t sFileExist_SYS(const char *name);
int16_t sDirExist_SYS(const char *name);
int64_t xFileSize_SYS(const char *name);
// Last write in local time; the double dummy -1.0e32 when unreadable.
double GetFileTime_SYS(const char *name);
double GetFileDate_SYS(const char *name);
int16_t MakeDir_SYS(const char *name);
int16_t RemoveDir_SYS(const char *name);
// Deletes a data file with its companions (".gi", ".xml", "~" backup).
int16_t RemoveFile_SYS(const char *name);
int16_t sRenameFile_SYS(const char *from, const char *to);
int16_t sCopyFile_SYS(const char *source, const char *target);
int16_t sDeleteFiles_SYS(const char *folder, const char *pattern, int16_t recurse);
int16_t sFileAccess_SYS(const char *name, int16_t write);
int16_t sMakeFileWritable_SYS(const char *name);
int16_t sMakeFileHidden_SYS(const char *name);
int16_t sMakeFileReadonly_SYS(const char *name);
int16_t sGetWorkDir_SYS(char *output, int32_t size);
int16_t sSetWorkDir_SYS(const char *folder);
// Temporary names: the file is created (empty, mode 0600) when the name is
// made, so that no two callers get the same file.
int16_t sMakeTempNameDir_SYS(char *folder, int32_t size, const char *extension);
int16_t sMakeTempName_SYS(char *output, int32_t size, const char *extension);
void CleanTempFiles_SYS(int16_t skipTempFolder);
void LocateFile_SYS(const char *name, char *output, int32_t size);

// A host's locate call-back: the data of process slot 200.
using LOCATEFUNC_SYS = void (*)(void *context2, void *context1, const char *name, char *output,
                                int32_t size);
struct LOCATEHOOK_SYS {
  LOCATEFUNC_SYS function;
  void *context1;
  void *context2;
};


// ================================================================ clock and test modes
int16_t bTestMode_SYS();
int16_t bLegacyTestMode_SYS();
int16_t bTestSystemMode_SYS();
void SetTestMode_SYS(int16_t value);
void SetLegacyTestMode_SYS(int16_t value);
void SetTestSystemMode_SYS(int16_t value);
int16_t bRedirectTemp_SYS();

double dNowDate_SYS();
double dNowTime_SYS();
// Seconds since 1980-01-06 00:00:00 UTC.
int32_t lNowSeconds_SYS();
void NowString_SYS(char *buffer, int32_t size);
// In test-system mode, a fatal report when this process left temporary files.
void CheckTempFilesLeft_SYS(int16_t skipTempFolder);

// ================================================================ watcher threads
void InitStackFlusherThread_SYS();
void FlushStackNow_SYS();
void TermStackFlusherThread_SYS();
void InitAbortNowThread_SYS();
void TermAbortNowThread_SYS();
// The calling thread's error records, newest first, one line each.
void FormatErrorStack_SYS(char *buffer, int32_t size);

// ================================================================ binders
struct AP;
// The GUI call-back table: a version word (1) and six call-backs of the GUI
// helpers, the third reserved.
struct GUIFUNCTIONS_SYS {
  uintptr_t version;
  void (*setCommTimeout)();
  void (*authorizeCom)();
  void (*reserved)();
  void (*displayMessage)();
  void (*displayMessageChoice)();
  void (*requestAuthentication)();
};
// A library bound by its path exports "QUARLEX_DYNAMIC_OBJECT": its table of
// ordinals, whose first entry is the address of the export itself and whose
// second is the library's factory.
struct DYNAMICOBJECT_SYS {
  const void *ordinal1;
  void (*ordinal2)();
};
// Binds a factory: "library:function" or the file name of a library path
// through the static registry; else a library path the application
// object's binding table loads (sBindDynamic_AP), whose ordinal 2 (or the
// named function) is returned.  A loaded library without the dynamic
// object fails with 20003 "Not a Quarlex Dynamic Object".
int16_t sBindDynamic_SYS(AP *ap, const char *name, int32_t *index, void (**factory)());
void UnBindDynamic_SYS(AP *ap, int32_t index);
int16_t sBindFuncDynamic_SYS(AP *ap, const char *library, const char *function, int32_t *index,
                             void (**found)(), int32_t flags);
// An export of a library the caller loaded itself; none is ever loaded here.
void *fGetProcAddress_SYS(void *module, const char *name);
int16_t sGetGUIFunctions_SYS(AP *ap, GUIFUNCTIONS_SYS *table);
// The GUI helpers hand over their call-backs when they attach.
void SetGUIFunctions_SYS(const GUIFUNCTIONS_SYS *table);
