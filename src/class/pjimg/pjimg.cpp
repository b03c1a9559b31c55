// The projected image: creation over an image's current implementation,
// the choice of its output grid, its table and the slots that describe it,
// refuse changes or answer values at points.
#include "pjimg/pjimg.h"

#include <vector>

#include "ap/ap.h"
#include "ipj/ipj.h"
#include "mm/mm.h"
#include "mp/mp.h"
#include "pg/pg.h"
#include "pj/pj.h"
#include "rectpj/rectpj.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"

namespace {

// Sentinel for "not given" in cell sizes and margin, and the value dGetZ_PJIMG answers when a
// point does not convert.
constexpr double kDummy = -1.0e32;

// Asserts the tag and hands the same pointer back, so a check can be chained into an expression.
PJIMG *Checked(PJIMG *pj) {
  AssertTag_SYS(pj, kTag_PJIMG);
  return pj;
}

// Cell sizes are either both the dummy or both positive; a dummy cellX with cellY = 5 fails the
// assertion.
void AssertCells(double cellX, double cellY, double margin) {
  Assert_SYS((cellX == kDummy && cellY == kDummy) || (cellX > 0.0 && cellY > 0.0));
  Assert_SYS(margin == kDummy || margin >= 0.0);
}

// Hands the object slot, the projected image, to the typed operation.
template <auto F>
struct Thunk;
// Adapts an operation typed on PJIMG * to the table's void * object signature; the static_cast
// relies on slot objects being PJIMG pointers for owned slots.
template <class R, class... A, R (*F)(PJIMG *, A...)>
struct Thunk<F> {
  static R Call(void *object, A... args) { return F(static_cast<PJIMG *>(object), args...); }
};

// Operation k of the source with its object, under the table's pairing.
void Inherit(PJIMG *pj, int32_t k) {
  // The function and its paired object slot are copied together, so an inherited operation still
  // receives the source's object rather than this one.
  pj->impl.func[k] = pj->next->func[k];
  pj->impl.obj[ObjectSlot_IMG(k)] = pj->next->obj[ObjectSlot_IMG(k)];
}

// Sets slot K and points its paired object at this PJIMG, which is what Thunk casts back.
template <int K>
void Own(PJIMG *pj, typename IMG_SLOT<K>::type function) {
  SetSlot_IMG<K>(&pj->impl, function);
  pj->impl.obj[ObjectSlot_IMG(K)] = pj;
}

void FillTable(PJIMG *pj) {
  // Every slot is inherited first and the owned ones overwrite afterwards; reversing the order
  // would leave the source's operations in place.
  for (int32_t k = 0; k < kSlots_IMG; ++k) Inherit(pj, k);
  Own<0>(pj, Thunk<hDestr_PJIMG>::Call);
  Own<5>(pj, Thunk<sGetIPJ_PJIMG>::Call);
  Own<6>(pj, Thunk<sSetIPJ_PJIMG>::Call);
  Own<9>(pj, Thunk<sGetInfo_PJIMG>::Call);
  Own<10>(pj, Thunk<sSetInfo_PJIMG>::Call);
  Own<11>(pj, Thunk<dQueryComp_PJIMG>::Call);
  Own<12>(pj, Thunk<sOptKX_PJIMG>::Call);
  Own<13>(pj, Thunk<sQueryKX_PJIMG>::Call);
  Own<14>(pj, Thunk<sQueryWrite_PJIMG>::Call);
  Own<18>(pj, Thunk<sQueryWritePG_PJIMG>::Call);
  Own<20>(pj, Thunk<sQueryPG_PJIMG>::Call);
  Own<24>(pj, Thunk<hGethPG_PJIMG>::Call);
  Own<25>(pj, Thunk<sGetE_PJIMG>::Call);
  Own<26>(pj, Thunk<sSetE_PJIMG>::Call);
  Own<27>(pj, Thunk<dGetZ_PJIMG>::Call);
  Own<28>(pj, Thunk<sGetZArray_PJIMG>::Call);
  Own<29>(pj, Thunk<sGetXY_PJIMG>::Call);
  Own<37>(pj, Thunk<lNX_PJIMG>::Call);
  Own<38>(pj, Thunk<lNY_PJIMG>::Call);
  Own<39>(pj, Thunk<lNV_PJIMG>::Call);
  Own<40>(pj, Thunk<lNE_PJIMG>::Call);
  Own<41>(pj, Thunk<sReadX_PJIMG>::Call);
  Own<42>(pj, Thunk<sReadY_PJIMG>::Call);
  Own<43>(pj, Thunk<sReadV_PJIMG>::Call);
  // Slots 44 to 46 all go to the same refusing writer.
  Own<44>(pj, Thunk<sWrite_PJIMG>::Call);
  Own<45>(pj, Thunk<sWrite_PJIMG>::Call);
  Own<46>(pj, Thunk<sWrite_PJIMG>::Call);
  Own<48>(pj, Thunk<sGridToPG_PJIMG>::Call);
  Own<49>(pj, Thunk<sPGToGrid_PJIMG>::Call);
}

// The source's "COLORDATA" parameter as a 4-byte integer; 0 when the
// source has none (the lookup's own records are dropped then).
int32_t ColourData(PJIMG *pj) {
  // Null when the source's table has no slot 32; the colour lookup is then skipped.
  auto get = pSlot_IMG<32>(pj->next);
  if (!get) return 0;
  // The error count is noted so a failed lookup's records can be cleared back to it, leaving
  // earlier errors intact.
  const int16_t noted = sNumErrors_AP(pj->ap);
  int32_t value = 0;
  if (get(pj->next->obj[ObjectSlot_IMG(32)], "COLORDATA", &value, 4) != 0) {
    sClearErrTo_AP(pj->ap, noted);
    return 0;
  }
  return value;
}

// Starts at length 0; if it cannot be made memory based, the vector is destroyed and null
// returned.
VV *WorkVector(AP *ap, GS_TYPE type) {
  VV *vv = hCreat_VV(ap, type, 0);
  if (vv && sMakeMemBased_VV(vv) != 0) {
    Destr_VV(vv);
    return nullptr;
  }
  return vv;
}

// Records 24607 naming the refused operation and always reports failure.
int16_t Refuse(PJIMG *pj, const char *function) {
  RegistErr_AP(pj->ap, 24607, function);
  return 1;
}

}  // namespace

