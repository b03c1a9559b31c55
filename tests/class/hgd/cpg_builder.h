// Test builder of tiled, compressed grids: writes a level's tiles, each
// compressed at one go into a whole compressed stream (or, when asked,
// through the byte files' compression layer), into a tile file,
// and lays out the page table and its segments in the record forms the
// sampler reads (plain and coded pages, absent pages, code 255, packed
// size 0).  Nothing in the system builds these grids; the builder is the
// tests' own.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bf/bf.h"
#include "cpg/cpg.h"
#include "gs/comp/zipgs.h"
#include "gs/gs_types.h"
#include "hgd/hgd.h"
#include "mp/mp.h"
#include "sync/sync.h"

// How one tile is written.
enum class TileForm { kPresent, kPackedZero, kCode255, kAbsentPage };

struct BuiltCPG {
  CPG grid{};
  std::vector<uint32_t> pageTable;
  std::vector<std::vector<unsigned char>> segmentBytes;
  std::vector<unsigned char *> segments;
  std::vector<unsigned char> defaultRow;
  // The cells as the sampler must deliver them (missing tiles as copies of
  // the default row), rows x columns elements, row after row.
  std::vector<unsigned char> cells;
  int32_t columns = 0, rows = 0;

  BuiltCPG() = default;
  BuiltCPG(const BuiltCPG &) = delete;
  BuiltCPG &operator=(const BuiltCPG &) = delete;
  ~BuiltCPG() {
    if (grid.source) grid.source->Destroy();
    if (grid.lock) Destr_SYNC(grid.lock);
  }
};

struct CPGLayout {
  CPGLayout(GS_TYPE t, int32_t c, int32_t r, int32_t size) : type(t), columns(c), rows(r), tileSize(size) {}
  GS_TYPE type;
  int32_t columns, rows, tileSize;
  // Page form of page p: coded when true.
  std::function<bool(int64_t page)> coded = [](int64_t page) { return page % 2 == 1; };
  // Form of tile t.
  std::function<TileForm(int64_t tile)> form = [](int64_t) { return TileForm::kPresent; };
  // Value bytes of cell (row, column).
  std::function<void(int32_t row, int32_t column, unsigned char *out)> cell;
  int32_t level = 2;  // compression level of the tiles
  // Tiles compressed through the byte file's compression layer, as an
  // incremental writer makes them, instead of at one go.
  bool incremental = false;
};

