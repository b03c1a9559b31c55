// Creation and destruction of the file-backed image (baseimg.h).
#include "img/baseimg.h"

#include <cstring>

#include "ap/ap.h"
#include "gs/gs_string.h"
#include "gx/gx.h"
#include "ipj/ipj.h"
#include "meta/meta.h"
#include "mp/mp.h"
#include "pg/pg.h"
#include "reg/reg.h"
#include "sys/sys.h"
#include "vv/vv.h"

namespace {

constexpr int32_t kLineageGridKind = 4;  // a grid read by the process

BASEIMG *Checked(BASEIMG *b) {
  AssertTag_SYS(b, kTag_BASEIMG);
  return b;
}

// The driver's "NAME", or "" when it has none.
void DriverName(BASEIMG *b, char name[kNameSize_BASEIMG]) {
  name[0] = '\0';
  // A failing driver query leaves the name empty. The last byte is cleared in every case, so a
  // name that fills the whole buffer is still terminated.
  if (b->xgd && b->xgd->sGetParm(b->xgd, "NAME", name, kNameSize_BASEIMG) != 0) name[0] = '\0';
  name[kNameSize_BASEIMG - 1] = '\0';
}

// A long driver option; one the driver lacks or cannot give counts as 0.
int32_t DriverOption(XGD *xgd, const char *name, bool askFirst) {
  int32_t value = 0;
  // With askFirst, a parameter the driver does not list is never requested. Without it, a failing
  // request also yields 0.
  if (askFirst && !xgd->bHasParm(xgd, name)) return 0;
  if (xgd->sGetParm(xgd, name, &value, 4) != 0) return 0;
  return value;
}

// Frees only the parts that exist and nulls each pointer, so a creation that failed half way can
// call it, and a second call frees nothing twice.
void DestroyParts(BASEIMG *b) {
  if (b->workDoubles) Destr_VV(b->workDoubles);
  if (b->workElement) Destr_VV(b->workElement);
  if (b->pg) Destr_PG(b->pg);
  if (b->parms) Destr_REG(b->parms);
  if (b->meta) Destr_META(b->meta);
  if (b->ipj) Destr_IPJ(b->ipj);
  b->workDoubles = b->workElement = nullptr;
  b->pg = nullptr;
  b->parms = nullptr;
  b->meta = nullptr;
  b->ipj = nullptr;
}

// The tag is cleared before the block goes back to the pool, so the freed memory no longer carries
// kTag_BASEIMG.
void FreeObject(BASEIMG *b) {
  b->tag = 0;
  Free_MP(b->mp, b);
}

// Loads the companions of a grid the driver names; in mode 1 old ones go
// first, in mode 0 the grid enters the running script's lineage.
int16_t LoadCompanions(BASEIMG *b) {
  char name[kNameSize_BASEIMG], gi[kNameSize_BASEIMG], xml[kNameSize_BASEIMG];
  DriverName(b, name);
  if (!name[0]) return 0;
  // readOnly is true only in mode 0, so a grid that is only read keeps its companion names where
  // they are.
  GenAssociatedIMG(b->ap, name, gi, kNameSize_BASEIMG, xml, kNameSize_BASEIMG, b->mode == 0);
  if (b->mode == 1) {
    // A new grid must not pick up companions left behind by an earlier grid of the same name, so
    // they are deleted before the setup loads anything.
    if (sFileExist_SYS(gi)) RemoveFile_SYS(gi);
    if (sFileExist_SYS(xml)) RemoveFile_SYS(xml);
  }
  if (sSetupGI_BASEIMG(b, gi, xml, name) != 0) return 1;
  if (b->mode == 0) {
    if (StackLineage *lineage = pGetCurrentLineage_GX()) lineage->mapSources[wsFromUTF8_GS(name)] = kLineageGridKind;
  }
  return 0;
}

// Steps 5 to 10 of creation with a driver.
int16_t LinkDriver(BASEIMG *b, int16_t kx) {
  b->workDoubles = hCreat_VV(b->ap, kDouble_GS, 0);
  if (!b->workDoubles) return 1;
  b->workElement = hCreat_VV(b->ap, b->elementType, 0);
  if (!b->workElement) return 1;
  if (LoadCompanions(b) != 0) return 1;
  XGD *xgd = b->xgd;
  // The driver decides whether the grid is being created, which uses the requested kx, or opened
  // as it stands.
  if ((xgd->bNewGrid(xgd) ? sNewLinkBASEIMG(b, kx) : sOpenLinkBASEIMG(b)) != 0) return 1;
  if (b->info.rotation != 0.0 && sSetRotatedWarpBASEIMG(b) != 0) return 1;
  if (xgd->bWritable(xgd)) {
    if (DriverOption(xgd, "READORWRITE", true) != 0) b->readOrWrite = 1;
    if (DriverOption(xgd, "ORDER_WRITE", true) != 0) {
      b->orderWrite = 1;
      // Ordered writing starts at vector 0; a write to any other vector sends the data to the
      // pager.
      b->nextVector = 0;
    }
  }
  b->readWriteMode = 0;
  // FLIPWRITE is read without asking first, and only the value 1 sets the flag.
  b->flipWrite = DriverOption(xgd, "FLIPWRITE", false) == 1;
  return 0;
}

}  // namespace

