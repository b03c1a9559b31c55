// The "PG" stream of a 2-D pager: a seven-word object header, then block
// records (a compressed length L, the plain length 4096, and the block's
// 4096 bytes as stored or L bytes the compression layer decodes into them)
// laid out in 2 x 2 quads of blocks.  Only a reader exists.  Everything read
// is checked against the bytes the stream holds before it is used, so a
// damaged stream is refused with 25301 and never allocates beyond what its
// records could fill.
#include <cstring>

#include "ap/ap.h"
#include "ap/ap_services.h"
#include "bf/bf.h"
#include "mm/mm.h"
#include "pg/pg.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "trace.h"
#include "xdr/xdr.h"

namespace {

constexpr int32_t kPagerTag = 0x50472020;
constexpr int32_t kRecordHead = 8;

int32_t Word(const unsigned char *p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void BadStream(AP *ap) {
  RegistErr_AP(ap, 25301, "hCreatS_PG");
  SetParmS_AP(ap, "%1", "PG");
}

// Block position of record i: quads of 2 x 2 blocks, taken in rows of
// ex / 2 quads.
void QuadPosition(int64_t i, int64_t ex, int64_t *bx, int64_t *by) {
  int64_t quad = i / 4, inner = i % 4, perRow = ex / 2;
  *bx = quad % perRow * 2 + (inner & 1);
  *by = quad / perRow * 2 + (inner >> 1);
}

// Whether the compression layer ends exactly at the block: a further read
// gives nothing and registers nothing.
bool DecodedExactly(IBF *bf) {
  AP *const aps[2] = {hGetGlobAP(), bf->hGethAP()};
  auto records = [&aps] {
    int32_t n = 0;
    for (AP *ap : aps) n += ap ? sNumErrors_AP(ap) : 0;
    return n;
  };
  const int32_t before = records();
  unsigned char extra = 0;
  return bf->lRead(&extra, 1) == 0 && records() == before;
}

}  // namespace

PG *hCreatS_PG(IBF *bf) {
  TRACE_FRAME();
  Assert_SYS(bf != nullptr);
  const int32_t level = BasicTraceFrame<false>::lTop();
  AP *ap = bf->hGethAP();
  const int64_t origin = bf->xTell();
  // A layer that answers compression already stays; only one pushed here
  // comes off again.
  IBFInterfacePtr below = bf->ipGetInterface();
  if (bf->sInheritComp() != 0) {
    bf->xSeek(origin, 0);
    return nullptr;
  }
  const bool pushed = bf->ipGetInterface() != below;
  SR *stream = nullptr;
  PG *pager = nullptr;
  XDR xdrs{};
  bool coder = false, decompressing = false;
  auto finish = [&](bool ok) -> PG * {
    if (coder && xdrs.x_ops && xdrs.x_ops->x_destroy) xdrs.x_ops->x_destroy(&xdrs);
    if (decompressing) bf->sEndComp();
    if (pushed) bf->sUnInherit();
    if (ok) return pager;
    if (pager) Destr_PG(pager);
    if (stream) Destr_SR(stream);
    bf->xSeek(origin, 0);
    return nullptr;
  };
  auto bad = [&]() -> PG * {
    BadStream(ap);
    return finish(false);
  };

  stream = hCreatBF_SR(bf, "PG");
  if (stream && (sStartRead_SR(stream, bf) != 0 || sStartReadBlock_SR(stream) != 0)) return finish(false);
  xdrBF_create(&xdrs, bf, XDR_DECODE_GS, lGetFlags_SR(stream) == 1 ? 0 : XDR_LEGACY_STRINGS_GS);
  coder = true;
  GS_HEADER7 header{};
  if (!xdr_GS_HEADER7(&xdrs, &header) || header.v[0] != static_cast<int32_t>(kObjectMarker_XDR) ||
      header.v[1] != kPagerTag || header.v[2] != 1)
    return bad();
  const int32_t type = header.v[3], columns = header.v[4], rows = header.v[5], records = header.v[6];
  // Where the pager's bytes end: the file's end, or the wrapper's block end
  // when that comes first.
  int64_t end = -1;
  const int64_t left = bf->xLeft();
  if (left >= 0) end = bf->xTell() + left;
  if (stream) {
    int64_t blockEnd = stream->readBlockStart + stream->readBlockLength;
    if (end < 0 || blockEnd < end) end = blockEnd;
  }
  // The header must make a 2-D pager before anything is allocated.
  if (!((type >= 0 && type <= 9) || (type >= -256 && type <= -1)) || columns < 1 || rows < 1) return bad();
  PG plan{};
  plan.columns = columns;
  plan.rows = rows;
  plan.slices = 1;
  plan.elementType = static_cast<GS_TYPE>(type);
  plan.elementSize = lElementSize_GS(plan.elementType);
  plan.blobBytes = static_cast<int32_t>(ulBlobSize_MM(hGethMM_AP(ap)));
  double q = 0.0;
  if (sPlanPG(&plan, &q) != 0) return bad();
  auto even = [](int64_t n) { return n + (n & 1); };
  const int64_t ex = even((int64_t{columns} + plan.blockWidth - 1) / plan.blockWidth);
  const int64_t ey = even((int64_t{rows} + plan.blockHeight - 1) / plan.blockHeight);
  const int64_t paddedX = int64_t{plan.blobsX} * plan.blobBlocksX, paddedY = int64_t{plan.blobsY} * plan.blobBlocksY;
  if (records < ex * ey || static_cast<uint64_t>(records) > plan.blockCount) return bad();
  if (end >= 0 && int64_t{records} * kRecordHead > end - bf->xTell()) return bad();
  // Every record must land inside the pager's blocks.
  int64_t lastX = 0, lastY = 0;
  QuadPosition(int64_t{records} - 1, ex, &lastX, &lastY);
  if (ex > paddedX || lastY >= paddedY) return bad();

  pager = hCreat_PG(ap, 1, rows, columns, static_cast<GS_TYPE>(type), 0);
  if (!pager) return finish(false);
  for (uint64_t b = pager->blobCount; b-- > 0;) pager->refreshHook(pager->hookContext, pager->blobTable[b]);

  ProgName_AP(ap, level, "Copying Pager", 1);
  alignas(16) unsigned char block[kBlockBytes_PG];
  for (int32_t i = 0; i < records; ++i) {
    if (bCheckStop_AP(ap, level)) return finish(false);
    ProgUpdateL_AP(ap, level, i, records);
    unsigned char head[kRecordHead];
    if (bf->sRead(head, kRecordHead) != 0) return finish(false);
    const int32_t packed = Word(head), plain = Word(head + 4);
    const int64_t here = bf->xTell();
    const int64_t body = packed == 0 ? kBlockBytes_PG : packed;
    if (plain != kBlockBytes_PG || packed < 0 || (end >= 0 && body > end - here)) return bad();
    if (packed != 0) {
      // A block that does not decode to exactly 4096 bytes is damage of the
      // stream: 25301 above the compression layer's own records.
      if (bf->sStartReadDecomp(packed, kBlockBytes_PG) != 0) return bad();
      decompressing = true;
      if (bf->sRead(block, kBlockBytes_PG) != 0 || !DecodedExactly(bf)) return bad();
      decompressing = false;
      if (bf->sEndComp() != 0) return finish(false);
      // The block's bytes end exactly where the record says.
      if (bf->xTell() != here + packed) return bad();
    } else if (bf->sRead(block, kBlockBytes_PG) != 0) {
      return finish(false);
    }
    int64_t bx = 0, by = 0;
    QuadPosition(i, ex, &bx, &by);
    void *target = LockPG(pager, static_cast<uint32_t>(bx), static_cast<uint32_t>(by), 0, 1);
    if (!target) return finish(false);
    std::memcpy(target, block, kBlockBytes_PG);
  }
  if (stream && (sEndReadBlock_SR(stream) != 0 || sEndRead_SR(stream) != 0)) return finish(false);
  pager->keptStream = stream;
  stream = nullptr;
  return finish(true);
}
