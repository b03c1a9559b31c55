// The projection object: its definition, derived fields, copies, makers
// and warps; its "IPJ" stream and the identity transform.  The stream has
// three blocks: the object header with the main record (and, when its warp
// flag is set, two nested warp streams), the orientation record and the
// tail of the name.  A system read from a stream keeps each block body it
// read as bytes and writes it back as it was; blocks it never read are
// written from the object.
#include "ipj/ipj.h"

#include "ipj/ipj_local.h"

#include <algorithm>
#include <cstring>

#include "ap/ap.h"
#include "bf/bf.h"
#include "gs/gs.h"
#include "gs/gs_types.h"
#include "mp/mp.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "warp/warp.h"
#include "xdr/xdr.h"

using ipj_detail::kBlocks;
using ipj_detail::KeptBlock;

namespace {

constexpr int32_t kWarpFlagOffset = 72;  // in the main record
constexpr int32_t kChunk = 65536;
constexpr double kDummy = kDummy_IPJ;

}  // namespace

struct PJ {
  uint32_t tag;
  AP *ap;
};

namespace {

void EndCoder(XDR *xdrs) {
  if (xdrs->x_ops && xdrs->x_ops->x_destroy) xdrs->x_ops->x_destroy(xdrs);
}

void FreeKept(IPJ *ipj) {
  for (KeptBlock &block : ipj->kept) {
    if (block.bytes) Free_MP(hGethMP_AP(ipj->ap), block.bytes);
    block = KeptBlock{};
  }
}

// Appends count bytes read from the file.  The buffer grows by chunks as
// bytes arrive, so a damaged length costs no more memory than the file
// holds.
int16_t AppendRead(AP *ap, KeptBlock *block, IBF *bf, int64_t count) {
  MP *pool = hGethMP_AP(ap);
  while (count > 0) {
    int32_t chunk = static_cast<int32_t>(std::min<int64_t>(count, kChunk));
    if (block->length > INT32_MAX - chunk) return 1;
    int32_t size = block->length + chunk;
    if (!block->bytes) {
      block->bytes = static_cast<uint8_t *>(IAlloc_MP(pool, size, "hCreatS_IPJ", __FILE__, __LINE__, 0));
      if (!block->bytes) return 1;
    } else {
      void *grown = block->bytes;
      if (IRealloc_MP(pool, &grown, size, 0) != 0) return 1;
      block->bytes = static_cast<uint8_t *>(grown);
    }
    if (bf->sRead(block->bytes + block->length, chunk) != 0) return 1;
    block->length = size;
    count -= chunk;
  }
  return 0;
}

int16_t CopyKept(AP *ap, KeptBlock *destination, const KeptBlock &source) {
  if (source.length == 0) return 0;
  destination->bytes =
      static_cast<uint8_t *>(IAlloc_MP(hGethMP_AP(ap), source.length, "sCopy_IPJ", __FILE__, __LINE__, 0));
  if (!destination->bytes) return 1;
  std::memcpy(destination->bytes, source.bytes, static_cast<size_t>(source.length));
  destination->length = source.length;
  return 0;
}

int16_t PutInt(XDR *xdrs, int32_t value) { return xdr_GS_INT32(xdrs, &value) ? 0 : 1; }
int16_t PutDouble(XDR *xdrs, double value) { return xdr_GS_FLOAT64(xdrs, &value) ? 0 : 1; }

int16_t PutText(XDR *xdrs, const char *text, int32_t size) {
  return xdrBF_putbytes(xdrs, text, static_cast<uint32_t>(size)) ? 0 : 1;
}

// Block 1: the header, the main record (the first 64 bytes of the name)
// and, when the object holds warps, the two warp streams.
int16_t PutDefinition(IPJ *ipj, XDR *xdrs, IBF *bf) {
  const IPJDEF &d = ipj->def;
  GS_HEADER3 header{{static_cast<int32_t>(kObjectMarker_XDR), static_cast<int32_t>(kTag_IPJ), 1}};
  if (!xdr_GS_HEADER3(xdrs, &header)) return 1;
  int16_t warps = ipj->forward ? 1 : 0;
  int16_t failed = 0;
  failed |= PutText(xdrs, d.Name, 64);
  failed |= PutInt(xdrs, d.ProjType);
  failed |= PutInt(xdrs, d.Order);
  failed |= PutInt(xdrs, warps);
  failed |= PutText(xdrs, d.Datum, 64);
  failed |= PutText(xdrs, d.Ellipsoid, 64);
  failed |= PutDouble(xdrs, d.Radius);
  failed |= PutDouble(xdrs, d.Eccentricity);
  failed |= PutDouble(xdrs, d.PrimeMeridian);
  failed |= PutText(xdrs, d.DatumTrf, 64);
  for (double v : {d.Dx, d.Dy, d.Dz, d.Rx, d.Ry, d.Rz, d.ScaleAdjust}) failed |= PutDouble(xdrs, v);
  failed |= PutText(xdrs, d.Units.Name, 64);
  failed |= PutDouble(xdrs, d.Units.Scale);
  failed |= PutText(xdrs, d.Proj, 64);
  for (double v : d.Parameters) failed |= PutDouble(xdrs, v);
  if (failed) return 1;
  if (warps && (sSerial_WARP(ipj->forward, bf) != 0 || sSerial_WARP(ipj->reverse, bf) != 0)) return 1;
  return 0;
}

int16_t PutOrientation(IPJ *ipj, XDR *xdrs) {
  const IPJ_ORIENTATION &o = ipj->orientation;
  int16_t failed = PutInt(xdrs, o.type);
  for (double v : {o.xo, o.yo, o.zo}) failed |= PutDouble(xdrs, v);
  for (double v : o.parameters) failed |= PutDouble(xdrs, v);
  return failed;
}

int16_t PutBlock(IPJ *ipj, XDR *xdrs, IBF *bf, int32_t index) {
  const KeptBlock &block = ipj->kept[index];
  if (block.length > 0) return bf->sWrite(block.bytes, block.length);
  if (index == 0) return PutDefinition(ipj, xdrs, bf);
  if (index == 1) return PutOrientation(ipj, xdrs);
  return PutText(xdrs, ipj->def.Name + 64, kNameTailBytes_IPJ);
}

int16_t RefuseIPJ(AP *ap) {
  RegistErr_AP(ap, 25301, "hCreatS_IPJ");
  SetParmS_AP(ap, "%1", "IPJ");
  return 1;
}

// Reads the object header and the main record at the file's position (and
// returns there): 25301 when they are not those of a coordinate system.
// *warps says whether two warp streams follow the record.
int16_t CheckDefinition(AP *ap, IBF *bf, int16_t *warps) {
  int64_t start = bf->xTell();
  XDR xdrs{};
  xdrBF_create(&xdrs, bf, XDR_DECODE_GS, 0);
  GS_HEADER3 header{};
  uint8_t record[kMainRecordBytes_IPJ];
  bool ok = xdr_GS_HEADER3(&xdrs, &header) && header.v[0] == static_cast<int32_t>(kObjectMarker_XDR) &&
            header.v[1] == static_cast<int32_t>(kTag_IPJ) && header.v[2] == 1 &&
            xdrBF_getbytes(&xdrs, record, sizeof record);
  EndCoder(&xdrs);
  if (!ok) return RefuseIPJ(ap);
  int32_t flag;
  std::memcpy(&flag, record + kWarpFlagOffset, sizeof flag);
  *warps = flag != 0 ? 1 : 0;
  return bf->xSeek(start, 0) == start ? 0 : 1;
}

// The bytes of one nested serial stream (header and body) appended.
int16_t AppendNestedStream(AP *ap, KeptBlock *block, IBF *bf) {
  int32_t at = block->length;
  if (AppendRead(ap, block, bf, 32) != 0) return 1;
  int32_t length;
  std::memcpy(&length, block->bytes + at + 4, sizeof length);
  if (std::memcmp(block->bytes + at, kStreamMagicSR, 4) != 0 || length < 0) return RefuseIPJ(ap);
  return AppendRead(ap, block, bf, length);
}

// The body of the block being read, kept whole; at least minimum bytes.
int16_t KeepBlock(IPJ *ipj, SR *stream, IBF *bf, int32_t index, int32_t minimum) {
  if (stream->readBlockLength < minimum) return RefuseIPJ(ipj->ap);
  if (bf->xSeek(stream->readBlockStart, 0) != stream->readBlockStart) return 1;
  return AppendRead(ipj->ap, &ipj->kept[index], bf, stream->readBlockLength);
}

}  // namespace

