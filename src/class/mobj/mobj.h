// mobj: the drawing-object stream.  A flat sequence of typed records over a
// stream buffer, ending in an End record (ten zero bytes).  A short record
// is a 16-bit type word and exactly 8 payload bytes; a long record is the
// type word with its top bit set, a 32-bit length and the payload.  Fixed
// fields go through the buffer's field coders as a record descriptor says;
// vector payloads and whole serialised objects go through a byte file made
// over the same buffer, so that both share one position.  Every integer is
// stored little-endian.
//
// Statuses are 0 for success and 1 for failure; a null handle, a wrong tag
// or a broken precondition is a fatal assertion.  A stream belongs to one
// thread at a time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bfb/bfb.h"
#include "fdr/fdr.h"
#include "handle_tag.h"

class IBF;
struct AP;
struct MOBJ;
struct MP;
struct SBF;
struct VV;

constexpr uint32_t kTag_MOBJ = MakeTag_SYS("MOBJ");

// The payload of a record type: its field list (ended by a count of 0),
// the size of one element as stored and the distance between elements in
// memory (0 for one-element records).  plainShort is set in the table's
// descriptors: the bytes of a one-element short record's payload (1 to 8)
// when they are the element's memory as it stands (one field of whole
// elements at offset 0, no filler), else 0; a descriptor made elsewhere
// leaves it 0 and takes the general path.
struct MOBJ_DESC {
  int32_t type;
  const FDR *fields;
  int32_t size;
  int32_t step;
  int32_t plainShort = 0;
};

// Record type codes.
enum : int16_t {
  kEnd_MOBJ = 0,
  kName_MOBJ = 1,
  kMinExt_MOBJ = 100,
  kMaxExt_MOBJ = 101,
  kGFN_MOBJ = 102,
  kLPT_MOBJ = 103,
  kPAT_MOBJ = 104,
  kViewToPlot_MOBJ = 200,
  kIPJ_MOBJ = 201,
  kAttribute_MOBJ = 300,
  kLineColor_MOBJ = 301,
  kLineThick_MOBJ = 302,
  kLineStyle_MOBJ = 303,
  kFillColor_MOBJ = 304,
  kClipMode_MOBJ = 305,
  kFontName_MOBJ = 306,
  kFontSize_MOBJ = 307,
  kFontAngle_MOBJ = 308,
  kFontColor_MOBJ = 309,
  kFontRef_MOBJ = 310,
  kBaseAttrib_MOBJ = 311,
  kSymbName_MOBJ = 315,
  kSymbNumber_MOBJ = 316,
  kSymbSize_MOBJ = 317,
  kSymbAngle_MOBJ = 318,
  kSymbColor_MOBJ = 319,
  kSymbFill_MOBJ = 320,
  kPatNumber_MOBJ = 325,
  kPatSize_MOBJ = 326,
  kPatThick_MOBJ = 327,
  kPatAngle_MOBJ = 328,
  kPatStyle_MOBJ = 329,
  kPatDensity_MOBJ = 330,
  kPatBackColor_MOBJ = 331,
  kLineSmooth_MOBJ = 340,
  kImpliedZ_MOBJ = 350,
  kTransparency_MOBJ = 351,
  kExtClipRegion_MOBJ = 353,
  kFreezeScale_MOBJ = 354,
  kGroupValue1_MOBJ = 355,
  kGroupValue2_MOBJ = 356,
  kGroupFlags_MOBJ = 357,
  kGroup3DMatrix_MOBJ = 358,
  k3DMinZ_MOBJ = 380,
  k3DMaxZ_MOBJ = 381,
  kDefinePlane3D_MOBJ = 390,
  kDefineViewerPlane3D_MOBJ = 391,
  kDefineViewerAxis3D_MOBJ = 392,
  kDefinePlaneAxis3D_MOBJ = 393,
  kDefinePlaneAngle3D_MOBJ = 394,
  kGroup_MOBJ = 400,
  kLine_MOBJ = 500,
  kPolyLine_MOBJ = 501,
  kPolygon_MOBJ = 502,
  kRectangle_MOBJ = 503,
  kSymbol_MOBJ = 504,
  kPolySymbol_MOBJ = 505,
  kPolySymbolITR_MOBJ = 506,
  kPolySymbolSize_MOBJ = 507,
  kEllipse_MOBJ = 523,
  kArc_MOBJ = 524,
  kChord_MOBJ = 525,
  kComplexPolygon_MOBJ = 526,
  kSegment_MOBJ = 527,
  kComplexNPolygon_MOBJ = 528,
  kText_MOBJ = 560,
  kMbText_MOBJ = 561,
  kAggregation_MOBJ = 600,
  kLink_MOBJ = 601,
  kMessage_MOBJ = 602,
  kNoMessage_MOBJ = 603,
  kMaker_MOBJ = 604,
  kCSymb_MOBJ = 605,
  kPolyAggregation_MOBJ = 606,
  kSurface_MOBJ = 607,
  kMeta_MOBJ = 608,
  kVOXD_MOBJ = 609,
  kDataLinkD_MOBJ = 610,
  kVOXSURF_MOBJ = 611,
  kGENSURF_MOBJ = 612,
  kExtObject_MOBJ = 700,
  kPolyLine3D_MOBJ = 800,
  kPoint3D_MOBJ = 801,
  kSphere3D_MOBJ = 820,
  kBox3D_MOBJ = 821,
  kCylinder3D_MOBJ = 822,
  kDraw3D_MOBJ = 823,
  kDrawObject3D_MOBJ = 824,
};

