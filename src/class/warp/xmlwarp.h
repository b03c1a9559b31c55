// Warps in the own "zov" XML schema: one "zov:warp" element holds a forward
// warp's type, flags, matrix, control points and, when they differ from a
// fit to the points, its coefficients and the reverse warp's.  The point
// builders and readers serve the coordinate-system XML as well.
//
// Failures of the bindings become error 14000 ("Reading WARP XML" when
// reading, "Loading UserMeta XML" when writing).
#pragma once
#include <cstdint>

struct AP;
struct WARP;

namespace zovmeta::zov {
class CWarp_Type;
class CPoint3d_Type;
class CPoint4d_Type;
class CPointConversion2d_Type;
}  // namespace zovmeta::zov

// The forward warp of the element, or with reverse its reverse warp; null
// on failure with the cause on the error stack.
WARP *hCreatXML_WARP(AP *ap, const zovmeta::zov::CWarp_Type &element, bool reverse);
// Fills the element from a forward warp and its reverse (both required).
// 1 on failure; what was appended before it stays.
int16_t sExportZovXML_WARP(WARP *forward, WARP *reverse, zovmeta::zov::CWarp_Type &element);

// Detached point elements, their values in the text that reads back as the
// same double.  A value equal to the dummy -1e32 is left out of the 3-D and
// 4-D points; a conversion point always carries all four, the dummy as the
// number it is.  An infinity or NaN has no such text: the bindings'
// "Not a finite number" is raised.
zovmeta::zov::CPoint3d_Type MakePoint3dXML(double x, double y, double z);
zovmeta::zov::CPoint4d_Type MakePoint4dXML(double x, double y, double z, double d);
zovmeta::zov::CPointConversion2d_Type MakePointConversion2dXML(double ix, double iy, double ox, double oy);
// Reads a point; an absent 3-D or 4-D coordinate gives the dummy, an absent
// conversion coordinate raises the bindings' "Not found".
void ReadPoint3dXML(const zovmeta::zov::CPoint3d_Type &point, double *x, double *y, double *z);
void ReadPoint4dXML(const zovmeta::zov::CPoint4d_Type &point, double *x, double *y, double *z, double *d);
void ReadPointConversion2dXML(const zovmeta::zov::CPointConversion2d_Type &point, double *ix, double *iy,
                              double *ox, double *oy);

// 1 when *a and *b differ by less than 1e-14.
int16_t fSameCoefWARP(const double *a, const double *b);
