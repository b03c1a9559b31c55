// Whole-vector copies, appends, the default element order and the CRC.
#include <cmath>
#include <cstring>
#include <type_traits>

#include "ap/ap.h"
#include "gs/gs.h"
#include "ma/ma.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vv_local.h"
#include "vv/vvv.h"

// Both range checks add in 64 bits, so start plus count cannot overflow. A source overrun reports
// 20342 and a destination overrun 20343, each with n, the start and the length as %1 to %3. The
// same vector is handed to sCopySame_VV. Otherwise the loop converts the elements from the source
// type to the destination type with ConvertBufferGS, one run at a time.
int16_t Copy2_VV(VV *destination, int32_t destinationIndex, VV *source, int32_t sourceIndex, int32_t n) {
  TRACE_FRAME();
  AssertVV(destination);
  AssertVV(source);
  Assert_SYS(destinationIndex >= 0 && sourceIndex >= 0 && n >= 0);
  if (source->length < int64_t{sourceIndex} + n) {
    RegistErr_AP(source->ap, 20342, "Copy2_VV");
    SetParmL_AP(source->ap, "%1", n);
    SetParmL_AP(source->ap, "%2", sourceIndex);
    SetParmL_AP(source->ap, "%3", source->length);
    return 1;
  }
  if (destination->length < int64_t{destinationIndex} + n) {
    RegistErr_AP(destination->ap, 20343, "Copy2_VV");
    SetParmL_AP(destination->ap, "%1", n);
    SetParmL_AP(destination->ap, "%2", destinationIndex);
    SetParmL_AP(destination->ap, "%3", destination->length);
    return 1;
  }
  if (n == 0) return 0;
  if (destination == source) return sCopySame_VV(destination, destinationIndex, sourceIndex, n);
  while (n > 0) {
    // Each run stops at the end of the current block of either vector. For example, with 1000 and
    // 512 elements per block, source index 990, destination index 500 and n 50, the run is min(50,
    // 10, 12) = 10.
    auto sb = static_cast<uint32_t>(sourceIndex / source->perBlock);
    auto db = static_cast<uint32_t>(destinationIndex / destination->perBlock);
    int32_t so = sourceIndex % source->perBlock, dof = destinationIndex % destination->perBlock;
    int32_t run = n;
    if (source->perBlock - so < run) run = source->perBlock - so;
    if (destination->perBlock - dof < run) run = destination->perBlock - dof;
    auto *from = static_cast<char *>(pLockElem_MA(source->ma, sb));
    if (!from) {
      RegistErr_AP(source->ap, 20320, "Copy2_VV");
      return 1;
    }
    auto *to = static_cast<char *>(pLockElem_MA(destination->ma, db));
    if (!to) {
      // The source block is unlocked before the error is returned, so a failed destination lock
      // leaves nothing locked.
      UnLockElem_MA(source->ma, sb, 0);
      RegistErr_AP(destination->ap, 20320, "Copy2_VV");
      return 1;
    }
    ConvertBufferGS(to + dof * destination->elementSize, destination->type, from + so * source->elementSize,
                    source->type, run, 0);
    UnLockElem_MA(source->ma, sb, 0);
    UnLockElem_MA(destination->ma, db, 1);
    sourceIndex += run;
    destinationIndex += run;
    n -= run;
  }
  return 0;
}

