// Number texts: parsing, validation, storage scaling (part of gs.h).
#pragma once
#include <cstdint>

// ---------------------------------------------------------------- number texts
// Statuses are 0 for success and 1 for failure.  The parsers work on the
// first 255 bytes of a text, ignore white space at both ends, read a lone
// "*" as the dummy and a leading "<" (with one blank after it) as half the
// value.

// Reads a long: "0x..." hexadecimal, "0..." octal, else decimal; "<"
// halves.  error is 1 when the text holds characters outside the number
// alphabet (or a hexadecimal or octal read finds no digits), else 0.  An
// empty text gives the Long dummy and leaves error unchanged.
int32_t Atol_GS(const char *text, int16_t *error);
// Next token of *cursor, terminated in place at its delimiter; the cursor
// moves past that delimiter (or stays on the terminator).  Leading
// delimiters are skipped; an exhausted cursor gives an empty token.
char *pcNextToken_GS(char **cursor, const char *delimiters);
// Decimal long with optional sign.  An empty or blank text succeeds and
// leaves value unchanged; a failure stores the Long dummy.
int16_t sAtol_GS(const char *text, int32_t *value);
// Real number (optionally with an exponent marked e, E or D), or a time
// (with ':'), date (with '/') or angle (two or more '.').  An empty text
// succeeds and leaves value unchanged, as does a failure.  Infinite results
// give the Double dummy; others are held within -9.0e31 to 1.0e32.
int16_t sAtod_GS(const char *text, double *value);
// 0 when the text is an optionally signed run of digits (or empty).
int16_t sValidate_Int_GS(const char *text);
// 0 when the text is an optional sign, digits and one optional '.' with
// digits (no exponent; digits may be missing on either side of the '.').
int16_t sValidate_Real_GS(const char *text);

// Base and multiplier that map values lo..hi onto the middle 90 % of a
// stored range: stored = (v - base) * mult, v = stored / mult + base.
void BaseMultRange_GS(double lo, double hi, double storedLow, double span, double *base,
                      double *mult);
// The same for the storage range of type code 0 to 3 (Char, UShort, Short,
// Long) without its dummy.
void BaseMult_GS(double lo, double hi, int16_t type, double *base, double *mult);
// Standard normal deviate whose cumulative probability is 0.5 + |p|, read
// from a table in steps of 0.005 (3.0 from |p| >= 0.5), negative for p < 0.
double Norm_GS(double p);
