// Conversions between UTF-8, UTF-16 and UTF-32, and the ASCII-only ones.
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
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
