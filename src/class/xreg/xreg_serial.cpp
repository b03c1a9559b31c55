// The registry's stream form.  Fields, all integers 32-bit little-endian:
//   header      marker, "REG ", version (2 written; 1, 2, 10 read), word 1
//   records     marker, "VV  ", 0, -256, count, then count 256-byte records
//               sorted by key (versions 1 and 2)
//   maker flag  1 when a maker record follows in its own stream, else 0
//               (versions 2 and 10)
//   long part   marker, "REG ", 11, 1, then per entry key length, key bytes,
//               value length, raw value bytes (lengths count the zero), -1;
//               only when some entry does not fit its record (version 2);
//               version 10 has these entries right after its header.
//
// Everything read is checked against the bytes left in the stream's block
// (in the byte file for a bare stream) before it is used, and every text
// read is terminated here, whatever the stream holds.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "ap/ap.h"
#include "bf/bf.h"
#include "gs/gs.h"
#include "mp/mp.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "trace.h"
#include "xdr/xdr.h"
#include "xreg/xreg.h"
#include "xreg/xreg_local.h"

namespace {

constexpr int32_t kVersionRecords = 2;
constexpr int32_t kVersionPlain = 1;
constexpr int32_t kVersionEntries = 10;
constexpr int32_t kVersionLongPart = 11;
constexpr int32_t kTextBuffer = 1040;

// The byte file's position, or -1.
int64_t Tell(IBF *bf) { return bf->xTell(); }

int64_t BytesLeft(IBF *bf, int64_t streamEnd) {
  int64_t here = Tell(bf);
  return here < 0 ? 0 : std::max<int64_t>(0, streamEnd - here);
}

// The size of the byte file, the position kept; -1 when it cannot seek.
int64_t StreamEnd(IBF *bf) {
  int64_t here = Tell(bf);
  if (here < 0) return -1;
  int64_t end = bf->xSeek(static_cast<int64_t>(0), 2);
  if (bf->xSeek(here, 0) != here) return -1;
  return end;
}

// Where the stream's open block ends.
int64_t BlockEnd(const SR *sr) { return sr->readBlockStart + sr->readBlockLength; }

int32_t Int32(XDR *xdrs, int32_t *value) { return xdr_GS_INT32(xdrs, value); }

int32_t Bytes(XDR *xdrs, char *buffer, int32_t count) {
  if (count == 0) return 1;
  return xdr_vector(xdrs, buffer, static_cast<uint32_t>(count), 1, xdr_VOL_STR_PRE_6_2);
}

bool IsHeader(const GS_HEADER4 &h, int32_t version) {
  return static_cast<uint32_t>(h.v[0]) == kObjectMarker_XDR && h.v[1] == xdr_type::kXREG && h.v[2] == version &&
         h.v[3] == 1;
}

// A text buffer that starts on the stack and moves to the memory pool for
// longer texts; it always has room for a terminating zero.
class TextBuffer {
public:
  explicit TextBuffer(MP *pool) : pool_(pool) {}
  ~TextBuffer() {
    if (heap_) Free_MP(pool_, heap_);
  }
  TextBuffer(const TextBuffer &) = delete;
  TextBuffer &operator=(const TextBuffer &) = delete;
  // Room for length bytes and a zero, or null.
  char *Reserve(int32_t length) {
    if (length < kTextBuffer) return local_;
    if (heap_ && length < heapSize_) return heap_;
    if (heap_) Free_MP(pool_, heap_);
    heapSize_ = 0;
    heap_ = static_cast<char *>(IAlloc_MP(pool_, length + 1, "sReadNewRegDataIntoXREG", __FILE__, __LINE__, 0));
    if (heap_) heapSize_ = length + 1;
    return heap_;
  }

private:
  MP *pool_;
  char local_[kTextBuffer];
  char *heap_ = nullptr;
  int32_t heapSize_ = 0;
};

// Reads one counted text: 1 with the text, 0 at the end mark (a negative
// length), -1 on failure.
int16_t ReadCounted(XDR *xdrs, IBF *bf, int64_t streamEnd, TextBuffer *buffer, char **text) {
  int32_t length = 0;
  if (!Int32(xdrs, &length)) return -1;
  if (length < 0) return 0;
  if (length > BytesLeft(bf, streamEnd)) return -1;
  char *room = buffer->Reserve(length);
  if (!room) return -1;
  if (!Bytes(xdrs, room, length)) return -1;
  room[length] = 0;
  *text = room;
  return 1;
}

int16_t WriteCounted(XDR *xdrs, const char *text) {
  Assert_SYS(text != nullptr);
  size_t n = std::strlen(text) + 1;
  if (n > static_cast<size_t>(INT32_MAX)) return 1;
  int32_t length = static_cast<int32_t>(n);
  if (!Int32(xdrs, &length)) return 1;
  return Bytes(xdrs, const_cast<char *>(text), length) ? 0 : 1;
}

// The 256-byte record of an entry: the upper-cased key (at most 255 bytes),
// its zero, and the raw value in the room that is left.
void BuildRecord(char *record, const char *key, const char *raw) {
  std::memset(record, 0, kRecordBytes_XREG);
  strcpy_GS(record, key, kRecordBytes_XREG);
  for (char *c = record; *c; ++c)
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
  int32_t used = static_cast<int32_t>(std::strlen(record)) + 1;
  int32_t room = static_cast<int32_t>(kRecordBytes_XREG) - used;
  if (room > 0) strcpy_GS(record + used, raw, room);
}

void BadHeader(AP *ap, int16_t number, const char *function, const char *kind) {
  RegistErr_AP(ap, number, function);
  SetParmS_AP(ap, "%1", kind);
}

int16_t WriteLongEntries(XDR *xdrs, XREG *reg) {
  GS_HEADER4 header = {{static_cast<int32_t>(kObjectMarker_XDR), xdr_type::kXREG, kVersionLongPart, 1}};
  if (!xdr_GS_HEADER4(xdrs, &header)) return 1;
  HASHITER *it = hCreatIterator_XREG(reg);
  if (!it) return 1;
  int16_t status = 0;
  while (HASHENTRY *entry = hIteratorNext_XREG(it)) {
    const char *key = szGetKey_XREG(entry);
    const char *raw = szGetValueEx_XREG(entry, kRaw_XREG);
    Assert_SYS(key != nullptr && raw != nullptr);
    if (WriteCounted(xdrs, key) || WriteCounted(xdrs, raw)) {
      status = 1;
      break;
    }
  }
  DestrIterator_XREG(it);
  if (status) return 1;
  int32_t end = -1;
  return Int32(xdrs, &end) ? 0 : 1;
}

// Fails a read: the stream handle goes unless the registry holds it, the
// registry goes, the file returns to where reading began.
XREG *FailRead(IBF *bf, int64_t start, SR *sr, XREG *reg) {
  if (sr && !(reg && reg->sr == sr)) Destr_SR(sr);
  if (reg) Destr_XREG(reg);
  bf->xSeek(start, 0);
  return nullptr;
}

}  // namespace

