// The "PPLY" stream.  Block 1: the header {marker, tag, version, count},
// each polygon as its own "PLY" stream, and (version 1) the inclusive
// count; block 2: the set's coordinate system; block 3, only when there is
// a description: its length with the terminating zero, then the text and
// the zero.  Older data has block 1's content without the stream around
// it.
#include <cstring>

#include "ap/ap.h"
#include "bf/bf.h"
#include "ipj/ipj.h"
#include "mp/mp.h"
#include "ply/ply.h"
#include "pply/pply.h"
#include "pply_local.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "trace.h"
#include "xdr/xdr.h"

namespace {

// The fewest bytes a polygon takes: its header record without a stream.
constexpr int64_t kSmallestPolygon = 128;

// Runs the coder's release operation only when it has one.
void EndCoder(XDR *xdrs) {
  if (xdrs->x_ops && xdrs->x_ops->x_destroy) xdrs->x_ops->x_destroy(xdrs);
}

void RefuseSet(AP *ap, const char *what) {
  RegistErr_AP(ap, 25301, "hCreatS_PPLY");
  SetParmS_AP(ap, "%1", what);
}

// Inside a block the limit is the block's end. Without a stream, it is whatever remains in the
// file, which may be -1.
int64_t BytesLeft(SR *stream, IBF *bf) {
  if (stream) return stream->readBlockStart + stream->readBlockLength - bf->xTell();
  return bf->xLeft();
}

}  // namespace

int16_t sSerial_PPLY(PPLY *set, IBF *bf) {
  TRACE_FRAME();
  AssertPPLY(set);
  Assert_SYS(bf != nullptr);
  int64_t origin = bf->xTell();
  if (!set->stream) {
    // The stream object is created on first write and kept with the set for later writes.
    set->stream = hCreat_SR(set->ap, "PPLY");
    if (!set->stream) return 1;
  }
  XDR xdrs{};
  bool coder = false;
  auto fail = [&]() -> int16_t {
    if (coder) EndCoder(&xdrs);
    // Every failure rewinds the file to where writing began and resets the stream, so a partial
    // set is not left behind as written.
    bf->xSeek(origin, 0);
    Clean_SR(set->stream);
    return 1;
  };
  if (sStartWrite_SR(set->stream, bf) != 0 || sStartWriteBlock_SR(set->stream) != 0) return fail();
  xdrBF_create(&xdrs, bf, XDR_ENCODE_GS, 0);
  coder = true;
  // The version written is always 1, so the inclusive count always follows the polygons.
  GS_HEADER4 header{{static_cast<int32_t>(kObjectMarker_XDR), static_cast<int32_t>(kTag_PPLY), 1, set->count}};
  if (!xdr_GS_HEADER4(&xdrs, &header)) return fail();
  for (int32_t i = 0; i < set->count; ++i)
    if (sSerial_PLY(set->polygons[i], bf) != 0) return fail();
  if (!xdr_GS_INT32(&xdrs, &set->inclusive)) return fail();
  if (sEndWriteBlock_SR(set->stream) != 0 || sStartWriteBlock_SR(set->stream) != 0) return fail();
  // A system is created if missing, so block 2 always holds one.
  if (!set->ipj) {
    set->ipj = hCreat_IPJ(set->ap);
    if (!set->ipj) return fail();
  }
  if (sSerial_IPJ(set->ipj, bf) != 0 || sEndWriteBlock_SR(set->stream) != 0) return fail();
  // Block 3 is written only for a non-empty description. For example, "abc" is stored as the
  // length 4 followed by the bytes a, b, c and the terminating zero.
  if (set->description && set->description[0]) {
    size_t length = std::strlen(set->description) + 1;
    if (length > static_cast<size_t>(INT32_MAX)) return fail();
    auto stored = static_cast<int32_t>(length);
    if (sStartWriteBlock_SR(set->stream) != 0 || !xdr_GS_INT32(&xdrs, &stored) ||
        bf->sWrite(set->description, stored) != 0 || sEndWriteBlock_SR(set->stream) != 0)
      return fail();
  }
  if (sEndWrite_SR(set->stream) != 0) return fail();
  EndCoder(&xdrs);
  return 0;
}

