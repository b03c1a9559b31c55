/*
 * Converts text between UTF-16 and UTF-8. ToUtf8 hands the work to the port library. FromUtf8
 * decodes by hand and replaces each malformed byte with U+FFFD.
 */
#include "port/ui/ui_text.h"

#include <cstdint>

#include "port/port_utf16.h"

namespace port::ui {

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  port::Utf16ToUtf8(text, &out);
  return out;
}

std::u16string FromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<uint8_t>(text[i]);
    // The lead byte gives the sequence length. A stray continuation byte or a 0xF8 and higher byte
    // gives 0, which is always bad.
    int length = byte < 0x80 ? 1 : (byte >> 5) == 6 ? 2 : (byte >> 4) == 14 ? 3 : (byte >> 3) == 30 ? 4 : 0;
    uint32_t c = length == 1 ? byte : length == 2 ? (byte & 0x1Fu) : length == 3 ? (byte & 0x0Fu) : (byte & 0x07u);
    bool good = length > 0 && i + static_cast<size_t>(length) <= text.size();
    for (int k = 1; good && k < length; ++k) {
      auto next = static_cast<uint8_t>(text[i + static_cast<size_t>(k)]);
      good = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3Fu);
    }
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms, surrogates and values above U+10FFFF. For example C0 80 decodes to
    // 0, below 0x80. Only one byte is skipped, so the next byte is tried as a new lead.
    if (!good || c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out += u'\uFFFD';
      ++i;
      continue;
    }
    // U+1F600 becomes 0xF600 after the subtraction, so it gives the pair D83D DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += static_cast<size_t>(length);
  }
  return out;
}

}  // namespace port::ui
