// warp: plane transformations from an input to an output coordinate space.
// A warp is fitted to control points (a shift, a rotation with uniform
// scale, a least-squares affine fit, a quadrilateral mapping, or a
// multipoint rubber sheet), given as a 4 x 4 matrix, or a base-10
// logarithm of either axis.  Coordinate systems hold warps and apply them
// while converting points.
//
// Statuses are 16-bit: 0 success, 1 failure with records on the calling
// thread's error stack.  Null handles, wrong tags and broken preconditions
// are fatal assertions.  One thread at a time per warp.
//
// The multipoint types keep their displacements in triangulated networks
// whose nodes are the control points followed by six boundary points; an
// affine trend takes over where the networks give no value.
#pragma once
#include <cstdint>

#include "matrix/matrix.h"

class IBF;
struct AP;
struct MP;
struct RA;
struct SR;
struct TIN;
struct VV;
struct XDR;
struct XML;

// "WARP" as a four-character constant.
constexpr uint32_t kTag_WARP = 0x57415250;

// Warp type codes, as stored.
namespace warp_type {
constexpr int32_t MATRIX = -1;
constexpr int32_t NONE = 0;
constexpr int32_t TRANS1 = 1;        // shift from one point pair
constexpr int32_t TRANS2 = 2;        // rotation, uniform scale and shift from two pairs
constexpr int32_t TRANS3 = 3;        // affine least-squares fit to three or more pairs
constexpr int32_t QUAD = 4;          // quadrilateral from four pairs
constexpr int32_t MULTIPOINT = 5;    // affine trend and triangulated X and Y displacements
constexpr int32_t LOG = 6;           // base-10 logarithm of X and/or Y
constexpr int32_t MULTIPOINT_Y = 7;  // as MULTIPOINT, displacement in Y only
}  // namespace warp_type

// A control point: input X, input Y, output X, output Y.
struct WARP_POINT {
  double xi, yi, xo, yo;
};
static_assert(sizeof(WARP_POINT) == 32);

// The coefficient record: 70 doubles, handled as one block by the stream,
// the checksum, the comparison and the copy.
struct WARP_RECORD {
  double Xcoef[3];  // output X = Xcoef[0] + Xcoef[1] X + Xcoef[2] Y
  double Ycoef[3];  // output Y = Ycoef[0] + Ycoef[1] X + Ycoef[2] Y
  double Xi[4];     // input X of stored point k; LOG: the log-X flag in [0]
  double Yi[4];     // input Y; LOG: the log-Y flag in [0]
  double Xo[4];
  double Yo[4];
  double Ai[4], Bi[4], Ci[4];  // QUAD: input edge k as a x + b y + c = 0
  double Ao[4], Bo[4], Co[4];  // QUAD: output edge k
  double ABi[4], ABo[4];       // QUAD: the edges' norms sqrt(a^2 + b^2)
  MATRIX Matrix;
};
static_assert(sizeof(WARP_RECORD) == 560, "the coefficient record is 70 doubles");
// Doubles from Xcoef to ABo.
constexpr int32_t kCoefficientDoubles_WARP = 54;

struct WARP {
  AP *ap;
  MP *pool;
  SR *stream;  // kept stream: created by the first write, taken over from a read
  int32_t Type;
  WARP_RECORD record;
  TIN *xNetwork;  // multipoint X displacements, or null
  TIN *yNetwork;  // multipoint Y displacements, or null
  double logUpper;  // LOG: 32, log10(1e32)
  double logLower;  // LOG: -32, log10(1e-32)
  PFN_3D_3D_MATRIX matrixTransform;  // MATRIX: the form chosen for Matrix, else null
  uint32_t tag;
};

// ---------------------------------------------------------------- handle (warp.cpp)
// An empty (NONE, cleared) warp, or null when the pool cannot supply it.
WARP *hCreatWARP(AP *ap);
WARP *hCreatMatrix_WARP(AP *ap, const MATRIX *matrix);
WARP *hCreatLog_WARP(AP *ap, int16_t logX, int16_t logY);
void Destr_WARP(WARP *warp);
// Back to NONE: networks and kept stream destroyed, the 54 coefficients
// dummy, Matrix the identity, no matrix transform.  The log limits stay.
void ClearWARP(WARP *warp);
int32_t eType_WARP(WARP *warp);
// 1 to 4 for TRANS1 to QUAD, the network node count for the multipoint
// types, 0 for MATRIX, NONE and LOG.
int32_t lPoints_WARP(WARP *warp);
// The type and min(lPoints_WARP, capacity) control points.
int16_t sGet_WARP(WARP *warp, int32_t *type, int32_t *count, WARP_POINT *points, int32_t capacity);
// CRC-32 (no inversions) continued from start: the type's 4 bytes, then the
// record (or the networks of the multipoint types; nothing for NONE).
uint32_t ulCRC_WARP(WARP *warp, uint32_t start);
// 1 when both describe the same transformation to digits significant
// digits (0 = exact), else 0.
int16_t fCompare_WARP(WARP *a, WARP *b, int32_t digits);