IMG *hCreat_BASEIMG(AP *ap, GS_TYPE elementType, int16_t kx, int32_t nx, int32_t ny, XGD *xgd, DAT *dat,
                    int16_t mode, int16_t inMemory) {
  Assert_SYS(ap != nullptr);
  Assert_SYS(nx > 0 && ny > 0);
  Assert_SYS(kx >= -1 && kx <= 1);
  Assert_SYS(dat == nullptr || xgd != nullptr);
  MP *mp = hGethMP_AP(ap);
  auto *b = static_cast<BASEIMG *>(IAlloc_MP(mp, sizeof(BASEIMG), "hCreat_BASEIMG", __FILE__, __LINE__, 0));
  if (!b) return nullptr;
  // Zeroing leaves every part pointer null and every flag 0, which DestroyParts and the failure
  // path rely on.
  std::memset(static_cast<void *>(b), 0, sizeof(BASEIMG));
  b->ap = ap;
  b->mp = mp;
  b->info = IMG_INFO{1, 1, 0, 0, 0};
  b->mode = mode;
  b->elementType = elementType;
  b->nx = nx;
  b->ny = ny;
  // Only a new grid counts as changed from the start.
  b->changed = mode == 1;
  // Base 0 and mult 1 leave both conversions inactive until a driver or scale sets them.
  SetConvBASEIMG(&b->storeConversion, 0, 1);
  SetConvBASEIMG(&b->scaleConversion, 0, 1);
  std::strcpy(b->parmKey, "REG");
  b->xgd = xgd;
  b->tag = kTag_BASEIMG;

  bool ok;
  if (!xgd) {
    // Without a driver the grid lives only in a pager filled with dummies; it is writable and has
    // no access direction.
    b->pg = hCreat_PG(ap, 1, ny, nx, elementType, inMemory);
    ok = b->pg && sDummy_PG(b->pg) == 0;
    b->writable = 1;
    b->kx = 0;
  } else {
    ok = LinkDriver(b, kx) == 0;
  }
  IMG *img = nullptr;
  if (ok) {
    img = static_cast<IMG *>(IAlloc_MP(mp, sizeof(IMG), "hCreat_BASEIMG", __FILE__, __LINE__, 0));
  }
  // A null img covers both a failed creation step and a failed handle allocation. The dat is not
  // stored yet, so it stays with the caller.
  if (!img) {
    DestroyParts(b);
    FreeObject(b);
    return nullptr;
  }
  if (dat) {
    b->dat = dat;
    b->ownedXgd = xgd;
  }
  FillTable_BASEIMG(b);
  std::memset(static_cast<void *>(img), 0, sizeof(IMG));
  img->ap = ap;
  // The table is the object's first member, so impl also addresses the BASEIMG itself.
  img->impl = &b->impl;
  InitTokens_META(img->gridTokens, sizeof img->gridTokens);
  InitTokens_META(img->dataTokens, sizeof img->dataTokens);
  img->mode = 2;
  img->tag = kTag_IMG;
  return img;
}