PPLY *hCreatS_PPLY(IBF *bf) {
  TRACE_FRAME();
  Assert_SYS(bf != nullptr);
  AP *ap = bf->hGethAP();
  int64_t origin = bf->xTell();
  SR *stream = hCreatBF_SR(bf, "PPLY");
  PPLY *set = nullptr;
  XDR xdrs{};
  bool coder = false;
  auto fail = [&]() -> PPLY * {
    if (coder) EndCoder(&xdrs);
    if (stream) Destr_SR(stream);
    if (set) Destr_PPLY(set);
    bf->xSeek(origin, 0);
    return nullptr;
  };
  // A null stream means older data, which has block 1's content without blocks. The header is then
  // read directly.
  if (stream && (sStartRead_SR(stream, bf) != 0 || sStartReadBlock_SR(stream) != 0)) return fail();
  xdrBF_create(&xdrs, bf, XDR_DECODE_GS, lGetFlags_SR(stream) == 1 ? 0 : XDR_LEGACY_STRINGS_GS);
  coder = true;
  GS_HEADER4 header{};
  if (!xdr_GS_HEADER4(&xdrs, &header) || header.v[0] != static_cast<int32_t>(kObjectMarker_XDR) ||
      header.v[1] != static_cast<int32_t>(kTag_PPLY) || header.v[2] < 0 || header.v[2] > 1) {
    RefuseSet(ap, "Polygons");
    return fail();
  }
  int32_t version = header.v[2], n = header.v[3];
  // The count is checked against the bytes left before the slots are
  // allocated.
  int64_t left = BytesLeft(stream, bf);
  // Each polygon takes at least 128 bytes, so a count the data cannot hold is refused before any
  // slot is allocated. For example, 8 polygons with 1000 bytes left need 1024 bytes and are
  // refused.
  if (n < 0 || (left >= 0 && int64_t{n} * kSmallestPolygon > left)) {
    RefuseSet(ap, "Polygons");
    return fail();
  }
  set = hCreatPPLY(ap);
  if (!set) return fail();
  if (n > 0) {
    auto bytes = static_cast<int32_t>(sizeof(PLY *) * static_cast<size_t>(n));
    set->polygons = static_cast<PLY **>(IAlloc_MP(hGethMP_AP(ap), bytes, "hCreatS_PPLY", __FILE__, __LINE__, 0));
    if (!set->polygons) return fail();
    // The slots are zeroed and the count rises only after each successful read. Destroying the set
    // on failure then frees exactly the polygons already read.
    std::memset(set->polygons, 0, static_cast<size_t>(bytes));
    for (int32_t i = 0; i < n; ++i) {
      PLY *ply = hCreatS_PLY(ap, bf);
      if (!ply) return fail();
      set->polygons[set->count++] = ply;
    }
  }
  // Version 0 has no inclusive count and keeps -1, meaning all polygons are inclusive.
  if (version == 1) {
    int32_t inclusive = 0;
    // An inclusive count outside -1..n would put polygons out of order.
    if (!xdr_GS_INT32(&xdrs, &inclusive) || inclusive < -1 || inclusive > n) {
      RefuseSet(ap, "Inclusive Polygon");
      return fail();
    }
    set->inclusive = inclusive;
  }
  if (stream) {
    if (sEndReadBlock_SR(stream) != 0) return fail();
    if (bQueryMoreBlocks_SR(stream)) {
      if (sStartReadBlock_SR(stream) != 0) return fail();
      set->ipj = hCreatS_IPJ(bf);
      if (!set->ipj || sEndReadBlock_SR(stream) != 0) return fail();
    }
  }
  // Older data and streams without block 2 get an empty system, so the set always has one.
  if (!set->ipj) {
    set->ipj = hCreat_IPJ(ap);
    if (!set->ipj) return fail();
  }
  if (stream) {
    if (bQueryMoreBlocks_SR(stream)) {
      if (sStartReadBlock_SR(stream) != 0) return fail();
      int32_t length = 0;
      // A length larger than the block's remaining bytes is refused before anything is allocated.
      if (!xdr_GS_INT32(&xdrs, &length) || length < 0 || length > BytesLeft(stream, bf)) {
        RefuseSet(ap, "Polygon");
        return fail();
      }
      if (length > 0) {
        // The text gets a terminator of its own, whatever its last byte.
        auto *text = static_cast<char *>(
            IAlloc_MP(hGethMP_AP(ap), length + 1, "hCreatS_PPLY", __FILE__, __LINE__, 0));
        if (!text) return fail();
        // The text is attached to the set before reading, so a failed read frees it together with
        // the set.
        set->description = text;
        if (bf->sRead(text, length) != 0) return fail();
        text[length] = '\0';
      }
      if (sEndReadBlock_SR(stream) != 0) return fail();
    }
    if (sEndRead_SR(stream) != 0) return fail();
    set->stream = stream;
    // The stream now belongs to the set, which uses it for its next write.
    stream = nullptr;
  }
  EndCoder(&xdrs);
  return set;
}
