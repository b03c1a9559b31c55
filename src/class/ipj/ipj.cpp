// The cleared coordinate system, its "IPJ" stream and the identity
// transform.  The stream has three blocks: the object header with the main
// record (and, when its warp flag is set, two nested warp streams), the
// orientation record and the tail of the name.  A system read from a stream
// keeps each block body it read as bytes and writes it back as it was;
// blocks it never read are written as the cleared system's.
#include "ipj/ipj.h"

#include <algorithm>
#include <cstring>

#include "ap/ap.h"
#include "bf/bf.h"
#include "gs/gs_types.h"
#include "mp/mp.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "xdr/xdr.h"

namespace {

constexpr int32_t kBlocks = 3;
constexpr int32_t kWarpFlagOffset = 72;  // in the main record
constexpr int32_t kChunk = 65536;
constexpr double kDummy = -1.0e32;

// Bytes of one block body as read from a stream; empty when none was read.
struct KeptBlock {
  uint8_t *bytes;
  int32_t length;
};

}  // namespace

struct IPJ {
  uint32_t tag;
  AP *ap;
  SR *stream;  // the stream last read or written, kept for the tail a newer writer left
  KeptBlock kept[kBlocks];
};

struct PJ {
  uint32_t tag;
  AP *ap;
};

namespace {

void AssertIPJ(const IPJ *ipj) { AssertTag_SYS(ipj, kTag_IPJ); }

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

int16_t PutZeros(XDR *xdrs, int32_t count) {
  static const uint8_t zeros[64] = {};
  return xdrBF_putbytes(xdrs, zeros, static_cast<uint32_t>(count)) ? 0 : 1;
}

int16_t PutInt(XDR *xdrs, int32_t value) { return xdr_GS_INT32(xdrs, &value) ? 0 : 1; }
int16_t PutDouble(XDR *xdrs, double value) { return xdr_GS_FLOAT64(xdrs, &value) ? 0 : 1; }

// Block 1 of the cleared system: the header and the main record with empty
// names, method 0, unknown ellipsoid, no datum transform, unknown units and
// unset parameters.
int16_t PutClearedDefinition(XDR *xdrs) {
  GS_HEADER3 header{{static_cast<int32_t>(kObjectMarker_XDR), static_cast<int32_t>(kTag_IPJ), 1}};
  if (!xdr_GS_HEADER3(xdrs, &header)) return 1;
  int16_t failed = 0;
  failed |= PutZeros(xdrs, 64);      // Name
  failed |= PutInt(xdrs, 0);         // ProjType
  failed |= PutInt(xdrs, 0);         // Order
  failed |= PutInt(xdrs, 0);         // warp flag
  failed |= PutZeros(xdrs, 64);      // Datum
  failed |= PutZeros(xdrs, 64);      // Ellipsoid
  failed |= PutDouble(xdrs, kDummy);  // Radius
  failed |= PutDouble(xdrs, kDummy);  // Eccentricity
  failed |= PutDouble(xdrs, 0.0);    // PrimeMeridian
  failed |= PutZeros(xdrs, 64);      // DatumTrf
  failed |= PutDouble(xdrs, kDummy);  // Dx
  for (int i = 0; i < 5; ++i) failed |= PutDouble(xdrs, 0.0);  // Dy, Dz, Rx, Ry, Rz
  failed |= PutDouble(xdrs, 1.0);    // ScaleAdjust
  failed |= PutZeros(xdrs, 64);      // Units.Name
  failed |= PutDouble(xdrs, kDummy);  // Units.Scale
  failed |= PutZeros(xdrs, 64);      // Proj
  for (int i = 0; i < 8; ++i) failed |= PutDouble(xdrs, kDummy);  // Parameters
  return failed;
}

int16_t PutClearedOrientation(XDR *xdrs) {
  int16_t failed = PutInt(xdrs, 0);
  for (int i = 0; i < 3; ++i) failed |= PutDouble(xdrs, 0.0);
  for (int i = 0; i < 8; ++i) failed |= PutDouble(xdrs, kDummy);
  return failed;
}

int16_t PutBlock(IPJ *ipj, XDR *xdrs, IBF *bf, int32_t index) {
  const KeptBlock &block = ipj->kept[index];
  if (block.length > 0) return bf->sWrite(block.bytes, block.length);
  if (index == 0) return PutClearedDefinition(xdrs);
  if (index == 1) return PutClearedOrientation(xdrs);
  return PutZeros(xdrs, kNameTailBytes_IPJ);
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

IPJ *hCreat_IPJ(AP *ap) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  auto *ipj = static_cast<IPJ *>(
      IAlloc_MP(hGethMP_AP(ap), static_cast<int32_t>(sizeof(IPJ)), "hCreat_IPJ", __FILE__, __LINE__, 0));
  if (!ipj) return nullptr;
  std::memset(ipj, 0, sizeof *ipj);
  ipj->tag = kTag_IPJ;
  ipj->ap = ap;
  return ipj;
}

void Destr_IPJ(IPJ *ipj) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  if (ipj->stream) Destr_SR(ipj->stream);
  FreeKept(ipj);
  ipj->tag = 0;
  Free_MP(hGethMP_AP(ipj->ap), ipj);
}

AP *hGethAP_IPJ(IPJ *ipj) {
  AssertIPJ(ipj);
  return ipj->ap;
}

void Clear_IPJ(IPJ *ipj) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  FreeKept(ipj);
  if (ipj->stream) Destr_SR(ipj->stream);
  ipj->stream = nullptr;
}

int16_t sCopy_IPJ(IPJ *destination, IPJ *source) {
  TRACE_FRAME();
  AssertIPJ(destination);
  AssertIPJ(source);
  if (destination == source) return 0;
  FreeKept(destination);
  for (int32_t i = 0; i < kBlocks; ++i)
    if (CopyKept(destination->ap, &destination->kept[i], source->kept[i]) != 0) return 1;
  return sExtCopy_SR(&destination->stream, &source->stream);
}

int32_t eProjType_IPJ(IPJ *ipj) {
  AssertIPJ(ipj);
  return 0;
}

int16_t fCompare_IPJ(IPJ *a, IPJ *b, int32_t) {
  TRACE_FRAME();
  AssertIPJ(a);
  AssertIPJ(b);
  return 1;
}

int16_t fHasWarp_IPJ(IPJ *ipj) {
  AssertIPJ(ipj);
  return 0;
}

int16_t sGetOrientation_IPJ(IPJ *ipj, IPJ_ORIENTATION *orientation) {
  TRACE_FRAME();
  AssertIPJ(ipj);
  Assert_SYS(orientation != nullptr);
  *orientation = IPJ_ORIENTATION{};
  std::fill(std::begin(orientation->parameters), std::end(orientation->parameters), kDummy);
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