IMG_IMPL *hDestr_BASEIMG(BASEIMG *b) {
  Checked(b);
  Assert_SYS(b->embeddedOpenCount == 0);
  XGD *xgd = b->xgd;
  // Location and data reach the driver before it is closed.
  if (xgd && xgd->bWritable(xgd) && b->infoChanged) xgd->sSetLocation(xgd, &b->info);
  // The pager is flushed and the parameters are sent while the driver is still open. A read-only
  // image skips this step.
  if (b->mode != 0 && b->writable) {
    sFlushPGBASEIMG(b);
    if (b->parms && xgd) sSaveParmsBASEIMG(b);
  }
  char name[kNameSize_BASEIMG], gi[kNameSize_BASEIMG] = "", xml[kNameSize_BASEIMG] = "";
  DriverName(b, name);
  if (name[0]) GenAssociatedIMG(b->ap, name, gi, kNameSize_BASEIMG, xml, kNameSize_BASEIMG, b->mode == 0);
  // Forms the key the parameters are saved under, for example "REG.B1" for band "B1". strcat_GS
  // stops at kNameSize_BASEIMG.
  std::strcpy(b->parmKey, "REG");
  char band[kNameSize_BASEIMG] = "";
  if (xgd && xgd->bHasParm(xgd, "BANDNAME") && xgd->sGetParm(xgd, "BANDNAME", band, kNameSize_BASEIMG) == 0) {
    band[kNameSize_BASEIMG - 1] = '\0';
    if (band[0]) {
      strcat_GS(b->parmKey, ".", kNameSize_BASEIMG);
      strcat_GS(b->parmKey, band, kNameSize_BASEIMG);
    }
  }
  // The grid file is closed from here on: the companions carry its final
  // date and time.
  if (b->ownedXgd) sCloseInterface_DAT(b->dat, b->ownedXgd);
  if (b->dat) Destr_DAT(b->dat);
  b->xgd = b->ownedXgd = nullptr;
  b->dat = nullptr;
  // With no driver name the companions get the current date and time.
  const double date = name[0] ? GetFileDate_SYS(name) : dNowDate_SYS();
  const double time = name[0] ? GetFileTime_SYS(name) : dNowTime_SYS();
  // A grid opened only for reading never rewrites its ".gi".
  if (gi[0] && b->mode != 0) sSaveGIBASEIMG(b->ap, gi, b->parmKey, b->parms, b->ipj, b->meta, date, time);
  if (xml[0]) {
    // The location may come from a damaged companion: no extents then,
    // rather than an end of the process while closing.
    double extents[4];
    if (!bExtentsIMG(&b->info, b->nx, b->ny, extents)) extents[0] = extents[1] = extents[2] = extents[3] = -1.0e32;
    sSaveXMLBASEIMG(b->ap, xml, name, gi, b->ipj, extents, b->forceXml, b->changedXml, b->changed, b->mode == 1);
  }
  // The side objects are freed only after both companions have been saved from them.
  DestroyParts(b);
  FreeObject(b);
  return nullptr;
}

// These getters accept null and, unlike the other operations, do not check the tag.
XGD *hGethXGD_BASEIMG(BASEIMG *b) { return b ? b->xgd : nullptr; }
DAT *hGethDAT_BASEIMG(BASEIMG *b) { return b ? b->dat : nullptr; }
