// Record coders, the record-type table and the object-header check.
#include <cstddef>
#include <cstring>

#include "ap/ap.h"
#include "sys/sys.h"
#include "xdr/xdr.h"

namespace {

// Field movers that compose with &&: each moves one field of a record.
// Fields of the 4-byte packed records may lie off their natural alignment,
// so they pass as untyped addresses and the filters copy their bytes.
int32_t I32(XDR *x, void *v) { return xdr_GS_INT32(x, v); }
int32_t U32(XDR *x, void *v) { return xdr_GS_UINT32(x, v); }
int32_t I16(XDR *x, void *v) { return xdr_GS_INT16(x, v); }
int32_t U8(XDR *x, void *v) { return xdr_GS_UINT8(x, v); }
int32_t I64(XDR *x, void *v) { return xdr_GS_INT64(x, v); }
int32_t F64(XDR *x, void *v) { return xdr_GS_FLOAT64(x, v); }
// Moves a fixed character field of n bytes as one xdr_vector of n one-byte elements. The element
// filter is only a marker for a character field: xdr_vector moves such arrays in one request and
// does not call it, and calling it would assert. For example, text1[32] moves as 32 bytes.
int32_t Text(XDR *x, void *field, size_t n) {
  return xdr_vector(x, field, static_cast<uint32_t>(n), 1, xdr_VOL_STR_PRE_6_2);
}
// Runs of words or doubles, one at a time, stopping at the first failure.
int32_t Run(XDR *x, void *first, size_t count, size_t size, XDRPROC_GS filter) {
  auto *p = static_cast<char *>(first);
  for (size_t i = 0; i < count; ++i)
    if (!filter(x, p + i * size)) return 0;
  return 1;
}
// These macros rely on a local handle named x. WORDS and DOUBLES take the element count from the
// field's byte size, so the field must be a whole number of 4-byte or 8-byte elements.
#define WORDS(field) Run(x, &(field), sizeof(field) / 4, 4, xdr_GS_INT32)
#define DOUBLES(field) Run(x, &(field), sizeof(field) / 8, 8, xdr_GS_FLOAT64)
#define TEXT(field) Text(x, &(field), sizeof(field))

// Every coder starts here, so a null record is a fatal assertion rather than a fault in a filter.
template <typename T>
T &As(void *record) {
  Assert_SYS(record != nullptr);
  return *static_cast<T *>(record);
}

}  // namespace

