// Samples a tiled, compressed grid whose page table, index pages and tile
// file come from arbitrary bytes, directly and through a request planned
// for an arbitrary area and resolution over a one-level grid.  Damaged
// slots, codes, records, sizes and packed tiles must be refused with status
// 1, never crash, read outside the tables or write outside the output
// window; a planned window must lie inside its level.
//
// Input: T - 1, element type, tiles per row - 1, flags (bit 0 flip, bit 1
// colours), packed capacity (16-bit), first column, first row, columns,
// rows (one byte each, folded into the grid), the request's area (four
// doubles), resolution, cell size and origin factor (doubles), page count
// - 1, the page slots (32-bit each), the length of the segment's bytes
// (16-bit) and the bytes, then the tile file.  All little-endian.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../class/xdr/memory_bf.h"
#include "ap/ap.h"
#include "cpg/cpg.h"
#include "hgd/hgd.h"
#include "itr/itr.h"
#include "mp/mp.h"
#include "sync/sync.h"
#include "sys/sys.h"

namespace {

AP *g_ap = nullptr;
ITR *g_itr = nullptr;
SYNC *g_lock = nullptr;

struct Reader {
  const uint8_t *data;
  size_t size, at = 0;
  double Double() {
    const uint64_t bits = static_cast<uint64_t>(Take(4)) | static_cast<uint64_t>(Take(4)) << 32;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  uint32_t Take(int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i, ++at) v |= static_cast<uint32_t>(at < size ? data[at] : 0) << (8 * i);
    return v;
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 0);
  g_ap = hCreateSharedAP("cpg fuzz", "1");
  g_lock = hCreat_SYNC();
  g_itr = hCreat_ITR(g_ap);
  if (!g_itr || sSetSize_ITR(g_itr, 3) != 0 || sLinear_ITR(g_itr, -100.0, 100.0, -1.0e32) != 0) __builtin_trap();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Reader in{data, size};
  const int32_t T = 1 + static_cast<int32_t>(in.Take(1) % 16);
  const auto type = static_cast<GS_TYPE>(in.Take(1) % 10);
  const int32_t tilesPerRow = 1 + static_cast<int32_t>(in.Take(1) % 8);
  const uint32_t flags = in.Take(1);
  const int32_t packedBytes = static_cast<int32_t>(in.Take(2));
  const int32_t width = T * tilesPerRow;
  const int32_t col0 = static_cast<int32_t>(in.Take(1)) % width;
  const int32_t row0 = static_cast<int32_t>(in.Take(1)) % 64;
  const int32_t columns = 1 + static_cast<int32_t>(in.Take(1)) % (width - col0);
  const int32_t rows = 1 + static_cast<int32_t>(in.Take(1)) % 32;
  double plan[8];
  for (double &v : plan) v = in.Double();
  const int32_t pageCount = 1 + static_cast<int32_t>(in.Take(1) % 4);
  std::vector<uint32_t> pages(pageCount);
  for (uint32_t &slot : pages) slot = in.Take(4);
  const size_t segmentLength = in.Take(2) % 8193;
  std::vector<unsigned char> segment(65536, 0);
  for (size_t i = 0; i < segmentLength && in.at < size; ++i) segment[i] = data[in.at++];
  std::string file(reinterpret_cast<const char *>(data) + std::min(in.at, size), size - std::min(in.at, size));

  const int32_t elementSize = lElementSize_GS(type);
  std::vector<unsigned char> defaultRow(static_cast<size_t>(T) * elementSize, 0x3C);
  unsigned char *segments[1] = {segment.data()};
  CPG grid{};
  grid.memoryPool = hGethMP_AP(g_ap);
  grid.source = MemoryBF(g_ap, &file);
  grid.lock = g_lock;
  grid.elementType = type;
  grid.cellBytes = elementSize;
  grid.tileSize = T;
  grid.tilesPerRow = tilesPerRow;
  grid.tileBytes = T * T * elementSize;
  grid.packedBytes = packedBytes;
  grid.defaultRow = defaultRow.data();
  grid.pageTable = pages.data();
  grid.segments = segments;
  grid.pageCount = pageCount;
  grid.segmentCount = 1;
  grid.segmentBytes = static_cast<int32_t>(segment.size());
  grid.tag = kTag_CPG;

  // The window with a guard on both sides, which must stay untouched.
  const size_t cell = (flags & 2) ? 4 : static_cast<size_t>(elementSize);
  const size_t bytes = static_cast<size_t>(columns) * rows * cell;
  std::vector<unsigned char> out(bytes + 64, 0xA7);
  ITR *transform = (flags & 2) ? g_itr : nullptr;
  const int16_t status =
      sSampleBuffer_CPG(&grid, col0, row0, columns, rows, out.data() + 32, transform, static_cast<int16_t>(flags & 1));
  if (status != 0 && status != 1) __builtin_trap();
  for (size_t i = 0; i < 32; ++i)
    if (out[i] != 0xA7 || out[bytes + 32 + i] != 0xA7) __builtin_trap();

  // The same grid as the one level of a multi-resolution grid.
  HGDLevel level{width, 96, plan[6], plan[7], &grid};
  HGD hgd{};
  hgd.ap = g_ap;
  hgd.memoryPool = grid.memoryPool;
  hgd.description.elementType = type;
  hgd.description.xScale = 1.0;
  hgd.description.yScale = -1.0;
  hgd.levelCount = 1;
  hgd.levels = &level;
  hgd.tag = kTag_HGD;
  HGD_REQUEST *request = hCreateRequest_HGD(&hgd, plan, plan[4], plan[5]);
  if (!request) __builtin_trap();
  if (request->valid) {
    if (request->firstColumn < 0 || request->firstRow < 0 || request->columns < 1 || request->rows < 1 ||
        int64_t{request->firstColumn} + request->columns > level.columns ||
        int64_t{request->firstRow} + request->rows > level.rows)
      __builtin_trap();
    std::vector<unsigned char> window(static_cast<size_t>(request->columns) * request->rows * cell + 32, 0xA7);
    const int16_t read = sGetDataBuffer_HGD_REQUEST(request, window.data(), transform, static_cast<int16_t>(flags & 1));
    if (read != 0 && read != 1) __builtin_trap();
    for (size_t i = window.size() - 32; i < window.size(); ++i)
      if (window[i] != 0xA7) __builtin_trap();
  }
  Destr_HGD_REQUEST(request);
  grid.source->Destroy();
  ClearErr_AP(g_ap);
  return 0;
}
