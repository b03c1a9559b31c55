// ap: the application object, the context every platform entry point
// receives first, with its per-thread error stacks and progress hosts.
#pragma once
#include <cstdint>

#include "ap/ap_services.h"
#include "handle_tag.h"

struct SYNC;
struct SYSTLS;
struct MP;
struct MM;
struct WA;
struct REG;
struct CACHE;
struct SELSRV;
struct LSRV;
struct LOBJ;
struct ZOV3DSVR;
struct EXT;
struct HPOOL;
struct META;

constexpr uint32_t kTag_AP = MakeTag_SYS("AP  ");

// ---------------------------------------------------------------- error stack
constexpr int32_t kMaxErrors_AP = 10;
constexpr int32_t kMaxErrorParms_AP = 10;
constexpr int32_t kErrorPoolSize_AP = 130944;

struct APERRREC {
  int16_t number;
  int16_t parmCount;
  int16_t fileIndex;  // -1 the application's own message files, 0..9 a registered file
  const char *function;
  const char *parmNames[kMaxErrorParms_AP];
  const char *parmValues[kMaxErrorParms_AP];
};

// ---------------------------------------------------------------- progress host
using PROGONFUNC_AP = int16_t (*)(void *user, int16_t on);
using PROGNAMEFUNC_AP = void (*)(void *user, int32_t traceIndex, const char *name, int16_t mode);
using PROGUPDATEFUNC_AP = void (*)(void *user, int32_t traceIndex, int16_t percent);
using PROGUPDATELFUNC_AP = void (*)(void *user, int32_t traceIndex, int32_t count, int32_t total);
using CHECKSTOPFUNC_AP = int16_t (*)(void *user, int32_t traceIndex);
using PROGRESERVEDFUNC_AP = void (*)();
using ABORTCOMMFUNC_AP = void (*)(void *object);
using STARTCOMMFUNC_AP = void (*)(void *user, int32_t traceIndex, void *object, ABORTCOMMFUNC_AP abort);
using ENDCOMMFUNC_AP = void (*)(void *user, int32_t traceIndex, int32_t bytes);

struct APPROGHOST {
  void *user;
  PROGONFUNC_AP progress;
  PROGNAMEFUNC_AP name;
  PROGUPDATEFUNC_AP update;
  PROGUPDATELFUNC_AP updateL;
  CHECKSTOPFUNC_AP checkStop;
  PROGRESERVEDFUNC_AP reserved;
  STARTCOMMFUNC_AP startCommunication;
  ENDCOMMFUNC_AP endCommunication;
  int16_t consoleOn;
  int16_t consoleLastPercent;
  char consoleTitle[80];
};

// The per-thread block of the application object.
struct APTLS {
  int16_t errorCount;
  int32_t poolSize;
  int32_t poolFree;
  char *poolStart;
  char *poolNext;
  char outOfStack[20];
  APERRREC errors[kMaxErrors_AP];
  APPROGHOST host;
  int16_t serverMessages;
};

// ---------------------------------------------------------------- script debugger
// A debugger of GX scripts attaches to the application object through a
// record of entry points.  The script engine calls step before every
// instruction that is not a conditional jump on a true test (opcode 2), with
// the script, its compiled file's name, the instruction's source line and
// a cookie that starts at 0 for each run and that only the debugger reads
// or writes; it calls end once when the run is over, whatever ended it.
// The application object calls release once when it is destroyed.  The
// record is opaque to this layer: only the script engine knows a script.
struct GX;
struct GXDEBUGGER_AP {
  void (*release)(GXDEBUGGER_AP *debugger);
  void (*step)(GX *gx, const char *file, int32_t line, int32_t *cookie);
  void (*end)(GXDEBUGGER_AP *debugger);
};

// ---------------------------------------------------------------- the object
// One entry of the table of named handles; name and class are copies from
// the memory pool.
struct APHANDLE {
  char *name;
  char *className;
  void *handle;
  void (*destroy)(void *handle);
};
constexpr int32_t kMaxHandles_AP = 256;

struct AP {
  MM *mm;
  MP *mp;
  WA *stdoutWriter;
  WA *stderrWriter;
  REG *userRegistry;
  CACHE *cache;
  SELSRV *selectionServer;
  LSRV *localServer;
  LOBJ *localObjects[5];
  ZOV3DSVR *server3d;
  EXT *ext;
  HPOOL *workerPool;
  void *identity;
  void (*destroyIdentity)(void *identity);
  char *name;
  char *version;
  char messageFiles[10][1040];
  void *storageTable[1024][2];
  void *resources[2];
  int32_t protocolCount;
  void *protocolTable;
  APHANDLE handles[kMaxHandles_AP];
  int32_t handleCount;
  META *settings;
  void *settingsTokens;
  int16_t settingsTokensBuilt;
  int16_t settingsDamaged;  // a damaged settings file is still in the way
  SYSTLS *tls;
  SYNC *parameterLock;
  SYNC *errorLock;
  SYNC *storageLock;
  int16_t cacheActive;
  void *previousFilter;
  int32_t bindingCount;
  void *bindingTable;
  SYNC *bindingLock;
  void *gdiplus;
  int32_t language;
  GXDEBUGGER_AP *gxDebugger;  // null unless a debugger is attached
  uint32_t tag;
};

