// wa: the buffered text writer.
//
// Only the calls the foundation services make exist yet: a writer on a new
// file (or on "stdout" / "stderr") that writes lines ended by CR LF.
#pragma once
#include <cstdint>

struct AP;
struct WA;

// A writer on the named file, or null when it cannot be opened.  Mode 0
// writes a new file, mode 1 appends; encoding 0 asks for no encoding option.
WA *hCreat_WA(AP *ap, const char *name, int16_t mode, int16_t encoding);
// Writes the text and CR LF; 0 success, 1 failure.
int16_t Putslf_WA(WA *writer, const char *text);
// Flushes and destroys the writer.
void Destr_WA(WA *writer);
