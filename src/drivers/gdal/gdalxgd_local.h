// The state of one grid opened through GDAL, shared by the files of the
// GDAL grid drivers.
#pragma once
#include <cpl_vsi.h>
#include <gdal.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "dat/dat.h"
#include "drivers/gdal/gdalxgd_cache.h"

struct AP;
struct libdeflate_decompressor;

namespace gdalxgd {

struct Grid {
  XGD xgd;  // first: the interface is the grid
  AP *ap = nullptr;
  std::string file;
  std::map<std::string, std::string> options;
  int mode = 0;
  bool fallback = false;
  // A PNG opened for update: its pixels stay, everything else goes to its
  // companion.
  bool companionOnly = false;
  GDALDatasetH ds = nullptr;
  GDALRasterBandH band = nullptr;
  int bandIndex = 1;
  // A picture of 3 or 4 Byte bands coloured red, green, blue (and alpha),
  // opened without a band named, is one grid of packed colours: red in the
  // lowest byte, then green and blue, 1 in the top byte; a transparent
  // pixel, or one of the dummy colour, is the Long dummy.  0 for any other
  // grid.
  int colourBands = 0;
  bool hasDummyColour = false;
  unsigned char dummyColour[3] = {0, 0, 0};
  // Whole file rows [stripFirst, stripFirst + stripRows) of a picture's
  // bands, pixel by pixel: a picture read row after row (bottom up for a
  // north-up file) is decoded a strip at a time, as a PNG decoder that
  // reads backwards starts again from the top for every call; a column
  // read holds its one column here instead (stripRows 0).
  std::vector<unsigned char> pixels;
  int32_t stripFirst = 0;
  int32_t stripRows = 0;
  XGD_INFO info{};
  GDALDataType gdalType = GDT_Unknown;
  // The element type of the file's own values.  info.type is the next wider
  // type when a value the file holds as data could be the dummy of its own
  // type (no NoData, or another NoData than that dummy): every line then
  // passes through GDAL's conversion into the wider type.
  int16_t fileType = -1;
  // Set before the grid is created ("FILE_TYPE", "FILE_NODATA"): a grid
  // made like one handed out wider stores the source file's own type
  // (createFileType) and is handed out in the type it is created with, the
  // next wider one; its NoData is the source's (createNoData), or none.
  int16_t createFileType = -1;
  bool createHasNoData = false;
  double createNoData = 0;
  // A grid created so without NoData declares the dummy of its file's type
  // as its NoData once a dummy is written to it: until then every value of
  // the file is data.
  bool declareOnDummy = false;
  // Image row j is file row ny - 1 - j (north-up files); else file row j.
  bool flip = true;
  // A GeoTIFF open for reading whose blocks hold one band each: rows of the
  // stored type are copied straight from the band's cached blocks (blockX x
  // blockY elements each).
  bool blockReads = false;
  // A row of a grid whose rows GDAL finds by reading the text before them
  // failed: no later row can be found, so no row is asked for again.
  bool rowsLost = false;
  // Whether GDAL finds the grid's rows by scanning its text (-1: not yet
  // asked), and the rows before this one that were found.
  int8_t rowsScanned = -1;
  int32_t rowsFound = 0;
  int blockX = 0;
  int blockY = 0;
  // Float or Double blocks compressed with DEFLATE under the floating-point
  // predictor, among blockReads: decoded by the driver from the file's
  // bytes (raw, through inflater) into its own bounded cache of blocks
  // (tiles, sized by the setting kBlockCacheSetting), instead of by GDAL; a
  // block the driver does not decode (sparse, or stored otherwise than its
  // metadata says) is copied from GDAL's cache into the driver's.
  bool ownTiles = false;
  VSILFILE *raw = nullptr;
  libdeflate_decompressor *inflater = nullptr;
  size_t tileBytes = 0;               // bytes of a block
  int64_t tileBound = 0;              // bytes the cache may hold
  int32_t tilesAcross = 0;            // blocks in a row of blocks
  BlockCache tiles;                   // blockX x blockY elements a block
  std::vector<unsigned char> packed;  // a block's compressed bytes
  std::vector<unsigned char> planes;  // a block inflated, before the predictor is undone
  IMG_INFO location{1, 1, 0, 0, 0};
  XGD_SCALE scale{0, 1};
  bool hasNoData = false;
  double noData = 0;
  int64_t noData64 = 0;
  uint64_t noDataU64 = 0;
  // Set before the grid exists: applied when it is created.
  bool locationSet = false;
  bool scaleSet = false;
  std::string projection;  // ESRI WKT
  std::map<std::string, std::string> pending;
  // Sequential transfers.
  int16_t kx = 1;
  int32_t x = 0;
  int32_t y = 0;
  std::vector<unsigned char> buffer;
  // The parameter list handed out, and the names it points to.
  std::vector<XGD_PARMDEF> parmlist;
  std::deque<std::string> parmNames;
};

// The setting that bounds the decoded blocks one open grid keeps, in
// megabytes (kBlockCacheDefaultMegs when unset or not a whole number from
// 0 up; 0 keeps one block).
constexpr const char *kBlockCacheSetting = "DRAVIK.GRID_BLOCK_CACHE_MEGS";
constexpr int32_t kBlockCacheDefaultMegs = 64;

inline Grid *Of(XGD *xgd) { return reinterpret_cast<Grid *>(xgd); }

// The next type that holds every value of an integer type and whose dummy
// is none of them; the type itself for the 64-bit integers, which have no
// such type, and for the real types, whose dummy lies outside the range
// of values the platform takes as valid in any type.
int16_t WiderType(int16_t type);

// Refuses with 24712 ("cannot be used: why"); 1.
int16_t RefuseGrid(Grid *grid, const char *why);

// Watches GDAL's calls on this thread from its making on: PushGdalError
// pushes an error GDAL raised since as 24711, with GDAL's text, and tells
// whether there was one.
class ErrorTrap {
public:
  explicit ErrorTrap(Grid *grid);
  ErrorTrap(const ErrorTrap &) = delete;
  ErrorTrap &operator=(const ErrorTrap &) = delete;
  bool PushGdalError();

private:
  Grid *grid_;
};

// The location's geotransform, and back (false for a sheared one).
void GeoTransformOf(const IMG_INFO &location, int32_t ny, bool flip, double *gt);
bool LocationOf(const double *gt, int32_t ny, IMG_INFO *location, bool *flip);

// A block of rows x width values of bytes (4 or 8) stored under the
// floating-point predictor: planes to values (gdalxgd_tiles.cpp).  False
// for sizes it does not take.
bool UndoFloatPredictor(const unsigned char *planes, unsigned char *out, int32_t width, int32_t rows, int32_t bytes);
// A block compressed as a zlib stream: inflated into planes (exactly a
// block's bytes, else false) and undone into out.
bool DecodeFloatTile(libdeflate_decompressor *inflater, const void *packed, size_t packedBytes, unsigned char *planes,
                     unsigned char *out, int32_t width, int32_t rows, int32_t bytes);

// Parameter slots (gdalxgd_parms.cpp).
int16_t HasParm(XGD *xgd, const char *name);
int16_t GetParm(XGD *xgd, const char *name, void *buffer, int32_t size);
int16_t SetParm(XGD *xgd, const char *name, const void *buffer, int32_t size);
// Writes the parameters and projection set before the grid existed.
int16_t ApplyPending(Grid *grid);

}  // namespace gdalxgd
