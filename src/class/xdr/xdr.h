// xdr: the typed encoder and decoder through which serialised objects move
// their fields between memory and a byte file.  The handle keeps the shape
// of a classic XDR handle (an operation and a table of stream operations),
// but the encoding is our own: every value is written as its little-endian
// bytes in its own width, with no filler or alignment between values.
//
// Filters take the handle and a pointer to the value and return 1 on
// success, 0 on failure; they leave error records to their callers.
#pragma once
#include <cstdint>

#include "gs/gs_types.h"

class IBF;
struct AP;

// Operations of a handle.
constexpr int32_t XDR_ENCODE_GS = 0;
constexpr int32_t XDR_DECODE_GS = 1;
constexpr int32_t XDR_FREE_GS = 2;

// Flag bit of a handle: character arrays that are not valid UTF-8 are
// decoded from the ANSI code page.
constexpr int32_t XDR_LEGACY_STRINGS_GS = 1;

struct XDR;

// The eight stream operations, in the classic order.
struct XDROPS_GS {
  int32_t (*x_getlong)(XDR *xdrs, int32_t *value);
  int32_t (*x_putlong)(XDR *xdrs, const int32_t *value);
  int32_t (*x_getbytes)(XDR *xdrs, void *buffer, uint32_t count);
  int32_t (*x_putbytes)(XDR *xdrs, const void *buffer, uint32_t count);
  uint32_t (*x_getpostn)(XDR *xdrs);
  int32_t (*x_setpostn)(XDR *xdrs, uint32_t position);
  int32_t *(*x_inline)(XDR *xdrs, uint32_t count);
  void (*x_destroy)(XDR *xdrs);
};

// A decoder's copy of the bytes ahead (sReadAhead_XDR); the handle's
// operations keep it.
struct XDRAHEAD_GS {
  int64_t start;   // the file position of the copy's first byte
  int64_t length;  // bytes in the copy
  int64_t used;    // bytes of the copy decoded: the handle is at start + used
  bool synced;     // the file stands at the handle's position and leads
  uint8_t *bytes;
};

struct XDR {
  int32_t x_op;               // XDR_ENCODE_GS, XDR_DECODE_GS or XDR_FREE_GS
  const XDROPS_GS *x_ops;     // the byte-file operations
  void *x_public;             // the caller's own word; never touched here
  IBF *bf;                    // not owned
  uintptr_t x_base;           // always zero
  int32_t flags;              // XDR_LEGACY_STRINGS_GS
  XDRAHEAD_GS *ahead;         // a decoder's copy of the bytes ahead, or null
};


// Fills the handle for the byte file.  A null handle or byte file is a
// fatal assertion.
void xdrBF_create(XDR *xdrs, IBF *bf, int32_t op, int32_t flags);

// Ends a handle's use through its destroy operation, where it has one.
inline void EndCoder_XDR(XDR *xdrs) {
  if (xdrs->x_ops && xdrs->x_ops->x_destroy) xdrs->x_ops->x_destroy(xdrs);
}

// The byte-file operations (also reachable through x_ops).  The get and put
// operations move through the byte file's top layer and succeed only when
// every byte moved; 0 bytes succeed without touching the file.
int32_t xdrBF_getlong(XDR *xdrs, int32_t *value);
int32_t xdrBF_putlong(XDR *xdrs, const int32_t *value);
int32_t xdrBF_getbytes(XDR *xdrs, void *buffer, uint32_t count);
int32_t xdrBF_putbytes(XDR *xdrs, const void *buffer, uint32_t count);
uint32_t xdrBF_getpos(XDR *xdrs);
int32_t xdrBF_setpos(XDR *xdrs, uint32_t position);
int32_t *xdrBF_inline(XDR *xdrs, uint32_t count);
void xdrBF_destroy(XDR *xdrs);

// Read-ahead of a decoding handle.  sReadAhead_XDR copies up to bytes of
// the byte file from its position (no further than its end) in one read,
// and the handle's reads are then served from the copy: a stream of many
// small fields costs one read of the file instead of one per field.  The
// decoded values, the failures and the position reached are those of
// reading the file itself: a read that goes past the copy moves the file
// to the handle's position, drops the copy and reads the file.  While the
// copy is in use the byte file's own position is not the handle's:
// SyncAhead_XDR puts it there before the caller uses the file directly
// (seeks, reads, stream headers), and the handle's next read continues from
// wherever the file then stands, from the copy when it holds that position.
// 0, or 1 when no copy was made (the handle then reads the file as before).
// The copy is freed by EndCoder_XDR.
int16_t sReadAhead_XDR(XDR *xdrs, int64_t bytes);
void SyncAhead_XDR(XDR *xdrs);
// Whether the handle's next count bytes come from its copy.
bool bHeldAhead_XDR(XDR *xdrs, int64_t count);

