// The drawing-object stream: creation, record headers, payload reads,
// record and vector writes, serialised objects, rewind and append.
#include "mobj/mobj.h"

#include <cstring>
#include <limits>

#include "ap/ap.h"
#include "bf/bf.h"
#include "bfb/bfb.h"
#include "iob/iob.h"
#include "iob/iobfdr.h"
#include "mp/mp.h"
#include "sbf/sbf.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vv_bf.h"

namespace {

constexpr uint16_t kDefaultFlags = 0x112;
constexpr int16_t kLongBit = static_cast<int16_t>(0x8000);
constexpr FDR kWord[] = {{kInt16_FDR, 0, 1}, {0, 0, 0}};
constexpr FDR kLength[] = {{kInt32_FDR, 0, 1}, {0, 0, 0}};

void Check(const MOBJ *mobj) { AssertTag_SYS(mobj, kTag_MOBJ); }

int32_t ReadFields(MOBJ *mobj, void *record, const FDR *table) {
  return (mobj->flags & kNativeOrder_MOBJ) ? lReadFieldsIOB(mobj->iob, record, table, 0)
                                           : lReadFieldsRevIOB(mobj->iob, record, table, 0);
}

int32_t WriteFields(MOBJ *mobj, const void *record, const FDR *table) {
  return (mobj->flags & kNativeOrder_MOBJ) ? lWriteFieldsIOB(mobj->iob, record, table, 0)
                                           : lWriteFieldsRevIOB(mobj->iob, record, table, 0);
}

int16_t Reversed(const MOBJ *mobj) { return (mobj->flags & kNativeOrder_MOBJ) ? int16_t{0} : int16_t{1}; }

// A header's type word or length.  In native order its bytes go straight
// between the buffer and the value, as the field coder would move them,
// without walking a field table.
template <typename T>
bool ReadHeaderField(MOBJ *mobj, T *value, const FDR *table) {
  constexpr auto kSize = static_cast<int32_t>(sizeof(T));
  if (Reversed(mobj)) return ReadFields(mobj, value, table) == kSize;
  return lGetN_IOB(mobj->iob, value, kSize) == kSize;
}

// The bytes coded into a block at to.
template <typename T>
int32_t PackHeaderField(const MOBJ *mobj, uint8_t *to, T value, const FDR *table) {
  constexpr auto kSize = static_cast<int32_t>(sizeof(T));
  if (Reversed(mobj)) return lPackFieldsIOB(to, kSize, &value, table, 1);
  std::memcpy(to, &value, sizeof(T));
  return kSize;
}

// A position inside the bytes read ahead is reached in the buffer itself,
// as the buffer's own seek would reach it.
bool Seek(MOBJ *mobj, int64_t position) {
  if (bSeekInArea_BFB(mobj->bfb, position)) return true;
  return mobj->iob->ops->seek(mobj->iob, position, 0) == position;
}
int64_t Tell(const MOBJ *mobj) { return xTell_BFB(mobj->bfb); }

bool PendingSeek(MOBJ *mobj) {
  if (!mobj->seekPending) return true;
  if (!Seek(mobj, mobj->nextRecord)) return false;
  mobj->seekPending = 0;
  return true;
}

int16_t StreamError(MOBJ *mobj, int16_t number, const char *function) {
  RegistErr_AP(mobj->ap, number, function);
  SetParmS_AP(mobj->ap, "%1", mobj->bf ? mobj->bf->pcName() : "");
  return 1;
}

bool WriteHeader(MOBJ *mobj, int16_t word, const int32_t *length) {
  if (WriteFields(mobj, &word, kWord) != 2) return false;
  return !length || WriteFields(mobj, length, kLength) == 4;
}

// The largest record start (header and fixed fields) coded into one block.
constexpr int64_t kJoined = 512;

// A record's header and fixed fields in one transfer: the short form when
// they take 8 bytes or fewer and no vector follows (vectorBytes < 0), else
// the long form with the vector's bytes counted in its length.
bool WriteJoined(MOBJ *mobj, const MOBJ_DESC *desc, const uint8_t *at, int32_t count, int64_t vectorBytes) {
  uint8_t block[kJoined];
  const int64_t fixed = static_cast<int64_t>(desc->size) * count;
  const bool isShort = fixed <= 8 && vectorBytes < 0;
  const int16_t reversed = Reversed(mobj);
  int32_t used = 0;
  if (isShort) {
    // The payload of a short record is always 8 bytes: zeros after the
    // fields.
    std::memset(block, 0, 10);
    used = PackHeaderField(mobj, block, static_cast<int16_t>(desc->type & 0x7FFF), kWord);
  } else {
    const int64_t total = fixed + (vectorBytes > 0 ? vectorBytes : 0);
    if (total > std::numeric_limits<int32_t>::max()) {
      StreamError(mobj, 24954, "sWriteObjVV_MOBJ");
      return false;
    }
    used = PackHeaderField(mobj, block, static_cast<int16_t>(desc->type | kLongBit), kWord);
    used += PackHeaderField(mobj, block + used, static_cast<int32_t>(total), kLength);
  }
  for (int32_t i = 0; i < count; ++i, at += desc->step) {
    if (lPackFieldsIOB(block + used, static_cast<int32_t>(kJoined) - used, at, desc->fields, reversed) != desc->size)
      return false;
    used += desc->size;
  }
  if (isShort) return lPutN_IOB(mobj->iob, block, 10) == 10;
  return lPutN_IOB(mobj->iob, block, used) == used;
}

// The stream's state once a header starting at start has been read: the
// payload follows it, the next header follows the payload, and the next
// call seeks there first.  An End record stays current, so that a write
// replaces it.
void HeaderRead(MOBJ *mobj, int64_t start, int16_t t, int16_t form, int32_t n) {
  const int64_t header = form == 1 ? 6 : 2;
  mobj->form = form;
  mobj->length = n;
  mobj->payload = start + header;
  mobj->nextRecord = start + header + n;
  mobj->payloadRead = 0;
  mobj->seekPending = 1;
  if (t == kEnd_MOBJ) {
    mobj->atEnd = 1;
    mobj->nextRecord = start;
  }
}

// The next header read straight out of the buffer's get area when the
// stream is in native order, not at its End, and the whole header (type
// word, and the length of a long record) lies in the bytes read ahead:
// the same bytes and the same state as seeking there and reading it field
// by field.  False, with nothing changed, in every other case (a header
// across the area's end, a negative length, a buffer that is writing), for
// the general path to handle and report.
//
// The next record's start is the one value each call takes from the one
// before, so it is worked out in plain integer steps: the header's place is
// measured back from the area's end, and the state is stored field by field
// (nextRecord is kept apart from payload so that the two stores are not
// merged into a vector operation, which would lengthen that chain).
inline bool ReadHeaderInArea(MOBJ *mobj, int16_t *type, int32_t *length) {
  if (mobj->atEnd || Reversed(mobj)) return false;
  const BFB *bfb = mobj->bfb;
  IOB &iob = mobj->bfb->iob;
  if (!iob.getPos || iob.putPos) return false;
  // The header's start, and the bytes from there to the area's end.
  int64_t start;
  int64_t available;
  if (mobj->seekPending) {
    start = mobj->nextRecord;
    available = bfb->position - start;
  } else {
    available = iob.getEnd - iob.getPos;
    start = bfb->position - available;
  }
  // Not before the area's first byte, and the type word inside it.
  if (available > iob.getEnd - iob.getStart || available < 2) return false;
  uint8_t *at = iob.getEnd - available;
  int16_t word;
  std::memcpy(&word, at, 2);
  const auto t = static_cast<int16_t>(word & 0x7FFF);
  if (word & kLongBit) {
    int32_t n;
    if (available < 6) return false;
    std::memcpy(&n, at + 2, 4);
    if (n < 0) return false;
    iob.getPos = at + 6;
    HeaderRead(mobj, start, t, 1, n);
  } else {
    iob.getPos = at + 2;
    HeaderRead(mobj, start, t, 0, 8);
  }
  *type = t;
  *length = mobj->length;
  return true;
}

// The byte file over the stream buffer, made when first asked for: a stream
// that is only read record by record never needs it.  Null when it cannot
// be made.
IBF *StreamBF(MOBJ *mobj) {
  if (!mobj->streamBF) mobj->streamBF = IBF::ipCreateIOB(mobj->iob);
  return mobj->streamBF;
}

// Releases what the stream holds, whether or not creation finished.
void Release(MOBJ *mobj) {
  if (mobj->streamBF) mobj->streamBF->Destroy();
  if (mobj->ownsIOB && mobj->iob) Destr_BFB(pAsBFB(mobj->iob));
  if (mobj->ownsBF && mobj->bf) mobj->bf->Destroy();
  mobj->tag = 0;
  Free_MP(mobj->mp, mobj);
}

MOBJ *Create(IOB *iob, IBF *bf, int16_t ownsIOB, int16_t ownsBF) {
  AP *ap = bf->hGethAP();
  MP *mp = hGethMP_AP(ap);
  auto *mobj = static_cast<MOBJ *>(IAlloc_MP(mp, sizeof(MOBJ), "hCreatIOB_MOBJ", __FILE__, __LINE__, 0));
  if (!mobj) {
    if (ownsIOB) Destr_BFB(pAsBFB(iob));
    if (ownsBF) bf->Destroy();
    return nullptr;
  }
  std::memset(mobj, 0, sizeof *mobj);
  mobj->ap = ap;
  mobj->mp = mp;
  mobj->ownsBF = ownsBF;
  mobj->bf = bf;
  mobj->ownsIOB = ownsIOB;
  mobj->iob = iob;
  mobj->bfb = pAsBFB(iob);
  mobj->endWritten = -1;
  mobj->form = -1;
  mobj->flags = kDefaultFlags;
  mobj->tag = kTag_MOBJ;
  // The buffer must be able to move to its end and back.
  if (iob->ops->seek(iob, 0, 2) < 0 || !Seek(mobj, 0)) {
    Release(mobj);
    return nullptr;
  }
  if (sRewind_MOBJ(mobj) != 0) {
    Release(mobj);
    return nullptr;
  }
  return mobj;
}

}  // namespace

