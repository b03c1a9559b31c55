// pj_class: the class face of the transform between two coordinate
// systems.
//
// IPJ_ is the interface; the implementation class pjclass::PJ owns one
// transform handle (::PJ) and forwards each operation to the transform's
// conversions or to the projected bounding rectangles (clippj.h), returning
// their status unchanged (0 success, 1 with the cause on the calling
// thread's error stack).  Rectangles are minimum X, minimum Y, maximum X,
// maximum Y, as a gtl::extents2d, an array of four or four addresses.
#pragma once
#include <cstdint>

#include "bf/bf.h"
#include "gtl/extents.h"
#include "gtl/shared_ptr.h"
#include "ipj/ipj_class.h"
#include "zovbase/zovbase.h"

class IVV;
struct PJ;
class IPJ_;

using IPJ_Ptr = gtl::shared_ptr<IPJ_>;

// The operations are declared in their fixed order (1 the destructor, 2 to
// 13 the others); code built against this face relies on that order.
class IPJ_ {
public:
  // The transform from the input system to the output system; null when it
  // cannot be built (the transform's records stay on the error stack).  The
  // systems are copied: they may be released as soon as this returns.
  static IPJ_ *ipCreate(IIPJ *input, IIPJ *output);
  // The same, owned by a shared pointer whose deleter calls Destroy; empty
  // on failure.
  static IPJ_Ptr ipCreate(IIPJPtr input, IIPJPtr output);

  virtual ~IPJ_() = default;                                                                     // 1
  // Deletes the object and its transform.
  virtual void Destroy() = 0;                                                                    // 2
  virtual ::PJ *hGetPJ() = 0;                                                                    // 3
  // The output-system box of the rectangle, with every sample accepted
  // whose conversions succeed; an extents form is left unchanged when the
  // computation fails.
  virtual int16_t sProjBoundingRect(gtl::extents2d &extents) = 0;                                // 4
  virtual int16_t sProjBoundingRect(double rectangle[4]) = 0;                                    // 5
  virtual int16_t sProjBoundingRect(double *minX, double *minY, double *maxX, double *maxY) = 0; // 6
  // The same with a round-trip tolerance in input units.
  virtual int16_t sProjBoundingRect(gtl::extents2d &extents, double tolerance) = 0;              // 7
  virtual int16_t sProjBoundingRect(double *minX, double *minY, double *maxX, double *maxY,      // 8
                                    double tolerance) = 0;
  // The same, and the resolution becomes the projected cell size.
  virtual int16_t sProjBoundingRectRes(gtl::extents2d &extents, double *resolution,              // 9
                                       double tolerance) = 0;
  virtual int16_t sProjBoundingRectRes(double *minX, double *minY, double *maxX, double *maxY,   // 10
                                       double *resolution, double tolerance) = 0;
  // Three Double vectors converted in place.
  virtual int16_t sConvertVV3(IVV &x, IVV &y, IVV &z) = 0;                                       // 11
  virtual int16_t sConvertXYZ(double *x, double *y, double *z) = 0;                              // 12
  virtual int16_t sConvertXY(double *x, double *y) = 0;                                          // 13
};

namespace pjclass {

class PJ : public IPJ_, public ZovBase {
public:
  // The transform between the systems of the two objects; the failure flag
  // (iStatus) is set when it cannot be built.
  PJ(IIPJ *input, IIPJ *output);
  ~PJ() override;
  PJ(const PJ &) = delete;
  PJ &operator=(const PJ &) = delete;

  int16_t iStatus() const { return word_; }

  void Destroy() override;
  ::PJ *hGetPJ() override;
  int16_t sProjBoundingRect(gtl::extents2d &extents) override;
  int16_t sProjBoundingRect(double rectangle[4]) override;
  int16_t sProjBoundingRect(double *minX, double *minY, double *maxX, double *maxY) override;
  int16_t sProjBoundingRect(gtl::extents2d &extents, double tolerance) override;
  int16_t sProjBoundingRect(double *minX, double *minY, double *maxX, double *maxY, double tolerance) override;
  int16_t sProjBoundingRectRes(gtl::extents2d &extents, double *resolution, double tolerance) override;
  int16_t sProjBoundingRectRes(double *minX, double *minY, double *maxX, double *maxY, double *resolution,
                               double tolerance) override;
  int16_t sConvertVV3(IVV &x, IVV &y, IVV &z) override;
  int16_t sConvertXYZ(double *x, double *y, double *z) override;
  int16_t sConvertXY(double *x, double *y) override;

private:
  ::PJ *handle_;
  // The class identifier, tested by the destructor as handles test their
  // tags.
  ClassId_BF classId_;
};

}  // namespace pjclass