// The handle's next count bytes in place, in their stream form, when the
// handle holds them in memory (a decoder reading ahead whose copy holds
// them all): the handle is then past them.  Else null, and the handle has
// not moved: the caller decodes the same bytes through the filters.  The
// bytes may lie at any alignment (read them with memcpy) and stay valid
// until the handle's next operation.  A byte file's own handle holds
// nothing in memory and always gives null.  The common case, a copy that
// serves the handle and holds the bytes, is decided here without a call.
inline const uint8_t *pInline_XDR(XDR *xdrs, uint32_t count) {
  XDRAHEAD_GS *a = xdrs->ahead;
  if (a && !a->synced && count <= a->length - a->used) {
    const uint8_t *at = a->bytes + a->used;
    a->used += count;
    return at;
  }
  return reinterpret_cast<const uint8_t *>(xdrs->x_ops->x_inline(xdrs, count));
}

// Primitive filters.
int32_t xdr_GS_INT8(XDR *xdrs, void *value);
int32_t xdr_GS_UINT8(XDR *xdrs, void *value);
int32_t xdr_GS_INT16(XDR *xdrs, void *value);
int32_t xdr_GS_UINT16(XDR *xdrs, void *value);
int32_t xdr_GS_INT32(XDR *xdrs, void *value);
int32_t xdr_GS_UINT32(XDR *xdrs, void *value);
int32_t xdr_GS_INT64(XDR *xdrs, void *value);
int32_t xdr_GS_UINT64(XDR *xdrs, void *value);
int32_t xdr_GS_FLOAT64(XDR *xdrs, void *value);
int32_t xdr_GS_OPAQUEHANDLE(XDR *xdrs, void *value);
// Marks a fixed-size character field as the element filter of xdr_vector;
// calling it is a fatal assertion.
int32_t xdr_VOL_STR_PRE_6_2(XDR *xdrs, void *value);

// A fixed-length array of count elements of size bytes at base.  Arrays of
// primitive integers and character fields move in one request; others go
// element by element and stop at the first failure.
int32_t xdr_vector(XDR *xdrs, void *base, uint32_t count, uint32_t size, XDRPROC_GS filter);

// The conversion of a decoded legacy character field of n bytes: bytes that
// are not valid UTF-8 are read as the ANSI code page; the field always ends
// terminated, a longer text cut at a character boundary.
void LegacyFieldToUTF8_XDR(char *field, uint32_t n);

// ================================================================ object headers
// Every persistent object opens its first block with a header of 32-bit
// words: the marker, its kind's type code and the version of its format,
// then words of the kind.
constexpr uint32_t kObjectMarker_XDR = 0xFFCC1A00;

// Type codes of the object kinds.  Readers compare the integer; its bytes
// on disk are its little-endian bytes.
namespace xdr_type {
constexpr int32_t Code(uint32_t value) { return static_cast<int32_t>(value); }
constexpr int32_t kMETA = Code(0x4D455441);
constexpr int32_t kIPJ = Code(0x49504A20);
constexpr int32_t kID = Code(0x20204449);
constexpr int32_t kPAT = Code(0x20544150);
constexpr int32_t kLPT = Code(0x4C505420);
constexpr int32_t kEXT = Code(0x4C534D4C);
constexpr int32_t kCOMPFILE = Code(0xEBAC1355);
constexpr int32_t kXREG = Code(0x20474552);
constexpr int32_t kGroupTask = Code(0x0CEFAE03);
constexpr int32_t kDSEL = Code(0x1F3BC3FE);
constexpr int32_t kMAKER = Code(0x454B414D);
constexpr int32_t kWARP = Code(0x57415250);
constexpr int32_t kPPLY = Code(0x594C5050);
constexpr int32_t kSnapshots = Code(0x534E4150);
constexpr int32_t kGFN = Code(0x204E4647);
constexpr int32_t kVV = Code(0x20205656);
constexpr int32_t kITR = Code(0x20525449);
constexpr int32_t kAGG = Code(0x49474741);
constexpr int32_t kBAND = Code(0x444E4142);
constexpr int32_t kLAY = Code(0x3159414C);
constexpr int32_t kViewPlanes = Code(0x554956FF);
constexpr int32_t kCRYPT = Code(0x4C4D5503);
constexpr int32_t kMessageTask = Code(0x544D5347);
constexpr int32_t kTASK = Code(0x3941ABDE);
constexpr int32_t kInterchange = Code(0x3345ABDA);
constexpr int32_t kPG = Code(0x50472020);
constexpr int32_t kDOCU = Code(0x444F4355);
constexpr int32_t kPIC = Code(0x50494320);
constexpr int32_t kTIN = Code(0x0054494E);
constexpr int32_t kLL2LL = Code(0x6C6C326C);
constexpr int32_t kXML = Code(0x204C4D58);
constexpr int32_t kPLY = Code(0x594C5020);
constexpr int32_t k3DN = Code(0xBFAC433E);
}  // namespace xdr_type

