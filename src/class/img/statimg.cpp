// The statistics cache of an image (statimg.h): five parameters of the
// image's implementation, filled from a statistics object on demand.
#include "img/statimg.h"

#include "img/img.h"
#include "sys/sys.h"

void ResetStats_IMG(IMG *img) {
  AssertTag_SYS(img, kTag_IMG);
  SetParmL_IMG(img, "NVPTS", GS_S4DM);
  for (const char *name : {"ZMIN", "ZMAX", "ZMEA", "ZVAR"}) SetParmDIMG(img->impl, name, GS_R8DM);
}
