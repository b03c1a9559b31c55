// The "GFN" stream of a stroke-font set: one block holding the object
// header (marker, tag, version 0, number of fonts) and every loaded font in
// slot order: its 72-byte record (name, description, character count), its
// character table of 16-byte entries and the point lists of the characters
// that have points.  Without its stream container the same content follows
// directly, with names in the ANSI code page where they are not UTF-8.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ap/ap.h"
#include "bf/bf.h"
#include "gfn/gfn.h"
#include "gs/gs_string.h"
#include "mobj/maps_serial.h"
#include "mp/mp.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "trace.h"
#include "xdr/xdr.h"

namespace {

constexpr int32_t kVersion = 0;
constexpr int32_t kEntryBytes = 16;
static_assert(sizeof(GFN_POINT) == 4, "a point is stored as two 16-bit words");

void Put16(uint8_t *at, int16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(static_cast<uint16_t>(value) >> 8);
}
int16_t Get16(const uint8_t *at) { return static_cast<int16_t>(at[0] | at[1] << 8); }

bool Text(XDR *xdrs, char *field) { return xdr_vector(xdrs, field, 32, 1, xdr_VOL_STR_PRE_6_2) != 0; }

bool WriteFont(XDR *xdrs, IBF *bf, GFN_FONT *font) {
  char name[32] = {}, description[32] = {};
  strcpy_GS(name, font->name, sizeof name);
  strcpy_GS(description, font->description, sizeof description);
  int16_t chars = font->chars, filler = 0;
  int32_t handle = 0;
  if (!Text(xdrs, name) || !Text(xdrs, description) || !xdr_GS_INT16(xdrs, &chars) ||
      !xdr_GS_INT16(xdrs, &filler) || !xdr_GS_INT32(xdrs, &handle))
    return false;
  std::vector<uint8_t> table(static_cast<size_t>(chars) * kEntryBytes);
  size_t points = 0;
  for (int32_t c = 0; c < chars; ++c) {
    const GFN_CHAR &ch = font->table[c];
    uint8_t *at = &table[static_cast<size_t>(c) * kEntryBytes];
    const int16_t words[6] = {ch.advance, ch.left, ch.ascent, ch.descent, ch.count, 0};
    for (int w = 0; w < 6; ++w) Put16(at + 2 * w, words[w]);
    at[12] = ch.count != 0 ? 1 : 0;  // the point-list word says only whether there is one
    at[13] = at[14] = at[15] = 0;
    points += static_cast<size_t>(ch.count);
  }
  std::vector<uint8_t> lists(points * 4);
  size_t at = 0;
  for (int32_t c = 0; c < chars; ++c) {
    const GFN_CHAR &ch = font->table[c];
    for (int32_t p = 0; p < ch.count; ++p, at += 4) {
      Put16(&lists[at], ch.points[p].x);
      Put16(&lists[at + 2], ch.points[p].y);
    }
  }
  return (table.empty() || bf->sWrite(table.data(), static_cast<int32_t>(table.size())) == 0) &&
         (lists.empty() || bf->sWrite(lists.data(), static_cast<int32_t>(lists.size())) == 0);
}

int32_t Get32(const uint8_t *at) {
  return static_cast<int32_t>(static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                              static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24);
}

constexpr int64_t kHeaderBytes = 16;
constexpr int64_t kRecordBytes = 72;
// The most bytes a first read of a set takes, and the most of any read.
constexpr int64_t kFirstRead = int64_t{16} << 20;
constexpr int64_t kMostBytes = INT32_MAX - 64;

enum class Measured { kDamaged, kWhole, kShort };

// Walks the fonts of a set in the first length of its avail stream bytes,
// checking every count against the bytes that follow it: kDamaged, kWhole
// with the bytes the set uses and the characters of all its fonts, or
// kShort with the bytes to read before the walk can go on.
Measured Measure(const uint8_t *bytes, int64_t length, int64_t avail, int32_t fonts, int64_t *used, int64_t *chars) {
  int64_t at = kHeaderBytes;
  *chars = 0;
  for (int32_t f = 0; f < fonts; ++f) {
    if (avail - at < kRecordBytes) return Measured::kDamaged;
    if (length - at < kRecordBytes) return *used = at + kRecordBytes, Measured::kShort;
    const int16_t count = Get16(bytes + at + 64);
    at += kRecordBytes;
    if (count < 0 || int64_t{count} * kEntryBytes > avail - at) return Measured::kDamaged;
    if (int64_t{count} * kEntryBytes > length - at) return *used = at + int64_t{count} * kEntryBytes, Measured::kShort;
    int64_t points = 0;
    for (int32_t c = 0; c < count; ++c, at += kEntryBytes) {
      const int16_t n = Get16(bytes + at + 8);
      if (n < 0 || n > kMaxPoints_GFN) return Measured::kDamaged;
      points += n;
    }
    if (points * 4 > avail - at) return Measured::kDamaged;
    at += points * 4;
    *chars += count;
  }
  *used = at;
  return at > length ? Measured::kShort : Measured::kWhole;
}

// Builds the fonts of a set that Measure accepted.  The point lists stay
// where they lie in the stream bytes: the stream keeps each point as its x
// and y in 16-bit little-endian words, the layout of a point in memory on a
// little-endian host (elsewhere they are turned in place).
void Build(GFN *gfn, uint8_t *bytes, int32_t fonts, GFN_FONT *records, GFN_CHAR *entries, bool legacy) {
  int64_t at = kHeaderBytes;
  for (int32_t f = 0; f < fonts; ++f) {
    const uint8_t *record = bytes + at;
    GFN_FONT *font = &records[f];
    std::memset(font, 0, sizeof *font);
    std::memcpy(font->name, record, sizeof font->name);
    std::memcpy(font->description, record + 32, sizeof font->description);
    if (legacy) {
      LegacyFieldToUTF8_XDR(font->name, sizeof font->name);
      LegacyFieldToUTF8_XDR(font->description, sizeof font->description);
    }
    font->name[31] = font->description[31] = '\0';
    font->chars = Get16(record + 64);
    font->table = entries;
    at += kRecordBytes;
    const uint8_t *table = bytes + at;
    at += int64_t{font->chars} * kEntryBytes;
    auto *lists = reinterpret_cast<GFN_POINT *>(bytes + at);
    for (int32_t c = 0; c < font->chars; ++c) {
      const uint8_t *e = table + static_cast<size_t>(c) * kEntryBytes;
      GFN_CHAR &ch = entries[c];
      ch = GFN_CHAR{Get16(e), Get16(e + 2), Get16(e + 4), Get16(e + 6), Get16(e + 8), Get16(e + 10), nullptr};
      if (ch.count == 0) continue;
      if constexpr (std::endian::native != std::endian::little) {
        auto *raw = reinterpret_cast<const uint8_t *>(lists);
        for (int32_t p = 0; p < ch.count; ++p, raw += 4) lists[p] = GFN_POINT{Get16(raw), Get16(raw + 2)};
      }
      ch.points = lists;
      lists += ch.count;
      at += int64_t{ch.count} * 4;
    }
    entries += font->chars;
    gfn->slots[f] = font;
  }
}

}  // namespace

