// gx: the script engine's stack of running scripts, as the foundation
// services see it.
#pragma once
#include <cstdint>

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
