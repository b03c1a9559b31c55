// Conversion of whole arrays of typed values (part of gs.h).
#pragma once
#include <cstdint>

#include "gs/gs_types.h"

// ---------------------------------------------------------------- buffer conversion
// Converts count packed elements of source (sourceType) into destination
// (destinationType).  Between numeric types a value that the destination
// cannot hold becomes its dummy (not its nearest limit); reals are rounded
// half away from zero; a NaN gives an integer destination's dummy.  Arrays
// with string elements go element by element through ConvertGS, ansi
// included.  Equal types are moved as one block, overlap allowed; different
// types need separate arrays.  A destination code above 9 converts nothing.
void ConvertBufferGS(void *destination, GS_TYPE destinationType, const void *source,
                     GS_TYPE sourceType, int32_t count, int16_t ansi);
void ConvertBufferSimpleGS(void *destination, GS_TYPE destinationType, const void *source,
                           GS_TYPE sourceType, int32_t count);