// In-memory layouts of the descriptors with mixed fields: LineStyle is
// {int32 style; double size} (12 bytes stored), Cylinder3D is {double
// v[8]; int32 n} (68 bytes stored).  Text records carry their text with the
// terminating zero, one byte an element.
struct MOBJ_LINESTYLE {
  int32_t style;
  double size;
};
struct MOBJ_CYLINDER3D {
  double v[8];
  int32_t n;
};

// The descriptors of the record types (pObjDesc_MVIEW), after the layouts
// they name.
#include "mobj/mobj_desc.h"

// A stream over a byte file (through a stream buffer that the stream
// owns; the byte file stays the caller's).  Null on failure.
MOBJ *hCreat_MOBJ(IBF *bf);
// A stream over a stream buffer that the caller keeps.  Null on failure.
MOBJ *hCreatIOB_MOBJ(IOB *iob);
// A stream on the named stream of a structured storage, owning both.
// mode 1 creates an empty stream, 2 opens one for reading and writing, 4
// opens like 2 and positions at its End record; other values (0 for
// reading) go to the storage as they are.  Null on failure.
MOBJ *hCreatExt_MOBJ(SBF *storage, const char *name, int16_t mode);
// Finalises a written stream and destroys it with what it owns.
void Destr_MOBJ(MOBJ *mobj);
// Finalises a written stream (End record after the last record written,
// the byte file cut there) and positions at the first record.
int16_t sRewind_MOBJ(MOBJ *mobj);
// The next record's type and payload length (8 for a short record).
// Reading past the End record fails with 24950, a negative length with
// 24954; a stream that simply ends fails without a record.
int16_t sReadObj_MOBJ(MOBJ *mobj, int16_t *type, int32_t *length);
// 1 when the record last read is stored in the long form (so that a copy
// keeps its form even for a payload of 8 bytes or less), 0 when short.
int16_t bLongRecord_MOBJ(MOBJ *mobj);
// count elements of the current payload into data, one every step bytes.
// Asking for more than the payload holds fails with 24954 and reads
// nothing.
int16_t sReadData_MOBJ(MOBJ *mobj, const MOBJ_DESC *desc, void *data, int32_t count);
// The stream's byte file, positioned at the current payload's first byte.
IBF *ipGetReadBF_MOBJ(MOBJ *mobj);
// Positions at the End record so that the next write replaces it.
int16_t sAppend_MOBJ(MOBJ *mobj);
// One record of count elements (count may be 0 for an empty payload).
int16_t sWriteObj_MOBJ(MOBJ *mobj, const MOBJ_DESC *desc, const void *data, int32_t count);
// One record of count fixed elements followed by elements first.. of the
// vector: n of them, all to the end when n is negative, none when n is 0.
int16_t sWriteObjVV_MOBJ(MOBJ *mobj, const MOBJ_DESC *desc, const void *data, int32_t count, VV *vv,
                         int32_t first, int32_t n);
