// 3-D navigation: defaults, copying and the five-block "3DN" stream.
#include "3dn/3dn.h"

#include <cstddef>
#include <cstring>

#include "ap/ap.h"
#include "bf/bf.h"
#include "mobj/maps_serial.h"
#include "mp/mp.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "trace.h"
#include "xdr/xdr.h"

namespace {

// The dummy 32-bit integer that fills the shading record.
constexpr int32_t kDummyLong = static_cast<int32_t>(0x80000001u);
// Stored sizes of the fixed records.
constexpr int64_t kViewBytes = 96, kControlBytes = 20, kColourBytes = 16, kExaggerationBytes = 24,
                  kShadingBytes = 16;

// A null handle or a wrong tag fails the assertion, which is fatal.
void Check(const NAV_3DN *nav) { AssertTag_SYS(nav, kTag_3DN); }

// Copies at most kTextSize_3DN-1 bytes and always writes a zero at the end of the field, so longer
// texts are cut.
void SetText(char *field, const char *text) {
  std::strncpy(field, text, kTextSize_3DN - 1);
  field[kTextSize_3DN - 1] = '\0';
}

// The view record as stored.
struct ViewRecord {
  // The fields are in stored order: two header words, eight doubles, then six 32-bit words. That
  // makes 8+64+24 = 96 bytes, which is kViewBytes.
  int32_t marker, tag;
  double view1, view2to4[3], point[3], view8;
  int32_t view9, view10to12[3], view13to14[2];
};

// Serves both encoding and decoding in the same field order; the first failing call stops it.
bool CodeView(XDR *xdrs, ViewRecord *r) {
  if (!xdr_GS_INT32(xdrs, &r->marker) || !xdr_GS_INT32(xdrs, &r->tag) || !xdr_GS_FLOAT64(xdrs, &r->view1))
    return false;
  for (double &v : r->view2to4)
    if (!xdr_GS_FLOAT64(xdrs, &v)) return false;
  for (double &v : r->point)
    if (!xdr_GS_FLOAT64(xdrs, &v)) return false;
  if (!xdr_GS_FLOAT64(xdrs, &r->view8) || !xdr_GS_INT32(xdrs, &r->view9)) return false;
  for (int32_t &v : r->view10to12)
    if (!xdr_GS_INT32(xdrs, &v)) return false;
  for (int32_t &v : r->view13to14)
    if (!xdr_GS_INT32(xdrs, &v)) return false;
  return true;
}

// With n = 3 it codes the 24-byte exaggeration record.
bool CodeDoubles(XDR *xdrs, double *values, int n) {
  for (int i = 0; i < n; ++i)
    if (!xdr_GS_FLOAT64(xdrs, &values[i])) return false;
  return true;
}

// The stored length of a text field: its bytes up to the zero, the zero
// included, never more than the field.
int32_t StoredLength(const char *field) {
  // strnlen stops at kTextSize_3DN-1, so a 1039-byte text stores 1040 bytes and an empty text
  // stores 1.
  return static_cast<int32_t>(strnlen(field, kTextSize_3DN - 1)) + 1;
}

// The text's bytes and its zero.
bool WriteText(IBF *bf, const char *field) {
  // An empty text writes only its zero.
  const int32_t n = StoredLength(field) - 1;
  const char zero = '\0';
  return (n == 0 || bf->sWrite(field, n) == 0) && bf->sWrite(&zero, 1) == 0;
}

}  // namespace

NAV_3DN *hCreat_3DN(AP *ap) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  MP *mp = hGethMP_AP(ap);
  auto *nav = static_cast<NAV_3DN *>(IAlloc_MP(mp, sizeof(NAV_3DN), "hCreat_3DN", __FILE__, __LINE__, 0));
  if (!nav) return nullptr;
  // Zeroing means the stream, control1, colorValue and the view values not set below all start at
  // 0.
  std::memset(nav, 0, sizeof *nav);
  nav->ap = ap;
  nav->mp = mp;
  for (double &e : nav->exaggeration) e = 1.0;
  nav->view1 = 5.0;
  nav->view8 = 0.5;
  nav->control2 = 1;
  SetText(nav->xLabel, "X Axis");
  SetText(nav->yLabel, "Y Axis");
  SetText(nav->zLabel, "Z Axis");
  nav->color1 = 0x02FFFFFFu;  // RGB white
  nav->color2 = 0x02000000u;  // RGB black
  SetText(nav->colorText, "default");
  nav->shading = 1;
  // The tag is set last, after every default.
  nav->tag = kTag_3DN;
  return nav;
}

void Destr_3DN(NAV_3DN *nav) {
  TRACE_FRAME();
  Check(nav);
  // The kept stream belongs to the object and is destroyed with it.
  if (nav->stream) Destr_SR(nav->stream);
  // Clearing the tag makes any later Check on the freed handle fail.
  nav->tag = 0;
  Free_MP(nav->mp, nav);
}

