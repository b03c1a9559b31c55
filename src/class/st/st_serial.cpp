// The "ST" stream: its three record coders and its reader.  The first
// block holds the 32-bit record and counts (version 1 adds the higher power
// sums); an optional second block holds the 64-bit counts.  Older data holds
// the first block's records bare, without the stream.
#include <cmath>
#include <cstring>
#include <limits>

#include "ap/ap.h"
#include "bf/bf.h"
#include "mp/mp.h"
#include "sr/sr.h"
#include "st/st.h"
#include "sys/sys.h"
#include "trace.h"
#include "xdr/xdr.h"

int32_t xdr_ST_RECORD(XDR *xdrs, ST_RECORD *r) {
  // The order of these calls fixes the layout on the stream. Because && stops at the first
  // failure, 1 means every field was coded.
  return xdr_GS_INT32(xdrs, &r->marker) && xdr_GS_INT32(xdrs, &r->tag) && xdr_GS_INT32(xdrs, &r->version) &&
                 xdr_GS_INT32(xdrs, &r->items) && xdr_GS_INT32(xdrs, &r->dummies) &&
                 xdr_GS_FLOAT64(xdrs, &r->base) && xdr_GS_FLOAT64(xdrs, &r->minimum) &&
                 xdr_GS_FLOAT64(xdrs, &r->maximum) && xdr_GS_FLOAT64(xdrs, &r->sum1) &&
                 xdr_GS_FLOAT64(xdrs, &r->sum2) && xdr_GS_INT32(xdrs, &r->bins) &&
                 xdr_GS_FLOAT64(xdrs, &r->binMinimum) && xdr_GS_FLOAT64(xdrs, &r->binWidth)
             ? 1
             : 0;
}

int32_t xdr_ST_RECORD2(XDR *xdrs, ST_RECORD2 *r) {
  return xdr_GS_INT32(xdrs, &r->positives) && xdr_GS_FLOAT64(xdrs, &r->sum3) && xdr_GS_FLOAT64(xdrs, &r->sum4) &&
                 xdr_GS_FLOAT64(xdrs, &r->logSum)
             ? 1
             : 0;
}

int32_t xdr_ST_RECORD3(XDR *xdrs, ST_RECORD3 *r) {
  return xdr_GS_INT64(xdrs, &r->items) && xdr_GS_INT64(xdrs, &r->dummies) && xdr_GS_INT64(xdrs, &r->positives) &&
                 xdr_GS_INT64(xdrs, &r->zeros)
             ? 1
             : 0;
}

ST *hCreatS_ST(IBF *bf) {
  TRACE_FRAME();
  Assert_SYS(bf != nullptr);
  AP *ap = bf->hGethAP();
  ST *st = hCreat_ST(ap);
  if (!st) return nullptr;
  // fail seeks back to this position, so a refused read leaves the file where reading began.
  const int64_t origin = bf->xTell();
  SR *stream = hCreatBF_SR(bf, "ST");
  XDR xdrs{};
  bool coder = false;
  auto fail = [&]() -> ST * {
    if (coder && xdrs.x_ops && xdrs.x_ops->x_destroy) xdrs.x_ops->x_destroy(&xdrs);
    if (stream) Destr_SR(stream);
    Destr_ST(st);
    bf->xSeek(origin, 0);
    return nullptr;
  };
  // bad registers error 25321, naming the record that could not be read, and then cleans up as
  // fail does.
  auto bad = [&](const char *record) -> ST * {
    RegistErr_AP(ap, 25321, "hCreatS_ST");
    SetParmS_AP(ap, "%1", record);
    return fail();
  };
  // The bytes the current block (bare: the file) still holds.
  auto left = [&]() { return xBytesLeft_SR(stream, bf); };
  // Only a stream has blocks to open; bare data is read straight from the file.
  if (stream && (sStartRead_SR(stream, bf) != 0 || sStartReadBlock_SR(stream) != 0)) return fail();
  xdrBF_create(&xdrs, bf, XDR_DECODE_GS, lGetFlags_SR(stream) == 1 ? 0 : XDR_LEGACY_STRINGS_GS);
  coder = true;

  ST_RECORD r{};
  // The record must carry the object marker and the ST tag, and its version must be at most 1,
  // since later versions are not understood here.
  if (!xdr_ST_RECORD(&xdrs, &r) || static_cast<uint32_t>(r.marker) != kObjectMarker_XDR ||
      static_cast<uint32_t>(r.tag) != kTag_ST || r.version > 1)
    return bad("Statistics");
  // A histogram layout that no accumulator can have, or counts beyond what
  // the stream holds, is refused before anything is allocated for it.
  if (r.bins < 0 || (r.bins > 0 && !(std::isfinite(r.binWidth) && r.binWidth > 0)) ||
      r.bins > std::numeric_limits<int32_t>::max() / 8 || int64_t{r.bins} * 4 > left())
    return bad("Statistics");
  st->items = r.items;
  st->dummies = r.dummies;
  st->base = r.base;
  // The base is restored from the record, so it is marked as set.
  st->baseSet = 1;
  st->minimum = r.minimum;
  st->maximum = r.maximum;
  st->sum1 = r.sum1;
  st->sum2 = r.sum2;
  st->binMinimum = r.binMinimum;
  st->binWidth = r.binWidth;
  if (r.bins > 0) {
    st->counts = static_cast<int64_t *>(IAlloc_MP(st->mp, r.bins * 8, "hCreatS_ST", __FILE__, __LINE__, 0));
    if (!st->counts) return fail();
    st->bins = r.bins;
    for (int32_t i = 0; i < r.bins; ++i) {
      int32_t count = 0;
      if (!xdr_GS_INT32(&xdrs, &count)) return fail();
      // The first block's counts are 32-bit and are widened here. A second block may replace them.
      st->counts[i] = count;
    }
  }
  if (r.version >= 1) {
    ST_RECORD2 r2{};
    if (!xdr_ST_RECORD2(&xdrs, &r2)) return bad("Statistics2");
    st->positives = r2.positives;
    st->sum3 = r2.sum3;
    st->sum4 = r2.sum4;
    st->logSum = r2.logSum;
  }
  if (stream) {
    if (sEndReadBlock_SR(stream) != 0) return fail();
    // The optional second block holds 64-bit counts. These overwrite the 32-bit items, dummies,
    // positives and histogram counts read above.
    if (bQueryMoreBlocks_SR(stream)) {
      if (sStartReadBlock_SR(stream) != 0) return fail();
      ST_RECORD3 r3{};
      if (!xdr_ST_RECORD3(&xdrs, &r3)) return bad("Statistics3");
      // Each 64-bit count needs 8 bytes of what the block still holds.
      if (int64_t{st->bins} * 8 > left()) return bad("Statistics3");
      if (st->bins > 0 && !xdr_vector(&xdrs, st->counts, static_cast<uint32_t>(st->bins), 8, xdr_GS_INT64))
        return fail();
      st->items = r3.items;
      st->dummies = r3.dummies;
      st->positives = r3.positives;
      st->zeros = r3.zeros;
      if (sEndReadBlock_SR(stream) != 0) return fail();
    }
    if (sEndRead_SR(stream) != 0) return fail();
  }
  if (xdrs.x_ops && xdrs.x_ops->x_destroy) xdrs.x_ops->x_destroy(&xdrs);
  // From here the stream belongs to the accumulator and is no longer destroyed on this path.
  st->stream = stream;
  return st;
}
