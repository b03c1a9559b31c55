// Sampling of a tiled, compressed grid: bands of rows inside one tile row,
// pieces of columns inside one tile, each tile of a band loaded once.
#include "cpg/cpg.h"

#include <algorithm>
#include <cstring>

#include "ap/ap.h"
#include "bf/bf.h"
#include "gs/comp/zipgs.h"
#include "itr/itr.h"
#include "mp/mp.h"
#include "sync/sync.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

// Assembles four bytes little-endian: bytes 01 02 00 00 give 0x0201, that is 513.
uint32_t Word(const unsigned char *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Registers error 29803 with the tile number as "%1" on the byte file's application object, and
// returns 1 so that callers can return its result directly.
int16_t DamagedIndex(CPG *grid, int64_t tile) {
  AP *ap = grid->source->hGethAP();
  SetParmX_AP(ap, "%1", tile);
  RegistErr_AP(ap, 29803, "sLookupTile_CPG");
  return 1;
}

}  // namespace

int16_t sLookupTile_CPG(CPG *grid, int64_t tile, TileIndex_CPG *index) {
  *index = TileIndex_CPG{};
  // For example, tile 600 lies in page 2 at entry 88.
  const int64_t page = tile / kTilesPerPage_CPG;
  const int32_t entry = static_cast<int32_t>(tile % kTilesPerPage_CPG);
  // A page past the table is treated as absent, so the index stays zeroed and reads as packed size
  // 0.
  if (page < 0 || page >= grid->pageCount) return 0;
  const uint32_t slot = grid->pageTable[page];
  if (slot == kAbsentPage_CPG) return 0;
  // Slot 0x80030120, for example, decodes to a coded page in segment 3 at byte offset 288.
  const int64_t segment = (slot >> 16) & 0x7FFF;
  const int64_t offset = slot & 0xFFFF;
  if (segment >= grid->segmentCount || !grid->segments[segment]) return DamagedIndex(grid, tile);
  const unsigned char *base = grid->segments[segment] + offset;
  int64_t record;  // offset of the index record from the page
  if (slot & 0x80000000u) {
    // All 256 code bytes of a coded page must lie inside the segment before any code is read.
    if (offset + kTilesPerPage_CPG > grid->segmentBytes) return DamagedIndex(grid, tile);
    const uint8_t code = base[entry];
    if (code == kAbsentCode_CPG) return 0;
    // Code c points past the code bytes: code 2 gives the record at 256 + 24 = 280.
    record = kTilesPerPage_CPG + int64_t{kIndexBytes_CPG} * code;
  } else {
    // In a plain page, entry 88 gives the record at 1056.
    record = int64_t{kIndexBytes_CPG} * entry;
  }
  // The whole 12-byte record must lie within the segment, and the sum is computed in 64 bits.
  if (offset + record + kIndexBytes_CPG > grid->segmentBytes) return DamagedIndex(grid, tile);
  const unsigned char *p = base + record;
  index->packedSize = Word(p);
  index->position = static_cast<uint64_t>(Word(p + 4)) | static_cast<uint64_t>(Word(p + 8)) << 32;
  return 0;
}

namespace {

// What one sampling call works with.
struct Sampler {
  // The tile buffer holds tileBytes of decoded cells, and the packed buffer holds one packed tile.
  CPG *grid;
  unsigned char *tile;
  unsigned char *packed;
};

// Loads tile t into the tile buffer: its packed bytes are read under the
// grid's lock, then decoded at one go from the packed buffer straight into
// the tile buffer outside it.
int16_t LoadTile(Sampler &s, int64_t t) {
  CPG *grid = s.grid;
  TileIndex_CPG index;
  if (sLookupTile_CPG(grid, t, &index)) return 1;
  // One tile row is T cells; with 4-byte cells and T = 256 that is 1024 bytes.
  const int64_t rowBytes = int64_t{grid->cellBytes} * grid->tileSize;
  // An absent tile becomes T copies of the default row, with no file access.
  if (index.packedSize == 0) {
    for (int32_t r = 0; r < grid->tileSize; ++r) std::memcpy(s.tile + r * rowBytes, grid->defaultRow, rowBytes);
    return 0;
  }
  AP *ap = grid->source->hGethAP();
  // A packed size larger than the packed buffer is refused with 29802 before anything is read into
  // it.
  if (index.packedSize > static_cast<uint32_t>(grid->packedBytes)) {
    SetParmX_AP(ap, "%1", t);
    SetParmX_AP(ap, "%2", index.packedSize);
    SetParmL_AP(ap, "%3", grid->packedBytes);
    RegistErr_AP(ap, 29802, "sSampleBuffer_CPG");
    return 1;
  }
  const auto packed = static_cast<int32_t>(index.packedSize);
  if (index.position > static_cast<uint64_t>(INT64_MAX)) {
    // Cannot be a position in the file: read as a failed seek.
    return DamagedIndex(grid, t);
  }
  {
    // The seek and the read stay under one hold, so another sampling call cannot move the shared
    // file position between them.
    ScopedLock_SYNC hold(grid->lock);
    if (grid->source->xSeek(static_cast<int64_t>(index.position), 0) == -1) return 1;
    if (grid->source->sRead(s.packed, packed)) return 1;
  }
  // Decompression runs outside the lock and uses only this call's own buffers.
  return sDeCompWhole_GS(ap, s.packed, packed, s.tile, grid->tileBytes);
}

}  // namespace

