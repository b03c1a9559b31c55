// Rectangles between the oriented coordinates of a system with a view
// orientation and the same system without it, through the projection
// transform to a copy whose orientation is removed.
#include <algorithm>

#include "ap/ap.h"
#include "ipj/ipj.h"
#include "ipj/ipj_local.h"
#include "pj/clippj.h"
#include "pj/pj.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

// The system without its orientation, or null.
IPJ *Unoriented(IPJ *ipj) {
  IPJ *copy = hCreat_IPJ(ipj->ap);
  if (!copy) return nullptr;
  if (sCopy_IPJ(copy, ipj) != 0) {
    Destr_IPJ(copy);
    return nullptr;
  }
  sClearOrientWarp_IPJ(copy);
  return copy;
}

// The rectangle {xmin, ymin, xmax, ymax} through the transform as a flat
// box; 1 when the bounding volume fails.
int16_t Project(PJ *pj, const double rect[4], double out[4]) {
  double box[6] = {rect[0], rect[1], 0.0, rect[2], rect[3], 0.0};
  if (sProjBoundingVolume_PJ(pj, box) != 0) return 1;
  out[0] = box[0];
  out[1] = box[1];
  out[2] = box[3];
  out[3] = box[4];
  return 0;
}

}  // namespace

int16_t sOrientationTo2D_IPJ(IPJ *ipj, double rect[4]) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  Assert_SYS(rect != nullptr);
  IPJ *plain = Unoriented(ipj);
  if (!plain) return 1;
  int16_t status = 1;
  if (PJ *pj = hCreatFromIPJ_PJ(ipj->ap, ipj, plain)) {
    double out[4];
    if (Project(pj, rect, out) == 0) {
      for (int i = 0; i < 4; ++i) rect[i] = out[i];
      status = 0;
    }
    Destr_PJ(pj);
  }
  Destr_IPJ(plain);
  return status;
}

int16_t s2DToOrientation_IPJ(IPJ *ipj, double rect[4], const double extent[4]) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  Assert_SYS(rect != nullptr && extent != nullptr);
  IPJ *plain = Unoriented(ipj);
  if (!plain) return 1;
  int16_t status = 1;
  double box[4];
  PJ *there = hCreatFromIPJ_PJ(ipj->ap, ipj, plain);
  if (there && Project(there, extent, box) == 0) {
    if (box[2] < rect[0] || box[3] < rect[1] || rect[2] < box[0] || rect[3] < box[1]) {
      // No overlap: the empty rectangle.
      rect[0] = rect[1] = 1e32;
      rect[2] = rect[3] = -9e31;
      status = 0;
    } else {
      double common[4] = {std::max(box[0], rect[0]), std::max(box[1], rect[1]), std::min(box[2], rect[2]),
                          std::min(box[3], rect[3])};
      Destr_PJ(there);
      there = nullptr;
      if (PJ *back = hCreatFromIPJ_PJ(ipj->ap, plain, ipj)) {
        double out[4];
        if (Project(back, common, out) == 0) {
          for (int i = 0; i < 4; ++i) rect[i] = out[i];
          status = 0;
        }
        Destr_PJ(back);
      }
    }
  }
  if (there) Destr_PJ(there);
  Destr_IPJ(plain);
  return status;
}
