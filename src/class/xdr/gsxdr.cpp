// The typed filters.  The platform is little-endian, so a value's bytes in
// memory are its bytes in the stream.
#include <cstring>

#include "sys/sys.h"
#include "xdr/xdr.h"

// Compilation stops on a big-endian host, where memory bytes would not be the stream bytes.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the stream layout is the host's little-endian layout");

namespace {

// On encode or decode, size raw bytes move through the stream's byte operations. Freeing owns
// nothing here, so it succeeds without touching the value. Any other operation returns 0.
int32_t MoveBytes(XDR *xdrs, void *value, uint32_t size) {
  Assert_SYS(xdrs != nullptr);
  switch (xdrs->x_op) {
    case XDR_ENCODE_GS:
      Assert_SYS(value != nullptr);
      return xdrs->x_ops->x_putbytes(xdrs, value, size);
    case XDR_DECODE_GS:
      Assert_SYS(value != nullptr);
      return xdrs->x_ops->x_getbytes(xdrs, value, size);
    case XDR_FREE_GS:
      return 1;
    default:
      return 0;
  }
}

// Works like MoveBytes, but through the stream's 32-bit long operations.
int32_t MoveLong(XDR *xdrs, int32_t *value) {
  Assert_SYS(xdrs != nullptr);
  switch (xdrs->x_op) {
    case XDR_ENCODE_GS:
      Assert_SYS(value != nullptr);
      return xdrs->x_ops->x_putlong(xdrs, value);
    case XDR_DECODE_GS:
      Assert_SYS(value != nullptr);
      return xdrs->x_ops->x_getlong(xdrs, value);
    case XDR_FREE_GS:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

// Unsigned filters forward to their signed twins because the bytes are identical. Only the 32-bit
// types use the long operations.
int32_t xdr_GS_INT8(XDR *xdrs, void *value) { return MoveBytes(xdrs, value, 1); }
int32_t xdr_GS_UINT8(XDR *xdrs, void *value) { return MoveBytes(xdrs, value, 1); }
int32_t xdr_GS_INT16(XDR *xdrs, void *value) { return MoveBytes(xdrs, value, 2); }
int32_t xdr_GS_UINT16(XDR *xdrs, void *value) { return MoveBytes(xdrs, value, 2); }
int32_t xdr_GS_INT32(XDR *xdrs, void *value) { return MoveLong(xdrs, static_cast<int32_t *>(value)); }
int32_t xdr_GS_UINT32(XDR *xdrs, void *value) { return xdr_GS_INT32(xdrs, value); }
int32_t xdr_GS_INT64(XDR *xdrs, void *value) { return MoveBytes(xdrs, value, 8); }
int32_t xdr_GS_UINT64(XDR *xdrs, void *value) { return xdr_GS_INT64(xdrs, value); }
int32_t xdr_GS_OPAQUEHANDLE(XDR *xdrs, void *value) { return MoveLong(xdrs, static_cast<int32_t *>(value)); }

// Two words, low word first: the double's little-endian bytes.  The words
// go through a copy, so a double field at any alignment is moved safely.
int32_t xdr_GS_FLOAT64(XDR *xdrs, void *value) {
  Assert_SYS(xdrs != nullptr);
  // The words are zeroed so that an encode never reads uninitialised memory before the copy.
  int32_t words[2] = {0, 0};
  switch (xdrs->x_op) {
    case XDR_ENCODE_GS:
      Assert_SYS(value != nullptr);
      std::memcpy(words, value, 8);
      return xdrs->x_ops->x_putlong(xdrs, &words[0]) && xdrs->x_ops->x_putlong(xdrs, &words[1]) ? 1 : 0;
    case XDR_DECODE_GS: {
      Assert_SYS(value != nullptr);
      auto *bytes = static_cast<char *>(value);
      // Each word is stored as soon as it is read. If the second read fails, the first 4 bytes of
      // the value are already overwritten, and 0 is returned.
      if (!xdrs->x_ops->x_getlong(xdrs, &words[0])) return 0;
      std::memcpy(bytes, &words[0], 4);
      if (!xdrs->x_ops->x_getlong(xdrs, &words[1])) return 0;
      std::memcpy(bytes + 4, &words[1], 4);
      return 1;
    }
    case XDR_FREE_GS:
      return 1;
    default:
      return 0;
  }
}

// Reaching this marker ends in the fatal assertion, so it never returns.
int32_t xdr_VOL_STR_PRE_6_2(XDR *, void *) { AssertFailed_SYS(__FILE__, __LINE__); }
