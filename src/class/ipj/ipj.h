// ipj: the coordinate system that spatial objects carry: the projection
// method with its parameters, the datum with its ellipsoid, the local datum
// transform, the units, the coordinate warps and the view orientation.
//
// The "IPJ" stream writes the definition, the coordinate warps, the
// orientation and the rest of a long name; a system read from a stream
// keeps whatever a newer writer appended after that and writes it back.
//
// Statuses are 16-bit: 0 success, 1 failure with records on the error stack.
// Null handles and wrong tags are fatal assertions.
#pragma once
#include <cstddef>
#include <cstdint>

class IBF;
struct AP;
struct IPJ;
struct LTB;
struct PJ;
struct SR;
struct VV;
struct WARP;
struct WARP_POINT;

constexpr uint32_t kTag_IPJ = 0x49504A20;
constexpr uint32_t kTag_PJ = 0x504A2020;  // "PJ  ", first character most significant

constexpr double kDummy_IPJ = -1.0e32;

// Axis order of a definition.
enum ipj_order_enum : int32_t { IPJ_ORDER_XY = 0, IPJ_ORDER_YX = 1 };

#pragma pack(push, 4)
// Coordinate unit: its name or code in the units table and metres per unit
// (dummy when unknown).  Geographic degrees are "dega" with scale 1.
struct IPJ_UNITS {
  char Name[64];
  double Scale;
};

// The definition of a coordinate system, exchanged and hashed whole.  Text
// fields are terminated and zero after the terminator, so that two equal
// definitions hash equally.  Angles are degrees, rotations radians, lengths
// metres; unset values are the dummy.  The record is aligned as a whole so
// that its Parameters array is, for loops over it; the doubles before it
// are packed and are read by value only.
struct alignas(8) IPJDEF {
  char Name[128];
  int32_t Order;  // ipj_order_enum
  char Datum[64];
  char Ellipsoid[64];
  double Radius;        // major semi-axis
  double Eccentricity;  // first eccentricity
  double PrimeMeridian;
  char DatumTrf[64];  // empty when there is no local datum transform
  double Dx, Dy, Dz;  // Dx dummy: no transform
  double Rx, Ry, Rz;
  double ScaleAdjust;  // 1.0 (or 0) for none
  IPJ_UNITS Units;
  char Proj[64];
  int32_t ProjType;  // row of the method table
  double Parameters[8];
};
#pragma pack(pop)
static_assert(sizeof(IPJ_UNITS) == 72);
static_assert(sizeof(IPJDEF) == 608);
static_assert(offsetof(IPJDEF, Order) == 128 && offsetof(IPJDEF, Datum) == 132 &&
              offsetof(IPJDEF, Ellipsoid) == 196 && offsetof(IPJDEF, Radius) == 260 &&
              offsetof(IPJDEF, PrimeMeridian) == 276 && offsetof(IPJDEF, DatumTrf) == 284 &&
              offsetof(IPJDEF, Dx) == 348 && offsetof(IPJDEF, ScaleAdjust) == 396 &&
              offsetof(IPJDEF, Units) == 404 && offsetof(IPJDEF, Proj) == 476 &&
              offsetof(IPJDEF, ProjType) == 540 && offsetof(IPJDEF, Parameters) == 544);

// View orientation: type 0 is none; the rest describes the view.
struct IPJ_ORIENTATION {
  int32_t type;
  double xo, yo, zo;
  double parameters[8];
};

// Sizes of the stream's records as they lie in the stream.
constexpr int32_t kHeaderBytes_IPJ = 12;
constexpr int32_t kMainRecordBytes_IPJ = 548;
constexpr int32_t kOrientationBytes_IPJ = 92;
constexpr int32_t kNameTailBytes_IPJ = 64;

