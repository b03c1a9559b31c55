// cl: a line of text split into tokens at a caller's separator characters,
// with a text capacity and a number of token places fixed at creation.
// Splitting works in place: runs of separators count as one, leading and
// trailing separators give no token, there is no quoting and no empty
// token.  A CL belongs to one thread at a time.
#pragma once
#include <cstdint>

struct AP;

constexpr uint32_t kTag_CL = 0x434C2020;  // "CL  " as a big-endian word

struct CL {
  AP *ap;
  char *buffer;      // the current text, cut in place into tokens
  char **tokens;     // limit + 1 places, or null for a limit of 0 or less
  int16_t limit;     // token places
  int16_t count;     // valid tokens of the current text
  uint16_t capacity; // buffer size - 1
  uint32_t tag;      // kTag_CL
};

// A buffer of size bytes (256 when size is 0 or less) and limit token
// places; null without an error record when memory runs out.
CL *hCreat_CL(AP *ap, int16_t size, int16_t limit);
void Destr_CL(CL *cl);
// Stores and splits a text: 0; 1 with error 21300 when it is longer than
// the capacity (the buffer keeps its first capacity bytes, the tokens stay
// as they were), 1 with error 21301 when it has more tokens than places
// (the first limit tokens are valid).
int16_t sString_CL(CL *cl, const char *text, const char *separators);
// Splits the buffer in place; the number of tokens found (at most limit+1).
int16_t sTokenizeCL(CL *cl, const char *separators);
// The token into output (always terminated when size > 0): 0, or 1 for an
// index outside the tokens (the output then empty).  A token longer than
// size - 1 bytes is cut.
int16_t sGetToken_CL(CL *cl, int16_t index, char *output, int32_t size);
// The line rebuilt: the separator before every token.
void GetCmd_CL(CL *cl, const char *separator, char *output, int32_t size);
