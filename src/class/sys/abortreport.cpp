// The abnormal-exit report.  No trace frame: the report may describe a
// broken trace stack.
#include <cstdio>
#include <cstdlib>

#include "sys/sys.h"

// Stand-in: writes the texts to standard error until the report file exists.
void WriteAbortReport_SYS(const char *caption, const char *text, const char *stackText,
                          const char *errorText, int32_t fatalLevel, void *) {
  const char *parts[] = {caption, "\n\n", text, "\n\n", stackText, "\n", errorText, "\n"};
  for (const char *part : parts)
    if (part) std::fputs(part, stderr);
  std::fflush(stderr);
  if (fatalLevel != kReportContinue_SYS) std::_Exit(1);
}