int32_t lCompareKeysXREG(const void *a, const void *b) {
  const auto *x = reinterpret_cast<const unsigned char *>(*static_cast<const char *const *>(a));
  const auto *y = reinterpret_cast<const unsigned char *>(*static_cast<const char *const *>(b));
  for (;; ++x, ++y) {
    unsigned cx = *x >= 'A' && *x <= 'Z' ? *x - 'A' + 'a' : *x;
    unsigned cy = *y >= 'A' && *y <= 'Z' ? *y - 'A' + 'a' : *y;
    if (cx != cy) return cx < cy ? -1 : 1;
    if (cx == 0) return 0;
  }
}

int16_t sWriteOldRegDataIntoXREG(XDR *xdrs, XREG *reg, int32_t *longEntries) {
  TRACE_FRAME();
  Assert_SYS(xdrs != nullptr && reg != nullptr && longEntries != nullptr);
  std::vector<const char *> keys;
  keys.reserve(static_cast<size_t>(lSize_XREG(reg)));
  HASHITER *it = hCreatIterator_XREG(reg);
  if (!it) return 1;
  while (HASHENTRY *entry = hIteratorNext_XREG(it)) keys.push_back(szGetKey_XREG(entry));
  DestrIterator_XREG(it);
  std::sort(keys.begin(), keys.end(),
            [](const char *a, const char *b) { return lCompareKeysXREG(&a, &b) < 0; });

  GS_HEADER4 header = {{static_cast<int32_t>(kObjectMarker_XDR), xdr_type::kXREG, kVersionRecords, 1}};
  GS_HEADER5 records = {{static_cast<int32_t>(kObjectMarker_XDR), xdr_type::kVV, 0,
                         -static_cast<int32_t>(kRecordBytes_XREG), static_cast<int32_t>(keys.size())}};
  if (!xdr_GS_HEADER4(xdrs, &header) || !xdr_GS_HEADER5(xdrs, &records)) return 1;
  *longEntries = 0;
  char record[kRecordBytes_XREG];
  for (const char *key : keys) {
    const char *raw = szGetEx_XREG(reg, key, kRaw_XREG);
    Assert_SYS(raw != nullptr);
    if (std::strlen(key) + std::strlen(raw) + 2 > kRecordBytes_XREG) *longEntries = 1;
    BuildRecord(record, key, raw);
    if (!Bytes(xdrs, record, kRecordBytes_XREG)) return 1;
  }
  return 0;
}

