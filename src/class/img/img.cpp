// The image handle (img.h): constructors over grid files and driver
// interfaces, destruction down the chain of implementations, and the
// forwarders to the implementation table.
#include "img/img.h"

#include <cmath>
#include <cstring>

#include "ap/ap.h"
#include "img/baseimg.h"
#include "meta/meta.h"
#include "mp/mp.h"
#include "sys/sys.h"

namespace {

// Hands back the same pointer after the tag assertion, so a forwarder can check a handle and reach
// its fields in one expression.
IMG *Checked(IMG *img) {
  AssertTag_SYS(img, kTag_IMG);
  return img;
}

}  // namespace

// The interface is closed before its data object is destroyed, while the object it was opened from
// still exists.
void AbandonIMG(DAT *dat, XGD *xgd) {
  if (xgd) sCloseInterface_DAT(dat, xgd);
  Destr_DAT(dat);
}

XGD *hOpenInterfaceIMG(AP *ap, DAT *dat, bool *grew) {
  // Counting the error records before and after the open catches an open that hands back an
  // interface yet records errors; that case counts as a failure.
  const int16_t before = sNumErrors_AP(ap);
  auto *xgd = static_cast<XGD *>(hOpenInterface_DAT(dat, "XGD", ""));
  *grew = sNumErrors_AP(ap) > before;
  if (xgd && !*grew) return xgd;
  // The comma expression closes the interface it got and then yields null.
  return xgd ? (sCloseInterface_DAT(dat, xgd), nullptr) : nullptr;
}

char *pcPoolCopyIMG(AP *ap, const char *text, const char *function) {
  // The size includes the terminator, so the copy is a complete string.
  const size_t size = std::strlen(text) + 1;
  auto *copy = static_cast<char *>(IAlloc_MP(hGethMP_AP(ap), static_cast<int32_t>(size), function, __FILE__, __LINE__, 0));
  if (copy) std::memcpy(copy, text, size);
  return copy;
}

void AssertSlot_IMG(const IMG_IMPL *impl, int32_t k) {
  Assert_SYS(impl != nullptr && k >= 0 && k < kSlots_IMG && impl->func[k] != nullptr);
}

IMG *hCreatFile_IMG(AP *ap, GS_TYPE type, const char *name, int32_t mode) {
  Assert_SYS(ap != nullptr && name != nullptr);
  // Mode 3 opens the driver read/write (2). The handle itself keeps mode 3, set below.
  const int16_t driverMode = static_cast<int16_t>(mode == 3 ? 2 : mode);
  DAT *dat = hCreatXGD_DAT(ap, name, driverMode);
  if (!dat) return nullptr;
  const int16_t noted = sNumErrors_AP(ap);
  bool grew = false;
  XGD *xgd = hOpenInterfaceIMG(ap, dat, &grew);
  if (!xgd) {
    // The retry for reading happens only in mode 3, and only when the records of the refused open
    // can be cleared back to the count noted before it.
    if (mode != 3 || sClearErrTo_AP(ap, noted) != 0) {
      Destr_DAT(dat);
      return nullptr;
    }
    // Read/write refused: try again for reading, with a clean stack.
    Destr_DAT(dat);
    if (!(dat = hCreatXGD_DAT(ap, name, 0))) return nullptr;
    if (!(xgd = hOpenInterfaceIMG(ap, dat, &grew))) {
      Destr_DAT(dat);
      return nullptr;
    }
  }
  XGD_INFO info{};
  // The driver's record supplies the stored element type and the grid size used below.
  if (xgd->sGetInfo(xgd, &info) != 0) {
    AbandonIMG(dat, xgd);
    return nullptr;
  }
  if (type == kFileType_IMG) type = info.type;
  if (type == kDouble_GS) {
    int32_t colour = 0;
    // A result of 1 is a failure. A result of 0 with a non-zero flag marks colour data, which
    // keeps the file's type. Any other result leaves Double.
    const int16_t found = xgd->sGetParm(xgd, "COLORDATA", &colour, 4);
    if (found == 1) {
      AbandonIMG(dat, xgd);
      return nullptr;
    }
    // Colour values are packed, never converted.
    if (found == 0 && colour != 0) type = info.type;
  }
  // The error names the file (%1) and both sizes (%2, %3).
  if (info.nx <= 0 || info.ny <= 0) {
    RegistErr_AP(ap, 24609, "hCreatFile_IMG");
    SetParmS_AP(ap, "%1", name);
    SetParmL_AP(ap, "%2", info.nx);
    SetParmL_AP(ap, "%3", info.ny);
    AbandonIMG(dat, xgd);
    return nullptr;
  }
  // From here on only Destr_IMG cleans up, so a failed name copy does not abandon dat and xgd
  // separately.
  IMG *img = hCreat_BASEIMG(ap, type, 1, info.nx, info.ny, xgd, dat, static_cast<int16_t>(mode), 0);
  if (!img) {
    AbandonIMG(dat, xgd);
    return nullptr;
  }
  img->mode = mode;
  // The metadata is left unbuilt; sUpdateMETAIMG makes it on first need.
  img->meta = nullptr;
  img->metaChanged = 0;
  img->name = pcPoolCopyIMG(ap, name, "hCreatFile_IMG");
  if (!img->name) {
    Destr_IMG(img);
    return nullptr;
  }
  return img;
}

