// wa: the text writer.
#pragma once
#include <cstdint>

struct AP;
struct WA;

// A buffered text writer on a file (mode 0 writes a new file, 1 appends);
// the names "stdout" and "stderr" give writers on the process's standard
// output and standard error.  Statuses are 0 for success, 1 for failure.
WA *hCreat_WA(AP *ap, const char *name, int16_t mode, int16_t encoding);
int16_t Putb_WA(WA *writer, const void *bytes, int32_t count);
int16_t Puts_WA(WA *writer, const char *text);
int16_t Putlf_WA(WA *writer);
int16_t Putslf_WA(WA *writer, const char *text);
int16_t Putlfs_WA(WA *writer, const char *text);
int16_t sFlush_WA(WA *writer);
void Destr_WA(WA *writer);