// ---------------------------------------------------------------- object (ipj.cpp)
// A new empty system (unknown method, unknown units), or null when memory
// cannot be had.
IPJ *hCreat_IPJ(AP *ap);
// A copy of source on its application object, or null.
IPJ *hDup_IPJ(IPJ *source);
void Destr_IPJ(IPJ *ipj);
AP *hGethAP_IPJ(IPJ *ipj);
// Empties the definition but keeps the units; a kept stream is dropped.
// The CRC is 0 until the next optimise.
void Clear_IPJ(IPJ *ipj);
// Copies the definition, the kept stream, the warps and the orientation.
int16_t sCopy_IPJ(IPJ *destination, IPJ *source);
uint32_t ulGetCRC_IPJ(IPJ *ipj);
// CRC-32 continued from crc over the definition and the warps.
uint32_t ulCRC_IPJ(IPJ *ipj, uint32_t crc);
// The projection-method code.
int32_t eProjType_IPJ(IPJ *ipj);
// Comparisons (ipj_compare.cpp); doubles agree to digits significant
// digits (0 to 17, 0 exactly).  1 when the datums are the same by name.
int16_t fCompDtm_IPJ(IPJ *a, IPJ *b);
// 1 when the local datum transforms are the same (13 digits, or digits).
int16_t fCompLDT_IPJ(IPJ *a, IPJ *b);
int16_t fCompLDTDigits_IPJ(IPJ *a, IPJ *b, int32_t digits);
// 1 when units, datum, method and the method's parameters are the same.
int16_t fCompPCS_IPJ(IPJ *a, IPJ *b, int32_t digits);
// 1 when the systems are the same, warps and orientation included.
int16_t fCompare_IPJ(IPJ *a, IPJ *b, int32_t digits);
int16_t fHasWarp_IPJ(IPJ *ipj);
int16_t fHasOrientWarp_IPJ(IPJ *ipj);
// 1 for the unknown method with no datum shift, warp or orientation.
int16_t fEmpty_IPJ(IPJ *ipj);
// A projected system becomes geographic degrees on the same datum.
void MakeGeographic_IPJ(IPJ *ipj);
// Geographic WGS 84 in degrees.
void MakeWGS84_IPJ(IPJ *ipj);
// 1 when the datum needs no shift to the geocentric reference.
int16_t fGeocentric_IPJ(IPJ *ipj);
int16_t fIsWGS84_IPJ(IPJ *ipj);
// Fits a warp of the type to count control points and its reverse; count
// below 1 removes the warps.
int16_t sAddWarp_IPJ(IPJ *ipj, int32_t type, int32_t count, const WARP_POINT *points);
// The whole definition out; in (the prepared method is dropped and the
// derived fields recomputed).
void GetDef_IPJ(IPJ *ipj, IPJDEF *def);
void SetDef_IPJ(IPJ *ipj, const IPJDEF *def);
// Copies the orientation out.
int16_t sGetOrientation_IPJ(IPJ *ipj, IPJ_ORIENTATION *orientation);
// 1 when the first 32-bit word at the address is the tag; 0 when it is not
// or cannot be read.
int16_t fTestHandle_IPJ(const void *pointer);

// Writes the "IPJ" stream at the byte file's position; on failure the file
// is back where it was.
int16_t sSerial_IPJ(IPJ *ipj, IBF *bf);
// Reads an "IPJ" stream (or the older form without the stream around it)
// on the byte file's application object; null with the file back where it
// was and error 25301 ("IPJ") when a header or record is damaged.
IPJ *hCreatS_IPJ(IBF *bf);
// The object type's functions by slot of the object-type table (the meta
// module's slot numbers; null for the browser's image and activation),
// and its rows under their decorated names, ended by a null row.
struct StaticLinkEntry;
void (*pObjectFunction_IPJ(int32_t slot))();
const StaticLinkEntry *pLinkTable_IPJ();
// Writes the XML element "IPJ"; 1 when a warp item fails.
struct XML;
int16_t sWriteXML_IPJ(IPJ *ipj, XML *xml);

