#include "gs/comp/zipgs.h"

#include <algorithm>
#include <cstring>

#include <libdeflate.h>

#include "ap/ap.h"
#include "gs/compgs.h"
#include "mp/mp.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

const unsigned char kSignature[8] = {0x0F, 0x0E, 0xFF, 0xFE, 0x12, 0x34, 0x56, 0x78};
constexpr int32_t kMethods[5] = {0, 1, 2, 2, 2};
constexpr int32_t kZlibLevels[5] = {0, 0, 1, 5, 9};

void Put32(unsigned char *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
int32_t Get32(const unsigned char *p) {
  return static_cast<int32_t>(p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
                              (static_cast<uint32_t>(p[3]) << 24));
}

void PutHeader(unsigned char *out, int32_t method, int32_t zlibLevel) {
  std::memcpy(out, kSignature, 8);
  Put32(out + 8, static_cast<uint32_t>(method));
  Put32(out + 12, static_cast<uint32_t>(zlibLevel));
}

// zlib allocates from the application object's pool; running out of memory
// there ends the process.
voidpf ZlibAlloc(voidpf pool, uInt items, uInt size) {
  uint64_t bytes = static_cast<uint64_t>(items) * size;
  void *block = bytes <= 0x7FFFFFFF ? IAlloc_MP(static_cast<MP *>(pool), static_cast<int32_t>(bytes), "ZlibAlloc",
                                                __FILE__, __LINE__, 0)
                                    : nullptr;
  if (!block) FatalError_SYS(0, "Unable to allocate memory for compression system.");
  return block;
}

void ZlibFree(voidpf pool, voidpf address) { Free_MP(static_cast<MP *>(pool), address); }

void Hooks(GSCOMPSTREAM *r) { ZlibHooks_GS(&r->zs, hGethMP_AP(r->ap)); }

int16_t Corrupt(AP *ap, const char *function, const char *what) {
  RegistErr_AP(ap, 20616, function);
  SetParmS_AP(ap, "%1", what);
  return 1;
}
int16_t Corrupt(GSCOMPSTREAM *r, const char *function, const char *what) { return Corrupt(r->ap, function, what); }

int16_t ZlibFailed(AP *ap, const char *function, const char *what, int code) {
  RegistErr_AP(ap, 20614, function);
  SetParmS_AP(ap, "%1", what);
  SetParmL_AP(ap, "%2", code);
  return 1;
}
int16_t ZlibFailed(GSCOMPSTREAM *r, const char *function, const char *what, int code) {
  return ZlibFailed(r->ap, function, what, code);
}

// Copies as many bytes as both sides allow from one window to the other,
// moving each cursor on and shrinking each count by what went across.
template <class From>
void CopyAcross(From *&from, int32_t &fromCount, unsigned char *&to, int32_t &toCount) {
  int32_t n = std::min(fromCount, toCount);
  if (n <= 0) return;
  std::memcpy(to, from, static_cast<size_t>(n));
  from += n;
  fromCount -= n;
  to += n;
  toCount -= n;
}

// Moves min(input, output) bytes straight across.
void MoveStored(GSCOMPSTREAM *r) { CopyAcross(r->in, r->inCount, r->out, r->outCount); }

void TakeInput(GSCOMPSTREAM *r) { CopyAcross(r->in, r->inCount, r->blockInCursor, r->blockInFree); }

void GiveOutput(GSCOMPSTREAM *r) { CopyAcross(r->blockOutCursor, r->blockOutPending, r->out, r->outCount); }

// Codes n raw bytes as one block with its 8-byte header at to, which holds
// kBlockOut_GS bytes: the LZ method writes at most 4 + n coded bytes.
int32_t CodeBlock(const unsigned char *from, int32_t n, unsigned char *to) {
  int32_t coded = lCompressBuff_GS(0, from, n, to + 8);
  Put32(to, static_cast<uint32_t>(n));
  Put32(to + 4, static_cast<uint32_t>(coded + 8));
  return coded + 8;
}

// While nothing is collected or pending, whole blocks are coded straight
// from the caller's input, and straight into the caller's output when it
// has room for the largest coded block; the blocks are the ones collecting
// would make.
void CodeWholeBlocks(GSCOMPSTREAM *r, int16_t finish) {
  while (r->blockInFree == kBlockRaw_GS && r->blockOutPending == 0 &&
         (r->inCount >= kBlockRaw_GS || (finish == 1 && r->inCount > 0))) {
    int32_t n = std::min(r->inCount, kBlockRaw_GS);
    if (r->outCount >= kBlockOut_GS) {
      int32_t made = CodeBlock(r->in, n, r->out);
      r->out += made;
      r->outCount -= made;
    } else {
      r->blockOutCursor = r->blockOut;
      r->blockOutPending = CodeBlock(r->in, n, r->blockOut);
    }
    r->in += n;
    r->inCount -= n;
  }
}

// Reads the raw and block lengths of the block header at from; false when
// they are out of range.
bool ReadBlockHeader(GSCOMPSTREAM *r, const unsigned char *from) {
  r->rawLength = static_cast<int32_t>(Get32(from));
  r->blockLength = static_cast<int32_t>(Get32(from + 4));
  if (r->rawLength < 1 || r->rawLength > kBlockRaw_GS || r->blockLength < 12 || r->blockLength > kBlockIn_GS) {
    r->blockLength = r->rawLength = -1;
    return false;
  }
  return true;
}

// While nothing is buffered or pending, blocks that lie whole in the
// caller's input are decoded from there, into the caller's output when it
// has room for them; the checks are those of the buffered path.  A block
// that fails may leave bytes in the free part of the caller's output, which
// is not counted as output.
int16_t DecodeWholeBlocks(GSCOMPSTREAM *r) {
  while (r->blockInFree == kBlockIn_GS && r->blockOutPending == 0 && r->inCount >= 8) {
    if (!ReadBlockHeader(r, r->in)) return Corrupt(r, "sDeCompStreamWork_GS", "DecompModule");
    int32_t raw = r->rawLength, length = r->blockLength;
    if (r->inCount < length) {
      r->blockLength = r->rawLength = -1;  // the buffered path reads it again
      break;
    }
    bool direct = r->outCount >= raw;
    if (sDeCompressBuff_GS(r->in + 8, length - 8, direct ? r->out : r->blockOut, raw) != 0) {
      r->blockLength = r->rawLength = -1;
      return Corrupt(r, "sDeCompStreamWork_GS", "DecompModule");
    }
    r->in += length;
    r->inCount -= length;
    r->blockLength = r->rawLength = -1;
    if (direct) {
      r->out += raw;
      r->outCount -= raw;
    } else {
      r->blockOutCursor = r->blockOut;
      r->blockOutPending = raw;
    }
  }
  return 0;
}

// zlib moves through the record's windows.
void ToZlib(GSCOMPSTREAM *r) {
  r->zs.next_in = const_cast<Bytef *>(r->in);
  r->zs.avail_in = static_cast<uInt>(std::max(r->inCount, 0));
  r->zs.next_out = r->out;
  r->zs.avail_out = static_cast<uInt>(std::max(r->outCount, 0));
}
void FromZlib(GSCOMPSTREAM *r) {
  r->in = r->zs.next_in;
  r->inCount = static_cast<int32_t>(r->zs.avail_in);
  r->out = r->zs.next_out;
  r->outCount = static_cast<int32_t>(r->zs.avail_out);
}

}  // namespace

