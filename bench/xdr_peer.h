// libtirpc's xdrmem for the XDR benchmark: 1 on success.
#pragma once
#include <cstdint>

int PeerIntArray(char *buffer, unsigned size, int32_t *values, unsigned count, bool decode);
int PeerDoubleArray(char *buffer, unsigned size, double *values, unsigned count, bool decode);