int16_t sSampleBuffer_CPG(CPG *grid, int32_t col0, int32_t row0, int32_t columns, int32_t rows, void *out,
                          ITR *transform, int16_t flip) {
  TRACE_FRAME();
  AssertTag_SYS(grid, kTag_CPG);
  Assert_SYS(out != nullptr);
  Assert_SYS(col0 >= 0 && row0 >= 0 && columns >= 0 && rows >= 0);
  const int64_t T = grid->tileSize;
  const int32_t elementSize = lElementSize_GS(grid->elementType);
  Assert_SYS(T > 0 && grid->cellBytes == elementSize && int64_t{grid->tileBytes} == T * T * elementSize);
  Assert_SYS(int64_t{col0} + columns <= T * grid->tilesPerRow);
  // With a transform, each output cell is a 4-byte colour.
  const int64_t cellOut = transform ? 4 : elementSize;
  const int64_t outRowBytes = cellOut * columns;

  Sampler s{grid, nullptr, nullptr};
  s.tile = static_cast<unsigned char *>(
      IAlloc_MP(grid->memoryPool, grid->tileBytes, "sSampleBuffer_CPG", __FILE__, __LINE__, 0));
  s.packed = static_cast<unsigned char *>(
      IAlloc_MP(grid->memoryPool, std::max(grid->packedBytes, 1), "sSampleBuffer_CPG", __FILE__, __LINE__, 0));
  // If either allocation fails, the loops never run and 1 is returned.
  int16_t status = s.tile && s.packed ? 0 : 1;

  auto *output = static_cast<unsigned char *>(out);
  const int64_t rowEnd = int64_t{row0} + rows, colEnd = int64_t{col0} + columns;
  for (int64_t row = row0; status == 0 && row < rowEnd;) {
    const int64_t tileRow = row / T, r = row % T;
    // The band is the rows left in this tile row: with T = 256, row0 = 200 and rows = 100, the
    // first band is 56 rows and the second is 44 rows, starting at r = 0.
    const int64_t band = std::min(rowEnd - row, T - r);
    for (int64_t column = col0; status == 0 && column < colEnd;) {
      const int64_t tileColumn = column / T, c = column % T;
      const int64_t width = std::min(colEnd - column, T - c);
      // Each tile that the band crosses is loaded once and serves every row of the band.
      if (LoadTile(s, int64_t{grid->tilesPerRow} * tileRow + tileColumn)) {
        status = 1;
        break;
      }
      for (int64_t k = 0; k < band; ++k) {
        const int64_t i = row + k - row0;
        const int64_t outRow = flip ? rows - 1 - i : i;
        unsigned char *to = output + outRow * outRowBytes + (column - col0) * cellOut;
        // Offset inside the tile is ((r + k) × T + c) cells.
        const unsigned char *from = s.tile + ((r + k) * T + c) * elementSize;
        if (!transform) {
          std::memcpy(to, from, static_cast<size_t>(width * elementSize));
        } else if (sColorTypeEx_ITR(transform, reinterpret_cast<uint32_t *>(to), from, grid->elementType,
                                    static_cast<int32_t>(width))) {
          status = 1;
          break;
        }
      }
      column += width;
    }
    row += band;
  }

  // Both buffers are freed on every path, and the output keeps whatever rows were written before a
  // failure.
  if (s.packed) Free_MP(grid->memoryPool, s.packed);
  if (s.tile) Free_MP(grid->memoryPool, s.tile);
  return status;
}