// This is an overlapping move inside one vector. It walks forward when the destination is at or
// below the source, and backward otherwise, so no element is overwritten before it is read. For
// example, source 0, destination 2 and n 3 copies 2 to 4, then 1 to 3, then 0 to 2.
int16_t sCopySame_VV(VV *vv, int32_t destinationIndex, int32_t sourceIndex, int32_t n) {
  TRACE_FRAME();
  AssertVV(vv);
  Assert_SYS(destinationIndex >= 0 && sourceIndex >= 0 && n >= 0);
  Assert_SYS(int64_t{sourceIndex} + n <= vv->length && int64_t{destinationIndex} + n <= vv->capacity);
  if (n == 0) return 0;
  VVV *reader = hCreat_VVV(vv, 0);
  if (!reader) return 1;
  VVV *writer = hCreat_VVV(vv, 1);
  if (!writer) {
    Destr_VVV(reader);
    return 1;
  }
  // Writes may reach beyond the length (up to the capacity): the writer's
  // iteration checks against the length, so it is raised for the move.
  int32_t length = vv->length;
  // The original length is restored after the loop, on failure as well as on success.
  if (destinationIndex + n > vv->length) vv->length = destinationIndex + n;
  int16_t status = 0;
  if (destinationIndex <= sourceIndex) {
    sStartNext_VVV(reader, sourceIndex, 0);
    sStartNext_VVV(writer, destinationIndex, 0);
  } else {
    sStartNext_VVV(reader, sourceIndex + n - 1, 1);
    sStartNext_VVV(writer, destinationIndex + n - 1, 1);
  }
  for (int32_t i = 0; i < n; ++i) {
    void *from = pNext_VVV(reader);
    void *to = pNext_VVV(writer);
    // On failure, the elements moved so far stay moved.
    if (!from || !to) {
      RegistErr_AP(vv->ap, 20320, "sCopySame_VV");
      status = 1;
      break;
    }
    std::memcpy(to, from, vv->elementSize);
  }
  vv->length = length;
  EndNext_VVV(reader);
  EndNext_VVV(writer);
  Destr_VVV(reader);
  Destr_VVV(writer);
  return status;
}

// Copying a vector onto itself returns 0 and changes nothing. Otherwise the destination is first
// resized to the source's length, and then every element is converted across.
int16_t Copy_VV(VV *destination, VV *source) {
  TRACE_FRAME();
  AssertVV(destination);
  AssertVV(source);
  if (destination == source) return 0;
  if (SetLn_VV(destination, source->length) != 0) return 1;
  return Copy2_VV(destination, 0, source, 0, source->length);
}

// Appending a vector to itself also works: once the length is raised, Copy2_VV sees one vector and
// moves the old elements after themselves through sCopySame_VV.
int16_t sAppend_VV(VV *destination, VV *source) {
  TRACE_FRAME();
  AssertVV(destination);
  AssertVV(source);
  int32_t ld = destination->length, ls = source->length;
  Assert_SYS(int64_t{ld} + ls <= 0x7FFFFFFF);
  if (SetLn_VV(destination, ld + ls) != 0) return 1;
  return Copy2_VV(destination, ld, source, 0, ls);
}

namespace {

// It yields -1, 1 or 0 using only operator <.
template <typename T>
int16_t Order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Floating-point values within the relative tolerance are equal.  A NaN,
// which no comparison of values can place, is ordered as its type's dummy,
// so that it sorts with the dummies and the order stays an order.
template <typename T>
int16_t OrderReal(T a, T b, double tolerance) {
  // a != a holds only for a NaN.
  constexpr T dummy = std::is_same_v<T, float> ? GS_R4DM : GS_R8DM;
  if (a != a) a = dummy;
  if (b != b) b = dummy;
  if (a == b) return 0;
  double da = a, db = b;
  double larger = std::fabs(da) > std::fabs(db) ? std::fabs(da) : std::fabs(db);
  // The tolerance is relative to the larger magnitude. For doubles, 1.0 and 1.0 + 1e-15 differ by
  // less than 1e-14 * 1.0, so they compare equal.
  if (std::fabs(da - db) < tolerance * larger) return 0;
  return b > a ? -1 : 1;
}

// The text of a string element as the default order sees it, into out
// (4100 bytes).
void Trimmed(const char *element, int32_t n, char *out) {
  // out must hold the trimmed text plus its terminating zero byte.
  int32_t begin, end;
  TrimmedSpanVV(element, n, &begin, &end);
  std::memcpy(out, element + begin, end - begin);
  out[end - begin] = 0;
}

}  // namespace

// The text ends at the first zero byte or after n bytes, whichever comes first. Bytes at or below
// 32 (space and control characters) are then stripped, first from the end and then from the start.
// For example, " ab  " with n 5 gives begin 1 and end 3; an all-blank element gives begin 0 and
// end 0.
void TrimmedSpanVV(const char *element, int32_t n, int32_t *begin, int32_t *end) {
  int32_t length = 0;
  while (length < n && element[length] != 0) ++length;
  int32_t first = 0;
  while (length > 0 && static_cast<unsigned char>(element[length - 1]) <= 32) --length;
  while (first < length && static_cast<unsigned char>(element[first]) <= 32) ++first;
  *begin = first;
  *end = length;
}