// Checks a decoded header: the marker, the type code and a version in
// minVersion..maxVersion.  0, or 1 with error 25301 naming the kind
// ("%1" = kind, such as "Compressed File").
int16_t sCheckHeader_XDR(AP *ap, const int32_t *words, int32_t typeCode, int32_t minVersion, int32_t maxVersion,
                         const char *kind);

// ================================================================ records
// Fixed-layout records.  In memory they are packed to 4 bytes; in the
// stream their fields lie back to back, so records with 16-bit or 8-bit
// fields are shorter there than in memory.
#pragma pack(push, 4)
struct GS_TYPE1000 { uint8_t b[4]; };
struct GS_INT32X1 { int32_t v; };
struct GS_INT32X2 { int32_t v[2]; };
struct GS_TYPE1002 { int32_t v[4]; };
struct GS_HEADER3 { int32_t v[3]; };
struct GS_HEADER4 { int32_t v[4]; };
struct GS_HEADER5 { int32_t v[5]; };
struct GS_HEADER6 { int32_t v[6]; };
struct GS_HEADER7 { int32_t v[7]; };
struct GS_HEADER8 { int32_t v[8]; };
struct GS_HEADER10 { int32_t v[10]; };
struct GS_HEADER3EXT { int32_t v[3]; double d[4]; };
struct GS_TYPE1012 { int32_t v[6]; };
struct GS_FLOAT64X2 { double v[2]; };
struct GS_FLOAT64X3 { double v[3]; };
struct GS_FLOAT64X4 { double v[4]; };
struct GS_TYPE1006 { GS_TYPE1002 first; GS_HEADER4 header; GS_TYPE1002 last; };
struct GS_TYPE1007 {
  GS_TYPE1000 colour1;
  double d1;
  int32_t i1;
  double d2;
  char text1[32];
  double d3, d4;
  GS_TYPE1000 colour2;
  int32_t i2;
  char text2[32];
  int16_t s1;
  double d5, d6;
  GS_TYPE1000 colour3, colour4, colour5;
  int16_t s2;
};
struct GS_D4MATRIX { double m[4][4]; };
struct GS_TYPE1008 {
  char name[32];
  int32_t i1;
  GS_FLOAT64X4 range;
  GS_TYPE1007 style;
  GS_D4MATRIX matrix;
};
struct GS_TYPE1010 { double v[4]; };
struct GS_TYPE1015 { double v[6]; };
struct GS_TYPE1016 { double v[6]; };

// Records of individual object kinds.
struct META_HEADER { int32_t v[11]; };
struct META_NODE { uint8_t kind; int32_t v[8]; };
struct XDN_VIEW { int32_t marker, type; double d[4]; GS_FLOAT64X3 point; double scale; int32_t v[6]; };
struct XDN_COLORS { GS_TYPE1000 first, second; int32_t v[2]; };
struct PLY_RECORD { int32_t v[4]; GS_FLOAT64X4 range1, range2; GS_FLOAT64X2 p1, p2, p3; };
struct ITR_SUBRECORD { double d[3]; char text[128]; };
struct ITR_RECORD { int32_t i; double d[4]; ITR_SUBRECORD sub; };
struct LPT_NAME { int32_t i; char name[32]; };
struct LPT_RECORD { int32_t a, b; char name[64]; int32_t c; double d1, d2; int32_t e; };
struct GS_GUID { uint32_t data1; uint16_t data2, data3; uint8_t data4[8]; };
struct DATALINKD_RECORD { int32_t a; GS_GUID g1; int32_t b, c; GS_GUID g2; };
struct SNAPSHOT_RECORD { int32_t a; GS_GUID g; int32_t b, c; GS_FLOAT64X4 range; int32_t d; };
struct XML_HEADER { int32_t v[5]; int64_t size; };
struct XML_ITEM { int32_t v[5]; uint32_t flags; int64_t offset; int32_t a, b; };
#pragma pack(pop)

