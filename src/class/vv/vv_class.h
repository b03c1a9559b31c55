// vv_class: the class face of the typed vector, and decimation.
//
// IVV is the interface that class-based code uses; the implementation class
// vvclass::VV owns one vector handle and forwards every operation to the
// plain function of the vector library, returning its status unchanged
// (0 on success, 1 with the cause on the calling thread's error stack).
#pragma once
#include <cstdint>

#include "zovbase/zovbase.h"

struct VV;

// Thins a vector in place: keeps elements 0, n, 2n, ... and shortens it to
// ceil(length / n).  Any element type, bytes moved unchanged (dummies
// included).  1 with the cursor's or the length's error record on failure;
// a null vector or n < 1 is a fatal assertion.
int16_t sDecimate_VV(VV *vv, int32_t n);

// The operations are declared in their fixed slot order (0 the destructor,
// 1 to 20 the others); code built against this face relies on that order.
class IVV {
public:
  // Creates an owning vector object of an element type code (negative for
  // fixed strings) and length on the process application object; null when
  // the vector cannot be made, with hCreat_VV's error on the stack.
  static IVV *ipCreate(int32_t type, int32_t length);

  // Destroys an object given by pointer; a null pointer does nothing.
  static void Destroy(IVV *object) {
    if (object) object->Destroy();
  }

  virtual ~IVV() = default;                                                        // 0
  // Deletes the object and, while it owns it, its vector.
  virtual void Destroy() = 0;                                                       // 1
  virtual ::VV *hGetVV() = 0;                                                       // 2
  virtual int32_t Len() = 0;                                                        // 3
  virtual int16_t SetLn(int32_t n) = 0;                                             // 4
  virtual int16_t sResample(double x0, double dx, double nx0, double ndx,           // 5
                            int32_t n, int32_t mode) = 0;
  virtual int16_t sRangeDouble(int32_t start, int32_t count, double *minimum,       // 6
                               double *maximum) = 0;
  virtual int16_t GetE(int32_t index, void *out, int32_t unused) = 0;               // 7
  virtual int16_t sGetShort(int32_t index, int16_t *out) = 0;                       // 8
  virtual int16_t sGetLong(int32_t index, int32_t *out) = 0;                        // 9
  virtual int16_t sGetDouble(int32_t index, double *out) = 0;                       // 10
  virtual int16_t sGetRange(int32_t start, int32_t n, void *out, int32_t type) = 0; // 11
  // Stores one element in the vector's own type from the caller's buffer
  // (one element of the vector's element size), the twin of GetE.
  virtual int16_t SetE(int32_t index, const void *in) = 0;                          // 12
  virtual int16_t sSetDouble(int32_t index, double value) = 0;                      // 13
  virtual int16_t sSetLong(int32_t index, int32_t value) = 0;                       // 14
  virtual int16_t sSetShort(int32_t index, int16_t value) = 0;                      // 15
  virtual int16_t sSetRange(int32_t start, int32_t n, const void *in,               // 16
                            int32_t type) = 0;
  virtual int16_t sDecimate(int32_t n) = 0;                                         // 17
  virtual int16_t sMakeMemBased() = 0;                                              // 18
  virtual void *pGetMemory() = 0;                                                   // 19
  // x and y are Double vectors; this object receives the 8-byte pairs.
  virtual int16_t sConvertToF2(IVV *x, IVV *y) = 0;                                 // 20
};

namespace vvclass {

class VV : public IVV, public ZovBase {
public:
  VV(int32_t type, int32_t length);
  ~VV() override;
  VV(const VV &) = delete;
  VV &operator=(const VV &) = delete;

  int16_t iStatus() const { return word_; }

  void Destroy() override;
  ::VV *hGetVV() override;
  int32_t Len() override;
  int16_t SetLn(int32_t n) override;
  int16_t sResample(double x0, double dx, double nx0, double ndx, int32_t n, int32_t mode) override;
  int16_t sRangeDouble(int32_t start, int32_t count, double *minimum, double *maximum) override;
  int16_t GetE(int32_t index, void *out, int32_t unused) override;
  int16_t sGetShort(int32_t index, int16_t *out) override;
  int16_t sGetLong(int32_t index, int32_t *out) override;
  int16_t sGetDouble(int32_t index, double *out) override;
  int16_t sGetRange(int32_t start, int32_t n, void *out, int32_t type) override;
  int16_t SetE(int32_t index, const void *in) override;
  int16_t sSetDouble(int32_t index, double value) override;
  int16_t sSetLong(int32_t index, int32_t value) override;
  int16_t sSetShort(int32_t index, int16_t value) override;
  int16_t sSetRange(int32_t start, int32_t n, const void *in, int32_t type) override;
  int16_t sDecimate(int32_t n) override;
  int16_t sMakeMemBased() override;
  void *pGetMemory() override;
  int16_t sConvertToF2(IVV *x, IVV *y) override;
  // Slot 21, reachable only through the class: one element in the
  // vector's own type.
  virtual int16_t GetE(int32_t index, void *out);

private:
  int16_t owns_;
  ::VV *handle_;
};

}  // namespace vvclass
