// gx: compiled scripts loaded as program objects, their debug listing, and
// the script engine's stack of running scripts as the foundation services
// see it.
#pragma once
#include <cstdint>

#include "gxp/gxp.h"
#include "lineage.h"

struct AP;
struct EXT;

// ================================================================ running scripts
// The process-wide stack of running scripts: every run pushes a record at
// the start and pops it at the end; the abnormal-exit report lists them.
// Runs on several threads share it under a lock.

// Creates the stack when it does not exist yet.
void InitStack_GX();
// Empties and destroys the stack.
void TermStack_GX();
// Appends the running scripts to a report text, outermost first:
// "\n[GX Stack]\n\n", then per run "GX = ", the instruction, the call and
// the variables, then "\n"; every piece only when it fits.  The dump
// consumes the stack.  It runs in the fatal path: it only tries the lock
// and says so in the text when another thread holds it.
void DumpStack_GX(char **text, int32_t *room);
// The innermost processing-lineage record on the calling thread's extension
// stack, or null.
StackLineage *pGetCurrentLineage_GX();
// The number of runs on the stack of running scripts (all threads).
int32_t lRunningScripts_GX();

// ================================================================ the program object
// A compiled script loaded and bound, ready to run.  It belongs to the
// thread that runs it and takes no lock.

struct GXF;
struct MP;

constexpr uint32_t kTag_GX = 0x58564F5A;

struct GX {
  AP *hAP;
  MP *hMP;
  GXP *hGXP;
  GXF *hGXF;          // open for the life of the object
  uint8_t *pCode;     // the byte code, in host order
  int32_t lCodeSize;  // bytes, a multiple of 4
  uint8_t *pData;     // the data segment of the selected language
  int32_t lDataSize;
  GXFFUNC *pFuncList;
  GXFUNC_GXP *ppfnFuncs;  // one bound function per function-list entry
  int32_t lFuncs;
  GXFSYMBOL *pSymbols;
  int32_t lSymbols;
  GXFSTATIC *pStatics;
  int32_t lStatics;
  GXFLOOKUP *pLookup;  // null and 0 without a lookup table
  int32_t lLookup;
  uint8_t *pbTypes;    // lDataSize + 8 bytes: one type code per data byte
  char *pszTitle;      // the text sections, read on first request
  char *pszDescription;
  char *pszVersion;
  uint32_t tag;
};

// Loads, binds and prepares a compiled script; null on failure, with the
// reader's, the binder's or the type map's records on the error stack.
GX *hCreat_GX(GXP *runner, const char *name);
void Destr_GX(GX *gx);
// Kind 0 the title, 1 the description, 2 the version text (each read on
// first request; null, with error 21026 when the section is missing, and
// tried again next time), 3 the compiled file's name.  Owned by the object.
const char *szName_GX(GX *gx, int16_t kind);

// ================================================================ debug listing
// Pieces of the abnormal-exit report.  Each function appends its piece at
// *cursor when it fits in *remaining bytes (no terminator is written),
// advancing the cursor and lowering the count; a piece that does not fit is
// dropped whole.  They use process-wide work buffers: one thread at a time.
struct GXINSTRREC {
  const char *file;  // the compiled file's name, or null
  int16_t opcode;
  uint16_t line;
};
struct GXCALLREC {
  GX *gx;
  const char *function;  // null while no call is made
  const int32_t *args;   // the call's argument words
  int16_t count;
};
void DumpInstr_GX(const GXINSTRREC *instr, char **cursor, int32_t *remaining);
void DumpCall_GX(const GXCALLREC *call, char **cursor, int32_t *remaining);
void DumpVars_GX(GX *gx, char **cursor, int32_t *remaining);
// The type word of the variable at the word's data offset (statics first),
// its name (empty for a static) in name, which must hold 256 bytes; -1 when
// no variable starts there.
int32_t lFindVariable_GX(const GXCALLREC *call, int32_t word, char *name);

// ================================================================ running and calling
// The execution context every library function called from a script gets
// first.  pfnBind is always the first field, so that library code reaches
// the binder from the context pointer alone.
constexpr uint32_t kTag_GXX = 0x20585847;  // "GXX "
constexpr int32_t kLocalFuncs_GXX = 7;     // slots of the indexes -1 to -7

using BINDFUNC_GXX = GXFUNC_GXP (*)(GXX *gxx, int32_t index, const char *function, const char *module,
                                    void *caller);

struct GXX {
  BINDFUNC_GXX pfnBind;
  AP *hAP;
  MP *hMP;
  GX *hGX;    // null in a context made for calls outside a run
  GXP *hGXP;
  int16_t sTerminate;  // 0, or the requested terminate code plus 1
  char szTerminate[256];
  int32_t lResult;     // the run's result word
  GXFUNC_GXP *ppfnShared;
  GXFUNC_GXP pfnLocal[kLocalFuncs_GXX];
  uint32_t tag;
};

// Runs a loaded script from its first instruction: 0 at its end or on a
// request to end, 1 on an error or a cancel, 2 when a library function
// ended the run with terminate code 2.  The run's result word goes to
// *result in every case.  Every operand, jump target and call of the byte
// code is checked: damaged code ends the run with error 21022.
int16_t sExecute_GX(GX *gx, int32_t *result);

// A context for calls outside a run, from the runner's pool; null when it
// cannot be allocated.
GXX *hCreatExtern_GXX(GXP *runner);
// Releases the resources registered through the context, then the context.
void Destr_GXX(GXX *gxx);
AP *hGethAP_GXX(GXX *gxx);
// Asks the interpreter to end the run after the current call: code 0 ends
// it normally, 1 with error 21023 (text and line), 2 with status 2 and no
// message, 3 with error 21031 (the text).  A null text keeps the previous.
void TerminateWrapper_GXX(GXX *gxx, int16_t code, const char *text);
// Registers a resource with the runner on behalf of the context; the
// handle, or 0 with a terminate request ("AddResource_GXX").
int32_t AddResource_GXX(GXX *gxx, void *resource, void *data, GXPCLEANUPFUNC cleanup, int32_t parent);
// Removes a resource, its children first; an invalid handle becomes a
// terminate request ("Invalid resource/handle").
void DelResource_GXX(GXX *gxx, int32_t handle);
// The handle of a resource the context registered with this clean-up
// function (null: one without), or 0.
int32_t lFindResource_GXX(GXX *gxx, void *resource, GXPCLEANUPFUNC cleanup);
// Binds one function by module and name through the runner's binder; null
// when it cannot be bound (no error of its own).
GXFUNC_GXP pBindFunc_GXX(GXX *gxx, const char *module, const char *function);
// The function of a slot (indexes 0 and up: the runner's shared table; -1
// to -7: the context's own), bound on first use.  Null with error 31009
// and a terminate request when the index is out of range, or the function
// cannot be bound or resolves to the calling stub itself.
GXFUNC_GXP BindFunc(GXX *gxx, int32_t index, const char *function, const char *module, void *caller);

// Runs a GX.NET method through the bridge library: 0 when the bridge was
// called (its answer in *result), 1 with error 22600, 21040 or 21041 when
// it could not be found, loaded or entered.
int16_t sExecuteGXNET_GXX(GXX *gxx, const char *entry, int32_t *result);

// Test hook: the most instructions a run on the calling thread executes
// before it fails with error 21022 ("Instruction Budget Exhausted"); 0
// lifts the limit.
void SetInstructionBudget_GX(int64_t budget);