void SetText_IPJ(char *field, int32_t size, const char *text) {
  std::memset(field, 0, static_cast<size_t>(size));
  if (text) std::strncpy(field, text, static_cast<size_t>(size - 1));
}

void DropMethod_IPJ(IPJ *ipj) {
  if (ipj->block) Free_MP(ipj->pool, ipj->block);
  ipj->block = nullptr;
  ipj->prepared = 0;
  ipj->requested = 0;
}

namespace {

void DestroyWarps(WARP **forward, WARP **reverse) {
  if (*forward) Destr_WARP(*forward);
  if (*reverse) Destr_WARP(*reverse);
  *forward = *reverse = nullptr;
}

// Empties the definition, keeping the units; see Clear_IPJ.  The kept
// stream goes too unless keepStream: a system read from a stream holds the
// unknown method until the stream is interpreted, and optimising it must
// not lose what it read.
void ClearDefinition(IPJ *ipj, bool keepStream = false) {
  IPJ_UNITS units = ipj->def.Units;
  std::memset(&ipj->def, 0, sizeof ipj->def);
  IPJDEF &d = ipj->def;
  d.Radius = d.Eccentricity = d.Dx = kDummy;
  for (double &p : d.Parameters) p = kDummy;
  d.ScaleAdjust = 1.0;
  d.Units = units;
  ipj->shift = ipj->rotation = 0;
  ipj->prepared = ipj->requested = 0;
  ipj->crc = 0;
  std::memset(&ipj->work, 0, sizeof ipj->work);
  if (keepStream) return;
  FreeKept(ipj);
  if (ipj->stream) Destr_SR(ipj->stream);
  ipj->stream = nullptr;
}

// Copies a warp pair into empty warps of the destination's application
// object.
int16_t CopyWarps(AP *ap, WARP **toForward, WARP **toReverse, WARP *fromForward, WARP *fromReverse) {
  DestroyWarps(toForward, toReverse);
  if (!fromForward) return 0;
  *toForward = hCreat_WARP(ap, 0, 0, nullptr);
  *toReverse = hCreat_WARP(ap, 0, 0, nullptr);
  if (!*toForward || !*toReverse || sCopy_WARP(*toForward, fromForward) != 0 ||
      sCopy_WARP(*toReverse, fromReverse) != 0) {
    DestroyWarps(toForward, toReverse);
    return 1;
  }
  return 0;
}

}  // namespace

