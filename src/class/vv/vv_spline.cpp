// Interpolation of a function given by data vectors at equally spaced
// positions: checks the data, works on Double copies where needed and
// hands the evaluation to one of the kernels.
#include <cmath>
#include <cstdint>

#include "ap/ap.h"
#include "gs/gs.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vv_interp.h"
#include "vv/vv_local.h"
#include "vv/vv_kernel.h"
#include "vv/vvv.h"

namespace {

using KernelVV = int16_t (*)(VVV *, VVV *, VVV *, int32_t, double, double, double, double);

KernelVV Kernel(int32_t method) {
  switch (method) {
    case kSplineLinear_VV: return sLinearVV;
    case kSplineCubic_VV: return sCubicVV;
    case kSplineAkima_VV: return sAkimaVV;
    case kSplineNearest_VV: return sNearestVV;
    default: AssertFailed_SYS(__FILE__, __LINE__);
  }
}

// The vector itself when it is Double, else a Double copy of it (null with
// the cause on the error stack).
VV *DoubleOf(AP *ap, VV *vv, bool copy) {
  if (sEType_VV(vv) == kDouble_GS) return vv;
  VV *work = hCreat_VV(ap, kDouble_GS, 0);
  if (!work) return nullptr;
  if (copy && Copy_VV(work, vv) != 0) {
    Destr_VV(work);
    return nullptr;
  }
  return work;
}

}  // namespace

int16_t sSpline_VV(VV *x, VV *y, VV *out, int32_t n, double x0, double dx, double gap, double ext,
                   int32_t method) {
  TRACE_FRAME();
  AssertVV(x);
  AssertVV(y);
  AssertVV(out);
  Assert_SYS(Len_VV(x) == Len_VV(y) && n >= 0 && method != GS_S4DM);
  Assert_SYS(sEType_VV(x) >= 0 && sEType_VV(y) >= 0 && sEType_VV(out) >= 0);
  if (Len_VV(x) == 0) return sDummy_VV(out, n);
  AP *ap = hGethAP_VV(x);
  // The kernels only move forward through the data.
  if (!(dx > 0) || !std::isfinite(dx)) {
    RegistErr_AP(ap, 20335, "sSpline_VV");
    SetParmR_AP(ap, "%1", dx);
    return 1;
  }

  VV *xd = DoubleOf(ap, x, true);
  VV *yd = xd ? DoubleOf(ap, y, true) : nullptr;
  // An output that is also an input is written through a temporary, so
  // that the kernel never reads what it has just written.
  VV *od = nullptr;
  if (yd) od = out == x || out == y ? hCreat_VV(ap, kDouble_GS, 0) : DoubleOf(ap, out, false);
  int16_t status = od ? 0 : 1;
  bool ran = false;
  if (status == 0) {
    if (lFindDum_VV(xd, 0, -1, 0, 0) >= 0 || lFindDum_VV(yd, 0, -1, 0, 0) >= 0) {
      RegistErr_AP(ap, 20333, "sSpline_VV");
      status = 1;
    }
  }
  if (status == 0 && Len_VV(xd) > 1) {
    int32_t order = 0;
    int16_t repeat = 0;
    status = Order_VV(xd, &order, &repeat);
    if (status == 0 && (order != kOrderIncreasing_VV || repeat != 0)) {
      RegistErr_AP(ap, 20332, "sSpline_VV");
      status = 1;
    }
  }
  VVV *xc = nullptr, *yc = nullptr, *oc = nullptr;
  if (status == 0 && SetLn_VV(od, n) != 0) status = 1;
  if (status == 0 && (!(xc = hCreat_VVV(xd, 0)) || !(yc = hCreat_VVV(yd, 0)) || !(oc = hCreat_VVV(od, 1))))
    status = 1;
  if (status == 0) {
    status = Kernel(method)(xc, yc, oc, n, x0, dx, gap, ext);
    ran = true;
  }
  if (oc) Destr_VVV(oc);
  if (yc) Destr_VVV(yc);
  if (xc) Destr_VVV(xc);
  if (od && od != out) {
    // A temporary output reaches the caller only when the kernel wrote it.
    if (ran && Copy_VV(out, od) != 0) status = 1;
    Destr_VV(od);
  }
  if (yd && yd != y) Destr_VV(yd);
  if (xd && xd != x) Destr_VV(xd);
  return status;
}
