// The "LPT" stream of a line-pattern table.  Block 1 is the object header
// and the seven standard patterns (always the same); block 2 is the count
// of records and the classes and patterns in table order, each record a
// name record (a code and a 32-byte name) and the fields of its kind.
// Read without its stream container, the data is a block 1 alone and gives
// an empty table.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "ap/ap.h"
#include "bf/bf.h"
#include "gs/gs_string.h"
#include "lpt/lpt.h"
#include "lpt/lpt_local.h"
#include "lpt/lpt_standard.h"
#include "mobj/maps_serial.h"
#include "mp/mp.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "trace.h"
#include "xdr/xdr.h"

namespace {

constexpr int32_t kVersion = 0;
// The smallest record of block 2: a code and a 32-byte name.
constexpr int64_t kLeastRecordBytes = 4 + 32;
// The values of a line record taken out of the stream (decoded through the
// filters, or copied to be scaled) go on the stack up to this count; a
// longer pattern's go to a block of the pool.
constexpr int32_t kStackValues = 256;
// The most values a line record can carry: a table holds all its values in
// one block of the pool, under 2 GB, so no table wrote more.
constexpr int64_t kMostValues = 0x7FFFFFFF / static_cast<int64_t>(sizeof(double));

LPT_NAME NameRecord(int32_t code, const char *name) {
  LPT_NAME record;
  std::memset(&record, 0, sizeof record);
  record.i = code;
  strcpy_GS(record.name, name, sizeof record.name);
  return record;
}

// The values of a line pattern, in one move of the byte file.
bool ReadValues(XDR *xdrs, double *values, int32_t count) {
  return count == 0 || xdr_vector(xdrs, values, static_cast<uint32_t>(count), sizeof(double), xdr_GS_FLOAT64) != 0;
}

// The readers of block 2's records take each record's fixed part in place
// from the coder's copy of the stream when it holds it, decoding the
// little-endian fields by copying their bytes (the host's own order), and
// else decode the same bytes through the filters: a stream that ends early
// fails on the same record either way.

// A name record; the name decoded as the filters decode a character field
// and ended.
bool ReadName(XDR *xdrs, LPT_NAME *record) {
  static_assert(sizeof(LPT_NAME) == 4 + 32, "a name record is its stream form");
  if (const uint8_t *p = pInline_XDR(xdrs, sizeof(LPT_NAME))) {
    // The code and the name apart: copied as one 36-byte record, compilers
    // emit a string move whose start-up outweighs the copy.
    std::memcpy(&record->i, p, 4);
    std::memcpy(record->name, p + 4, sizeof record->name);
    if (xdrs->flags & XDR_LEGACY_STRINGS_GS) LegacyFieldToUTF8_XDR(record->name, sizeof record->name);
  } else if (!xdr_LPT_NAME(xdrs, record)) {
    return false;
  }
  record->name[sizeof record->name - 1] = '\0';
  return true;
}

// A record of 32-bit words (GS_INT32X1, GS_HEADER3, GS_HEADER4) through
// its filter.
template <typename Words>
bool ReadWords(XDR *xdrs, Words *words, XDRPROC_GS filter) {
  static_assert(sizeof(Words) == sizeof words->v, "a record of words is its stream form");
  if (const uint8_t *p = pInline_XDR(xdrs, sizeof(Words))) {
    std::memcpy(words, p, sizeof(Words));
    return true;
  }
  return filter(xdrs, words) != 0;
}

// A symbol record, its font name decoded and ended as the name's.
bool ReadSymbol(XDR *xdrs, LPT_RECORD *symbol) {
  constexpr uint32_t kFont = 8, kAfterFont = kFont + sizeof symbol->name, kBytes = kAfterFont + 4 + 8 + 8 + 4;
  if (const uint8_t *p = pInline_XDR(xdrs, kBytes)) {
    std::memcpy(&symbol->a, p, 4);
    std::memcpy(&symbol->b, p + 4, 4);
    std::memcpy(symbol->name, p + kFont, sizeof symbol->name);
    if (xdrs->flags & XDR_LEGACY_STRINGS_GS) LegacyFieldToUTF8_XDR(symbol->name, sizeof symbol->name);
    std::memcpy(&symbol->c, p + kAfterFont, 4);
    std::memcpy(&symbol->d1, p + kAfterFont + 4, 8);
    std::memcpy(&symbol->d2, p + kAfterFont + 12, 8);
    std::memcpy(&symbol->e, p + kAfterFont + 20, 4);
  } else if (!xdr_LPT_RECORD(xdrs, symbol)) {
    return false;
  }
  symbol->name[sizeof symbol->name - 1] = '\0';
  return true;
}

// Room for the values of one line record at a time: the stack's for an
// ordinary pattern, else a block of the pool, kept for the records after
// it (taken anew when one needs more) and freed with the room.  The reader
// asks for a long pattern's room only once the stream's bytes left have
// shown that its values are there, so a damaged count takes no more memory
// than the stream holds.
class LineRoom {
public:
  explicit LineRoom(MP *mp) : mp_(mp) {}
  LineRoom(const LineRoom &) = delete;
  LineRoom &operator=(const LineRoom &) = delete;
  ~LineRoom() {
    if (heap_) Free_MP(mp_, heap_);
  }
  // Room for count values (at most kMostValues), the same room while the
  // count is the same; null with the pool's error when the pool has none.
  double *For(int32_t count) {
    if (count <= kStackValues) return stack_;
    if (count > heapValues_) {
      if (heap_) Free_MP(mp_, heap_);
      heapValues_ = 0;
      heap_ = static_cast<double *>(IAlloc_MP(mp_, count * static_cast<int32_t>(sizeof(double)), "hCreatS_LPT",
                                              __FILE__, __LINE__, kNoFill_MP));
      if (!heap_) return nullptr;
      heapValues_ = count;
    }
    return heap_;
  }

private:
  MP *mp_;
  double *heap_ = nullptr;
  int32_t heapValues_ = 0;
  double stack_[kStackValues];
};

// Whether the stream still holds count values after the coder's position:
// the bytes left in the block, or in the file where it ends first.
bool HoldsValues(XDR *xdrs, SR *stream, IBF *bf, int32_t count) {
  SyncAhead_XDR(xdrs);
  return int64_t{count} * static_cast<int64_t>(sizeof(double)) <= xBytesLeft_SR(stream, bf);
}

// Whether a line record's values are already a table's: every add scales
// a pattern's values to an absolute sum of 1, so the values a table writes
// add up to 1 within rounding (at most half an epsilon a value).  Scaling
// them again would move them by a rounding step (1, -5 are kept as
// 0.16666666666666666, -0.8333333333333333; scaled again they would read
// 0.16666666666666669, -0.8333333333333335), so they are kept as stored,
// and a table reads back to the bytes it wrote.  Values that cannot be
// scaled (not finite) are kept too.  The sum is taken in the order the add
// takes it.  Values that are all 0 (dots only) have nothing to scale.
bool AlreadyScaled(const void *values, int32_t count) {
  double sum = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    double v;
    std::memcpy(&v, static_cast<const uint8_t *>(values) + sizeof v * static_cast<size_t>(i), sizeof v);
    sum += std::fabs(v);
  }
  return sum == 0.0 || !std::isfinite(sum) || std::fabs(sum - 1.0) <= count * std::numeric_limits<double>::epsilon();
}

