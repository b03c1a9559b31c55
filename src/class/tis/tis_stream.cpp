// Chunk streams: byte files whose written bytes become "TIS_CHUNK" records
// on a target, ended by an empty chunk, and whose read bytes come from the
// chunk records at a source.
#include <algorithm>
#include <cstring>

#include "ap/ap.h"
#include "bf/bf.h"
#include "gs/gs.h"
#include "mp/mp.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "tis/tis.h"
#include "task/task_local.h"
#include "tis/tis_local.h"
#include "xdr/xdr.h"

namespace {

using tis_detail::kMarker;

constexpr const char *kChunkName = "TIS_CHUNK";
constexpr int32_t kInitialLevel = 2;

void BadChunk(AP *ap, const char *what) {
  RegistErr_AP(ap, 26000, "sReadBufferTIS");
  SetParmS_AP(ap, "%1", what);
}

int16_t WriteCallback(void *user, int32_t count, const void *bytes) {
  return sWriteStreamTIS(static_cast<TISWRITESTREAM *>(user), count, bytes);
}
void WriteClose(void *user) { DestrWriteStreamTIS(static_cast<TISWRITESTREAM *>(user)); }
int16_t WriteQuery(void *user, const char *query, void *argument) {
  return sQueryWriteStreamTIS(static_cast<TISWRITESTREAM *>(user), query, argument);
}
int16_t ReadCallback(void *user, int32_t *count, void *buffer) {
  return sReadStreamTIS(static_cast<TISREADSTREAM *>(user), count, buffer);
}
void ReadClose(void *user) { DestrReadStreamTIS(static_cast<TISREADSTREAM *>(user)); }

}  // namespace

// Each call writes one record named TIS_CHUNK to the target. The record holds a seven-value header
// (marker, tag, 0, raw CRC, compressed CRC, raw count, compressed size) and then the compressed
// bytes. A count of 0 writes the end chunk, with both sizes and both CRCs zero and no payload.
// Returns 0 on success and 1 on any failure.
int16_t sWriteStreamTIS(TISWRITESTREAM *state, int32_t count, const void *bytes) {
  TRACE_FRAME();
  Assert_SYS(state != nullptr && (bytes != nullptr || count == 0) && count >= 0);
  uint32_t rawCRC = 0, compressedCRC = 0;
  int32_t compressedSize = 0;
  if (count > 0) {
    rawCRC = ulCRC32_TIS(bytes, count);
    // Compress takes the block's address, so the block it hands back is stored in
    // state->compressed before the size is checked, and the buffer stays tracked for freeing.
    void *block = state->compressed;
    compressedSize = tis_detail::Compress(&block, bytes, count, state->level);
    state->compressed = static_cast<uint8_t *>(block);
    if (compressedSize < 1) return 1;
    compressedCRC = ulCRC32_TIS(state->compressed, compressedSize);
  }
  // The whole record is built in a memory file over state->record first, so the target receives it
  // in a single write.
  IBF *memory = IBF::ipCreateMP(state->record, kWriteOld_BF);
  if (!memory) return 1;
  SR *stream = hCreat_SR(state->ap, kChunkName);
  bool ok = stream != nullptr;
  if (ok) {
    GS_HEADER7 header = {{kMarker, static_cast<int32_t>(kTag_TIS), 0, static_cast<int32_t>(rawCRC),
                          static_cast<int32_t>(compressedCRC), count, compressedSize}};
    XDR x;
    xdrBF_create(&x, memory, XDR_ENCODE_GS, 0);
    ok = sStartWrite_SR(stream, memory) == 0 && sStartWriteBlock_SR(stream) == 0 &&
         xdr_GS_HEADER7(&x, &header) == 1 && (compressedSize == 0 || memory->sWrite(state->compressed, compressedSize) == 0) &&
         sEndWriteBlock_SR(stream) == 0 && sEndWrite_SR(stream) == 0;
    xdrBF_destroy(&x);
    Destr_SR(stream);
  }
  // Flushing before xTell makes the length cover every byte the record stream wrote.
  ok = ok && memory->sFlush() == 0;
  const int64_t length = memory->xTell();
  // state->record is refreshed from the memory file's block before the memory file is destroyed;
  // the next call builds its record in that block again.
  state->record = static_cast<uint8_t *>(memory->pGetMPBlock());
  memory->Destroy();
  // The length must fit the int32_t count that sWrite takes; an empty record counts as failure.
  ok = ok && length >= 1 && length <= INT32_MAX && state->target->sWrite(state->record, static_cast<int32_t>(length)) == 0 &&
       state->target->sFlush() == 0;
  return ok ? 0 : 1;
}

