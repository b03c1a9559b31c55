// arcspatialref: the platform's half of handing coordinate systems to and
// from the desktop GIS component, which meet only as projection (".prj")
// files: the platform writes its system as one line of ESRI projection
// text, and reads the component's file back as the joined text of its
// lines.
#pragma once
#include <cstdint>

class IIPJ;

// The component's text for a spatial reference with no coordinate system.
constexpr const char *kUndefinedSystem_ARCSR = "{b286c06b-0879-11d2-aaca-00c04fa33c20}";

// Writes the system as one ESRI line into a new temporary ".prj" file whose
// name goes into file (size bytes, at least 1040); the caller removes the
// file.  1, with no file left, when the file cannot be made or the system
// has no ESRI text (an empty system has none).
int16_t sWritePRJ_ARCSR(IIPJ *ipj, char *file, int32_t size);
// Reads a ".prj" file into the system: its lines joined without
// separators (at most 4096 bytes); an empty text or the undefined system
// clears the system (0); any other text is read as an ESRI string (1 when
// it cannot be).  1 when the file cannot be read.
int16_t sReadPRJ_ARCSR(const char *file, IIPJ *ipj);