IMG *hCreatIMG(AP *ap, GS_TYPE type, int16_t kx, int32_t nx, int32_t ny, XGD *xgd, int32_t inMemory, int32_t mode) {
  Assert_SYS(ap != nullptr);
  // As in hCreatFile_IMG, mode 3 first tries read/write.
  const int16_t working = static_cast<int16_t>(mode == 3 ? 2 : mode);
  if (type == kFileType_IMG) {
    Assert_SYS(xgd != nullptr);
    XGD_INFO info{};
    if (xgd->sGetInfo(xgd, &info) != 0) return nullptr;
    type = info.type;
  }
  const int16_t memory = static_cast<int16_t>(inMemory != 0);
  int16_t noted = sNumErrors_AP(ap);
  IMG *img = hCreat_BASEIMG(ap, type, kx, nx, ny, xgd, nullptr, working, memory);
  // Success needs an image and no new error records; an image that came with records is not
  // enough.
  if (img && sNumErrors_AP(ap) == noted) return img;
  // In other modes, a result with new records is still handed back as it is, image or null.
  if (mode != 3) return img;
  if (img) Destr_IMG(img);
  // The stack is cleared back to the noted count before the read-only retry. If that clearing
  // fails, the call gives up.
  if (sClearErrTo_AP(ap, noted) != 0) return nullptr;
  noted = sNumErrors_AP(ap);
  img = hCreat_BASEIMG(ap, type, kx, nx, ny, xgd, nullptr, 0, memory);
  if (!img) return nullptr;
  // A retry that adds records counts as a failure even though it built an image.
  if (sNumErrors_AP(ap) > noted) {
    Destr_IMG(img);
    return nullptr;
  }
  return img;
}

IMG *hCreatOnXGD_IMG(AP *ap, GS_TYPE type, int16_t kx, int32_t nx, int32_t ny, XGD *xgd, int32_t mode) {
  return hCreatIMG(ap, type, kx, nx, ny, xgd, 0, mode);
}

void Destr_IMG(IMG *img) {
  Checked(img);
  AP *ap = img->ap;
  if (img->meta) {
    // Changed metadata goes back through slot 8 before the cache is destroyed, but never in read
    // mode (0).
    if (img->mode != 0 && img->metaChanged) CallSlot_IMG<8>(img->impl, img->meta);
    Destr_META(img->meta);
    img->meta = nullptr;
  }
  MP *mp = hGethMP_AP(ap);
  if (img->name) Free_MP(mp, img->name);
  img->name = nullptr;
  // Each call to slot 0 destroys one implementation and returns the next one down the chain. The
  // loop ends at the null returned from the bottom of the chain.
  for (IMG_IMPL *impl = img->impl; impl;) impl = CallSlot_IMG<0>(impl);
  // Zeroing the tag makes any later use of this freed handle fail the tag assertion.
  img->tag = 0;
  Free_MP(mp, img);
}

AP *hGethAP_IMG(IMG *img) { return Checked(img)->ap; }
const char *pcNameIMG(IMG *img) { return img->name ? img->name : ""; }
XGD *hGethXGD_IMG(IMG *img) { return CallSlot_IMG<1>(img->impl); }

