// band: one grid of an aggregate layer.  A band names a grid file, opens
// the grid through the grid driver only while it needs it, keeps a
// compressed copy of the grid's rows in the application's file cache (one
// entry per target coordinate system) and hands the layer one row of
// 32-bit values at a time while the layer renders an area.
//
// Values handed out are signed 32-bit integers with -2147483647 for a
// missing value: integer grids deliver their own values, floating-point
// grids are scaled into about nine tenths of [-2^27, 2^27], and colour
// grids (render mode 2) deliver colours.  Grids whose driver renders them
// itself ("plug-in" grids) are asked for rows of colours, re-projected in
// strips when the map's coordinate system differs from the image's.
//
// Statuses are 16-bit: 0 success, 1 failure with records on the calling
// thread's error stack unless said otherwise.  A null handle, a handle
// whose tag is not "BAND", or a broken precondition is a fatal assertion.
// One thread at a time per band.
#pragma once
#include <cstdint>

#include "port/port_fileview.h"

class IBF;
struct AP;
struct CACHE;
struct DAT;
struct IMG;
struct IPJ;
struct MP;
struct PJ;
struct SR;
struct VV;
struct XGD;
struct XML;

// The aggregate layer that holds bands.  The band reaches it only through
// the layer operations below, which the layer module installs.
struct LAY;
struct BAND;

// "BAND" as a four-character constant.
constexpr uint32_t kTag_BAND = 0x42414E44;
// Bytes of the band's name buffers (grid, cache entry, information file).
constexpr int32_t kNameSize_BAND = 1040;
// Header marker of the stream "BAND".
constexpr uint32_t kMarker_BAND = 0xFFCC1A00u;
// The long dummy: a missing value in the rows handed out.
constexpr int32_t kDummy_BAND = -2147483647;
// A missing value in the 64-bit rows of interpolated sampling.
constexpr int64_t kMarker64_BAND = 0x0FFFFFFFFFFFFFFF;
// Scale of the 14-bit fractions of interpolated sampling.
constexpr int32_t kFractionOne_BAND = 16384;

// The operations of the layer that a band uses: its application object,
// and the registration of a band with the layer.  Installed by the layer
// module; with none installed a band cannot be created.
struct LAYEROPS_BAND {
  AP *(*hGethAP)(LAY *lay);
  int16_t (*sAddBand)(LAY *lay, BAND *band);
  int16_t (*sRemoveBand)(LAY *lay, BAND *band);
};
// Installs the layer operations (null removes them); returns the previous
// ones.
const LAYEROPS_BAND *SetLayerOps_BAND(const LAYEROPS_BAND *ops);

// The plug-in function table a grid driver hands out under
// "PLUG_IN_SUPPORT_FUNC" for grids it renders itself.  Each operation takes
// the table first; statuses are 0 for success.
struct PLUGIN_BAND {
  // Sets a named parameter ("SET_INTERNAL_LOCATION": five doubles).
  int16_t (*sSetParm)(PLUGIN_BAND *self, const char *name, const void *value);
  // The extent (xmin, ymin, xmax, ymax) in the image's coordinate system,
  // the row order (1 inverted) and the swap-red-and-blue flag.
  int16_t (*sQuery)(PLUGIN_BAND *self, double *extent, int32_t zero1, int32_t zero2, IPJ *ipj, int32_t *rowOrder,
                    int32_t *swap);
  // Starts rendering rect into height rows of width pixels.
  int16_t (*sStart)(PLUGIN_BAND *self, const double *rect, int32_t width, int32_t height, IPJ *ipj,
                    int16_t inverted);
  // The next row of width pixels; 0 is a pixel without data.
  int16_t (*sNextRow)(PLUGIN_BAND *self, uint32_t *row);
  // Ends a started rendering.
  int16_t (*sEnd)(PLUGIN_BAND *self);
};

