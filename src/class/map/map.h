// map: the map document, one structured-storage file (".map") that holds
// the map's identification ("INFO"), its drawing-object stream ("MAP":
// name, extents, stroke font, line and fill patterns), its class table
// ("REG") and metadata ("META"), one storage per view under "VIEWS", the
// embedded and packed files, its extension objects ("Extentions") and its
// snapshot list ("Snapshots").  hCreat_MAP opens or creates one; Destr_MAP
// writes back what changed and closes it.
//
// Statuses are 0 for success and 1 for failure with records on the calling
// thread's error stack; a null handle, a wrong tag or a broken
// precondition is a fatal assertion.  A map belongs to one thread at a
// time.
#pragma once
#include <cstdint>

#include "handle_tag.h"

struct AP;
struct GFN;
struct IPJ;
struct LPT;
struct LST;
struct META;
struct MP;
struct PAT;
struct REF;
struct REG;
struct SBF;
struct SR;
struct VV;

constexpr uint32_t kTag_MAP = MakeTag_SYS("MAP ");
constexpr int32_t kNameSize_MAP = 1040;
// The snapshot entry's texts hold at most 239 bytes and their zero.
constexpr int32_t kSnapshotText_MAP = 240;

// One entry of the snapshot list, as it lies in the list's vector.
struct SNAPSHOT_MAP {
  char first[kSnapshotText_MAP];
  char second[kSnapshotText_MAP];
  double rectangle[4];
};
static_assert(sizeof(SNAPSHOT_MAP) == 512, "snapshot entry layout");

struct MAP {
  AP *ap;
  MP *mp;
  SBF *file;
  SBF *views;      // "VIEWS"
  SBF *embedded;   // "EmbededFiles"
  SBF *packed;     // "PackedFiles"
  GFN *gfn;
  LPT *lpt;
  PAT *pat;
  REG *reg;        // the class table
  META *meta;
  REF *openViews;  // the view storages handed out and not yet closed
  int16_t changesLost;
  int16_t modified;
  int16_t storageRegistered;  // "PackedFiles" is a storage of the application object
  char localName[kNameSize_MAP];
  int32_t size[4];  // x minimum, y minimum, x maximum, y maximum
  char *givenName;  // pool copy of the name the creator passed
  char storageName[kNameSize_MAP];
  VV *packedFiles;  // listing of "PackedFiles" (OBJINFO_SBF records)
  int32_t packedCount;  // packed files whose extension is not "gi"
  VV *snapshots;        // SNAPSHOT_MAP entries
  SR *snapshotStream;   // kept from the last read of "Snapshots"
  uint32_t tag;
};

// ---------------------------------------------------------------- the file
// Mode 0 opens for reading (changes are not kept), 1 creates a new map file,
// any other mode opens for reading and writing with that storage mode.  A
// name without an extension gets ".map".  Null on failure, with the records
// of the step that failed.
MAP *hCreat_MAP(AP *ap, const char *name, int16_t mode);
// Writes back the map stream when modified, the snapshots and the extension
// objects, closes every storage and frees the map.  Always completes; a
// write-back that fails leaves its error records.
void Destr_MAP(MAP *map);

// ---------------------------------------------------------------- streams
// "INFO": the later-revision flag is set for a revision above 1, the
// no-revision flag for a stream without one (24900 not a map file, 24901 a
// version this program does not read).
int16_t sReadInfo_MAP(AP *ap, const char *name, SBF *file, int16_t *later, int16_t *noRevision);
int16_t sWriteInfo_MAP(AP *ap, const char *name, SBF *file);
// "MAP", then "REG" and "META" (each new and empty when its stream is
// missing).  24902 for a missing Name, MinExt or MaxExt, 24903 for a second
// Name, MinExt or MaxExt; a second GFN, LPT or PAT record replaces the
// first.
int16_t sReadMap_MAP(MAP *map);
// The records of a "MAP" stream at the byte file's position into the map:
// name, extents, font and patterns, with the errors above.
class IBF;
int16_t sReadMapRecords_MAP(MAP *map, IBF *bf);
// Writes "MAP", "REG" and "META" and clears the modified flag; the map
// size is first recomputed from the views (sViewsExtent_MAP).
int16_t sWriteMap_MAP(MAP *map);
// The map size from the views' extents in plot millimetres (the box of a
// 3-D view, everything of a 2-D one), each opened read-only: the union of
// the rectangles with minimum below maximum both ways, in hundredths,
// rounded outward.  Views with nothing to measure do not count; no view
// left leaves the size as it is.  A view that cannot be opened or measured
// fails.
int16_t sViewsExtent_MAP(MAP *map);
// Copies the metadata into the map and marks it modified.
int16_t sSetMETA_MAP(MAP *map, META *meta);
// Copies the map's metadata out.
int16_t sGetMETA_MAP(MAP *map, META *meta);
// The metadata exchange of documents of the data-access layer: opens the
// map (mode 2 when setting, else 0), copies the metadata in or out, closes
// it.  Registered as the documents' hook by this library.
int16_t sManageMetaDOCU_MAP(AP *ap, const char *name, int16_t set, META *meta);