int16_t sSerial_GFN(GFN *gfn, IBF *bf) {
  TRACE_FRAME();
  AssertTag_SYS(gfn, kTag_GFN);
  Assert_SYS(bf != nullptr);
  const int64_t origin = bf->xTell();
  XDR xdrs{};
  bool coder = false;
  auto fail = [&]() -> int16_t {
    if (coder) EndCoder_MAPS(&xdrs);
    bf->xSeek(origin, 0);
    if (gfn->stream) Clean_SR(gfn->stream);
    return 1;
  };
  if (!gfn->stream && !(gfn->stream = hCreat_SR(gfn->ap, "GFN"))) return fail();
  if (sStartWrite_SR(gfn->stream, bf) != 0 || sStartWriteBlock_SR(gfn->stream) != 0) return fail();
  xdrBF_create(&xdrs, bf, XDR_ENCODE_GS, 0);
  coder = true;
  int32_t fonts = 0;
  for (GFN_FONT *font : gfn->slots) fonts += font ? 1 : 0;
  GS_HEADER4 header = {{static_cast<int32_t>(kObjectMarker_XDR), xdr_type::kGFN, kVersion, fonts}};
  if (!xdr_GS_HEADER4(&xdrs, &header)) return fail();
  for (GFN_FONT *font : gfn->slots)
    if (font && !WriteFont(&xdrs, bf, font)) return fail();
  if (sEndWriteBlock_SR(gfn->stream) != 0 || sEndWrite_SR(gfn->stream) != 0) return fail();
  EndCoder_MAPS(&xdrs);
  return 0;
}