int16_t sGetIPJ_IMG(IMG *img, IPJ *ipj) {
  Assert_SYS(ipj != nullptr);
  return CallSlot_IMG<5>(Checked(img)->impl, ipj);
}
int16_t sGetInfo_IMG(IMG *img, IMG_INFO *info) { return CallSlot_IMG<9>(Checked(img)->impl, info) != 0; }
int16_t sQueryKX_IMG(IMG *img) { return CallSlot_IMG<13>(Checked(img)->impl); }
int16_t sQueryWrite_IMG(IMG *img) { return CallSlot_IMG<14>(Checked(img)->impl); }
int16_t sQueryRender_IMG(IMG *img) { return CallSlot_IMG<15>(Checked(img)->impl); }
int16_t sQueryReverseLines_IMG(IMG *img) { return CallSlot_IMG<16>(Checked(img)->impl); }
int16_t sQueryWritePG_IMG(IMG *img) { return CallSlot_IMG<18>(Checked(img)->impl); }
int16_t sQueryPG_IMG(IMG *img) { return CallSlot_IMG<20>(Checked(img)->impl); }
GS_TYPE sElementType_IMG(IMG *img, int32_t imageType) { return CallSlot_IMG<21>(Checked(img)->impl, imageType); }
int16_t sGetScale_IMG(IMG *img, double *base, double *mult) {
  return CallSlot_IMG<22>(Checked(img)->impl, base, mult);
}
int16_t sGetParm_IMG(IMG *img, const char *name, void *buffer, int32_t size) {
  return CallSlot_IMG<32>(Checked(img)->impl, name, buffer, size);
}
void SetParmL_IMG(IMG *img, const char *name, int32_t value) { CallSlot_IMG<34>(Checked(img)->impl, name, value); }
int32_t lNX_IMG(IMG *img) { return CallSlot_IMG<37>(Checked(img)->impl); }
int32_t lNY_IMG(IMG *img) { return CallSlot_IMG<38>(Checked(img)->impl); }
int32_t lNV_IMG(IMG *img) { return CallSlot_IMG<39>(Checked(img)->impl); }
int32_t lNE_IMG(IMG *img) { return CallSlot_IMG<40>(Checked(img)->impl); }
int16_t sReadY_IMG(IMG *img, int32_t row, int32_t first, int32_t count, VV *vv) {
  return CallSlot_IMG<42>(Checked(img)->impl, row, first, count, vv);
}
int16_t sReadV_IMG(IMG *img, int32_t vector, int32_t first, int32_t count, VV *vv) {
  return CallSlot_IMG<43>(Checked(img)->impl, vector, first, count, vv);
}
int16_t sGetPG_IMG(IMG *img, PG *pg) { return CallSlot_IMG<48>(Checked(img)->impl, pg); }

double dQueryCompIMG(IMG_IMPL *impl) { return CallSlot_IMG<11>(impl); }
int32_t lNYIMG(IMG_IMPL *impl) { return CallSlot_IMG<38>(impl); }
int32_t lNXIMG(IMG_IMPL *impl) { return CallSlot_IMG<37>(impl); }
void SetParmDIMG(IMG_IMPL *impl, const char *name, double value) { CallSlot_IMG<33>(impl, name, value); }
int16_t sComputeSTIMG(IMG_IMPL *impl, ST *st) { return CallSlot_IMG<47>(impl, st); }

bool bExtentsIMG(const IMG_INFO *info, int32_t nx, int32_t ny, double extents[4]) {
  Assert_SYS(info != nullptr && extents != nullptr);
  // This factor, not the exact pi/180, places the corners of stored grids.
  const double r = info->rotation * 0.0174532925239284;
  // The corners are the origin, the end of the first row, the far corner, and the end of the first
  // column, each offset rotated about the origin. Example: nx 3, ny 2, dx 10, dy 5, x0 100, y0
  // 200, rotation 0 gives xs {100,120,120,100} and ys {200,200,205,205}, so the extents are
  // {100,200,120,205}.
  const double ex = (nx - 1) * info->dx, ey = (ny - 1) * info->dy;
  const double c = std::cos(r), s = std::sin(r);
  const double xs[4] = {info->x0, info->x0 + ex * c, info->x0 + ex * c - ey * s, info->x0 - ey * s};
  const double ys[4] = {info->y0, info->y0 + ex * s, info->y0 + ex * s + ey * c, info->y0 + ey * c};
  // Minimum and maximum both start at the origin corner; a one-by-one grid keeps these values.
  extents[0] = extents[2] = xs[0];
  extents[1] = extents[3] = ys[0];
  bool valid = true;
  for (int i = 0; i < 4; ++i) {
    // Comparisons with NaN are false, so a NaN corner leaves the extents alone but clears valid.
    valid = valid && !std::isnan(xs[i]) && !std::isnan(ys[i]);
    if (xs[i] < extents[0]) extents[0] = xs[i];
    if (xs[i] > extents[2]) extents[2] = xs[i];
    if (ys[i] < extents[1]) extents[1] = ys[i];
    if (ys[i] > extents[3]) extents[3] = ys[i];
  }
  return valid;
}

void GetExtentsIMG(const IMG_INFO *info, int32_t nx, int32_t ny, double extents[4]) {
  Assert_SYS(bExtentsIMG(info, nx, ny, extents));
}
