// Trimming, buffer tails, character counts and justification (part of gs.h).
#pragma once
#include <cstdint>

// ---------------------------------------------------------------- trimming and justification
// Removes blanks, tabs, line feeds, vertical tabs, form feeds and carriage
// returns in place: at the end when bit 0 of mode is set, at the start when
// bit 1 is set (3 trims both ends).  Bytes of multi-byte characters are never
// white space.
void TrimSpaceEx_GS(char *text, int32_t mode);
// Clears the bytes after the text's terminator up to the buffer's size, so
// that a buffer written whole carries no stale bytes.  A buffer without a
// terminator inside its size is left as it is.
void ZeroStringBuff_GS(char *buffer, int32_t size);
// Number of UTF-8 characters before the terminator; a byte that starts no
// character ends the count.
int32_t lCharlen_GS(const char *text);

// Fits the text into a field of width characters in destination (size
// bytes).  Justification: -1 none (copied and cut at width bytes), 0 left,
// 1 centre, 2 right, with blanks around the text.  A text of more than width
// characters becomes "*" for width 1 and the mark "**" otherwise.  Returns 1
// when the mark replaced the text in a justified field, else 0.  Nothing is
// written at or beyond size bytes; the destination needs width + 1 bytes to
// hold the whole field.
int16_t sJustify_GS(const char *text, char *destination, int32_t size, int32_t width,
                    int16_t justification);
