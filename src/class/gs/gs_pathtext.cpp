// Stand-ins shared by the file-name services (see gs_pathtext_local.h).
#include "gs/gs_pathtext_local.h"
#include "sys/sys.h"

#include <cstring>

namespace gs_path {

// Decodes UTF-8 into UTF-16 one lead byte at a time. A malformed sequence becomes one U+FFFD and
// consumes only its lead byte, so decoding resumes at the next byte.
std::u16string ToUtf16(const std::string &text) {
  static const uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
  std::u16string out;
  size_t i = 0, n = text.size();
  while (i < n) {
    auto c = static_cast<unsigned char>(text[i]);
    // Lead byte class: 0 extra bytes for ASCII, 1 for 110xxxxx, 2 for 1110xxxx, 3 for 11110xxx. A
    // stray continuation byte or 0xF8 and above gives 4, which is rejected below.
    size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 4;
    uint32_t cp = c;
    if (extra == 4) {
      cp = 0xFFFD;
      extra = 0;
    } else if (extra > 0) {
      // 0x3F >> extra keeps the lead byte's payload bits: 5 bits for two-byte forms, 4 for
      // three-byte forms and 3 for four-byte forms.
      uint32_t value = c & (0x3Fu >> extra);
      // The whole sequence must lie inside the text; a truncated tail is broken.
      bool ok = i + extra < n;
      for (size_t k = 1; ok && k <= extra; ++k) {
        auto d = static_cast<unsigned char>(text[i + k]);
        ok = (d & 0xC0) == 0x80;
        value = (value << 6) | (d & 0x3F);
      }
      // kMin refuses overlong forms (C0 80 decodes to 0, below 0x80), and the other tests refuse
      // surrogate values and values past U+10FFFF.
      if (ok && value >= kMin[extra] && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
        cp = value;
      } else {
        cp = 0xFFFD;  // a broken sequence stands for one replacement character
        extra = 0;
      }
    }
    // Example: U+1F600 minus 0x10000 is 0xF600, which gives the pair D83D DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += extra + 1;
  }
  return out;
}

std::string ToUtf8(const std::u16string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    // Only a high surrogate directly followed by a low one is combined; any lone surrogate becomes
    // U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// Kind 0 gives the work folder, any other kind the QUARLEX variable. The result ends in a
// separator, and on false the folder is left empty.
bool PlatformFolder(int kind, std::string *folder) {
  char buffer[1040];
  folder->clear();
  if (kind == 0) {
    if (sGetWorkDir_SYS(buffer, sizeof buffer) != 0) return false;
  } else {
    if (sGetEnv_SYS("QUARLEX", buffer, sizeof buffer) != 0) return false;
    size_t n = std::strlen(buffer);
    // An empty value is refused, and so is one of size - 1 bytes or more, which may have been cut.
    if (n == 0 || n >= sizeof buffer - 1) return false;
  }
  *folder = buffer;
  if (!IsSeparator(folder->back())) *folder += SeparatorOf(*folder);
  return true;
}

}  // namespace gs_path
