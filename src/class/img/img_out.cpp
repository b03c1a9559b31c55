// Output grids made like a source image, and the forwarders that change an
// image and keep its metadata in step: projection, location and vector
// writes (img.h).
#include "ap/ap.h"
#include "img/baseimg.h"
#include "img/img.h"
#include "img/img_meta.h"
#include "img/statimg.h"
#include "ipj/ipj.h"
#include "meta/meta.h"
#include "sys/sys.h"

namespace {

IMG *Checked(IMG *img) {
  AssertTag_SYS(img, kTag_IMG);
  return img;
}

// Positions in the spatial-data schema tokens: the class "Data" and its
// attribute "CoordinateSystem".
constexpr int32_t kDataClass = 0;
constexpr int32_t kCoordinateSystem = 13;

// The source's location and projection onto the new image, through the
// setters so that its metadata follows.  0 or 1.
int16_t sCopyPlaceIMG(AP *ap, IMG *source, IMG *target) {
  IMG_INFO info{};
  if (sGetInfo_IMG(source, &info) != 0 || sSetInfo_IMG(target, &info) != 0) return 1;
  IPJ *ipj = hCreat_IPJ(ap);
  if (!ipj) return 1;
  const int16_t status = sGetIPJ_IMG(source, ipj) != 0 || sSetIPJ_IMG(target, ipj) != 0;
  Destr_IPJ(ipj);
  return status;
}

// A source grid handed out in a wider type than its file's (so that none
// of its values is that type's dummy), taken in that type: the new file
// stores the source file's own type, with the source's NoData or none, and
// is handed out in the same wider type, so that a copy keeps every value,
// and other programs see the type and NoData they saw in the source.
// 0, or 1 when the source or the new grid fails.
int16_t sKeepFileTypeIMG(XGD *source, XGD *target, GS_TYPE type) {
  const int16_t own = FileTypeBASEIMG(source);
  if (own < 0) return 0;
  XGD_INFO info{};
  if (source->sGetInfo(source, &info) != 0) return 1;
  if (own == info.type || type != info.type) return 0;
  if (target->sSetParm(target, "FILE_TYPE", &own, 2) != 0) return 1;
  double noData = 0.0;
  const int16_t found = source->sGetParm(source, "FILE_NODATA", &noData, 8);
  if (found == 1) return 1;
  return found == 0 && target->sSetParm(target, "FILE_NODATA", &noData, 8) != 0 ? 1 : 0;
}

}  // namespace

IMG *hCreatOutFile_IMG(AP *ap, GS_TYPE type, const int16_t *kx, const char *name, IMG *source) {
  Assert_SYS(ap != nullptr && name != nullptr);
  Checked(source);
  // Only a source opened from a file has a driver whose parameters count.
  XGD *sourceXgd = source->name ? hGethXGD_IMG(source) : nullptr;

  DAT *dat = hCreatXGD_DAT(ap, name, 1);
  if (!dat) return nullptr;
  bool grew = false;
  XGD *xgd = hOpenInterfaceIMG(ap, dat, &grew);
  if (!xgd) {
    Destr_DAT(dat);
    return nullptr;
  }

  const bool sourceType = type == kFileType_IMG;
  if (sourceType) type = static_cast<GS_TYPE>(lQuery_IMG(source, 3));
  if (sourceType && sourceXgd && sKeepFileTypeIMG(sourceXgd, xgd, type) != 0) {
    AbandonIMG(dat, xgd);
    return nullptr;
  }
  int32_t colour = 0;
  bool colourFound = false;
  if (type == kDouble_GS && sourceXgd) {
    XGD_INFO info{};
    if (sourceXgd->sGetInfo(sourceXgd, &info) != 0) {
      AbandonIMG(dat, xgd);
      return nullptr;
    }
    const int16_t found = sourceXgd->sGetParm(sourceXgd, "COLORDATA", &colour, 4);
    if (found == 1) {
      AbandonIMG(dat, xgd);
      return nullptr;
    }
    colourFound = found == 0;
    // Colour values are packed, never converted.
    if (colourFound && colour != 0) type = info.type;
  }

  const int32_t nx = lNX_IMG(source), ny = lNY_IMG(source);
  if (nx <= 0 || ny <= 0) {
    RegistErr_AP(ap, 24611, "hCreatOutFile_IMG");
    SetParmS_AP(ap, "%1", pcNameIMG(source));
    SetParmL_AP(ap, "%2", nx);
    SetParmL_AP(ap, "%3", ny);
    AbandonIMG(dat, xgd);
    return nullptr;
  }

  const int16_t order = kx ? *kx : sQueryKX_IMG(source);
  IMG *img = hCreat_BASEIMG(ap, type, order, nx, ny, xgd, dat, 1, 0);
  if (!img) {
    AbandonIMG(dat, xgd);
    return nullptr;
  }
  // From here on the image owns the interface and the data object.
  img->mode = 2;
  img->meta = nullptr;
  img->metaChanged = 0;
  img->name = pcPoolCopyIMG(ap, name, "hCreatOutFile_IMG");
  if (!img->name || (colourFound && xgd->sSetParm(xgd, "COLORDATA", &colour, 4) != 0) ||
      sCopyPlaceIMG(ap, source, img) != 0) {
    Destr_IMG(img);
    return nullptr;
  }
  return img;
}

IMG *hCreatOut_IMG(AP *ap, GS_TYPE type, const char *name, IMG *source) {
  return hCreatOutFile_IMG(ap, type, nullptr, name, source);
}

int16_t sSetIPJ_IMG(IMG *img, IPJ *ipj) {
  Checked(img);
  if (CallSlot_IMG<6>(img->impl, ipj) != 0) return 1;
  if (!img->meta && sUpdateMETAIMG(img, 0, 0) != 0) return 1;
  if (sSetObject_META(img->meta, img->dataTokens[kDataClass], img->dataTokens[kCoordinateSystem], ipj) != 0)
    return 1;
  img->metaChanged = 1;
  return 0;
}

int16_t sSetInfo_IMG(IMG *img, const IMG_INFO *info) {
  Checked(img);
  if (CallSlot_IMG<10>(img->impl, info) != 0 || sUpdateMETAIMG(img, 0, 1) != 0) return 1;
  img->metaChanged = 1;
  return 0;
}

int16_t sWriteV_IMG(IMG *img, int32_t vector, int32_t first, int32_t count, VV *vv) {
  Checked(img);
  // The cached statistics no longer describe the values once any is written.
  ResetStats_IMG(img);
  return CallSlot_IMG<46>(img->impl, vector, first, count, vv);
}
