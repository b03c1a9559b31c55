// The transform object: one owned transform handle, every operation a
// forward to the transform's conversions or to the projected bounding
// rectangles.
#include "pj/pj_class.h"

#include <cstdint>

#include "ap/ap.h"
#include "pj/clippj.h"
#include "pj/pj.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv_class.h"

namespace {

constexpr ClassId_BF kClassId = {0x3C9E51D2, 0x7A04, 0x4B6F, {0x9D, 0x21, 0x5E, 0xC8, 0x40, 0x17, 0xB3, 0x6A}};

// Every sample whose conversions succeed is accepted.
constexpr double kAnyTolerance = 1e32;

// The report flag of the bounding functions: their own failure records
// are wanted.
constexpr uint8_t kReport = 1;

void DestroyObject(IPJ_ *object) {
  if (object) object->Destroy();
}

IPJ_ *Checked(pjclass::PJ *object) {
  if (object->iStatus() != 0) {
    delete static_cast<IPJ_ *>(object);
    return nullptr;
  }
  return object;
}

// The box of a bounding computation written back into the extents.  An
// extents value is always ordered, so a result that is not (nothing
// converted: minima 1e32, maxima -9e31) leaves the extents unchanged and
// fails, with 21754 when the computation itself reported success.
int16_t Rebuild(::PJ *pj, int16_t status, double minX, double minY, double maxX, double maxY,
                gtl::extents2d &extents) {
  if (!gtl::extents2d::ordered(minX, minY, maxX, maxY)) {
    if (status == 0) RegistErr_AP(pj->ap, 21754, "IPJ_::sProjBoundingRect");
    return 1;
  }
  if (status == 0) extents = gtl::extents2d(minX, minY, maxX, maxY);
  return status;
}

}  // namespace

IPJ_ *IPJ_::ipCreate(IIPJ *input, IIPJ *output) {
  BasicTraceFrame<false> traceFrame_("IPJ_::ipCreate", __FILE__, __LINE__);
  return Checked(new pjclass::PJ(input, output));
}

IPJ_Ptr IPJ_::ipCreate(IIPJPtr input, IIPJPtr output) {
  BasicTraceFrame<false> traceFrame_("IPJ_::ipCreate", __FILE__, __LINE__);
  IPJ_ *object = Checked(new pjclass::PJ(input.get(), output.get()));
  if (!object) return IPJ_Ptr();
  return IPJ_Ptr(object, DestroyObject);
}

namespace pjclass {

// A null projection object stands for the geographic system on the other
// one's datum, as a null handle does for the transform.
PJ::PJ(IIPJ *input, IIPJ *output) : ZovBase("PJ"), handle_(nullptr), classId_(kClassId) {
  ::IPJ *in = input ? input->hGetIPJ() : nullptr;
  ::IPJ *out = output ? output->hGetIPJ() : nullptr;
  handle_ = hCreatFromIPJ_PJ(ap_, in, out);
  if (!handle_) word_ = 1;
}

PJ::~PJ() {
  Assert_SYS(classId_ == kClassId);
  if (handle_) Destr_PJ(handle_);
  handle_ = nullptr;
  classId_ = ClassId_BF{};
}

void PJ::Destroy() { delete this; }

::PJ *PJ::hGetPJ() { return handle_; }

int16_t PJ::sProjBoundingRect(gtl::extents2d &extents) { return sProjBoundingRect(extents, kAnyTolerance); }

int16_t PJ::sProjBoundingRect(double rectangle[4]) {
  return sProjBoundingRect_PJ(handle_, &rectangle[0], &rectangle[1], &rectangle[2], &rectangle[3], kAnyTolerance,
                              kReport);
}

int16_t PJ::sProjBoundingRect(double *minX, double *minY, double *maxX, double *maxY) {
  return sProjBoundingRect_PJ(handle_, minX, minY, maxX, maxY, kAnyTolerance, kReport);
}

int16_t PJ::sProjBoundingRect(gtl::extents2d &extents, double tolerance) {
  double minX = extents.min_x(), minY = extents.min_y(), maxX = extents.max_x(), maxY = extents.max_y();
  const int16_t status = sProjBoundingRect_PJ(handle_, &minX, &minY, &maxX, &maxY, tolerance, kReport);
  return Rebuild(handle_, status, minX, minY, maxX, maxY, extents);
}

int16_t PJ::sProjBoundingRect(double *minX, double *minY, double *maxX, double *maxY, double tolerance) {
  return sProjBoundingRect_PJ(handle_, minX, minY, maxX, maxY, tolerance, kReport);
}

int16_t PJ::sProjBoundingRectRes(gtl::extents2d &extents, double *resolution, double tolerance) {
  double minX = extents.min_x(), minY = extents.min_y(), maxX = extents.max_x(), maxY = extents.max_y();
  const int16_t status =
      sProjBoundingRectRes_PJ(handle_, &minX, &minY, &maxX, &maxY, resolution, tolerance, kReport);
  return Rebuild(handle_, status, minX, minY, maxX, maxY, extents);
}

int16_t PJ::sProjBoundingRectRes(double *minX, double *minY, double *maxX, double *maxY, double *resolution,
                                 double tolerance) {
  return sProjBoundingRectRes_PJ(handle_, minX, minY, maxX, maxY, resolution, tolerance, kReport);
}

int16_t PJ::sConvertVV3(IVV &x, IVV &y, IVV &z) {
  return sConvertVV3_PJ(handle_, x.hGetVV(), y.hGetVV(), z.hGetVV());
}

int16_t PJ::sConvertXYZ(double *x, double *y, double *z) { return sConvertXYZ_PJ(handle_, x, y, z); }

int16_t PJ::sConvertXY(double *x, double *y) { return sConvertXY_PJ(handle_, x, y); }

}  // namespace pjclass