// Builds the grid into *built with its tile file at path; the caller's
// pool serves the sampling buffers.  An empty answer, or what failed.
inline std::string BuildCPG(const CPGLayout &layout, const std::string &path, MP *pool, BuiltCPG *built) {
  const int32_t size = lElementSize_GS(layout.type), T = layout.tileSize;
  const int32_t tilesPerRow = (layout.columns + T - 1) / T, tileRows = (layout.rows + T - 1) / T;
  const int64_t tiles = int64_t{tilesPerRow} * tileRows;
  const int64_t pages = (tiles + kTilesPerPage_CPG - 1) / kTilesPerPage_CPG;
  built->columns = layout.columns;
  built->rows = layout.rows;
  built->defaultRow.resize(static_cast<size_t>(T) * size);
  for (int32_t c = 0; c < T; ++c) layout.cell(-1, c, built->defaultRow.data() + static_cast<size_t>(c) * size);

  // The cells: tiles padded past the grid's edges, as the tile file holds them.
  std::vector<unsigned char> padded(static_cast<size_t>(tilesPerRow) * T * tileRows * T * size);
  const int64_t paddedColumns = int64_t{tilesPerRow} * T;
  for (int64_t r = 0; r < int64_t{tileRows} * T; ++r)
    for (int64_t c = 0; c < paddedColumns; ++c)
      layout.cell(static_cast<int32_t>(r), static_cast<int32_t>(c), padded.data() + (r * paddedColumns + c) * size);

  IBF *file = IBF::ipCreate(path.c_str(), kWriteNew_BF);
  if (!file) return "the tile file cannot be made";
  // No tile at position 0.
  if (file->sWrite("TILES\0\0\0", 8) ||
      (layout.incremental && (file->sInheritComp() || file->sSetLevelComp(layout.level)))) {
    file->Destroy();
    return "the tile file cannot be written";
  }
  std::vector<TileIndex_CPG> index(static_cast<size_t>(tiles));
  std::vector<unsigned char> tile(static_cast<size_t>(T) * T * size);
  std::vector<unsigned char> stream(
      static_cast<size_t>(xCompWholeBound_GS(layout.level, static_cast<int32_t>(tile.size()))));
  int32_t largest = 1;
  for (int64_t t = 0; t < tiles; ++t) {
    const int64_t tr = t / tilesPerRow, tc = t % tilesPerRow;
    const TileForm form = layout.form(t);
    for (int64_t r = 0; r < T; ++r) {
      const unsigned char *from =
          form == TileForm::kPresent ? padded.data() + ((tr * T + r) * paddedColumns + tc * T) * size
                                     : built->defaultRow.data();
      std::memcpy(tile.data() + r * T * size, from, static_cast<size_t>(T) * size);
      // What the sampler delivers is what was stored, or the default row.
      std::memcpy(padded.data() + ((tr * T + r) * paddedColumns + tc * T) * size, from, static_cast<size_t>(T) * size);
    }
    if (form != TileForm::kPresent) continue;
    const int64_t start = file->xTell();
    const auto bytes = static_cast<int32_t>(tile.size());
    const int16_t failed =
        layout.incremental
            ? file->sStartWriteComp() || file->sWrite(tile.data(), bytes) || file->sEndComp()
            : [&] {
                const int32_t packed = lCompWhole_GS(file->hGethAP(), layout.level, tile.data(), bytes, stream.data(),
                                                     static_cast<int32_t>(stream.size()));
                return packed < 0 || file->sWrite(stream.data(), packed);
              }();
    if (failed) {
      file->Destroy();
      return "a tile cannot be compressed";
    }
    index[t].position = static_cast<uint64_t>(start);
    index[t].packedSize = static_cast<uint32_t>(file->xTell() - start);
    largest = std::max(largest, static_cast<int32_t>(index[t].packedSize));
  }
  file->Destroy();

  // Pages: one segment of 64 KiB per 16 pages.
  const int32_t segmentBytes = 65536;
  built->pageTable.assign(static_cast<size_t>(pages), kAbsentPage_CPG);
  for (int64_t p = 0; p < pages; ++p) {
    bool allAbsent = true;
    for (int64_t e = 0; e < kTilesPerPage_CPG; ++e) {
      const int64_t t = p * kTilesPerPage_CPG + e;
      if (t < tiles && layout.form(t) != TileForm::kAbsentPage) allAbsent = false;
    }
    if (allAbsent) continue;
    const size_t segment = static_cast<size_t>(p / 16);
    if (built->segmentBytes.size() <= segment) built->segmentBytes.resize(segment + 1, std::vector<unsigned char>(segmentBytes, 0xEE));
    const uint32_t offset = static_cast<uint32_t>(p % 16) * 4096;
    unsigned char *page = built->segmentBytes[segment].data() + offset;
    auto putRecord = [](unsigned char *at, const TileIndex_CPG &record) {
      const uint32_t words[3] = {record.packedSize, static_cast<uint32_t>(record.position),
                                 static_cast<uint32_t>(record.position >> 32)};
      for (int w = 0; w < 3; ++w)
        for (int b = 0; b < 4; ++b) at[w * 4 + b] = static_cast<unsigned char>(words[w] >> (8 * b));
    };
    const bool coded = layout.coded(p);
    uint8_t next = 0;
    for (int64_t e = 0; e < kTilesPerPage_CPG; ++e) {
      const int64_t t = p * kTilesPerPage_CPG + e;
      const TileForm form = t < tiles ? layout.form(t) : TileForm::kCode255;
      TileIndex_CPG record = t < tiles ? index[t] : TileIndex_CPG{};
      if (form != TileForm::kPresent) record = TileIndex_CPG{};
      if (coded) {
        if (form == TileForm::kCode255 || form == TileForm::kAbsentPage || next == kAbsentCode_CPG) {
          if (form == TileForm::kPresent) return "a coded page holds at most 255 records";
          page[e] = kAbsentCode_CPG;
        } else {
          page[e] = next;
          putRecord(page + kTilesPerPage_CPG + kIndexBytes_CPG * next, record);
          ++next;
        }
      } else {
        putRecord(page + kIndexBytes_CPG * e, record);
      }
    }
    built->pageTable[p] = static_cast<uint32_t>(segment) << 16 | offset | (coded ? 0x80000000u : 0u);
  }
  for (auto &bytes : built->segmentBytes) built->segments.push_back(bytes.data());

  built->cells.resize(static_cast<size_t>(layout.columns) * layout.rows * size);
  for (int32_t r = 0; r < layout.rows; ++r)
    std::memcpy(built->cells.data() + static_cast<size_t>(r) * layout.columns * size,
                padded.data() + static_cast<size_t>(r) * paddedColumns * size, static_cast<size_t>(layout.columns) * size);

  CPG &g = built->grid;
  g.memoryPool = pool;
  g.source = IBF::ipCreate(path.c_str(), kReadOnly_BF);
  if (!g.source) return "the tile file cannot be opened";
  g.lock = hCreat_SYNC();
  g.elementType = layout.type;
  g.cellBytes = size;
  g.tileSize = T;
  g.tilesPerRow = tilesPerRow;
  g.tileBytes = T * T * size;
  g.packedBytes = largest;
  g.defaultRow = built->defaultRow.data();
  g.pageTable = built->pageTable.data();
  g.segments = built->segments.data();
  g.pageCount = static_cast<int32_t>(pages);
  g.segmentCount = static_cast<int32_t>(built->segments.size());
  g.segmentBytes = segmentBytes;
  g.tag = kTag_CPG;
  return std::string();
}

// A grid over the levels (kept by the caller) with origin (1000, 2000) and
// the scales of the levels' origin offsets.
inline HGD GridOfLevels(AP *ap, GS_TYPE type, std::vector<HGDLevel> &levels, double xScale, double yScale) {
  HGD grid{};
  grid.ap = ap;
  grid.memoryPool = hGethMP_AP(ap);
  grid.description.elementType = type;
  grid.description.xScale = xScale;
  grid.description.yScale = yScale;
  grid.originX = 1000.0;
  grid.originY = 2000.0;
  grid.levelCount = static_cast<int32_t>(levels.size());
  grid.levels = levels.data();
  grid.tag = kTag_HGD;
  return grid;
}