// ---------------------------------------------------------------- creation
int16_t sInherit_PJIMG(IMG *img, IPJ *target, double cell, double margin) {
  // A dummy cell passes through as both axes dummy, which AssertCells accepts.
  return sInheritXY_PJIMG(img, target, cell, cell, margin);
}

int16_t sInheritXY_PJIMG(IMG *img, IPJ *target, double cellX, double cellY, double margin) {
  TRACE_FRAME();
  AssertTag_SYS(img, kTag_IMG);
  Assert_SYS(target != nullptr);
  AssertCells(cellX, cellY, margin);
  AP *ap = img->ap;
  IPJ *own = hCreat_IPJ(ap);
  if (!own) return 1;
  // The image's own system, used as the source side of both transforms.
  if (sGetIPJ_IMG(img, own) != 0) {
    Destr_IPJ(own);
    return 1;
  }
  // Only dummy cells with a system that compares as equal give the no-op; with explicit cells a
  // projected image is built even for the same system.
  if (cellX == kDummy && fCompare_IPJ(target, own, 0) == 1) {
    Destr_IPJ(own);
    return 0;
  }
  PJIMG *pj = hCreatePJIMG(img);
  int16_t status = 1;
  // Each step runs only if the previous one succeeded; whatever was created before a failure is
  // released by hDestr_PJIMG, since the fields start null.
  if (pj && (pj->forward = hCreatFromIPJ_PJ(ap, own, target)) != nullptr &&
      (pj->inverse = hCreatFromIPJ_PJ(ap, target, own)) != nullptr && (pj->target = hDup_IPJ(target)) != nullptr)
    status = sInitProjectedIMG(pj, img, cellX, cellY, margin);
  Destr_IPJ(own);
  if (status != 0) {
    if (pj) hDestr_PJIMG(pj);
    return 1;
  }
  // Insertion comes last, so every failure above leaves img->impl untouched; &pj->impl is the
  // object's address because impl is the first member.
  pj->next = img->impl;
  img->impl = &pj->impl;
  return 0;
}

