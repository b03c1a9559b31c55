// Formatting of typed values, times, dates, angles and byte counts (part of
// gs.h).
#pragma once
#include <cstdint>

#include "gs/gs_types.h"

// ---------------------------------------------------------------- value formatting
// Format word: the low four bits the kind, the next four the style.
constexpr int16_t kFormatPlain_GS = 0;
constexpr int16_t kFormatExponential_GS = 1;
constexpr int16_t kFormatTime_GS = 2;   // styles 0 hh:mm:ss, 1 hh.mmss
constexpr int16_t kFormatDate_GS = 3;   // styles 0 yyyy/mm/dd, 1 dd/mm/yyyy, 2 mm/dd/yyyy
constexpr int16_t kFormatAngle_GS = 4;  // styles 0 d.mm.ss, 1 d:mm:ss
constexpr int16_t kFormatNice_GS = 5;
constexpr int16_t kFormatHex_GS = 6;
constexpr int16_t kFormatBytes_GS = 7;  // only as the whole format word

// Formats the value of a type (0 to 9, or a string field -n) by the format
// word into buffer (size bytes) in a field of width characters, justified
// as sJustify_GS does: -1 none, 0 left, 1 centre, 2 right.  A dummy prints
// as "*"; a text wider than the field becomes the overflow mark.  Decimals
// count for reals; for them -1 means 0, -2 the nice-number form in the
// width and -3 - n the exponential form with n decimals.  Returns 0.
int16_t sFormatGS(char *buffer, int32_t size, const void *value, GS_TYPE type, int16_t format,
                  int16_t justification, int32_t width, int16_t decimals);
// As sFormatGS with a width of 0 meaning size - 1, and every width held
// within size - 1.
int16_t sFormatStrJustify_GS(char *buffer, int32_t size, const void *value, GS_TYPE type,
                             int16_t format, int16_t justification, int32_t width,
                             int16_t decimals);
// As sFormatStrJustify_GS without justification in the whole buffer.
int16_t sFormatStr_GS(char *buffer, int32_t size, const void *value, GS_TYPE type,
                      int16_t format, int16_t decimals);

// Time of decimal hours; a negative time prints as zero.
void FormatTimeGS(char *buffer, int32_t size, int16_t format, int16_t decimals, double hours);
void FormatDateGS(char *buffer, int32_t size, int16_t format, double date);
// Angle of decimal degrees, a negative one behind a '-'.
void FormatGrapGS(char *buffer, int32_t size, int16_t format, int16_t decimals, double degrees);
// "1023 bytes", "1k", "1.00 meg", "3.00 gig".
void FormatByteGS(char *buffer, int32_t size, int16_t format, int16_t decimals, double bytes);
// Nice-number text of a double as UTF-16 (size in 16-bit units).
void FormatDoubleW_GS(const double *value, char16_t *buffer, int32_t size);
