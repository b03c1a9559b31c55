// Portability layer: UTF-8 <-> UTF-16 conversion for the operating-system
// edges that speak UTF-16 (registry data, resource names).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace port {

// Strict conversion: false (and the output unspecified) on malformed UTF-8,
// overlong forms, surrogate code points or values above U+10FFFF.
bool Utf8ToUtf16(std::string_view utf8, std::u16string *out);

// UTF-16 to UTF-8.  An unpaired surrogate becomes U+FFFD; returns false when
// one was replaced, so callers that need an exact round trip can tell.
bool Utf16ToUtf8(std::u16string_view utf16, std::string *out);

// The UTF-16LE bytes of a text followed by a two-byte terminator: the form
// of registry string data.
std::vector<uint8_t> Utf16LeBytes(std::u16string_view utf16);

// The UTF-8 form of UTF-16LE string data up to its first terminator (a last
// odd byte is ignored); an unpaired surrogate becomes U+FFFD.
std::string Utf8OfUtf16LeText(const std::vector<uint8_t> &data);

// Upper-cases the ASCII letters a-z, the way resource names are folded.
char16_t AsciiUpper(char16_t c);

}  // namespace port
