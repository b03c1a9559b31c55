// mview: one view of a map document.  A view is a named drawing space with
// its own coordinate system, kept in its own storage inside the map: the
// main stream (named after the view) holds the "MVIEW" serial stream, one
// drawing-object stream per group holds the group's records, " ViewData "
// holds the view's sub-objects and " ExtraGroupData " the drawing code's
// extra group data.
//
// The view holds an ordered table of groups (GS_TYPE1008 records), one
// working attribute set (MVIEW_ATTRIB) and one cache entry (MVIEW_CACHE)
// per group in the same order, its view-to-plot matrices, projection block,
// clip polygons, external clip regions, planes, class-name registry and
// 3-D navigation record.  At most one group is open at a time.
//
// Statuses are 0 for success and 1 for failure with records on the calling
// thread's error stack; a null view, a wrong tag or a broken precondition
// is a fatal assertion.  The view's re-entrant lock (hSYNC) is held by the
// view functions that say so; creating and destroying a view must not
// overlap with any other use of it.
#pragma once
#include <cstdint>

#include "col/col.h"
#include "matrix/matrix.h"
#include "xdr/xdr.h"

class IBF;
struct AP;
struct GFN;
struct IPJ;
struct MAP;
struct MOBJ;
struct MP;
struct NAV_3DN;
struct PJ;
struct PPLY;
struct REG;
struct SBF;
struct SR;
struct SYNC;
struct VV;
struct VVV;
struct MVIEW;
struct MVIEW3D;

// The view's tag: its bytes read "MVIU" in the stream.
constexpr uint32_t kTag_MVIEW = 0x5549564D;
constexpr int32_t kNameSize_MVIEW = 1040;
// Group names (and the names of their streams) hold at most 31 bytes.
constexpr int32_t kGroupName_MVIEW = 32;
constexpr int32_t kFontName_MVIEW = 128;
constexpr uint16_t kFDRFlags_MVIEW = 0x112;

// The group record (XDR record type 1008): name, flag word, extents in
// group coordinates (empty: 1e32, 1e32, -9e31, -9e31), stored attributes
// (record 1007) and the group-to-view matrix.
using MVIEW_GROUP = GS_TYPE1008;

// Group flag bits.
constexpr int32_t kGroupFirst_MVIEW = 0x1;        // first when an older view's order is restored
constexpr int32_t kGroupNoExtent_MVIEW = 0x10;    // left out of the view's extents
constexpr int32_t kGroupClipped_MVIEW = 0x40;     // limited to the clip extents (MVIEW_EXTENT_ALL)
constexpr int32_t kGroupDataLink_MVIEW = 0x8000;  // holds a data link, cached

// Extent kinds and units of sExtent_MVIEW.
enum : int16_t {
  MVIEW_EXTENT_CLIP = 1,
  MVIEW_EXTENT_BOX = 2,
  MVIEW_EXTENT_ALL = 3,
};
enum : int16_t {
  MVIEW_EXTEND_UNIT_VIEW = 0,
  MVIEW_EXTEND_UNIT_PLOT = 1,
  MVIEW_EXTEND_UNIT_MM = 2,
  MVIEW_EXTEND_UNIT_VIEW_DEWARP = 3,
};

// A point of a clip area.
struct MVIEW_XY {
  double x, y;
};

// The render area of a set of clip polygons.  Both arrays are blocks of
// the view's pool, freed by the holder (view, external region or plane).
// An empty area has zero counts and null arrays.
struct MVIEW_CLIPAREA {
  int32_t lVertices;   // total number of vertices
  int32_t lPolygons;   // number of polygons
  int32_t lInclusive;  // number of inclusive polygons
  int32_t *plCounts;   // vertex count of each polygon, in the set's order
  MVIEW_XY *pPoints;   // all vertices, polygon after polygon
};

// The projection block of the view and of each plane.  The transform state
// is 1 once hWorkPJ was made; in state 2 the group setters store the six
// values and the line style below instead of writing drawing records.
struct MVIEW_PROJ {
  IPJ *hIPJ;      // the view's coordinate system
  IPJ *hUserIPJ;  // the user coordinate system
  IPJ *hWorkIPJ;  // the working coordinate system
  PJ *hWorkPJ;    // working to view transform; null when the two agree
  PJ *hPJ2;       // made by no operation of the view; released with it
  PJ *hPJ3;
  int32_t lReservedPJ;
  int32_t lWorkPJSet;  // transform state
  // Three pairs (1.0, 0.0) at creation.
  double dFontSize, dFontAngle;
  double dSymbSize, dSymbAngle;
  double dLinePitch, dLineThick;
  int32_t lLineStyle;
};

// One plane of a 3-D view.
struct MVIEW_PLANE {
  int32_t lID;  // its position in the list when loaded
  char *pcName;
  double dPoint1[3], dPoint2[3], dPoint3[3];
  double dScalar1, dScalar2, dScalar3;
  char *pcGrid;  // null for no grid
  int32_t lInteger;
  double dValues[4];
  int16_t sState;
  MVIEW_PROJ Proj;
  PPLY *hClipPPLY;
  MVIEW_CLIPAREA ClipArea;
};

