/*
 * Converts between UTF-8 and UTF-16 and holds the white-space, trimming, decimal and one-argument
 * format helpers of the setup program's text. The UTF-8 decoder is written out here, while the
 * reverse direction goes to the platform's converter.
 */
#include "setup_text.h"

#include <limits>

#include "port/port_utf16.h"

namespace setup {

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    // Lead bytes outside every accepted range (0x80 to 0xC1, 0xF5 to 0xFF) keep this U+FFFD and
    // are consumed as one byte.
    uint32_t code = 0xFFFD;
    size_t length = 1;
    size_t extra = 0;
    uint32_t minimum = 0;
    if (b0 < 0x80) {
      code = b0;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
      // 0xC0 and 0xC1 are left out because they could only start overlong forms; the minimum
      // rejects overlong longer forms, e.g. E0 80 80 decodes to 0, below 0x800.
      extra = 1, code = b0 & 0x1Fu, minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      extra = 2, code = b0 & 0x0Fu, minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      extra = 3, code = b0 & 0x07u, minimum = 0x10000;
    }
    if (extra > 0) {
      size_t k = 1;
      // The bound on i + k stops a sequence cut off by the end of the text, which then fails the k
      // == extra + 1 test.
      for (; k <= extra && i + k < n; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0u) != 0x80u) break;
        code = (code << 6) | (b & 0x3Fu);
      }
      if (k == extra + 1 && code >= minimum && code <= 0x10FFFF &&
          !(code >= 0xD800 && code <= 0xDFFF)) {
        length = extra + 1;
      } else {
        code = 0xFFFD;
        // Example: E2 41 breaks at k = 1, so only E2 becomes U+FFFD and 41 is decoded next as "A".
        length = k;  // skip the lead byte and the continuation bytes read
      }
    }
    // Example: U+1F600 less 0x10000 is 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 =
    // 0xDE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FFu)));
    } else {
      out.push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  port::Utf16ToUtf8(text, &out);
  return out;
}

bool IsWhiteSpace(char16_t c) {
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680) return true;
  if (c >= 0x2000 && c <= 0x200A) return true;
  return c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::u16string TrimWhiteSpace(std::u16string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsWhiteSpace(text[begin])) ++begin;
  while (end > begin && IsWhiteSpace(text[end - 1])) --end;
  return std::u16string(text.substr(begin, end - begin));
}

bool ScanDecimal(std::u16string_view text, int32_t *value) {
  size_t i = 0;
  while (i < text.size() && IsWhiteSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  if (i >= text.size() || text[i] < u'0' || text[i] > u'9') return false;
  // Accumulate in 64 bits and stop growing once past the 32-bit range.
  int64_t magnitude = 0;
  // The limit is 2^31 so that "-2147483648" reads exactly; once the magnitude passes it, further
  // digits are consumed but not added, so the 64-bit value cannot overflow before the clamps, e.g.
  // "99999999999" gives 2147483647.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    if (magnitude <= kLimit) magnitude = magnitude * 10 + (text[i] - u'0');
  }
  int64_t result = negative ? -magnitude : magnitude;
  if (result > std::numeric_limits<int32_t>::max()) result = std::numeric_limits<int32_t>::max();
  if (result < std::numeric_limits<int32_t>::min()) result = std::numeric_limits<int32_t>::min();
  *value = static_cast<int32_t>(result);
  return true;
}

int32_t DecimalOrZero(std::u16string_view text) {
  int32_t value = 0;
  return ScanDecimal(text, &value) ? value : 0;
}

std::u16string FormatWithString(std::u16string_view format, std::u16string_view argument) {
  std::u16string text;
  bool used = false;
  for (size_t i = 0; i < format.size(); ++i) {
    // A "%" in the last place has no following character and is copied as it stands.
    if (format[i] == u'%' && i + 1 < format.size()) {
      if (format[i + 1] == u'%') {
        text.push_back(u'%');
        ++i;
        continue;
      }
      // Example: format "%s and %s" with "x" gives "x and %s".
      if (format[i + 1] == u's' && !used) {
        text.append(argument);
        used = true;
        ++i;
        continue;
      }
    }
    text.push_back(format[i]);
  }
  return text;
}

}  // namespace setup
