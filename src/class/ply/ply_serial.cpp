// The "PLY" stream.  Block 1 holds the 128-byte header record and then
// either the edge cache as a vector stream (16 vertices or fewer) or the
// edges of the bounding rectangle and the raw vertices (17 or more); block 2
// holds the coordinate system.  Older data has the header record and what
// follows it directly in the file, without blocks and without a coordinate
// system; among it the old form, whose header carries a fixed pattern and
// the vertex count in its last double.
#include <cmath>
#include <cstring>

#include "ap/ap.h"
#include "bf/bf.h"
#include "gs/gs.h"
#include "ipj/ipj.h"
#include "ply/ply.h"
#include "ply_local.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vv_bf.h"
#include "vv/vvv.h"
#include "xdr/xdr.h"

namespace {

constexpr double kDummy = -1.0e32;
constexpr int32_t kVertexBytes = 16;
// The thirteen doubles after the edge count that mark the old form.
constexpr double kOldForm[13] = {0.1, 1.2, 2.3, 3.4, 4.5, 5.6, 6.7, 7.8, 8.9, 9.0, 0.1, 1.2, 2.3};

void EndCoder(XDR *xdrs) {
  if (xdrs->x_ops && xdrs->x_ops->x_destroy) xdrs->x_ops->x_destroy(xdrs);
}

void RefusePolygon(AP *ap) {
  RegistErr_AP(ap, 25301, "hCreatS_PLY");
  SetParmS_AP(ap, "%1", "Polygon");
}

// The record's doubles in their stream order.
void Doubles(const PLY_RECORD &record, double *out) {
  std::memcpy(out, record.range1.v, 4 * sizeof(double));
  std::memcpy(out + 4, record.range2.v, 4 * sizeof(double));
  std::memcpy(out + 8, record.p1.v, 2 * sizeof(double));
  std::memcpy(out + 10, record.p2.v, 2 * sizeof(double));
  std::memcpy(out + 12, record.p3.v, 2 * sizeof(double));
}

void CacheToRecord(const PLY *ply, PLY_RECORD *record) {
  record->v[3] = ply->edgeCount;
  std::memcpy(record->range1.v, ply->extent, sizeof ply->extent);
  std::memcpy(record->range2.v, ply->frame, sizeof ply->frame);
  std::memcpy(record->p1.v, ply->centre, sizeof ply->centre);
  std::memcpy(record->p2.v, ply->size, sizeof ply->size);
  std::memcpy(record->p3.v, ply->scale, sizeof ply->scale);
}

void RecordToCache(const PLY_RECORD &record, PLY *ply) {
  ply->edgeCount = record.v[3];
  std::memcpy(ply->extent, record.range1.v, sizeof ply->extent);
  std::memcpy(ply->frame, record.range2.v, sizeof ply->frame);
  std::memcpy(ply->centre, record.p1.v, sizeof ply->centre);
  std::memcpy(ply->size, record.p2.v, sizeof ply->size);
  std::memcpy(ply->scale, record.p3.v, sizeof ply->scale);
}

// Bytes left in the block being read, or in the file for older data; -1
// when the file cannot tell.
int64_t BytesLeft(SR *stream, IBF *bf) {
  if (stream) return stream->readBlockStart + stream->readBlockLength - bf->xTell();
  return bf->xLeft();
}

// The vertex count of the raw and old forms, a rounded double: 0 for a
// value below 1; -1 when it is not finite or more than the bytes left hold.
int32_t RawVertexCount(double value, int64_t left) {
  if (!std::isfinite(value)) return -1;
  int32_t n = lDoubletoLong_GS(value);
  if (n < 1) return 0;
  if (left >= 0 && int64_t{n} * kVertexBytes > left) return -1;
  return n;
}

}  // namespace

