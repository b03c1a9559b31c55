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

namespace {

// The array's place in the stream at once, each element's bytes turned to
// the stream's big-endian order in one pass.
template <typename Word, typename T>
int Block(char *buffer, unsigned size, T *values, unsigned count, bool decode) {
  static_assert(sizeof(Word) == sizeof(T));
  auto swap = [](Word word) {
    if constexpr (sizeof word == 4)
      return __builtin_bswap32(word);
    else
      return __builtin_bswap64(word);
  };
  XDR xdrs;
  xdrmem_create(&xdrs, buffer, size, decode ? XDR_DECODE : XDR_ENCODE);
  auto *place = reinterpret_cast<char *>(xdr_inline(&xdrs, static_cast<int>(count * sizeof(T))));
  if (!place) {
    xdr_destroy(&xdrs);
    return 0;
  }
  for (unsigned i = 0; i < count; ++i) {
    Word word;
    if (decode) {
      std::memcpy(&word, place + i * sizeof word, sizeof word);
      word = swap(word);
      std::memcpy(&values[i], &word, sizeof word);
    } else {
      std::memcpy(&word, &values[i], sizeof word);
      word = swap(word);
      std::memcpy(place + i * sizeof word, &word, sizeof word);
    }
  }
  xdr_destroy(&xdrs);
  return 1;
}

}  // namespace

int PeerIntBlock(char *buffer, unsigned size, int32_t *values, unsigned count, bool decode) {
  return Block<uint32_t>(buffer, size, values, count, decode);
}

int PeerDoubleBlock(char *buffer, unsigned size, double *values, unsigned count, bool decode) {
  return Block<uint64_t>(buffer, size, values, count, decode);
}