// Values are read with memcpy, so elements need no alignment. A negative type is a string of -type
// bytes, compared after trimming and ignoring case unless caseSensitive is 1. The descending
// option negates the result.
int16_t iCompare_VV(const void *a, const void *b, GS_TYPE type, const VV_COMPARE_OPTIONS *options) {
  bool descending = options && options->descending == 1;
  int16_t r = 0;
  auto get = [](const void *p, auto zero) {
    decltype(zero) v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  switch (type) {
    case kChar_GS: r = Order(get(a, int8_t{}), get(b, int8_t{})); break;
    case kUShort_GS: r = Order(get(a, uint16_t{}), get(b, uint16_t{})); break;
    case kShort_GS: r = Order(get(a, int16_t{}), get(b, int16_t{})); break;
    case kLong_GS: r = Order(get(a, int32_t{}), get(b, int32_t{})); break;
    case kFloat_GS: r = OrderReal(get(a, float{}), get(b, float{}), 1e-7); break;
    case kDouble_GS: r = OrderReal(get(a, double{}), get(b, double{}), 1e-14); break;
    case kUChar_GS: r = Order(get(a, uint8_t{}), get(b, uint8_t{})); break;
    case kULong_GS: r = Order(get(a, uint32_t{}), get(b, uint32_t{})); break;
    case kXLong_GS: r = Order(get(a, int64_t{}), get(b, int64_t{})); break;
    case kUXLong_GS: r = Order(get(a, uint64_t{}), get(b, uint64_t{})); break;
    default: {
      Assert_SYS(type < 0);
      char left[4100], right[4100];
      Trimmed(static_cast<const char *>(a), -type, left);
      Trimmed(static_cast<const char *>(b), -type, right);
      r = options && options->caseSensitive == 1 ? strcmp_SYS(left, right) : stricmp_SYS(left, right);
      break;
    }
  }
  return descending ? static_cast<int16_t>(-r) : r;
}

// Each block is fed to ulCRCBuff_GS in order, with the CRC carried from block to block. floatBits
// and doubleBits clear that many low bits of each value first, so values differing only there give
// the same CRC. For example, floatBits 4 uses the mask 0xFFFFFFF0.
uint32_t ulCRC_VV(VV *vv, uint32_t crc, int16_t clean, int32_t floatBits, int32_t doubleBits) {
  TRACE_FRAME();
  AssertVV(vv);
  Assert_SYS(floatBits >= 0 && floatBits <= 22 && doubleBits >= 0 && doubleBits <= 51);
  alignas(16) unsigned char buffer[kBlockBytes_VV];
  int32_t left = vv->length;
  for (int32_t b = 0; left > 0; ++b) {
    int32_t count = left < vv->perBlock ? left : vv->perBlock;
    const auto *data = static_cast<const unsigned char *>(pLockElem_MA(vv->ma, static_cast<uint32_t>(b)));
    // A block that cannot be loaded is a fatal assertion here, not an error status.
    Assert_SYS(data != nullptr);
    int32_t bytes = count * vv->elementSize;
    const unsigned char *feed = data;
    if (vv->type == kFloat_GS && floatBits > 0) {
      uint32_t mask = ~((uint32_t{1} << floatBits) - 1);
      for (int32_t i = 0; i < count; ++i) {
        uint32_t w;
        std::memcpy(&w, data + i * 4, 4);
        w &= mask;
        std::memcpy(buffer + i * 4, &w, 4);
      }
      feed = buffer;
    } else if (vv->type == kDouble_GS && doubleBits > 0) {
      uint64_t mask = ~((uint64_t{1} << doubleBits) - 1);
      for (int32_t i = 0; i < count; ++i) {
        uint64_t w;
        std::memcpy(&w, data + i * 8, 8);
        w &= mask;
        std::memcpy(buffer + i * 8, &w, 8);
      }
      feed = buffer;
    } else if (vv->type < 0 && clean) {
      std::memcpy(buffer, data, bytes);
      for (int32_t i = 0; i < count; ++i) {
        unsigned char *element = buffer + i * vv->elementSize;
        auto *zero = static_cast<unsigned char *>(std::memchr(element, 0, vv->elementSize));
        if (zero) std::memset(zero, 0, element + vv->elementSize - zero);
      }
      feed = buffer;
    }
    // Only count elements are fed, so the unused tail of the last block is never hashed.
    crc = ulCRCBuff_GS(crc, feed, bytes);
    UnLockElem_MA(vv->ma, static_cast<uint32_t>(b), 0);
    left -= count;
  }
  return crc;
}
