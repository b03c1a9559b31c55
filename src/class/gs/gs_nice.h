// Nice number text: the shortest plain text of a double (part of gs.h).
#pragma once
#include <cstdint>

// ---------------------------------------------------------------- nice numbers
// Writes v into buffer (size bytes, at least 1; above 64 taken as 64) as the
// shortest plain decimal text within digits significant digits (0 means 15,
// a negative value or one above 17 means 17): no exponent, no trailing
// zeros, no noise of the binary representation in the 17th digit.  A text
// that cannot be plain falls back to exponential form, or to the overflow
// mark "**" when the size leaves no room for an exponent.  The Double dummy
// gives "*".
void Nicer8_GS(double v, char *buffer, int32_t size, int16_t digits);
// Adds one unit in the last place of a text of decimal digits (a '.' is
// passed over), moving *exponent up by one when the carry runs out of the
// first digit; the text then starts with a new '1' and needs room for one
// more character.  Returns 1 after such a carry or for an empty text, else 0.
int16_t Raise(int32_t *exponent, char *digits);
// x rounded to n significant digits (below 1 means 1) by repeated scaling
// with 10 and 0.1.  Zero, infinities and NaN are returned unchanged.
double dRoundSignificant_GS(double x, int32_t n);
