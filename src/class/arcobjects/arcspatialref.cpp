// Projection files between the platform and the desktop GIS component.
#include "arcobjects/arcspatialref.h"

#include <vector>

#include "gs/gs_compare.h"
#include "gs/gs_string.h"
#include "ipj/ipj.h"
#include "ipj/ipj_class.h"
#include "ipj/ipj_esri.h"
#include "ra/ra.h"
#include "sys/sys.h"
#include "trace.h"
#include "wa/wa.h"

namespace {

// Room for the system's ESRI projection text; the whole text must fit, because it is written out
// as a single line.
constexpr int32_t kTextSize = 8192;
constexpr int32_t kJoinedSize = 4096;

}  // namespace

int16_t sWritePRJ_ARCSR(IIPJ *ipj, char *file, int32_t size) {
  TRACE_FRAME();
  Assert_SYS(ipj != nullptr && file != nullptr && size > 0);
  IPJ *handle = ipj->hIPJ();
  AP *ap = hGethAP_IPJ(handle);
  Assert_SYS(ap != nullptr);
  std::vector<char> text(kTextSize, '\0');
  // Both failures return before a temporary name is made, so there is nothing to remove.
  if (sGetESRIIPJ(handle, text.data(), kTextSize, 1) != 0 || !text[0]) return 1;
  if (sMakeTempName_SYS(file, size, "prj") != 0) return 1;
  WA *writer = hCreat_WA(ap, file, 0, 0);
  if (!writer) {
    // Removes whatever stands under the new name, so a failure leaves no file for the caller to
    // clean up.
    RemoveFile_SYS(file);
    return 1;
  }
  const int16_t status = Putslf_WA(writer, text.data());
  Destr_WA(writer);
  // On a failed write the partial file is removed here; the caller removes the file only after
  // success.
  if (status != 0) RemoveFile_SYS(file);
  return status != 0 ? 1 : 0;
}

int16_t sReadPRJ_ARCSR(const char *file, IIPJ *ipj) {
  TRACE_FRAME();
  Assert_SYS(ipj != nullptr && file != nullptr);
  IPJ *handle = ipj->hIPJ();
  AP *ap = hGethAP_IPJ(handle);
  Assert_SYS(ap != nullptr);
  RA *reader = hCreat_RA(ap, file);
  if (!reader) return 1;
  std::vector<char> line(kJoinedSize, '\0'), joined(kJoinedSize, '\0');
  while (sGets_RA(reader, line.data(), kJoinedSize) == 0) strcat_GS(joined.data(), line.data(), kJoinedSize);
  Destr_RA(reader);
  // An empty file, or the undefined-system text in any letter case, clears the system and counts
  // as success.
  if (!joined[0] || stricmp_SYS(joined.data(), kUndefinedSystem_ARCSR) == 0) {
    Clear_IPJ(handle);
    return 0;
  }
  return sScanESRI_IPJ(handle, joined.data()) != 0 ? 1 : 0;
}