MOBJ *hCreatIOB_MOBJ(IOB *iob) {
  TRACE_FRAME();
  Assert_SYS(iob != nullptr);
  BFB *bfb = pAsBFB(iob);
  Assert_SYS(bfb->bf != nullptr);
  return Create(iob, bfb->bf, 0, 0);
}

MOBJ *hCreat_MOBJ(IBF *bf) {
  TRACE_FRAME();
  Assert_SYS(bf != nullptr);
  BFB *bfb = hCreat_BFB(bf);
  if (!bfb) return nullptr;
  return Create(&bfb->iob, bf, 1, 0);
}

MOBJ *hCreatExt_MOBJ(SBF *storage, const char *name, int16_t mode) {
  TRACE_FRAME();
  Assert_SYS(storage != nullptr && name != nullptr);
  IBF *bf = hCreatStrm_SBF(storage, name, mode == 4 ? int16_t{2} : mode);
  if (!bf) return nullptr;
  BFB *bfb = hCreat_BFB(bf);
  if (!bfb) {
    bf->Destroy();
    return nullptr;
  }
  MOBJ *mobj = Create(&bfb->iob, bf, 1, 1);
  if (!mobj) return nullptr;
  if (mode == 1) {
    // A new stream holds at least its End record once finalised.
    mobj->endWritten = 0;
    mobj->written = 1;
  } else if (mode == 4 && sAppend_MOBJ(mobj) != 0) {
    // Nothing was written: releasing leaves the stream as it was.
    Release(mobj);
    return nullptr;
  }
  return mobj;
}