// ---------------------------------------------------------------- stream and XML (warp_serial.cpp)
// The "WARP" stream at the byte file's position; on failure the file is
// back where it was.
int16_t sSerial_WARP(WARP *warp, IBF *bf);
// A warp read from a "WARP" stream or from the bare header and record at
// the byte file's position; null (error 25301 for a damaged or unknown
// object) with the file back where it was.
WARP *hCreatS_WARP(IBF *bf);
// The coefficient record's coder: 70 doubles in record order; 1 on success.
int32_t xdr_WARP_RECORD(XDR *xdrs, void *record);
int32_t xdr_GS_WARP(XDR *xdrs, void *record);
// The XML item "WARP" (networks excluded).  Status 0.
int16_t sWriteXML_WARP(WARP *warp, XML *xml);
// An "Item" element of the given name and type "WARP" around the warp's
// XML item.
int16_t sWriteItemWARP_XML(XML *xml, const char *name, WARP *warp);

// ---------------------------------------------------------------- conversion (warp_convert.cpp)
// Converts one point; all four pointers are required.
int16_t sConvertXYZ_WARP(WARP *warp, double *x, double *y, double *z);
// Converts n points in place (z may be null).  A point with a dummy X or Y
// stays as it is.  1 with error 21714 when a QUAD point has no image.
int16_t sConvertArrayXYZ_WARP(WARP *warp, double *x, double *y, double *z, int32_t n);
// The exact inverse of the linear and LOG types, in place; z is not used.
// 1 with error 21760 before any point is touched for MATRIX, QUAD and the
// multipoint types, and for a linear warp that cannot be inverted.
int16_t sInvertArrayXYZ_WARP(WARP *warp, double *x, double *y, double *z, int32_t n);

// ---------------------------------------------------------------- multipoint (warp_multipoint.cpp)
// Converts n points of a MULTIPOINT or MULTIPOINT_Y warp in place: the
// displacement interpolated from the networks, the affine trend where they
// give none.  1 when a vector or an interpolation fails.
int16_t sConvertXYZMPntWARP(WARP *warp, double *x, double *y, int32_t n);
// The same on two Double vectors of one length.
int16_t sConvertVVMPntWARP(WARP *warp, VV *x, VV *y);
// The control points of a multipoint warp without its six boundary points,
// in a new array from the warp's pool that the caller frees with Free_MP.
// 1 (count 0, array null) with an error when the networks are not a sound
// pair or a vector fails.
int16_t sLoadMultiPoints_WARP(WARP *warp, int32_t *count, WARP_POINT **points);

// ---------------------------------------------------------------- fitting (warp_fit.cpp)
// Fits the warp (its type set) to n control points.
int16_t sInitWARP(WARP *warp, int32_t n, const WARP_POINT *points);
// A warp of the type fitted to the points, or null when the fit fails.
// LOG, and a type other than NONE without points, are fatal assertions.
WARP *hCreat_WARP(AP *ap, int32_t type, int32_t n, const WARP_POINT *points);
// Makes destination an equal copy of source (nothing when they are one).
int16_t sCopy_WARP(WARP *destination, WARP *source);
// The warp that undoes the given one, or null.
WARP *hCreatInverse_WARP(WARP *warp);
// The six boundary points of a multipoint fit: a hexagon about the input
// points' bounding box.  n is at least 2.
int16_t sCalcMPntBoundsWARP(WARP *warp, const WARP_POINT *points, int32_t n, double x[6], double y[6]);

// ---------------------------------------------------------------- control-point lines (warp_con.cpp)
// Reads control-point lines (input X, input Y, output X, output Y) from the
// reader's current line to the first line of fewer than four fields, and
// fits a warp of the type to them; reverse swaps input and output.  Null on
// failure (a field that is not a number registers nothing).
WARP *hReadCon_WARP(AP *ap, RA *reader, int32_t type, int32_t reverse);
