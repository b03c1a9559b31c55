// Portability layer: text in Windows code pages.
//
// The platform names character sets by Windows code-page numbers.  These two
// calls convert between such a code page and UTF-16 with the rules of the
// Windows conversion calls used without flags:
//   - a source length of -1 means the text runs to its terminator, which is
//     converted and counted too; any other negative length, a zero length or
//     a null source fail;
//   - a destination size of 0 measures: the result is the number of output
//     units the conversion needs;
//   - otherwise the result is the number of units written, or 0 when the
//     output does not fit (the destination may then hold part of it);
//   - code page 0 is the system's ANSI code page (Windows-1252, one setting
//     for the whole system), 65001 is UTF-8.
// Input that the code page cannot read becomes U+FFFD, except the five bytes
// that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D), which
// become the control characters of the same value as on Windows.  Characters
// that the code page cannot hold become '?' (U+FFFD in UTF-8); no best-fit
// look-alikes are ever substituted.
#pragma once
#include <cstdint>

namespace port {

constexpr uint32_t kCodePageAnsi = 0;
constexpr uint32_t kCodePageUtf8 = 65001;
constexpr uint32_t kCodePageWindows1252 = 1252;

// The code page that code page 0 stands for.
uint32_t AnsiCodePage();

// Bytes of a code page to UTF-16 units.
int32_t MultiByteToWide(uint32_t codePage, const char *source, int32_t sourceLength,
                        char16_t *destination, int32_t destinationUnits);
// UTF-16 units to bytes of a code page.
int32_t WideToMultiByte(uint32_t codePage, const char16_t *source, int32_t sourceLength,
                        char *destination, int32_t destinationBytes);

}  // namespace port