void OptmIPJ(IPJ *ipj) {
  if (ipj->def.ProjType == 0) ClearDefinition(ipj, true);
  RefreshIPJ(ipj);
}

void RefreshIPJ(IPJ *ipj) {
  IPJDEF &d = ipj->def;
  if (d.Dx == kDummy) {
    ipj->shift = ipj->rotation = 0;
  } else {
    // A ScaleAdjust of 0 means no scale, as the comparison reads it.
    bool noScale = d.ScaleAdjust == 1.0 || d.ScaleAdjust == 0.0;
    ipj->shift = (d.Dx == 0.0 && d.Dy == 0.0 && d.Dz == 0.0 && noScale) ? 0 : 1;
    ipj->rotation = (d.Rx == 0.0 && d.Ry == 0.0 && d.Rz == 0.0) ? 0 : 1;
  }
  ipj->crc = ~ulCRC_IPJ(ipj, 0xFFFFFFFFu);
}

IPJ *hCreat_IPJ(AP *ap) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  MP *pool = hGethMP_AP(ap);
  Assert_SYS(pool != nullptr);
  auto *ipj = static_cast<IPJ *>(IAlloc_MP(pool, static_cast<int32_t>(sizeof(IPJ)), "hCreat_IPJ", __FILE__, __LINE__, 0));
  if (!ipj) return nullptr;
  std::memset(ipj, 0, sizeof *ipj);
  ipj->tag = kTag_IPJ;
  ipj->ap = ap;
  ipj->pool = pool;
  ipj->def.Units.Scale = kDummy;
  ClearDefinition(ipj);
  OptmIPJ(ipj);
  std::fill(std::begin(ipj->orientation.parameters), std::end(ipj->orientation.parameters), kDummy);
  return ipj;
}