int16_t sCopy_3DN(NAV_3DN *dst, NAV_3DN *src) {
  TRACE_FRAME();
  Check(dst);
  Check(src);
  // A copy onto itself returns before the stream is touched.
  if (dst == src) return 0;
  // The stream is copied first; if that fails, no value is copied.
  if (sExtCopy_SR(&dst->stream, &src->stream) != 0) return 1;
  // Every stored value lies between the kept stream and the tag.
  constexpr size_t first = offsetof(NAV_3DN, view2to4), last = offsetof(NAV_3DN, tag);
  // The copy depends on the struct's field order. It covers view2to4 up to, but not including,
  // tag, so dst keeps its own ap, mp, stream and tag.
  std::memcpy(reinterpret_cast<char *>(dst) + first, reinterpret_cast<const char *>(src) + first, last - first);
  return 0;
}

int16_t sSerial_3DN(NAV_3DN *nav, IBF *bf, const char *text) {
  TRACE_FRAME();
  Check(nav);
  Assert_SYS(bf != nullptr && text != nullptr);
  const int64_t origin = bf->xTell();
  // The stream is created on the first write and then kept for later writes.
  if (!nav->stream && !(nav->stream = hCreat_SR(nav->ap, "3DN"))) return 1;
  XDR xdrs{};
  bool coder = false;
  // On failure this closes the coder if it was opened, rewinds the byte file to origin and cleans
  // the stream.
  auto fail = [&]() -> int16_t {
    if (coder) EndCoder_MAPS(&xdrs);
    bf->xSeek(origin, 0);
    Clean_SR(nav->stream);
    return 1;
  };
  if (sStartWrite_SR(nav->stream, bf) != 0) return fail();
  xdrBF_create(&xdrs, bf, XDR_ENCODE_GS, 0);
  coder = true;

  ViewRecord view{static_cast<int32_t>(kObjectMarker_XDR), static_cast<int32_t>(kTag_3DN), nav->view1,
                  {nav->view2to4[0], nav->view2to4[1], nav->view2to4[2]},
                  {nav->point[0], nav->point[1], nav->point[2]}, nav->view8, nav->view9,
                  {nav->view10to12[0], nav->view10to12[1], nav->view10to12[2]},
                  {nav->view13to14[0], nav->view13to14[1]}};
  // The last three words are the labels' stored lengths; the label bytes follow in the same block.
  int32_t control[5] = {nav->control1, nav->control2, StoredLength(nav->xLabel), StoredLength(nav->yLabel),
                        StoredLength(nav->zLabel)};
  int32_t colour[4] = {static_cast<int32_t>(nav->color1), static_cast<int32_t>(nav->color2), nav->colorValue,
                       StoredLength(nav->colorText)};
  // Only the first word carries a value, and the other three are filler.
  int32_t shading[4] = {nav->shading, kDummyLong, kDummyLong, kDummyLong};

  // The five blocks are written in order: view, control with the three labels, colour with its
  // text, exaggeration, then shading. A failure at any step abandons the whole write.
  if (sStartWriteBlock_SR(nav->stream) != 0 || !CodeView(&xdrs, &view) || sEndWriteBlock_SR(nav->stream) != 0)
    return fail();
  if (sStartWriteBlock_SR(nav->stream) != 0 || !HeaderWords_MAPS(&xdrs, control, 5) ||
      !WriteText(bf, nav->xLabel) || !WriteText(bf, nav->yLabel) || !WriteText(bf, nav->zLabel) ||
      sEndWriteBlock_SR(nav->stream) != 0)
    return fail();
  if (sStartWriteBlock_SR(nav->stream) != 0 || !HeaderWords_MAPS(&xdrs, colour, 4) ||
      !WriteText(bf, nav->colorText) || sEndWriteBlock_SR(nav->stream) != 0)
    return fail();
  if (sStartWriteBlock_SR(nav->stream) != 0 || !CodeDoubles(&xdrs, nav->exaggeration, 3) ||
      sEndWriteBlock_SR(nav->stream) != 0)
    return fail();
  if (sStartWriteBlock_SR(nav->stream) != 0 || !HeaderWords_MAPS(&xdrs, shading, 4) ||
      sEndWriteBlock_SR(nav->stream) != 0)
    return fail();
  if (sEndWrite_SR(nav->stream) != 0) return fail();
  EndCoder_MAPS(&xdrs);
  return 0;
}

