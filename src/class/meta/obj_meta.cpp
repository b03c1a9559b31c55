// The metadata object's picture in the browser and its activation: a
// nested store opens in a Metadata Tool of its own.
#include "c_meta/c_meta.h"
#include "meta/meta.h"
#include "c_meta/objtypes.h"

int16_t sGenImage_META(META *meta, IMAGE_GUI *image) {
  TRACE_FRAME();
  Assert_SYS(meta != nullptr && image != nullptr);
  SetImage_CMETA(image, kIconMetadata_GUI, "metadata");
  return 0;
}

int16_t sActivate_META(META *meta, ACTIVATE_GUI *record) {
  TRACE_FRAME();
  Assert_SYS(meta != nullptr && record != nullptr);
  uint16_t cancelled = 0;
  return C_META_Tool(meta, -1, record->parent, 0, record->editable, &cancelled, record->context);
}
