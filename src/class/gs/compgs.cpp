#include "gs/compgs.h"

#include <zlib.h>

#include <cstring>

#include "gs/comp/zipgs.h"
#include "sys/sys.h"

namespace {

void Put32(unsigned char *p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

uint32_t Get32(const unsigned char *p) {
  return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// zlib's one-shot forms, allocating from the memory pool.
bool Deflate(const unsigned char *in, int32_t n, unsigned char *out, int32_t room, int32_t *made) {
  z_stream zs;
  ZlibHooks_GS(&zs, nullptr);
  if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK) return false;
  zs.next_in = const_cast<Bytef *>(in);
  zs.avail_in = static_cast<uInt>(n);
  zs.next_out = out;
  zs.avail_out = static_cast<uInt>(room);
  int code = deflate(&zs, Z_FINISH);
  *made = room - static_cast<int32_t>(zs.avail_out);
  deflateEnd(&zs);
  return code == Z_STREAM_END;
}

// True when the payload is one whole zlib stream of exactly expected bytes.
bool Inflate(const unsigned char *in, int32_t m, unsigned char *out, int32_t expected) {
  z_stream zs;
  ZlibHooks_GS(&zs, nullptr);
  if (inflateInit(&zs) != Z_OK) return false;
  unsigned char spare;
  zs.next_in = const_cast<Bytef *>(in);
  zs.avail_in = static_cast<uInt>(m);
  zs.next_out = expected > 0 ? out : &spare;
  zs.avail_out = static_cast<uInt>(expected);
  int code = inflate(&zs, Z_FINISH);
  bool whole = code == Z_STREAM_END && zs.avail_out == 0;
  inflateEnd(&zs);
  return whole;
}

inline uint32_t Hash(const unsigned char *p) {
  uint32_t v = ((((static_cast<uint32_t>(p[0]) << 4) ^ p[1]) << 4) ^ p[2]);
  return ((v * 40543u) >> 4) & 0xFFF;
}

}  // namespace

int32_t lCompressLZ_GS(const void *source, int32_t n, void *destination) {
  const auto *src = static_cast<const unsigned char *>(source);
  const unsigned char *p = src, *end = src + n;
  auto *dst = static_cast<unsigned char *>(destination);
  unsigned char *out = dst;
  const unsigned char *limit = dst + n;
  // Source offsets plus one; 0 is an empty slot.
  int32_t table[4096] = {};
  unsigned char *place = out;
  out += 2;
  uint32_t control = 0;
  int32_t items = 0;
  for (;;) {
    if (out > limit) return -1;
    int32_t pass = end - p >= 256 ? 16 : 1;
    for (int32_t k = 0; k < pass; ++k) {
      uint32_t bit = 0;
      if (end - p < 16) {
        if (p == end) goto finish;
        *out++ = *p++;
      } else {
        int32_t &slot = table[Hash(p)];
        int32_t at = static_cast<int32_t>(p - src);
        int32_t distance = slot ? at - (slot - 1) : 0;
        const unsigned char *q = src + (slot - 1);
        slot = at + 1;
        if (distance >= 1 && distance <= 4095 && q[0] == p[0] && q[1] == p[1] && q[2] == p[2]) {
          int32_t length = 3;
          while (length < 16 && q[length] == p[length]) ++length;
          *out++ = static_cast<unsigned char>(((distance >> 4) & 0xF0) | (length - 1));
          *out++ = static_cast<unsigned char>(distance & 0xFF);
          p += length;
          bit = 1;
        } else {
          *out++ = *p++;
        }
      }
      control = (control >> 1) | (bit << 15);
      if (++items == 16) {
        place[0] = static_cast<unsigned char>(control);
        place[1] = static_cast<unsigned char>(control >> 8);
        place = out;
        out += 2;
        control = 0;
        items = 0;
      }
    }
  }
finish:
  if (items == 0) {
    out = place;  // a control word with no item after it is dropped
  } else {
    control >>= 16 - items;
    place[0] = static_cast<unsigned char>(control);
    place[1] = static_cast<unsigned char>(control >> 8);
  }
  // The last pass may have crossed the limit after the check.
  if (out - dst > n) return -1;
  return static_cast<int32_t>(out - dst);
}

int16_t sDeCompressLZ_GS(const void *payload, int32_t m, void *destination, int32_t expected) {
  const auto *in = static_cast<const unsigned char *>(payload);
  auto *out = static_cast<unsigned char *>(destination);
  if (m < 0 || expected < 0) return 1;
  int32_t pos = 0, made = 0;
  while (pos < m) {
    if (m - pos < 2) return 1;
    uint32_t control = in[pos] | (static_cast<uint32_t>(in[pos + 1]) << 8);
    pos += 2;
    for (int32_t k = 0; k < 16 && pos < m; ++k, control >>= 1) {
      if ((control & 1) == 0) {
        if (made >= expected) return 1;
        out[made++] = in[pos++];
        continue;
      }
      if (m - pos < 2) return 1;
      int32_t b0 = in[pos], b1 = in[pos + 1];
      pos += 2;
      int32_t distance = ((b0 & 0xF0) << 4) | b1;
      int32_t length = (b0 & 0x0F) + 1;
      if (distance < 1 || distance > made || length > expected - made) return 1;
      // Byte by byte: a distance below the length repeats a pattern.
      unsigned char *to = out + made;
      const unsigned char *from = to - distance;
      for (int32_t i = 0; i < length; ++i) to[i] = from[i];
      made += length;
    }
  }
  return made == expected ? 0 : 1;
}

int32_t lCompressBuff_GS(uint32_t method, const void *source, int32_t n, void *destination) {
  auto *dst = static_cast<unsigned char *>(destination);
  Assert_SYS(method == 0 || method == kTagZlib_GS);
  Assert_SYS(n >= 0);
  int32_t payload = -1;
  if (method == 0) {
    Put32(dst, kTagLZ_GS);
    payload = lCompressLZ_GS(source, n, dst + 4);
  } else {
    Put32(dst, kTagZlib_GS);
    int32_t made = 0;
    if (n <= 0x3FFFFFFF && Deflate(static_cast<const unsigned char *>(source), n, dst + 4, 2 * n, &made))
      payload = made;
  }
  if (payload < 0) {
    Put32(dst, kTagStored_GS);
    if (n > 0) std::memcpy(dst + 4, source, static_cast<size_t>(n));
    payload = n;
  }
  return 4 + payload;
}

int16_t sDeCompressBuff_GS(const void *coded, int32_t length, void *destination, int32_t expected) {
  const auto *in = static_cast<const unsigned char *>(coded);
  if (length < 4 || expected < 0) return 1;
  uint32_t tag = Get32(in);
  const unsigned char *payload = in + 4;
  int32_t m = length - 4;
  switch (tag) {
    case kTagZlib_GS: {
      return Inflate(payload, m, static_cast<unsigned char *>(destination), expected) ? 0 : 1;
    }
    case kTagStored_GS:
      if (m != expected) return 1;
      if (m > 0) std::memcpy(destination, payload, static_cast<size_t>(m));
      return 0;
    case kTagLZ_GS:
      return sDeCompressLZ_GS(payload, m, destination, expected);
    default:
      return 1;
  }
}

void ReduceDoubleBits_GS(double *values, int32_t count, int32_t bits) {
  Assert_SYS(count >= 0 && bits >= 1);
  Assert_SYS(values != nullptr || count == 0);
  if (count == 0 || bits >= 52) return;
  for (int32_t i = 0; i < count; ++i) {
    if (values[i] == -1.0e32) continue;
    uint64_t word;
    std::memcpy(&word, &values[i], sizeof word);
    uint32_t hi = static_cast<uint32_t>(word >> 32), lo = static_cast<uint32_t>(word);
    if (bits >= 21) {
      uint32_t mask = ~0u << (52 - bits), half = 1u << (51 - bits);
      uint32_t kept = lo & mask;
      if (kept != lo) kept += half;
      lo = kept;
    } else if (bits == 20) {
      if (lo != 0) lo = 0x80000000u;
    } else {
      lo = 0;
      uint32_t mask = ~0u << (20 - bits), half = 1u << (19 - bits);
      uint32_t kept = hi & mask;
      if (kept != hi) kept += half;
      hi = kept;
    }
    word = (static_cast<uint64_t>(hi) << 32) | lo;
    std::memcpy(&values[i], &word, sizeof word);
  }
}