bool WriteBlock1(XDR *xdrs) {
  GS_HEADER4 header = {{static_cast<int32_t>(kObjectMarker_XDR), xdr_type::kLPT, kVersion, kStandardCount_LPT}};
  if (!xdr_GS_HEADER4(xdrs, &header)) return false;
  for (const LPT_STANDARD &s : kStandard_LPT) {
    LPT_NAME record = NameRecord(s.count, s.name);
    if (!xdr_LPT_NAME(xdrs, &record)) return false;
    for (int32_t i = 0; i < s.count; ++i) {
      double value = s.values[i];
      if (!xdr_GS_FLOAT64(xdrs, &value)) return false;
    }
  }
  return true;
}

bool WriteBlock2(XDR *xdrs, LPT *lpt) {
  int32_t total = lpt->classCount + lpt->patternCount;
  if (!xdr_GS_INT32(xdrs, &total)) return false;
  for (int32_t i = 0; i < lpt->classCount; ++i) {
    LPT_NAME record = NameRecord(kClass_LPT, lpt->classes[i].name);
    GS_INT32X1 number = {lpt->classes[i].number};
    if (!xdr_LPT_NAME(xdrs, &record) || !xdr_GS_INT32X1(xdrs, &number)) return false;
  }
  for (int32_t i = 0; i < lpt->patternCount; ++i) {
    const LPT_ENTRY &e = lpt->patterns[i];
    LPT_NAME record = NameRecord(e.kind, e.name);
    if (!xdr_LPT_NAME(xdrs, &record)) return false;
    if (e.kind == kLine_LPT) {
      GS_HEADER3 words = {{e.cls, e.number, e.count}};
      if (!xdr_GS_HEADER3(xdrs, &words)) return false;
      for (int32_t v = 0; v < e.count; ++v)
        if (!xdr_GS_FLOAT64(xdrs, &lpt->values[e.first + v])) return false;
    } else if (e.kind == kSymbol_LPT) {
      LPT_RECORD symbol;
      std::memset(&symbol, 0, sizeof symbol);
      symbol.a = e.cls;
      symbol.b = e.number;
      strcpy_GS(symbol.name, e.font, sizeof symbol.name);
      symbol.c = e.symbol;
      symbol.d1 = e.angle;
      symbol.d2 = e.scale;
      symbol.e = e.modulus;
      if (!xdr_LPT_RECORD(xdrs, &symbol)) return false;
    } else {
      GS_HEADER4 words = {{e.cls, e.number, e.pattern1, e.pattern2}};
      if (!xdr_GS_HEADER4(xdrs, &words)) return false;
    }
  }
  return true;
}

