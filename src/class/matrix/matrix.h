// matrix: the 4 x 4 homogeneous transformation of 2-D and 3-D coordinates.
// A matrix is a plain record of 16 doubles, row by row (element m[r][c] is
// the double at index 4 r + c).  Points are row vectors multiplied from the
// left: x' = x m[0][0] + y m[1][0] + z m[2][0] + m[3][0], and likewise y',
// z' and the weight w from columns 1, 2 and 3; the point is (x'/w, y'/w,
// z'/w).  Translation lies in row 3, perspective terms in column 3.  The
// product a b transforms by a first, then by b.
//
// A matrix is empty when every element lies within 1e-9 of the identity,
// normal when every element outside the diagonal of rows 0-2 and outside
// row 3 is exactly 0.0 (a per-axis scale and a translation), full
// otherwise.  The normal arithmetic ignores m[3][3].
//
// Nothing here allocates or pushes error records; a null record pointer is
// a fatal assertion.  Pure functions of caller-owned records: any thread.
#pragma once
#include <cstdint>

struct MATRIX {
  double m[4][4];
};
static_assert(sizeof(MATRIX) == 128, "a matrix is 16 doubles");

// ---------------------------------------------------------------- setters and tests
void SetEmpty_MATRIX(MATRIX *m);
void SetScale_MATRIX(MATRIX *m, double sx, double sy, double sz);
void SetTran_MATRIX(MATRIX *m, double tx, double ty, double tz);
// Rotation Ry(ay) Rx(ax) Rz(az), angles in degrees: a point turns about y,
// then about x, then about z.
void SetRotation_MATRIX(MATRIX *m, double ax, double ay, double az);
// 1 when m is normal (see above), else 0.
int16_t sIsNormal_MATRIX(const MATRIX *m);
// 1 when every element pair differs by at most 1e-9, else 0.
int16_t sEqual_MATRIX(const MATRIX *a, const MATRIX *b);
// 1 when m equals the identity within 1e-9.
int16_t sIsEmpty_MATRIX(const MATRIX *m);
// dst = src times factor, element by element; dst may be src.
void ConstMul_MATRIX(const MATRIX *src, double factor, MATRIX *dst);
// c = a b; c must be neither a nor b (fatal assertion).
void Multiply_MATRIX(const MATRIX *a, const MATRIX *b, MATRIX *c);

// ---------------------------------------------------------------- determinants and inverse
// Determinant of the 3 x 3 matrix with rows (a1 a2 a3), (b1 b2 b3), (c1 c2 c3).
double dDeter3x3_MATRIX(double a1, double a2, double a3, double b1, double b2, double b3, double c1, double c2,
                        double c3);
double dDeterminant_MATRIX(const MATRIX *m);
// adj = the classical adjugate, so that m adj = det(m) I; adj must not be m.
void Adjoint_MATRIX(const MATRIX *m, MATRIX *adj);
// out = m / out[3][3] when that element's size exceeds 1e-14; otherwise
// out is left as it is.  Its callers pass the same record twice.
void Standardize_MATRIX(const MATRIX *m, MATRIX *out);
// inv = the inverse of m: 0, or 1 when m is singular (the determinant of
// the adjugate, det(m) cubed, below 1e-14 in size; inv then holds the
// adjugate).  A normal matrix inverts by its diagonal without a test for a
// zero scale.  A perspective matrix gives its inverse scaled to
// inv[3][3] = 1.  inv must not be m.
int16_t sInvert_MATRIX(const MATRIX *m, MATRIX *inv);

// ---------------------------------------------------------------- rectangle transform
// m becomes the normal matrix that maps the rectangle src onto dst (each
// four doubles x0, y0, x1, y1).  mode 0 stretches each axis on its own;
// mode 1 takes the smaller scale for both axes, anchored at corner
// (x0, y0); mode 2 takes the smaller scale and maps centre onto centre.
// A flipped axis keeps its sign; a width or height of exactly 0.0 counts
// as 1e-6.  Always 0; a mode above 2 is a fatal assertion.
int16_t sMakeDConv_MATRIX(const double *src, const double *dst, uint16_t mode, MATRIX *m);

// ---------------------------------------------------------------- point transforms
// A 3-D point transform: in and out are three doubles each.  A point with
// a dummy (-1.0e32) coordinate gives three dummies, except in the direct
// form, which copies.  In the full forms of every family a point whose
// perspective weight w is 0 or not finite gives dummies as well.
using PFN_3D_3D_MATRIX = void (*)(const MATRIX *m, const double *in, double *out);
// Copies the point; the matrix is not read.  May work in place.
void _3D_3D_DIRECT_MATRIX(const MATRIX *m, const double *in, double *out);
// Scale and translation only, no division.  May work in place.
void _3D_3D_NORM_MATRIX(const MATRIX *m, const double *in, double *out);
// The full product with the perspective division; out must not overlap in.
void _3D_3D_FULL_MATRIX(const MATRIX *m, const double *in, double *out);
// The form that fits the matrix's state now: direct for an empty matrix,
// normal for a normal one, full otherwise.  A holder whose matrix changes
// asks again.
PFN_3D_3D_MATRIX pGet_3D_3D_MATRIX(const MATRIX *m);

// A 2-D to 3-D array transform: n >= 1 packed 2-D points (x, y) in, n
// packed 3-D points out; z is 0.0 in the direct form and m[3][2] in the
// normal form.  out must not overlap in.
using PFN_2D_3D_N_MATRIX = void (*)(const MATRIX *m, const double *in, double *out, int32_t n);
void _2D_3D_N_DIRECT_MATRIX(const MATRIX *m, const double *in, double *out, int32_t n);
void _2D_3D_N_NORM_MATRIX(const MATRIX *m, const double *in, double *out, int32_t n);
void _2D_3D_N_FULL_MATRIX(const MATRIX *m, const double *in, double *out, int32_t n);
PFN_2D_3D_N_MATRIX pGet_2D_3D_N_MATRIX(const MATRIX *m);

// A 2-D point transform: in and out are two doubles each.  The direct and
// normal forms may work in place; the full form needs out apart from in.
using PFN_2D_2D_MATRIX = void (*)(const MATRIX *m, const double *in, double *out);
void _2D_2D_DIRECT_MATRIX(const MATRIX *m, const double *in, double *out);
void _2D_2D_NORM_MATRIX(const MATRIX *m, const double *in, double *out);
void _2D_2D_FULL_MATRIX(const MATRIX *m, const double *in, double *out);
PFN_2D_2D_MATRIX pGet_2D_2D_MATRIX(const MATRIX *m);
