// Helpers shared by the files of the pager module.
#pragma once
#include <cstddef>
#include <cstdint>

struct PG;

// Registers error 21201 from function for element (x, y, z), with the
// pager's extents.
void PushBeyondPG(PG *pager, const char *function, int64_t x, int64_t y, int64_t z);

// Copies one 4096-byte block.  Whole-pager copies write blocks that are not
// read again soon, so the destination is written around the caches where
// the processor allows, and those writes are complete when it returns
// (before the block is unlocked and may be moved out).
void CopyBlockPG(void *to, const void *from);

// Copies bytes the same way: written around the caches where the
// processor allows, complete on return.
void StreamBytesPG(void *to, const void *from, size_t bytes);

// Whether the pager's blobs are plain memory-pool blocks reached through the
// in-memory hooks themselves (no hook has been put in their place).
bool bPlainMemoryPG(const PG *pager);

// Whether the pager's blobs are the memory manager's, reached through the
// manager hooks themselves.  The manager maps a blob whole while any lock
// on it is held, so one lock gives every block of the blob: block k lies
// (k - j) * kBlockBytes_PG bytes from the address the lock of block j gave.
bool bManagerBlobsPG(const PG *pager);
