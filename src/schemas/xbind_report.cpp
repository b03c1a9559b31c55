// XML binding run time: the reporters of the bindings' failures.
#include "schemas/xbind_report.h"

#include <string>

#include "ap/ap.h"

namespace {

// Error 14000, the code each reporter below registers; its message has the two placeholders %1 and
// %2.
constexpr int16_t kXmlError = 14000;

// Registers the error under function, then fills both placeholders; an empty message becomes
// "Unknown", so %2 is never left blank.
void Report(AP *ap, const char *function, const char *context, const std::string &message) {
  RegistErr_AP(ap, kXmlError, function);
  SetParmS_AP(ap, "%1", context);
  SetParmS_AP(ap, "%2", message.empty() ? "Unknown" : message.c_str());
}

}  // namespace

void ReportXmlException(AP *ap, const xbind::Error &error, const char *function, const char *context) {
  Report(ap, function, context, error.Utf8Message());
}

void ReportXmlStdException(AP *ap, const std::exception &error, const char *function, const char *context) {
  // what() returns a pointer, so a null is treated as an empty message and reported as "Unknown".
  const char *what = error.what();
  Report(ap, function, context, what != nullptr ? std::string(what) : std::string());
}

void ReportOtherXmlException(AP *ap, const char *function, const char *context) {
  Report(ap, function, context, std::string());
}
