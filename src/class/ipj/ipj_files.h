// Coordinate systems from files of their own: projection files (".prj")
// and warp projection files (".wrp") (part of the ipj module's interface).
#pragma once
#include <cstdint>

struct AP;
struct CL;
struct IPJ;
struct RA;

// Reads a ".prj" file (the extension is added to a name without one): 0,
// or 1 with the cause on the error stack; a file that ends before its
// eighth line gives what it holds and 0.
int16_t sReadPRJIPJ(IPJ *ipj, const char *name);
// Metres per unit of a unit name of "units.csv": 0, or 1 with 21723,
// 21725, 21726 or the table service's error.
int16_t sUnitsIPJ(AP *ap, const char *unit, double *factor);
// Reads the line of the datum from a "mapproj.dtm" reader into the
// system's figure and shift: 0; the number of the line where reading
// stopped when a value does not read; the number of lines plus one (and
// error 21705) when the datum is absent.
int16_t sSetDatumIPJ(RA *reader, CL *tokens, IPJ *ipj, const char *datum);
// Reads a ".wrp" file: 0, or 1 with the cause on the error stack.
int16_t sReadWRPIPJ(IPJ *ipj, const char *name);
