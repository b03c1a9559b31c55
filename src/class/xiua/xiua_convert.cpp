// Conversions between UTF-8, UTF-16 and UTF-32, and the ASCII-only ones.
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "xiua/xiua_local.h"

namespace {

// Bytes of the UTF-8 form of a value.  Values beyond U+10FFFF (possible in
// UTF-32 sources) keep the four-byte pattern.
int32_t EncodedLength(uint32_t value) {
  return value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
}

void Encode(unsigned char *out, uint32_t value, int32_t bytes) {
  switch (bytes) {
    case 1: out[0] = static_cast<unsigned char>(value); break;
    case 2:
      out[0] = static_cast<unsigned char>(0xC0 | (value >> 6));
      out[1] = static_cast<unsigned char>(0x80 | (value & 0x3F));
      break;
    case 3:
      out[0] = static_cast<unsigned char>(0xE0 | (value >> 12));
      out[1] = static_cast<unsigned char>(0x80 | ((value >> 6) & 0x3F));
      out[2] = static_cast<unsigned char>(0x80 | (value & 0x3F));
      break;
    default:
      out[0] = static_cast<unsigned char>(0xF0 | ((value >> 18) & 0x07));
      out[1] = static_cast<unsigned char>(0x80 | ((value >> 12) & 0x3F));
      out[2] = static_cast<unsigned char>(0x80 | ((value >> 6) & 0x3F));
      out[3] = static_cast<unsigned char>(0x80 | (value & 0x3F));
      break;
  }
}

#if defined(__SSE2__) && defined(__x86_64__)
// Byte shuffles that pack eight units below U+0800, held as their UTF-8
// forms in 16-bit lanes (the first byte low), into their bytes: for each
// mask of the units that take two bytes, the lane byte of every output byte.
struct PackTableXIUA {
  alignas(16) unsigned char index[256][16];
};
constexpr PackTableXIUA MakePackTable() {
  PackTableXIUA table{};
  for (int mask = 0; mask < 256; ++mask) {
    int at = 0;
    for (int k = 0; k < 8; ++k) {
      table.index[mask][at++] = static_cast<unsigned char>(2 * k);
      if (mask & (1 << k)) table.index[mask][at++] = static_cast<unsigned char>(2 * k + 1);
    }
    // The rest of the 16 bytes stored is written over by what follows.
    while (at < 16) table.index[mask][at++] = 0x80;
  }
  return table;
}
constexpr PackTableXIUA kPackTable = MakePackTable();

// The UTF-8 bytes of eight units below U+0800 at out, 16 bytes stored;
// returns how many of them count.  Latin texts mix one- and two-byte
// characters at random, which a branch per unit would mispredict.
__attribute__((target("ssse3,popcnt"))) int32_t PackSmallSsse3(unsigned char *out, const char16_t *source) {
  const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source));
  const __m128i lead = _mm_or_si128(_mm_srli_epi16(units, 6), _mm_set1_epi16(0xC0));
  const __m128i trail = _mm_slli_epi16(_mm_or_si128(_mm_and_si128(units, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80)), 8);
  const __m128i ascii = _mm_cmpeq_epi16(_mm_subs_epu16(units, _mm_set1_epi16(0x7F)), _mm_setzero_si128());
  const __m128i forms = _mm_or_si128(_mm_and_si128(ascii, units), _mm_andnot_si128(ascii, _mm_or_si128(lead, trail)));
  const auto two = static_cast<uint32_t>(~_mm_movemask_epi8(_mm_packs_epi16(ascii, ascii))) & 0xFFu;
  const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i *>(kPackTable.index[two]));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_shuffle_epi8(forms, shuffle));
  return 8 + __builtin_popcount(two);
}

const bool g_packSsse3 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
}();
#endif