int32_t xdr_GS_TYPE1000(XDR *x, void *r) {
  auto &t = As<GS_TYPE1000>(r);
  // The four bytes move one by one, so the record is 4 bytes both in the stream and in memory.
  return U8(x, &t.b[0]) && U8(x, &t.b[1]) && U8(x, &t.b[2]) && U8(x, &t.b[3]);
}
int32_t xdr_GS_INT32X1(XDR *x, void *r) { return I32(x, &As<GS_INT32X1>(r).v); }
int32_t xdr_GS_INT32X2(XDR *x, void *r) { return WORDS(As<GS_INT32X2>(r).v); }
int32_t xdr_GS_TYPE1002(XDR *x, void *r) { return WORDS(As<GS_TYPE1002>(r).v); }
int32_t xdr_GS_HEADER3(XDR *x, void *r) { return WORDS(As<GS_HEADER3>(r).v); }
int32_t xdr_GS_HEADER4(XDR *x, void *r) { return WORDS(As<GS_HEADER4>(r).v); }
int32_t xdr_GS_HEADER5(XDR *x, void *r) { return WORDS(As<GS_HEADER5>(r).v); }
int32_t xdr_GS_HEADER6(XDR *x, void *r) { return WORDS(As<GS_HEADER6>(r).v); }
int32_t xdr_GS_HEADER7(XDR *x, void *r) { return WORDS(As<GS_HEADER7>(r).v); }
int32_t xdr_GS_HEADER8(XDR *x, void *r) { return WORDS(As<GS_HEADER8>(r).v); }
int32_t xdr_GS_HEADER10(XDR *x, void *r) { return WORDS(As<GS_HEADER10>(r).v); }
int32_t xdr_GS_HEADER3EXT(XDR *x, void *r) {
  auto &t = As<GS_HEADER3EXT>(r);
  // Three words then four doubles make 12 + 32 = 44 stream bytes. This equals the record's memory
  // size, because packing to 4 leaves no gap before d.
  return WORDS(t.v) && DOUBLES(t.d);
}
int32_t xdr_GS_TYPE1012(XDR *x, void *r) { return WORDS(As<GS_TYPE1012>(r).v); }
int32_t xdr_GS_FLOAT64X2(XDR *x, void *r) { return DOUBLES(As<GS_FLOAT64X2>(r).v); }
int32_t xdr_GS_FLOAT64X3(XDR *x, void *r) { return DOUBLES(As<GS_FLOAT64X3>(r).v); }
int32_t xdr_GS_FLOAT64X4(XDR *x, void *r) { return DOUBLES(As<GS_FLOAT64X4>(r).v); }
int32_t xdr_GS_TYPE1006(XDR *x, void *r) {
  auto &t = As<GS_TYPE1006>(r);
  // Three 16-byte records move in order, 48 bytes in all.
  return xdr_GS_TYPE1002(x, &t.first) && xdr_GS_HEADER4(x, &t.header) && xdr_GS_TYPE1002(x, &t.last);
}
int32_t xdr_GS_TYPE1007(XDR *x, void *r) {
  auto &t = As<GS_TYPE1007>(r);
  // The 16-bit s1 and s2 move 2 bytes each, and the stream has no padding. The 148-byte record
  // therefore takes 148 - 2 - 2 = 144 stream bytes, which is kDiskSize1007_XDR.
  return xdr_GS_TYPE1000(x, &t.colour1) && F64(x, &t.d1) && I32(x, &t.i1) && F64(x, &t.d2) && TEXT(t.text1) &&
         F64(x, &t.d3) && F64(x, &t.d4) && xdr_GS_TYPE1000(x, &t.colour2) && I32(x, &t.i2) && TEXT(t.text2) &&
         I16(x, &t.s1) && F64(x, &t.d5) && F64(x, &t.d6) && xdr_GS_TYPE1000(x, &t.colour3) &&
         xdr_GS_TYPE1000(x, &t.colour4) && xdr_GS_TYPE1000(x, &t.colour5) && I16(x, &t.s2);
}
int32_t xdr_GS_D4MATRIX(XDR *x, void *r) {
  auto &t = As<GS_D4MATRIX>(r);
  return DOUBLES(t.m);
}
// A decoded group record from its stream bytes in place: the stream form is
// the record's memory bytes without the padding after its two 16-bit
// fields, so it moves in three copies.  The padding keeps what the record
// held, as field-by-field decoding leaves it.
namespace {
// Worked sizes: name, i1 and range put style at 32 + 4 + 32 = 68. The first run ends after s1 at
// 68 + 112 + 2 = 182. The second run, d5 to s2, is 146 - 116 = 30 bytes. With the 128-byte matrix
// the total is 182 + 30 + 128 = 340.
constexpr size_t kStyle1008 = offsetof(GS_TYPE1008, style);
constexpr size_t kFirstRun1008 = kStyle1008 + offsetof(GS_TYPE1007, s1) + 2;
constexpr size_t kSecondRun1008 = offsetof(GS_TYPE1007, s2) + 2 - offsetof(GS_TYPE1007, d5);
static_assert(offsetof(GS_TYPE1007, d5) == offsetof(GS_TYPE1007, s1) + 4, "two bytes of padding after s1");
static_assert(offsetof(GS_TYPE1008, matrix) == kStyle1008 + offsetof(GS_TYPE1007, s2) + 4,
              "two bytes of padding after s2");
static_assert(kFirstRun1008 + kSecondRun1008 + sizeof(GS_D4MATRIX) == kDiskSize1008_XDR, "the stream form's size");

// The first run lands at memory offset 0. The second run comes from stream offset 182 and lands at
// 68 + 116 = 184. The matrix comes from stream offset 212 and lands at 216. If fields are added or
// moved, these offsets and the static_asserts above must change together.
void Place1008(GS_TYPE1008 &t, const uint8_t *p) {
  auto *bytes = reinterpret_cast<char *>(&t);
  std::memcpy(bytes, p, kFirstRun1008);
  std::memcpy(bytes + kStyle1008 + offsetof(GS_TYPE1007, d5), p + kFirstRun1008, kSecondRun1008);
  std::memcpy(&t.matrix, p + kFirstRun1008 + kSecondRun1008, sizeof t.matrix);
}
}  // namespace

