// Byte and ASCII case-insensitive comparison, printing to standard output,
// search and replace in place.
#include <cstdarg>
#include <cstring>

#include "gs/gs.h"
#include "port/port_stdio.h"
#include "sys/sys.h"

namespace {

inline unsigned char FoldAscii(char c) {
  auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

inline int16_t SignedDifference(char a, char b) {
  return static_cast<int16_t>(static_cast<signed char>(a) - static_cast<signed char>(b));
}

// Compares at most n bytes ignoring ASCII case; n must be positive.
int16_t CompareNoCase(const char *a, const char *b, size_t n) {
  unsigned char fa = FoldAscii(*a);
  unsigned char fb = FoldAscii(*b);
  while (--n > 0 && fa != 0 && fa == fb) {
    fa = FoldAscii(*++a);
    fb = FoldAscii(*++b);
  }
  return static_cast<int16_t>(fa - fb);
}

const char *FindNoCase(const char *text, const char *search) {
  size_t length = std::strlen(text);
  size_t searchLength = std::strlen(search);
  if (searchLength == 0) return text;
  for (size_t at = 0; at + searchLength <= length; ++at) {
    if (CompareNoCase(text + at, search, searchLength) == 0) return text + at;
  }
  return nullptr;
}

// Replaces occurrences in place.  Lengths are kept in 64 bits, so no text
// length can wrap a count and the growth test always holds.
void Replace(char *text, int32_t size, const char *search, const char *replacement,
             bool ignoreCase) {
  if (!text || !search || !replacement || size <= 0) return;
  const size_t searchLength = std::strlen(search);
  if (searchLength == 0) return;
  // A buffer without a terminator inside its size is not a text we can
  // search safely; leave it alone.
  size_t current = strnlen(text, static_cast<size_t>(size));
  if (current == static_cast<size_t>(size)) return;
  const size_t replacementLength = std::strlen(replacement);
  auto find = [&](char *from) -> char * {
    return ignoreCase ? const_cast<char *>(FindNoCase(from, search)) : std::strstr(from, search);
  };
  for (char *at = find(text); at; at = find(at + replacementLength)) {
    int64_t grown = static_cast<int64_t>(current) + static_cast<int64_t>(replacementLength) -
                    static_cast<int64_t>(searchLength);
    if (grown >= size) return;
    size_t offset = static_cast<size_t>(at - text);
    // The rest after the occurrence, terminator included, moves to follow
    // the replacement.
    std::memmove(at + replacementLength, at + searchLength, current - offset - searchLength + 1);
    std::memmove(at, replacement, replacementLength);
    current = static_cast<size_t>(grown);
  }
}

}  // namespace

int16_t strcmp_SYS(const char *a, const char *b) {
  Assert_SYS(a != nullptr);
  Assert_SYS(b != nullptr);
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return SignedDifference(*a, *b);
}

int16_t strncmp_SYS(const char *a, const char *b, int32_t n) {
  Assert_SYS(a != nullptr);
  Assert_SYS(b != nullptr);
  Assert_SYS(n >= 0);
  if (n == 0) return 0;
  while (--n > 0 && *a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return SignedDifference(*a, *b);
}

int16_t stricmp_SYS(const char *a, const char *b) {
  Assert_SYS(a != nullptr);
  Assert_SYS(b != nullptr);
  return CompareNoCase(a, b, SIZE_MAX);
}

int16_t strnicmp_SYS(const char *a, const char *b, int32_t n) {
  Assert_SYS(a != nullptr);
  Assert_SYS(b != nullptr);
  Assert_SYS(n >= 0);
  if (n == 0) return 0;
  return CompareNoCase(a, b, static_cast<size_t>(n));
}

int16_t bNonASCII_SYS(const char *text) {
  if (!text) return 0;
  for (; *text != 0; ++text) {
    if (static_cast<unsigned char>(*text) >= 0x80) return 1;
  }
  return 0;
}

void strcpyNoTrace_SYS(char *destination, const char *source, int32_t size) {
  if (size <= 0 || !destination) return;
  if (!source) {
    destination[0] = 0;
    return;
  }
  size_t n = strnlen(source, static_cast<size_t>(size) - 1);
  std::memmove(destination, source, n);
  destination[n] = 0;
}

int32_t printf_GS(const char *format, ...) {
  TRACE_FRAME();
  Assert_SYS(format != nullptr);
  char buffer[4096];
  va_list args;
  va_start(args, format);
  int32_t n = vsnprintfNoTraceGS(buffer, sizeof buffer, format, args);
  va_end(args);
  // A Linux terminal takes UTF-8, so the bytes go out as they stand whether
  // or not standard output is a terminal: no UTF-16 step is needed.
  port::WriteStd(port::StdStream::Output, buffer, std::strlen(buffer));
  return n;
}

const char *stristr_GS(const char *text, const char *search) {
  TRACE_FRAME();
  if (!text || !search) return nullptr;
  return FindNoCase(text, search);
}

void strrpl_GS(char *text, int32_t size, const char *search, const char *replacement) {
  TRACE_FRAME();
  Replace(text, size, search, replacement, false);
}

void strirpl_GS(char *text, int32_t size, const char *search, const char *replacement) {
  TRACE_FRAME();
  Replace(text, size, search, replacement, true);
}
