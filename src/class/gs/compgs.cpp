#include "gs/compgs.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Little-endian loads of unaligned source bytes: the hash and the match
// extension see bytes in memory order whatever the machine.
inline uint32_t Load32(const unsigned char *p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

[[maybe_unused]] inline uint64_t Load64(const unsigned char *p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

inline void Copy8(unsigned char *to, const unsigned char *from) { std::memcpy(to, from, 8); }
inline void Copy16(unsigned char *to, const unsigned char *from) { std::memcpy(to, from, 16); }

// For a repeat of distance d < 8 from `from` = to - d: where, from `from`,
// the bytes for to + 4 (4 of them) and to + 8 (8) can be read once the
// bytes before them are written, a whole number of distances back.
constexpr int32_t kRepeat4[8] = {0, 1, 2, 1, 4, 4, 4, 4};
constexpr int32_t kRepeat8[8] = {0, 1, 2, 2, 4, 3, 2, 1};

constexpr uint32_t kMaxDistance = 4095;
[[maybe_unused]] constexpr int32_t kMaxLength = 16;

// Slot of the three bytes at p, b0 first: the 12 bits of
// ((b0 << 8) ^ (b1 << 4) ^ b2) * 40543 from bit 4 on.  They lie in the low
// 16 bits of the product, so that the hash runs in 16-bit lanes.
inline uint16_t Slot3(uint16_t b0, uint16_t b1, uint16_t b2) {
  const auto v = static_cast<uint16_t>((b0 << 8) ^ (b1 << 4) ^ b2);
  return static_cast<uint16_t>(static_cast<uint16_t>(v * 40543u) >> 4) & 0xFFF;
}

// The slots of a stretch of positions are computed ahead, many at once,
// since they depend on the source alone; a match skips some of them.
constexpr int32_t kSlotsAhead = 2048;

// A table slot holds a position plus this offset, so that an empty slot (0)
// gives a distance beyond the window and is refused with the far ones.
constexpr uint32_t kSlotBias = kMaxDistance + 1;

// Length of the match between q and p (q before p, both with 16 readable
// bytes), up to 16.  Lengths scatter round 8, where a branch on the first
// eight bytes would often be mispredicted: with SSE2 (the x86-64 baseline)
// the 16 bytes are compared at once, the first unequal byte is the lowest
// clear bit of the mask, and bit 16, set in the inverted mask, stops a full
// match at 16.  Elsewhere the first differing byte of two 8-byte words
// is found from the trailing zeros of their difference.
inline int32_t MatchLength(const unsigned char *q, const unsigned char *p) {
#if defined(__SSE2__)
  __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
  __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  uint32_t equal = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)));
  return __builtin_ctz(equal ^ 0x1FFFFu);
#else
  uint64_t diff = Load64(q) ^ Load64(p);
  if (diff) return std::countr_zero(diff) >> 3;
  diff = Load64(q + 8) ^ Load64(p + 8);
  if (diff) return 8 + (std::countr_zero(diff) >> 3);
  return kMaxLength;
#endif
}

}  // namespace

// The output is coded in passes: while 256 source bytes remain, a pass is
// one whole group of 16 items, written without a bound check per item (16
// items take at most 256 source bytes and 34 output bytes); then one item
// per pass.  The output cursor is held to the source's length only before
// each pass, so a payload may end up to two bytes beyond it.
int32_t lCompressLZ_GS(const void *source, int32_t n, void *destination) {
  if (n < 0) return -1;
  const auto *src = static_cast<const unsigned char *>(source);
  auto *dst = static_cast<unsigned char *>(destination);
  unsigned char *place = dst, *out = dst + 2;
  uint32_t table[4096] = {};
  int32_t p = 0;

  // The slots of positions ahead from `ahead`, up to the last position with
  // three source bytes.
  uint16_t slots[kSlotsAhead];
  int32_t ahead = 0, aheadEnd = 0;
  auto lookAhead = [&](int32_t from) {
    const int32_t to = std::min(from + kSlotsAhead, n - 2);
    for (int32_t q = from; q < to; ++q) slots[q - from] = Slot3(src[q], src[q + 1], src[q + 2]);
    ahead = from;
    aheadEnd = to;
  };

  // One item at p (at least 16 source bytes left, its slot computed ahead)
  // written at o: returns its control bit and moves p and o on.
  auto item = [&](unsigned char *&o) -> uint32_t {
    const uint32_t word = Load32(src + p);
    uint32_t &slot = table[slots[p - ahead]];
    const uint32_t distance = static_cast<uint32_t>(p) + kSlotBias - slot;
    slot = static_cast<uint32_t>(p) + kSlotBias;
    // Empty and far slots are common and come at random: rather than branch
    // on the window, such a slot is compared with p itself (distance 0), and
    // one well-predicted branch takes both tests.
    const uint32_t back = distance & (0u - static_cast<uint32_t>(distance - 1 < kMaxDistance));
    if ((((Load32(src + p - back) ^ word) & 0xFFFFFF) | static_cast<uint32_t>(back == 0)) == 0) {
      const int32_t length = MatchLength(src + p - back, src + p);
      o[0] = static_cast<unsigned char>(((back >> 4) & 0xF0) | static_cast<uint32_t>(length - 1));
      o[1] = static_cast<unsigned char>(back);
      o += 2;
      p += length;
      return 1;
    }
    *o++ = src[p++];
    return 0;
  };

  // Groups of 16 items while 256 source bytes remain.
  unsigned char spill[32];
  while (n - p >= 256) {
    if (out - dst > n) return -1;
    if (p + 256 > aheadEnd) lookAhead(p);
    // Near the limit the group goes to the side first, so that nothing is
    // written beyond the longest payload that may come back.
    const bool near = out - dst > n - 30;
    unsigned char *o = near ? spill : out;
    uint32_t control = 0;
    for (int k = 0; k < 16; ++k) control |= item(o) << k;
    if (near) {
      const auto made = static_cast<int32_t>(o - spill);
      if (out - dst + made > n + 2) return -1;
      std::memcpy(out, spill, static_cast<size_t>(made));
      o = out + made;
    }
    place[0] = static_cast<unsigned char>(control);
    place[1] = static_cast<unsigned char>(control >> 8);
    place = o;
    out = o + 2;
  }

  // The rest one item per pass; the last 15 bytes are literals.
  uint32_t control = 0;
  int items = 0;
  while (p < n) {
    if (out - dst > n) return -1;
    if (n - p < 16) {
      *out++ = src[p++];
    } else {
      if (p >= aheadEnd) lookAhead(p);
      control |= item(out) << items;
    }
    if (++items == 16) {
      place[0] = static_cast<unsigned char>(control);
      place[1] = static_cast<unsigned char>(control >> 8);
      place = out;
      out += 2;
      control = 0;
      items = 0;
    }
  }
  if (items == 0) {
    out = place;  // no item follows the open place
  } else {
    place[0] = static_cast<unsigned char>(control);
    place[1] = static_cast<unsigned char>(control >> 8);
  }
  const auto m = static_cast<int32_t>(out - dst);
  // A last group of 16 that used the source up is not followed by a check
  // of the limit; a payload that grew further than two bytes is refused.
  return m > n + 2 ? -1 : m;
}

