// hgd: the multi-resolution grid, one grid kept at several cell sizes (its
// levels), each level's cells in a tiled, compressed grid (CPG).  A request
// plans the sampling of an area at a resolution: it picks the level and the
// window of cells (one cell of margin on every side, clamped to the level);
// the window is then read into a caller's buffer, optionally turned into
// colours.
//
// Grids arrive fully built from the object that hands them over; nothing
// here creates or stores one.  Null handles, missing tags and null buffers
// are fatal assertions.
#pragma once
#include <cstdint>

#include "gs/gs_types.h"
#include "handle_tag.h"

struct AP;
struct MP;
struct CPG;
struct ITR;

constexpr uint32_t kTag_HGD = MakeTag_SYS("HGC2");
constexpr uint32_t kTag_HGD_REQUEST = MakeTag_SYS("HGC1");

// The description record, 44 bytes (callers provide a buffer of that
// size): the cells' element type and the scales of the levels' origin
// offsets; the rest is kept for the grid's owner.
#pragma pack(push, 4)
struct HGDInfo {
  GS_TYPE elementType;
  int16_t reserved0;
  int32_t reserved1[2];
  double xScale;
  double yScale;
  unsigned char reserved2[16];
};
#pragma pack(pop)
static_assert(sizeof(HGDInfo) == 44);

// One level: cell (column i, row j) lies at x = X0 + i cellSize,
// y = Y0 + j cellSize, with X0 = xScale originFactor + originX and
// Y0 = yScale originFactor + originY; rows grow with y.
struct HGDLevel {
  int32_t columns;
  int32_t rows;
  double cellSize;
  double originFactor;
  CPG *tiles;
};

struct HGD {
  AP *ap;           // requests copy it and report errors on it
  MP *memoryPool;   // requests come from it
  HGDInfo description;
  double originX;
  double originY;
  int32_t levelCount;
  HGDLevel *levels;
  uint32_t tag;
};

struct HGD_REQUEST {
  AP *ap;
  MP *memoryPool;
  HGD *grid;
  int16_t valid;  // 1 when a cell window was computed
  // The area; after planning, the coordinates of the window's first and
  // last cells.
  double xMin, yMin, xMax, yMax;
  double cellSize;  // of the chosen level
  double value;     // the caller's, kept and reported
  int32_t level;    // -1 before the choice
  int32_t firstColumn, firstRow;
  int32_t columns, rows;
  uint32_t tag;
};

struct HGDRequestInfo {
  int16_t valid;
  double xMin, yMin, xMax, yMax;
  double cellSize;
  double value;
  int32_t columns, rows;
};

// Copies the description record; 0.
int16_t sGetInfo_HGD(HGD *grid, void *info);
// Plans a request for area (x minimum, y minimum, x maximum, y maximum) at
// resolution.  The level: 0 for a resolution of 0 or below, else the
// coarsest level at least as fine as asked, else the finest.  An area that
// misses the level, or whose maximum equals the clipped minimum, and a NaN
// or infinite area or resolution give an empty request (valid 0).  Null
// when the request cannot be allocated, or (after a programming-error
// report) for a grid without levels.
HGD_REQUEST *hCreateRequest_HGD(HGD *grid, const double area[4], double resolution, double value);
// The plan; zeros for an empty request.  0.
int16_t sGetInfo_HGD_REQUEST(HGD_REQUEST *request, HGDRequestInfo *info);
// Reads the window into buffer (columns x rows cells, 4 bytes each with a
// transform, else the element size), the first row of the window last with
// flip non-zero.  0, or 1: 29801 for an empty request, the sampler's
// records otherwise.
int16_t sGetDataBuffer_HGD_REQUEST(HGD_REQUEST *request, void *buffer, ITR *transform, int16_t flip);
void Destr_HGD_REQUEST(HGD_REQUEST *request);
