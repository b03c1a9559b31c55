// The default colour transform of an image (statimg.h): the value of
// "Colour transform" on the class "Display" of the image's metadata,
// mirrored in the implementation's object parameter "ITR".
#include "ap/ap.h"
#include "dat/dat.h"
#include "img/img.h"
#include "img/img_meta.h"
#include "img/img_schema.h"
#include "img/statimg.h"
#include "meta/meta.h"
#include "sys/sys.h"

namespace {

IMG *Checked(IMG *img) {
  AssertTag_SYS(img, kTag_IMG);
  return img;
}

// 0 when the handle has its metadata, building it on first need.
int16_t sHaveMeta(IMG *img) { return img->meta ? 0 : sUpdateMETAIMG(img, 0, 0) != 0; }

}  // namespace

int16_t sGetDefITR_IMG(IMG *img, ITR *itr) {
  Checked(img);
  Assert_SYS(itr != nullptr);
  AP *ap = img->ap;
  const int16_t noted = sNumErrors_AP(ap);
  int16_t status = sHaveMeta(img);
  if (status == 0) {
    const int32_t display = img->gridTokens[kImgDisplay], transform = img->gridTokens[kImgColourTransform];
    if (hFindData_META(img->meta, display, transform) != -1)
      status = sGetObject_META(img->meta, display, transform, itr) != 0;
    else
      status = sGetParm_IMG(img, "ITR", itr, kObjectParmSize_DAT) != 0;
  }
  // The caller learns only whether there is a transform.
  if (status != 0) sClearErrTo_AP(ap, noted);
  return status;
}

int16_t sSetDefITR_IMG(IMG *img, ITR *itr) {
  Checked(img);
  Assert_SYS(itr != nullptr);
  if (sHaveMeta(img) != 0) return 1;
  if (sSetObject_META(img->meta, img->gridTokens[kImgDisplay], img->gridTokens[kImgColourTransform], itr) != 0)
    return 1;
  img->metaChanged = 1;
  // A driver that cannot keep the transform leaves it to the metadata.
  AP *ap = img->ap;
  const int16_t noted = sNumErrors_AP(ap);
  if (CallSlot_IMG<35>(img->impl, "ITR", static_cast<const void *>(itr), kObjectParmSize_DAT) != 0)
    sClearErrTo_AP(ap, noted);
  return 0;
}
