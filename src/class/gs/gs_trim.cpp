// Trimming, buffer tails, character counts and justification of fixed-width
// text.
#include <cstring>

#include "gs/gs.h"
#include "sys/sys.h"
#include "xiua/xiua.h"

namespace {

// White space of the C locale, tested on the unsigned byte value.
inline bool IsSpace(char c) {
  switch (static_cast<unsigned char>(c)) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
      return true;
    default:
      return false;
  }
}

// Characters before the terminator: a byte that starts no character ends
// the count, a last character cut short by the terminator counts.
int32_t CountCharacters(const char *text) { return xiu8_CharCnt(text, -1); }

// Size 0 or less writes nothing.
void CopyBounded(char *destination, const char *source, int32_t size) {
  if (size > 0) strcpy_GS(destination, source, size);
}

}  // namespace

void TrimSpaceEx_GS(char *text, int32_t mode) {
  TRACE_FRAME();
  Assert_SYS(text != nullptr);
  if (mode & 1) {
    for (size_t end = std::strlen(text); end > 0 && IsSpace(text[end - 1]); --end) text[end - 1] = 0;
  }
  if (mode & 2) {
    size_t first = 0;
    while (IsSpace(text[first])) ++first;
    if (first > 0) std::memmove(text, text + first, std::strlen(text + first) + 1);
  }
}

void ZeroStringBuff_GS(char *buffer, int32_t size) {
  TRACE_FRAME();
  Assert_SYS(buffer != nullptr);
  Assert_SYS(size >= 1);
  size_t used = strnlen(buffer, static_cast<size_t>(size)) + 1;
  if (used < static_cast<size_t>(size)) std::memset(buffer + used, 0, static_cast<size_t>(size) - used);
}

int32_t lCharlen_GS(const char *text) {
  TRACE_FRAME();
  Assert_SYS(text != nullptr);
  return CountCharacters(text);
}

int16_t sJustify_GS(const char *text, char *destination, int32_t size, int32_t width,
                    int16_t justification) {
  TRACE_FRAME();
  Assert_SYS(text != nullptr);
  Assert_SYS(destination != nullptr);
  Assert_SYS(width >= 1);
  Assert_SYS(justification >= -1 && justification <= 2);
  int32_t n = CountCharacters(text);
  int16_t marked = 0;
  if (n > width) {
    if (width == 1) {
      CopyBounded(destination, "*", size);
      return 0;
    }
    text = "**";
    n = 2;
    marked = 1;
  }
  if (justification == -1) {
    int64_t field = static_cast<int64_t>(width) + 1;
    CopyBounded(destination, text, size < field ? size : static_cast<int32_t>(field));
    return 0;
  }
  if (size < 1) return marked;
  // The leading offset counts characters, the trailing fill bytes.
  int32_t start = justification == 0 ? 0 : justification == 1 ? (width - n) / 2 : width - n;
  int32_t blanks = start < size - 1 ? start : size - 1;
  std::memset(destination, ' ', static_cast<size_t>(blanks));
  CopyBounded(destination + blanks, text, size - blanks);
  int32_t end = blanks + static_cast<int32_t>(std::strlen(destination + blanks));
  int32_t fieldEnd = width < size - 1 ? width : size - 1;
  if (end < fieldEnd) {
    std::memset(destination + end, ' ', static_cast<size_t>(fieldEnd - end));
    destination[fieldEnd] = 0;
  }
  return marked;
}