// Named handles shared through the application object (at most 256; names
// and classes compare without regard to ASCII case), under the parameter
// lock.  sAddHandle_AP keeps an earlier handle of the same name and class
// and destroys the new one at once (0); 1 when the table is full (error
// 20033) or the copies of the texts cannot be had.  ClearHandles_AP
// destroys every handle in table order (the teardown calls it).
void *hFindHandle_AP(AP *ap, const char *name, const char *className);
int16_t sAddHandle_AP(AP *ap, const char *name, const char *className, void *handle, void (*destroy)(void *));
void ClearHandles_AP(AP *ap);

// The attached script debugger, or null (the object starts without one).
// Setting one replaces the previous record without releasing it; a record
// stays valid until the object releases it, unless it is detached (null)
// first.
void SetGXDebugger_AP(AP *ap, GXDEBUGGER_AP *debugger);
GXDEBUGGER_AP *pGetGXDebugger_AP(AP *ap);

// Asserts an application object and its tag.
#define AssertAP_AP(ap) AssertTag_SYS(ap, kTag_AP)

// The calling thread's block of this application object (null when the
// thread has none).
APTLS *pGetTLS_AP(AP *ap);
void *hCreatErrStack_AP(void *context);
void DestrErrStack_AP(void *block, void *context);

int16_t RegistErr_AP(AP *ap, int16_t number, const char *function);
int16_t RegistUserErr_AP(AP *ap, int16_t number, int16_t fileIndex, const char *function);
int16_t RegistUserErrDirect_AP(AP *ap, int16_t number, int16_t fileIndex, const char *function, APTLS *block);
int16_t SetParmS_AP(AP *ap, const char *name, const char *value);
int16_t SetParmSDirect_AP(AP *ap, const char *name, const char *value, APTLS *block);
int16_t SetParmI_AP(AP *ap, const char *name, int16_t value);
int16_t SetParmL_AP(AP *ap, const char *name, int32_t value);
int16_t SetParmX_AP(AP *ap, const char *name, int64_t value);
int16_t SetParmR_AP(AP *ap, const char *name, double value);
int16_t SetParmE_AP(AP *ap, const char *name, int32_t code);
int16_t sNumErrors_AP(AP *ap);
int16_t CheckErr_AP(AP *ap);
int16_t CheckTopErr_AP(AP *ap);
int16_t ClearErr_AP(AP *ap);
int16_t ClearTopErr_AP(AP *ap);
int16_t ClearBotErr_AP(AP *ap);
int16_t sClearErrTo_AP(AP *ap, int16_t count);
void MultiThreadCopyErrorsAP(AP *ap, APTLS *source, const char *tag);
void MultiThreadPushErrorAP(AP *ap, APTLS *source, APTLS *destination, const char *tag);
const char *szAddErrorAP(APTLS *block, const char *text);

// ---------------------------------------------------------------- progress entry points
int16_t sProgress_AP(AP *ap, int16_t on);
void ProgName_AP(AP *ap, int32_t traceIndex, const char *name, int16_t mode);
void ProgUpdate_AP(AP *ap, int32_t traceIndex, int16_t percent);
void ProgUpdateL_AP(AP *ap, int32_t traceIndex, int32_t count, int32_t total);
void ProgUpdateXL_AP(AP *ap, int32_t traceIndex, int64_t count, int64_t total);
int16_t bCheckStop_AP(AP *ap, int32_t traceIndex);
void StartCommunication_AP(AP *ap, int32_t traceIndex, void *object, ABORTCOMMFUNC_AP abort);
void EndCommunication_AP(AP *ap, int32_t traceIndex, int32_t bytes);
void SetProg_AP(AP *ap, void *user, PROGONFUNC_AP progress, PROGNAMEFUNC_AP name,
                PROGUPDATEFUNC_AP update, PROGUPDATELFUNC_AP updateL, CHECKSTOPFUNC_AP checkStop,
                PROGRESERVEDFUNC_AP reserved, STARTCOMMFUNC_AP startCommunication,
                ENDCOMMFUNC_AP endCommunication);
