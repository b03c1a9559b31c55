// XML binding run time: the reporters that turn a failure of the bindings
// into error 14000 ("XML Parsing Error during: %1" with the message as %2)
// on the calling thread's error stack.
//
// Every XML operation of the coordinate-system forms and of user metadata
// places one catch set around its work, in this order: a failure of the
// bindings (xbind::Error and its XmlException), a standard exception, then
// anything else.  CatchXml runs a piece of work inside that set.
//
// The user-metadata code knows the reporters under other names with the
// function name before the exception; those spellings forward to the same
// three functions below.
#pragma once
#include <cstdint>
#include <exception>

#include "schemas/xbind_error.h"

struct AP;

// Error 14000 in function with %1 = context and %2 = the failure's message
// as UTF-8 ("Unknown" when it has none).
void ReportXmlException(AP *ap, const xbind::Error &error, const char *function, const char *context);
// The same with the standard exception's message ("Unknown" when empty).
void ReportXmlStdException(AP *ap, const std::exception &error, const char *function, const char *context);
// The same with %2 = "Unknown".
void ReportOtherXmlException(AP *ap, const char *function, const char *context);

// The user-metadata spellings.
inline void ReportXMLException(AP *ap, const char *function, const xbind::Error &error, const char *context) {
  ReportXmlException(ap, error, function, context);
}
inline void ReportStdException(AP *ap, const std::exception &error, const char *function, const char *context) {
  ReportXmlStdException(ap, error, function, context);
}
inline void ReportOtherException(AP *ap, const char *function, const char *context) {
  ReportOtherXmlException(ap, function, context);
}

// Runs work() (which returns a 16-bit status) inside the catch set: a
// failure that escapes it is reported in function with context and gives
// status 1.
template <class Work>
int16_t CatchXml(AP *ap, const char *function, const char *context, Work &&work) {
  try {
    return work();
  } catch (const xbind::Error &error) {
    ReportXmlException(ap, error, function, context);
  } catch (const std::exception &error) {
    ReportXmlStdException(ap, error, function, context);
  } catch (...) {
    ReportOtherXmlException(ap, function, context);
  }
  return 1;
}