void Destr_MOBJ(MOBJ *mobj) {
  TRACE_FRAME();
  Check(mobj);
  (void)sRewind_MOBJ(mobj);
  Release(mobj);
}

int16_t sRewind_MOBJ(MOBJ *mobj) {
  TRACE_FRAME();
  Check(mobj);
  if (mobj->written) {
    // The End record follows the last record written; whatever lay after
    // it is cut away.
    if (!Seek(mobj, mobj->endWritten)) return 1;
    const int64_t position = mobj->bf->xTell();
    if (mobj->bf->sChSize(mobj->endWritten + 10) != 0) return 1;
    if (mobj->bf->xSeek(position, 0) != position) return 1;
    std::memset(mobj->endRecord, 0, sizeof mobj->endRecord);
    IBF *out = StreamBF(mobj);
    if (!out || out->lWrite(mobj->endRecord, 10) != 10) return 1;
  }
  if (!Seek(mobj, 0)) return 1;
  mobj->seekPending = 0;
  mobj->atEnd = 0;
  mobj->nextRecord = 0;
  mobj->form = -1;
  mobj->payloadRead = 0;
  return 0;
}

namespace {

// The general path of sReadObj_MOBJ, in its frame: kept out of line so that
// the common path saves no registers for it.
[[gnu::noinline]] int16_t ReadObjFramed(MOBJ *mobj, int16_t *type, int32_t *length) {
  BasicTraceFrame<false> traceFrame_("sReadObj_MOBJ", __FILE__, __LINE__);
  if (mobj->atEnd) return StreamError(mobj, 24950, "sReadObj_MOBJ");
  const bool moved = mobj->seekPending != 0;
  if (!PendingSeek(mobj)) return 1;
  // A seek just made left the buffer at the next record: no need to ask.
  const int64_t start = moved ? mobj->nextRecord : Tell(mobj);
  int16_t word = 0;
  // A stream that ends without its End record.
  if (!ReadHeaderField(mobj, &word, kWord)) return 1;
  const int16_t t = static_cast<int16_t>(word & 0x7FFF);
  if (word & kLongBit) {
    int32_t n = 0;
    if (!ReadHeaderField(mobj, &n, kLength)) return 1;
    if (n < 0) return StreamError(mobj, 24954, "sReadObj_MOBJ");
    HeaderRead(mobj, start, t, 1, n);
  } else {
    HeaderRead(mobj, start, t, 0, 8);
  }
  *type = t;
  *length = mobj->length;
  return 0;
}

}  // namespace