// Eight units at a time while eight remain and 24 bytes of room do: the
// groups that are all ASCII, all of two bytes or fewer, or all of three
// bytes outside the surrogates are written here, and so is the ASCII before
// the first other unit of a group.  Returns where it stopped.
int64_t WriteUTF8Wide(unsigned char *out, int32_t size, const char16_t *source, int64_t limit, int64_t i,
                      int32_t &written) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (i + 8 <= limit && written + 24 <= size) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + i));
    // "unit <= bound", unsigned: the saturating subtraction leaves zero.
    const int ascii = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(units, _mm_set1_epi16(0x7F)), zero));
    if (ascii == 0xFFFF) {
      _mm_storel_epi64(reinterpret_cast<__m128i *>(out + written), _mm_packus_epi16(units, units));
      i += 8;
      written += 8;
      continue;
    }
    const int small = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(units, _mm_set1_epi16(0x7FF)), zero));
    if (small == 0xFFFF) {
#if defined(__x86_64__)
      if (g_packSsse3) {
        written += PackSmallSsse3(out + written, source + i);
        i += 8;
        continue;
      }
#endif
      for (int k = 0; k < 8; ++k) {
        const uint32_t value = source[i + k];
        if (value < 0x80) {
          out[written++] = static_cast<unsigned char>(value);
        } else {
          out[written] = static_cast<unsigned char>(0xC0 | (value >> 6));
          out[written + 1] = static_cast<unsigned char>(0x80 | (value & 0x3F));
          written += 2;
        }
      }
      i += 8;
      continue;
    }
    const __m128i surrogate =
        _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xF800))),
                        _mm_set1_epi16(static_cast<short>(0xD800)));
    if ((small | _mm_movemask_epi8(surrogate)) == 0) {
      // Three bytes each, placed with (little-endian) four-byte stores that
      // the next one overwrites; the last is placed byte by byte to stay
      // within 24.
      for (int k = 0; k < 8; ++k) {
        const uint32_t value = source[i + k];
        const uint32_t bytes = (0xE0 | (value >> 12)) | ((0x80 | ((value >> 6) & 0x3F)) << 8) |
                               ((0x80 | (value & 0x3F)) << 16);
        if (k < 7) std::memcpy(out + written, &bytes, 4);
        else Encode(out + written, value, 3);
        written += 3;
      }
      i += 8;
      continue;
    }
    // The ASCII before the first other unit (all eight bytes are stored,
    // the room is there), then that unit when it is no surrogate.
    const int lead = __builtin_ctz(static_cast<unsigned>(~ascii)) >> 1;
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + written), _mm_packus_epi16(units, units));
    i += lead;
    written += lead;
    const uint32_t value = source[i];
    if (value < 0x800) {
      Encode(out + written, value, 2);
      written += 2;
    } else if (value < 0xD800 || value > 0xDFFF) {
      Encode(out + written, value, 3);
      written += 3;
    } else {
      break;
    }
    ++i;
  }
#else
  (void)out, (void)size, (void)source, (void)limit, (void)written;
#endif
  return i;
}

