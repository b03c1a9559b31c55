// libtirpc's xdrmem for the XDR benchmark: 1 on success.
#pragma once
#include <cstdint>

// One xdr_int or xdr_double call per element, through xdr_vector.
int PeerIntArray(char *buffer, unsigned size, int32_t *values, unsigned count, bool decode);
int PeerDoubleArray(char *buffer, unsigned size, double *values, unsigned count, bool decode);
// The same encoding with the array's place taken from the stream once and
// copied with the byte swap in one pass, as our side moves one block.
int PeerIntBlock(char *buffer, unsigned size, int32_t *values, unsigned count, bool decode);
int PeerDoubleBlock(char *buffer, unsigned size, double *values, unsigned count, bool decode);
