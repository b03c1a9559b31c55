// The stack of running scripts.  No script engine is linked into this build
// yet, so no script ever runs: the stack is always empty and there is no
// lineage record to find.
#include "gx/gx.h"
#include "sys/sys.h"

void TermStack_GX() {}

void DumpStack_GX(char **, int32_t *) {}

StackLineage *pGetCurrentLineage_GX() { return nullptr; }

EXT *hCreat_EXT(AP *) { return nullptr; }

void Destr_EXT(EXT *) {}
