// planemview: the planes of a 3-D view, their lookups by identifier and by
// name, the default plane, and the "MVIEW_Plane" serial stream that stores
// them.  A plane has a name, geometry values the system keeps but does not
// interpret, an optional grid, its own projection block and clip polygons
// with their render area; each group of the view lies on at most one plane.
//
// Statuses are 0 for success and 1 for failure with records on the calling
// thread's error stack; a null view, a wrong tag or a broken precondition
// is a fatal assertion.  Each function runs under the view's lock.
#pragma once
#include <cstdint>

class IBF;
struct MVIEW;
struct XDR;

// The stored plane record (140 bytes).
struct PLANE_RECORD_MVIEW {
  int32_t nameLength;  // with the terminating zero
  double point1[3], point2[3], point3[3];
  double scalar3, scalar1, scalar2;
  int32_t gridLength;  // with the terminating zero; 0 for no grid
  int32_t integer;
  double values[4];
};
// Its XDR filter, either way; non-zero on success.
int32_t xdr_PLANE_RECORD_MVIEW(XDR *xdrs, void *record);

// The plane's name; null when no plane has the identifier.
const char *pcPlaneName_MVIEW(MVIEW *view, int32_t id);
// The list position of the plane with the identifier, or -1.
int32_t lPlaneIndexFromIDMVIEW(MVIEW *view, int32_t id);
// The identifier of the plane named name (ASCII case ignored), or -1.  A
// name beginning with "*" names a class: "*Plane" the default plane, any
// other the plane whose name the view registers for the class; when that
// class's plane is not found, the plane of the first group that has one.
// Leaves no lookup error behind.
int32_t lFindPlane_MVIEW(MVIEW *view, const char *name);
// The default plane's name: the plane named by the view's class "Plane",
// else the plane of the first group that has one.  24591 for a 2-D view,
// 24590 when no plane qualifies.  A class name that itself begins with "*"
// names no plane.
int16_t sGetDefPlane_MVIEW(MVIEW *view, char *name, int32_t size);
// The default plane's identifier; -1 for a view without planes.
int32_t lDefaultPlane_MVIEW(MVIEW *view);
// Reads the planes from a "MVIEW_Plane" stream (or its older bare form)
// at the byte file's position, replacing the view's planes.  25321
// "MVIEW_Plane" for a damaged header or record; on failure the file is
// back where it was and the view's planes as they were.
int16_t sLoadPlanesMVIEW(MVIEW *view, IBF *bf);
// Writes the planes as a "MVIEW_Plane" stream at the byte file's position,
// with the blocks of newer writers kept from loading.
int16_t sSavePlanesMVIEW(MVIEW *view, IBF *bf);
// Frees count plane records and what they own (not the array).
void FreePlanesMVIEW(MVIEW *view, struct MVIEW_PLANE *planes, int32_t count);
