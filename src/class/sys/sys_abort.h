// Abnormal-exit report (part of sys.h).
#pragma once
#include <cstdint>

// Fatal levels of a report.
constexpr int32_t kReportContinue_SYS = 0;
constexpr int32_t kReportFatalDump_SYS = 1;
constexpr int32_t kReportFatal_SYS = 2;

// Gathers the stacks and error records of the moment and writes the report;
// a fatal level ends the process with exit code 1.
void ReportError_SYS(const char *caption, const char *text, int32_t fatalLevel, const void *exceptionContext);
void ReportWithStack_SYS(const char *caption, const char *text, int32_t fatalLevel,
                         const void *exceptionContext);
// Writes the report file (and the crash dump at level 1), hands it to the
// external reporter or tells the user where it is; a fatal level ends the
// process with exit code 1.
void WriteAbortReport_SYS(const char *caption, const char *text, const char *stackText,
                          const char *errorText, int32_t fatalLevel, const void *exceptionContext);
// Writes the crash dump next to the current report file; 0 on success.
int16_t sWriteMiniDump_SYS(const void *exceptionContext);
// The base name under which the memory manager writes its dump file.
void sGetAbortFileName_SYS(char *name);

// In the authorization mode the line that tells where a report went is shown
// in a box captioned "Quarlex System" by the host's user interface, which
// hands its box over here; without one it goes to standard error.  Null
// takes it back.
using ABORTBOX_SYS = void (*)(const char *text, const char *caption);
void SetAbortBox_SYS(ABORTBOX_SYS box);
// Test hook: the seconds a fatal report may take before its watchdog ends
// the process with the fatal status anyway (0 restores the default).
void SetReportWatchdog_SYS(uint32_t seconds);
