// libtirpc's xdrmem for the XDR benchmark: 1 on success.
#pragma once
#include <cstdint>

int PeerIntArray(char *buffer, unsigned size, int32_t *values, unsigned count, bool decode);
int PeerDoubleArray(char *buffer, unsigned size, double *values, unsigned count, bool decode);
// The same encoding with the array's place taken from the stream once and
// swapped in one pass, as our side moves one block.
int PeerDoubleBlock(char *buffer, unsigned size, double *values, unsigned count, bool decode);