IPJ *hDup_IPJ(IPJ *source) {
  TRACE_FRAME();
  Assert_SYS(source != nullptr);
  IPJ *copy = hCreat_IPJ(source->ap);
  if (!copy) return nullptr;
  if (sCopy_IPJ(copy, source) != 0) {
    Destr_IPJ(copy);
    return nullptr;
  }
  return copy;
}

void Destr_IPJ(IPJ *ipj) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  if (ipj->stream) Destr_SR(ipj->stream);
  FreeKept(ipj);
  DestroyWarps(&ipj->forward, &ipj->reverse);
  DestroyWarps(&ipj->orientForward, &ipj->orientReverse);
  DropMethod_IPJ(ipj);
  ipj->tag = 0;
  Free_MP(ipj->pool, ipj);
}

AP *hGethAP_IPJ(IPJ *ipj) {
  AssertIPJ(ipj);
  return ipj->ap;
}

void Clear_IPJ(IPJ *ipj) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  ClearDefinition(ipj);
}

int16_t sCopy_IPJ(IPJ *destination, IPJ *source) {
  TRACE_FRAME();
  AssertIPJ(destination);
  AssertIPJ(source);
  if (destination == source) return 0;
  DropMethod_IPJ(destination);
  destination->def = source->def;
  FreeKept(destination);
  for (int32_t i = 0; i < kBlocks; ++i)
    if (CopyKept(destination->ap, &destination->kept[i], source->kept[i]) != 0) return 1;
  if (sExtCopy_SR(&destination->stream, &source->stream) != 0) return 1;
  if (CopyWarps(destination->ap, &destination->forward, &destination->reverse, source->forward, source->reverse) !=
          0 ||
      CopyWarps(destination->ap, &destination->orientForward, &destination->orientReverse, source->orientForward,
                source->orientReverse) != 0)
    return 1;
  destination->orientation = source->orientation;
  OptmIPJ(destination);
  return 0;
}

uint32_t ulGetCRC_IPJ(IPJ *ipj) {
  AssertIPJ(ipj);
  return ipj->crc;
}

uint32_t ulCRC_IPJ(IPJ *ipj, uint32_t crc) {
  AssertIPJ(ipj);
  crc = ulCRCBuff_GS(crc, &ipj->def, static_cast<int32_t>(sizeof ipj->def));
  if (ipj->forward) crc = ulCRC_WARP(ipj->reverse, ulCRC_WARP(ipj->forward, crc));
  if (ipj->orientForward) crc = ulCRC_WARP(ipj->orientReverse, ulCRC_WARP(ipj->orientForward, crc));
  return crc;
}

int32_t eProjType_IPJ(IPJ *ipj) {
  AssertIPJ(ipj);
  return ipj->def.ProjType;
}

// Same definition bytes and same warps.  The finer comparisons by mode
// come with the comparison module.
int16_t fCompare_IPJ(IPJ *a, IPJ *b, int32_t) {
  TRACE_FRAME();
  AssertIPJ(a);
  AssertIPJ(b);
  return ulCRC_IPJ(a, 0xFFFFFFFFu) == ulCRC_IPJ(b, 0xFFFFFFFFu) ? 1 : 0;
}

int16_t fHasWarp_IPJ(IPJ *ipj) { return ipj && ipj->forward ? 1 : 0; }

int16_t fHasOrientWarp_IPJ(IPJ *ipj) { return ipj && ipj->orientForward ? 1 : 0; }

int16_t fEmpty_IPJ(IPJ *ipj) {
  AssertIPJ(ipj);
  const IPJ_ORIENTATION &o = ipj->orientation;
  return ipj->def.ProjType == 0 && ipj->shift == 0 && ipj->rotation == 0 && !ipj->forward && o.type == 0 &&
                 o.xo == 0.0 && o.yo == 0.0 && o.zo == 0.0
             ? 1
             : 0;
}

// The prepared method is dropped and the derived fields refreshed, so that
// a method prepared for the projected system cannot be used on degrees.
void MakeGeographic_IPJ(IPJ *ipj) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  if (ipj->def.ProjType == 0 || ipj->def.ProjType == 1) return;
  DropMethod_IPJ(ipj);
  ipj->def.ProjType = 1;
  SetText_IPJ(ipj->def.Units.Name, 64, "dega");
  ipj->def.Units.Scale = 1.0;
  OptmIPJ(ipj);
}

