// Typed bulk accumulation: one kernel per element type counts the type's
// dummies and accumulates every other element as a double.  The kernels
// work on a local copy of the accumulator and store it back at the end.
#include <cmath>
#include <cstring>
#include <limits>

#include "gs/gs_convert.h"
#include "st/st.h"
#include "st/st_accum.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"

namespace {

using Kernel = int16_t (*)(ST *st, const void *elements, int32_t n, int32_t first, GS_TYPE type);

// Element types and how each is read: its dummy, then the value as a double.
template <typename T>
struct Reading;
template <>
struct Reading<int8_t> {
  static bool Dummy(int8_t v) { return v == GS_S1DM; }
};
template <>
struct Reading<uint16_t> {
  static bool Dummy(uint16_t v) { return v == GS_U2DM; }
};
template <>
struct Reading<int16_t> {
  static bool Dummy(int16_t v) { return v == GS_S2DM; }
};
template <>
struct Reading<int32_t> {
  static bool Dummy(int32_t v) { return v == GS_S4DM; }
};
template <>
struct Reading<float> {
  static bool Dummy(float v) { return v == GS_R4DM || !std::isfinite(v); }
};
template <>
struct Reading<double> {
  static bool Dummy(double v) { return st_detail::IsDummy(v); }
};
template <>
struct Reading<uint8_t> {
  static bool Dummy(uint8_t v) { return v == GS_U1DM; }
};
template <>
struct Reading<uint32_t> {
  static bool Dummy(uint32_t v) { return v == GS_U4DM; }
};
template <>
struct Reading<int64_t> {
  static bool Dummy(int64_t v) { return v == GS_S8DM; }
};
template <>
struct Reading<uint64_t> {
  static bool Dummy(uint64_t v) { return v == GS_U8DM; }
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
// logarithms are merged into the accumulator at the end.
template <typename T>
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
    if (Reading<T>::Dummy(v)) {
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

int16_t sDataVV_ST(ST *st, VV *vv) { return sDataVVST(st, 0, -1, vv); }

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
