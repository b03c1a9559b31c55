// cpg: the tiled, compressed grid of one level of a multi-resolution grid.
// Its cells lie in square tiles of T x T cells, each compressed on its own
// in a byte file and found through a two-level table: one 32-bit page slot
// per 256 tiles, then the page's entry for the tile.
//
// Page slot: all bits set for an absent page; otherwise bits 16 to 30 the
// segment, bits 0 to 15 the byte offset of the page in that segment, bit 31
// the page form.  A plain page (bit 31 clear) holds 256 index records of
// 12 bytes; a coded page (bit 31 set) holds 256 one-byte codes, then an
// index record for each code in use: code 255 is an absent tile, code c the
// record at byte 256 + 12 c.  Index record: packed size (32-bit, 0 for an
// absent tile), position of the packed tile in the byte file (64-bit, low
// word first), little-endian.  A missing tile reads as T copies of the
// default row.
//
// Sampling calls on one grid may overlap: positioning and reading of the
// shared byte file happen under the grid's lock, the rest in per-call
// buffers.
#pragma once
#include <cstdint>

#include "gs/gs_types.h"
#include "handle_tag.h"

struct MP;
struct SYNC;
struct ITR;
class IBF;

constexpr uint32_t kTag_CPG = MakeTag_SYS("CPG ");
constexpr uint32_t kAbsentPage_CPG = 0xFFFFFFFFu;
constexpr int32_t kTilesPerPage_CPG = 256;
constexpr int32_t kIndexBytes_CPG = 12;
constexpr uint8_t kAbsentCode_CPG = 255;

struct CPG {
  MP *memoryPool;     // the sampling buffers come from it
  IBF *source;        // the packed tiles
  SYNC *lock;         // serialises positioning and reading of source
  GS_TYPE elementType;
  int32_t cellBytes;    // bytes per cell of the default row
  int32_t tileSize;     // T
  int32_t tilesPerRow;  // tiles along x
  int32_t tileBytes;    // T x T x element size
  int32_t packedBytes;  // capacity for one packed tile
  void *defaultRow;     // T cells standing for every row of a missing tile
  uint32_t *pageTable;  // pageCount slots
  unsigned char **segments;  // segmentCount blocks of segmentBytes bytes holding the pages
  // The extents of the tables, against which every slot is checked: a
  // slot past the page table is an absent page, a slot or code reaching
  // beyond its segment a damaged index.
  int32_t pageCount;
  int32_t segmentCount;
  int32_t segmentBytes;
  uint32_t tag;
};

// One tile's index record.
struct TileIndex_CPG {
  uint32_t packedSize;  // 0: the tile is absent
  uint64_t position;
};

// Finds tile t's index record.  0 with the record (packed size 0 for an
// absent page, code 255 or an absent tile); 1 for a slot or a code that
// reaches beyond its segment (error 29803).
int16_t sLookupTile_CPG(CPG *grid, int64_t tile, TileIndex_CPG *index);

// Fills rows x columns output cells with the grid cells from (row0, col0):
// output cell (i, j) is grid cell (row0 + i, col0 + j), in output row i, or
// rows - 1 - i with flip non-zero.  A cell takes 4 bytes (a colour from the
// transform) when a transform is given, else the element type's size.
// 0, or 1 when a tile cannot be read or decompressed (the records of the
// byte file or of the compression layer's decoder; 29802 for a packed size
// beyond packedBytes) or a buffer cannot be had; the output then holds what was copied before.  A window reaching
// beyond tilesPerRow tiles, negative positions or counts are fatal.
int16_t sSampleBuffer_CPG(CPG *grid, int32_t col0, int32_t row0, int32_t columns, int32_t rows, void *out,
                          ITR *transform, int16_t flip);
