// Conversion of one typed value into another type (part of gs.h).
#pragma once
#include <cstdint>

#include "gs/gs_types.h"

// ---------------------------------------------------------------- scalar conversions
// One converter per target type, each reading a value of any source type
// (codes 0 to 9, or a string field -n parsed as a number text).  A source
// dummy gives the target's dummy; a value outside the target's ordinary
// range gives the nearest limit; reals are rounded half away from zero
// (truncated toward zero into XLong and UXLong); a NaN gives an integer
// target's dummy and stays NaN in a real target.  A text that does not
// parse gives the dummy.
int8_t cConvert_GS(const void *value, GS_TYPE type);
uint8_t ucConvert_GS(const void *value, GS_TYPE type);
uint16_t usConvert_GS(const void *value, GS_TYPE type);
int16_t sConvert_GS(const void *value, GS_TYPE type);
int32_t lConvert_GS(const void *value, GS_TYPE type);
uint32_t ulConvert_GS(const void *value, GS_TYPE type);
// Integers keep their number (a UXLong above the XLong range gives its
// highest value); reals outside the 64-bit range give the dummy.
int64_t xlConvert_GS(const void *value, GS_TYPE type);
// No range test: negative integers keep their bits (-5 gives 2^64 - 5).
uint64_t uxlConvert_GS(const void *value, GS_TYPE type);
// Held within -9.0e31 to 1.0e32; magnitudes below 1.0e-32 of a Double or a
// text become 0.
float fConvert_GS(const void *value, GS_TYPE type);
// No clamping.
double dConvert_GS(const void *value, GS_TYPE type);

// Writes the value as text into buffer (size >= 1 bytes, all of them set):
// empty for a dummy; a number in its plain or nice-number form (a text that
// does not fit is marked "**"); a string field copied as it stands (without
// terminator when it fills the buffer), or converted from the ANSI code page
// to UTF-8 when ansi is 1.
void szConvertGS(const void *value, GS_TYPE type, char *buffer, int32_t size, int16_t ansi);
// Converts source (of sourceType) into destination (of destinationType, 0
// to 9 or a string field).
void ConvertGS(const void *source, void *destination, GS_TYPE sourceType,
               GS_TYPE destinationType, int16_t ansi);
void ConvertSimpleGS(const void *source, void *destination, GS_TYPE sourceType,
                     GS_TYPE destinationType);

// Stores a double into any type: the Double dummy gives the type's dummy;
// integers are clamped to their ordinary range and truncated toward zero;
// a string field receives the nice-number text.
void Convertd_GS(void *destination, GS_TYPE type, double value);
// Long of a double rounded half away from zero, clamped, dummy kept.
int32_t lDoubletoLong_GS(double value);
// Long of a double truncated toward zero, clamped, dummy kept.
int32_t iDoubletoInt_GS(double value);
// The double held within the Float range (dummy kept, magnitudes below
// 1.0e-32 zero), ready to be stored as a Float.
double fClampFloat_GS(double value);
