// Bounded copies, appends and conversions of texts in fixed buffers.  The
// conversions go through the exported Unicode helpers.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gs/gs.h"
#include "gs/gs_utf8.h"
#include "port/port_codepage.h"
#include "sys/sys.h"
#include "xiua/xiua.h"

namespace {

template <typename Unit>
int32_t BoundedLength(const Unit *text, int32_t limit) {
  int32_t n = 0;
  while (n < limit && text[n]) ++n;
  return n;
}

// Appends at most the room left; the destination must be terminated within
// its size.
template <typename Unit>
void Append(Unit *destination, const Unit *source, int32_t size) {
  int32_t end = BoundedLength(destination, size);
  Assert_SYS(end < size);
  int32_t room = size - end - 1;
  int32_t n = BoundedLength(source, room);
  if (n <= 0) return;
  std::memmove(destination + end, source, static_cast<size_t>(n) * sizeof(Unit));
  destination[end + n] = 0;
}

// Step 2 of a converting copy: r units were written, where a text of exactly
// size units reports size and a failed one 0.
template <typename Unit>
void Terminate(Unit *destination, int32_t written, int32_t size) {
  if (written >= size - 1) written = size - 1;
  destination[written] = 0;
}

}  // namespace

void strcpy_GS(char *destination, const char *source, int32_t size) {
  TRACE_FRAME();
  Assert_SYS(size >= 0);
  Assert_SYS(source != nullptr);
  if (size == 0) return;
  Assert_SYS(destination != nullptr);
  int32_t n = BoundedLength(source, size - 1);
  std::memmove(destination, source, static_cast<size_t>(n));
  destination[n] = 0;
}

void w2strcpy_GS(char *destination, const char16_t *source, int32_t size) {
  TRACE_FRAME();
  Assert_SYS(source != nullptr);
  if (size <= 0) return;
  Assert_SYS(destination != nullptr);
  int32_t length = static_cast<int32_t>(std::char_traits<char16_t>::length(source));
  int32_t written = length > 0 ? xiua_UTF16toUTF8(destination, size, source, length) : 0;
  Terminate(destination, written, size);
}

void str2wcpy_GS(char16_t *destination, const char *source, int32_t size) {
  TRACE_FRAME();
  Assert_SYS(source != nullptr);
  if (size <= 0) return;
  Assert_SYS(destination != nullptr);
  int32_t length = static_cast<int32_t>(std::strlen(source));
  int32_t units = 0;
  if (length > 0 && lUTF8toUTF16UnitsXIUA(destination, size, source, length, &units) == 0) units = 0;
  Terminate(destination, units, size);
}

void ACP2strcpy_GS(char *destination, const char *source, int32_t size) {
  TRACE_FRAME();
  Assert_SYS(source != nullptr);
  if (size <= 0) return;
  Assert_SYS(destination != nullptr);
  int32_t units = 0;
  const char16_t *wide = xiua_ACPtoUTF16Thread(source, -1, &units);
  const char *text = xiua_UTF16toUTF8Thread(wide, units, nullptr);
  strcpy_GS(destination, text, size);
}

void strcat_GS(char *destination, const char *source, int32_t size) {
  TRACE_FRAME();
  Assert_SYS(size > 0);
  Assert_SYS(source != nullptr);
  Assert_SYS(destination != nullptr);
  Append(destination, source, size);
}

void wstrcat_GS(char16_t *destination, const char16_t *source, int32_t size) {
  TRACE_FRAME();
  Assert_SYS(size > 0);
  Assert_SYS(source != nullptr);
  Assert_SYS(destination != nullptr);
  Append(destination, source, size);
}

void w2strcat_GS(char *destination, const char16_t *source, int32_t size) {
  TRACE_FRAME();
  Assert_SYS(size > 0);
  Assert_SYS(source != nullptr);
  Assert_SYS(destination != nullptr);
  Append(destination, static_cast<const char *>(xiua_UTF16toUTF8Thread(source, -1, nullptr)), size);
}

void str2wcat_GS(char16_t *destination, const char *source, int32_t size) {
  TRACE_FRAME();
  Assert_SYS(size > 0);
  Assert_SYS(source != nullptr);
  Assert_SYS(destination != nullptr);
  wstrcat_GS(destination, xiua_UTF8toUTF16Thread(source, -1, nullptr), size);
}

void filecat_GS(char *path, const char *name, int32_t size) {
  TRACE_FRAME();
  Assert_SYS(size > 0);
  Assert_SYS(name != nullptr);
  Assert_SYS(path != nullptr);
  if (path[0]) {
    // A path that is not terminated within its size gets nothing.
    int32_t length = BoundedLength(path, size);
    if (length + 1 >= size) return;
    // A name written with '/' only keeps '/'; any other is joined with '\'.
    const char separator = cSeparatorOf_GS(std::string(path, static_cast<size_t>(length)) + name);
    char &last = path[length - 1];
    if (last == '/') {
      last = separator;
    } else if (last != ':' && last != '\\') {
      path[length] = separator;
      path[length + 1] = 0;
    }
  }
  strcat_GS(path, name, size);
}

