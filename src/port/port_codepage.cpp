#include "port/port_codepage.h"

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace port {
namespace {

constexpr const char *kUtf16Native = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
constexpr char16_t kReplacement = 0xFFFD;

// iconv's name of a Windows code page; false when there is none.
bool IconvName(uint32_t codePage, char *name, size_t size) {
  if (codePage == kCodePageAnsi) codePage = AnsiCodePage();
  struct Named {
    uint32_t codePage;
    const char *name;
  };
  static constexpr Named kNames[] = {
      {65001, "UTF-8"},       {20127, "ASCII"},        {874, "WINDOWS-874"},   {20866, "KOI8-R"},
      {21866, "KOI8-U"},      {54936, "GB18030"},      {28591, "ISO-8859-1"},  {28592, "ISO-8859-2"},
      {28593, "ISO-8859-3"},  {28594, "ISO-8859-4"},   {28595, "ISO-8859-5"},  {28596, "ISO-8859-6"},
      {28597, "ISO-8859-7"},  {28598, "ISO-8859-8"},   {28599, "ISO-8859-9"},  {28603, "ISO-8859-13"},
      {28605, "ISO-8859-15"},
  };
  for (const Named &n : kNames) {
    if (n.codePage == codePage) {
      std::snprintf(name, size, "%s", n.name);
      return true;
    }
  }
  // The IBM and Windows code pages (437, 850, 932, 936, 949, 950, 1250-1258,
  // ...) are known to iconv by their number.
  if (codePage == 0 || codePage > 65535) return false;
  std::snprintf(name, size, "CP%u", codePage);
  return true;
}

// A thread's open conversion descriptors: opening one costs far more than a
// short conversion, and a descriptor must not be shared between threads.
class DescriptorCache {
public:
  ~DescriptorCache() {
    for (Entry &e : entries_)
      if (e.open) iconv_close(e.cd);
  }
  // Null when iconv does not know the code page.
  iconv_t *Get(uint32_t codePage, bool toWide) {
    if (codePage == kCodePageAnsi) codePage = AnsiCodePage();
    for (Entry &e : entries_) {
      if (e.open && e.codePage == codePage && e.toWide == toWide) {
        iconv(e.cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
        return &e.cd;
      }
    }
    char name[32];
    if (!IconvName(codePage, name, sizeof name)) return nullptr;
    iconv_t cd = toWide ? iconv_open(kUtf16Native, name) : iconv_open(name, kUtf16Native);
    if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
    Entry &slot = entries_[next_];
    next_ = (next_ + 1) % kEntries;
    if (slot.open) iconv_close(slot.cd);
    slot = Entry{codePage, toWide, true, cd};
    return &slot.cd;
  }

private:
  struct Entry {
    uint32_t codePage = 0;
    bool toWide = false;
    bool open = false;
    iconv_t cd = nullptr;
  };
  static constexpr int kEntries = 6;
  Entry entries_[kEntries];
  int next_ = 0;
};

thread_local DescriptorCache t_cache;

// Output of one conversion: either the caller's buffer, or, when measuring,
// a scratch area that is counted and reused.
class Output {
public:
  Output(char *destination, size_t bytes) : base_(destination), room_(bytes), measuring_(bytes == 0) {
    if (measuring_) {
      base_ = scratch_;
      room_ = sizeof scratch_;
    }
    next_ = base_;
    left_ = room_;
  }
  char **Next() { return &next_; }
  size_t *Left() { return &left_; }
  // Makes room after E2BIG; false when the caller's buffer is full.
  bool Drain() {
    if (!measuring_) return false;
    counted_ += room_ - left_;
    next_ = base_;
    left_ = room_;
    return true;
  }
  bool Put(const void *bytes, size_t n) {
    if (left_ < n && !Drain()) return false;
    std::memcpy(next_, bytes, n);
    next_ += n;
    left_ -= n;
    return true;
  }
  size_t Bytes() const { return counted_ + (room_ - left_); }

private:
  char scratch_[1024];
  char *base_;
  size_t room_;
  bool measuring_;
  char *next_ = nullptr;
  size_t left_ = 0;
  size_t counted_ = 0;
};

bool Undefined1252(uint32_t value) {
  return value == 0x81 || value == 0x8D || value == 0x8F || value == 0x90 || value == 0x9D;
}

bool Is1252(uint32_t codePage) {
  return codePage == kCodePageWindows1252 || (codePage == kCodePageAnsi && AnsiCodePage() == 1252);
}

bool IsUtf8(uint32_t codePage) {
  return codePage == kCodePageUtf8 || (codePage == kCodePageAnsi && AnsiCodePage() == 65001);
}

// Writes what the converter holds back (a character waiting for a combining
// mark, a shift sequence) and returns it to its initial state.
bool Flush(iconv_t cd, Output &out) {
  while (iconv(cd, nullptr, nullptr, out.Next(), out.Left()) == static_cast<size_t>(-1)) {
    if (errno != E2BIG || !out.Drain()) return false;
  }
  return true;
}

// Runs iconv over the whole input.  On input that cannot be converted,
// replace(in, left, out) writes a replacement and returns how many input
// bytes it stands for (0 when the output is full).
template <typename Replace>
bool Run(iconv_t cd, const char *in, size_t inBytes, Output &out, Replace replace) {
  char *next = const_cast<char *>(in);
  size_t left = inBytes;
  while (left > 0) {
    size_t r = iconv(cd, &next, &left, out.Next(), out.Left());
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      if (!out.Drain()) return false;
    } else if (errno == EILSEQ || errno == EINVAL) {
      // A converter that composes (1255, 1258) holds the character before
      // the bad byte back, waiting for a combining mark: write it out first,
      // which also returns the converter to its initial state.
      if (!Flush(cd, out)) return false;
      size_t skipped = replace(next, left, out);
      if (skipped == 0) return false;
      next += skipped;
      left -= skipped;
    } else {
      return false;
    }
  }
  // Ends a stateful encoding's shift sequence.
  return Flush(cd, out);
}

}  // namespace

uint32_t AnsiCodePage() { return kCodePageWindows1252; }

int32_t MultiByteToWide(uint32_t codePage, const char *source, int32_t sourceLength,
                        char16_t *destination, int32_t destinationUnits) {
  if (!source || destinationUnits < 0 || (destinationUnits > 0 && !destination)) return 0;
  size_t inBytes;
  if (sourceLength == -1) {
    inBytes = std::strlen(source) + 1;
  } else if (sourceLength > 0) {
    inBytes = static_cast<size_t>(sourceLength);
  } else {
    return 0;
  }
  iconv_t *cd = t_cache.Get(codePage, true);
  if (!cd) return 0;
  const bool ansi1252 = Is1252(codePage);
  Output out(reinterpret_cast<char *>(destination), static_cast<size_t>(destinationUnits) * 2);
  auto replace = [ansi1252](const char *at, size_t, Output &o) -> size_t {
    unsigned char byte = static_cast<unsigned char>(*at);
    char16_t unit = ansi1252 && Undefined1252(byte) ? char16_t(byte) : kReplacement;
    return o.Put(&unit, sizeof unit) ? 1 : 0;
  };
  if (!Run(*cd, source, inBytes, out, replace)) return 0;
  size_t units = out.Bytes() / 2;
  return units > INT32_MAX ? 0 : static_cast<int32_t>(units);
}

int32_t WideToMultiByte(uint32_t codePage, const char16_t *source, int32_t sourceLength,
                        char *destination, int32_t destinationBytes) {
  if (!source || destinationBytes < 0 || (destinationBytes > 0 && !destination)) return 0;
  size_t inUnits;
  if (sourceLength == -1) {
    inUnits = std::char_traits<char16_t>::length(source) + 1;
  } else if (sourceLength > 0) {
    inUnits = static_cast<size_t>(sourceLength);
  } else {
    return 0;
  }
  iconv_t *cd = t_cache.Get(codePage, false);
  if (!cd) return 0;
  const bool ansi1252 = Is1252(codePage);
  const bool utf8 = IsUtf8(codePage);
  Output out(destination, static_cast<size_t>(destinationBytes));
  auto replace = [ansi1252, utf8](const char *at, size_t left, Output &o) -> size_t {
    char16_t unit;
    std::memcpy(&unit, at, sizeof unit);
    size_t consumed = sizeof unit;
    if (unit >= 0xD800 && unit <= 0xDBFF && left >= 2 * sizeof unit) {
      char16_t low;
      std::memcpy(&low, at + sizeof unit, sizeof low);
      if (low >= 0xDC00 && low <= 0xDFFF) consumed = 2 * sizeof unit;  // one character
    }
    bool ok;
    if (ansi1252 && Undefined1252(unit)) {
      char byte = static_cast<char>(unit);
      ok = o.Put(&byte, 1);
    } else if (utf8) {
      ok = o.Put("\xEF\xBF\xBD", 3);
    } else {
      ok = o.Put("?", 1);
    }
    return ok ? consumed : 0;
  };
  if (!Run(*cd, reinterpret_cast<const char *>(source), inUnits * 2, out, replace)) return 0;
  size_t bytes = out.Bytes();
  return bytes > INT32_MAX ? 0 : static_cast<int32_t>(bytes);
}

}  // namespace port