int16_t sReadObj_MOBJ(MOBJ *mobj, int16_t *type, int32_t *length) {
  Check(mobj);
  Assert_SYS(type != nullptr && length != nullptr);
  // Most headers lie whole in the bytes read ahead: taken there without a
  // frame, as nothing on that path can fail.
  if (ReadHeaderInArea(mobj, type, length)) return 0;
  return ReadObjFramed(mobj, type, length);
}

int16_t bLongRecord_MOBJ(MOBJ *mobj) {
  Check(mobj);
  Assert_SYS(mobj->form != -1);
  return mobj->form == 1 ? 1 : 0;
}

namespace {

// One element of a short record whose memory is its payload as it stands
// (the descriptor's plainShort), read straight out of the buffer's get
// area when the stream is in native order, nothing of the payload has been
// read yet (the buffer stands at its first byte) and the element lies whole
// in the bytes read ahead: the bytes and the state the field-by-field read
// gives.  False, with nothing changed, in every other case, for the general
// path.
inline bool ReadPlainInArea(MOBJ *mobj, const MOBJ_DESC *desc, void *data) {
  if (mobj->payloadRead || Reversed(mobj) || desc->plainShort == 0 || desc->size > mobj->length) return false;
  IOB &iob = mobj->bfb->iob;
  if (!iob.getPos || iob.putPos || iob.getEnd - iob.getPos < desc->size) return false;
  std::memcpy(data, iob.getPos, static_cast<size_t>(desc->size));
  iob.getPos += desc->size;
  mobj->payloadRead = 1;
  mobj->seekPending = desc->size < mobj->length ? 1 : 0;
  return true;
}

// The general path of sReadData_MOBJ, in its frame, out of line as
// ReadObjFramed.
[[gnu::noinline]] int16_t ReadDataFramed(MOBJ *mobj, const MOBJ_DESC *desc, void *data, int32_t count) {
  BasicTraceFrame<false> traceFrame_("sReadData_MOBJ", __FILE__, __LINE__);
  const int64_t bytes = static_cast<int64_t>(desc->size) * count;
  // A damaged stream may ask for more than the record holds: nothing past
  // the payload is read.
  if (desc->size < 0 || bytes > mobj->length) return StreamError(mobj, 24954, "sReadData_MOBJ");
  if (mobj->payloadRead && !Seek(mobj, mobj->payload)) return 1;
  auto *at = static_cast<uint8_t *>(data);
  for (int32_t i = 0; i < count; ++i, at += desc->step)
    if (ReadFields(mobj, at, desc->fields) != desc->size) return 1;
  mobj->payloadRead = 1;
  mobj->seekPending = bytes < mobj->length ? 1 : 0;
  return 0;
}

}  // namespace

