// UTF-8 character operations: stepping, counting, validating, repairing,
// searching and tokenizing whole characters rather than bytes.
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "xiua/xiua_local.h"

namespace {

int32_t Lead(const char *p) { return kUTF8Lead_XIUA[static_cast<unsigned char>(*p)]; }

// Bytes of the character at p: its sequence length, cut short at a zero
// byte inside it so that nothing past a terminator is ever read.
int32_t Span(const char *p, int32_t bytes) {
  int32_t n = 1;
  while (n < bytes && p[n]) ++n;
  return n;
}

// Whether the character at p (span bytes) is the character at q.
bool SameCharacter(const char *p, int32_t span, const char *q, int32_t qspan) {
  return span == qspan && std::memcmp(p, q, static_cast<size_t>(span)) == 0;
}

// Finds the character at p in the set.  1 found, 0 not found, -1 when the
// set holds a byte that starts no character.
int32_t InSet(const char *p, int32_t span, const char *set) {
  for (const char *q = set; *q;) {
    int32_t bytes = Lead(q);
    if (bytes <= 0) return -1;
    int32_t qspan = Span(q, bytes);
    if (SameCharacter(p, span, q, qspan)) return 1;
    q += qspan;
  }
  return 0;
}

bool Noncharacter(uint32_t value) {
  return (value >= 0xFDD0 && value <= 0xFDEF) || (value & 0xFFFE) == 0xFFFE;
}

// Bytes of the well-formed, assignable character whose lead byte (not
// ASCII) is at p, or 0.  A continuation byte is read only when the bytes
// before it were continuation bytes, so a terminator stops every sequence
// and nothing past it is read.
inline size_t WellFormedAt(const unsigned char *p) {
  const uint32_t lead = p[0];
  if (lead < 0xE0) {
    // U+0080 to U+07FF: no noncharacters among them.
    return lead >= 0xC2 && (p[1] & 0xC0) == 0x80 ? 2 : 0;
  }
  if (lead < 0xF0) {
    const uint32_t c1 = p[1];
    const uint32_t low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    if (c1 < low || c1 > high || (p[2] & 0xC0) != 0x80) return 0;
    const uint32_t value = ((lead & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (p[2] & 0x3Fu);
    return Noncharacter(value) ? 0 : 3;
  }
  if (lead < 0xF5) {
    const uint32_t c1 = p[1];
    const uint32_t low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    if (c1 < low || c1 > high || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) return 0;
    const uint32_t value = ((lead & 0x07) << 18) | ((c1 & 0x3F) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
    return Noncharacter(value) ? 0 : 4;
  }
  return 0;
}

}  // namespace

extern "C" {

const char *xiu8_CharNext(const char *p) {
  int32_t &status = StatusXIUA();
  status = kOk_XIUA;
  if (!p) return nullptr;
  int32_t bytes = Lead(p);
  if (bytes <= 0) {
    status = kIllegalSequence_XIUA;
    return p + 1;
  }
  return p + Span(p, bytes);
}

// A last character cut short by the terminator or by the maximum counts.
int32_t xiu8_CharCnt(const char *text, int32_t maximum) {
  int32_t &status = StatusXIUA();
  status = kOk_XIUA;
  if (!text) return 0;
  int32_t count = 0;
  int64_t pos = 0;
  while ((maximum < 0 || pos < maximum) && text[pos]) {
    int32_t bytes = Lead(text + pos);
    if (bytes <= 0) {
      status = kIllegalSequence_XIUA;
      break;
    }
    ++count;
    int32_t n = 1;
    while (n < bytes && (maximum < 0 || pos + n < maximum) && text[pos + n]) ++n;
    pos += n;
  }
  return count;
}

int32_t xiu8_ValidateStr(const char *text) {
  int32_t &status = StatusXIUA();
  status = kOk_XIUA;
  if (!text) return -1;
  const auto *p = reinterpret_cast<const unsigned char *>(text);
  const size_t n = std::strlen(text);
  size_t pos = 0;
#if defined(__SSE2__)
  // Blocks of 16 bytes: one test finds the bytes that are not ASCII, and
  // only the characters those start are checked.  A character may end in
  // the next block; its continuation bytes there are passed over.
  for (size_t block = 0; block + 16 <= n; block += 16) {
    uint32_t others = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + block))));
    if (others == 0) {
      // ASCII: nothing to check, unless a character of the block before
      // ends here (its continuation bytes would not be ASCII).
      continue;
    }
    if (others == 0xFFFF) {
      // No ASCII at all: character after character, from the first one
      // that starts in this block.
      pos = std::max(pos, block);
      while (pos < block + 16) {
        const size_t bytes = WellFormedAt(p + pos);
        if (bytes == 0) {
          status = kIllegalSequence_XIUA;
          return static_cast<int32_t>(pos);
        }
        pos += bytes;
      }
      continue;
    }
    if (pos > block) others &= ~0u << (pos - block);
    while (others) {
      const size_t at = block + static_cast<size_t>(__builtin_ctz(others));
      const size_t bytes = WellFormedAt(p + at);
      if (bytes == 0) {
        status = kIllegalSequence_XIUA;
        return static_cast<int32_t>(at);
      }
      pos = at + bytes;
      others = pos - block >= 16 ? 0 : others & (~0u << (pos - block));
    }
  }
  // The tail starts after the last whole block, or after a character that
  // reaches past it.
  pos = std::max(pos, n - n % 16);
#endif
  while (pos < n) {
    if (p[pos] < 0x80) {
      ++pos;
      continue;
    }
    const size_t bytes = WellFormedAt(p + pos);
    if (bytes == 0) {
      status = kIllegalSequence_XIUA;
      return static_cast<int32_t>(pos);
    }
    pos += bytes;
  }
  return -1;
}

