// The XML slots of the coordinate-system object: the own schema in and
// out, FGDC and ISO out.  Each takes a file name in UTF-8 and forwards to
// the file form of its handle function.
#include "ipj/ipj_class.h"

#include <cstdint>
#include <string>

#include "gs/gs_string.h"
#include "ipj/ipj_isofgdc.h"
#include "ipj/ipj_xml.h"
#include "trace.h"

namespace ipjclass {

int16_t IPJ::sImportZovXML(const char *text) {
  TRACE_FRAME();
  return sImportZovXML_IPJ(handle_, wsFromUTF8_GS(text));
}

int16_t IPJ::sExportZovXML(const char *text) {
  TRACE_FRAME();
  return sExportZovXML_IPJ(handle_, wsFromUTF8_GS(text));
}

int16_t IPJ::sExportFGDCXML(const char *text) {
  TRACE_FRAME();
  return sExportFGDCXML_IPJ(handle_, wsFromUTF8_GS(text));
}

int16_t IPJ::sExportISOXML(const char *text) {
  TRACE_FRAME();
  return sExportISOXML_IPJ(handle_, wsFromUTF8_GS(text));
}

}  // namespace ipjclass