// ScaleAdjust 0 is kept as the comparison reads it: no scale.  The CRC and
// the flags are refreshed like every other definition setter's.
void MakeWGS84_IPJ(IPJ *ipj) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  DropMethod_IPJ(ipj);
  ClearDefinition(ipj);
  IPJDEF &d = ipj->def;
  for (char *field : {d.Name, d.Datum, d.Ellipsoid, d.DatumTrf})
    SetText_IPJ(field, field == d.Name ? 128 : 64, "WGS 84");
  d.Radius = 6378137.0;
  d.Eccentricity = 0.08181919084;
  d.PrimeMeridian = 0.0;
  d.ProjType = 1;
  d.Dx = d.Dy = d.Dz = d.Rx = d.Ry = d.Rz = 0.0;
  d.ScaleAdjust = 0.0;
  SetText_IPJ(d.Units.Name, 64, "dega");
  d.Units.Scale = 1.0;
  OptmIPJ(ipj);
}

int16_t fGeocentric_IPJ(IPJ *ipj) {
  AssertIPJ(ipj);
  const IPJDEF &d = ipj->def;
  return d.ProjType == 0 || d.Dx == kDummy ||
                 (d.Dx == 0.0 && d.Dy == 0.0 && d.Dz == 0.0 && d.Rx == 0.0 && d.Ry == 0.0 && d.Rz == 0.0)
             ? 1
             : 0;
}

int16_t fIsWGS84_IPJ(IPJ *ipj) {
  const IPJDEF &d = ipj->def;
  return d.ProjType == 1 && static_cast<int32_t>(d.Radius * 10.0) == 63781370 &&
                 static_cast<int32_t>(d.Eccentricity * 100000000.0) == 8181919 && d.PrimeMeridian == 0.0 &&
                 fGeocentric_IPJ(ipj) == 1
             ? 1
             : 0;
}

int16_t sAddWarp_IPJ(IPJ *ipj, int32_t type, int32_t count, const WARP_POINT *points) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  DestroyWarps(&ipj->forward, &ipj->reverse);
  int16_t status = 0;
  if (count >= 1) {
    Assert_SYS(points != nullptr);
    ipj->forward = hCreat_WARP(ipj->ap, type, count, points);
    WARP_POINT *swapped = nullptr;
    if (ipj->forward && count <= INT32_MAX / static_cast<int32_t>(sizeof(WARP_POINT)))
      swapped = static_cast<WARP_POINT *>(IAlloc_MP(ipj->pool, count * static_cast<int32_t>(sizeof(WARP_POINT)),
                                                    "sAddWarp_IPJ", __FILE__, __LINE__, 0));
    if (swapped) {
      for (int32_t i = 0; i < count; ++i) {
        WARP_POINT p = points[i];
        if (type == warp_type::MULTIPOINT_Y)
          swapped[i] = WARP_POINT{p.xi, p.yo, p.xo, p.yi};
        else
          swapped[i] = WARP_POINT{p.xo, p.yo, p.xi, p.yi};
      }
      ipj->reverse = hCreat_WARP(ipj->ap, type, count, swapped);
      Free_MP(ipj->pool, swapped);
    }
    if (!ipj->forward || !ipj->reverse) {
      DestroyWarps(&ipj->forward, &ipj->reverse);
      status = 1;
    }
  }
  OptmIPJ(ipj);
  return status;
}

void GetDef_IPJ(IPJ *ipj, IPJDEF *def) {
  AssertIPJ(ipj);
  Assert_SYS(def != nullptr);
  *def = ipj->def;
}

void SetDef_IPJ(IPJ *ipj, const IPJDEF *def) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  Assert_SYS(def != nullptr);
  DropMethod_IPJ(ipj);
  ipj->def = *def;
  OptmIPJ(ipj);
}

int16_t sGetOrientation_IPJ(IPJ *ipj, IPJ_ORIENTATION *orientation) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  Assert_SYS(orientation != nullptr);
  *orientation = ipj->orientation;
  return 0;
}

int16_t fTestHandle_IPJ(const void *pointer) {
  int32_t word = 0;
  return sSafeRead_SYS(pointer, &word) == 0 && static_cast<uint32_t>(word) == kTag_IPJ ? 1 : 0;
}

