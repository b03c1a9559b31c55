// UTF-8, UTF-16 and UTF-32 decoding of any bytes, into roomy and into tight
// destinations.  A text that converts to UTF-16 and back gives the bytes it
// came from.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "xiua/xiua.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Attach();
  if (size < 1 || size > 1 << 16) return 0;
  const int32_t tight = data[0];
  const std::string text = fuzz::Text(data + 1, size - 1);
  const int32_t length = static_cast<int32_t>(text.size());
  const int32_t room = length * 2 + 4;

  std::vector<char16_t> wide(static_cast<size_t>(room));
  int32_t units = 0;
  lUTF8toUTF16UnitsXIUA(wide.data(), room, text.data(), length, &units);
  if (*xiua_CurrentStatus() == kOk_XIUA) {
    std::vector<char> back(static_cast<size_t>(length) + 4);
    int32_t bytes = xiua_UTF16toUTF8(back.data(), length + 4, wide.data(), units);
    if (bytes != length || std::memcmp(back.data(), text.data(), static_cast<size_t>(length)) != 0) std::abort();
  }
  xiua_UTF8toUTF16(wide.data(), tight, text.data(), length);
  // A well-formed text without zero bytes reads the same with its length
  // (the fast paths) as terminated (byte by byte), given room for all of it.
  // (A text cut inside its last character is too short with its length,
  // and ill-formed at its terminator.)
  if (std::memchr(text.data(), 0, text.size()) == nullptr) {
    std::vector<char16_t> fast(static_cast<size_t>(room), u'?');
    std::vector<char16_t> slow(static_cast<size_t>(room), u'?');
    const int32_t a = xiua_UTF8toUTF16(fast.data(), room, text.data(), length);
    const int32_t statusA = *xiua_CurrentStatus();
    const int32_t b = xiua_UTF8toUTF16(slow.data(), room, text.c_str(), -1);
    const int32_t statusB = *xiua_CurrentStatus();
    if ((statusA == kOk_XIUA || statusB == kOk_XIUA) && (a != b || statusA != statusB)) std::abort();
    if (statusA == kOk_XIUA && std::memcmp(fast.data(), slow.data(), sizeof(char16_t) * static_cast<size_t>(a)) != 0)
      std::abort();
    // The same with the first byte as a character limit.
    const int32_t c = xiua_UTF8toUTF16Ex(fast.data(), room, text.data(), tight, length);
    const int32_t statusC = *xiua_CurrentStatus();
    const int32_t d = xiua_UTF8toUTF16Ex(slow.data(), room, text.c_str(), tight, -1);
    const int32_t statusD = *xiua_CurrentStatus();
    if ((statusC == kOk_XIUA || statusD == kOk_XIUA) && (c != d || statusC != statusD)) std::abort();
    if (statusC == kOk_XIUA && std::memcmp(fast.data(), slow.data(), sizeof(char16_t) * static_cast<size_t>(c)) != 0)
      std::abort();
  }
  xiua_UTF8toUTF16Ex(wide.data(), room, text.c_str(), tight, -1);
  std::vector<char32_t> wide32(static_cast<size_t>(room));
  xiua_UTF8toUTF32(wide32.data(), room, text.data(), length);
  xiua_UTF8toUTF32Ex(wide32.data(), tight, text.c_str(), tight, -1);

  // The same bytes read as UTF-16 and UTF-32 units.
  const std::u16string units16 = fuzz::Utf16(data + 1, size - 1);
  std::vector<char> narrow(units16.size() * 3 + 4);
  xiua_UTF16toUTF8(narrow.data(), static_cast<int32_t>(narrow.size()), units16.data(),
                   static_cast<int32_t>(units16.size()));
  xiua_UTF16toUTF8(narrow.data(), tight, units16.data(), static_cast<int32_t>(units16.size()));
  std::vector<char32_t> units32((size - 1) / 4);
  if (!units32.empty()) std::memcpy(units32.data(), data + 1, units32.size() * 4);
  std::vector<char> narrow32(units32.size() * 4 + 4);
  xiua_UTF32toUTF8(narrow32.data(), static_cast<int32_t>(narrow32.size()), units32.data(),
                   static_cast<int32_t>(units32.size()));

  // The UTF-8 character helpers on the terminated text.
  std::string fixed = text.c_str();
  xiu8_ValidateStr(fixed.c_str());
  xiu8_CharCnt(fixed.c_str(), tight);
  xiu8_FixStr(fixed.data());
  int32_t thread = 0;
  xiua_UTF8toUTF16Thread(text.data(), length, &thread);
  return 0;
}