struct BAND {
  AP *ap;
  MP *pool;
  LAY *lay;
  IBF *cacheFile;     // the open cache entry while rendering from it
  VV *rowVector;      // receives image rows while connected
  CACHE *cache;       // the application's file cache (borrowed)
  IPJ *target;        // borrowed for the length of a size query or a start
  IPJ *imageIpj;      // owned: the image's coordinate system (plug-in grids)
  IPJ *reprojTarget;  // owned: the first target of a plug-in re-projection
  SR *stream;         // owned: the stream the band was read from
  DAT *driver;
  XGD *xgd;
  IMG *image;
  char gridName[kNameSize_BAND];   // UTF-8, absolute after creation
  char cacheName[kNameSize_BAND];  // the band's cache entry, empty until a connection with a target
  char infoName[kNameSize_BAND];   // the grid's ".gi" file, empty until a connection with a target
  int16_t plugin;          // the driver renders this grid itself
  int16_t pluginRendering; // a plug-in rendering is under way
  PLUGIN_BAND *pluginTable;
  int16_t inverted;        // the plug-in delivers its rows in inverted order
  int16_t swapRedBlue;
  int16_t storedType;      // GS_TYPE of the values read and cached: 0 to 3
  int16_t scaled;          // floating-point values scaled into longs
  int16_t single;          // the grid's own type is Float
  int16_t nearest;         // nearest-neighbour rather than interpolated rows
  int16_t renderMode;      // 0, 1 or 2
  int16_t renderModeKnown; // read from the data
  int16_t rendering;
  int16_t connected;
  int16_t pluginReproject;
  // Rendering buffers, all from the pool.
  void *convert;      // cache rows of a stored type other than Long
  int32_t *longs;     // the grid row window as read
  int32_t *nearRow;   // nearest sampling: the last resampled row
  int64_t *rowA;      // interpolated sampling: the upper grid row along x
  int64_t *rowB;      // and the lower one
  int32_t *xSteps;    // per output pixel: the move of the grid column
  int32_t *ySteps;    // per output row: the move of the grid row (first: the first row)
  int32_t *xFractions;
  int32_t *yFractions;
  int32_t outWidth, outHeight;
  int32_t stripWidth, stripRows;
  double outCellX, outCellY;
  int32_t tileWidth, tileHeight, tilesAcross;
  double tileUnits;                 // tile width in target units
  double stripRect[4];              // left, bottom, right, top of the current strip
  int32_t rowsLeft;
  uint32_t *strip;
  uint32_t *stripRow;
  double targetRect[4];             // xmin, ymin, xmax, ymax of the rendered area
  double sourceRect[4];             // its bounding rectangle in the image's system
  int32_t orientation;              // 0 to 4
  int32_t firstColumn, firstRow, columnCount, rowCount;
  int32_t outRow, gridRow, lastInterpRow;
  double recordedTime;              // file-time sum at the last connection
  int32_t columns, rows;
  double base, multiplier;
  double cellX, cellY, originX, originY, rotation;
  int32_t *rowIndex;                // cache: offset and length of each row (kept with view)
  int32_t indexRows;                // rows of rowIndex
  void *rawRow;                     // one row as stored in the cache
  void *packedRow;                  // sections as read from the cache: one row's, or consecutive rows'
  int32_t packedBytes;              // room of packedRow
  int64_t packedFrom;               // position in the cache file of packedRow's first byte
  int32_t packedHeld;               // bytes of the cache file held in packedRow from packedFrom
  int32_t lastCachedRow;            // row last read from the cache
  // A read-only view of the cache entry's file (header, index and every
  // section), kept with the row index from one rendering to the next while
  // the file stays the same; rows are decoded straight out of it.  All
  // zeros while there is none.
  port::FileView view;
  PJ *toImage;                      // target-to-image transform
  double imageResolution;
  double pluginExtent[4];
  uint32_t tag;
};

// ---------------------------------------------------------------- object
// A band of the layer over the grid (made absolute); null when the layer
// refuses it (its records stand).
BAND *hCreat_BAND(LAY *lay, const char *gridName);
// A band read from the stream "BAND" at the byte file's position (with or
// without the serial-stream wrapper); the grid name is resolved against the
// map (HandleGridNameInMap).  Null with the byte file back at its position
// on failure (25301 for a bad header).
BAND *hCreatSEx_BAND(LAY *lay, IBF *bf, const char *mapName, IBF *altBf);
void Destr_BAND(BAND *band);
int16_t sWriteXML_BAND(BAND *band, XML *xml);
// The band as an item of the given name.
int16_t sWriteItemBAND_XML(XML *xml, const char *name, BAND *band);

