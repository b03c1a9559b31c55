// The user identity's picture in the browser; it has no activation.
#include "c_meta/objtypes.h"
#include "sys/sys.h"

int16_t sGenImage_ID(void *identity, IMAGE_GUI *image) {
  TRACE_FRAME();
  Assert_SYS(identity != nullptr && image != nullptr);
  SetImage_CMETA(image, kIconIdentity_GUI, "user information");
  return 0;
}
