// Reading typed values, times, dates and angles from text (part of gs.h).
#pragma once
#include <cstdint>

#include "gs/gs_types.h"

// ---------------------------------------------------------------- value scanning
// The inverse of the value formatter, by the same format word (kind in the
// low four bits, style in the next four).  Statuses are 0 for success and 1
// for an unreadable text, which stores the dummy.  Only the first 255 bytes
// of a text take part; an empty text or one starting with '*' reads as the
// dummy.  Nothing goes to the error stack.

// Decimal hours.  Style 0 "h:m:s" (the separator is the first character
// that is no sign or digit), 1 "h.mmss" (more digits of seconds are a
// fraction), 2 packed "hhmmss".  A minutes or seconds field of one
// character counts tens ("12:3" is half past twelve).
int16_t sScanTimeGS(const char *text, int16_t format, double *out);
// Decimal-year date.  Fields split at "/ ,.:\-" or packed digits; style 0
// year, month, day; 1 and 3 day, month, year; 2 and 4 month, day, year.  A
// two-digit year is 2000 + year up to 50 and 1900 + year above (styles 0
// to 2), always 1900 + year (styles 3 and 4).
int16_t sScanDateGS(const char *text, int16_t format, double *out);
// Decimal degrees.  Styles 0 and 1 "d:m:s[:fraction]", 2 "d.mmss[fraction]",
// 3 degrees and decimal minutes "dmm.ffff".  A '-' makes the angle negative.
int16_t sScanGrapGS(const char *text, int16_t format, double *out);
// Reads text into a value of a type (0 to 9, or a string field -n, which
// receives at most n bytes of the text): kind 2, 3 and 4 as time, date
// (day number for integer types) and angle, kind 6 as hexadecimal for
// integer types, else as a number.  A value outside the type's ordinary
// range stores the dummy (integers) or the nearest limit (reals).
int16_t sScan_GS(const char *text, void *out, GS_TYPE type, int16_t format);
