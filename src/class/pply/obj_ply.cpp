// The polygon set's picture in the browser and its activation: the set is
// handed to the script "activate_ply.gx" through the stream
// "_activate_ply.pply" of the application's resource storage.
#include "ap/ap.h"
#include "ap/ap_services.h"
#include "bf/bf.h"
#include "c_meta/c_meta.h"
#include "gs/gs_platform.h"
#include "c_meta/objtypes.h"
#include "pply/pply.h"
#include "sbf/sbf.h"
#include "sys/sys.h"

namespace {
constexpr char kScript[] = "activate_ply.gx";
constexpr char kStream[] = "_activate_ply.pply";
constexpr int16_t kGxFiles = 7;  // the platform's file kind of compiled scripts
}  // namespace

int16_t sGenImage_PPLY(PPLY *polygons, IMAGE_GUI *image) {
  TRACE_FRAME();
  Assert_SYS(polygons != nullptr && image != nullptr);
  SetImage_CMETA(image, kIconPolygons_GUI, "polygons");
  return 0;
}

int16_t sActivate_PPLY(PPLY *polygons, ACTIVATE_GUI *record) {
  TRACE_FRAME();
  Assert_SYS(polygons != nullptr && record != nullptr);
  char script[1040];
  if (sFindG_GS(kScript, "", kFindGivenFirst_GS, kGxFiles, 0, script, static_cast<int32_t>(sizeof script)) != 0 ||
      sFileExist_SYS(script) == 0)
    return 0;  // no script: nothing to do, and no error
  AP *ap = polygons->ap;
  auto *storage = static_cast<SBF *>(hGetAppResourceHandle_AP(ap, 0));
  if (!storage) return 1;
  IBF *stream = hCreatStrm_SBF(storage, kStream, 1);
  if (!stream) return 1;
  int16_t written = sSerial_PPLY(polygons, stream);
  stream->Destroy();
  if (written != 0) return 1;
  return C_META_ExecuteGX(ap, record->parent, static_cast<int32_t>(record->context), script, "", nullptr) == 0 ? 0 : 1;
}
