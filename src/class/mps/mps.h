// mps: the small-block pool.  Many small pieces are cut from large blocks of
// a memory pool and all come back at once when the small-block pool is
// destroyed; single pieces are never freed.  A pool has no lock: its owner
// serialises its use.
#pragma once
#include <cstdint>

struct MP;
struct MPS;

constexpr uint32_t kTag_MPS = 0x4D4F5320;
// Block size used when 0 is asked for.
constexpr int32_t kDefaultBlock_MPS = 32000;
// Every piece starts on this boundary, so that pieces holding pointers or
// 64-bit numbers are aligned.
constexpr int32_t kAlign_MPS = 16;

// A new pool cutting blocks of blockSize bytes (0: 32000) from pool, or null.
MPS *hCreat_MPS(MP *pool, int32_t blockSize);
// A piece of size bytes (rounded up to a multiple of 16), or null with the
// memory pool's error record.
void *pAlloc_MPS(MPS *mps, int32_t size);
void Destr_MPS(MPS *mps);
