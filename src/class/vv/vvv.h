// vvv: the element cursor of a typed vector.  It hands out addresses of
// elements inside the vector's blocks, keeping one block locked between
// calls, for random access and for start/next iteration in either
// direction.  Cursors are registered with their vector and must be
// destroyed before it.  pPtr_VVV, pGetE_VVV and pNext_VVV are the hot path:
// no tag test, no trace frame.
#pragma once
#include <cstdint>

struct VV;
struct VVV;

constexpr uint32_t kTag_VVV = 0x56565620;

// Lock mode 0 reads, 1 writes (blocks are released marked modified).
VVV *hCreat_VVV(VV *vv, int32_t mode);
void Destr_VVV(VVV *cursor);
VV *hGetVV_VVV(VVV *cursor);
void *pPtr_VVV(VVV *cursor, int32_t index);
int16_t pGetE_VVV(VVV *cursor, int32_t index, void *buffer);
// Direction 0 forwards, 1 backwards.
int16_t sStartNext_VVV(VVV *cursor, int32_t start, int32_t direction);
void *pNext_VVV(VVV *cursor);
void EndNext_VVV(VVV *cursor);
void FreeLock_VVV(VVV *cursor);
