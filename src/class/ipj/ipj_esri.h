// ESRI projection strings: the bracketed PROJCS / GEOGCS text of the GIS
// vendor's projection files, read into a coordinate system and written
// from one (part of the ipj module's interface).
#pragma once
#include <cstdint>
#include <string>

struct IPJ;

// Reads an ESRI string into the system: 0, or 1 with error 21978 and the
// system left cleared (units kept).  Names are matched against the "units",
// "datum", "Datum_Alias", "ellipsoid" and "ellipsoid_alias" tables; names
// the tables do not hold keep their own text with a leading "*".  A string
// of a projection method that cannot be expressed fails.
int16_t sScanESRI_IPJ(IPJ *ipj, const char *text);
// The same from UTF-16 text.
int16_t sScanESRI_IPJ(IPJ *ipj, const std::u16string &text);

// One element of an ESRI string at *cursor: the keyword before "[", the
// quoted name and up to two numbers (dummies when absent); keyword and
// name are cut to their sizes.  Returns 1 at the end of the text, else 0;
// a malformed element sets *error to 1 (never cleared).
int16_t fScanElementESRI(const char **cursor, char *keyword, int32_t keywordSize, char *name, int32_t nameSize,
                         double *first, double *second, int16_t *error);
// A number after a comma at *cursor: 1 when one was read (cursor on its
// terminator); 0 when there is no comma or the token is no number (cursor
// after the comma); a text ending inside the token sets *error.
int16_t fScanNumberESRI(const char **cursor, double *value, int16_t *error);

// Writes the system as an ESRI string into buffer (size bytes): 0 with the
// string, or with an empty buffer when the system cannot be expressed
// (unknown method, or a method the writer has no text for); 1 with the
// table service's errors, or with error 21979 when the string does not fit
// (the buffer is then empty).  A ready-made string of the "esri_cs" table
// is used when it reads back as the same system.
int16_t sGetESRI_IPJ(IPJ *ipj, char *buffer, int32_t size);
// The worker: mode 1 searches "esri_cs" first, mode 0 builds the string
// from the fields alone.
int16_t sGetESRIIPJ(IPJ *ipj, char *buffer, int32_t size, int32_t mode);
// The string as UTF-16, sized to the result; 0 or 1 as sGetESRI_IPJ.
int16_t sGetESRI_IPJ(IPJ *ipj, std::u16string *text);