// The stream's main record as it lies in the stream (548 bytes); texts are
// 64-byte fields, terminated, and the name holds its first 63 bytes.
#pragma pack(push, 4)
struct IPJ_MAIN_RECORD {
  char Name[64];
  int32_t ProjType;
  int32_t Order;
  int32_t WarpFlag;  // 1: the two warp streams follow the record
  char Datum[64];
  char Ellipsoid[64];
  double Radius, Eccentricity, PrimeMeridian;
  char DatumTrf[64];
  double Dx, Dy, Dz, Rx, Ry, Rz, ScaleAdjust;
  IPJ_UNITS Units;
  char Proj[64];
  double Parameters[8];
};
#pragma pack(pop)
static_assert(sizeof(IPJ_MAIN_RECORD) == kMainRecordBytes_IPJ);
static_assert(offsetof(IPJ_MAIN_RECORD, WarpFlag) == 72 && offsetof(IPJ_MAIN_RECORD, Radius) == 204 &&
              offsetof(IPJ_MAIN_RECORD, DatumTrf) == 228 && offsetof(IPJ_MAIN_RECORD, ScaleAdjust) == 340 &&
              offsetof(IPJ_MAIN_RECORD, Units) == 348 && offsetof(IPJ_MAIN_RECORD, Proj) == 420 &&
              offsetof(IPJ_MAIN_RECORD, Parameters) == 484);
// Record coders of the stream, reading and writing alike; 1 on success.
// The orientation record codes an IPJ_ORIENTATION (92 bytes in the
// stream), the name tail a 64-byte text.
struct XDR;
int32_t xdr_IPJ_UNITS(XDR *xdrs, void *record);
int32_t xdr_IPJ_MAIN_RECORD(XDR *xdrs, void *record);
int32_t xdr_IPJ_ORIENT_RECORD(XDR *xdrs, void *record);
int32_t xdr_IPJ_NAME_TAIL(XDR *xdrs, void *record);

// ---------------------------------------------------------------- geocentric and warps (ipj_geocentric.cpp)
// Longitude x, latitude y (degrees) and height z (metres) to geocentric X,
// Y, Z (metres) on the system's ellipsoid, in place; with shift the local
// datum transform is applied after.  A dummy coordinate gives a dummy
// triple on a prepared system and is left alone otherwise.  A dummy radius
// or eccentricity becomes WGS 84's in the object.  Always 0.
int16_t sLL2XYZ_IPJ(IPJ *ipj, double *x, double *y, double *z, int16_t shift);
// The reverse (the transform removed first); 1 with error 21762 for a
// point on the polar axis.
int16_t sXYZ2LL_IPJ(IPJ *ipj, double *x, double *y, double *z, int16_t shift);
// n points in order, stopping at the first that fails.
int16_t sLL2XYZArray_IPJ(IPJ *ipj, double *x, double *y, double *z, int32_t n, int16_t shift);
int16_t sXYZ2LLArray_IPJ(IPJ *ipj, double *x, double *y, double *z, int32_t n, int16_t shift);
// One point through the forward coordinate warp (a dummy X or Y gives a
// dummy triple); 1 when the warp fails.
int16_t sConvertWarpFor_IPJ(IPJ *ipj, double *x, double *y, double *z);
// n points through the forward warp, or back through the reverse one (the
// exact inverse for a LOG warp); z may be null.  Nothing without a warp.
int16_t sConvertWarpArrayFor_IPJ(IPJ *ipj, double *x, double *y, double *z, int32_t n);
int16_t sConvertWarpArrayRev_IPJ(IPJ *ipj, double *x, double *y, double *z, int32_t n);
// Geodetic (radians, metres) to geocentric on the ellipsoid a, e2.
void GeodToCartIPJ(double *x, double *y, double *z, double a, double e2);
// First-order rotation by small angles (radians), position-vector sense.
void RotateSmallIPJ(double *x, double *y, double *z, double rx, double ry, double rz);
// Direction of (x, y) in 0..2 pi.
double rAngleOfIPJ(double x, double y);
// Geocentric to geodetic (radians, metres); 1 when X = Y = 0.
int16_t Cart2LLIPJ(double *x, double *y, double *z, double a, double e2);