// A stream that is not a line-pattern table's, or ends inside a record:
// 25321 "LPT".
int16_t Damaged(AP *ap) {
  RegistErr_AP(ap, 25321, "hCreatS_LPT");
  SetParmS_AP(ap, "%1", "LPT");
  return 1;
}

// Skips a record whose values the add operations would not take, as a
// symbol that fails its validation is skipped: 21104 names the value.
void Skipped(LPT *lpt, const char *what) {
  RegistErr_AP(lpt->ap, 21104, "hCreatS_LPT");
  SetParmS_AP(lpt->ap, "%1", what);
}

// The records of block 2 into the table: 0, 1 when the stream is damaged
// (25321 for a bad count) or an add fails.
int16_t ReadBlock2(XDR *xdrs, LPT *lpt, SR *stream, IBF *bf) {
  auto bad = [&]() -> int16_t { return Damaged(lpt->ap); };
  int32_t total = 0;
  if (!xdr_GS_INT32(xdrs, &total) || total < 0) return bad();
  SyncAhead_XDR(xdrs);
  // The table takes its room for the records at once, as far as the bytes
  // left can hold them (a record is at least its code and its 32-byte name),
  // so that a damaged count takes no more than the stream could fill.  The
  // values take theirs too: the bytes that the records' names leave, 8 a
  // value, bound the values every line record together can carry.  Sized
  // once, the arrays are not grown and moved record by record.  The bytes
  // left are the block's, or the file's where a damaged block claims more.
  const int64_t left = xBytesLeft_SR(stream, bf);
  if (left > 0) {
    const int64_t records = std::min<int64_t>(total, left / kLeastRecordBytes);
    const int64_t values = (left - records * kLeastRecordBytes) / static_cast<int64_t>(sizeof(double));
    if (sReserve_LPT(lpt, static_cast<int32_t>(records),
                     static_cast<int32_t>(std::min<int64_t>(values, kMostValues))) != 0)
      return 1;
  }
  LineRoom room(lpt->mp);
  for (int32_t r = 0; r < total; ++r) {
    LPT_NAME record;
    if (!ReadName(xdrs, &record)) return bad();
    if (record.i == kClass_LPT) {
      GS_INT32X1 number;
      if (!ReadWords(xdrs, &number, xdr_GS_INT32X1)) return bad();
      if (number.v < 0) Skipped(lpt, "class");
      else if (lAddClass_LPT(lpt, record.name, number.v) == -1) return 1;
    } else if (record.i == kLine_LPT) {
      GS_HEADER3 words;
      if (!ReadWords(xdrs, &words, xdr_GS_HEADER3)) return bad();
      // A line record holds any count of values.  A count above the
      // stack's room is held against the bytes left before room is taken
      // for it, whether its values are then read in place or decoded, so
      // that a damaged count takes no memory beyond what the stream holds
      // and both reads refuse it alike; an ordinary count's values fit the
      // stack, and a stream that ends first fails their read.
      const int32_t count = words.v[2];
      if (count < 0 || count > kMostValues || (count > kStackValues && !HoldsValues(xdrs, stream, bf, count)))
        return bad();
      const void *values = pInline_XDR(xdrs, static_cast<uint32_t>(count) * static_cast<uint32_t>(sizeof(double)));
      if (!values) {
        double *into = room.For(count);
        if (!into) return 1;
        if (!ReadValues(xdrs, into, count)) return bad();
        values = into;
      }
      if (words.v[0] < 0) Skipped(lpt, "class");
      else if (words.v[1] < -1) Skipped(lpt, "ID");
      else if (AlreadyScaled(values, count)) {
        if (lAddStreamLine_LPT(lpt, record.name, words.v[1], words.v[0], count, values) == -1) return 1;
      } else {
        // Lengths of another writer (2, -2): scaled as the add scales
        // every pattern (0.5, -0.5), from an aligned copy.
        double *scaled = room.For(count);
        if (!scaled) return 1;
        if (values != scaled) std::memcpy(scaled, values, sizeof(double) * static_cast<size_t>(count));
        if (lAddLine_LPT(lpt, record.name, words.v[1], words.v[0], count, scaled) == -1) return 1;
      }
    } else if (record.i == kSymbol_LPT) {
      LPT_RECORD symbol;
      if (!ReadSymbol(xdrs, &symbol)) return bad();
      if (sIsValidSymb_LPT(lpt, symbol.b, symbol.a, symbol.c, symbol.d1, symbol.d2, symbol.e) == 0 &&
          lAddSymb_LPT(lpt, record.name, symbol.b, symbol.a, symbol.name, symbol.c, symbol.d1, symbol.d2,
                       symbol.e) == -1)
        return 1;
    } else if (record.i == kCombination_LPT) {
      GS_HEADER4 words;
      if (!ReadWords(xdrs, &words, xdr_GS_HEADER4)) return bad();
      if (words.v[0] < 0) Skipped(lpt, "class");
      else if (words.v[1] < -1 || words.v[2] < 0 || words.v[3] < 0) Skipped(lpt, "ID");
      else if (lAddComb_LPT(lpt, record.name, words.v[1], words.v[0], words.v[2], words.v[3]) == -1) return 1;
    }
    // Any other code carries nothing after its name record.
  }
  return 0;
}

}  // namespace

