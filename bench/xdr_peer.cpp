// The peer of the XDR benchmark: libtirpc's memory streams, kept in a file
// of their own because its XDR names are the same as ours.
#include <rpc/xdr.h>

#include <cstdint>
#include <cstring>

#include "xdr_peer.h"

int PeerIntArray(char *buffer, unsigned size, int32_t *values, unsigned count, bool decode) {
  XDR xdrs;
  xdrmem_create(&xdrs, buffer, size, decode ? XDR_DECODE : XDR_ENCODE);
  int ok = xdr_vector(&xdrs, reinterpret_cast<char *>(values), count, sizeof(int32_t),
                      reinterpret_cast<xdrproc_t>(xdr_int));
  xdr_destroy(&xdrs);
  return ok;
}

int PeerDoubleArray(char *buffer, unsigned size, double *values, unsigned count, bool decode) {
  XDR xdrs;
  xdrmem_create(&xdrs, buffer, size, decode ? XDR_DECODE : XDR_ENCODE);
  int ok = xdr_vector(&xdrs, reinterpret_cast<char *>(values), count, sizeof(double),
                      reinterpret_cast<xdrproc_t>(xdr_double));
  xdr_destroy(&xdrs);
  return ok;
}

int PeerDoubleBlock(char *buffer, unsigned size, double *values, unsigned count, bool decode) {
  XDR xdrs;
  xdrmem_create(&xdrs, buffer, size, decode ? XDR_DECODE : XDR_ENCODE);
  // The whole array's place in the stream at once, each double's eight
  // bytes turned to the stream's big-endian order in one pass.
  auto *place = reinterpret_cast<char *>(xdr_inline(&xdrs, static_cast<int>(count * sizeof(double))));
  if (!place) {
    xdr_destroy(&xdrs);
    return 0;
  }
  for (unsigned i = 0; i < count; ++i) {
    uint64_t word;
    if (decode) {
      std::memcpy(&word, place + i * sizeof word, sizeof word);
      word = __builtin_bswap64(word);
      std::memcpy(&values[i], &word, sizeof word);
    } else {
      std::memcpy(&word, &values[i], sizeof word);
      word = __builtin_bswap64(word);
      std::memcpy(place + i * sizeof word, &word, sizeof word);
    }
  }
  xdr_destroy(&xdrs);
  return 1;
}
