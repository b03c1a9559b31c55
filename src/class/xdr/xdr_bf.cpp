// The XDR handle on a byte file: its eight stream operations.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "bf/bf.h"
#include "sys/sys.h"
#include "xdr/xdr.h"

namespace {

const XDROPS_GS kByteFileOps = {xdrBF_getlong, xdrBF_putlong, xdrBF_getbytes, xdrBF_putbytes,
                                xdrBF_getpos,  xdrBF_setpos,  xdrBF_inline,   xdrBF_destroy};

// One transfer moves at most a signed 32-bit count.
bool Movable(uint32_t count) { return count <= static_cast<uint32_t>(INT32_MAX); }

}  // namespace

void xdrBF_create(XDR *xdrs, IBF *bf, int32_t op, int32_t flags) {
  Assert_SYS(xdrs != nullptr);
  Assert_SYS(bf != nullptr);
  xdrs->x_op = op;
  xdrs->x_ops = &kByteFileOps;
  xdrs->bf = bf;
  xdrs->x_base = 0;
  xdrs->flags = flags;
  xdrs->ahead = nullptr;
}

int32_t xdrBF_getbytes(XDR *xdrs, void *buffer, uint32_t count) {
  if (count == 0) return 1;
  if (!Movable(count)) return 0;
  int32_t n = static_cast<int32_t>(count);
  return xdrs->bf->ipGetInterface()->lRead(buffer, n) == n ? 1 : 0;
}

int32_t xdrBF_putbytes(XDR *xdrs, const void *buffer, uint32_t count) {
  if (count == 0) return 1;
  if (!Movable(count)) return 0;
  int32_t n = static_cast<int32_t>(count);
  return xdrs->bf->ipGetInterface()->lWrite(buffer, n) == n ? 1 : 0;
}

int32_t xdrBF_getlong(XDR *xdrs, int32_t *value) { return xdrBF_getbytes(xdrs, value, 4); }

int32_t xdrBF_putlong(XDR *xdrs, const int32_t *value) { return xdrBF_putbytes(xdrs, value, 4); }

uint32_t xdrBF_getpos(XDR *xdrs) { return static_cast<uint32_t>(xdrs->bf->xTell()); }

int32_t xdrBF_setpos(XDR *xdrs, uint32_t position) {
  return xdrs->bf->xSeek(static_cast<int64_t>(position), 0) >= 0 ? 1 : 0;
}

int32_t *xdrBF_inline(XDR *, uint32_t) { return nullptr; }

void xdrBF_destroy(XDR *) {}

// ================================================================ read-ahead

namespace {

// A copy no larger than this: a longer stream reads its rest from the file.
constexpr int64_t kMostAhead = int64_t{64} << 20;

void DropAhead(XDR *xdrs);

// After SyncAhead_XDR the file's position leads: the copy serves it when
// it holds that position, else the handle reads the file from there on.
bool Resumed(XDR *xdrs) {
  XDRAHEAD_GS *a = xdrs->ahead;
  if (!a->synced) return true;
  const int64_t at = xdrs->bf->xTell();
  if (at < a->start || at > a->start + a->length) {
    DropAhead(xdrs);
    return false;
  }
  a->used = at - a->start;
  a->synced = false;
  return true;
}

int32_t AheadGetBytes(XDR *xdrs, void *buffer, uint32_t count) {
  if (count == 0) return 1;
  if (!Resumed(xdrs)) return xdrBF_getbytes(xdrs, buffer, count);
  XDRAHEAD_GS *a = xdrs->ahead;
  if (count <= a->length - a->used) {
    std::memcpy(buffer, a->bytes + a->used, count);
    a->used += count;
    return 1;
  }
  // Past the copy: the file itself, from the handle's position, gives the
  // bytes and the failure it would have given without the copy.
  SyncAhead_XDR(xdrs);
  DropAhead(xdrs);
  return xdrBF_getbytes(xdrs, buffer, count);
}

int32_t AheadGetLong(XDR *xdrs, int32_t *value) { return AheadGetBytes(xdrs, value, 4); }

// The next count bytes in place in the copy, the handle moved past them;
// null, the handle unmoved, when the copy does not hold them all.
int32_t *AheadInline(XDR *xdrs, uint32_t count) {
  if (!Resumed(xdrs)) return nullptr;
  XDRAHEAD_GS *a = xdrs->ahead;
  if (count > a->length - a->used) return nullptr;
  uint8_t *at = a->bytes + a->used;
  a->used += count;
  return reinterpret_cast<int32_t *>(at);
}

uint32_t AheadGetPos(XDR *xdrs) {
  XDRAHEAD_GS *a = xdrs->ahead;
  return a->synced ? xdrBF_getpos(xdrs) : static_cast<uint32_t>(a->start + a->used);
}

int32_t AheadSetPos(XDR *xdrs, uint32_t position) {
  xdrs->ahead->synced = true;
  return xdrBF_setpos(xdrs, position);
}

// A read-ahead handle decodes only.
int32_t AheadPutLong(XDR *, const int32_t *) { return 0; }
int32_t AheadPutBytes(XDR *, const void *, uint32_t) { return 0; }

void AheadDestroy(XDR *xdrs) { DropAhead(xdrs); }

const XDROPS_GS kAheadOps = {AheadGetLong, AheadPutLong, AheadGetBytes, AheadPutBytes,
                             AheadGetPos,  AheadSetPos,  AheadInline,   AheadDestroy};

void DropAhead(XDR *xdrs) {
  std::free(xdrs->ahead);
  xdrs->ahead = nullptr;
  xdrs->x_ops = &kByteFileOps;
}

}  // namespace

int16_t sReadAhead_XDR(XDR *xdrs, int64_t bytes) {
  Assert_SYS(xdrs != nullptr && xdrs->x_op == XDR_DECODE_GS && xdrs->x_ops == &kByteFileOps);
  IBF *bf = xdrs->bf;
  const int64_t at = bf->xTell();
  if (bytes <= 0 || at < 0) return 1;
  const int64_t end = bf->xSeek(static_cast<int64_t>(0), 2);
  if (bf->xSeek(at, 0) != at || end <= at) return 1;
  const int64_t length = std::min({bytes, end - at, kMostAhead});
  auto *a = static_cast<XDRAHEAD_GS *>(std::malloc(sizeof(XDRAHEAD_GS) + static_cast<size_t>(length)));
  if (!a) return 1;
  a->bytes = reinterpret_cast<uint8_t *>(a + 1);
  const int32_t got = bf->ipGetInterface()->lRead(a->bytes, static_cast<int32_t>(length));
  if (got <= 0) {
    std::free(a);
    bf->xSeek(at, 0);
    return 1;
  }
  a->start = at;
  a->length = got;
  a->used = 0;
  a->synced = false;
  xdrs->ahead = a;
  xdrs->x_ops = &kAheadOps;
  return 0;
}

void SyncAhead_XDR(XDR *xdrs) {
  XDRAHEAD_GS *a = xdrs->ahead;
  if (!a || a->synced) return;
  xdrs->bf->xSeek(a->start + a->used, 0);
  a->synced = true;
}

bool bHeldAhead_XDR(XDR *xdrs, int64_t count) {
  if (!xdrs->ahead || !Resumed(xdrs)) return false;
  return count >= 0 && count <= xdrs->ahead->length - xdrs->ahead->used;
}