void ZlibHooks_GS(z_stream *stream, MP *pool) {
  std::memset(stream, 0, sizeof *stream);
  if (!pool) {
    AP *ap = hGetGlobAP();
    if (ap) pool = hGethMP_AP(ap);
  }
  if (!pool) return;
  stream->zalloc = ZlibAlloc;
  stream->zfree = ZlibFree;
  stream->opaque = pool;
}

int16_t sCompStreamInit_GS(GSCOMPSTREAM *r, int32_t level) {
  Assert_SYS(r != nullptr);
  Assert_SYS(level >= 0 && level <= 4);
  r->started = 0;
  r->method = kMethods[level];
  r->zlibLevel = kZlibLevels[level];
  return 0;
}

int16_t sCompStreamWork_GS(GSCOMPSTREAM *r, int16_t finish, int16_t *done) {
  Assert_SYS(r != nullptr && done != nullptr);
  *done = 0;
  if (!r->started) {
    if (r->outCount < 16) return Corrupt(r, "sCompStreamWork_GS", "NoOutputStream");
    PutHeader(r->out, r->method, r->zlibLevel);
    if (r->method == 2) {
      Hooks(r);
      int code = deflateInit_(&r->zs, r->zlibLevel, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
      if (code != Z_OK) return ZlibFailed(r, "sCompStreamWork_GS", "Compression", code);
    } else if (r->method == 1) {
      r->blockInFree = kBlockRaw_GS;
      r->blockOutPending = 0;
      r->blockInCursor = r->blockIn;
      r->blockOutCursor = r->blockOut;
    }
    r->out += 16;
    r->outCount -= 16;
    r->started = 1;
  }
  if (r->method == 0) {
    MoveStored(r);
    // Input the output had no room for is still to come.
    *done = finish && r->inCount == 0 ? 1 : 0;
  } else if (r->method == 1) {
    CodeWholeBlocks(r, finish);
    for (;;) {
      TakeInput(r);
      GiveOutput(r);
      bool full = r->blockInFree == 0;
      if ((!full && finish != 1) || r->blockOutPending > 0 || r->blockInFree == kBlockRaw_GS) break;
      int32_t n = kBlockRaw_GS - r->blockInFree;
      r->blockOutCursor = r->blockOut;
      r->blockOutPending = CodeBlock(r->blockIn, n, r->blockOut);
      r->blockInCursor = r->blockIn;
      r->blockInFree = kBlockRaw_GS;
    }
    *done = finish == 1 && r->blockInFree == kBlockRaw_GS && r->blockOutPending == 0 ? 1 : 0;
  } else {
    ToZlib(r);
    int code = deflate(&r->zs, finish ? Z_FINISH : Z_NO_FLUSH);
    FromZlib(r);
    // Z_BUF_ERROR only says that no progress was possible this time.
    if (code == Z_STREAM_END) {
      *done = 1;
    } else if (code != Z_OK && code != Z_BUF_ERROR) {
      return ZlibFailed(r, "sCompStreamWork_GS", "Compression", code);
    }
  }
  return 0;
}

int16_t sCompStreamEnd_GS(GSCOMPSTREAM *r) {
  Assert_SYS(r != nullptr);
  if (!r->started) return 0;
  if (r->method == 2) {
    int code = deflateEnd(&r->zs);
    // A stream ended before it was finished answers Z_DATA_ERROR while
    // still releasing everything: that is no failure of the release.
    if (code != Z_OK && code != Z_DATA_ERROR) return ZlibFailed(r, "sCompStreamEnd_GS", "Compression", code);
  }
  r->started = 0;
  r->method = -1;
  r->zlibLevel = 0;
  return 0;
}

namespace {

// Most bytes one block of n raw bytes takes: its 8-byte header, the 4-byte
// tag and a payload of at most n + 2 bytes (the LZ coder's limit; a stored
// block takes n).
int64_t BlockBound(int64_t n) { return n + 14; }

// A block-method body of the n bytes at raw, cut as the stream functions
// cut it, written at out with room bytes: its length, or -1 when it does
// not fit.
int64_t BlockBody(const unsigned char *raw, int32_t n, unsigned char *out, int64_t room) {
  int64_t made = 0;
  unsigned char aside[kBlockOut_GS];
  for (int32_t at = 0; at < n; at += kBlockRaw_GS) {
    const int32_t take = std::min(n - at, kBlockRaw_GS);
    if (room - made >= BlockBound(take)) {
      made += CodeBlock(raw + at, take, out + made);
      continue;
    }
    // Near the end of the room the block is coded aside and kept if it fits.
    const int32_t length = CodeBlock(raw + at, take, aside);
    if (room - made < length) return -1;
    std::memcpy(out + made, aside, static_cast<size_t>(length));
    made += length;
  }
  return made;
}

}  // namespace

namespace {

// The one-shot zlib coder of a level, one per thread and level, kept for
// the thread's life: making one costs more than coding a small tile.
libdeflate_compressor *WholeCoder(int32_t zlibLevel) {
  struct Coders {
    libdeflate_compressor *byLevel[10] = {};
    ~Coders() {
      for (libdeflate_compressor *coder : byLevel) libdeflate_free_compressor(coder);
    }
  };
  thread_local Coders coders;
  Assert_SYS(zlibLevel >= 1 && zlibLevel <= 9);
  libdeflate_compressor *&coder = coders.byLevel[zlibLevel];
  if (!coder) coder = libdeflate_alloc_compressor(zlibLevel);
  if (!coder) FatalError_SYS(0, "Unable to allocate memory for compression system.");
  return coder;
}

}  // namespace

int64_t xCompWholeBound_GS(int32_t level, int32_t rawBytes) {
  Assert_SYS(level >= 0 && level <= 4 && rawBytes >= 0);
  const int64_t n = rawBytes;
  switch (kMethods[level]) {
    case 0:
      return 16 + n;
    case 1:
      return 16 + n + BlockBound(0) * ((n + kBlockRaw_GS - 1) / kBlockRaw_GS);
    default:
      return 16 + static_cast<int64_t>(libdeflate_zlib_compress_bound(nullptr, static_cast<size_t>(n)));
  }
}

int32_t lCompWhole_GS(AP *ap, int32_t level, const unsigned char *raw, int32_t rawBytes, unsigned char *stream,
                      int32_t room) {
  TRACE_FRAME();
  Assert_SYS(level >= 0 && level <= 4);
  Assert_SYS(rawBytes >= 0 && room >= 0 && (raw != nullptr || rawBytes == 0) && stream != nullptr);
  if (room < 16) return -Corrupt(ap, "lCompWhole_GS", "NoOutputStream");
  const int32_t method = kMethods[level], zlibLevel = kZlibLevels[level];
  PutHeader(stream, method, zlibLevel);
  unsigned char *body = stream + 16;
  const int64_t bodyRoom = room - 16;
  int64_t made = -1;
  if (method == 0) {
    if (bodyRoom >= rawBytes) {
      if (rawBytes > 0) std::memcpy(body, raw, static_cast<size_t>(rawBytes));
      made = rawBytes;
    }
  } else if (method == 1) {
    made = BlockBody(raw, rawBytes, body, bodyRoom);
  } else {
    // The one-shot coder's levels run on zlib's scale, and its stream
    // header names the same compression class as zlib's at that level.
    libdeflate_compressor *coder = WholeCoder(zlibLevel);
    const auto n = static_cast<size_t>(rawBytes);
    size_t length = libdeflate_zlib_compress(coder, raw, n, body, static_cast<size_t>(bodyRoom));
    const size_t bound = libdeflate_zlib_compress_bound(coder, n);
    if (length == 0 && static_cast<size_t>(bodyRoom) < bound && bound <= 0x7FFFFFFF) {
      // The coder gives up when its room is short of its bound by a few
      // bytes even where the stream would fit: it codes aside, and the
      // stream is kept if it fits.
      MP *pool = hGethMP_AP(ap);
      auto *aside = static_cast<unsigned char *>(
          IAlloc_MP(pool, static_cast<int32_t>(bound), "lCompWhole_GS", __FILE__, __LINE__, 0));
      if (!aside) FatalError_SYS(0, "Unable to allocate memory for compression system.");
      length = libdeflate_zlib_compress(coder, raw, n, aside, bound);
      if (length > static_cast<size_t>(bodyRoom)) {
        length = 0;
      } else if (length > 0) {
        std::memcpy(body, aside, length);
      }
      Free_MP(pool, aside);
    }
    if (length > 0) made = static_cast<int64_t>(length);
  }
  if (made < 0) return -Corrupt(ap, "lCompWhole_GS", "NoOutputStream");
  return static_cast<int32_t>(16 + made);
}

int64_t xMostRawBytes_GS(const unsigned char *header, int64_t streamBytes) {
  if (!header || streamBytes < 16 || std::memcmp(header, kSignature, 8) != 0) return -1;
  const int64_t body = streamBytes - 16;
  switch (Get32(header + 8)) {
    case 0:  // stored
      return body;
    case 1:
      // Every block has its 8-byte header, the 4-byte tag of its coding and
      // a payload; no payload under 8 bytes codes a full block, so a block
      // of 20 bytes gives at most kBlockRaw_GS.
      return (body / 20 + 1) * kBlockRaw_GS;
    case 2:
      // Deflate's densest code gives 258 bytes for 2 bits.
      return body * 1032 + 258;
    default:
      return -1;
  }
}

int16_t sDeCompStreamInit_GS(GSCOMPSTREAM *r) {
  Assert_SYS(r != nullptr);
  r->started = 0;
  r->method = -1;
  r->zlibLevel = 0;
  return 0;
}

int16_t sDeCompStreamWork_GS(GSCOMPSTREAM *r, int16_t finish, int16_t *done) {
  Assert_SYS(r != nullptr && done != nullptr);
  *done = 0;
  if (!r->started) {
    if (r->inCount < 16) return Corrupt(r, "sDeCompStreamWork_GS", "InAvail");
    if (std::memcmp(r->in, kSignature, 8) != 0) return Corrupt(r, "sDeCompStreamWork_GS", "StreamSignature");
    int32_t method = Get32(r->in + 8);
    if (method < 0 || method > 2) return Corrupt(r, "sDeCompStreamWork_GS", "CompID");
    r->method = method;
    r->zlibLevel = Get32(r->in + 12);
    if (method == 2) {
      Hooks(r);
      int code = inflateInit_(&r->zs, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
      if (code != Z_OK) return ZlibFailed(r, "sDeCompStreamWork_GS", "DeCompression", code);
    } else if (method == 1) {
      r->blockLength = r->rawLength = -1;
      r->blockInFree = kBlockIn_GS;
      r->blockOutPending = 0;
      r->blockInCursor = r->blockIn;
      r->blockOutCursor = r->blockOut;
    }
    r->in += 16;
    r->inCount -= 16;
    r->started = 1;
  }
  if (r->method == 0) {
    MoveStored(r);
    // Input the output had no room for is still to come.
    *done = finish && r->inCount == 0 ? 1 : 0;
  } else if (r->method == 1) {
    if (DecodeWholeBlocks(r) != 0) return 1;
    for (;;) {
      TakeInput(r);
      GiveOutput(r);
      int32_t buffered = kBlockIn_GS - r->blockInFree;
      if (r->blockLength < 0 && buffered >= 8 && !ReadBlockHeader(r, r->blockIn))
        return Corrupt(r, "sDeCompStreamWork_GS", "DecompModule");
      if (r->blockLength < 0 || buffered < r->blockLength || r->blockOutPending > 0) break;
      if (sDeCompressBuff_GS(r->blockIn + 8, r->blockLength - 8, r->blockOut, r->rawLength) != 0)
        return Corrupt(r, "sDeCompStreamWork_GS", "DecompModule");
      int32_t rest = buffered - r->blockLength;
      std::memmove(r->blockIn, r->blockIn + r->blockLength, static_cast<size_t>(rest));
      r->blockInCursor = r->blockIn + rest;
      r->blockInFree = kBlockIn_GS - rest;
      r->blockOutCursor = r->blockOut;
      r->blockOutPending = r->rawLength;
      r->blockLength = r->rawLength = -1;
    }
    *done = finish == 1 && r->blockInFree == kBlockIn_GS && r->blockOutPending == 0 ? 1 : 0;
  } else {
    ToZlib(r);
    int code = inflate(&r->zs, finish ? Z_FINISH : Z_NO_FLUSH);
    FromZlib(r);
    // Z_BUF_ERROR says that no progress was possible (input used up before
    // the stream's end); the caller sees that nothing moved.
    if (code == Z_STREAM_END) {
      *done = 1;
    } else if (code != Z_OK && code != Z_BUF_ERROR) {
      return ZlibFailed(r, "sDeCompStreamWork_GS", "DeCompression", code);
    }
  }
  return 0;
}

int16_t sDeCompStreamEnd_GS(GSCOMPSTREAM *r) {
  Assert_SYS(r != nullptr);
  if (r->started && r->method == 2) {
    int code = inflateEnd(&r->zs);
    if (code != Z_OK) return ZlibFailed(r, "sDeCompStreamEnd_GS", "DeCompression", code);
  }
  r->started = 0;
  r->method = -1;
  r->zlibLevel = 0;
  return 0;
}

namespace {

// A zlib body inflated at one go into exactly rawBytes.
int16_t InflateWhole(AP *ap, const unsigned char *body, int32_t bodyBytes, unsigned char *out, int32_t rawBytes) {
  libdeflate_decompressor *inflater = libdeflate_alloc_decompressor();
  if (!inflater) FatalError_SYS(0, "Unable to allocate memory for compression system.");
  const libdeflate_result result =
      libdeflate_zlib_decompress(inflater, body, static_cast<size_t>(bodyBytes), out, static_cast<size_t>(rawBytes),
                                 nullptr);
  libdeflate_free_decompressor(inflater);
  switch (result) {
    case LIBDEFLATE_SUCCESS:
      return 0;
    case LIBDEFLATE_SHORT_OUTPUT:
    case LIBDEFLATE_INSUFFICIENT_SPACE:
      // A sound stream of another size than the caller's.
      return Corrupt(ap, "sDeCompWhole_GS", "DecompModule");
    default:
      return ZlibFailed(ap, "sDeCompWhole_GS", "DeCompression", Z_DATA_ERROR);
  }
}

// A stored or block body that lies whole in the stream, decoded straight
// into out without a stream record: true when it gave the rawBytes wanted.
// False on anything irregular, which the stream path then decodes again to
// report what it finds; bytes written to out by then do not count.
bool DecodeWholeBody(const unsigned char *stream, int32_t streamBytes, unsigned char *out, int32_t rawBytes) {
  if (streamBytes < 16 || std::memcmp(stream, kSignature, 8) != 0) return false;
  const unsigned char *in = stream + 16;
  int32_t inCount = streamBytes - 16;
  const int32_t method = Get32(stream + 8);
  if (method == 0) {
    if (inCount < rawBytes) return false;
    std::memcpy(out, in, static_cast<size_t>(rawBytes));
    return true;
  }
  if (method != 1) return false;
  int32_t made = 0;
  while (made < rawBytes) {
    if (inCount < 8) return false;
    const int32_t raw = Get32(in), length = Get32(in + 4);
    if (raw < 1 || raw > kBlockRaw_GS || length < 12 || length > kBlockIn_GS || length > inCount) return false;
    if (raw <= rawBytes - made) {
      if (sDeCompressBuff_GS(in + 8, length - 8, out + made, raw) != 0) return false;
      made += raw;
    } else {
      // The last block gives more than is wanted: it is decoded aside.
      unsigned char block[kBlockRaw_GS];
      if (sDeCompressBuff_GS(in + 8, length - 8, block, raw) != 0) return false;
      std::memcpy(out + made, block, static_cast<size_t>(rawBytes - made));
      made = rawBytes;
    }
    in += length;
    inCount -= length;
  }
  return true;
}

}  // namespace

int16_t sDeCompWhole_GS(AP *ap, const unsigned char *stream, int32_t streamBytes, unsigned char *out,
                        int32_t rawBytes) {
  TRACE_FRAME();
  Assert_SYS(stream != nullptr && out != nullptr && streamBytes >= 0 && rawBytes >= 1);
  if (streamBytes >= 16 && std::memcmp(stream, kSignature, 8) == 0 && Get32(stream + 8) == 2)
    return InflateWhole(ap, stream + 16, streamBytes - 16, out, rawBytes);
  if (DecodeWholeBody(stream, streamBytes, out, rawBytes)) return 0;
  // Irregular stored and block bodies, and headers that name no method,
  // take the stream path with both windows whole, which finds the fault.
  MP *pool = hGethMP_AP(ap);
  auto *r = static_cast<GSCOMPSTREAM *>(
      IAlloc_MP(pool, static_cast<int32_t>(sizeof(GSCOMPSTREAM)), "sDeCompWhole_GS", __FILE__, __LINE__, 0));
  if (!r) return 1;
  r->ap = ap;
  sDeCompStreamInit_GS(r);
  r->in = stream;
  r->inCount = streamBytes;
  r->out = out;
  r->outCount = rawBytes;
  int16_t status = 0;
  while (r->outCount > 0) {
    const int32_t inBefore = r->inCount, outBefore = r->outCount;
    int16_t done = 0;
    if (sDeCompStreamWork_GS(r, 1, &done) != 0) {
      status = 1;
      break;
    }
    if (r->outCount > 0 && (done || (r->inCount == inBefore && r->outCount == outBefore))) {
      // The body ended, or gives nothing more, short of rawBytes.
      status = Corrupt(ap, "sDeCompWhole_GS", "DecompModule");
      break;
    }
  }
  sDeCompStreamEnd_GS(r);
  Free_MP(pool, r);
  return status;
}