// The end-chunk write runs even after earlier failures, and its result is ignored. After that,
// both buffers and the state go back to the pool they came from.
void DestrWriteStreamTIS(TISWRITESTREAM *state) {
  TRACE_FRAME();
  Assert_SYS(state != nullptr);
  // The end chunk closes the sequence whatever happened before.
  (void)sWriteStreamTIS(state, 0, nullptr);
  if (state->compressed) Free_MP(state->pool, state->compressed);
  if (state->record) Free_MP(state->pool, state->record);
  Free_MP(state->pool, state);
}

// EXIST_COMP answers 1. BFCOMP_SET_LEVEL stores its argument clamped to 0..4, so 7 becomes 4 and
// -1 becomes 0. Every other query returns 0 and changes nothing.
int16_t sQueryWriteStreamTIS(TISWRITESTREAM *state, const char *query, void *argument) {
  Assert_SYS(state != nullptr && query != nullptr);
  if (stricmp_SYS(query, "EXIST_COMP") == 0) return 1;
  if (stricmp_SYS(query, "BFCOMP_SET_LEVEL") == 0) {
    Assert_SYS(argument != nullptr);
    state->level = std::clamp(*static_cast<const int32_t *>(argument), 0, 4);
    return 0;
  }
  return 0;
}

// Bytes written to the returned IBF pass through WriteCallback into sWriteStreamTIS. The state and
// two buffers of kChunkBytes_TIS come from one pool. If any allocation fails, cleanup goes through
// DestrWriteStreamTIS, which also tries to write an end chunk to the target.
IBF *ipCreatWriteStreamBF_TASK_TIS(IBF *target) {
  TRACE_FRAME();
  Assert_SYS(target != nullptr);
  MP *pool = tis_detail::MemoryPool();
  if (!pool) return nullptr;
  auto *state = static_cast<TISWRITESTREAM *>(
      IAlloc_MP(pool, static_cast<int32_t>(sizeof(TISWRITESTREAM)), "ipCreatWriteStreamBF_TASK_TIS", __FILE__,
                __LINE__, 0));
  if (!state) return nullptr;
  *state = TISWRITESTREAM{target->hGethAP(), pool, target, nullptr, nullptr, kInitialLevel};
  state->compressed = static_cast<uint8_t *>(
      IAlloc_MP(pool, kChunkBytes_TIS, "ipCreatWriteStreamBF_TASK_TIS", __FILE__, __LINE__, 0));
  state->record = static_cast<uint8_t *>(
      IAlloc_MP(pool, kChunkBytes_TIS, "ipCreatWriteStreamBF_TASK_TIS", __FILE__, __LINE__, 0));
  IBF *stream = state->compressed && state->record
                    ? IBF::ipCreateStream(kChunkBytes_TIS, state, nullptr, WriteCallback, WriteClose, WriteQuery)
                    : nullptr;
  if (!stream) DestrWriteStreamTIS(state);
  return stream;
}

