// Fatal errors, assertions and programming-error reports.  No trace frame
// is opened here: the stack may be the very thing that failed.
#include <cstdlib>
#include <cstring>

#include "gs/gs.h"
#include "sys/sys.h"

namespace {

constexpr int32_t kTextSize = 512;

// Strips a leading "$Id:" from the path, so "$Id: foo.cpp" becomes " foo.cpp" with its space kept;
// a null path becomes "" so the format never gets a null string.
const char *DropIdMarker(const char *path) {
  if (path && std::strncmp(path, "$Id:", 4) == 0) return path + 4;
  return path ? path : "";
}

}  // namespace

void FatalError_SYS(int32_t code, const char *text) {
  char message[kTextSize];
  // Code 0 gives the bare text; any other code goes in brackets in hex ahead of it.
  if (code == 0)
    snprintfNoTraceGS(message, kTextSize, "%s", text ? text : "");
  else
    snprintfNoTraceGS(message, kTextSize, "[%lx] : %s", code, text ? text : "");
  ReportError_SYS("Fatal Error", message, kReportFatalDump_SYS, nullptr);
  // Ends the process at once, without exit handlers or static destructors, after the fatal report
  // returns.
  std::_Exit(1);
}

void AssertFailed_SYS(const char *path, int32_t line) {
  char message[kTextSize];
  snprintfNoTraceGS(message, kTextSize, "%s {%ld}", DropIdMarker(path), line);
  ReportError_SYS("Assertion Failed", message, kReportFatalDump_SYS, nullptr);
  std::_Exit(1);
}

void ProgrammingError_SYS(const char *path, int32_t line) {
  char message[kTextSize];
  snprintfNoTraceGS(message, kTextSize, "%s {%ld}", DropIdMarker(path), line);
  // Reported with kReportContinue_SYS and, unlike the two above, returns to its caller.
  ReportError_SYS("Programming Error", message, kReportContinue_SYS, nullptr);
}
