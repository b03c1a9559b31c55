// Abnormal-exit report (part of sys.h).
#pragma once
#include <cstdint>

// Fatal levels of a report.
constexpr int32_t kReportContinue_SYS = 0;
constexpr int32_t kReportFatalDump_SYS = 1;
constexpr int32_t kReportFatal_SYS = 2;

// Writes the report of an abnormal condition; a fatal level ends the process
// with exit code 1.
void WriteAbortReport_SYS(const char *caption, const char *text, const char *stackText,
                          const char *errorText, int32_t fatalLevel, void *exceptionContext);
