// The peer of the XDR benchmark: libtirpc's memory streams, kept in a file
// of their own because its XDR names are the same as ours.
#include <rpc/xdr.h>

#include <cstdint>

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
