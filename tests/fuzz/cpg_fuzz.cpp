// Samples a tiled, compressed grid whose page table, index pages and tile
// file come from arbitrary bytes.  Damaged slots, codes, records, sizes and
// packed tiles must be refused with status 1, never crash, read outside the
// tables or write outside the output window.
//
// Input: T - 1, element type, tiles per row - 1, flags (bit 0 flip, bit 1
// colours), packed capacity (16-bit), first column, first row, columns,
// rows (one byte each, folded into the grid), page count - 1, the page
// slots (32-bit each), the length of the segment's bytes (16-bit) and the
// bytes, then the tile file.  All little-endian.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../class/xdr/memory_bf.h"
#include "ap/ap.h"
#include "cpg/cpg.h"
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
  const int16_t status = sSampleBuffer_CPG(&grid, col0, row0, columns, rows, out.data() + 32, (flags & 2) ? g_itr : nullptr,
                                           static_cast<int16_t>(flags & 1));
  if (status != 0 && status != 1) __builtin_trap();
  for (size_t i = 0; i < 32; ++i)
    if (out[i] != 0xA7 || out[bytes + 32 + i] != 0xA7) __builtin_trap();
  grid.source->Destroy();
  ClearErr_AP(g_ap);
  return 0;
}
