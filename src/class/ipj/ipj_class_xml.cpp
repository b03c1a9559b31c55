// The XML slots of the coordinate-system object: the own schema in and
// out, FGDC and ISO out.  The XML forms are not wired yet: each fails.
#include "ipj/ipj_class.h"

#include <cstdint>

namespace ipjclass {

int16_t IPJ::sImportZovXML(const char *) { return 1; }
int16_t IPJ::sExportZovXML(const char *) { return 1; }
int16_t IPJ::sExportFGDCXML(const char *) { return 1; }
int16_t IPJ::sExportISOXML(const char *) { return 1; }

}  // namespace ipjclass
