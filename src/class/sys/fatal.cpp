// Fatal errors, assertions and programming-error reports.
//
// The report goes to standard error with the calling thread's trace stack;
// the process then ends with exit code 1.  No trace frame is opened here: the
// stack may be the very thing that failed.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gs/gs.h"
#include "sys/sys.h"

namespace {

constexpr int32_t kTextSize = 512;
constexpr int32_t kReportSize = 16000;

void Report(const char *caption, const char *text, bool fatal) {
  static char report[kReportSize];
  int32_t n = snprintfNoTraceGS(report, kReportSize, "%s\n\n%s\n\n", caption, text);
  if (n < 0) n = kReportSize - 1;
  if (pPeekStackTLS_SYS()) {
    SnapshotCurrentStack_SYS();
    FormatSnapshot_SYS(report, kReportSize);
  }
  std::fwrite(report, 1, std::strlen(report), stderr);
  std::fflush(stderr);
  if (fatal) std::_Exit(1);
}

const char *DropIdMarker(const char *path) {
  if (path && std::strncmp(path, "$Id:", 4) == 0) return path + 4;
  return path ? path : "";
}

}  // namespace

void FatalError_SYS(int32_t code, const char *text) {
  char message[kTextSize];
  if (code == 0)
    snprintfNoTraceGS(message, kTextSize, "%s", text ? text : "");
  else
    snprintfNoTraceGS(message, kTextSize, "[%lx] : %s", code, text ? text : "");
  Report("Fatal Error", message, true);
  std::_Exit(1);
}

void AssertFailed_SYS(const char *path, int32_t line) {
  char message[kTextSize];
  snprintfNoTraceGS(message, kTextSize, "%s {%ld}", DropIdMarker(path), line);
  Report("Assertion Failed", message, true);
  std::_Exit(1);
}

void ProgrammingError_SYS(const char *path, int32_t line) {
  char message[kTextSize];
  snprintfNoTraceGS(message, kTextSize, "%s {%ld}", DropIdMarker(path), line);
  Report("Programming Error", message, false);
}
