// wa: the text writer.
#pragma once
#include <cstdint>

struct AP;
struct WA;

// A buffered text writer; the names "stdout" and "stderr" give writers on
// the process's standard output and standard error.
WA *hCreat_WA(AP *ap, const char *name, int16_t mode, int16_t encoding);
void Puts_WA(WA *writer, const char *text);
void Putslf_WA(WA *writer, const char *text);
void Putlfs_WA(WA *writer, const char *text);
void Putb_WA(WA *writer, const void *bytes, int32_t count);
int16_t sFlush_WA(WA *writer);
void Destr_WA(WA *writer);
