// gx: compiled scripts loaded as program objects, their debug listing, and
// the script engine's stack of running scripts as the foundation services
// see it.
#pragma once
#include <cstdint>

#include "gxp/gxp.h"

struct StackLineage;
struct AP;
struct EXT;

// Destroys the process-wide stack of running scripts.
void TermStack_GX();
// Appends the running scripts to a report text: "\n[GX Stack]\n\n" and one
// "GX = <description>\n" each, every piece only when it fits.
void DumpStack_GX(char **text, int32_t *room);
// The innermost processing-lineage record on the calling thread's extension
// stack, or null.
StackLineage *pGetCurrentLineage_GX();
EXT *hCreat_EXT(AP *ap);
void Destr_EXT(EXT *ext);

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