// An external clip region.
struct MVIEW_EXTCLIP {
  char szName[kNameSize_MVIEW];
  PPLY *hPPLY;
  MVIEW_CLIPAREA Area;
};

// One group's cache entry (all zeros when empty).  The destroyer is called
// with the view, the group's record, the object and its kind.
using MVIEW_CACHE_DESTROY = void (*)(MVIEW *view, MVIEW_GROUP *group, void *object, int16_t kind);
struct MVIEW_CACHE {
  void *pObject;
  int16_t sKind;  // 1 for a data link
  MVIEW_CACHE_DESTROY pfnDestroy;
};

// An object a view may own; the view releases it through Release.
class IOwned_MVIEW {
public:
  virtual void Reserved() = 0;
  virtual void Release() = 0;

protected:
  ~IOwned_MVIEW() = default;
};

// The working attribute set of a group.  The 17 basic attributes (LineColor
// to FillColor except LineSmooth, and ClipMode) travel in the group record;
// the others in the view's "Extended_Attributes" stream.
struct MVIEW_ATTRIB {
  int32_t BaseAttrib;
  COL_ANY LineColor;
  double LineThick;
  int32_t LineStyle;
  double LinePitch;
  int16_t LineSmooth;
  char FontName[kFontName_MVIEW];
  double FontSize;
  double FontAngle;  // degrees
  COL_ANY FontColor;
  int32_t FontRef;
  char SymbName[kFontName_MVIEW];
  int32_t SymbNumber;
  double SymbSize;
  double SymbAngle;  // degrees
  COL_ANY SymbColor;
  COL_ANY SymbFill;
  COL_ANY FillColor;
  int16_t PatNumber;
  double PatSize;
  double PatAngle;  // degrees
  double PatThick;
  double PatDensity;
  int16_t PatStyle;
  COL_ANY PatBackColor;
  int32_t ClipMode;
  double Transparency;
  double Min3DZ;
  double Max3DZ;
  int32_t ExtClipRegion;
  double FreezeScale;
  double ExtAttr355;
  double ExtAttr356;
  int32_t ExtAttrFlags;  // bit 0: ExtAttrMatrix is stored too
  MATRIX ExtAttrMatrix;
  int32_t ExtAttrMatrixKind;  // the point-transform form of ExtAttrMatrix, set when it is loaded
};

struct MVIEW {
  AP *hAP;
  MP *hMP;
  MAP *hMAP;
  SBF *hViewSBF;        // the view's storage in the map
  SBF *hViewDataSBF;    // " ViewData "
  SBF *hExtraGroupSBF;  // " ExtraGroupData "; null when a read-only view has none
  PPLY *hClipPPLY;
  SR *hSR;  // serial stream kept from reading or first writing "MVIEW"
  REG *hREG;
  NAV_3DN *h3DN;  // null for a 2-D view
  SYNC *hSYNC;
  MVIEW3D *p3DCache;
  MATRIX mViewToPlot3D;
  int16_t sWritable;
  uint16_t sFDRFlags;
  char szName[kNameSize_MVIEW];
  MATRIX mViewToPlot;
  double dBlockOneReal;
  VV *hGroupVV;  // MVIEW_GROUP records
  VVV *hGroupVVV;
  VV *hAttribVV;  // MVIEW_ATTRIB, one per group
  VVV *hAttribVVV;
  VV *hCacheVV;  // MVIEW_CACHE, one per group
  VVV *hCacheVVV;
  MVIEW_PROJ Proj;  // the view's own projection block
  double dHeaderReal;
  int16_t sHeaderShort;
  int32_t lUseCount;  // must be 0 when the view is destroyed
  // Planes: their serial stream, count, capacity, records, and one plane
  // identifier per group (-1 for none).
  SR *hPlaneSR;
  int32_t lNumPlanes;
  int32_t lPlaneCapacity;
  MVIEW_PLANE *pPlanes;
  int32_t *plGroupPlane;
  // The open group.
  VVV *hCurGroupVVV;
  VVV *hCurAttribVVV;
  MOBJ *hCurMOBJ;
  int32_t lCurGroup;  // -1 when none
  MVIEW_GROUP *pCurGroup;
  MVIEW_ATTRIB *pCurAttrib;
  MVIEW_CLIPAREA ClipArea;
  int32_t lNumExtClip;
  MVIEW_EXTCLIP *pExtClip;
  int16_t sBlockThreeShort;
  int16_t sBlockFourShort;
  int32_t lExtentsFlag;  // 0, 1 or 2
  int32_t lZOrder;
  IOwned_MVIEW *pOwned;
  // Stroke-font faces this view asked the map's font table for that were
  // found nowhere while the table held no font, and that table: asking
  // again would only repeat the same search of the fonts folder.
  GFN *pMissGFN;
  char szMissFace[2][kFontName_MVIEW];
  int32_t lMissNext;
  uint32_t tag;
};

