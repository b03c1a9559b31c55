// pj: the projection transform between two coordinate systems, and the
// geoid grids it reads heights from.
//
// A transform copies its two systems, chooses the datum shift (seven
// parameters through geocentric coordinates, a datum-shift grid or the
// Finnish plane transform) and the geoid stage once at creation, and then
// converts arrays of points in place.  Geoid grids are read once per
// application object and file and shared by every transform that names the
// file; each transform side keeps its own lookup cache.
//
// Statuses are 16-bit: 0 success, 1 failure with records on the error
// stack.  Null handles and wrong tags are fatal assertions.
#pragma once
#include <cstdint>

#include "ipj/ipj.h"

struct AP;
struct MP;
struct PG;
struct ZPG;
struct VV;

// ---------------------------------------------------------------- grid files (pj_geoid.cpp)
// The reader of grid files, installed by the images library as it starts
// (grids are opened as images); without it no grid file opens.  It opens a
// file, gives its size and its location record {cell size X, cell size Y,
// origin X, origin Y, rotation}, copies it whole into a 1-slice pager of
// doubles of that size, and closes it.  open returns null with an error
// record; the others return 0 on success.
struct PJ_GRIDREADER {
  void *(*open)(AP *ap, const char *path);
  void (*size)(void *grid, int32_t *columns, int32_t *rows);
  int16_t (*info)(void *grid, double info[5]);
  int16_t (*copy)(void *grid, PG *pager);
  void (*close)(void *grid);
};
// Installs the grid reader; null removes it, after which no grid file can
// be opened (error 21934).
void SetGridReader_PJ(const PJ_GRIDREADER *reader);

// A whole grid of a file, shared through the application object's handle
// table under the class name "SHAREDPG Object" and the file path.
struct SHAREDPG {
  MP *pool;
  PG *pager;  // 1 slice, NY rows, NX columns of doubles
  double originX, originY;
  double cellX, cellY;
};
// One side's geoid: the shared grid and a private lookup cache.
struct GEOID {
  MP *pool;
  ZPG *lookup;
  double originX, originY;
  double cellX, cellY;
};

// Reads a grid file into a new shared record; null on failure.  A grid
// whose cell sizes are not finite and positive, or which is rotated, is
// refused (21934), and so is a file the reader cannot open or read, on top
// of the reader's own records.
SHAREDPG *hCreat_SHAREDPG(AP *ap, const char *path);
void Destr_SHAREDPG(SHAREDPG *shared);
// A geoid over the shared grid of the path, read and registered on first
// use; null on failure.
GEOID *hCreat_GEOID(AP *ap, const char *path);
void Destr_GEOID(GEOID *geoid);
// The value at fractional column gx and row gy, from the lookup cache when
// the position lies in the cached cell; the dummy where the grid has none.
double dGetZPJ(ZPG *lookup, double gx, double gy);
// Undulations at n positions (degrees; the caller passes no dummies).  On
// a grid that spans the whole circle a longitude is wrapped into it.
void GetGeoidPJ(GEOID *geoid, int32_t n, const double *lon, const double *lat, double *und);

// ---------------------------------------------------------------- datum-shift grids (pj.cpp)
// Datum-shift grids of latitude and longitude, reached through a table of
// functions: create (null with an error record), the two systems of the
// grid's input and output lat/long (owned by the grid), the forward and
// reverse corrections of one point (degrees; a dummy height is passed and
// thrown away) and destroy.  The table is the ".ll2" grids' (hCreat_LL2LL
// and its companions) unless another is installed; null restores it.
struct LL2LL;
struct PJ_SHIFTGRIDS {
  LL2LL *(*create)(AP *ap, const char *name);
  IPJ *(*inIPJ)(LL2LL *grid);
  IPJ *(*outIPJ)(LL2LL *grid);
  void (*convertIn)(LL2LL *grid, double *lon, double *lat, double *z);
  void (*convertOut)(LL2LL *grid, double *lon, double *lat, double *z);
  void (*destroy)(LL2LL *grid);
};
void SetShiftGrids_PJ(const PJ_SHIFTGRIDS *grids);

// ---------------------------------------------------------------- the transform (pj.cpp)
// Datum-shift kinds of a side.
enum pj_shift_enum : int32_t { PJ_SHIFT_PARAMETRIC = 0, PJ_SHIFT_GRID = 1, PJ_SHIFT_KKJ = 2, PJ_SHIFT_NONE = 3 };

struct PJ {
  AP *ap;
  MP *pool;
  IPJ *input, *output;  // owned copies, prepared for each direction
  int32_t inShift, outShift;
  LL2LL *inGrid, *outGrid;  // owned
  // Each grid's own systems (borrowed from the grid): a side's grid steps
  // use its own grid's pair.
  IPJ *inGridIn, *inGridOut, *outGridIn, *outGridOut;
  IPJ *wgs84;                 // owned, for geoid mode 3
  IPJ *kkjPlane, *wgs84Plane; // owned, for the KKJ plane transform
  GEOID *inGeoid, *outGeoid;  // owned
  int32_t geoidMode;
  int16_t convert;
  int16_t inProjected;
  int16_t datumShift;
  int16_t transformsDiffer;
  int16_t outProjected;
  int16_t inWarp, outWarp;
  int16_t inOrientWarp, outOrientWarp;
  double inFactor, outFactor;
  double inMeridian, outMeridian;  // prime meridians of the two copies
  uint32_t tag;
};

// The Finnish plane transform on "Finland Uniform Coordinate System"
// easting and northing, KKJ to WGS 84 (forward) or back; points with a
// dummy coordinate are skipped.
void KKJPlanePJ(double *x, double *y, int32_t n, int16_t forward);

int16_t sConvertVV3_PJ(PJ *pj, VV *x, VV *y, VV *z);
// n points in place; z may be null; n = 0 succeeds.
int16_t sConvertArrayXYZ_PJ(PJ *pj, double *x, double *y, double *z, int32_t n);
int16_t sConvertXY_PJ(PJ *pj, double *x, double *y);
int16_t sConvertXYZ_PJ(PJ *pj, double *x, double *y, double *z);
// Converts with fwd, back with rev, and gives the round-trip differences
// (the dummy where the point came back dummy); x, y, z get the forward
// result.
int16_t sConvertXYZErr_PJ(PJ *fwd, PJ *rev, double *x, double *y, double *z, double *ex, double *ey, double *ez);
int16_t sConvertXYErr_PJ(PJ *fwd, PJ *rev, double *x, double *y, double *ex, double *ey);
// 0 input method code, 1 output method code, 2 input axis order, 3 output
// axis order.
int16_t sGetProjInfo_PJ(PJ *pj, int16_t selector);
// The conversion every public conversion ends in; z may be null.
int16_t sConvertXYZPJ(PJ *pj, double *x, double *y, double *z, int32_t n);