// ---------------------------------------------------------------- orientation (ipj_orient.cpp)
struct MATRIX;
enum ipj_orient_type_enum : int32_t {
  IPJ_ORIENT_DEFAULT = 0,
  IPJ_ORIENT_PLAN = 1,
  IPJ_ORIENT_SECTION = 2,
  IPJ_ORIENT_DEPTH_SECTION = 3,
  IPJ_ORIENT_3D = 4,
  IPJ_ORIENT_SECTION_NORMAL = 5
};
// 3-D orientation flags (parameter 6) and rotation orders (parameter 7).
constexpr int32_t kOrient3DInvertAngles_IPJ = 1, kOrient3DInvertZ_IPJ = 2, kOrient3DOrderRotations_IPJ = 4;
enum ipj_orient_order_enum : int32_t {
  IPJ_ORIENT_ORDER_DEFAULT = 0,
  IPJ_ORIENT_ORDER_XYZ = 1,
  IPJ_ORIENT_ORDER_XZY = 2,
  IPJ_ORIENT_ORDER_YXZ = 3,
  IPJ_ORIENT_ORDER_YZX = 4,
  IPJ_ORIENT_ORDER_ZXY = 5,
  IPJ_ORIENT_ORDER_ZYX = 6
};
// Replaces the orientation and its warps.  An angle out of range registers
// its error and leaves no orientation with status 0; 1 when the warps
// cannot be built.
int16_t sSetOrientationIPJ(IPJ *ipj, const IPJ_ORIENTATION *orientation);
// The view setters check their angles (1 when refused) and set the view.
int16_t sSetPlanView_IPJ(IPJ *ipj, double xo, double yo, double zo, double rotation);
int16_t sSetSectionView_IPJ(IPJ *ipj, double xo, double yo, double zo, double azimuth, double swing);
int16_t sSetNormalSectionView_IPJ(IPJ *ipj, double xo, double yo, double zo, double azimuth, double swing);
int16_t sSet3DView_IPJ(IPJ *ipj, double xo, double yo, double zo, double rx, double ry, double rz, double sx,
                       double sy, double sz, int32_t order, int32_t flags);
int16_t sSetDepthSectionView_IPJ(IPJ *ipj, double zo);
// Removes the orientation, keeping the coordinate warps.  Always 0.
int16_t sClearOrientWarp_IPJ(IPJ *ipj);
// The orientation warps become the matrix's warp and its inverse's.
int16_t sAddOrientationMatrixWarpIPJ(IPJ *ipj, const MATRIX *m);
// n points through the orientation warp or its reverse; nothing without.
int16_t sConvertOrientWarpForArray_IPJ(IPJ *ipj, double *x, double *y, double *z, int32_t n);
int16_t sConvertOrientWarpRevArray_IPJ(IPJ *ipj, double *x, double *y, double *z, int32_t n);
// Rectangles {xmin, ymin, xmax, ymax} between the oriented coordinates and
// the same system without its orientation (ipj_orientrect.cpp): the
// bounding rectangle of an oriented rectangle without orientation, and the
// part of a rectangle without orientation inside an oriented extent, in
// oriented coordinates ({1e32, 1e32, -9e31, -9e31} when they do not
// overlap).  1 with the failing call's error, rect unchanged.
int16_t sOrientationTo2D_IPJ(IPJ *ipj, double rect[4]);
int16_t s2DToOrientation_IPJ(IPJ *ipj, double rect[4], const double extent[4]);

