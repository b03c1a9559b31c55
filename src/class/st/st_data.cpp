// Typed bulk accumulation: one kernel per element type counts the type's
// dummies and accumulates every other element as a double.  The kernels
// work on a local copy of the accumulator and store it back at the end.
#include <cmath>
#include <cstring>
#include <limits>

#include "gs/gs_convert.h"
#include "gs/gs_typed.h"
#include "st/st.h"
#include "st/st_accum.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"

namespace {

using Kernel = int16_t (*)(ST *st, const void *elements, int32_t n, int32_t first, GS_TYPE type);

// Element types and how each is read: the type's own dummy, and what else
// counts as a dummy (NaN and the infinities of the floating types).
template <typename T>
struct Reading {
  static bool Invalid(T) { return false; }
};
template <>
struct Reading<float> {
  static bool Invalid(float v) { return !std::isfinite(v); }
};
template <>
struct Reading<double> {
  static bool Invalid(double v) { return !std::isfinite(v); }
};
// What a line's validation makes a dummy, besides the dummy itself: NaN,
// the infinities, denormals and values outside the type's valid range (the
// test is written so that NaN fails it).  A line accumulated with these
// rules counts what its validated copy would, without the pass that
// rewrites it.
template <typename T>
struct Validated : Reading<T> {};
template <>
struct Validated<float> {
  static bool Invalid(float v) {
    return !(v >= GS_R4MN && v <= GS_R4MX) || (v != 0.0f && std::fabs(v) < std::numeric_limits<float>::min());
  }
};
template <>
struct Validated<double> {
  static bool Invalid(double v) {
    return !(v >= GS_R8MN && v <= GS_R8MX) || (v != 0.0 && std::fabs(v) < std::numeric_limits<double>::min());
  }
};
// The logarithms of the positive values summed as the logarithm of their
// product: each value's binary exponent is added up and its mantissa (1 to
// 2) multiplied in, the product brought back into range every 512 factors.
// One logarithm per run instead of one per value.
struct LogProduct {
  double product = 1.0;
  int64_t exponent = 0;
  int32_t factors = 0;
  double logs = 0;  // values whose exponent field is 0 (subnormal) go here
  void Add(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, 8);
    const int32_t field = static_cast<int32_t>(bits >> 52) & 0x7FF;
    if (field == 0) {
      logs += std::log(x);
      return;
    }
    exponent += field - 1023;
    bits = (bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull;
    double mantissa;
    std::memcpy(&mantissa, &bits, 8);
    product *= mantissa;
    if (++factors == 512) Normalise();
  }
  void Normalise() {
    int e = 0;
    product = std::frexp(product, &e);
    exponent += e;
    factors = 0;
  }
  double Sum() const { return logs + std::log(product) + static_cast<double>(exponent) * 0.69314718055994530942; }
};

// One run: the fields live in locals, the smallest positive value and the
// logarithms are merged into the accumulator at the end.  With countDummies
// false the type's own dummy is passed over uncounted (an empty grid cell).
template <typename T, bool countDummies = true, template <typename> class Rules = Reading>
int16_t sDataTypedST(ST *st, const void *elements, int32_t n, int32_t, GS_TYPE) {
  Assert_SYS(st != nullptr && elements != nullptr);
  if (n < 1) return 0;
  if (st->counts) Assert_SYS(st->binWidth > 0);
  ST s = *st;
  LogProduct logs;
  double minPositive = std::numeric_limits<double>::infinity();
  const int64_t positivesBefore = s.positives;
  // The reciprocal width serves only while it is a normal number.
  const double inverse = s.counts ? 1.0 / s.binWidth : 0.0;
  const bool byInverse = std::isnormal(inverse);
  const auto *p = static_cast<const unsigned char *>(elements);
  for (int32_t i = 0; i < n; ++i) {
    T v;
    std::memcpy(&v, p + static_cast<size_t>(i) * sizeof(T), sizeof(T));
    if (v == typed::Traits<T>::dummy) {
      if (countDummies) ++s.dummies;
      continue;
    }
    if (Rules<T>::Invalid(v)) {
      ++s.dummies;
      continue;
    }
    const double x = static_cast<double>(v);
    st_detail::AddSums(s, x, [&](double v) {
      return byInverse ? st_detail::BinByInverse(s, v, inverse) : st_detail::Bin(s, v);
    });
    if (x > 0) {
      ++s.positives;
      logs.Add(x);
      minPositive = x < minPositive ? x : minPositive;
    }
    s.zeros += x == 0;
    ++s.items;
  }
  if (s.positives > positivesBefore) {
    s.logSum += logs.Sum();
    s.minPositive = positivesBefore == 0 || minPositive < s.minPositive ? minPositive : s.minPositive;
  }
  *st = s;
  return 0;
}

// Text fields and codes above 9: each element converted; what does not
// convert to a number is a dummy.
int16_t sDataAnyST(ST *st, const void *elements, int32_t n, int32_t, GS_TYPE type) {
  Assert_SYS(st != nullptr && elements != nullptr);
  if (n < 1) return 0;
  if (st->counts) Assert_SYS(st->binWidth > 0);
  const int32_t size = lElementSize_GS(type);
  const auto *p = static_cast<const unsigned char *>(elements);
  for (int32_t i = 0; i < n; ++i) {
    const double x = dConvert_GS(p + static_cast<size_t>(i) * static_cast<size_t>(size), type);
    if (st_detail::IsDummy(x))
      ++st->dummies;
    else
      st_detail::Add(*st, x);
  }
  return 0;
}

constexpr Kernel kKernels[10] = {
    sDataTypedST<int8_t>, sDataTypedST<uint16_t>, sDataTypedST<int16_t>, sDataTypedST<int32_t>,
    sDataTypedST<float>,  sDataTypedST<double>,   sDataTypedST<uint8_t>, sDataTypedST<uint32_t>,
    sDataTypedST<int64_t>, sDataTypedST<uint64_t>};

Kernel KernelOf(GS_TYPE type) { return type >= 0 && type <= 9 ? kKernels[type] : sDataAnyST; }

// The kernels of a line not yet validated: only the real types differ.
Kernel ValidatingKernelOf(GS_TYPE type) {
  if (type == kFloat_GS) return sDataTypedST<float, true, Validated>;
  if (type == kDouble_GS) return sDataTypedST<double, true, Validated>;
  return KernelOf(type);
}

constexpr Kernel kCellKernels[10] = {
    sDataTypedST<int8_t, false>,  sDataTypedST<uint16_t, false>, sDataTypedST<int16_t, false>,
    sDataTypedST<int32_t, false>, sDataTypedST<float, false>,    sDataTypedST<double, false>,
    sDataTypedST<uint8_t, false>, sDataTypedST<uint32_t, false>, sDataTypedST<int64_t, false>,
    sDataTypedST<uint64_t, false>};

// Cells one by one, for an accumulator that keeps its values.
template <typename T>
int16_t sKeepCellsST(ST *st, const void *elements, int32_t n) {
  const auto *p = static_cast<const unsigned char *>(elements);
  for (int32_t i = 0; i < n; ++i) {
    T v;
    std::memcpy(&v, p + static_cast<size_t>(i) * sizeof(T), sizeof(T));
    if (v == typed::Traits<T>::dummy) continue;
    if (sData_ST(st, static_cast<double>(v)) != 0) return 1;
  }
  return 0;
}

using KeepKernel = int16_t (*)(ST *st, const void *elements, int32_t n);
constexpr KeepKernel kKeepKernels[10] = {
    sKeepCellsST<int8_t>,  sKeepCellsST<uint16_t>, sKeepCellsST<int16_t>, sKeepCellsST<int32_t>,
    sKeepCellsST<float>,   sKeepCellsST<double>,   sKeepCellsST<uint8_t>, sKeepCellsST<uint32_t>,
    sKeepCellsST<int64_t>, sKeepCellsST<uint64_t>};

// The vector walker hands runs to the kernel of the walk's type.
struct Walk {
  ST *st;
  Kernel kernel;
};

int16_t Run(void *user, void *run, int32_t n, int32_t first, int32_t type) {
  auto *walk = static_cast<Walk *>(user);
  return walk->kernel(walk->st, run, n, first, static_cast<GS_TYPE>(type));
}

}  // namespace