int32_t xdr_GS_TYPE1008(XDR *x, void *r) {
  auto &t = As<GS_TYPE1008>(r);
  // The whole-record copy is only tried when decoding. pInline_XDR gives null without moving the
  // handle unless the read-ahead copy holds all 340 bytes. In that case control falls through to
  // the field-by-field path below, which reads the same bytes.
  if (x->x_op == XDR_DECODE_GS) {
    if (const uint8_t *p = pInline_XDR(x, kDiskSize1008_XDR)) {
      Place1008(t, p);
      // The in-place copy skips the character-field filters, so the three text fields are
      // converted here when the handle asks for legacy strings.
      if (x->flags & XDR_LEGACY_STRINGS_GS) {
        LegacyFieldToUTF8_XDR(t.name, sizeof t.name);
        LegacyFieldToUTF8_XDR(t.style.text1, sizeof t.style.text1);
        LegacyFieldToUTF8_XDR(t.style.text2, sizeof t.style.text2);
      }
      return 1;
    }
  }
  // This path serves encoding and freeing, and decoding whenever the bytes were not held in
  // memory.
  return TEXT(t.name) && I32(x, &t.i1) && xdr_GS_FLOAT64X4(x, &t.range) && xdr_GS_TYPE1007(x, &t.style) &&
         xdr_GS_D4MATRIX(x, &t.matrix);
}
int32_t xdr_GS_TYPE1010(XDR *x, void *r) { return DOUBLES(As<GS_TYPE1010>(r).v); }
int32_t xdr_GS_TYPE1015(XDR *x, void *r) { return DOUBLES(As<GS_TYPE1015>(r).v); }
int32_t xdr_GS_TYPE1016(XDR *x, void *r) { return DOUBLES(As<GS_TYPE1016>(r).v); }

int32_t xdr_META_HEADER(XDR *x, void *r) { return WORDS(As<META_HEADER>(r).v); }
int32_t xdr_META_NODE(XDR *x, void *r) {
  auto &t = As<META_NODE>(r);
  // The kind byte moves as 1 byte, so the stream form is 33 bytes. In memory there are 3 bytes of
  // padding after kind.
  return U8(x, &t.kind) && WORDS(t.v);
}
int32_t xdr_3DN_VIEW(XDR *x, void *r) {
  auto &t = As<XDN_VIEW>(r);
  return I32(x, &t.marker) && I32(x, &t.type) && DOUBLES(t.d) && xdr_GS_FLOAT64X3(x, &t.point) &&
         F64(x, &t.scale) && WORDS(t.v);
}
int32_t xdr_3DN_COLORS(XDR *x, void *r) {
  auto &t = As<XDN_COLORS>(r);
  return xdr_GS_TYPE1000(x, &t.first) && xdr_GS_TYPE1000(x, &t.second) && WORDS(t.v);
}
int32_t xdr_PLY_RECORD(XDR *x, void *r) {
  auto &t = As<PLY_RECORD>(r);
  return WORDS(t.v) && xdr_GS_FLOAT64X4(x, &t.range1) && xdr_GS_FLOAT64X4(x, &t.range2) &&
         xdr_GS_FLOAT64X2(x, &t.p1) && xdr_GS_FLOAT64X2(x, &t.p2) && xdr_GS_FLOAT64X2(x, &t.p3);
}
int32_t xdr_ITR_SUBRECORD(XDR *x, void *r) {
  auto &t = As<ITR_SUBRECORD>(r);
  return DOUBLES(t.d) && TEXT(t.text);
}
int32_t xdr_ITR_RECORD(XDR *x, void *r) {
  auto &t = As<ITR_RECORD>(r);
  // xdr_vector moves these doubles one element at a time, because they are not integers. This
  // stops at the first failure, as Run does.
  return I32(x, &t.i) && xdr_vector(x, t.d, 4, sizeof(double), xdr_GS_FLOAT64) && xdr_ITR_SUBRECORD(x, &t.sub);
}
int32_t xdr_LPT_NAME(XDR *x, void *r) {
  auto &t = As<LPT_NAME>(r);
  return I32(x, &t.i) && TEXT(t.name);
}
int32_t xdr_LPT_RECORD(XDR *x, void *r) {
  auto &t = As<LPT_RECORD>(r);
  return I32(x, &t.a) && I32(x, &t.b) && TEXT(t.name) && I32(x, &t.c) && F64(x, &t.d1) && F64(x, &t.d2) &&
         I32(x, &t.e);
}
int32_t xdr_GS_GUID(XDR *x, void *r) {
  auto &t = As<GS_GUID>(r);
  // The GUID takes 4 + 2 + 2 + 8 = 16 bytes in both the stream and memory.
  return U32(x, &t.data1) && xdr_GS_UINT16(x, &t.data2) && xdr_GS_UINT16(x, &t.data3) &&
         xdr_vector(x, t.data4, 8, 1, xdr_GS_UINT8);
}
int32_t xdr_DATALINKD_RECORD(XDR *x, void *r) {
  auto &t = As<DATALINKD_RECORD>(r);
  return I32(x, &t.a) && xdr_GS_GUID(x, &t.g1) && I32(x, &t.b) && I32(x, &t.c) && xdr_GS_GUID(x, &t.g2);
}
int32_t xdr_SNAPSHOT_RECORD(XDR *x, void *r) {
  auto &t = As<SNAPSHOT_RECORD>(r);
  return I32(x, &t.a) && xdr_GS_GUID(x, &t.g) && I32(x, &t.b) && I32(x, &t.c) && xdr_GS_FLOAT64X4(x, &t.range) &&
         I32(x, &t.d);
}
int32_t xdr_XML_HEADER(XDR *x, void *r) {
  auto &t = As<XML_HEADER>(r);
  // Under 4-byte packing the 64-bit size sits at offset 20, off its natural alignment. I64 copies
  // bytes, so it is unaffected.
  return WORDS(t.v) && I64(x, &t.size);
}
int32_t xdr_XML_ITEM(XDR *x, void *r) {
  auto &t = As<XML_ITEM>(r);
  return WORDS(t.v) && U32(x, &t.flags) && I64(x, &t.offset) && I32(x, &t.a) && I32(x, &t.b);
}

