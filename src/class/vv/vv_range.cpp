// Smallest and largest values of a range of a vector, dummies skipped.
#include <cstdint>
#include <cstring>
#include <limits>

#include "gs/gs.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vv_local.h"

namespace {

// Running pair handed to a kernel as its user pointer; sFastProcess_VV calls the kernel once per
// contiguous run, so the minimum and maximum carry over from one block to the next.
template <typename T>
struct Extremes {
  T minimum;
  T maximum;
};

// One kernel per type: the running minimum starts at the largest value that
// is not the dummy, the maximum one above the dummy of a signed integer,
// 0 for an unsigned one and -9.0e31 for reals.  A NaN changes neither.
template <typename T, T kDummy, T kStartMin, T kStartMax>
struct RangeKernel {
  static int16_t Run(void *user, void *run, int32_t n, int32_t, int32_t) {
    auto *e = static_cast<Extremes<T> *>(user);
    const auto *values = static_cast<const T *>(run);
    T lo = e->minimum, hi = e->maximum;
    for (int32_t i = 0; i < n; ++i) {
      T v = values[i];
      if (v == kDummy) continue;
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
    e->minimum = lo;
    e->maximum = hi;
    return 0;
  }
};

// Picks the dummy by the size of Real: the float kernel compares against GS_R4DM, the double
// kernel against GS_R8DM, each in Real's own arithmetic.
template <typename Real, typename Bits>
struct RealRangeKernel {
  static int16_t Run(void *user, void *run, int32_t n, int32_t, int32_t) {
    auto *e = static_cast<Extremes<Real> *>(user);
    const auto *values = static_cast<const Real *>(run);
    const Real dummy = sizeof(Real) == 4 ? static_cast<Real>(GS_R4DM) : static_cast<Real>(GS_R8DM);
    Real lo = e->minimum, hi = e->maximum;
    for (int32_t i = 0; i < n; ++i) {
      Real v = values[i];
      if (v == dummy) continue;
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
    e->minimum = lo;
    e->maximum = hi;
    return 0;
  }
};

// Ranges count elements from start and copies sizeof(T) bytes into each output, so the caller's
// buffers must hold one element of the vector's type.
template <typename T>
int16_t Walk(VV *vv, int32_t start, int32_t count, FASTVV_FUNC kernel, T startMin, T startMax, void *minimum,
             void *maximum, bool *found) {
  Extremes<T> e{startMin, startMax};
  // On a failed walk the outputs are left as they were; sRange_VV has already set them to dummies.
  if (sFastProcess_VV(vv, &e, kernel, start, count, 0) != 0) return 1;
  *found = e.minimum != startMin;
  std::memcpy(minimum, &e.minimum, sizeof(T));
  std::memcpy(maximum, &e.maximum, sizeof(T));
  return 0;
}

// Ranges a numeric vector; found is false when no valid element was seen.
int16_t RangeOf(VV *vv, int32_t start, int32_t count, void *minimum, void *maximum, bool *found) {
  // Each numeric type code gets the kernel and start values of its own C type; other types stop at
  // the assertion.
  switch (vv->type) {
    case kChar_GS:
      return Walk<int8_t>(vv, start, count, RangeKernel<int8_t, GS_S1DM, GS_S1MX, GS_S1MN>::Run, GS_S1MX, GS_S1MN,
                          minimum, maximum, found);
    case kUShort_GS:
      return Walk<uint16_t>(vv, start, count, RangeKernel<uint16_t, GS_U2DM, GS_U2MX, 0>::Run, GS_U2MX, 0, minimum,
                            maximum, found);
    case kShort_GS:
      return Walk<int16_t>(vv, start, count, RangeKernel<int16_t, GS_S2DM, GS_S2MX, GS_S2MN>::Run, GS_S2MX, GS_S2MN,
                           minimum, maximum, found);
    case kLong_GS:
      return Walk<int32_t>(vv, start, count, RangeKernel<int32_t, GS_S4DM, GS_S4MX, GS_S4MN>::Run, GS_S4MX, GS_S4MN,
                           minimum, maximum, found);
    case kFloat_GS:
      return Walk<float>(vv, start, count, RealRangeKernel<float, uint32_t>::Run, GS_R4MX, GS_R4MN, minimum, maximum,
                         found);
    case kDouble_GS:
      return Walk<double>(vv, start, count, RealRangeKernel<double, uint64_t>::Run, GS_R8MX, GS_R8MN, minimum,
                          maximum, found);
    case kUChar_GS:
      return Walk<uint8_t>(vv, start, count, RangeKernel<uint8_t, GS_U1DM, GS_U1MX, 0>::Run, GS_U1MX, 0, minimum,
                           maximum, found);
    case kULong_GS:
      return Walk<uint32_t>(vv, start, count, RangeKernel<uint32_t, GS_U4DM, GS_U4MX, 0>::Run, GS_U4MX, 0, minimum,
                            maximum, found);
    case kXLong_GS:
      return Walk<int64_t>(vv, start, count, RangeKernel<int64_t, GS_S8DM, GS_S8MX, GS_S8MN>::Run, GS_S8MX, GS_S8MN,
                           minimum, maximum, found);
    case kUXLong_GS:
      return Walk<uint64_t>(vv, start, count, RangeKernel<uint64_t, GS_U8DM, GS_U8MX, 0>::Run, GS_U8MX, 0, minimum,
                            maximum, found);
    default: Assert_SYS(false); return 1;
  }
}

}  // namespace

// Outputs are set to dummies first (zero bytes for non-numeric types), so every early return
// leaves a defined answer. A negative count means up to the end.
int16_t sRange_VV(VV *vv, int32_t start, int32_t count, void *minimum, void *maximum) {
  TRACE_FRAME();
  Assert_SYS(vv != nullptr && minimum != nullptr && maximum != nullptr && start >= 0);
  AssertVV(vv);
  GS_TYPE type = vv->type;
  auto writeDummies = [&] {
    if (type >= 0 && type <= 9) {
      Dummy_GS(minimum, type);
      Dummy_GS(maximum, type);
    } else {
      std::memset(minimum, 0, static_cast<size_t>(vv->elementSize));
      std::memset(maximum, 0, static_cast<size_t>(vv->elementSize));
    }
  };
  writeDummies();
  if (count < 0) count = vv->length;
  if (start >= vv->length) return 0;
  VV *work = vv;
  double low = GS_R8DM, high = GS_R8DM;
  void *lowOut = minimum, *highOut = maximum;
  // String vectors are copied into a Double vector and ranged there; the results land in low and
  // high and are converted back to the string type only when a value was found.
  if (type < 0) {
    // Strings are ranged as the numbers they hold.
    work = hCreat_VV(vv->ap, kDouble_GS, 0);
    if (!work) return 1;
    if (Copy_VV(work, vv) != 0) {
      Destr_VV(work);
      return 1;
    }
    lowOut = &low;
    highOut = &high;
  }
  // The sum is taken in 64 bits so a large count cannot overflow; e.g. length 10, start 4, count
  // 100 gives count 6.
  if (int64_t{start} + count > work->length) count = work->length - start;
  bool found = false;
  // A count of zero or less skips the walk, leaving found false and the outputs dummies.
  int16_t status = count > 0 ? RangeOf(work, start, count, lowOut, highOut, &found) : 0;
  if (status == 0 && found && type < 0) {
    ConvertSimpleGS(&low, minimum, kDouble_GS, type);
    ConvertSimpleGS(&high, maximum, kDouble_GS, type);
  } else if (status == 0 && !found) {
    writeDummies();
  }
  // Only the temporary Double copy is destroyed, never the caller's vector.
  if (work != vv) Destr_VV(work);
  return status;
}

int16_t sRangeDouble_VV(VV *vv, int32_t start, int32_t count, double *minimum, double *maximum) {
  TRACE_FRAME();
  Assert_SYS(vv != nullptr && minimum != nullptr && maximum != nullptr);
  AssertVV(vv);
  Assert_SYS(vv->elementSize <= kBlockBytes_VV);
  // Byte buffers of one block size with 16-byte alignment so sRange_VV can store any element type
  // in them and dConvert_GS can read it back.
  alignas(16) unsigned char low[kBlockBytes_VV], high[kBlockBytes_VV];
  int16_t status = sRange_VV(vv, start, count, low, high);
  // The outputs are changed only on success; on failure the caller's doubles stay untouched.
  if (status == 0) {
    *minimum = dConvert_GS(low, vv->type);
    *maximum = dConvert_GS(high, vv->type);
  }
  return status;
}