// ---------------------------------------------------------------- method table (ipj_method.cpp)
// Canonical parameter indices of the method table.
namespace ipj_parm {
constexpr int32_t SCALE = 0, FALSE_EAST = 1, FALSE_NORTH = 2, LAT_ORIGIN = 3, LON_ORIGIN = 4,
                  PARALLEL1 = 5, PARALLEL2 = 6, AZIMUTH = 7, ANGLE = 8, POINT1_LAT = 9,
                  POINT1_LON = 10, POINT2_LAT = 11, POINT2_LON = 12;
}
constexpr int32_t kMethods_IPJ = 25;
constexpr int32_t kCanonicalParms_IPJ = 13;

// One row of the method table.
struct IPJ_METHOD {
  const char *name;
  const char *code;
  const char *parameters;  // labels of the used Parameters slots, in slot order
  int32_t slot[kCanonicalParms_IPJ];  // Parameters slot of each canonical parameter, -1 none
};
// The row of a method code; codes outside the table give an empty row
// (empty texts, no slots).
const IPJ_METHOD &MethodRow_IPJ(int32_t type);

// 0 unknown projection (projection file), 1 projected, 2 geographic, 3
// custom projected, 4 unknown.
int32_t eSourceType_IPJ(IPJ *ipj);
// The code whose name or short code equals the text (case ignored), 1 for
// an empty text, 0 when none does.
int32_t eFindProjType_IPJ(const char *text);
int16_t sInitWorkIPJ(IPJ *ipj);
// Prepares the method for direction 1 (projected to geographic) or 2
// (geographic to projected).  1 with error 21717 for a method without
// arithmetic.
int16_t sInitProj_IPJ(IPJ *ipj, int16_t direction);
// Degrees to the system's units and back, one point or arrays; the system
// must be prepared for the direction with a method work block.
int16_t sLL2PCS_IPJ(IPJ *ipj, double *x, double *y);
int16_t sPCS2LL_IPJ(IPJ *ipj, double *x, double *y);
int16_t sLL2PCSArray_IPJ(IPJ *ipj, double *x, double *y, int32_t n);
int16_t sPCS2LLArray_IPJ(IPJ *ipj, double *x, double *y, int32_t n);

// ---------------------------------------------------------------- method kernels (ipj_kernels.cpp, tm*, sm*)
// The angle reduced to -pi..pi.
double rWrapAngle_IPJ(double v);
// Transverse Mercator on the ellipsoid: inits take a, e2, phi0, k0,
// lambda0, FE, FN; evaluators convert radians and metres in place.
void *hInitLLTM_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *k0, double *lambda0, double *fe,
                    double *fn);
int16_t sEvalLLTM_IPJ(void *block, double *x, double *y);
void *hInitTMLL_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *k0, double *lambda0, double *fe,
                    double *fn);
int16_t sEvalTMLL_IPJ(void *block, double *x, double *y);
// Transverse Mercator on a sphere of radius 6371204 m: phi0, k0, lambda0,
// FE, FN.
void *hInitLLSM_IPJ(IPJ *ipj, double *phi0, double *k0, double *lambda0, double *fe, double *fn);
int16_t sEvalLLSM_IPJ(void *block, double *x, double *y);
void *hInitSMLL_IPJ(IPJ *ipj, double *phi0, double *k0, double *lambda0, double *fe, double *fn);
int16_t sEvalSMLL_IPJ(void *block, double *x, double *y);
// Lambert conformal conic (lc*): a, e2, phi0, phi1, phi2, k0, lambda0, FE,
// FN; one standard parallel passes phi1 = phi2 = phi0.
void *hInitLLLC_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *phi1, double *phi2, double *k0,
                    double *lambda0, double *fe, double *fn);
int16_t sEvalLLLC_IPJ(void *block, double *x, double *y);
void *hInitLCLL_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *phi1, double *phi2, double *k0,
                    double *lambda0, double *fe, double *fn);