// ---------------------------------------------------------------- grid names in maps
// A grid name as stored in a map made usable: a storage path with an empty
// storage part goes into the map's own storage (mapName is its key), with
// the letter case the storage gives the object; a file name beginning with
// "." is resolved against the folder of the file behind altBf, or mapBf
// when altBf is null, and kept as given when only that exists.  name holds
// size bytes in and out.
void HandleGridNameInMap(AP *ap, char *name, int32_t size, const char *mapName, IBF *mapBf, IBF *altBf);
// The grid name as a map stores it: a path into the map's own storage with
// an empty storage part, a file name relative to the folder of the file
// behind mapBf.
void SaveGridNameInMap(AP *ap, char *name, int32_t size, const char *mapName, IBF *mapBf);

// ---------------------------------------------------------------- queries
// The outer edges of the grid's cells {xmin, ymin, xmax, ymax} as seen
// through target (rotation not applied); rect unchanged on failure.
int16_t sQuerySize_BAND(BAND *band, double rect[4], IPJ *target);
// Render mode 0, 1 or 2, or -1 when the data cannot be connected.
int16_t sQueryRend_BAND(BAND *band);
int16_t bInverted_BAND(BAND *band);

// ---------------------------------------------------------------- data connection and cache
int16_t sConnectDataBAND(BAND *band);
void DisconnectDataBAND(BAND *band);
// Reconnects when the grid or its information file changed since the last
// connection.
int16_t sVerifyCacheBAND(BAND *band);
// Modification times of the grid and its information file, decimal hours.
double dCacheTime_BAND(BAND *band);
// 1 without an error record when the cache has no room.
int16_t sMakeCacheBAND(BAND *band);
// count values of grid row from firstColumn; outside the grid: dummies.
int16_t sReadDataBAND(BAND *band, int32_t row, int32_t firstColumn, int32_t count, int32_t *out);

// ---------------------------------------------------------------- rendering
int16_t sStartRendering_BAND(BAND *band, const double rect[4], int32_t width, int32_t height, double *base,
                             double *multiplier, int16_t *single, IPJ *target);
// The next output row; row has room for width rounded up to 8 values.
int16_t sNextLine_BAND(BAND *band, uint32_t *row);
void EndRendering_BAND(BAND *band);

// Per-axis sampling tables: output sample i lies at start + i x step; the
// grid's first cell is centred on origin.
void MakeNearTrigBAND(double origin, double cell, double start, double step, int32_t n, int32_t *first,
                      int32_t *span, int32_t *steps);
void EvalNearTrigBAND(const int32_t *steps, int32_t n, const int32_t *src, int32_t *dst);
void MakeInterpTrigBAND(double origin, double cell, double start, double step, int32_t n, int32_t *first,
                        int32_t *span, int32_t *steps, int32_t *fractions);
void EvalInterpTrigBAND(const int32_t *steps, const int32_t *fractions, int32_t n, const int32_t *src,
                        int64_t *dst);
void Eval2InterpTrigBAND(int32_t fraction, int32_t n, const int64_t *rowA, const int64_t *rowB, int32_t *dst);
// mode: bit 0 the first value missing, bit 1 the second.
int64_t xInterpXBAND(int32_t a, int32_t b, int32_t mode, int32_t fraction);
int32_t lInterpYBAND(int64_t a, int64_t b, int32_t mode, int32_t fraction);

// ---------------------------------------------------------------- plug-in rendering
int16_t sRefreshReprojectionBuffer_BAND(BAND *band);
int16_t sRenderToBufferBAND(BAND *band, uint32_t *buffer, int32_t width, int32_t height, const double rect[4]);
// Exchanges bytes 0 and 2 of groups x 8 pixels.
void SwapRedBlueBAND(uint32_t *pixels, int32_t groups);