// Reads one chunk record from the source and checks its header. The end chunk marks the stream
// ended. Any other chunk has its compressed bytes read, checked against the compressed CRC,
// decompressed into state->raw and checked against the raw CRC. cursor and left are then set to
// serve it.
int16_t sReadBufferTIS(TISREADSTREAM *state) {
  TRACE_FRAME();
  Assert_SYS(state != nullptr);
  IBF *source = state->source;
  SR *stream = hCreat_SR(state->ap, kChunkName);
  bool ok = stream && sStartRead_SR(stream, source) == 0 && sStartReadBlock_SR(stream) == 0;
  GS_HEADER7 header = {};
  if (ok) {
    XDR x;
    xdrBF_create(&x, source, XDR_DECODE_GS, lGetFlags_SR(stream) == 1 ? 0 : 1);
    ok = xdr_GS_HEADER7(&x, &header) == 1;
    xdrBF_destroy(&x);
    const int32_t raw = header.v[5], compressed = header.v[6];
    // The end chunk holds no bytes; any other must carry a compressed run
    // within the cap and within the bytes left.
    const int64_t left = ok ? task_detail::BytesLeft(source) : -1;
    const bool end = raw == 0 && compressed == 0;
    // A header with raw 0 and compressed 5 is neither the end chunk nor a valid data chunk, so it
    // is rejected.
    const bool sizes = end || (raw >= 1 && raw <= kMostChunkBytes_TIS && compressed >= 1 &&
                               compressed <= kMostChunkBytes_TIS && (left < 0 || compressed <= left));
    ok = ok && header.v[0] == kMarker && static_cast<uint32_t>(header.v[1]) == kTag_TIS && header.v[2] == 0 && sizes;
    if (!ok) BadChunk(state->ap, kChunkName);
  }
  // Once ended is set, sReadStreamTIS never refills again, and every later read returns 0 bytes.
  if (ok && header.v[5] == 0) {
    state->ended = 1;
    state->left = 0;
    Destr_SR(stream);
    return 0;
  }
  const int32_t raw = header.v[5], compressed = header.v[6];
  if (ok) {
    // Both buffers take the larger of the two sizes and only ever grow. For example, raw 1000 and
    // compressed 400 allocates 1000 for each; a later chunk with raw 800 reuses them as they are.
    const int32_t needed = std::max(raw, compressed);
    if (!state->raw) {
      state->raw = static_cast<uint8_t *>(IAlloc_MP(state->pool, needed, "sReadBufferTIS", __FILE__, __LINE__, 0));
      state->compressed =
          static_cast<uint8_t *>(IAlloc_MP(state->pool, needed, "sReadBufferTIS", __FILE__, __LINE__, 0));
      state->capacity = needed;
      ok = state->raw && state->compressed;
    } else if (state->capacity < needed) {
      void *rawBlock = state->raw, *compressedBlock = state->compressed;
      // Each pointer is stored back whether or not the resize succeeded, so the failure path below
      // frees whatever block is current.
      ok = IRealloc_MP(state->pool, &rawBlock, needed, 0) == 0;
      state->raw = static_cast<uint8_t *>(rawBlock);
      ok = ok && IRealloc_MP(state->pool, &compressedBlock, needed, 0) == 0;
      state->compressed = static_cast<uint8_t *>(compressedBlock);
      if (ok) state->capacity = needed;
    }
  }
  // stream may be null when ok is already false; the short-circuit keeps it from being used.
  ok = ok && source->sRead(state->compressed, compressed) == 0 && sEndReadBlock_SR(stream) == 0 &&
       sEndRead_SR(stream) == 0;
  if (ok && ulCRC32_TIS(state->compressed, compressed) != static_cast<uint32_t>(header.v[4])) {
    BadChunk(state->ap, "TIS_CHUNK:CompCRC");
    ok = false;
  }
  ok = ok && tis_detail::Decompress(state->compressed, compressed, state->raw, raw);
  if (ok && ulCRC32_TIS(state->raw, raw) != static_cast<uint32_t>(header.v[3])) {
    BadChunk(state->ap, "TIS_OBJ:RawCRC");
    ok = false;
  }
  if (stream) Destr_SR(stream);
  if (ok) {
    state->left = raw;
    state->cursor = state->raw;
    return 0;
  }
  // The next call starts again with new buffers.
  if (state->raw) Free_MP(state->pool, state->raw);
  if (state->compressed) Free_MP(state->pool, state->compressed);
  state->raw = state->compressed = state->cursor = nullptr;
  state->capacity = state->left = 0;
  return 1;
}

// A refill happens only when the current chunk is used up and the end chunk has not been seen. A
// read returns at most the bytes left in the current chunk, so one call never spans two chunks. A
// zero count with status 0 means the end.
int16_t sReadStreamTIS(TISREADSTREAM *state, int32_t *count, void *buffer) {
  TRACE_FRAME();
  Assert_SYS(state != nullptr && buffer != nullptr && count != nullptr && *count >= 0);
  const int32_t wanted = *count;
  *count = 0;
  if (state->left == 0 && !state->ended && sReadBufferTIS(state) != 0) return 1;
  const int32_t n = std::min(wanted, state->left);
  if (n > 0) std::memcpy(buffer, state->cursor, static_cast<size_t>(n));
  state->cursor += n;
  state->left -= n;
  *count = n;
  return 0;
}

// The owned file, when there is one, is set to close mode 1 and destroyed together with the read
// state.
void DestrReadStreamTIS(TISREADSTREAM *state) {
  TRACE_FRAME();
  Assert_SYS(state != nullptr);
  if (state->raw) Free_MP(state->pool, state->raw);
  if (state->compressed) Free_MP(state->pool, state->compressed);
  if (state->owned) {
    state->owned->SetCloseMode(1);
    state->owned->Destroy();
  }
  Free_MP(state->pool, state);
}

// owned may be null; when it is set, the stream's destruction also destroys it. Chunk buffers are
// not allocated here but on the first non-end chunk. If the IBF cannot be created, only the state
// is freed.
IBF *ipCreatReadStreamBF_TASK_TIS(IBF *source, IBF *owned) {
  TRACE_FRAME();
  Assert_SYS(source != nullptr);
  MP *pool = tis_detail::MemoryPool();
  if (!pool) return nullptr;
  auto *state = static_cast<TISREADSTREAM *>(IAlloc_MP(pool, static_cast<int32_t>(sizeof(TISREADSTREAM)),
                                                       "ipCreatReadStreamBF_TASK_TIS", __FILE__, __LINE__, 0));
  if (!state) return nullptr;
  *state = TISREADSTREAM{source->hGethAP(), pool, source, owned, 0, nullptr, nullptr, nullptr, 0, 0};
  IBF *stream = IBF::ipCreateStream(kReadBufferBytes_TIS, state, ReadCallback, nullptr, ReadClose, nullptr);
  if (!stream) Free_MP(pool, state);
  return stream;
}
