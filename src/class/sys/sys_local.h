// Internal to the sys module: the two stack slots made at process attach.
#pragma once
#include "sys/sys.h"

extern SYSTLS *g_traceTLS_SYS;
extern SYSTLS *g_istackTLS_SYS;

// Formats the rows of count trace entries; returns the CRC register over
// their names.
uint32_t FormatRows_SYS(const TraceEntry *const *rows, int32_t count, char *buffer, int32_t size);

// True on a thread while it holds the other threads parked: the snapshot's
// turn is then not waited for (a parked thread may hold it).
extern thread_local bool t_parkedOthers_SYS;

// True on a thread while its fault handler runs the exception filter.
extern thread_local bool t_inFaultHandler_SYS;

// The folders a report needs, found ahead for a report from the fault
// handler: found again when an exception filter is installed, and marked
// out of date when an override changes.
void RefreshReportFolders_SYS();
void ReportFoldersChanged_SYS();

// The same for the floating-point information file's name.
void RefreshFPUInfoFileName_SYS();
void FPUInfoFileNameChanged_SYS();

// Exit's part, run by the handler that process attach registers with exit:
// an exit that begins while a fatal report is under way waits for the
// report to end the process (the reporting thread's own exit ends it with
// the report's status at once); the watchers are stopped and joined before
// exit frees anything they read.
void HoldExitForFatalReport_SYS();
void StopWatchersAtExit_SYS();
