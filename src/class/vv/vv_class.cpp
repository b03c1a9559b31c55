// The vector object: one owned vector handle, every operation a forward.
#include "vv/vv_class.h"

#include <cstdint>
#include <climits>

#include "ap/ap.h"
#include "gs/gs.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vv_clean.h"

// The object is deleted through its IVV base, and null is returned, when its status is non-zero
// after construction.
IVV *IVV::ipCreate(int32_t type, int32_t length) {
  BasicTraceFrame<false> traceFrame_("IVV::ipCreate", __FILE__, __LINE__);
  auto *object = new vvclass::VV(type, length);
  if (object->iStatus() != 0) {
    delete static_cast<IVV *>(object);
    return nullptr;
  }
  return object;
}

namespace vvclass {

// owns_ starts at 1, so the destructor destroys the handle this constructor creates.
VV::VV(int32_t type, int32_t length) : ZovBase("VV"), owns_(1), handle_(nullptr) {
  // A code outside the 16-bit range is no type; it is passed on as one that
  // the vector library refuses with its own record.
  const GS_TYPE code = type < INT16_MIN || type > INT16_MAX ? INT16_MAX : static_cast<GS_TYPE>(type);
  handle_ = hCreat_VV(ap_, code, length);
  // A null handle marks the object failed; the vector library's own error record stays on the
  // error stack.
  if (!handle_) word_ = 1;
}

// Only a non-null handle that this object owns is destroyed.
VV::~VV() {
  if (handle_ && owns_) Destr_VV(handle_);
}

// The object deletes itself, so the caller's pointer is dangling afterwards.
void VV::Destroy() { delete this; }

::VV *VV::hGetVV() { return handle_; }

int32_t VV::Len() { return Len_VV(handle_); }

int16_t VV::SetLn(int32_t n) { return SetLn_VV(handle_, n); }

int16_t VV::sResample(double x0, double dx, double x0New, double dxNew, int32_t n, int32_t mode) {
  // Modes other than 0 and 1 do not fit the 16-bit mode; they are passed
  // on as one the resampler refuses.
  const int16_t code = mode < INT16_MIN || mode > INT16_MAX ? INT16_MAX : static_cast<int16_t>(mode);
  return sResample_VV(handle_, x0, dx, x0New, dxNew, n, code);
}

int16_t VV::sRangeDouble(int32_t start, int32_t count, double *minimum, double *maximum) {
  return sRangeDouble_VV(handle_, start, count, minimum, maximum);
}

// The third argument is ignored; this behaves exactly like the two-argument GetE below.
int16_t VV::GetE(int32_t index, void *out, int32_t) { return GetE_VV(handle_, index, out); }

// Getr_VV reads one element converted to Short, whatever the vector's own type.
int16_t VV::sGetShort(int32_t index, int16_t *out) { return Getr_VV(handle_, index, 1, out, kShort_GS); }

int16_t VV::sGetLong(int32_t index, int32_t *out) { return Getr_VV(handle_, index, 1, out, kLong_GS); }

int16_t VV::sGetDouble(int32_t index, double *out) { return Getr_VV(handle_, index, 1, out, kDouble_GS); }

int16_t VV::sGetRange(int32_t start, int32_t n, void *out, int32_t type) {
  return Getr_VV(handle_, start, n, out, static_cast<GS_TYPE>(type));
}

// Unlike the typed setters, this grows the vector block by block until index fits.
int16_t VV::SetE(int32_t index, const void *in) { return SetE_VV(handle_, index, in); }

// Setr_VV converts from Double to the vector's type but never grows the allocation; an index past
// the allocated room fails with 20312.
int16_t VV::sSetDouble(int32_t index, double value) { return Setr_VV(handle_, index, 1, &value, kDouble_GS); }

int16_t VV::sSetLong(int32_t index, int32_t value) { return Setr_VV(handle_, index, 1, &value, kLong_GS); }

int16_t VV::sSetShort(int32_t index, int16_t value) { return Setr_VV(handle_, index, 1, &value, kShort_GS); }

int16_t VV::sSetRange(int32_t start, int32_t n, const void *in, int32_t type) {
  return Setr_VV(handle_, start, n, in, static_cast<GS_TYPE>(type));
}

int16_t VV::sDecimate(int32_t n) { return sDecimate_VV(handle_, n); }

int16_t VV::sMakeMemBased() { return sMakeMemBased_VV(handle_); }

void *VV::pGetMemory() { return pGetMemory_VV(handle_); }

// This vector receives the float pairs and must have type -8; x and y must be Double vectors.
int16_t VV::sConvertToF2(IVV *x, IVV *y) { return sConvertToF2_VV(x->hGetVV(), y->hGetVV(), handle_); }

int16_t VV::GetE(int32_t index, void *out) { return GetE_VV(handle_, index, out); }

}  // namespace vvclass