int16_t sSerial_PLY(PLY *ply, IBF *bf) {
  TRACE_FRAME();
  AssertPLY(ply);
  Assert_SYS(bf != nullptr);
  int64_t origin = bf->xTell();
  if (!ply->stream) {
    ply->stream = hCreat_SR(ply->ap, "PLY");
    if (!ply->stream) return 1;
  }
  XDR xdrs{};
  bool coder = false;
  int32_t n = Len_VV(ply->vertices);
  bool raw = n > kMaxEdgeFormVertices_PLY;
  auto fail = [&]() -> int16_t {
    if (coder) EndCoder(&xdrs);
    // The bounding rectangle's edges are never left as the cache.
    if (raw) ClearEdgesPLY(ply);
    bf->xSeek(origin, 0);
    Clean_SR(ply->stream);
    return 1;
  };
  if (sStartWrite_SR(ply->stream, bf) != 0 || sStartWriteBlock_SR(ply->stream) != 0) return fail();
  xdrBF_create(&xdrs, bf, XDR_ENCODE_GS, 0);
  coder = true;
  PLY_RECORD record{};
  record.v[0] = static_cast<int32_t>(kObjectMarker_XDR);
  record.v[1] = static_cast<int32_t>(kTag_PLY);
  record.v[2] = 0;
  if (raw) ClearEdgesPLY(ply);
  if (sLoadEdgesPLY(ply, raw ? 1 : 0) != 0) return fail();
  CacheToRecord(ply, &record);
  if (raw) {
    record.p2.v[0] = kDummy;
    record.p2.v[1] = n;
  }
  if (!xdr_PLY_RECORD(&xdrs, &record)) return fail();
  if (ply->edgeCount > 0 && sSerial_VV(ply->edges, bf) != 0) return fail();
  if (raw) {
    ClearEdgesPLY(ply);
    if (sWtBFEx_VV(ply->vertices, bf, -16, n, 0, 0) != 0) return fail();
  }
  if (sEndWriteBlock_SR(ply->stream) != 0 || sStartWriteBlock_SR(ply->stream) != 0) return fail();
  if (sEnsureIPJ_PLY(ply) != 0 || sSerial_IPJ(ply->ipj, bf) != 0) return fail();
  if (sEndWriteBlock_SR(ply->stream) != 0 || sEndWrite_SR(ply->stream) != 0) return fail();
  EndCoder(&xdrs);
  return 0;
}

PLY *hCreatS_PLY(AP *ap, IBF *bf) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && bf != nullptr);
  int64_t origin = bf->xTell();
  SR *stream = hCreatBF_SR(bf, "PLY");
  PLY *ply = nullptr;
  XDR xdrs{};
  bool coder = false;
  auto fail = [&]() -> PLY * {
    if (coder) EndCoder(&xdrs);
    if (stream) Destr_SR(stream);
    if (ply) Destr_PLY(ply);
    bf->xSeek(origin, 0);
    return nullptr;
  };
  if (stream && (sStartRead_SR(stream, bf) != 0 || sStartReadBlock_SR(stream) != 0)) return fail();
  xdrBF_create(&xdrs, bf, XDR_DECODE_GS, lGetFlags_SR(stream) == 1 ? 0 : XDR_LEGACY_STRINGS_GS);
  coder = true;
  PLY_RECORD record{};
  if (!xdr_PLY_RECORD(&xdrs, &record) || record.v[0] != static_cast<int32_t>(kObjectMarker_XDR) ||
      record.v[1] != static_cast<int32_t>(kTag_PLY) || record.v[2] != 0) {
    RefusePolygon(ap);
    return fail();
  }
  ply = hCreat_PLY(ap);
  if (!ply) return fail();
  double doubles[14];
  Doubles(record, doubles);
  bool old = std::memcmp(doubles, kOldForm, sizeof kOldForm) == 0;
  int32_t edgeCount = record.v[3];
  if (old || doubles[10] == kDummy) {
    // Raw and old forms: the rectangle's edges are skipped, the vertices
    // read as they lie; the cache stays cleared.
    if (edgeCount > 0) {
      VV *skipped = hCreatS_VV(ap, bf);
      if (!skipped) return fail();
      Destr_VV(skipped);
    }
    int32_t n = RawVertexCount(old ? doubles[13] : doubles[11], BytesLeft(stream, bf));
    if (n < 0) {
      RefusePolygon(ap);
      return fail();
    }
    if (n > 0 && sRdBFEx_VV(ply->vertices, bf, -16, n, 0, 0) != 0) return fail();
  } else {
    if (edgeCount < 0) {
      RefusePolygon(ap);
      return fail();
    }
    RecordToCache(record, ply);
    if (edgeCount > 0) {
      ply->edges = hCreatS_VV(ap, bf);
      if (!ply->edges) return fail();
      // Only a vector of exactly the stated number of edge records is an
      // edge cache.
      if (lRecordType_VV(ply->edges) != 1006 || sESize_VV(ply->edges) != static_cast<int16_t>(sizeof(PLY_EDGE)) ||
          Len_VV(ply->edges) != edgeCount) {
        RefusePolygon(ap);
        return fail();
      }
      ply->edgeCursor = hCreat_VVV(ply->edges, 1);
      if (!ply->edgeCursor || sGenPointsFromEdgesPLY(ply) != 0) return fail();
    }
  }
  if (stream) {
    if (sEndReadBlock_SR(stream) != 0) return fail();
    if (bQueryMoreBlocks_SR(stream)) {
      if (sStartReadBlock_SR(stream) != 0) return fail();
      IPJ *ipj = hCreatS_IPJ(bf);
      if (!ipj) return fail();
      if (ply->ipj) Destr_IPJ(ply->ipj);
      ply->ipj = ipj;
      if (sEndReadBlock_SR(stream) != 0) return fail();
    }
    if (sEndRead_SR(stream) != 0) return fail();
    ply->stream = stream;
    stream = nullptr;
  }
  EndCoder(&xdrs);
  return ply;
}
