// Helpers of the interchange streams: compression of a run of bytes through
// the byte files' compression layer into a reusable pool block, and its
// inverse.
#pragma once
#include <cstdint>

class IBF;
struct AP;
struct MP;
struct TASK;
struct TISSUBMISSION;

namespace tis_detail {

constexpr int32_t kMarker = static_cast<int32_t>(0xFFCC1A00u);

// Compresses count bytes at level into *block (a pool block of the memory
// byte files' pool that is reused and grown, or null for a new one); the
// compressed size, or -1.  *block stays the caller's either way.
int32_t Compress(void **block, const void *bytes, int32_t count, int32_t level);
// Inflates compressed bytes (a pool block of the memory byte files' pool)
// into raw, exactly rawSize bytes; false when they do not give them.
bool Decompress(void *compressed, int32_t compressedSize, void *raw, int32_t rawSize);
// The pool of the memory byte files.
MP *MemoryPool();
// Reads a "TIS_OBJ" record; with requireEnvelope a plain record is refused
// (the reply to a secured task).
TASK *ReadObject(IBF *file, bool requireEnvelope);
// The receive side of a submission; with requireEnvelope the reply task
// must come sealed (the submitted task held a key).
int16_t sGetStream(TISSUBMISSION *context, IBF **response, bool requireEnvelope);

}  // namespace tis_detail
