// The XDR handle on a byte file: its eight stream operations.
#include <climits>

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
