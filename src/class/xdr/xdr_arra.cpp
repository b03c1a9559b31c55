// Fixed-length arrays, and the legacy conversion of character fields.
#include <cstring>
#include <vector>

#include "bf/bf.h"
#include "sys/sys.h"
#include "xdr/xdr.h"
#include "xiua/xiua.h"

namespace {

bool MovesAsBlock(XDRPROC_GS filter) {
  return filter == xdr_GS_INT8 || filter == xdr_GS_UINT8 || filter == xdr_VOL_STR_PRE_6_2 ||
         filter == xdr_GS_INT16 || filter == xdr_GS_UINT16 || filter == xdr_GS_INT32 ||
         filter == xdr_GS_UINT32 || filter == xdr_GS_INT64 || filter == xdr_GS_UINT64;
}

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Doubles on a byte file: each is its two words, low word first, which are
// the double's own little-endian bytes, so the array's stream form is its
// bytes in memory and moves in one request.  A short transfer fails the
// array after the same bytes that element-by-element moves would have
// moved.
int32_t MoveDoubles(XDR *xdrs, char *base, uint32_t count) {
  uint64_t total = static_cast<uint64_t>(count) * 8;
  if (total > UINT32_MAX) return 0;
  if (xdrs->x_op == XDR_ENCODE_GS) return xdrs->x_ops->x_putbytes(xdrs, base, static_cast<uint32_t>(total));
  return xdrs->x_ops->x_getbytes(xdrs, base, static_cast<uint32_t>(total));
}

}  // namespace

void LegacyFieldToUTF8_XDR(char *field, uint32_t n) {
  if (n == 0) return;
  // The text runs to its first zero, never beyond the field.
  std::vector<char> text(field, field + n);
  text.push_back(0);
  if (xiu8_ValidateStr(text.data()) == -1) return;

  // Every byte converts, zeros included, so the field's padding stays.
  int32_t units = 0;
  char16_t *wide = xiua_ACPtoUTF16Thread(field, static_cast<int32_t>(n), &units);
  int32_t length = 0;
  const char *utf8 = units > 0 ? xiua_UTF16toUTF8Thread(wide, units, &length) : "";
  if (length < 0) length = 0;
  uint32_t kept = static_cast<uint32_t>(length) < n ? static_cast<uint32_t>(length) : n;
  std::memcpy(field, utf8, kept);
  if (kept < n) {
    std::memset(field + kept, 0, n - kept);
    return;
  }
  // A text as long as the field would leave it unterminated: cut it at
  // the last character boundary before the last byte.
  if (std::memchr(field, 0, n) != nullptr) return;
  uint32_t cut = n - 1;
  while (cut > 0 && IsContinuation(field[cut])) --cut;
  std::memset(field + cut, 0, n - cut);
}

int32_t xdr_vector(XDR *xdrs, void *base, uint32_t count, uint32_t size, XDRPROC_GS filter) {
  Assert_SYS(xdrs != nullptr);
  Assert_SYS(size > 0);
  Assert_SYS(filter != nullptr);
  bool moving = xdrs->x_op == XDR_ENCODE_GS || xdrs->x_op == XDR_DECODE_GS;
  if (moving) Assert_SYS(base != nullptr);

  if (moving && MovesAsBlock(filter)) {
    uint64_t total = static_cast<uint64_t>(count) * size;
    if (total > UINT32_MAX) return 0;
    if (xdrs->x_op == XDR_ENCODE_GS) return xdrs->x_ops->x_putbytes(xdrs, base, static_cast<uint32_t>(total));
    if (!xdrs->x_ops->x_getbytes(xdrs, base, static_cast<uint32_t>(total))) return 0;
    if (filter == xdr_VOL_STR_PRE_6_2 && (xdrs->flags & XDR_LEGACY_STRINGS_GS))
      LegacyFieldToUTF8_XDR(static_cast<char *>(base), static_cast<uint32_t>(total));
    return 1;
  }
  if (filter == xdr_VOL_STR_PRE_6_2) return xdrs->x_op == XDR_FREE_GS ? 1 : 0;
  if (moving && filter == xdr_GS_FLOAT64 && (xdrs->x_ops->x_getlong == xdrBF_getlong || xdrs->ahead))
    return MoveDoubles(xdrs, static_cast<char *>(base), count);
  // Freeing may pass no base; the filters then see no value.
  auto *first = static_cast<char *>(base);
  for (uint32_t i = 0; i < count; ++i)
    if (!filter(xdrs, first ? first + static_cast<size_t>(i) * size : nullptr)) return 0;
  return 1;
}