// The console host: the application object is its user argument.
int16_t AP_sProgress_AP(void *ap, int16_t on);
void AP_ProgName_AP(void *ap, int32_t traceIndex, const char *name, int16_t mode);
void AP_ProgUpdate_AP(void *ap, int32_t traceIndex, int16_t percent);

// ---------------------------------------------------------------- creation and sharing
// 0 on success, else the stage code 3, 6, 5 or 4 of the failed step.
int16_t sCreatAP(const char *name, const char *version, AP **out);
int16_t sCreateSharedAP(const char *name, const char *version, AP **out);
AP *hCreateSharedAP(const char *name, const char *version);
AP *hCreatRef_AP(const void *key, const char *name, const char *file, int32_t line);
AP *hGetGlobAP();
// The shared object without waiting for its lock, for the abnormal-exit
// report (which may run while the lock's holder is suspended).
AP *pPeekGlobAP_AP();
void AddRef_AP(const void *key, const char *name, const char *file, int32_t line);
void DelRef_AP(const void *key);
void DestrSharedAP(AP *ap);
void ReleaseSharedAP(AP *ap);
void DestroyRef_AP(AP *ap, const void *key);
void DestrAP(AP *ap);
void TestLeaksGlobAP();
// Number of holders of the shared object (0 when none exists).
int32_t lSharedCount_AP();

MP *hGethMP_AP(AP *ap);
// Mode 0 the name, 1 the version, 2 both with a blank between, else empty.
void GetName_AP(AP *ap, char *out, int32_t size, int16_t mode);
void InitGDIPlus_AP(AP *ap);
void ShutdownGDIPlus_AP(AP *ap);
void SetAuthorizationMode_AP();
int32_t iGetAuthorizationMode_AP();

// ---- per-server trust
// The user identity's level for a server name (0 unknown, 1 deny, 2 verify,
// 3 trust): status 0, or 1 when it cannot be read.
using ServerLevelFn_AP = int16_t (*)(AP *ap, const char *server, int32_t *level);
// Installs the identity's reader of levels (null: none, the identity cannot
// be read).
void SetServerLevelReader_AP(ServerLevelFn_AP reader);
// The server part of a URL: after "http://" (any case) up to the first "/";
// any other text whole.  Bounded by size.
void GetServerName(char *name, const char *url, int32_t size);
// 2 allowed (outside the authorization mode, or level 3), 1 verify (level
// 2), 0 denied (level 1), -1 no decision (level 0, or no identity).
int16_t sQueryAuthorization_AP(AP *ap, const char *url);

// Test hook: the next creation fails at one of its steps.
constexpr int32_t kCreateThreadSlot_AP = 0;
constexpr int32_t kCreateNames_AP = 1;
constexpr int32_t kCreatePool_AP = 2;
constexpr int32_t kCreateBinding_AP = 3;
constexpr int32_t kCreateManager_AP = 4;
constexpr int32_t kCreateWriters_AP = 5;
void FailCreationStep_AP(int32_t step);

// ---------------------------------------------------------------- library binding
int16_t sInitBinding_AP(AP *ap);
void TermBinding_AP(AP *ap);
// Loads only a library named by an absolute path whose file lies in the
// platform's folder of program binaries ("bin" under QUARLEX); every other
// request is refused, with error 20003 under flag 1.  index names the
// binding for UnBindDynamic_AP.
int16_t sBindDynamic_AP(AP *ap, const char *library, int32_t *index, void **module, int32_t flags);
void UnBindDynamic_AP(AP *ap, int32_t index);

// ================================================================ error messages and GER files
// Message texts live in GER files: a key line "#" + number (optionally
// followed by a blank, a tab or ":" and a level), then the lines of the
// message, each beginning with "!".  The parameters of a record ("%1",
// "%2", ...) are put into the text in place of their names.  Entries with a
// level above the maximum ("DRAVIK.ERROR_LEVEL", 0 when unset, 255 in the
// legacy test mode) are not shown by sGetErrString_AP; a negative level
// marks a warning.
struct RA;

// Finds the entry of key ("#" + number) for message-file index -1..9: the
// file of that index, the application's own file, then the platform's
// "quarlex.ger".  A text reader on the line after the key line, with the
// entry's level in *level (may be null), or null when no file holds the key
// or a file cannot be read.  The caller reads the "!" lines and destroys
// the reader.
RA *GetErrAP(AP *ap, const char *key, int16_t fileIndex, int16_t *level);
// One text from the oldest records of the calling thread's stack, which are
// consumed up to the one that gave it (records hidden by their level are
// consumed silently): 0, or 1 when the stack ran empty without a text.
// number and warning may be null.
int16_t sGetErrString_AP(AP *ap, char *function, int32_t functionSize, int16_t *number, char *text,
                         int32_t textSize, uint8_t *warning);