// Writes UTF-8 from 16-bit or 32-bit units.  A negative length reads up to
// the terminator, and never more than perByte x size units.  Returns the
// bytes written and sets status.
template <typename Unit, bool Pairs>
int32_t WriteUTF8(char *destination, int32_t size, const Unit *source, int32_t length,
                  int64_t perByte, int32_t &status) {
  status = kOk_XIUA;
  if (size < 0 || !destination) size = 0;
  auto *out = reinterpret_cast<unsigned char *>(destination);
  const int64_t limit = !source ? 0 : length >= 0 ? int64_t{length} : perByte * size;
  int32_t written = 0;
  int64_t i = 0;
  // A full destination is checked before the end of a terminated source, so
  // that a size of 0 reports 15 rather than a complete text.
  while (length < 0 ? source != nullptr : i < limit) {
    // ASCII eight units at a time when the source has a known length and
    // the destination has room.
    // Characters below U+0800 and those of three bytes outside the
    // surrogates are written here too; anything else goes the general way.
    if (length >= 0) {
      if constexpr (sizeof(Unit) == 2) {
        i = WriteUTF8Wide(out, size, reinterpret_cast<const char16_t *>(source), limit, i, written);
      }
      while (i + 8 <= limit && written + 24 <= size) {
        uint32_t any = 0;
        for (int k = 0; k < 8; ++k) any |= static_cast<uint32_t>(source[i + k]);
        if (any < 0x80) {
          for (int k = 0; k < 8; ++k) out[written + k] = static_cast<unsigned char>(source[i + k]);
          i += 8;
          written += 8;
          continue;
        }
        const auto value = static_cast<uint32_t>(source[i]);
        if (value < 0x80) {
          out[written++] = static_cast<unsigned char>(value);
        } else if (value < 0x800) {
          Encode(out + written, value, 2);
          written += 2;
        } else if (value <= 0xFFFF && (value < 0xD800 || value > 0xDFFF)) {
          Encode(out + written, value, 3);
          written += 3;
        } else {
          break;
        }
        ++i;
      }
      if (i >= limit) break;
    }
    if (written >= size) {
      status = kTooSmall_XIUA;
      break;
    }
    if (i >= limit) break;
    uint32_t value = static_cast<uint32_t>(source[i]);
    if (value < 0x80) {
      if (value == 0 && length < 0) break;
      out[written++] = static_cast<unsigned char>(value);
      ++i;
      continue;
    }
    ++i;
    // A high surrogate and a low one that follows within the source form one
    // character.  With a terminated source the unit read is at worst the
    // terminator, since the high surrogate was not.
    if (Pairs && value >= 0xD800 && value <= 0xDBFF && i < limit) {
      uint32_t low = static_cast<uint32_t>(source[i]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    int32_t bytes = EncodedLength(value);
    if (bytes > size - written) {
      status = kTooSmall_XIUA;
      break;
    }
    Encode(out + written, value, bytes);
    written += bytes;
  }
  if (status <= 0) {
    if (written < size) {
      out[written] = 0;
    } else {
      status = kNoTerminator_XIUA;
    }
  }
  return written;
}

// Eight bytes widened into eight units.
template <typename Unit>
inline void WidenEight(Unit *out, const unsigned char *in) {
  for (int k = 0; k < 8; ++k) out[k] = static_cast<Unit>(in[k]);
}
#if defined(__SSE2__)
template <>
inline void WidenEight<char16_t>(char16_t *out, const unsigned char *in) {
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
}
#endif

#if defined(__SSE2__) && defined(__x86_64__)
__attribute__((target("avx2"))) int64_t WidenAsciiAvx2(char16_t *out, const unsigned char *in, int64_t n) {
  int64_t i = 0;
  // 64 bytes a step: one test of both halves, then each 16 bytes widened
  // straight from memory.
  for (; i + 64 <= n; i += 64) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i + 32));
    if (_mm256_movemask_epi8(_mm256_or_si256(low, high)) != 0) break;
    auto *to = reinterpret_cast<__m256i *>(out + i);
    for (int k = 0; k < 4; ++k)
      _mm256_storeu_si256(to + k, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i + 16 * k))));
  }
  return i;
}

// The first count (at most 64) of the bytes widened through masked loads
// and stores, which touch nothing beyond them.
__attribute__((target("avx512f,avx512bw,avx512vl"))) inline void WidenMasked(char16_t *out, const unsigned char *in,
                                                                              int64_t count) {
  const uint64_t mask = count >= 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
  const auto low = static_cast<__mmask32>(mask), high = static_cast<__mmask32>(mask >> 32);
  _mm512_mask_storeu_epi16(out, low, _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(low, in)));
  if (high) _mm512_mask_storeu_epi16(out + 32, high, _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(high, in + 32)));
}

