// Portability layer: movable memory blocks reached through handles.
//
// A block is named by a handle that stays the same while the block moves;
// its bytes are reached by locking it, which gives their current address
// until the matching unlock.  Handles are small numbers, never addresses,
// and a handle that is not live is refused rather than followed.
#pragma once
#include <cstddef>
#include <cstdint>

namespace port {

using MemHandle = void *;

constexpr uint32_t kMemMoveable = 0x0002;
constexpr uint32_t kMemZeroInit = 0x0040;

// A new block of size bytes (zeroed with kMemZeroInit), or null.
MemHandle MemAlloc(uint32_t flags, size_t size);
// Gives the block a new size, keeping its first bytes (new bytes are zeroed
// with kMemZeroInit).  Null, with the block unchanged, when the handle is
// not live, the block is locked or the memory cannot be had.
MemHandle MemReAlloc(MemHandle handle, size_t size, uint32_t flags);
// The block's address, counting one more lock; null for a handle that is
// not live.
void *MemLock(MemHandle handle);
// Counts one lock less; true while the block stays locked.
bool MemUnlock(MemHandle handle);
// The block's size; 0 for a handle that is not live.
size_t MemSize(MemHandle handle);
// Frees the block: null on success, the handle when it is not live.
MemHandle MemFree(MemHandle handle);

// Number of live blocks.
size_t MemLiveCount();

}  // namespace port
