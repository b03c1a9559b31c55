// ply: a polygon, one ring of 2-D vertices in a coordinate system.  Beside
// the vertices a polygon keeps an edge cache: the ring quantised onto a grid
// of integer units (the extent spans -500,000 to +500,000 units on each
// axis), with repeated and collinear points dropped, each edge with its
// bounding box and its neighbours' points.  Small polygons (16 vertices or
// fewer) are stored as that edge cache, larger ones as their raw vertices.
//
// Statuses are 16-bit: 0 success, 1 failure with records on the error
// stack.  Null handles, wrong tags and vectors that are not Double are
// fatal assertions.  One thread at a time per polygon.
#pragma once
#include <cstdint>

class IBF;
struct AP;
struct IPJ;
struct SR;
struct VV;
struct VVV;

constexpr uint32_t kTag_PLY = 0x594C5020;  // " PLY"

// Largest vertex count stored in the edge form.
constexpr int32_t kMaxEdgeFormVertices_PLY = 16;

// One edge of the cache (XDR record type 1006), integer units.
struct PLY_EDGE {
  int32_t x1, y1, x2, y2;          // start and end
  int32_t xmin, ymin, xmax, ymax;  // bounding box
  int32_t xprev, yprev;            // start of the previous edge
  int32_t xnext, ynext;            // end of the next edge
};
static_assert(sizeof(PLY_EDGE) == 48);

// The polygon's fields; other modules use the functions below.
struct PLY {
  AP *ap;
  IPJ *ipj;          // owned; null until first needed
  SR *stream;        // owned; the stream last read or written
  VVV *vertexCursor;  // write cursor over vertices
  VV *vertices;      // {x, y} doubles, record type 1004
  VV *edges;         // PLY_EDGE, record type 1006; null while the cache is cleared
  VVV *edgeCursor;   // write cursor over edges, with them
  int32_t edgeCount;
  double extent[4];  // xmin, ymin, xmax, ymax
  double frame[4];   // world rectangle of units -1,000,050 .. 1,000,050
  double centre[2];
  double size[2];    // width, height
  double scale[2];   // units per world unit
  uint32_t tag;
};

// An empty polygon, or null.
PLY *hCreat_PLY(AP *ap);
void Destr_PLY(PLY *ply);
// True for 3 vertices or fewer.
int16_t bEmpty_PLY(PLY *ply);
int16_t sGetIPJ_PLY(PLY *ply, IPJ *destination);
// Coordinates are not changed.
int16_t sSetIPJ_PLY(PLY *ply, IPJ *source);
// Replaces the vertices by (x[i], y[i]): equal lengths (22504), at least 3
// (22500).
int16_t sLoadVV_PLY(PLY *ply, VV *x, VV *y);
int16_t sUnLoadVV_PLY(PLY *ply, VV *x, VV *y);
// The vertices' bounding rectangle; 22502 without vertices (the rectangle
// is then {1e32, 1e32, -9e31, -9e31}).
int16_t sExtent_PLY(PLY *ply, double *rectangle);
// Four vertices (xmin, ymin), (xmin, ymax), (xmax, ymax), (xmax, ymin).
int16_t sRectangle_PLY(PLY *ply, const double *rectangle);
int16_t sCopy_PLY(PLY *destination, PLY *source);
// Writes the "PLY" stream at the byte file's position; on failure the file
// is back where it was.
int16_t sSerial_PLY(PLY *ply, IBF *bf);
// Reads a polygon from the byte file's position; null with the file back
// where it was on failure.
PLY *hCreatS_PLY(AP *ap, IBF *bf);

// Module-internal, visible to the module's tests.
void ClearEdgesPLY(PLY *ply);
int16_t sLoadEdgesPLY(PLY *ply, int16_t bounding);
int16_t sGenPointsFromEdgesPLY(PLY *ply);
