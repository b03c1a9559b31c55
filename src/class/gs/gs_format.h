// Formatted printing (part of gs.h).
#pragma once
#include <cstdarg>
#include <cstdint>

// ---------------------------------------------------------------- formatted printing
// The platform's one formatting path.  Format strings follow the Windows
// run-time conventions the stored texts and reports were written with:
// "l" integers are 32-bit, "I64" (or "ll") marks 64-bit integers, "I" a
// pointer-sized one, exponents have at least three digits ("1e+020"), "%p"
// prints the address in upper-case hexadecimal, "%S", "%ls" and "%lc" take
// UTF-16 texts and characters.  "%n" writes nothing.
//
// The buffer always ends terminated and holds at most size - 1 bytes.  The
// result is the full length of the text when it is at most size bytes long,
// else -1.
int32_t snprintfNoTraceGS(char *buffer, int32_t size, const char *format, ...);
int32_t vsnprintfNoTraceGS(char *buffer, int32_t size, const char *format, va_list args);
int32_t snprintf_GS(char *buffer, int32_t size, const char *format, ...);
int32_t vsnprintf_GS(char *buffer, int32_t size, const char *format, va_list args);
// Length of the whole formatted text, whatever room there is.
int32_t vFormatLength_GS(const char *format, va_list args);