int16_t sReadData_MOBJ(MOBJ *mobj, const MOBJ_DESC *desc, void *data, int32_t count) {
  Check(mobj);
  Assert_SYS(desc != nullptr && data != nullptr && mobj->form != -1 && count >= 1);
  Assert_SYS(count == 1 || desc->step >= 1);
  // Most payloads read are one short element in the bytes read ahead: taken
  // there without a frame, as nothing on that path can fail.
  if (count == 1 && ReadPlainInArea(mobj, desc, data)) return 0;
  return ReadDataFramed(mobj, desc, data, count);
}

IBF *ipGetReadBF_MOBJ(MOBJ *mobj) {
  TRACE_FRAME();
  Check(mobj);
  Assert_SYS(mobj->form != -1);
  IBF *in = StreamBF(mobj);
  if (!in || (mobj->payloadRead && !Seek(mobj, mobj->payload))) return nullptr;
  mobj->payloadRead = 1;
  mobj->seekPending = 1;
  return in;
}

int16_t sAppend_MOBJ(MOBJ *mobj) {
  TRACE_FRAME();
  Check(mobj);
  int16_t type = -1;
  int32_t length = 0;
  while (!mobj->atEnd) {
    if (sReadObj_MOBJ(mobj, &type, &length) != 0) return 1;
  }
  return 0;
}

namespace {

// The general path of sWriteObj_MOBJ, in its frame: kept out of line so that
// the common path saves no registers for it.
[[gnu::noinline]] int16_t WriteObjFramed(MOBJ *mobj, const MOBJ_DESC *desc, const void *data, int32_t count) {
  BasicTraceFrame<false> traceFrame_("sWriteObj_MOBJ", __FILE__, __LINE__);
  return sWriteObjVV_MOBJ(mobj, desc, data, count, nullptr, 0, 0);
}

}  // namespace

int16_t sWriteObj_MOBJ(MOBJ *mobj, const MOBJ_DESC *desc, const void *data, int32_t count) {
  Check(mobj);
  Assert_SYS(desc != nullptr);
  // Most records are one short element: straight into the buffer, without
  // a frame, as nothing on that path can fail.
  if (count == 1 && data && desc->plainShort != 0 &&
      bPutShort_MOBJ(mobj, desc->type, data, static_cast<size_t>(desc->plainShort)))
    return 0;
  return WriteObjFramed(mobj, desc, data, count);
}

