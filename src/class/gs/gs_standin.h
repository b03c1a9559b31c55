// Private stand-ins for text services of gs and xiua that this branch does
// not hold yet: bounded copies and appends, the width step of justification
// and the UTF-8 tokenizer.  Each behaves as the service it stands for and is
// replaced by it once that service is part of the build.
#pragma once
#include <cstdint>
#include <cstring>

namespace standin {

// Copies at most size - 1 bytes and terminates (size >= 1).
inline void CopyBounded(char *destination, const char *source, int32_t size) {
  if (size <= 0) return;
  size_t n = std::strlen(source);
  if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
  std::memmove(destination, source, n);
  destination[n] = 0;
}

// Appends what fits; the destination is terminated within its size.
inline void AppendBounded(char *destination, const char *source, int32_t size) {
  size_t used = strnlen(destination, static_cast<size_t>(size));
  if (used >= static_cast<size_t>(size)) return;
  CopyBounded(destination + used, source, size - static_cast<int32_t>(used));
}

// Characters of a UTF-8 text: bytes that are not continuation bytes.
inline int32_t CharCount(const char *text) {
  int32_t n = 0;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; ++p)
    if ((*p & 0xC0) != 0x80) ++n;
  return n;
}

// Fits text into a field of width characters: -1 copy cut at width bytes,
// 0 left, 1 centre, 2 right.  A text wider than the field becomes "*" in a
// width of 1, else "**"; returns 1 when the mark replaced it in a justified
// field.
inline int16_t Justify(const char *text, char *d, int32_t size, int32_t width,
                       int16_t justification) {
  int32_t n = CharCount(text);
  bool marked = false;
  if (n > width) {
    if (width == 1) {
      CopyBounded(d, "*", size);
      return 0;
    }
    text = "**";
    marked = true;
  }
  if (justification == -1) {
    CopyBounded(d, text, width + 1 < size ? width + 1 : size);
    return 0;
  }
  n = CharCount(text);
  int32_t lead = justification == 0 ? 0 : justification == 1 ? (width - n) / 2 : width - n;
  if (lead > size - 1) lead = size - 1;
  std::memset(d, ' ', static_cast<size_t>(lead));
  CopyBounded(d + lead, text, size - lead);
  int32_t end = lead + static_cast<int32_t>(std::strlen(d + lead));
  if (end < width && width < size) {
    std::memset(d + end, ' ', static_cast<size_t>(width - end));
    d[width] = 0;
  }
  return marked ? 1 : 0;
}

// Next token of a text at a set of single-byte delimiters; runs of
// delimiters count as one and empty tokens are never returned.
inline char *NextToken(char *text, const char *delimiters, char **save) {
  char *start = text ? text : *save;
  if (!start) return nullptr;
  start += std::strspn(start, delimiters);
  if (!*start) {
    *save = nullptr;
    return nullptr;
  }
  char *end = start + std::strcspn(start, delimiters);
  if (*end) {
    *end = 0;
    *save = end + 1;
  } else {
    *save = nullptr;
  }
  return start;
}

// UTF-8 text (ASCII here) into a UTF-16 buffer of size units.
inline void Widen(char16_t *destination, const char *source, int32_t size) {
  if (size <= 0) return;
  int32_t i = 0;
  for (; source[i] && i < size - 1; ++i)
    destination[i] = static_cast<char16_t>(static_cast<unsigned char>(source[i]));
  destination[i] = 0;
}

}  // namespace standin
