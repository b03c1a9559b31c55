// gxp: the GX process runner, through which a host runs scripts, and the
// binder that turns the names of a script's library functions into
// addresses.
//
// A runner keeps what every script run through it shares: the application
// object and the host's parameter block, named host objects, the resources
// that library functions register for a script, the shared table of lazily
// bound functions, the module table the binder searches and the
// redirection table "gxredirect.csv".  A runner belongs to one thread at a
// time and takes no lock.
#pragma once
#include <cstdint>

#include "gxf/gxf.h"
#include "sys/sys.h"

struct AP;
struct MP;
struct INI;
struct GXP;
struct GXX;

// A library function as the bound tables hold it.
using GXFUNC_GXP = void (*)();

constexpr int32_t kHostObjects_GXP = 128;
constexpr int32_t kResources_GXP = 2048;
constexpr int32_t kSharedFuncs_GXP = 6064;
constexpr int32_t kModules_GXP = 128;
// Module ids of the module table: the library's functions and the host
// application's.
constexpr int32_t kLibraryModule_GXP = 0;
constexpr int32_t kAppModule_GXP = 1;
// Most module names a script binds with (after redirection).
constexpr int32_t kMaxScriptModules_GXP = 63;

// The pair a clean-up function receives first.
struct GXPCLEANUP {
  AP *ap;
  MP *mp;
};
using GXPCLEANUPFUNC = void (*)(GXPCLEANUP *context, void *resource, void *data);

// A runner; null on failure.  Both arguments are required.
GXP *hCreat_GXP(AP *ap, INI *parameters);
// Releases the runner's own resources, the host-object names, the log
// writers and the redirection table, then the runner.
void Destr_GXP(GXP *gxp);
AP *hGethAP_GXP(GXP *gxp);
// 1 while the runner holds a redirection table.
int16_t bHasRedirection_GXP(GXP *gxp);

// ---------------------------------------------------------------- host objects
// Sets a named object (names compare without regard to ASCII case): 0, or
// 1 when all 128 slots hold other names.
int16_t sSetObj_GXP(GXP *gxp, const char *name, void *value);
// The value of a named object, or null.
void *pGetObj_GXP(GXP *gxp, const char *name);
void ClearObj_GXP(GXP *gxp);

// ---------------------------------------------------------------- resources
// Handles: bits 0-13 from the runner's own generator with bit 0 set, bits
// 16-31 the slot.  Registers a resource of an owner (null: the runner); a
// parent is a handle or 0.  Returns the handle, or 0: error 22622 for a
// parent that is no live handle, 22620 and 22621 when a clean-up function
// is given for a resource registered without one, 22621 when the table is
// full.  A given clean-up function is called at once when registering
// fails, so the resource is never lost.
int32_t lAddResource_GXP(GXP *gxp, GXX *owner, void *resource, void *data, GXPCLEANUPFUNC cleanup, int32_t parent,
                         int32_t extra);
// Removes a resource and, first, its children (their clean-up functions
// called); its own clean-up function only when invoke is set.  0, or 1 for
// an invalid handle (error 22622 when its slot now holds another handle).
int16_t sDelResource_GXP(GXP *gxp, GXX *owner, int32_t handle, int16_t invoke);
// The handle of the first resource of the owner with the given clean-up
// function (null: one without), or 0.
int32_t lFindResource_GXP(GXP *gxp, GXX *owner, void *resource, GXPCLEANUPFUNC cleanup);
// Removes every resource of an owner, children first, calling the clean-up
// functions.
void CleanResources_GXP(GXP *gxp, GXX *owner);
// Removes the runner's own resources and its database selections, each
// set selection destroyed through the registered destroyer.
void CleanScriptResources_GXP(GXP *gxp);
// The destroyer of database selections, which the library that owns them
// registers when the program starts; without one, selections are only
// forgotten.
using SelectionDestroyer_GXP = void (*)(void *selection);
void SetSelectionDestroyer_GXP(SelectionDestroyer_GXP destroyer);
void InvokeCleanupGXP(GXP *gxp, GXPCLEANUPFUNC cleanup, void *resource, void *data);
// The resource and data of a live handle; 0, or 1 when the handle is not.
int16_t sGetResource_GXP(GXP *gxp, int32_t handle, void **resource, void **data);

// ---------------------------------------------------------------- tables
// The shared function table (kSharedFuncs_GXP entries).
GXFUNC_GXP *pGetSharedFuncs_GXP(GXP *gxp);
// The runner stored in process slot 201, or null.
GXP *hGetCurrent_GXP();
// Adds a host's table of functions to the module table under a module id;
// the same id and table again raises its reference count.  0, or 1 when
// the 128 entries are taken.  The table must outlive the runner.
int16_t sAddModule_GXP(GXP *gxp, int32_t moduleId, const StaticLinkEntry *table);

// ---------------------------------------------------------------- binding
// Binds every function of a script (bound receives one address per
// function, null where unbound); the redirection table applies first.  0,
// or 1 with error 20004: a function of a module other than "app" found in
// neither the library's nor the application's functions (no entry bound
// then), more than 63 module names, names that overflow the binder's
// 16384-byte buffers, or a module index outside the module list.
int16_t sBind_GXP(GXP *gxp, int32_t moduleCount, const GXFMODULE *modules, int32_t functionCount,
                  const GXFFUNC *functions, GXFUNC_GXP *bound);
// Applies the redirection table to one function name: module and function
// hold the current names on entry and the redirected ones on return.  1
// when the function's row names a module.
int16_t bCheckRedirectedGXP(GXP *gxp, const char *function, char *module, int32_t moduleSize, char *functionOut,
                            int32_t functionSize);
// Binds without redirection; as sBind_GXP.
int16_t sDirectBind_GXP(GXP *gxp, int32_t moduleCount, const GXFMODULE *modules, int32_t functionCount,
                        const GXFFUNC *functions, GXFUNC_GXP *bound);
// The function of a decorated name in the first module entry of the id
// that has it (names compare without regard to ASCII case), or null.
GXFUNC_GXP FindStaticLink_GXP(GXP *gxp, int32_t moduleId, const char *name);

// ---------------------------------------------------------------- running scripts
struct WA;
// Runs a script by name and logs it: "dll", "zovscript" and "cs" names run
// as GX.NET methods, every other name as a compiled GX file (found with
// folder as the extra folder, then without its own folder, then through
// the legacy names of pcMapGXNET_GXP).  0, or 1 on failure (and for a
// cancelled run when the cancel-is-failure flag is set).  *result gets the
// script's result word.
int16_t sRunGX_GXP(GXP *gxp, const char *name, const char *folder, int32_t *result);
// The same without logging: 0, 1, or 2 when the script cancelled itself.
// Nested runs deeper than 10 fail with error 22632.
int16_t sRunGXX_GXP(GXP *gxp, const char *name, const char *folder, int32_t *result);
// The GX.NET entry that replaces a legacy GX name, or the name itself.
const char *pcMapGXNET_GXP(const char *name);
// Writes one line to the open logs while logging is on: the kind in 14
// columns, a blank, the text and " // Failed" when failed is set.
void LogCmd_GXP(GXP *gxp, const char *kind, const char *text, int16_t failed);
// A log head: a rule, "/ <title> : <now>", a rule, and two empty lines
// when blankLines is 1.
void WriteHeadGXP(WA *writer, const char *title, int16_t blankLines);
// Closes log 0 or 1: a "LOG CLOSED" head, the writer destroyed when owned.
void CloseLog_GXP(GXP *gxp, int16_t which);
