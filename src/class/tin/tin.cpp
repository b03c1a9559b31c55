// The network object: creation from points, the empty network, queries and
// destruction.
#include <new>

#include "ap/ap.h"
#include "ipj/ipj.h"
#include "mp/mp.h"
#include "ply/ply.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "tin/tin.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vv_clean.h"
#include "vv/vvv.h"

namespace {

constexpr double kDummy = -1.0e32;

// The bare handle: every field null, the range the dummy.
TIN *hCreatTIN(AP *ap) {
  // The handle comes from new rather than the pool, so Destr_TIN ends with delete. Every pointer
  // starts null, which lets Destr_TIN release a half-built network.
  auto *tin = new (std::nothrow) TIN{};
  if (!tin) {
    RegistErr_AP(ap, 12005, "hCreatTIN");
    return nullptr;
  }
  tin->ap = ap;
  // The range stays at the dummy until hCreat_TIN computes it, so a network from hCreatEmpty_TIN
  // keeps the dummy range.
  tin->xmin = tin->ymin = tin->xmax = tin->ymax = kDummy;
  tin->tag = kTag_TIN;
  return tin;
}

bool MakeNodes(TIN *tin) {
  tin->ipj = hCreat_IPJ(tin->ap);
  if (!tin->ipj) return false;
  // The z vector is made even for a network built without z. It then stays empty, which
  // fIsZValued_TIN reads as no z values.
  tin->x = hCreat_VV(tin->ap, kDouble_GS, 0);
  tin->y = hCreat_VV(tin->ap, kDouble_GS, 0);
  tin->z = hCreat_VV(tin->ap, kDouble_GS, 0);
  return tin->x && tin->y && tin->z;
}

// Everything but the nodes: joins, triangles, Voronoi edges, the cursors
// and the boundary.
bool MakeRest(TIN *tin) {
  AP *ap = tin->ap;
  if (!(tin->joins = hCreat_VV(ap, kLong_GS, 0))) return false;
  if (!(tin->joinCounts = hCreat_VV(ap, kLong_GS, 0))) return false;
  if (!(tin->joinStarts = hCreat_VV(ap, kLong_GS, 0))) return false;
  if (!(tin->joinFlags = hCreat_VV(ap, kChar_GS, 0))) return false;
  if (!(tin->triangles = hCreat_VV(ap, static_cast<GS_TYPE>(-24), 0))) return false;
  if (!(tin->voronoi = hCreat_VV(ap, static_cast<GS_TYPE>(-32), 0))) return false;
  // The cursors are made over the node vectors, so MakeNodes must have run first.
  if (!(tin->xCursor = hCreat_VVV(tin->x, 0))) return false;
  if (!(tin->yCursor = hCreat_VVV(tin->y, 0))) return false;
  if (!(tin->zCursor = hCreat_VVV(tin->z, 0))) return false;
  if (!(tin->triangleCursor = hCreat_VVV(tin->triangles, 0))) return false;
  if (!(tin->voronoiCursor = hCreat_VVV(tin->voronoi, 0))) return false;
  return (tin->boundary = hCreat_PLY(ap)) != nullptr;
}

}  // namespace

TIN *hCreat_TIN(AP *ap, VV *x, VV *y, VV *z) {
  TRACE_FRAME();
  Assert_SYS(ap && x && y);
  Assert_SYS(Len_VV(x) == Len_VV(y) && (!z || Len_VV(z) == Len_VV(x)));
  TIN *tin = hCreatTIN(ap);
  if (!tin) return nullptr;
  bool ok = MakeNodes(tin) && Copy_VV(tin->x, x) == 0 && Copy_VV(tin->y, y) == 0;
  // Dummy points are removed from all coordinates together, or from x and y alone when no z is
  // given.
  if (ok && z) ok = Copy_VV(tin->z, z) == 0 && sRemoveDummy3_VV(tin->x, tin->y, tin->z) == 0;
  else if (ok) ok = sRemoveDummy2_VV(tin->x, tin->y) == 0;
  // At least three nodes must remain once dummies are gone. Five points with three dummies leave
  // 2, giving error 25542 with 2 as its parameter.
  if (ok && Len_VV(tin->x) < 3) {
    RegistErr_AP(ap, 25542, "hCreat_TIN");
    SetParmL_AP(ap, "%1", Len_VV(tin->x));
    ok = false;
  }
  // The range is taken only after sCalc_TIN succeeds. Any failed step destroys the partly built
  // network and returns null.
  ok = ok && MakeRest(tin) && sCalc_TIN(tin) == 0 &&
       sRangeXY_TIN(tin, &tin->xmin, &tin->ymin, &tin->xmax, &tin->ymax) == 0;
  if (!ok) {
    Destr_TIN(tin);
    return nullptr;
  }
  return tin;
}

TIN *hCreatEmpty_TIN(AP *ap) {
  TRACE_FRAME();
  TIN *tin = hCreatTIN(ap);
  if (!tin) return nullptr;
  if (!MakeNodes(tin) || !MakeRest(tin)) {
    Destr_TIN(tin);
    return nullptr;
  }
  return tin;
}

void Destr_TIN(TIN *tin) {
  if (!tin) return;
  AssertTag_SYS(tin, kTag_TIN);
  if (tin->stream) Destr_SR(tin->stream);
  if (tin->ipj) Destr_IPJ(tin->ipj);
  // Cursors made over the vectors are destroyed before those vectors.
  for (VVV *cursor : {tin->xCursor, tin->yCursor, tin->zCursor, tin->triangleCursor, tin->voronoiCursor})
    if (cursor) Destr_VVV(cursor);
  for (VV *vv : {tin->x, tin->y, tin->z, tin->joins, tin->joinCounts, tin->joinStarts, tin->joinFlags,
                 tin->triangles, tin->voronoi})
    if (vv) Destr_VV(vv);
  if (tin->boundary) Destr_PLY(tin->boundary);
  tin->tag = 0;
  delete tin;
}

int16_t fIsEmpty_TIN(TIN *tin) {
  AssertTag_SYS(tin, kTag_TIN);
  return Len_VV(tin->x) == 0 ? 1 : 0;
}

int32_t lNodes_TIN(TIN *tin) {
  AssertTag_SYS(tin, kTag_TIN);
  return Len_VV(tin->x);
}

int16_t fIsZValued_TIN(TIN *tin) {
  AssertTag_SYS(tin, kTag_TIN);
  const int32_t n = Len_VV(tin->z);
  // The network counts as z-valued only when z has one value per node; an empty network gives 0
  // here too.
  return n > 0 && n == Len_VV(tin->x) ? 1 : 0;
}

int16_t sRangeXY_TIN(TIN *tin, double *xmin, double *ymin, double *xmax, double *ymax) {
  TRACE_FRAME();
  AssertTag_SYS(tin, kTag_TIN);
  *xmin = *ymin = 1.0e32;
  *xmax = *ymax = -9.0e31;
  // Each range starts from fixed presets before sRangeDouble_VV fills it from the vector. A
  // failure on either axis reports 1.
  if (sRangeDouble_VV(tin->x, 0, -1, xmin, xmax) || sRangeDouble_VV(tin->y, 0, -1, ymin, ymax)) return 1;
  return 0;
}
