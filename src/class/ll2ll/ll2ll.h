// ll2ll: datum-shift grids.  A regular lattice over the coordinates of an
// input coordinate system whose nodes carry an X and a Y correction (float32,
// two pager columns a node), applied point by point with bilinear
// interpolation between the input and the output coordinate system.  Grids
// are read from ".ll2" files (the "LL2LL" stream, with or without the
// serial-stream wrapper); nothing here writes them.
//
// Operations that take a grid assert its handle and type tag, except the two
// coordinate-system getters.  The coefficients of the last cell used are
// cached, so one grid serves one thread at a time; the cache never changes a
// result.
#pragma once
#include <cstdint>

struct AP;
struct SR;
struct PG;
struct IPJ;
class IBF;

constexpr uint32_t kTag_LL2LL = 0x6C6C326C;
// The largest grid whose values a grid keeps in a plain copy.
constexpr int64_t kNodeCopyBytes_LL2LL = 64 << 20;

struct LL2LL {
  AP *ap;
  SR *keptStream;  // the stream the grid was read from, held until destruction
  double originX;
  double spacingX;
  int32_t columns;  // node columns: pager columns / 2
  double originY;
  double spacingY;
  int32_t rows;  // node rows: pager rows
  PG *grid;      // float32; node (c, r) is X correction G[r][2c], Y correction
                 // G[r][2c+1]
  IPJ *input;
  IPJ *output;
  int32_t cachedColumn, cachedRow;  // -1, -1 when no cell is cached
  int16_t cachedInvalid;            // the cached cell has a missing node
  double cellOriginX, cellOriginY;
  // A(c,r), A slope of row r, A(c,r+1), A slope of row r+1, then the same
  // for B; A is the X correction, B the Y correction.
  double coefficients[8];
  // A grid over geographic longitudes that spans the whole circle (see
  // LongitudeWrap_LL2LL): positions are wrapped by 360 degrees into it.
  int16_t longitudeWrap;
  // The grid's values row by row (rows x 2 columns), from the memory pool,
  // when they fit in kNodeCopyBytes; cells load from here instead of the
  // pager.  Null otherwise.
  float *nodes;
  uint32_t tag;
};

// How a lattice of columns nodes spacing degrees apart from a first
// longitude covers the circle: 0 it does not; 1 its last column reaches the
// first meridian again (or goes beyond); 2 the cell after its last column
// closes the circle, with the first column as its far side.
int16_t LongitudeWrap_LL2LL(int32_t columns, double spacing);
// A longitude moved by a whole number of turns into [origin, origin + 360);
// a value that is not finite stays as it is.
double WrapLongitude_LL2LL(double longitude, double origin);

// An empty grid with its creation values; null when memory runs out.
LL2LL *hCreatLL2LL(AP *ap);
// The grid of the ".ll2" file named by the part of name before its first
// ":", found in the user's, then the installation's "etc" folder.  Null with
// 21749 when there is no such file (or the name is not a bare file name),
// null with the reader's records when it does not read.
LL2LL *hCreat_LL2LL(AP *ap, const char *name);
// Reads the "LL2LL" stream at the byte file's position; the application
// object is the byte file's.  Null with the byte file back where it was
// (25301 "LL2LL" for a header of another kind or version, spacings that are
// not finite and above 0, fewer than 2 x 2 nodes or a grid that is not
// float32).
LL2LL *hCreatS_LL2LL(IBF *bf);
void Destr_LL2LL(LL2LL *ll2ll);

// Interpolated corrections at (x, y); both the dummy outside the grid and
// in a cell with a missing node.  On a geographic grid that spans the
// whole circle a longitude is first wrapped into the grid's range.
void Correction_LL2LL(LL2LL *ll2ll, double x, double y, double *dx, double *dy);
// The same; dz is always the dummy.
void Correction2_LL2LL(LL2LL *ll2ll, double x, double y, double *dx, double *dy, double *dz);
// Shifts a point from the input to the output system (In) or back (Out).
// A dummy x or y makes both the dummy; a height becomes the dummy; a point
// without a correction passes unchanged.
void ConvertInXYZ_LL2LL(LL2LL *ll2ll, double *x, double *y, double *z);
void ConvertOutXYZ_LL2LL(LL2LL *ll2ll, double *x, double *y, double *z);
// The grid's systems, owned by the grid.
IPJ *hGetInIPJ_LL2LL(LL2LL *ll2ll);
IPJ *hGetOutIPJ_LL2LL(LL2LL *ll2ll);
