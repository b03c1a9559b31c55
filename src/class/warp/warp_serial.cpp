// Warps: the coefficient record's coder, the "WARP" stream and the XML item.
//
// The stream holds two blocks.  Block 1: the object header {marker, "WARP",
// version 0, type} and the record; the multipoint types are written as
// TRANS3 there, so that a reader that stops after block 1 sees their affine
// trend.  Block 2: a flag, 1 when the two displacement networks follow.
// The bare form (header and record without a stream around them) is read
// too; it never carries networks, so a multipoint code in its header is
// refused.
#include "ap/ap.h"
#include "bf/bf.h"
#include "sr/sr.h"
#include "tin/tin.h"
#include "trace.h"
#include "warp/warp_local.h"
#include "xdr/xdr.h"
#include "xml/xml.h"

using namespace warp_local;

namespace {

constexpr int32_t kVersion = 0;
// Bytes of the object header and of the record in the stream.
constexpr int64_t kHeaderBytes = 16;
constexpr int64_t kRecordBytes = 560;

void EndCoder(XDR *xdrs) {
  if (xdrs->x_ops && xdrs->x_ops->x_destroy) xdrs->x_ops->x_destroy(xdrs);
}

void RefuseWarpHeader(AP *ap) {
  RegistErr_AP(ap, 25301, "hCreatS_WARP");
  SetParmS_AP(ap, "%1", "WARP");
}

int32_t Doubles(XDR *xdrs, double *values, uint32_t count) {
  return xdr_vector(xdrs, values, count, sizeof(double), xdr_GS_FLOAT64);
}

}  // namespace

int32_t xdr_WARP_RECORD(XDR *xdrs, void *record) {
  Assert_SYS(xdrs != nullptr && record != nullptr);
  auto *r = static_cast<WARP_RECORD *>(record);
  if (!Doubles(xdrs, r->Xcoef, 3) || !Doubles(xdrs, r->Ycoef, 3)) return 0;
  double *groups[] = {r->Xi, r->Yi, r->Xo, r->Yo, r->Ai, r->Bi, r->Ci, r->Ao, r->Bo, r->Co, r->ABi, r->ABo};
  for (double *group : groups)
    if (!Doubles(xdrs, group, 4)) return 0;
  return xdr_GS_D4MATRIX(xdrs, &r->Matrix);
}

int32_t xdr_GS_WARP(XDR *xdrs, void *record) { return xdr_WARP_RECORD(xdrs, record); }

int16_t sSerial_WARP(WARP *warp, IBF *bf) {
  TRACE_FRAME();
  AssertWarp(warp);
  Assert_SYS(bf != nullptr);
  int64_t origin = bf->xTell();
  if (!warp->stream) {
    warp->stream = hCreat_SR(warp->ap, "WARP");
    if (!warp->stream) return 1;
  }
  XDR xdrs{};
  bool coder = false;
  auto fail = [&]() -> int16_t {
    if (coder) EndCoder(&xdrs);
    bf->xSeek(origin, 0);
    Clean_SR(warp->stream);
    return 1;
  };
  const bool multipoint = IsMultipoint(warp->Type);
  GS_HEADER4 header{};
  header.v[0] = static_cast<int32_t>(kObjectMarker_XDR);
  header.v[1] = xdr_type::kWARP;
  header.v[2] = kVersion;
  header.v[3] = multipoint ? warp_type::TRANS3 : warp->Type;
  int32_t networks = multipoint ? 1 : 0;
  Assert_SYS(!multipoint || (warp->xNetwork != nullptr && warp->yNetwork != nullptr));
  if (sStartWrite_SR(warp->stream, bf) != 0 || sStartWriteBlock_SR(warp->stream) != 0) return fail();
  xdrBF_create(&xdrs, bf, XDR_ENCODE_GS, 0);
  coder = true;
  if (!xdr_GS_HEADER4(&xdrs, &header) || !xdr_WARP_RECORD(&xdrs, &warp->record)) return fail();
  if (sEndWriteBlock_SR(warp->stream) != 0 || sStartWriteBlock_SR(warp->stream) != 0) return fail();
  if (!xdr_GS_INT32X1(&xdrs, &networks)) return fail();
  if (multipoint && (sSerial_TIN(warp->xNetwork, bf) != 0 || sSerial_TIN(warp->yNetwork, bf) != 0)) return fail();
  if (sEndWriteBlock_SR(warp->stream) != 0 || sEndWrite_SR(warp->stream) != 0) return fail();
  EndCoder(&xdrs);
  return 0;
}