static_assert(sizeof(GS_TYPE1007) == 148, "record 1007 is 148 bytes in memory");
static_assert(sizeof(GS_TYPE1008) == 344, "record 1008 is 344 bytes in memory");
static_assert(sizeof(GS_TYPE1006) == 48 && sizeof(GS_D4MATRIX) == 128 && sizeof(GS_HEADER3EXT) == 44);
static_assert(sizeof(XML_HEADER) == 28 && sizeof(XML_ITEM) == 40 && sizeof(ITR_RECORD) == 188);
// Bytes each record occupies in the stream.
constexpr int32_t kDiskSize1007_XDR = 144;
constexpr int32_t kDiskSize1008_XDR = 340;

// Record coders: filters that move every field in order and stop at the
// first that fails.
int32_t xdr_GS_TYPE1000(XDR *xdrs, void *record);
int32_t xdr_GS_INT32X1(XDR *xdrs, void *record);
int32_t xdr_GS_INT32X2(XDR *xdrs, void *record);
int32_t xdr_GS_TYPE1002(XDR *xdrs, void *record);
int32_t xdr_GS_HEADER3(XDR *xdrs, void *record);
int32_t xdr_GS_HEADER4(XDR *xdrs, void *record);
int32_t xdr_GS_HEADER5(XDR *xdrs, void *record);
int32_t xdr_GS_HEADER6(XDR *xdrs, void *record);
int32_t xdr_GS_HEADER7(XDR *xdrs, void *record);
int32_t xdr_GS_HEADER8(XDR *xdrs, void *record);
int32_t xdr_GS_HEADER10(XDR *xdrs, void *record);
int32_t xdr_GS_HEADER3EXT(XDR *xdrs, void *record);
int32_t xdr_GS_FLOAT64X2(XDR *xdrs, void *record);
int32_t xdr_GS_FLOAT64X3(XDR *xdrs, void *record);
int32_t xdr_GS_FLOAT64X4(XDR *xdrs, void *record);
int32_t xdr_GS_TYPE1006(XDR *xdrs, void *record);
int32_t xdr_GS_TYPE1007(XDR *xdrs, void *record);
int32_t xdr_GS_TYPE1008(XDR *xdrs, void *record);
int32_t xdr_GS_D4MATRIX(XDR *xdrs, void *record);
int32_t xdr_GS_TYPE1010(XDR *xdrs, void *record);
int32_t xdr_GS_TYPE1012(XDR *xdrs, void *record);
int32_t xdr_GS_TYPE1015(XDR *xdrs, void *record);
int32_t xdr_GS_TYPE1016(XDR *xdrs, void *record);
int32_t xdr_META_HEADER(XDR *xdrs, void *record);
int32_t xdr_META_NODE(XDR *xdrs, void *record);
int32_t xdr_3DN_VIEW(XDR *xdrs, void *record);
int32_t xdr_3DN_COLORS(XDR *xdrs, void *record);
int32_t xdr_PLY_RECORD(XDR *xdrs, void *record);
int32_t xdr_ITR_RECORD(XDR *xdrs, void *record);
int32_t xdr_ITR_SUBRECORD(XDR *xdrs, void *record);
int32_t xdr_LPT_NAME(XDR *xdrs, void *record);
int32_t xdr_LPT_RECORD(XDR *xdrs, void *record);
int32_t xdr_GS_GUID(XDR *xdrs, void *record);
int32_t xdr_DATALINKD_RECORD(XDR *xdrs, void *record);
int32_t xdr_SNAPSHOT_RECORD(XDR *xdrs, void *record);
int32_t xdr_XML_HEADER(XDR *xdrs, void *record);
int32_t xdr_XML_ITEM(XDR *xdrs, void *record);

// One row of the record-type table (types 1000 to 1017): the size of the
// record in memory, which is the element size of a vector of such records,
// and a second size kept for the vector module.
struct XDRTYPE_GS {
  int32_t lType;
  int16_t sSize;
  int16_t sSize2;
  XDRPROC_GS coder;
};
constexpr int32_t kFirstXDRType = 1000;
constexpr int32_t kLastXDRType = 1017;

// The row of a record type, or null with error 27001 ("%1" = the type).
const XDRTYPE_GS *pGetXDRType_XDR(AP *ap, int32_t type);