// 64 bytes a step into two 64-byte stores; the block with the first other
// byte up to that byte, and the last part of the n bytes, through masked
// loads and stores.
__attribute__((target("avx512f,avx512bw,avx512vl"))) int64_t WidenAsciiAvx512(char16_t *out,
                                                                               const unsigned char *in, int64_t n) {
  int64_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const uint64_t other = _mm512_movepi8_mask(_mm512_loadu_si512(in + i));
    if (other != 0) {
      const auto ascii = static_cast<int64_t>(__builtin_ctzll(other));
      WidenMasked(out + i, in + i, ascii);
      return i + ascii;
    }
    _mm512_storeu_si512(out + i, _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i))));
    _mm512_storeu_si512(out + i + 32,
                        _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i + 32))));
  }
  if (i < n) {
    const uint64_t other = _mm512_movepi8_mask(_mm512_maskz_loadu_epi8((uint64_t{1} << (n - i)) - 1, in + i));
    const int64_t ascii = other != 0 ? static_cast<int64_t>(__builtin_ctzll(other)) : n - i;
    WidenMasked(out + i, in + i, ascii);
    i += ascii;
  }
  return i;
}

// The widest kernel the processor runs well: 512-bit stores only where the
// processor also has the later AVX-512 extensions (VBMI2), whose cores do
// not slow their clock for them.
enum class WideKernel { kSse2, kAvx2, kAvx512 };
const WideKernel g_wideKernel = [] {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
      __builtin_cpu_supports("avx512vbmi2"))
    return WideKernel::kAvx512;
  if (__builtin_cpu_supports("avx2")) return WideKernel::kAvx2;
  return WideKernel::kSse2;
}();
#endif