int16_t sSerial_LPT(LPT *lpt, IBF *bf) {
  TRACE_FRAME();
  AssertTag_SYS(lpt, kTag_LPT);
  Assert_SYS(bf != nullptr);
  const int64_t origin = bf->xTell();
  XDR xdrs{};
  bool coder = false;
  auto fail = [&]() -> int16_t {
    if (coder) EndCoder_MAPS(&xdrs);
    bf->xSeek(origin, 0);
    if (lpt->stream) Clean_SR(lpt->stream);
    return 1;
  };
  if (!lpt->stream && !(lpt->stream = hCreat_SR(lpt->ap, "LPT"))) return fail();
  if (sStartWrite_SR(lpt->stream, bf) != 0 || sStartWriteBlock_SR(lpt->stream) != 0) return fail();
  xdrBF_create(&xdrs, bf, XDR_ENCODE_GS, 0);
  coder = true;
  if (!WriteBlock1(&xdrs) || sEndWriteBlock_SR(lpt->stream) != 0 || sStartWriteBlock_SR(lpt->stream) != 0 ||
      !WriteBlock2(&xdrs, lpt) || sEndWriteBlock_SR(lpt->stream) != 0 || sEndWrite_SR(lpt->stream) != 0)
    return fail();
  EndCoder_MAPS(&xdrs);
  return 0;
}

LPT *hCreatS_LPT(IBF *bf) {
  TRACE_FRAME();
  Assert_SYS(bf != nullptr);
  AP *ap = bf->hGethAP();
  LPT *lpt = hCreatLPT(ap);
  if (!lpt) return nullptr;
  const int64_t origin = bf->xTell();
  SR *stream = hCreatBF_SR(bf, "LPT");
  XDR xdrs{};
  bool coder = false;
  // A read that ends early leaves the byte file where it began.
  auto fail = [&]() -> LPT * {
    if (coder) EndCoder_MAPS(&xdrs);
    if (stream) Destr_SR(stream);
    Destr_LPT(lpt);
    bf->xSeek(origin, 0);
    return nullptr;
  };
  if (stream && (sStartRead_SR(stream, bf) != 0 || sStartReadBlock_SR(stream) != 0)) return fail();
  xdrBF_create(&xdrs, bf, XDR_DECODE_GS, stream && lGetFlags_SR(stream) == 1 ? 0 : XDR_LEGACY_STRINGS_GS);
  coder = true;
  // Both blocks come from one read of the stream; read bare, only the short
  // first block follows.
  if (stream) ReadAhead_MAPS(&xdrs, stream, bf);
  GS_HEADER4 header;
  if (!xdr_GS_HEADER4(&xdrs, &header) || static_cast<uint32_t>(header.v[0]) != kObjectMarker_XDR ||
      header.v[1] != xdr_type::kLPT || header.v[2] != kVersion || header.v[3] < 0) {
    Damaged(ap);
    return fail();
  }
  for (int32_t i = 0; i < header.v[3]; ++i) {
    LPT_NAME record;
    bool read = xdr_LPT_NAME(&xdrs, &record);
    const int32_t count = read && record.i >= 1 && record.i <= 255 ? record.i : 0;
    double values[255];
    read = read && ReadValues(&xdrs, values, count);
    if (!read) {
      Damaged(ap);
      return fail();
    }
  }
  if (stream) {
    SyncAhead_XDR(&xdrs);
    if (sEndReadBlock_SR(stream) != 0) return fail();
    if (bQueryMoreBlocks_SR(stream)) {
      if (sStartReadBlock_SR(stream) != 0 || ReadBlock2(&xdrs, lpt, stream, bf) != 0) return fail();
      SyncAhead_XDR(&xdrs);
      if (sEndReadBlock_SR(stream) != 0) return fail();
    }
    if (sEndRead_SR(stream) != 0) return fail();
  }
  EndCoder_MAPS(&xdrs);
  lpt->stream = stream;
  return lpt;
}