int16_t sSerial_XREG(XREG *reg, IBF *bf) {
  TRACE_FRAME();
  Assert_SYS(reg != nullptr && bf != nullptr);
  int64_t start = Tell(bf);
  if (!reg->sr) {
    reg->sr = hCreat_SR(reg->ap, "REG");
    reg->destroySR = Destr_SR;
    if (!reg->sr) return 1;
  }
  auto fail = [&]() -> int16_t {
    bf->xSeek(start, 0);
    Clean_SR(reg->sr);
    return 1;
  };
  if (sStartWrite_SR(reg->sr, bf) || sStartWriteBlock_SR(reg->sr)) return fail();
  XDR xdrs;
  xdrBF_create(&xdrs, bf, XDR_ENCODE_GS, 0);
  int32_t longEntries = 0;
  if (sWriteOldRegDataIntoXREG(&xdrs, reg, &longEntries)) return fail();
  int32_t makerFlag = reg->maker ? 1 : 0;
  if (!Int32(&xdrs, &makerFlag)) return fail();
  if (reg->maker && pGetMakerHooks_XREG()->serial(reg->maker, bf) != 0) return fail();
  if (longEntries && WriteLongEntries(&xdrs, reg)) return fail();
  if (sEndWriteBlock_SR(reg->sr) || sEndWrite_SR(reg->sr)) return fail();
  return 0;
}

int16_t sReadOldRegDataIntoXREG(IBF *bf, XREG *reg, int64_t streamEnd) {
  TRACE_FRAME();
  Assert_SYS(bf != nullptr && reg != nullptr);
  SR *vv = hCreatBF_SR(bf, "VV");
  int32_t flags = lGetFlags_SR(reg->sr);
  auto finish = [&](int16_t status) -> int16_t {
    if (vv) Destr_SR(vv);
    return status;
  };
  if (vv) {
    if (sStartRead_SR(vv, bf) || sStartReadBlock_SR(vv)) return finish(1);
    flags = lGetFlags_SR(vv);
    streamEnd = std::min(streamEnd, BlockEnd(vv));
  }
  XDR xdrs;
  xdrBF_create(&xdrs, bf, XDR_DECODE_GS, flags == 1 ? 0 : XDR_LEGACY_STRINGS_GS);
  GS_HEADER5 header;
  if (!xdr_GS_HEADER5(&xdrs, &header)) return finish(1);
  // The records must lie within what is left of the stream.
  int64_t size = -static_cast<int64_t>(header.v[3]);
  int64_t count = header.v[4];
  if (static_cast<uint32_t>(header.v[0]) != kObjectMarker_XDR || header.v[1] != xdr_type::kVV || header.v[2] != 0 ||
      size <= 0 || count < 0 || (count > 0 && size * count > BytesLeft(bf, streamEnd))) {
    BadHeader(reg->ap, 25301, "sReadOldRegDataIntoXREG", "VV");
    return finish(-1);
  }
  if (count > 0) {
    MP *pool = hGethMP_AP(reg->ap);
    auto *record =
        static_cast<char *>(IAlloc_MP(pool, static_cast<int32_t>(size) + 1, "sReadOldRegDataIntoXREG", __FILE__, __LINE__, 0));
    if (!record) return finish(1);
    int16_t status = 0;
    for (int64_t i = 0; i < count && status == 0; ++i) {
      if (!Bytes(&xdrs, record, static_cast<int32_t>(size))) {
        status = 1;
        break;
      }
      record[size] = 0;
      size_t keyLength = std::strlen(record);
      const char *value = static_cast<int64_t>(keyLength) < size ? record + keyLength + 1 : record + size;
      if (sSet_XREG(reg, record, value)) status = 1;
    }
    Free_MP(pool, record);
    if (status) return finish(1);
  }
  if (vv && (sEndReadBlock_SR(vv) || sEndRead_SR(vv))) return finish(1);
  return finish(0);
}