GFN *hCreatS_GFN(IBF *bf) {
  TRACE_FRAME();
  Assert_SYS(bf != nullptr);
  AP *ap = bf->hGethAP();
  GFN *gfn = hCreatGFN(ap);
  if (!gfn) return nullptr;
  const int64_t origin = bf->xTell();
  SR *stream = hCreatBF_SR(bf, "GFN");
  auto fail = [&]() -> GFN * {
    if (stream) Destr_SR(stream);
    Destr_GFN(gfn);
    bf->xSeek(origin, 0);
    return nullptr;
  };
  auto bad = [&]() -> GFN * {
    RegistErr_AP(ap, 25321, "hCreatS_GFN");
    SetParmS_AP(ap, "%1", "GFN");
    return fail();
  };
  if (stream && (sStartRead_SR(stream, bf) != 0 || sStartReadBlock_SR(stream) != 0)) return fail();
  const bool legacy = !(stream && lGetFlags_SR(stream) == 1);
  // The set's bytes come in one read into a block of the set that keeps
  // the point lists; the records and character tables are decoded from it.
  // The set lies within the stream's block (or, read bare, the file), of
  // which a first read takes no more than kFirstRead; a larger set is read
  // again, into a larger block.
  const int64_t here = bf->xTell();
  const int64_t left = xBytesLeft_MAPS(stream, bf);
  const int64_t end = bf->xSeek(static_cast<int64_t>(0), 2);
  if (here < 0 || left < 0 || end < 0 || bf->xSeek(here, 0) != here) return fail();
  const int64_t avail = std::min(left, end - here);
  int64_t length = std::min(avail, kFirstRead);
  if (length < kHeaderBytes) return bad();
  uint8_t *bytes = nullptr;
  int64_t used = 0, chars = 0;
  for (;;) {
    // The block is asked for at the whole size of its bucket of the pool:
    // the read writes the part the set uses, the rest is never read.
    if (bytes) Free_MP(gfn->mp, bytes);
    bytes = static_cast<uint8_t *>(IAlloc_MP(gfn->mp, lBucketSize_MP(static_cast<int32_t>(length)), "hCreatS_GFN",
                                             __FILE__, __LINE__, kBucket_MP | kNoFill_MP));
    gfn->streamBytes = bytes;
    if (!bytes) return fail();
    if (bf->xSeek(here, 0) != here) return fail();
    if (bf->sRead(bytes, static_cast<int32_t>(length)) != 0) return bad();
    const int32_t fonts = Get32(bytes + 12);
    if (static_cast<uint32_t>(Get32(bytes)) != kObjectMarker_XDR || Get32(bytes + 4) != xdr_type::kGFN ||
        Get32(bytes + 8) != kVersion || fonts < 0 || fonts > kSlots_GFN)
      return bad();
    const Measured measured = Measure(bytes, length, avail, fonts, &used, &chars);
    if (measured == Measured::kDamaged) return bad();
    if (measured == Measured::kWhole) break;
    // The set goes on past the bytes read: read again, at least up to
    // what the walk needs and at least twice as much as before.
    length = std::min(avail, std::max(used, 2 * length));
    if (length > kMostBytes) return fail();
  }
  const int32_t fonts = Get32(bytes + 12);
  // A bare set followed by other data keeps only a block of the size it
  // uses.
  if (const int32_t whole = lBucketSize_MP(static_cast<int32_t>(used)); whole < lSize_MP(gfn->mp, bytes)) {
    void *kept = bytes;
    if (IRealloc_MP(gfn->mp, &kept, whole, kNoFill_MP) != 0) return fail();
    gfn->streamBytes = bytes = static_cast<uint8_t *>(kept);
  }
  // The records and tables: every byte is written below.
  const int64_t records = int64_t{fonts} * int64_t{sizeof(GFN_FONT)} + chars * int64_t{sizeof(GFN_CHAR)};
  if (records > kMostBytes) return fail();
  if (records > 0) {
    auto *fontRecords = static_cast<GFN_FONT *>(IAlloc_MP(gfn->mp, lBucketSize_MP(static_cast<int32_t>(records)),
                                                          "hCreatS_GFN", __FILE__, __LINE__, kBucket_MP | kNoFill_MP));
    if (!fontRecords) return fail();
    gfn->streamFonts = fontRecords;
    Build(gfn, bytes, fonts, fontRecords, reinterpret_cast<GFN_CHAR *>(fontRecords + fonts), legacy);
  }
  if (bf->xSeek(here + used, 0) != here + used) return fail();
  if (stream && (sEndReadBlock_SR(stream) != 0 || sEndRead_SR(stream) != 0)) return fail();
  gfn->stream = stream;
  return gfn;
}