NAV_3DN *hCreatS_3DN(IBF *bf, const char *text) {
  TRACE_FRAME();
  Assert_SYS(bf != nullptr && text != nullptr);
  AP *ap = bf->hGethAP();
  const int64_t origin = bf->xTell();
  SR *stream = hCreatBF_SR(bf, "3DN");
  XDR xdrs{};
  bool coder = false;
  NAV_3DN *nav = nullptr;
  auto fail = [&]() -> NAV_3DN * {
    if (coder) EndCoder_MAPS(&xdrs);
    // The stream is cleared so that Destr_3DN leaves it alone; the next step destroys it once.
    if (nav) {
      nav->stream = nullptr;
      Destr_3DN(nav);
    }
    if (stream) Destr_SR(stream);
    bf->xSeek(origin, 0);
    return nullptr;
  };
  auto bad = [&](const char *label) -> NAV_3DN * {
    RegistErr_AP(ap, 26000, "hCreatS_3DN");
    SetParmS_AP(ap, "%1", label);
    return fail();
  };
  // A fixed record must lie whole within its block (read bare, within the
  // file).
  auto fits = [&](int64_t bytes) { return xBytesLeft_SR(stream, bf) >= bytes; };
  // count texts of the lengths given, each 1 to 1040 bytes holding its
  // zero, all within the block: read into their fields.
  auto texts = [&](const int32_t *lengths, char *const *fields, int count) -> bool {
    int64_t total = 0;
    for (int i = 0; i < count; ++i) {
      // Each length must be 1 to kTextSize_3DN, and their sum must fit in the block, before any
      // byte is read.
      if (lengths[i] < 1 || lengths[i] > kTextSize_3DN) return false;
      total += lengths[i];
    }
    if (!fits(total)) return false;
    for (int i = 0; i < count; ++i) {
      char *field = fields[i];
      std::memset(field, 0, kTextSize_3DN);
      // The bytes read must include a zero: a length of 5 needs a zero somewhere in those 5 bytes.
      if (bf->sRead(field, lengths[i]) != 0 || std::memchr(field, 0, static_cast<size_t>(lengths[i])) == nullptr)
        return false;
      // Legacy texts are converted in place to UTF-8 after they are read.
      if (xdrs.flags & XDR_LEGACY_STRINGS_GS) LegacyFieldToUTF8_XDR(field, kTextSize_3DN);
    }
    return true;
  };

  if (stream && (sStartRead_SR(stream, bf) != 0 || sStartReadBlock_SR(stream) != 0)) return fail();
  // Texts are read as legacy when there is no stream or when the stream's flags are not 1.
  xdrBF_create(&xdrs, bf, XDR_DECODE_GS, !stream || lGetFlags_SR(stream) != 1 ? XDR_LEGACY_STRINGS_GS : 0);
  coder = true;
  ViewRecord view{};
  // The record must fit, decode and carry the object marker and this class's tag; otherwise error
  // 26000 names the view record.
  if (!fits(kViewBytes) || !CodeView(&xdrs, &view) || static_cast<uint32_t>(view.marker) != kObjectMarker_XDR ||
      static_cast<uint32_t>(view.tag) != kTag_3DN)
    return bad("3DN Object");
  // The object starts from the defaults, so any block the stream lacks leaves its values at the
  // default.
  if (!(nav = hCreat_3DN(ap))) return fail();
  nav->view1 = view.view1;
  for (int i = 0; i < 3; ++i) {
    nav->view2to4[i] = view.view2to4[i];
    nav->point[i] = view.point[i];
    // The stored 32-bit values are cut down to the 16-bit fields.
    nav->view10to12[i] = static_cast<int16_t>(view.view10to12[i]);
  }
  nav->view8 = view.view8;
  nav->view9 = view.view9;
  nav->view13to14[0] = view.view13to14[0];
  nav->view13to14[1] = view.view13to14[1];
  if (stream) {
    if (sEndReadBlock_SR(stream) != 0) return fail();
    // Blocks 2 to 5 as far as the stream holds them.
    for (int block = 2; block <= 5 && bQueryMoreBlocks_SR(stream); ++block) {
      if (sStartReadBlock_SR(stream) != 0) return fail();
      int32_t words[5] = {};
      if (block == 2) {
        char *const fields[3] = {nav->xLabel, nav->yLabel, nav->zLabel};
        // words[2] to words[4] are the three label lengths that texts checks and reads.
        if (!fits(kControlBytes) || !HeaderWords_MAPS(&xdrs, words, 5) || !texts(words + 2, fields, 3))
          return bad("3DN Control Object");
        nav->control1 = static_cast<int16_t>(words[0]);
        nav->control2 = static_cast<int16_t>(words[1]);
      } else if (block == 3) {
        char *const fields[1] = {nav->colorText};
        // words[3] is the length of the colour text.
        if (!fits(kColourBytes) || !HeaderWords_MAPS(&xdrs, words, 4) || !texts(words + 3, fields, 1))
          return bad("3DN Control Object");
        nav->color1 = static_cast<uint32_t>(words[0]);
        nav->color2 = static_cast<uint32_t>(words[1]);
        nav->colorValue = words[2];
      } else if (block == 4) {
        if (!fits(kExaggerationBytes) || !CodeDoubles(&xdrs, nav->exaggeration, 3))
          return bad("3DN Exaggeration Object");
      } else {
        // Only the first of the four shading words is kept.
        if (!fits(kShadingBytes) || !HeaderWords_MAPS(&xdrs, words, 4)) return bad("3DN Shading Object");
        nav->shading = static_cast<int16_t>(words[0]);
      }
      if (sEndReadBlock_SR(stream) != 0) return fail();
    }
    if (sEndRead_SR(stream) != 0) return fail();
  }
  EndCoder_MAPS(&xdrs);
  coder = false;
  // The stream just read is kept, and the next write reuses it.
  nav->stream = stream;
  return nav;
}
