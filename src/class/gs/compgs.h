// The block codec: one block of raw bytes coded behind a 32-bit method tag
// (the LZ coder, a zlib stream, or the bytes stored), and the LZ coder
// itself.  Nothing here registers errors: callers report.
#pragma once
#include <cstdint>

constexpr uint32_t kTagLZ_GS = 0xF4E5D6C7;
constexpr uint32_t kTagZlib_GS = 0xE0D1C2B3;
constexpr uint32_t kTagStored_GS = 0xF0E1D2C3;

// Codes n bytes with method 0 (LZ) or kTagZlib_GS into destination, which
// holds at least 4 + 2n bytes (method 0 writes at most 4 + n + 2); a block
// the LZ coder refuses is stored.  Returns the coded length, tag included.
int32_t lCompressBuff_GS(uint32_t method, const void *source, int32_t n, void *destination);
// Decodes a coded block of length bytes; 0 when exactly expected bytes came
// out, else 1.  Never writes beyond destination + expected.
int16_t sDeCompressBuff_GS(const void *coded, int32_t length, void *destination, int32_t expected);

// LZ payload of n bytes, written within the first n + 2 bytes of
// destination (an empty source gives an empty payload); -1 when the output
// outgrows the source's length before the end.
int32_t lCompressLZ_GS(const void *source, int32_t n, void *destination);
// 0 when the payload of m bytes decodes to exactly expected bytes, else 1.
int16_t sDeCompressLZ_GS(const void *payload, int32_t m, void *destination, int32_t expected);

// Keeps the top bits of the 52 mantissa bits of every double except the
// dummy, moving a shortened value to the middle of its interval.
void ReduceDoubleBits_GS(double *values, int32_t count, int32_t bits);