// ---------------------------------------------------------------- record types
namespace {

// Row i must describe type 1000 + i, because the lookup indexes the table directly. New types are
// appended in order, and kLastXDRType is raised to match.
const XDRTYPE_GS kTypes[] = {
    {1000, 4, 4, xdr_GS_TYPE1000},      {1001, 8, 8, xdr_GS_INT32X2},       {1002, 16, 16, xdr_GS_TYPE1002},
    {1003, 16, 16, xdr_GS_HEADER4},     {1004, 16, 16, xdr_GS_FLOAT64X2},   {1005, 32, 32, xdr_GS_FLOAT64X4},
    {1006, 48, 48, xdr_GS_TYPE1006},    {1007, 148, 148, xdr_GS_TYPE1007},  {1008, 344, 344, xdr_GS_TYPE1008},
    {1009, 128, 128, xdr_GS_D4MATRIX},  {1010, 32, 32, xdr_GS_TYPE1010},    {1011, 12, 24, xdr_GS_HEADER3},
    {1012, 24, 48, xdr_GS_TYPE1012},    {1013, 24, 48, xdr_GS_HEADER6},     {1014, 24, 48, xdr_GS_FLOAT64X3},
    {1015, 48, 96, xdr_GS_TYPE1015},    {1016, 48, 96, xdr_GS_TYPE1016},    {1017, 8, 8, xdr_GS_INT64},
};
// The table holds exactly one row per type from 1000 to 1017, 18 rows in all.
static_assert(std::size(kTypes) == kLastXDRType - kFirstXDRType + 1);

}  // namespace

const XDRTYPE_GS *pGetXDRType_XDR(AP *ap, int32_t type) {
  // An out-of-range type, such as 999 or 1018, yields null with error 27001 and "%1" set to the
  // type.
  if (type < kFirstXDRType || type > kLastXDRType) {
    RegistErr_AP(ap, 27001, "pGetXDRType_XDR");
    SetParmL_AP(ap, "%1", type);
    return nullptr;
  }
  // Type 1008, for example, gives index 8 and the row {1008, 344, 344, xdr_GS_TYPE1008}. The
  // assertion catches a row that is out of order.
  const XDRTYPE_GS *row = &kTypes[type - kFirstXDRType];
  Assert_SYS(row->lType == type);
  return row;
}

int16_t sCheckHeader_XDR(AP *ap, const int32_t *words, int32_t typeCode, int32_t minVersion, int32_t maxVersion,
                         const char *kind) {
  Assert_SYS(words != nullptr && kind != nullptr);
  // words must hold at least three decoded words. The marker is compared as unsigned because
  // 0xFFCC1A00 does not fit in int32_t. Both version limits are inclusive.
  if (static_cast<uint32_t>(words[0]) == kObjectMarker_XDR && words[1] == typeCode && words[2] >= minVersion &&
      words[2] <= maxVersion)
    return 0;
  // Any mismatch, whether of marker, type or version, gives the same error, with the caller's kind
  // as "%1".
  RegistErr_AP(ap, 25301, "sCheckHeader_XDR");
  SetParmS_AP(ap, "%1", kind);
  return 1;
}