int16_t sEvalLCLL_IPJ(void *block, double *x, double *y);
// Albers equal-area conic (ac*) and equidistant conic (ec*): a, e2, phi0,
// phi1, phi2, lambda0, FE, FN.
void *hInitLLAC_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *phi1, double *phi2, double *lambda0,
                    double *fe, double *fn);
int16_t sEvalLLAC_IPJ(void *block, double *x, double *y);
void *hInitACLL_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *phi1, double *phi2, double *lambda0,
                    double *fe, double *fn);
int16_t sEvalACLL_IPJ(void *block, double *x, double *y);
void *hInitLLEC_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *phi1, double *phi2, double *lambda0,
                    double *fe, double *fn);
int16_t sEvalLLEC_IPJ(void *block, double *x, double *y);
void *hInitECLL_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *phi1, double *phi2, double *lambda0,
                    double *fe, double *fn);
int16_t sEvalECLL_IPJ(void *block, double *x, double *y);
// Polyconic (na*): a, e2, phi0, lambda0, FE, FN.
void *hInitLLNA_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *lambda0, double *fe, double *fn);
int16_t sEvalLLNA_IPJ(void *block, double *x, double *y);
void *hInitNALL_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *lambda0, double *fe, double *fn);
int16_t sEvalNALL_IPJ(void *block, double *x, double *y);
// Normal Mercator (em*): a, e2, phi0 (latitude of true scale), k0 (not
// read), lambda0, FE, FN; null with error 21764 unless -90 < phi0 < 90
// degrees.
void *hInitLLEM_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *k0, double *lambda0, double *fe,
                    double *fn);
int16_t sEvalLLEM_IPJ(void *block, double *x, double *y);
void *hInitEMLL_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *k0, double *lambda0, double *fe,
                    double *fn);
int16_t sEvalEMLL_IPJ(void *block, double *x, double *y);

// Stereographic: polar (ps*), oblique through the conformal latitude (os*)
// and on the conformal sphere (os2*, osll2): a, e2, phi0, k0, lambda0, FE,
// FN.  Within 0.1 degree of a pole the oblique methods use the polar form.
void *hInitLLPS_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *k0, double *lambda0, double *fe,
                    double *fn);
int16_t sEvalLLPS_IPJ(void *block, double *x, double *y);
void *hInitPSLL_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *k0, double *lambda0, double *fe,
                    double *fn);
int16_t sEvalPSLL_IPJ(void *block, double *x, double *y);
void *hInitLLOS_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *k0, double *lambda0, double *fe,
                    double *fn);
int16_t sEvalLLOS_IPJ(void *block, double *x, double *y);
void *hInitOSLL_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *k0, double *lambda0, double *fe,
                    double *fn);
int16_t sEvalOSLL_IPJ(void *block, double *x, double *y);
void *hInitLLOS2_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *k0, double *lambda0, double *fe,
                     double *fn);
int16_t sEvalLLOS2_IPJ(void *block, double *x, double *y);
void *hInitOSLL2_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *k0, double *lambda0, double *fe,
                     double *fn);
int16_t sEvalOSLL2_IPJ(void *block, double *x, double *y);
// Lambert azimuthal equal-area (la*): a, e2, phi1, lambda0, FE, FN; e2 of
// exactly 0 is the sphere of radius a.
void *hInitLLLA_IPJ(IPJ *ipj, double *a, double *e2, double *phi1, double *lambda0, double *fe, double *fn);
int16_t sEvalLLLA_IPJ(void *block, double *x, double *y);
void *hInitLALL_IPJ(IPJ *ipj, double *a, double *e2, double *phi1, double *lambda0, double *fe, double *fn);
int16_t sEvalLALL_IPJ(void *block, double *x, double *y);
// Hotine oblique Mercator (om*): a, e2, phi0, phi1, phi2, lambda1, lambda2,
// lambdac, alphac (dummy: the central line through the two points), gamma
// (dummy: alphac, written back), k0, FE, FN, then the false-origin flag (0
// natural origin, 1 centre).  Null with 21764, 21765 or 21776 for a
// definition that has no central line; the forward fails with 21764 beyond
// +-90 degrees.
void *hInitLLOM_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *phi1, double *phi2, double *lambda1,
                    double *lambda2, double *lambdac, double *alphac, double *gamma, double *k0, double *fe,
                    double *fn, int32_t flag);
