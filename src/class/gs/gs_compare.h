// Comparison, printing to standard output, search and replace (part of gs.h).
#pragma once
#include <cstdint>

// ---------------------------------------------------------------- comparison
// Byte-wise comparison: the difference of the first differing bytes read as
// signed chars, so bytes of 0x80 and above order before ASCII.  No trace
// frame; null texts and negative counts are fatal assertions.
int16_t strcmp_SYS(const char *a, const char *b);
int16_t strncmp_SYS(const char *a, const char *b, int32_t n);
// ASCII case-insensitive comparison: 'A'..'Z' fold to 'a'..'z' and the bytes
// compare as unsigned values, so bytes of 0x80 and above order after ASCII.
int16_t stricmp_SYS(const char *a, const char *b);
int16_t strnicmp_SYS(const char *a, const char *b, int32_t n);
// 1 when a byte of 0x80 or above stands before the terminator, else 0 (also
// for a null text).
int16_t bNonASCII_SYS(const char *text);

// Bounded copy without trace frame or assertions: at most size - 1 bytes and
// a terminator; source and destination may overlap.  A size of 0 or less or
// a null destination does nothing; a null source gives the empty text.
void strcpyNoTrace_SYS(char *destination, const char *source, int32_t size);

// ---------------------------------------------------------------- standard output
// Formats as snprintf_GS does into 4096 bytes and writes the text to standard
// output; returns the formatter's count.  Write failures are ignored.
int32_t printf_GS(const char *format, ...);

// ---------------------------------------------------------------- search and replace
// First occurrence of search in text ignoring ASCII case, or null.  An empty
// search text matches at the start.  Null texts give null.
const char *stristr_GS(const char *text, const char *search);
inline char *stristr_GS(char *text, const char *search) {
  return const_cast<char *>(stristr_GS(static_cast<const char *>(text), search));
}
// Replace every occurrence of search by replacement in place, left to right
// without overlaps, in a buffer of size bytes.  A replacement that would make
// the text reach size bytes stops the operation; earlier ones stay.  An empty
// or null search text, or a null buffer, changes nothing.
void strrpl_GS(char *text, int32_t size, const char *search, const char *replacement);
// As strrpl_GS, finding occurrences without regard to ASCII case.
void strirpl_GS(char *text, int32_t size, const char *search, const char *replacement);