int32_t xiu8_FixStr(char *text) {
  int32_t &status = StatusXIUA();
  status = kOk_XIUA;
  if (!text) return 0;
  int32_t pos = 0;
  while (text[pos]) {
    int32_t bytes = Lead(text + pos);
    if (bytes < 0) {
      status = kIllegalSequence_XIUA;
      return pos;
    }
    if (bytes == 0) {  // a stray continuation byte is stepped over
      ++pos;
      continue;
    }
    int32_t span = Span(text + pos, bytes);
    if (span < bytes) {  // cut short by the terminator: drop the stub
      text[pos] = 0;
      return pos;
    }
    pos += span;
  }
  return pos;
}

const char *xiu8_strchrEx(const char *text, const char *character) {
  int32_t &status = StatusXIUA();
  status = kOk_XIUA;
  if (!text || !character) return nullptr;
  int32_t bytes = Lead(character);
  if (bytes <= 0 || !*character) return nullptr;
  int32_t cspan = Span(character, bytes);
  if (cspan < bytes) return nullptr;  // the character is cut short
  for (const char *p = text; *p;) {
    int32_t pbytes = Lead(p);
    if (pbytes <= 0) {
      status = kNotACharacter_XIUA;
      return nullptr;
    }
    int32_t span = Span(p, pbytes);
    if (SameCharacter(p, span, character, cspan)) return p;
    p += span;
  }
  return nullptr;
}

// The only search that leaves the status word alone when it succeeds.
const char *xiu8_strpbrk(const char *text, const char *set) {
  int32_t &status = StatusXIUA();
  if (!text || !set) return nullptr;
  for (const char *p = text; *p;) {
    int32_t bytes = Lead(p);
    if (bytes <= 0) {
      status = kNotACharacter_XIUA;
      return p;
    }
    int32_t span = Span(p, bytes);
    int32_t found = InSet(p, span, set);
    if (found < 0) {
      status = kNotACharacter_XIUA;
      return p;
    }
    if (found) return p;
    p += span;
  }
  return nullptr;
}

int32_t xiu8_strspn(const char *text, const char *set) {
  int32_t &status = StatusXIUA();
  status = kOk_XIUA;
  if (!text || !set) return 0;
  const char *p = text;
  while (*p) {
    int32_t bytes = Lead(p);
    if (bytes <= 0) {
      status = kNotACharacter_XIUA;
      return 0;
    }
    int32_t span = Span(p, bytes);
    int32_t found = InSet(p, span, set);
    if (found < 0) {
      status = kNotACharacter_XIUA;
      return 0;
    }
    if (!found) break;
    p += span;
  }
  return static_cast<int32_t>(p - text);
}

char *xiu8_strtok_r(char *text, const char *delimiters, char **save) {
  int32_t &status = StatusXIUA();
  status = kOk_XIUA;
  if (!save) return nullptr;
  char *start = text ? text : *save;
  if (!start || !delimiters) return nullptr;
  int32_t skip = xiu8_strspn(start, delimiters);
  if (status != kOk_XIUA) {
    *save = nullptr;
    return nullptr;
  }
  char *token = start + skip;
  char *end = const_cast<char *>(xiu8_strpbrk(token, delimiters));
  if (status != kOk_XIUA) {
    *save = nullptr;
    return nullptr;
  }
  if (!end) {
    *save = nullptr;
    return *token ? token : nullptr;
  }
  int32_t span = Span(end, Lead(end));
  *end = 0;
  *save = end + span;
  return token;
}

char *xiu8_strtok(char *text, const char *delimiters) {
  XIUA_THREAD *thread = pEnsureThreadXIUA();
  if (!thread) return nullptr;  // the status word says why
  return xiu8_strtok_r(text, delimiters, &thread->strtokSave);
}

}  // extern "C"
