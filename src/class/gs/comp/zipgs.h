// Compressed streams: a 16-byte header (signature, method, zlib level) and
// a body stored, cut into blocks of the block codec, or one zlib stream.
// The functions work incrementally on windows the caller sets in the record
// before each call and reads back after it, as zlib's own interface does.
#pragma once
#include <zlib.h>

#include <cstdint>

struct AP;
struct MP;

constexpr int32_t kBlockRaw_GS = 16368;     // raw bytes of a full block
constexpr int32_t kBlockIn_GS = 16384;      // largest block, its header included
constexpr int32_t kBlockOut_GS = 16400;

struct GSCOMPSTREAM {
  AP *ap;               // for error records and zlib's memory pool
  int16_t started;      // the header was written or read
  int32_t method;       // 0 stored, 1 block method, 2 zlib; -1 not known
  int32_t zlibLevel;
  const unsigned char *in;  // the caller's input window
  int32_t inCount;
  unsigned char *out;   // the caller's output window
  int32_t outCount;
  unsigned char blockIn[kBlockIn_GS];
  unsigned char blockOut[kBlockOut_GS];
  unsigned char *blockInCursor;
  unsigned char *blockOutCursor;
  int32_t blockInFree;
  int32_t blockOutPending;
  int32_t blockLength;
  int32_t rawLength;
  z_stream zs;
};

// Makes zlib allocate from the pool (null: the shared application
// object's pool, or zlib's own allocator when there is none).
void ZlibHooks_GS(z_stream *stream, MP *pool);

// Level 0 stored, 1 block method, 2 to 4 zlib at level 1, 5 or 9; any other
// level is a fatal assertion.
int16_t sCompStreamInit_GS(GSCOMPSTREAM *record, int32_t level);
// Consumes input and produces output; *done becomes 1 once the stream is
// complete (finish given) and handed out.  0, or 1 with an error record.
int16_t sCompStreamWork_GS(GSCOMPSTREAM *record, int16_t finish, int16_t *done);
int16_t sCompStreamEnd_GS(GSCOMPSTREAM *record);
// The most raw bytes a compressed stream of streamBytes bytes (its 16-byte
// header included) can give under the method its header names: a size
// stated above it cannot be backed by the stream.  -1 for fewer than 16
// bytes or a header that names no method.
int64_t xMostRawBytes_GS(const unsigned char *header, int64_t streamBytes);
// Room that always suffices for lCompWhole_GS's stream of rawBytes bytes
// at the level (0 to 4), its header included.
int64_t xCompWholeBound_GS(int32_t level, int32_t rawBytes);
// Makes the whole compressed stream of rawBytes bytes in one call, the
// stream functions' header first: stored and block bodies are the ones the
// stream functions make; a zlib body is one finished zlib stream at the
// level's zlib level (same format, readable incrementally), made by a
// one-shot coder that packs tighter and faster than the incremental one.
// The stream's length, or -1 with error 20616 on ap when room is below the
// length needed (xCompWholeBound_GS always suffices).  Any level but 0 to 4
// is a fatal assertion.
int32_t lCompWhole_GS(AP *ap, int32_t level, const unsigned char *raw, int32_t rawBytes, unsigned char *stream,
                      int32_t room);
int16_t sDeCompStreamInit_GS(GSCOMPSTREAM *record);
int16_t sDeCompStreamWork_GS(GSCOMPSTREAM *record, int16_t finish, int16_t *done);
int16_t sDeCompStreamEnd_GS(GSCOMPSTREAM *record);

// Decodes a whole compressed stream of streamBytes bytes (its header
// included) into exactly rawBytes at out, in one call: a zlib body by
// one-shot inflation, which must end at rawBytes with its checksum right;
// a stored or block body through the stream functions, which must give at
// least rawBytes.  The stream's and the output's bytes are the caller's; no
// copy is made.  0, or 1 with an error record on ap: 20616 for a header
// that names no method or a body that gives fewer or (zlib) more bytes,
// 20614 with zlib's data-error code for a damaged zlib body.
int16_t sDeCompWhole_GS(AP *ap, const unsigned char *stream, int32_t streamBytes, unsigned char *out,
                        int32_t rawBytes);