int16_t sEvalLLOM_IPJ(void *block, double *x, double *y);
void *hInitOMLL_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *phi1, double *phi2, double *lambda1,
                    double *lambda2, double *lambdac, double *alphac, double *gamma, double *k0, double *fe,
                    double *fn, int32_t flag);
int16_t sEvalOMLL_IPJ(void *block, double *x, double *y);
// New Zealand Map Grid (nz*): a, e2, phi0, lambda0, FE, FN.
void *hInitLLNZ_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *lambda0, double *fe, double *fn);
int16_t sEvalLLNZ_IPJ(void *block, double *x, double *y);
void *hInitNZLL_IPJ(IPJ *ipj, double *a, double *e2, double *phi0, double *lambda0, double *fe, double *fn);
int16_t sEvalNZLL_IPJ(void *block, double *x, double *y);
// Robinson (rb*) on the sphere of radius R: R, lambda0, FE, FN; one block
// serves both directions.  Outside the table the evaluators give dummies.
void *hInitLLRB_IPJ(IPJ *ipj, double *R, double *lambda0, double *fe, double *fn);
void *hInitRBLL_IPJ(IPJ *ipj, double *R, double *lambda0, double *fe, double *fn);
int16_t sEvalLLRB_IPJ(void *block, double *x, double *y);
int16_t sEvalRBLL_IPJ(void *block, double *x, double *y);
// Second derivatives y2 of the natural cubic spline through 19 nodes, and
// its value at v (the dummy outside x[0]..x[18]).
void SplineSetupRB_IPJ(const double *x, const double *y, double *y2);
double rSplineEvalRB_IPJ(double v, const double *x, const double *y, const double *y2);

// ---------------------------------------------------------------- names, units, parameters (ipj_names.cpp)
// Text of a kind 0-14 into text (size bytes, at least 1), cut to fit; an
// unlisted kind gives "".
void GetName_IPJ(IPJ *ipj, int32_t kind, char *text, int32_t size);
// Kind 0; always 0.
int16_t sGenDisplayText_IPJ(IPJ *ipj, char *text, int32_t size);
void GetUnits_IPJ(IPJ *ipj, IPJ_UNITS *units);
// Units of a projected system, completed from the units table; a
// geographic system keeps its degrees.
void SetUnits_IPJ(IPJ *ipj, const IPJ_UNITS *units);
// Fills the missing half of the units (name or scale) from the units
// table; 1 when the table cannot be read.
int16_t sFindUnitIPJ(IPJ *ipj);
// The method parameter of a canonical index (ipj_parm); a parameter the
// method does not have is ignored by the setter and dummy from the getter.
// The setter drops a prepared method and refreshes the CRC.
void SetParm_IPJ(IPJ *ipj, int32_t index, double value);
double dGetParm_IPJ(IPJ *ipj, int32_t index);

// ---------------------------------------------------------------- linear units and names (distunit.cpp)
// Metres per unit of a built-in unit by short or long name (case ignored);
// 1.0 for "", dummy when unknown.
double rDistUnitFactor_IPJ(const char *name);
// The built-in unit within one part in a thousand of the factor: its short
// name (full 0) or long name; "" when none is near enough.
const char *pcDistUnitName_IPJ(double factor, int32_t full);
// Name (and, for UTM and national grids, Proj) from the datum and the
// projection.
void ComposeNameIPJ(IPJ *ipj);
void ComposeName_IPJ(IPJ *ipj);
// Removes both warps and rebuilds the name; always 0.
int16_t sClearWarp_IPJ(IPJ *ipj);