PJIMG *hCreatePJIMG(IMG *img) {
  TRACE_FRAME();
  AssertTag_SYS(img, kTag_IMG);
  // The object comes from the application's pool and is returned to the same pool, kept in mp, by
  // hDestr_PJIMG.
  MP *mp = hGethMP_AP(img->ap);
  auto *pj = static_cast<PJIMG *>(IAlloc_MP(mp, static_cast<int32_t>(sizeof(PJIMG)), "hCreatePJIMG", __FILE__,
                                            __LINE__, 0));
  if (!pj) return nullptr;
  *pj = PJIMG{};
  pj->tag = kTag_PJIMG;
  pj->ap = img->ap;
  pj->mp = mp;
  pj->next = img->impl;
  // Both the current and the recorded orientation start as the source's.
  pj->kx = pj->sourceKx = sQueryKX_IMG(img);
  pj->elementType = sElementType_IMG(img, 1);
  pj->sourceColumns = lNX_IMG(img);
  pj->sourceRows = lNY_IMG(img);
  IMG_INFO info{};
  if (sGetInfo_IMG(img, &info) != 0) {
    hDestr_PJIMG(pj);
    return nullptr;
  }
  pj->sourceGeometry = {info.dx, info.dy, info.x0, info.y0, info.rotation};
  // Any non-zero COLORDATA marks values as packed colours; a missing or failing lookup gives 0.
  pj->colourData = ColourData(pj) != 0;
  pj->mmx = bMMX_SYS();
  pj->method = 0;
  // The table is filled before the work vectors, so a vector failure destroys a complete object.
  FillTable(pj);
  if (!(pj->x = WorkVector(pj->ap, kDouble_GS)) || !(pj->y = WorkVector(pj->ap, kDouble_GS)) ||
      !(pj->z = WorkVector(pj->ap, kDouble_GS)) || !(pj->data = WorkVector(pj->ap, pj->elementType))) {
    hDestr_PJIMG(pj);
    return nullptr;
  }
  return pj;
}

int16_t sInitProjectedIMG(PJIMG *pj, IMG *img, double cellX, double cellY, double margin) {
  TRACE_FRAME();
  Checked(pj);
  AssertTag_SYS(img, kTag_IMG);
  AssertCells(cellX, cellY, margin);
  // An empty source (nx or ny of 0) skips grid choice and ends as error 24610.
  const int32_t nx = lNX_IMG(img), ny = lNY_IMG(img);
  IMG_INFO info{};
  RECTPJ_GRID grid{};
  bool chosen = false;
  if (nx > 0 && ny > 0 && sGetInfo_IMG(img, &info) == 0) {
    const RECTPJ_GRID source{info.x0, info.y0, info.dx, info.dy, nx, ny};
    // Margin is a percentage turned into a fraction: 5 gives 0.05, the dummy gives 0.01.
    const double fraction = margin == kDummy ? 0.01 : margin * 0.01;
    chosen = sChooseGrid_RECTPJ(pj->forward, pj->inverse, RECTPJ_GRID_PJIMG, &source, cellX, cellY, fraction, &grid,
                                nullptr) == 0;
  }
  if (!chosen) {
    // 24610 is recorded only when nothing is on the stack, so an underlying error from grid choice
    // is not overlaid.
    if (CheckErr_AP(pj->ap) == 0) RegistErr_AP(pj->ap, 24610, "sInitProjectedIMG");
    return 1;
  }
  // The chosen grid is axis aligned, so rotation is 0.
  pj->outputGeometry = {grid.dx, grid.dy, grid.x0, grid.y0, 0.0};
  pj->nx = grid.nx;
  pj->ny = grid.ny;
  pj->renderFlag = sQueryRender_IMG(img) != 0;
  return 0;
}

// ---------------------------------------------------------------- own slots
IMG_IMPL *hDestr_PJIMG(PJIMG *pj) {
  TRACE_FRAME();
  Checked(pj);
  // Each pointer is tested because creation may stop part way.
  for (VV *vv : {pj->x, pj->y, pj->z, pj->data})
    if (vv) Destr_VV(vv);
  if (pj->forward) Destr_PJ(pj->forward);
  if (pj->inverse) Destr_PJ(pj->inverse);
  if (pj->target) Destr_IPJ(pj->target);
  if (pj->outputPager) Destr_PG(pj->outputPager);
  // The source implementation is returned so the caller can put it back into the handle; the tag
  // is cleared before the memory is freed.
  IMG_IMPL *next = pj->next;
  pj->tag = 0;
  Free_MP(pj->mp, pj);
  return next;
}

int16_t sGetIPJ_PJIMG(PJIMG *pj, IPJ *ipj) {
  Assert_SYS(ipj != nullptr);
  return sCopy_IPJ(ipj, Checked(pj)->target);
}
int16_t sSetIPJ_PJIMG(PJIMG *pj, IPJ *) { return Refuse(Checked(pj), "sSetIPJ_PJIMG"); }