// Widens the ASCII bytes of in, in blocks of 16 (32 where the processor
// can), up to the first block with another byte or the last whole block of
// the n bytes; with AVX-512, every byte up to the first other one.  The
// count widened.
int64_t WidenAscii(char16_t *out, const unsigned char *in, int64_t n) {
  int64_t i = 0;
#if defined(__SSE2__)
#if defined(__x86_64__)
  if (g_wideKernel == WideKernel::kAvx512) return WidenAsciiAvx512(out, in, n);
  if (g_wideKernel == WideKernel::kAvx2) i = WidenAsciiAvx2(out, in, n);
#endif
  for (; i + 16 <= n; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
    if (_mm_movemask_epi8(bytes) != 0) break;
    auto *to = reinterpret_cast<__m128i *>(out + i);
    _mm_storeu_si128(to, _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
    _mm_storeu_si128(to + 1, _mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
  }
#else
  (void)out, (void)in, (void)n;
#endif
  return i;
}

struct ReadResult {
  int32_t characters;
  int32_t units;
};

// Reads UTF-8 into 16-bit (with surrogate pairs) or 32-bit units.  Only
// well-formed sequences are accepted: no overlong forms, no surrogates, nothing
// above U+10FFFF.  A negative length reads up to the terminator, never more
// than bytesPerUnit x size bytes; a zero byte then ends the text whatever the
// character limit.
template <typename Unit, bool Pairs>
ReadResult ReadUTF8(Unit *destination, int32_t size, const char *source, int32_t limit, int32_t length,
                    int64_t bytesPerUnit, int32_t &status) {
  status = kOk_XIUA;
  if (size < 0 || !destination) size = 0;
  const auto *in = reinterpret_cast<const unsigned char *>(source);
  const int64_t end = !source ? 0 : length >= 0 ? int64_t{length} : bytesPerUnit * size;
  ReadResult r{0, 0};
  int64_t pos = 0;
  if constexpr (sizeof(Unit) == 2) {
    // The ASCII that a text with a known length starts with, in wide blocks
    // as far as the room and the character limit allow: most texts are all
    // ASCII and end here.
    if (length >= 0) {
      int64_t most = std::min<int64_t>(end, size);
      if (limit > 0) most = std::min<int64_t>(most, limit);
      pos = WidenAscii(destination, in, most);
      r.units = r.characters = static_cast<int32_t>(pos);
    }
  }
  while (length < 0 ? source != nullptr : pos < end) {
    // ASCII eight bytes at a time, when the source has a known length (a
    // terminated one may end inside the eight), the destination has room
    // and the character limit is not reached within them.
    // Without a character limit, well-formed characters of one to three
    // bytes are read here too; anything else goes the general way below.
    if (length >= 0) {
      while (pos + 8 <= end && r.units + 8 <= size && (limit <= 0 || r.characters + 8 <= limit)) {
        uint64_t word;
        std::memcpy(&word, in + pos, 8);
        if ((word & 0x8080808080808080ull) == 0) {
          if constexpr (sizeof(Unit) == 2) {
            // ASCII in wide blocks, as far as the source, the room and the
            // character limit allow.
            int64_t most = std::min<int64_t>(end - pos, size - r.units);
            if (limit > 0) most = std::min<int64_t>(most, limit - r.characters);
            const auto done = static_cast<int32_t>(WidenAscii(destination + r.units, in + pos, most));
            if (done > 0) {
              pos += done;
              r.units += done;
              r.characters += done;
              continue;
            }
          }
          WidenEight(destination + r.units, in + pos);
          pos += 8;
          r.units += 8;
          r.characters += 8;
          continue;
        }
        if (limit > 0) break;
        // The ASCII bytes before the first other one, then that character.
        const int ascii = __builtin_ctzll(word & 0x8080808080808080ull) >> 3;
        for (int k = 0; k < ascii; ++k) destination[r.units + k] = static_cast<Unit>(in[pos + k]);
        pos += ascii;
        r.units += ascii;
        r.characters += ascii;
        if (pos + 3 > end) break;
        const uint32_t lead = in[pos];
        const uint32_t next = in[pos + 1];
        if (lead >= 0xC2 && lead <= 0xDF && (next & 0xC0) == 0x80) {
          destination[r.units++] = static_cast<Unit>(((lead & 0x1F) << 6) | (next & 0x3F));
          pos += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF && (in[pos + 2] & 0xC0) == 0x80 &&
                   next >= (lead == 0xE0 ? 0xA0u : 0x80u) && next <= (lead == 0xED ? 0x9Fu : 0xBFu)) {
          destination[r.units++] =
              static_cast<Unit>(((lead & 0x0F) << 12) | ((next & 0x3F) << 6) | (in[pos + 2] & 0x3F));
          pos += 3;
        } else {
          break;
        }
        ++r.characters;
      }
      if (limit > 0 && r.characters >= limit) break;
      if (pos >= end) break;
    }
    if (r.units >= size) {
      status = kTooSmall_XIUA;
      break;
    }
    if (pos >= end) break;
    uint32_t lead = in[pos];
    uint32_t value;
    if (lead < 0x80) {
      if (lead == 0 && length < 0) break;
      value = lead;
      ++pos;
    } else {
      int32_t bytes = kUTF8Lead_XIUA[lead];
      if (bytes < 2 || lead < 0xC2) {
        status = kIllegalSequence_XIUA;
        break;
      }
      value = lead & (0x7Fu >> bytes);
      for (int32_t k = 1; k < bytes; ++k) {
        if (pos + k >= end) {
          status = kTooSmall_XIUA;
          break;
        }
        uint32_t next = in[pos + k];
        uint32_t low = 0x80, high = 0xBF;
        if (k == 1) {
          if (lead == 0xE0) low = 0xA0;        // overlong
          else if (lead == 0xED) high = 0x9F;  // surrogates
          else if (lead == 0xF0) low = 0x90;   // overlong
          else if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
        }
        if (next < low || next > high) {
          status = kIllegalSequence_XIUA;
          break;
        }
        value = (value << 6) | (next & 0x3F);
      }
      if (status != kOk_XIUA) break;
      pos += bytes;
    }
    if (Pairs && value > 0xFFFF) {
      if (size - r.units < 2) {
        status = kTooSmall_XIUA;
        break;
      }
      value -= 0x10000;
      destination[r.units++] = static_cast<Unit>(0xD800 + (value >> 10));
      destination[r.units++] = static_cast<Unit>(0xDC00 + (value & 0x3FF));
    } else {
      destination[r.units++] = static_cast<Unit>(value);
    }
    ++r.characters;
    if (limit > 0 && r.characters >= limit) break;
  }
  if (status <= 0) {
    if (r.units < size) {
      destination[r.units] = 0;
    } else {
      status = kNoTerminator_XIUA;
    }
  }
  return r;
}

}  // namespace

int32_t lUTF8toUTF16UnitsXIUA(char16_t *destination, int32_t size, const char *source, int32_t length,
                              int32_t *units) {
  int32_t &status = StatusXIUA();
  ReadResult r = ReadUTF8<char16_t, true>(destination, size, source, -1, length, 3, status);
  if (units) *units = r.units;
  return status > 0 ? 0 : r.characters;
}

extern "C" {

int32_t xiua_UTF16toUTF8(char *destination, int32_t size, const char16_t *source, int32_t length) {
  int32_t &status = StatusXIUA();
  int32_t written = WriteUTF8<char16_t, true>(destination, size, source, length, 3, status);
  return status > 0 ? 0 : written;
}

int32_t xiua_UTF32toUTF8(char *destination, int32_t size, const char32_t *source, int32_t length) {
  int32_t &status = StatusXIUA();
  return WriteUTF8<char32_t, false>(destination, size, source, length, 2, status);
}

int32_t xiua_UTF8toUTF16(char16_t *destination, int32_t size, const char *source, int32_t length) {
  return xiua_UTF8toUTF16Ex(destination, size, source, -1, length);
}

int32_t xiua_UTF8toUTF16Ex(char16_t *destination, int32_t size, const char *source, int32_t limit,
                           int32_t length) {
  int32_t &status = StatusXIUA();
  ReadResult r = ReadUTF8<char16_t, true>(destination, size, source, limit, length, 3, status);
  return status > 0 ? 0 : r.characters;
}

int32_t xiua_UTF8toUTF32(char32_t *destination, int32_t size, const char *source, int32_t length) {
  return xiua_UTF8toUTF32Ex(destination, size, source, -1, length);
}

int32_t xiua_UTF8toUTF32Ex(char32_t *destination, int32_t size, const char *source, int32_t limit,
                           int32_t length) {
  int32_t &status = StatusXIUA();
  return ReadUTF8<char32_t, false>(destination, size, source, limit, length, 4, status).characters;
}

// ---------------------------------------------------------------- ASCII only
int32_t xiux_strToUChars(char16_t *destination, const char *source) {
  int32_t n = 0;
  for (; source[n]; ++n) {
    auto byte = static_cast<unsigned char>(source[n]);
    destination[n] = byte < 0x80 ? char16_t(byte) : u' ';
  }
  destination[n] = 0;
  return n;
}

int32_t xiux_strToNUChars(char16_t *destination, const char *source, int32_t n) {
  if (n < 1) return 0;
  int32_t i = 0;
  for (; i < n - 1 && source[i]; ++i) {
    auto byte = static_cast<unsigned char>(source[i]);
    destination[i] = byte < 0x80 ? char16_t(byte) : u' ';
  }
  destination[i] = 0;
  return source[i] ? n : i;
}

int32_t xiux_UCharsToNstr(char *destination, const char16_t *source, int32_t n) {
  if (n < 1) return 0;
  int32_t i = 0;
  for (; i < n - 1 && source[i]; ++i) destination[i] = source[i] < 0x80 ? static_cast<char>(source[i]) : ' ';
  destination[i] = 0;
  return source[i] ? n : i;
}

}  // extern "C"