// Opens a long record of the type whose payload the caller writes through
// the byte file returned; sEndSerialObj_MOBJ closes it.  Null on failure.
IBF *ipStartSerialObj_MOBJ(MOBJ *mobj, int16_t type);
// Patches the record's header.  A payload above 2^31 - 1 bytes fails with
// 24954.
int16_t sEndSerialObj_MOBJ(MOBJ *mobj);

// The stream's state.  Its fields belong to this module; they are here so
// that the one-record write below can run inline in the callers that write
// records one at a time.
struct MOBJ {
  AP *ap;
  MP *mp;
  int16_t ownsBF;
  IBF *bf;  // the byte file under the stream buffer
  int16_t ownsIOB;
  IOB *iob;
  BFB *bfb;       // the buffer behind iob
  IBF *streamBF;  // made over the stream buffer at its first use; owned
  int16_t written;      // records written since creation: finalise
  int16_t payloadRead;  // the current payload has been read from
  int16_t seekPending;  // the next header lies at nextRecord
  int16_t atEnd;        // End reached, or a record just written
  int64_t endWritten;   // where the End record goes; -1 until a write
  int64_t payload;
  int16_t form;  // -1 none read, 0 short, 1 long
  int32_t length;
  int64_t nextRecord;  // apart from payload: see ReadHeaderInArea in mobj.cpp
  uint8_t endRecord[10];
  int16_t serialType;
  int64_t serialStart;
  uint16_t flags;  // kNativeOrder_MOBJ: fields in native (little-endian) order
  uint32_t tag;
};

constexpr uint16_t kNativeOrder_MOBJ = 0x2;

// The stream's state after a record is written: the next record and the
// End record at position, the buffer's position.
inline void Written_MOBJ(MOBJ *mobj, int64_t position) {
  mobj->nextRecord = mobj->endWritten = position;
  mobj->written = 1;
  mobj->atEnd = 1;
  mobj->form = -1;
}

// A short record of one element straight into the buffer's put area: its
// type word, the bytes bytes (1 to 8) at data as its payload and zeros to 8
// bytes, as the general path codes a plain payload; the stream's state is
// then that after any write (Written_MOBJ).  False, with nothing written
// or changed, when the stream is in reversed order, a seek is pending or
// the put area has no room for the 10 bytes (a buffer that is not writing
// has none): the general path handles those.
inline bool bPutShort_MOBJ(MOBJ *mobj, int32_t type, const void *data, size_t bytes) {
  BFB *bfb = mobj->bfb;
  IOB &iob = bfb->iob;
  if (!(mobj->flags & kNativeOrder_MOBJ) || mobj->seekPending || iob.putEnd - iob.putPos < 10) return false;
  uint8_t *to = iob.putPos;
  const auto word = static_cast<int16_t>(type & 0x7FFF);
  std::memcpy(to, &word, 2);
  std::memset(to + 2, 0, 8);
  std::memcpy(to + 2, data, bytes);
  iob.putPos = to + 10;
  Written_MOBJ(mobj, xTell_BFB(bfb));
  return true;
}

// sWriteObj_MOBJ(mobj, desc, &value, 1), for the callers that write many
// one-element records: when the descriptor's short payload is value's
// memory as it stands, the record goes straight into the put area without
// a call.
template <typename T>
inline int16_t sWriteValue_MOBJ(MOBJ *mobj, const MOBJ_DESC *desc, const T &value) {
  if (HasTag_SYS(mobj, kTag_MOBJ) && desc && desc->plainShort == static_cast<int32_t>(sizeof(T)) &&
      bPutShort_MOBJ(mobj, desc->type, &value, sizeof(T)))
    return 0;
  return sWriteObj_MOBJ(mobj, desc, &value, 1);
}