WARP *hCreatS_WARP(IBF *bf) {
  TRACE_FRAME();
  Assert_SYS(bf != nullptr);
  AP *ap = bf->hGethAP();
  int64_t origin = bf->xTell();
  SR *stream = hCreatBF_SR(bf, "WARP");
  WARP *warp = nullptr;
  XDR xdrs{};
  bool coder = false;
  auto fail = [&]() -> WARP * {
    if (coder) EndCoder(&xdrs);
    if (stream) Destr_SR(stream);
    if (warp) Destr_WARP(warp);
    bf->xSeek(origin, 0);
    return nullptr;
  };
  auto damaged = [&]() -> WARP * {
    RefuseWarpHeader(ap);
    return fail();
  };
  if (stream && (sStartRead_SR(stream, bf) != 0 || sStartReadBlock_SR(stream) != 0)) return fail();
  xdrBF_create(&xdrs, bf, XDR_DECODE_GS, lGetFlags_SR(stream) == 1 ? 0 : XDR_LEGACY_STRINGS_GS);
  coder = true;
  // Inside a stream the object must lie within its block: the coder reads
  // the byte file and would run on into the next block.
  auto blockHolds = [&](int64_t bytes) {
    return !stream || stream->readBlockStart + stream->readBlockLength - bf->xTell() >= bytes;
  };
  if (!blockHolds(kHeaderBytes + kRecordBytes)) return damaged();
  GS_HEADER4 header{};
  if (!xdr_GS_HEADER4(&xdrs, &header) || header.v[0] != static_cast<int32_t>(kObjectMarker_XDR) ||
      header.v[1] != xdr_type::kWARP || header.v[2] != kVersion)
    return damaged();
  // Writers put TRANS3 in the header of a multipoint warp; a code no warp
  // has is damage.  A multipoint code there must be followed by networks.
  const int32_t type = header.v[3];
  if (type < warp_type::MATRIX || type > warp_type::MULTIPOINT_Y) return damaged();
  warp = hCreatWARP(ap);
  if (!warp) return fail();
  warp->Type = type;
  if (!xdr_WARP_RECORD(&xdrs, &warp->record)) return damaged();
  if (stream) {
    if (sEndReadBlock_SR(stream) != 0) return fail();
    if (bQueryMoreBlocks_SR(stream)) {
      int32_t networks = 0;
      if (sStartReadBlock_SR(stream) != 0) return fail();
      if (!blockHolds(sizeof networks) || !xdr_GS_INT32X1(&xdrs, &networks)) return damaged();
      if (networks != 0) {
        // The X network, then the Y network, both inside the block, and a
        // sound pair of them.
        warp->xNetwork = hCreatS_TIN(bf);
        warp->yNetwork = warp->xNetwork ? hCreatS_TIN(bf) : nullptr;
        if (!warp->yNetwork || !blockHolds(0) || !SoundNetworks(warp)) return damaged();
        warp->Type = TypeOfNetworks(warp);
      }
      if (sEndReadBlock_SR(stream) != 0) return fail();
    }
    if (sEndRead_SR(stream) != 0) return fail();
  }
  // A multipoint warp is nothing without its networks.
  if (IsMultipoint(warp->Type) && !warp->yNetwork) return damaged();
  EndCoder(&xdrs);
  coder = false;
  if (warp->Type == warp_type::MATRIX) warp->matrixTransform = pGet_3D_3D_MATRIX(&warp->record.Matrix);
  if (warp->Type == warp_type::LOG) SetLogLimits(warp);
  warp->stream = stream;
  return warp;
}

int16_t sWriteXML_WARP(WARP *warp, XML *xml) {
  TRACE_FRAME();
  AssertWarp(warp);
  Assert_SYS(xml != nullptr);
  WARP_RECORD &r = warp->record;
  WriteFullStartTag_XML(xml, "WARP");
  WriteItemLong_XML(xml, "Type", warp->Type);
  WriteItemDoubleArray_XML(xml, "Xcoef", r.Xcoef, 3);
  WriteItemDoubleArray_XML(xml, "Ycoef", r.Ycoef, 3);
  const struct {
    const char *name;
    const double *values;
  } arrays[] = {{"Xi", r.Xi}, {"Yi", r.Yi}, {"Xo", r.Xo}, {"Yo", r.Yo}, {"Ai", r.Ai},   {"Bi", r.Bi},
                {"Ci", r.Ci}, {"Ao", r.Ao}, {"Bo", r.Bo}, {"Co", r.Co}, {"ABi", r.ABi}, {"ABo", r.ABo}};
  for (const auto &array : arrays) WriteItemDoubleArray_XML(xml, array.name, array.values, 4);
  WriteItemD4MATRIX_XML(xml, "Matrix", &r.Matrix.m[0][0]);
  WriteEndTag_XML(xml, "WARP");
  return 0;
}

int16_t sWriteItemWARP_XML(XML *xml, const char *name, WARP *warp) {
  TRACE_FRAME();
  Assert_SYS(xml != nullptr && name != nullptr);
  AssertWarp(warp);
  WriteStartObjectItem_XML(xml, name, "WARP");
  sWriteXML_WARP(warp, xml);
  WriteEndTag_XML(xml, "Item");
  return 0;
}
