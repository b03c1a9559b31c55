// Fills, dummies, validation of reals and the linear transform: each walks
// the blocks of its range once.
#include <cstdint>
#include <cstring>

#include "gs/gs.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vv_local.h"

namespace {

struct Pattern {
  const unsigned char *bytes;
  int32_t elementSize;
};

// Copies a run's worth of the ready-made pattern (a run never exceeds one
// block, so the pattern always suffices).
int16_t sMemFillVV(void *user, void *run, int32_t n, int32_t, int32_t) {
  const auto *pattern = static_cast<const Pattern *>(user);
  // The source must hold n elements of elementSize bytes; sFillN_VV builds it a whole block long.
  std::memcpy(run, pattern->bytes, static_cast<size_t>(n) * pattern->elementSize);
  return 0;
}

int16_t sZeroVV(void *user, void *run, int32_t n, int32_t, int32_t) {
  // user points at the element size in bytes.
  std::memset(run, 0, static_cast<size_t>(n) * *static_cast<const int32_t *>(user));
  return 0;
}

// Validity by the value's bits: infinities and NaNs, denormals, and values
// outside -9.0e31..1.0e32 other than the dummy itself become the dummy.
template <typename Real, typename Bits, int kMantissaBits, int kExponentBits>
inline void ValidateOne(Real &value, Real dummy, Real lowest, Real highest) {
  Bits bits;
  std::memcpy(&bits, &value, sizeof bits);
  // For a float this sets the 8 exponent bits above the 23 mantissa bits; an all-ones exponent is
  // an infinity or a NaN.
  constexpr Bits exponentMask = ((Bits{1} << kExponentBits) - 1) << kMantissaBits;
  Bits exponent = bits & exponentMask;
  if (exponent == exponentMask) {
    value = dummy;
  } else if (exponent == 0) {
    // Shifting left by one drops the sign bit, so any remaining bit is a mantissa bit under a zero
    // exponent.
    if ((bits << 1) != 0) value = dummy;  // a denormal; +0 and -0 stay
  } else if (value != dummy && (value < lowest || value > highest)) {
    value = dummy;
  }
}

int16_t sValidateFloatVV(void *, void *run, int32_t n, int32_t, int32_t) {
  auto *values = static_cast<float *>(run);
  for (int32_t i = 0; i < n; ++i) ValidateOne<float, uint32_t, 23, 8>(values[i], GS_R4DM, GS_R4MN, GS_R4MX);
  return 0;
}

int16_t sValidateDoubleVV(void *, void *run, int32_t n, int32_t, int32_t) {
  auto *values = static_cast<double *>(run);
  for (int32_t i = 0; i < n; ++i) ValidateOne<double, uint64_t, 52, 11>(values[i], GS_R8DM, GS_R8MN, GS_R8MX);
  return 0;
}

struct Transform {
  double base;
  double multiplier;
};

int16_t sTranslateVV(void *user, void *run, int32_t n, int32_t, int32_t) {
  const auto *t = static_cast<const Transform *>(user);
  auto *values = static_cast<double *>(run);
  for (int32_t i = 0; i < n; ++i)
    if (values[i] != GS_R8DM) values[i] = (values[i] + t->base) * t->multiplier;
  return 0;
}

}  // namespace

// Elements that a longer length brings in hold whatever their blocks held
// before; those the caller will not write are cleared.
int16_t sGrowZeroed_VV(VV *vv, int32_t length, int32_t keepFrom) {
  int32_t old = vv->length;
  if (SetLn_VV(vv, length) != 0) return 1;
  // Only [old, min(keepFrom, length)) is zeroed: old 5, length 10 and keepFrom 8 clear elements
  // 5..7.
  int32_t end = keepFrom < length ? keepFrom : length;
  if (end <= old) return 0;
  int32_t size = vv->elementSize;
  return sFastProcess_VV(vv, &size, sZeroVV, old, end - old, 1);
}