// ---------------------------------------------------------------- accessors
AP *hGethAP_MAP(MAP *map);
GFN *hGethGFN_MAP(MAP *map);
const char *szStorageName_MAP(MAP *map);
int16_t sGetMapSize_MAP(MAP *map, int32_t *xMin, int32_t *yMin, int32_t *xMax, int32_t *yMax);

// ---------------------------------------------------------------- views
// Adds one item per view (its name as name and value); filter 0 all views,
// 1 3-D views only (their " ViewData " holds "_3DN"), 2 the others.  With
// sort set the views come in ascending z-order (equal z-orders in listed
// order); each view is opened read-only for it, and one that does not open
// fails the listing.
int16_t sViewLST_MAP(MAP *map, LST *list, int32_t filter, int16_t sort);
// The map size and the map extent in the data view's coordinates: the view
// "*Data" when it exists, else "*Base", else the first view, opened
// read-only.  The coordinate system (when asked for) receives the view's;
// size (x minimum, y minimum, x maximum, y maximum) the map size as it is;
// extent the two corners of the map size taken back through the view's
// view-to-plot matrix, as minimum x, minimum y, maximum x, maximum y.  Any
// output may be null.  A view whose matrix cannot be inverted fails (10000).
int16_t sGetMapRasterSize_MAP(MAP *map, IPJ *ipj, int32_t size[4], double extent[4]);
// The view's storage inside "VIEWS" (mode 0 read, 1 create, 2 read and
// write), recorded in the open-views ledger; null on failure.
SBF *hOpenView_MAP(MAP *map, const char *name, int16_t mode);
void CloseView_MAP(MAP *map, SBF *view);
// The first object listed in "VIEWS"; 24958 when there is none.
int16_t sGetFirstViewName_MAP(MAP *map, char *name, int32_t size);
// Class names: "_MAP_CLASS." + class in the class table.
int16_t sSetClassNameMAP(MAP *map, const char *cls, const char *view, int16_t markModified);
int16_t sSetClassName_MAP(MAP *map, const char *cls, const char *view);
// The view of the class; a class without an entry names itself and is
// entered so.
int16_t sGetClassName_MAP(MAP *map, const char *cls, char *view, int32_t size);
// 1 when "VIEWS" holds the view ("*" + class names the class's view).
int16_t fExistView_MAP(MAP *map, const char *name);
// The data view: the class "Data" when that view exists, else the first
// view that is not the base view (entered as "Data"), else "Data".
int16_t sGetDataView_MAP(MAP *map, char *name, int32_t size);

// ---------------------------------------------------------------- packed files and snapshots
int16_t sRefreshPackedFilesMAP(MAP *map);
int16_t sAddSnapshot_MAP(MAP *map, const char *first, const char *second, const double rectangle[4]);
// Reads "Snapshots" when the file holds it (25321 "Snapshots" for a header
// or entries that are not a snapshot list's).
int16_t sLoadSnapshotsMAP(MAP *map);
int16_t sSaveSnapshotsMAP(MAP *map);
// The snapshot list's stream body read from / written to a byte file at
// its position, wrapped in the "SNAPSHOTS" serial stream (or read bare).
// The reader adds every entry to the list; on failure the byte file is
// back where it was and the list as it was.
class IBF;
int16_t sReadSnapshots_MAP(MAP *map, IBF *bf);
int16_t sWriteSnapshots_MAP(MAP *map, IBF *bf);

// ---------------------------------------------------------------- record types
// The name of a drawing-object record type, "Unknown" for other codes.
const char *pcObjTypeName_MAP(int32_t type);
// Pushes the error with %1 the record type's name (its code when the name
// is "Unknown") and %2 the text.
void ErrObjMAP(MAP *map, int16_t type, int16_t error, const char *function, const char *text);

// The stored snapshot record: the two texts' lengths with their zeros and
// the rectangle.  Its XDR filter codes it either way; non-zero on success.
struct SNAPSHOT_RECORD_MAP {
  uint32_t firstLength;
  uint32_t secondLength;
  double rectangle[4];
};
struct XDR;
int32_t xdr_SNAPSHOT_MAP(XDR *xdrs, void *record);