int16_t sGetInfo_PJIMG(PJIMG *pj, IMG_INFO *info) {
  Assert_SYS(info != nullptr);
  const PJIMG_GEOMETRY &g = Checked(pj)->outputGeometry;
  *info = IMG_INFO{g.dx, g.dy, g.x0, g.y0, g.rotation};
  return 0;
}
int16_t sSetInfo_PJIMG(PJIMG *pj, const IMG_INFO *) { return Refuse(Checked(pj), "sSetInfo_PJIMG"); }

// Always 0.0.
double dQueryComp_PJIMG(PJIMG *pj) {
  Checked(pj);
  return 0.0;
}
int16_t sOptKX_PJIMG(PJIMG *pj, int16_t kx) {
  Checked(pj);
  // Only records the orientation; lNV_PJIMG and lNE_PJIMG follow it.
  Assert_SYS(kx == -1 || kx == 1);
  pj->kx = kx;
  return 0;
}
int16_t sQueryKX_PJIMG(PJIMG *pj) { return Checked(pj)->kx; }
int16_t sQueryWrite_PJIMG(PJIMG *pj) {
  Checked(pj);
  return 0;
}
int16_t sQueryWritePG_PJIMG(PJIMG *pj) {
  Checked(pj);
  return 0;
}
// 1 only once the output pager has been made.
int16_t sQueryPG_PJIMG(PJIMG *pj) { return Checked(pj)->outputPager != nullptr; }

int16_t sSetE_PJIMG(PJIMG *pj, int32_t row, int32_t col, const void *) {
  Checked(pj);
  // Indices are asserted against the output grid even though the write is then refused.
  Assert_SYS(col >= 0 && col < pj->nx && row >= 0 && row < pj->ny);
  return Refuse(pj, "sSetE_PJIMG");
}

double dGetZ_PJIMG(PJIMG *pj, double x, double y) {
  TRACE_FRAME();
  Checked(pj);
  double z = 0.0;
  // The inverse transform rewrites x and y in place into the source system before the source's
  // slot 27 reads there.
  if (sConvertXYZ_PJ(pj->inverse, &x, &y, &z) != 0) return kDummy;
  return CallSlot_IMG<27>(pj->next, x, y);
}

int16_t sGetZArray_PJIMG(PJIMG *pj, const double *x, const double *y, double *z, int32_t n) {
  TRACE_FRAME();
  Checked(pj);
  Assert_SYS(n >= 0 && (n == 0 || (x && y && z)));
  // The table gives the caller's positions as read-only: they are
  // converted in copies.
  std::vector<double> sx(x, x + n), sy(y, y + n);
  // z is input to the conversion as well, so it is zeroed first.
  for (int32_t i = 0; i < n; ++i) z[i] = 0.0;
  if (sConvertArrayXYZ_PJ(pj->inverse, sx.data(), sy.data(), z, n) != 0) return 1;
  // Any non-zero source status collapses to 1.
  return CallSlot_IMG<28>(pj->next, static_cast<const double *>(sx.data()), static_cast<const double *>(sy.data()), z,
                          n) != 0;
}

int16_t sGetXY_PJIMG(PJIMG *pj, int32_t col, int32_t row, double *x, double *y) {
  TRACE_FRAME();
  Checked(pj);
  Assert_SYS(x != nullptr && y != nullptr);
  // The position comes from the source's grid (col, row), then the forward transform carries it
  // into the target system.
  if (CallSlot_IMG<29>(pj->next, col, row, x, y) != 0) return 1;
  double z = 0.0;
  return sConvertXYZ_PJ(pj->forward, x, y, &z) != 0;
}

int32_t lNX_PJIMG(PJIMG *pj) { return Checked(pj)->nx; }
int32_t lNY_PJIMG(PJIMG *pj) { return Checked(pj)->ny; }
// With nx = 300, ny = 200: kx = -1 gives 300 vectors of 200 elements, otherwise 200 vectors of
// 300.
int32_t lNV_PJIMG(PJIMG *pj) { return Checked(pj)->kx == -1 ? pj->nx : pj->ny; }
int32_t lNE_PJIMG(PJIMG *pj) { return Checked(pj)->kx == -1 ? pj->ny : pj->nx; }

int16_t sWrite_PJIMG(PJIMG *pj, int32_t, int32_t, int32_t, VV *) { return Refuse(Checked(pj), "sWrite_PJIMG"); }
int16_t sPGToGrid_PJIMG(PJIMG *pj, PG *) { return Refuse(Checked(pj), "sPGToGrid_PJIMG"); }
