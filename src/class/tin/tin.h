// tin: the triangulated irregular network.  A network holds its nodes (X, Y
// and optionally Z, in input order less the dummy positions), their
// Delaunay triangles with the neighbour across every edge, the joins of
// every node with a flag for joins on the boundary, the finite Voronoi
// edges, the convex hull as a boundary polygon, a coordinate system and the
// node range.  It is built once, from points, by a sweep-line construction
// of the Voronoi diagram, and is immutable afterwards.
//
// Statuses are 16-bit: 0 success, 1 failure with records on the error
// stack (a cancel through the progress host fails without a record of its
// own).  Null handles and wrong tags are fatal assertions.  One thread at a
// time per network.
#pragma once
#include <cstdint>

#include "handle_tag.h"

class IBF;
struct AP;
struct IPJ;
struct PLY;
struct SR;
struct VV;
struct VVV;

constexpr uint32_t kTag_TIN = 0x0054494E;

// A triangle: three node numbers (the smallest first, clockwise with y
// upwards), then the triangle across the edge opposite each node, -1 on the
// boundary.  Edge k joins node (k+1) mod 3 and node (k+2) mod 3.
struct TIN_TRIANGLE {
  int32_t node[3];
  int32_t neighbour[3];
};
static_assert(sizeof(TIN_TRIANGLE) == 24);

// A finite Voronoi edge: its left and right end vertices.
struct TIN_VORONOI {
  double x1, y1, x2, y2;
};
static_assert(sizeof(TIN_VORONOI) == 32);

struct TIN {
  AP *ap;
  SR *stream;        // the stream last read or written, or null
  IPJ *ipj;          // owned; null only for a network read without one
  VV *x, *y, *z;     // Double nodes; z empty when the network has no values
  VV *joins;         // Long: far node of every join, node after node
  VV *joinCounts;    // Long, per node
  VV *joinStarts;    // Long, per node: index of the node's first join
  VV *joinFlags;     // Char, per join: 1 on the boundary
  VV *triangles;     // TIN_TRIANGLE records (type -24)
  VV *voronoi;       // TIN_VORONOI records (type -32)
  PLY *boundary;     // the convex hull, not closed
  VVV *xCursor, *yCursor, *zCursor, *triangleCursor, *voronoiCursor;
  double xmin, ymin, xmax, ymax;
  uint32_t tag;
};

// ---------------------------------------------------------------- the object
// A network of the points (x[i], y[i]) with values z[i] (z may be null);
// positions where any of them is a dummy are dropped.  Fewer than 3 points
// left fail with 25542.  The caller's vectors are not changed.
TIN *hCreat_TIN(AP *ap, VV *x, VV *y, VV *z);
// A network with no nodes; its range is the dummy.
TIN *hCreatEmpty_TIN(AP *ap);
void Destr_TIN(TIN *tin);
int16_t fIsEmpty_TIN(TIN *tin);
int32_t lNodes_TIN(TIN *tin);
// 1 when every node has a value.
int16_t fIsZValued_TIN(TIN *tin);
// The node range computed afresh from the node vectors.
int16_t sRangeXY_TIN(TIN *tin, double *xmin, double *ymin, double *xmax, double *ymax);

// Copies the coordinate system in; the nodes are not changed.
int16_t sSetIPJ_TIN(TIN *tin, IPJ *ipj);
// CRC of node X, node Y and (Z-valued networks) node Z, the 10 lowest
// mantissa bits of every double ignored.
uint32_t ulCRC_TIN(TIN *tin, uint32_t crc);
// The nodes in node order; Z gets dummies when the network has no values.
int16_t sGetNodes_TIN(TIN *tin, VV *x, VV *y, VV *z);
// Makes the destination an equal copy; on failure it is left as it was.
int16_t sCopy_TIN(TIN *destination, TIN *source);
// Writes the "TIN" stream; on failure the file is back where it was.
int16_t sSerial_TIN(TIN *tin, IBF *bf);
// Reads a network from the byte file's position (a "TIN" stream or the
// bare sequence), on the file's application object; null with the file
// back where it was on failure (23412, or 25321 for a damaged header or
// content).
TIN *hCreatS_TIN(IBF *bf);

// ---------------------------------------------------------------- triangulation
// Triangulates the network's nodes (node vectors filled, every other vector
// empty): triangles, Voronoi edges, joins and the boundary polygon.
int16_t sCalc_TIN(TIN *tin);

// ---------------------------------------------------------------- topology
int16_t sFindAdjacenciesTIN(TIN *tin);
int16_t sFindJoinsTIN(TIN *tin);
int16_t sFindConvexHullTIN(TIN *tin);

// ---------------------------------------------------------------- point queries
// Walks from *triangle (triangle 0 when it names none) to the triangle that
// holds (x, y); -1 outside the node range or the hull.  A walk that does not
// end fails with 25539 and leaves *triangle as it was.
int16_t sLocateTriangleTIN(TIN *tin, double x, double y, int32_t *triangle);
// 1 with *edge = k when (x, y) lies on edge k of the triangle, else 0.
int16_t bOnEdgeTIN(TIN *tin, double x, double y, int32_t triangle, int32_t *edge);
// 1 with the circumcentre; 0 with both outputs the dummy for collinear
// points.
int16_t fCircumcentreTIN(double x1, double y1, double x2, double y2, double x3, double y3, double *cx, double *cy);
int16_t fCircumcenterTIN(double x1, double y1, double x2, double y2, double x3, double y3, double *cx, double *cy);
// The incentre (point 1 for a triangle of no extent); always 1.
int16_t fIncentreTIN(double x1, double y1, double x2, double y2, double x3, double y3, double *cx, double *cy);
int16_t fIncenterTIN(double x1, double y1, double x2, double y2, double x3, double y3, double *cx, double *cy);

// ---------------------------------------------------------------- interpolation
// Z[i] from the network's values at (X[i], Y[i]): method 0 linear on the
// triangle, 1 natural neighbour, 2 the nearest node of the triangle; the
// dummy outside the range or the hull, for dummy coordinates and for other
// methods; a point exactly on a node gets the node's value under every
// method, whatever the order of the nodes.  Not Z-valued: 25538.
// A cancel keeps the values of the points not yet reached.
int16_t sInterpVV_TIN(TIN *tin, int32_t method, VV *x, VV *y, VV *z);
// Half the cross product: positive when the points run counter-clockwise.
double rSignedAreaTIN(double x1, double y1, double x2, double y2, double x3, double y3);