int16_t sSerial_IPJ(IPJ *ipj, IBF *bf) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  Assert_SYS(bf != nullptr);
  int64_t origin = bf->xTell();
  if (!ipj->stream) {
    ipj->stream = hCreat_SR(ipj->ap, "IPJ");
    if (!ipj->stream) return 1;
  }
  XDR xdrs{};
  bool coder = false;
  auto fail = [&]() -> int16_t {
    if (coder) EndCoder(&xdrs);
    bf->xSeek(origin, 0);
    Clean_SR(ipj->stream);
    return 1;
  };
  if (sStartWrite_SR(ipj->stream, bf) != 0) return fail();
  xdrBF_create(&xdrs, bf, XDR_ENCODE_GS, 0);
  coder = true;
  for (int32_t i = 0; i < kBlocks; ++i) {
    if (sStartWriteBlock_SR(ipj->stream) != 0 || PutBlock(ipj, &xdrs, bf, i) != 0 ||
        sEndWriteBlock_SR(ipj->stream) != 0)
      return fail();
  }
  if (sEndWrite_SR(ipj->stream) != 0) return fail();
  EndCoder(&xdrs);
  return 0;
}

IPJ *hCreatS_IPJ(IBF *bf) {
  TRACE_FRAME();
  Assert_SYS(bf != nullptr);
  AP *ap = bf->hGethAP();
  int64_t origin = bf->xTell();
  SR *stream = hCreatBF_SR(bf, "IPJ");
  IPJ *ipj = nullptr;
  auto fail = [&]() -> IPJ * {
    if (stream) Destr_SR(stream);
    if (ipj) Destr_IPJ(ipj);
    bf->xSeek(origin, 0);
    return nullptr;
  };
  ipj = hCreat_IPJ(ap);
  if (!ipj) return fail();
  int16_t warps = 0;
  if (!stream) {
    // The older form: the header and the main record, then the two warp
    // streams when the record says so.
    if (CheckDefinition(ap, bf, &warps) != 0) return fail();
    KeptBlock *block = &ipj->kept[0];
    if (AppendRead(ap, block, bf, kHeaderBytes_IPJ + kMainRecordBytes_IPJ) != 0) return fail();
    if (warps && (AppendNestedStream(ap, block, bf) != 0 || AppendNestedStream(ap, block, bf) != 0))
      return fail();
    return ipj;
  }
  if (sStartRead_SR(stream, bf) != 0 || sStartReadBlock_SR(stream) != 0) return fail();
  if (stream->readBlockLength < kHeaderBytes_IPJ + kMainRecordBytes_IPJ) {
    RefuseIPJ(ap);
    return fail();
  }
  if (CheckDefinition(ap, bf, &warps) != 0 || KeepBlock(ipj, stream, bf, 0, 0) != 0 ||
      sEndReadBlock_SR(stream) != 0)
    return fail();
  static constexpr int32_t kMinimum[kBlocks] = {0, kOrientationBytes_IPJ, kNameTailBytes_IPJ};
  for (int32_t i = 1; i < kBlocks && bQueryMoreBlocks_SR(stream); ++i) {
    if (sStartReadBlock_SR(stream) != 0 || KeepBlock(ipj, stream, bf, i, kMinimum[i]) != 0 ||
        sEndReadBlock_SR(stream) != 0)
      return fail();
  }
  if (sEndRead_SR(stream) != 0) return fail();
  ipj->stream = stream;
  return ipj;
}

PJ *hCreatFromIPJ_PJ(AP *ap, IPJ *input, IPJ *output) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  AssertIPJ(input);
  AssertIPJ(output);
  auto *pj = static_cast<PJ *>(
      IAlloc_MP(hGethMP_AP(ap), static_cast<int32_t>(sizeof(PJ)), "hCreatFromIPJ_PJ", __FILE__, __LINE__, 0));
  if (!pj) return nullptr;
  pj->tag = kTag_PJ;
  pj->ap = ap;
  return pj;
}

int16_t sConvertVV_PJ(PJ *pj, VV *x, VV *y) {
  TRACE_FRAME();
  AssertTag_SYS(pj, kTag_PJ);
  Assert_SYS(x && y && sEType_VV(x) == kDouble_GS && sEType_VV(y) == kDouble_GS && Len_VV(x) == Len_VV(y));
  return 0;
}

void Destr_PJ(PJ *pj) {
  TRACE_FRAME();
  AssertTag_SYS(pj, kTag_PJ);
  pj->tag = 0;
  Free_MP(hGethMP_AP(pj->ap), pj);
}