// ---------------------------------------------------------------- the view object
// Opens (mode 0 read-only, 2 read-write) or creates (1) a view of the map.
// A name beginning with "*" names a class of the map ("*Data" read-only or
// read-write: the map's data view).  Any other name is cut to 31 bytes; a
// new view whose name was cut to that of an existing view is refused
// (24580).  Null on failure, with nothing left.
MVIEW *hCreat_MVIEW(MAP *map, const char *name, int16_t mode);
// An empty view object: no map, no storages, no group table.
MVIEW *hCreatMVIEW(AP *ap, const char *name);
// Writes a writable view back into its storage and releases everything.  A
// failed write-back leaves its error records.
void Destr_MVIEW(MVIEW *view);

const char *szGetName_MVIEW(MVIEW *view);
int16_t bIsReadOnly_MVIEW(MVIEW *view);
int16_t fIsView3D_MVIEW(MVIEW *view);
void GetMatrix_MVIEW(MVIEW *view, double *matrix16);
int32_t lZOrder_MVIEW(MVIEW *view);
int32_t lNumGroups_MVIEW(MVIEW *view);
// 24586 for an index outside the group table.
int16_t sGroupName_MVIEW(MVIEW *view, int32_t index, char *name, int32_t size);
int16_t sCheckGroupMVIEW(MVIEW *view, int32_t index, const char *function);
// The view's extents (x0, y0, x1, y1) of a kind in a unit; valid, when
// given, becomes 0 when there is nothing to measure and (0, 0, 1, 1) is
// reported.  24594 for MVIEW_EXTEND_UNIT_VIEW_DEWARP with a kind other
// than MVIEW_EXTENT_CLIP.
int16_t sExtent_MVIEW(MVIEW *view, double *ext, int16_t kind, int16_t unit, int16_t *valid);
// Class names under "_MVIEW_CLASS." + class in the view's registry; a class
// without a name names itself and is entered so.
int16_t sSetClassName_MVIEW(MVIEW *view, const char *cls, const char *name);
int16_t sGetClassName_MVIEW(MVIEW *view, const char *cls, char *name, int32_t size);
// The first of count records (each beginning with a name) under the cursor
// whose name equals name ignoring ASCII case; -1 for none.
int32_t lFindGroupMVIEW(const char *name, VVV *records, int32_t count);
// Similarity of two names: high for equal leading characters, lowered for
// differences and for length.
int32_t lFindMatchMVIEW(const char *a, const char *b);

// ---------------------------------------------------------------- the "MVIEW" stream
// Writes the view into its main stream and its sub-objects into
// " ViewData ".  On failure the stream is back where it was.
int16_t sSerialMVIEW(MVIEW *view, IBF *stream, SBF *viewData);
// Reads a view from its main stream and " ViewData ".  The view is named
// name, not by the name in the stream.  Null on failure, with the stream
// back where it was.
MVIEW *hCreatSMVIEW(AP *ap, IBF *stream, SBF *viewSBF, SBF *viewData, const char *name, MAP *map);
// Pairs every group record with the stream in the view storage that holds
// its drawing objects.
void FixGroupNamesFor62Bug(MVIEW *view);
// Puts the groups flagged kGroupFirst_MVIEW first, keeping the order within
// each part.
int16_t sKeepOldOrderMVIEW(MVIEW *view);

// ---------------------------------------------------------------- attributes and the open group
// Fills every field with its default for scale s; 1 when a font setting
// cannot be read.
int16_t sInitAttrib_MVIEW(MVIEW *view, MVIEW_ATTRIB *attrib, double s);
// Brings each basic and pattern field into its valid range.
void MakeValidAttrib_MVIEW(MVIEW_ATTRIB *attrib, double s);
// Writes the set into the open group through the group attribute writers;
// 1 at the first that fails.
int16_t sSetAtt_MVIEW(MVIEW *view, const MVIEW_ATTRIB *attrib);
// Opens the group's drawing-object stream: mode 0 for appending, 1 created
// and started with the group's valid attributes, 2 for reading, 3 created
// empty.  24586 for an index outside the group table.
int16_t sSetGroup_MVIEW(MVIEW *view, int32_t index, int16_t mode);
void CloseGroupMVIEW(MVIEW *view);

// ---------------------------------------------------------------- object caches
// 1 when the group holds a data link (flag kGroupDataLink_MVIEW); an
// invalid index gives 0 and leaves no error record.
int16_t sIsGroupDataLinkD_MVIEW(MVIEW *view, int32_t index);
// The group's cached object, null for an empty entry; the index must be
// valid for the group table and the cache.
void *hGetCachedDatalinkIfExistsMVIEW(MVIEW *view, int32_t index);
// Loads the data link of every data-link group whose entry is empty and
// sets the group's extents to the link's area in the view's coordinate
// system; the last data-link group stays open for reading.  1 at the
// first failure.
int16_t sPreloadCachedObjectsMVIEW(MVIEW *view);
// Destroys the cached objects (with all 0 all but the data links) and
// empties the 3-D cache's object caches.
void DestroyCacheMVIEW(MVIEW *view, uint8_t all);
