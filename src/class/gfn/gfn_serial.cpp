// The "GFN" stream of a stroke-font set: one block holding the object
// header (marker, tag, version 0, number of fonts) and every loaded font in
// slot order: its 72-byte record (name, description, character count), its
// character table of 16-byte entries and the point lists of the characters
// that have points.  Without its stream container the same content follows
// directly, with names in the ANSI code page where they are not UTF-8.
#include <bit>
#include <cstring>
#include <vector>

#include "ap/ap.h"
#include "bf/bf.h"
#include "gfn/gfn.h"
#include "gs/gs_string.h"
#include "mobj/maps_serial.h"
#include "mps/mps.h"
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

// count bytes at the coder's position: from its read-ahead copy when that
// holds them, else from the byte file, as the rest of the stream is read.
bool ReadRaw(XDR *xdrs, IBF *bf, void *to, int32_t count) {
  if (bHeldAhead_XDR(xdrs, count)) return xdr_vector(xdrs, to, static_cast<uint32_t>(count), 1, xdr_GS_UINT8) != 0;
  SyncAhead_XDR(xdrs);
  return bf->sRead(to, count) == 0;
}

// One font from the stream into the set's pool: null when the stream is
// damaged (*damaged set) or the pool has no room.
GFN_FONT *ReadFont(XDR *xdrs, IBF *bf, GFN *gfn, SR *stream, bool *damaged) {
  *damaged = true;
  char name[32], description[32];
  int16_t chars = 0, filler = 0;
  int32_t handle = 0;
  if (!Text(xdrs, name) || !Text(xdrs, description) || !xdr_GS_INT16(xdrs, &chars) ||
      !xdr_GS_INT16(xdrs, &filler) || !xdr_GS_INT32(xdrs, &handle))
    return nullptr;
  // Counts are checked against the bytes left before anything is taken
  // for them.
  SyncAhead_XDR(xdrs);
  int64_t left = xBytesLeft_MAPS(stream, bf);
  if (chars < 0 || int64_t{chars} * kEntryBytes > left) return nullptr;
  std::vector<uint8_t> table(static_cast<size_t>(chars) * kEntryBytes);
  if (!table.empty() && !ReadRaw(xdrs, bf, table.data(), static_cast<int32_t>(table.size()))) return nullptr;
  left -= static_cast<int64_t>(table.size());
  int64_t points = 0;
  for (int32_t c = 0; c < chars; ++c) {
    const int16_t count = Get16(&table[static_cast<size_t>(c) * kEntryBytes + 8]);
    if (count < 0 || count > kMaxPoints_GFN) return nullptr;
    points += count;
  }
  if (points * 4 > left) return nullptr;
  *damaged = false;
  auto *font = static_cast<GFN_FONT *>(pAlloc_MPS(gfn->mps, sizeof(GFN_FONT)));
  auto *entries = static_cast<GFN_CHAR *>(pAlloc_MPS(gfn->mps, (chars > 0 ? chars : 1) * int32_t{sizeof(GFN_CHAR)}));
  auto *lists = static_cast<GFN_POINT *>(pAlloc_MPS(gfn->mps, static_cast<int32_t>(points > 0 ? points : 1) * 4));
  if (!font || !entries || !lists) return nullptr;
  // The point lists go straight into the pool's block: the stream keeps
  // each point as its x and y in 16-bit little-endian words, the layout of
  // a point in memory on a little-endian host.
  if (points > 0 && !ReadRaw(xdrs, bf, lists, static_cast<int32_t>(points * 4))) {
    *damaged = true;
    return nullptr;
  }
  if constexpr (std::endian::native != std::endian::little) {
    auto *bytes = reinterpret_cast<uint8_t *>(lists);
    for (int64_t p = 0; p < points; ++p, bytes += 4)
      lists[p] = GFN_POINT{Get16(bytes), Get16(bytes + 2)};
  }
  std::memset(font, 0, sizeof *font);
  std::memcpy(font->name, name, sizeof name);
  std::memcpy(font->description, description, sizeof description);
  font->name[31] = font->description[31] = '\0';
  font->chars = chars;
  font->table = entries;
  for (int32_t c = 0; c < chars; ++c) {
    const uint8_t *e = &table[static_cast<size_t>(c) * kEntryBytes];
    GFN_CHAR &ch = entries[c];
    ch = GFN_CHAR{Get16(e), Get16(e + 2), Get16(e + 4), Get16(e + 6), Get16(e + 8), Get16(e + 10), nullptr};
    if (ch.count == 0) continue;
    ch.points = lists;
    lists += ch.count;
  }
  return font;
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
  XDR xdrs{};
  bool coder = false;
  auto fail = [&]() -> GFN * {
    if (coder) EndCoder_MAPS(&xdrs);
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
  xdrBF_create(&xdrs, bf, XDR_DECODE_GS, stream && lGetFlags_SR(stream) == 1 ? 0 : XDR_LEGACY_STRINGS_GS);
  coder = true;
  ReadAhead_MAPS(&xdrs, stream, bf);
  GS_HEADER4 header;
  if (!xdr_GS_HEADER4(&xdrs, &header) || static_cast<uint32_t>(header.v[0]) != kObjectMarker_XDR ||
      header.v[1] != xdr_type::kGFN || header.v[2] != kVersion || header.v[3] < 0 || header.v[3] > kSlots_GFN)
    return bad();
  for (int32_t f = 0; f < header.v[3]; ++f) {
    bool damaged = false;
    if (!(gfn->slots[f] = ReadFont(&xdrs, bf, gfn, stream, &damaged))) return damaged ? bad() : fail();
  }
  SyncAhead_XDR(&xdrs);
  if (stream && (sEndReadBlock_SR(stream) != 0 || sEndRead_SR(stream) != 0)) return fail();
  EndCoder_MAPS(&xdrs);
  gfn->stream = stream;
  return gfn;
}
