// mp: the memory pool, the allocator of the whole platform.
//
// Every block lies between a guard header and a guard trailer, records the
// function, source file and line that asked for it and its allocation
// number, and the tail of its data area beyond the requested size holds the
// byte 0xCC.  Freeing or resizing a damaged block, or a pointer that is not
// a live block of the pool, ends the process with a fatal error.  Threads
// allocate from private heaps of their own (at most 64 per pool, shared when
// more threads run), and blocks of up to 2 KiB from caches of their own that
// take no lock; freed blocks of some power-of-two sizes wait in size
// buckets for reuse.  A pool destroyed while blocks are live writes a leak
// report and ends the process.
#pragma once
#include <cstdint>

struct AP;
struct MP;

constexpr uint32_t kTag_MP = 0x4D502020;

// Flags of IAlloc_MP and IRealloc_MP.
constexpr int32_t kNoLarge_MP = 1;   // refuse data areas of 16 MiB and more
constexpr int32_t kBucket_MP = 2;    // take the block from a size bucket
constexpr int32_t kNoBucket_MP = 4;  // never use a size bucket
// The caller writes every byte of the data area before reading any, so the
// area is not filled with 0xCC first; the rounded tail past the size still
// is, and the guards are checked as for every block.  Blocks of up to 2 KiB
// come filled from their caches whatever the flag.
constexpr int32_t kNoFill_MP = 8;

// A new pool owned by the application object, or null.  The second value is
// not read.
MP *hCreat_MP(AP *ap, int32_t reserved = 0);
void Destr_MP(MP *pool);

// A block of at least size bytes (aligned to 16), or null with an error on
// the calling thread's error stack.  Callers pass their own function name,
// source path and line.
void *IAlloc_MP(MP *pool, int32_t size, const char *function, const char *file, int32_t line,
                int32_t flags);
void Free_MP(MP *pool, void *block);
// Resizes *block: 0 success (*block may have moved), 1 failure (the block is
// unchanged and an error registered).
int16_t IRealloc_MP(MP *pool, void **block, int32_t size, int32_t flags);
// The data area of the size bucket that a block of size bytes takes with
// kBucket_MP (a power of two from 4 KiB), or size when the pool refuses
// blocks of that bucket's size.  Asked for at that whole size with kBucket_MP and
// kNoFill_MP, by a caller that writes all it will read, a block has no
// tail past its size to fill when it is taken or to check when it is
// freed, and once freed it waits in its bucket instead of going back to
// the heap.
int32_t lBucketSize_MP(int32_t size);
// The size requested for a live block of the pool; 0 for a null pointer.
int32_t lSize_MP(MP *pool, const void *block);
// Writes the list of live blocks into the file; without a file name the list
// goes into the leak report, which ends the process.
void Dump_MP(MP *pool, const char *fileName);

// The text of a damaged-block message: text, the block's address, function.
void BlockMessageMP(char *out, int32_t outSize, const char *text, const char *function,
                    const void *pointer);
// Reports a damaged block as a fatal error.
[[noreturn]] void BlockAbortMP(const char *text, const char *function, const void *pointer);
