// Bounded string copies and code-page conversion (part of gs.h).
#pragma once
#include <cstdint>
#include <string>

// ---------------------------------------------------------------- bounded copies
// The one sanctioned way to put text into a fixed buffer.  Sizes count the
// whole buffer, terminator included: bytes for UTF-8 buffers, 16-bit units
// for UTF-16 ones.  Nothing is written past the size, and whenever the size
// is positive the result is terminated.  Cuts fall on a byte or a 16-bit
// unit, never moved back to a character boundary.  Broken preconditions are
// fatal assertions.

// Copies at most size - 1 bytes (source and destination may overlap).  Size
// 0 leaves the destination untouched; a negative size is fatal.
void strcpy_GS(char *destination, const char *source, int32_t size);
// Converting copies: a converted text of at most size - 1 units is copied
// whole, one of exactly size units loses its last unit, a longer one (or a
// source that cannot be converted) leaves the empty string.  A size of 0 or
// below does nothing.
void w2strcpy_GS(char *destination, const char16_t *source, int32_t size);
void str2wcpy_GS(char16_t *destination, const char *source, int32_t size);
// Copies text of the system's ANSI code page as UTF-8, cut at size - 1 bytes.
void ACP2strcpy_GS(char *destination, const char *source, int32_t size);

// Appends what fits.  The destination must be terminated within its size,
// which must be positive.
void strcat_GS(char *destination, const char *source, int32_t size);
void wstrcat_GS(char16_t *destination, const char16_t *source, int32_t size);
void w2strcat_GS(char *destination, const char16_t *source, int32_t size);
void str2wcat_GS(char16_t *destination, const char *source, int32_t size);
// Appends a file name to a path with a separator between them: '/' when
// path and name are written with '/' only (no '\', at least one '/'), '\'
// otherwise.  A path ending in ':' or '\' keeps its ending, a final '/'
// becomes that separator.  When not even the separator fits, nothing is
// appended.
void filecat_GS(char *path, const char *name, int32_t size);

// ---------------------------------------------------------------- standard strings
// Conversions for the edges that hand text over as standard strings; no
// trace frame, no assertion.  Text that cannot be converted gives the empty
// string.
std::u16string wsFromUTF8_GS(const char *text);
// Converts the whole string, zeros included, and keeps the bytes before the
// first zero.
std::string sFromWide_GS(const std::u16string &text);
// Decimal text of a value; the dummy value gives "*".
std::u16string wsFromLong_GS(int32_t value);
std::u16string wsFromShort_GS(int16_t value);
// A double in its nice-number text (15 decimals at most).
std::u16string wsFromDouble_GS(double value);
// The number a text holds, or the Double dummy -1.0e32 when it holds none.
double dWideToDouble_GS(const std::u16string &text);