int16_t sReadNewRegDataIntoXREG(XDR *xdrs, XREG *reg, int64_t streamEnd) {
  TRACE_FRAME();
  Assert_SYS(xdrs != nullptr && reg != nullptr);
  MP *pool = hGethMP_AP(reg->ap);
  TextBuffer keyBuffer(pool), valueBuffer(pool);
  for (;;) {
    char *key = nullptr, *value = nullptr;
    int16_t got = ReadCounted(xdrs, xdrs->bf, streamEnd, &keyBuffer, &key);
    if (got <= 0) return got == 0 ? 0 : 1;
    got = ReadCounted(xdrs, xdrs->bf, streamEnd, &valueBuffer, &value);
    if (got <= 0) return got == 0 ? 0 : 1;
    if (sSet_XREG(reg, key, value)) return 1;
  }
}

XREG *hCreatS_XREG(IBF *bf) {
  TRACE_FRAME();
  Assert_SYS(bf != nullptr);
  AP *ap = bf->hGethAP();
  int64_t start = Tell(bf);
  int64_t streamEnd = StreamEnd(bf);
  if (start < 0 || streamEnd < 0) return nullptr;

  SR *sr = hCreatBF_SR(bf, "REG");
  int32_t flags = 0;
  if (sr) {
    if (sStartRead_SR(sr, bf) || sStartReadBlock_SR(sr)) return FailRead(bf, start, sr, nullptr);
    flags = lGetFlags_SR(sr);
    // Nothing after the block belongs to the registry: what a newer writer
    // left there is kept by the stream handle, never read as entries.
    streamEnd = std::min(streamEnd, BlockEnd(sr));
  }
  XDR xdrs;
  xdrBF_create(&xdrs, bf, XDR_DECODE_GS, flags == 1 ? 0 : XDR_LEGACY_STRINGS_GS);
  GS_HEADER4 header;
  if (!xdr_GS_HEADER4(&xdrs, &header)) return FailRead(bf, start, sr, nullptr);
  int32_t version = header.v[2];
  if (static_cast<uint32_t>(header.v[0]) != kObjectMarker_XDR || header.v[1] != xdr_type::kXREG ||
      (version != kVersionPlain && version != kVersionRecords && version != kVersionEntries) ||
      (header.v[3] != 0 && header.v[3] != 1)) {
    BadHeader(ap, 23412, "hCreatS_XREG", "Reg");
    return FailRead(bf, start, sr, nullptr);
  }

  XREG *reg = hCreat_XREG(ap, 0);
  if (!reg) return FailRead(bf, start, sr, nullptr);
  reg->sr = sr;
  reg->destroySR = Destr_SR;

  int16_t status = version == kVersionEntries ? sReadNewRegDataIntoXREG(&xdrs, reg, streamEnd)
                                              : sReadOldRegDataIntoXREG(bf, reg, streamEnd);
  if (status) return FailRead(bf, start, sr, reg);

  if (version != kVersionPlain) {
    int32_t makerFlag = 0;
    if (!Int32(&xdrs, &makerFlag)) return FailRead(bf, start, sr, reg);
    if (makerFlag != 0) {
      // A program without the maker record's operations cannot read one.
      const MakerHooks_XREG *hooks = pGetMakerHooks_XREG();
      MAKER *maker = hooks ? hooks->createS(bf) : nullptr;
      if (!maker) return FailRead(bf, start, sr, reg);
      SetMAKER_XREG(reg, maker);
    }
  }

  if (version == kVersionRecords) {
    int64_t before = Tell(bf);
    GS_HEADER4 part;
    if (BytesLeft(bf, streamEnd) >= 16 && xdr_GS_HEADER4(&xdrs, &part) && IsHeader(part, kVersionLongPart)) {
      if (sReadNewRegDataIntoXREG(&xdrs, reg, streamEnd)) return FailRead(bf, start, sr, reg);
    } else if (bf->xSeek(before, 0) != before) {
      return FailRead(bf, start, sr, reg);
    }
  }

  if (sr && (sEndReadBlock_SR(sr) || sEndRead_SR(sr))) return FailRead(bf, start, sr, reg);
  return reg;
}