int16_t sFillN_VV(VV *vv, int32_t start, int32_t count, const void *value) {
  TRACE_FRAME();
  AssertVV(vv);
  Assert_SYS(value != nullptr && start >= 0);
  // An empty vector with count -1 has nothing to fill and is not grown.
  if (count == 0 || (count == -1 && vv->length == 0)) return 0;
  // A start past the end grows the vector to start + 1 and zeroes the elements below start; with
  // length 3, start 5 and count -1, elements 3..4 become 0 and count becomes 1.
  if (start >= vv->length && sGrowZeroed_VV(vv, start + 1, start) != 0) return 1;
  if (count < 0) count = vv->length - start;
  if (count <= 0) return 0;
  Assert_SYS(int64_t{start} + count <= 0x7FFFFFFF);
  // Growth zeroes only the elements below start, because those from start on are about to be
  // filled.
  if (start + count > vv->length && sGrowZeroed_VV(vv, start + count, start) != 0) return 1;
  alignas(16) unsigned char block[kBlockBytes_VV];
  int32_t size = vv->elementSize;
  // The value is repeated across a whole block so that every run, which never spans more than one
  // block, can copy from its beginning.
  for (int32_t k = 0; k < vv->perBlock; ++k) std::memcpy(block + static_cast<size_t>(k) * size, value, size);
  Pattern pattern{block, size};
  return sFastProcess_VV(vv, &pattern, sMemFillVV, start, count, 1);
}

int16_t Fill_VV(VV *vv, int32_t n, const void *value) {
  TRACE_FRAME();
  Assert_SYS(vv != nullptr && value != nullptr);
  AssertVV(vv);
  if (n < 0) {
    // A negative n fills the current length without resizing.
    n = vv->length;
  } else if (SetLn_VV(vv, n) != 0) {
    return 1;
  }
  return sFillN_VV(vv, 0, n, value);
}

int16_t sDummyN_VV(VV *vv, int32_t start, int32_t count) {
  TRACE_FRAME();
  AssertVV(vv);
  Assert_SYS(count >= 0 && start >= 0);
  if (count == 0) return 0;
  alignas(16) unsigned char dummy[kBlockBytes_VV];
  // Strings and records: an element of zero bytes.
  if (vv->type >= 0 && vv->type <= 9) Dummy_GS(dummy, vv->type);
  else std::memset(dummy, 0, static_cast<size_t>(vv->elementSize));
  return sFillN_VV(vv, start, count, dummy);
}

int16_t sDummy_VV(VV *vv, int32_t n) {
  TRACE_FRAME();
  AssertVV(vv);
  Assert_SYS(n >= -1);
  // n of -1 keeps the current length.
  if (n == -1) n = vv->length;
  if (SetLn_VV(vv, n) != 0) return 1;
  return sDummyN_VV(vv, 0, n);
}

int16_t sValidate_VV(VV *vv, int32_t start, int32_t count) {
  TRACE_FRAME();
  AssertVV(vv);
  Assert_SYS(start >= 0);
  // A start at or past the end validates nothing and succeeds.
  if (start >= vv->length) return 0;
  if (count == -1) count = vv->length - start;
  FASTVV_FUNC kernel = nullptr;
  if (vv->type == kFloat_GS) kernel = sValidateFloatVV;
  else if (vv->type == kDouble_GS) kernel = sValidateDoubleVV;
  else return 0;
  return sFastProcess_VV(vv, nullptr, kernel, start, count, 1);
}

int16_t sTrans_VV(VV *vv, double base, double multiplier) {
  TRACE_FRAME();
  AssertVV(vv);
  Transform transform{base, multiplier};
  if (vv->type == kDouble_GS) {
    if (vv->length == 0) return 0;
    return sFastProcess_VV(vv, &transform, sTranslateVV, 0, vv->length, 1);
  }
  // A non-Double vector is transformed in a Double copy and copied back; the copy is destroyed
  // whether or not each step succeeded.
  VV *work = hCreat_VV(vv->ap, kDouble_GS, 0);
  if (!work) return 1;
  int16_t status = Copy_VV(work, vv);
  if (status == 0 && work->length > 0) status = sFastProcess_VV(work, &transform, sTranslateVV, 0, work->length, 1);
  if (status == 0) status = Copy_VV(vv, work);
  Destr_VV(work);
  return status;
}