int16_t sWriteObjVV_MOBJ(MOBJ *mobj, const MOBJ_DESC *desc, const void *data, int32_t count, VV *vv,
                         int32_t first, int32_t n) {
  TRACE_FRAME();
  Check(mobj);
  Assert_SYS(desc != nullptr && count >= 0 && desc->size >= 0);
  Assert_SYS(count <= 1 || desc->step >= 1);
  const int64_t fixed = static_cast<int64_t>(desc->size) * count;
  Assert_SYS(fixed == 0 || data != nullptr);
  if (n == 0) vv = nullptr;
  if (vv) {
    Assert_SYS(first >= 0 && first <= Len_VV(vv));
    if (n < 0) n = Len_VV(vv) - first;
    Assert_SYS(n <= Len_VV(vv) - first);
  }
  if (!PendingSeek(mobj)) return 1;
  static const uint8_t kNothing = 0;
  const auto *at = static_cast<const uint8_t *>(data ? data : &kNothing);
  if (fixed <= kJoined - 6) {
    // Header and fixed fields coded into one block and handed to the
    // buffer in one transfer.
    if (!WriteJoined(mobj, desc, at, count, vv ? static_cast<int64_t>(sDiskSize_VV(vv)) * n : -1)) return 1;
  } else {
    // A long record whose fixed fields go field by field.
    const int64_t total = fixed + (vv ? static_cast<int64_t>(sDiskSize_VV(vv)) * n : 0);
    if (total > std::numeric_limits<int32_t>::max()) return StreamError(mobj, 24954, "sWriteObjVV_MOBJ");
    const auto length = static_cast<int32_t>(total);
    if (!WriteHeader(mobj, static_cast<int16_t>(desc->type | kLongBit), &length)) return 1;
    for (int32_t i = 0; i < count; ++i, at += desc->step)
      if (WriteFields(mobj, at, desc->fields) != desc->size) return 1;
  }
  if (vv) {
    IBF *out = StreamBF(mobj);
    if (!out || WtBF2_VV(vv, out, sEType_VV(vv), n, first) != 0) return 1;
  }
  Written_MOBJ(mobj, Tell(mobj));
  return 0;
}

IBF *ipStartSerialObj_MOBJ(MOBJ *mobj, int16_t type) {
  TRACE_FRAME();
  Check(mobj);
  Assert_SYS(type >= 0);
  IBF *out = StreamBF(mobj);
  if (!out || !PendingSeek(mobj)) return nullptr;
  mobj->serialStart = Tell(mobj);
  mobj->serialType = type;
  // A placeholder header: until the record is closed the stream reads as
  // ending here.
  const int32_t zero = 0;
  if (!WriteHeader(mobj, 0, &zero)) return nullptr;
  return out;
}

int16_t sEndSerialObj_MOBJ(MOBJ *mobj) {
  TRACE_FRAME();
  Check(mobj);
  const int64_t length = Tell(mobj) - mobj->serialStart - 6;
  Assert_SYS(length >= 0);
  // The stored length is 32 bits: a larger object cannot be recorded.
  if (length > std::numeric_limits<int32_t>::max()) return StreamError(mobj, 24954, "sEndSerialObj_MOBJ");
  const auto n = static_cast<int32_t>(length);
  if (!Seek(mobj, mobj->serialStart)) return 1;
  if (!WriteHeader(mobj, static_cast<int16_t>(mobj->serialType | kLongBit), &n)) return 1;
  mobj->nextRecord = mobj->endWritten = mobj->serialStart + 6 + length;
  if (!Seek(mobj, mobj->nextRecord)) return 1;
  mobj->seekPending = 0;
  mobj->written = 1;
  mobj->atEnd = 1;
  mobj->form = -1;
  return 0;
}