// ---------------------------------------------------------------- coordinate-system tables (rdpcsipj.cpp)
// Ellipsoid, radius and eccentricity from the "ellipsoid" table.
int16_t sReadEllipsoidIPJ(IPJ *ipj, const char *name);
// Units by a built-in name, else from the "units" table.
int16_t sReadUnitsIPJ(IPJ *ipj, const char *name);
// The projection of a name or code in the "transform" table, with its
// units; the name is composed after.
int16_t sReadTransformIPJ(IPJ *ipj, const char *name);
// Datum, ellipsoid and prime meridian from one record of a "datum" table
// view; the system becomes geographic.
int16_t sReadDatumLTBIPJ(IPJ *ipj, LTB *table, int32_t record);
// The datum of a name or code and its datum transform: the one named, else
// the system's own, else the datum's usual one.
int16_t sReadDatumIPJ(IPJ *ipj, const char *datum, const char *transform);
// The datum transform of a name or code, and its datum when the system has
// none.
int16_t sReadDatumTrfIPJ(IPJ *ipj, const char *transform);
// The projected coordinate system of a name or code in "ipj_pcs".
int16_t sReadPCSIPJ(IPJ *ipj, const char *name, const char *transform);

// ---------------------------------------------------------------- GXF records (gxfipj.cpp)
// Writes the five GXF records (name, datum, projection, units, datum
// transform), size bytes each.
void GetGXF_IPJ(IPJ *ipj, char *name, char *datum, char *projection, char *units, char *datumtrf, int32_t size);
// Fills the system from the five records: 0, or 1 with the cause on the
// error stack.
int16_t sSetGXF_IPJ(IPJ *ipj, const char *name, const char *datum, const char *projection, const char *units,
                    const char *datumtrf);
// As sSetGXF_IPJ with the detailed status: 1 a named entry or file not
// found or not readable, 2 a malformed record (21738, 21739, 21741, 21742),
// 3 bad units (21758).
int16_t sInitGXFIPJ(IPJ *ipj, const char *name, const char *datum, const char *projection, const char *units,
                    const char *datumtrf);
// A "<file>" name with an absolute path or a ".." step is only opened with
// this flag; otherwise it is taken as a coordinate-system name.
constexpr int32_t kGXFAnyPath_IPJ = 1;
int16_t sSetGXFEx_IPJ(IPJ *ipj, const char *name, const char *datum, const char *projection, const char *units,
                      const char *datumtrf, int32_t flags);
int16_t sInitGXFExIPJ(IPJ *ipj, const char *name, const char *datum, const char *projection, const char *units,
                      const char *datumtrf, int32_t flags);
// Appends the value (at most 32 characters, Nicer8_GS) and a comma.
void AppendDoubleGXF_IPJ(char *text, double value, int32_t size);
// The readers of warp projection files (".wrp") and projection files
// (".prj") that a "<file>" name hands the system to; null restores the
// platform's own (sReadWRPIPJ, sReadPRJIPJ).
using IPJ_FILEREADER = int16_t (*)(IPJ *ipj, const char *path);
void SetFileReaders_IPJ(IPJ_FILEREADER wrp, IPJ_FILEREADER prj);

// ---------------------------------------------------------------- transform (pj/pj.h)
// The transform between two systems (either may be null: geographic on the
// other's datum); null on failure.
PJ *hCreatFromIPJ_PJ(AP *ap, IPJ *input, IPJ *output);
// Converts two Double vectors of equal length in place.
int16_t sConvertVV_PJ(PJ *pj, VV *x, VV *y);
void Destr_PJ(PJ *pj);

// ---------------------------------------------------------------- text and file forms
#include "ipj/ipj_esri.h"
#include "ipj/ipj_files.h"
#include "ipj/ipj_wms.h"