std::u16string wsFromUTF8_GS(const char *text) {
  if (!text || !*text) return {};
  size_t bytes = std::strlen(text);
  if (bytes > INT32_MAX - 1) return {};
  // Plain ASCII, the common case of names and documents, is widened as it
  // stands, one unit a byte.
  size_t ascii = 0;
  while (ascii < bytes && static_cast<unsigned char>(text[ascii]) < 0x80) ++ascii;
  if (ascii == bytes) {
    *xiua_CurrentStatus() = kOk_XIUA;  // as the converter leaves it
    return std::u16string(text, text + bytes);
  }
  // A UTF-8 text never needs more UTF-16 units than it has bytes; the
  // converter writes the units it reports, so the buffer is not cleared.
  std::unique_ptr<char16_t[]> buffer(new char16_t[bytes + 1]);
  int32_t units = 0;
  if (lUTF8toUTF16UnitsXIUA(buffer.get(), static_cast<int32_t>(bytes + 1), text, static_cast<int32_t>(bytes),
                            &units) == 0)
    return {};
  return std::u16string(buffer.get(), static_cast<size_t>(units));
}

namespace {

// The length of the UTF-8 sequence at text (at most n bytes), 0 when none
// begins there: overlong forms, surrogates and values above U+10FFFF are
// no sequences.
size_t SequenceLength(const unsigned char *text, size_t n) {
  const unsigned char b0 = text[0];
  if (b0 < 0x80) return 1;
  size_t length;
  uint32_t value;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, value = b0 & 0x1Fu;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, value = b0 & 0x0Fu;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, value = b0 & 0x07u;
  } else {
    return 0;
  }
  if (n < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((text[k] & 0xC0) != 0x80) return 0;
    value = value << 6 | (text[k] & 0x3Fu);
  }
  static constexpr uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kLeast[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string sValidUTF8_GS(const char *text) {
  std::string out;
  if (!text) return out;
  const auto *bytes = reinterpret_cast<const unsigned char *>(text);
  const size_t n = std::strlen(text);
  out.reserve(n);
  for (size_t i = 0; i < n;) {
    size_t length = SequenceLength(bytes + i, n - i);
    if (length > 0) {
      out.append(text + i, length);
      i += length;
      continue;
    }
    // One byte of the ANSI code page: a single UTF-16 unit, below U+0800
    // or one of the code page's letters and signs above it.
    char16_t unit = u'\uFFFD';
    port::MultiByteToWide(port::kCodePageAnsi, text + i, 1, &unit, 1);
    char32_t c = unit;
    if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    }
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    ++i;
  }
  return out;
}

std::string sFromWide_GS(const std::u16string &text) {
  if (text.empty() || text.size() > (INT32_MAX - 1) / 3) return {};
  // Plain ASCII is narrowed as it stands; the text ends at a U+0000 unit,
  // as a converted one does.
  size_t ascii = 0;
  while (ascii < text.size() && text[ascii] < 0x80 && text[ascii] != 0) ++ascii;
  if (ascii == text.size() || text[ascii] == 0) {
    *xiua_CurrentStatus() = kOk_XIUA;  // as the converter leaves it
    return std::string(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(ascii));
  }
  // Three bytes a unit at most: a surrogate pair takes four for two units.
  // The converter reports what it wrote, so the buffer is not cleared.
  const size_t room = 3 * text.size() + 1;
  std::unique_ptr<char[]> buffer(new char[room]);
  int32_t written = xiua_UTF16toUTF8(buffer.get(), static_cast<int32_t>(room), text.data(),
                                     static_cast<int32_t>(text.size()));
  return std::string(buffer.get(), BoundedLength(buffer.get(), written));
}

namespace {

// A value as the value formatter writes it, as UTF-16 (a dummy reads "*").
std::u16string FormattedWide(const void *value, GS_TYPE type, int16_t format, int16_t decimals) {
  char text[256] = "";
  sFormatStr_GS(text, sizeof text, value, type, format, decimals);
  return wsFromUTF8_GS(text);
}

}  // namespace

std::u16string wsFromLong_GS(int32_t value) { return FormattedWide(&value, kLong_GS, kFormatPlain_GS, 0); }

std::u16string wsFromShort_GS(int16_t value) { return FormattedWide(&value, kShort_GS, kFormatPlain_GS, 0); }

std::u16string wsFromDouble_GS(double value) { return FormattedWide(&value, kDouble_GS, kFormatNice_GS, 15); }

double dWideToDouble_GS(const std::u16string &text) {
  double value = 0.0;
  if (sAtod_GS(sFromWide_GS(text).c_str(), &value) != 0) return -1.0e32;
  return value;
}
