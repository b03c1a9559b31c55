// Text helpers of the setup program: its text is UTF-16 and becomes UTF-8
// only where it meets the file system or the platform.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace setup {

// Conversions between UTF-8 and UTF-16; malformed input becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// Unicode white space (tab, line feed, vertical tab, form feed, carriage
// return, space and the other White_Space characters).
bool IsWhiteSpace(char16_t c);
// The text without white space at either end.
std::u16string TrimWhiteSpace(std::u16string_view text);

// Reads a decimal integer the way "%d" does: leading white space, an optional
// sign, then at least one digit; whatever follows the digits is ignored.
// Returns false when no digit follows.  Values beyond 32 bits saturate.
bool ScanDecimal(std::u16string_view text, int32_t *value);
// The same reading, with 0 for a text that is not a number.
int32_t DecimalOrZero(std::u16string_view text);

// A printf-style format with one string argument, where the format comes
// from outside: the first "%s" takes the argument and "%%" stands for "%";
// every other "%" sequence, a second "%s" included, stays as written, so
// that no format can ask for arguments that are not there.
std::u16string FormatWithString(std::u16string_view format, std::u16string_view argument);

}  // namespace setup