// The message of record index of the calling thread's stack, nothing
// consumed, no level filter: 0, or 1 (with a note on the standard-error
// writer) when there is no such record or no entry for its number.
int16_t sGetErrorMessage_AP(AP *ap, int16_t index, char *text, int32_t size);
// Writes the message of number as lines, with the parameters of record
// index of the calling thread's stack; a ruler character other than 0
// frames it with lines of 79 such characters.  0, or 1 when no file holds
// the number (the "Unable to locate" lines are written instead).
int16_t MessageWA_AP(AP *ap, WA *writer, int16_t index, int16_t number, int16_t fileIndex, char ruler);
// A report of the calling thread's whole stack, newest record first;
// nothing written for an empty stack, nothing consumed.  Always 0.
int16_t ShowErrWAEx_AP(AP *ap, WA *writer, int16_t withVersion);
// The report on the standard-error writer, with the version; then the
// stack is emptied.
int16_t ShowErr_AP(AP *ap);

// ================================================================ named storages
// A storage path names an object inside a storage registered with the
// application object: "zov_", the storage key, ":" and the inner path.
struct SBF;
constexpr int32_t kStorageSlots_AP = 1024;

int16_t bIsInStorage_AP(AP *ap, const char *path);
// Fills the key and inner path (bounded, always terminated); a path that is
// not a storage path is a fatal assertion.
void ParseStorageName_AP(AP *ap, const char *path, char *key, int32_t keySize, char *inner, int32_t innerSize);
void MakeStorageName_AP(AP *ap, const char *key, const char *inner, char *output, int32_t size);
// The storage registered under the key (ASCII case-insensitive), or null.
SBF *hGetStorage_AP(AP *ap, const char *key);
// Registers the storage and names it "zov_" key ":" (20022 key taken,
// 20023 table full).
int16_t sAddStorage_AP(AP *ap, const char *key, SBF *storage);
// Registers the storage under the first free key XXX0 .. XXX999.
int16_t sCreateStorage_AP(AP *ap, SBF *storage, char *key, int32_t size);
// Removes the storage's entry; an unregistered storage is a fatal assertion.
void DelStorage_AP(AP *ap, SBF *storage);
int16_t bExistFileInStorage_AP(AP *ap, const char *path);

// ================================================================ settings
// The settings store: a metadata store held by the application object, made
// on first use and shaped by the application settings schema.  Keys are
// "GROUP.NAME" texts, case-insensitive; values travel as text ("Yes"/"No"
// for flags).  Listed legacy keys map onto schema attributes; any other key
// becomes a String attribute of "Legacy Settings" when first used.
constexpr int32_t kSettingsTokenCount_AP = 181;
struct APPSETTINGS_SCHEMA {
  int32_t tokens[kSettingsTokenCount_AP];
};
// Writes the settings schema into a store (find-or-create, so repeatable)
// and fills the record; 0, or 1 when a step fails.
int16_t sAPPSETTINGS_SCHEMA(META *meta, APPSETTINGS_SCHEMA *schema);
// The record slot of a class (attribute null) or of an attribute of a
// class; -1 when the schema has none.
int32_t lSettingsSlot_AP(const char *cls, const char *attribute);
// A copy of the schema tokens, building the schema into the store first.
APPSETTINGS_SCHEMA GetSettingsSCHEMA_AP(AP *ap);
// The settings store, made on first use; never null.
META *hGethSettingsMETA_AP(AP *ap);
void SetupDefaultSettingsAP(AP *ap);
// Maps an upper-case key to its object, attribute and type tokens (-1 where
// nothing was found or made).  Always 0.
int16_t sGetSettingsInfo_AP(AP *ap, const char *key, int32_t *object, int32_t *attribute, int32_t *type);
// Reads a value as text: 0 (empty text when unset), 1 with empty text when
// the store cannot produce it.
int16_t sGetParm_AP(AP *ap, const char *key, char *value, int32_t size);
// Writes a value (null deletes the attribute); 0, or 1 when refused.
int16_t sSetParm_AP(AP *ap, const char *key, const char *value);
// Writes the store to the settings file ("zovsettings.meta" in the user
// folder's "ini" folder) through a temporary file that replaces it in one
// step, the previous file kept as ".old"; writers of all processes take
// turns through a lock file.  0, also when no store was made; 1 when the
// file could not be written or a damaged file is still in the way.
int16_t sFlushSettingsMETA_AP(AP *ap);
// Flushes and destroys the settings store (teardown).
void DestrSettings_AP(AP *ap);