int16_t sDeCompressLZ_GS(const void *payload, int32_t m, void *destination, int32_t expected) {
  const auto *in = static_cast<const unsigned char *>(payload);
  auto *out = static_cast<unsigned char *>(destination);
  if (m < 0 || expected < 0) return 1;
  // Groups that lie whole within the payload and whose output fits, which
  // all but the last few do, go first; the rest are checked item by item.
  const unsigned char *ip = in;
  unsigned char *to = out;
  if (m >= 50 && expected >= 272) {
    // The last places a group may start at and still be taken whole.
    const unsigned char *const ipLast = in + (m - 50);
    unsigned char *const toLast = out + (expected - 272);
    while (ip <= ipLast && to <= toLast) {
      // A whole group fits on both sides: its at most 32 payload bytes are
      // there, with 16 more to read wide, and its output has room: every
      // item writes at most 16 bytes where it starts, and the literals after
      // the last copy item write 16 more.  Only the distances need checking.
      //
      // The copy items are visited by their control bits; where an item's
      // bytes lie follows from the bits alone (a literal takes one byte, a
      // copy item two), so only the output position waits on the previous
      // item.  Each step copies the run of literals before a copy item (16
      // bytes whatever the run, which may be empty), then the copy item.
      // `skew` is the group's start moved on by one for every copy item
      // done, so that item k lies at skew + k.
      uint32_t copies = ip[0] | (static_cast<uint32_t>(ip[1]) << 8);
      const unsigned char *skew = ip + 2, *literals = skew;
      while (copies) {
        const unsigned char *item = skew + std::countr_zero(copies);
        copies &= copies - 1;
        Copy16(to, literals);
        to += item - literals;
        uint32_t b0 = item[0], b1 = item[1];
        uint32_t distance = ((b0 & 0xF0) << 4) | b1;
        // Distance 0 wraps round and fails too.
        if (distance - 1 >= static_cast<uint32_t>(to - out)) return 1;
        const unsigned char *from = to - distance;
        if (distance >= 8) {
          // From 8 to 15 the second half reads bytes the first half has
          // just written, as a byte-by-byte repeat would.
          Copy8(to, from);
          Copy8(to + 8, from + 8);
        } else {
          // A pattern shorter than 8 bytes: 4 bytes one at a time, then
          // 4 and 8 bytes from where the pattern has already been written
          // (a multiple of the distance back).
          to[0] = from[0];
          to[1] = from[1];
          to[2] = from[2];
          to[3] = from[3];
          std::memcpy(to + 4, from + kRepeat4[distance], 4);
          Copy8(to + 8, from + kRepeat8[distance]);
        }
        to += (b0 & 0x0F) + 1;
        literals = item + 2;
        ++skew;
      }
      Copy16(to, literals);
      to += skew + 16 - literals;
      ip = skew + 16;
    }
  }
  int32_t pos = static_cast<int32_t>(ip - in), made = static_cast<int32_t>(to - out);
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
      unsigned char *dst = out + made;
      const unsigned char *from = dst - distance;
      for (int32_t i = 0; i < length; ++i) dst[i] = from[i];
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
