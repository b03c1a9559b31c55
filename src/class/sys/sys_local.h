// Internal to the sys module: the two stack slots made at process attach.
#pragma once
#include "sys/sys.h"

extern SYSTLS *g_traceTLS_SYS;
extern SYSTLS *g_istackTLS_SYS;

// Formats the rows of count trace entries; returns the CRC register over
// their names.
uint32_t FormatRows_SYS(const TraceEntry *const *rows, int32_t count, char *buffer, int32_t size);