int16_t sDataArray_ST(ST *st, GS_TYPE type, const void *elements, int32_t count) {
  AssertTag_SYS(st, kTag_ST);
  if (count < 1) return 0;
  return KernelOf(type)(st, elements, count, 0, type);
}

int16_t sDataCells_ST(ST *st, GS_TYPE type, const void *elements, int32_t count) {
  AssertTag_SYS(st, kTag_ST);
  Assert_SYS(type >= 0 && type <= 9);
  if (count < 1) return 0;
  if (st->keep) return kKeepKernels[type](st, elements, count);
  return kCellKernels[type](st, elements, count, 0, type);
}

int16_t sDataVV_ST(ST *st, VV *vv) { return sDataVVST(st, 0, -1, vv); }

int16_t sDataUnvalidatedVV_ST(ST *st, VV *vv) {
  TRACE_FRAME();
  AssertTag_SYS(st, kTag_ST);
  Assert_SYS(vv != nullptr);
  const int32_t length = Len_VV(vv);
  if (length == 0) return 0;
  Walk walk{st, ValidatingKernelOf(sEType_VV(vv))};
  return sFastProcess_VV(vv, &walk, Run, 0, length, 0) != 0 ? 1 : 0;
}

int16_t sDataVVST(ST *st, int32_t start, int32_t count, VV *vv) {
  TRACE_FRAME();
  AssertTag_SYS(st, kTag_ST);
  Assert_SYS(vv != nullptr && start >= 0);
  const int32_t length = Len_VV(vv);
  if (count == -1) count = length - start;
  Assert_SYS(count >= 0 && static_cast<int64_t>(start) + count <= length);
  if (count == 0) return 0;
  Walk walk{st, KernelOf(sEType_VV(vv))};
  return sFastProcess_VV(vv, &walk, Run, start, count, 0) != 0 ? 1 : 0;
}
