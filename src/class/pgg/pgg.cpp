// The paged grid window reader: runs of cells outside the grid are filled
// with dummies in one go, cells inside go through the pointer pager's
// inline window test, so a small neighbourhood usually costs no lock.
#include "pgg/pgg.h"

#include <algorithm>
#include <cstring>

#include "ap/ap.h"
#include "gs/gs_types.h"
#include "mp/mp.h"
#include "pg/pg.h"
#include "sys/sys.h"
#include "trace.h"

// Allocates the record from the application's pool found through pager->ap, and Destr_PGG finds
// the pool the same way to free it, so the pager must still be alive when the reader is destroyed.
PGG *hCreat_PGG(PG *pager, int16_t mode, void *window, int16_t windowColumns, int16_t windowRows) {
  TRACE_FRAME();
  Assert_SYS(pager != nullptr);
  Assert_SYS(window != nullptr);
  Assert_SYS(windowColumns >= 1 && windowColumns <= kMaxWindow_PGG);
  Assert_SYS(windowRows >= 1 && windowRows <= kMaxWindow_PGG);
  Assert_SYS(mode == 0 || mode == 1);
  MP *pool = hGethMP_AP(pager->ap);
  auto *reader = static_cast<PGG *>(IAlloc_MP(pool, sizeof(PGG), "hCreat_PGG", __FILE__, __LINE__, 0));
  if (!reader) return nullptr;
  *reader = PGG{};
  reader->pager = pager;
  reader->mode = mode;
  reader->windowColumns = windowColumns;
  reader->windowRows = windowRows;
  reader->window = window;
  reader->tag = kTag_PGG;
  reader->pointerPager = hCreat_PPG(pager, 0);
  if (!reader->pointerPager) {
    // Clears the tag before freeing, so the failed record is never taken for a live reader.
    reader->tag = 0;
    Free_MP(pool, reader);
    return nullptr;
  }
  return reader;
}

void Destr_PGG(PGG *reader) {
  TRACE_FRAME();
  AssertTag_SYS(reader, kTag_PGG);
  Destr_PPG(reader->pointerPager);
  reader->tag = 0;
  Free_MP(hGethMP_AP(reader->pager->ap), reader);
}

namespace {

template <typename T>
T DummyOf(GS_TYPE type) {
  // Dummy_GS fills a T with the type's dummy; T must have the size of the pager's element type,
  // which Point_PGG ensures by its table.
  T dummy;
  Dummy_GS(&dummy, type);
  return dummy;
}

template <typename T>
void Window(PGG *reader, int32_t x0, int32_t y0) {
  AssertTag_SYS(reader, kTag_PGG);
  PG *pager = reader->pager;
  const T dummy = DummyOf<T>(pager->elementType);
  T *out = static_cast<T *>(reader->window);
  const int64_t columns = reader->windowColumns, rows = reader->windowRows;
  // The window's columns left of, inside and right of the grid; positions
  // are taken in 64 bits so that a window near the 32-bit limit cannot wrap.
  const int64_t first = x0, last = first + columns;  // [first, last)
  // Splits the window's columns against the grid. With 100 grid columns and an 8-column window: x0
  // = -3 gives left 3, inside 5 (columns 0 to 4), right 0. x0 = 98 gives left 0, inside 2, right
  // 6. x0 = 120 gives an empty inside and right 8.
  const int64_t inBegin = std::clamp<int64_t>(first, 0, pager->columns);
  const int64_t inEnd = std::clamp<int64_t>(last, 0, pager->columns);
  // Clamping to columns covers a window wholly left of the grid. With x0 = -20 and 8 columns, left
  // is 8, and inside and right are 0.
  const int64_t left = std::clamp<int64_t>(inBegin - first, 0, columns);
  const int64_t inside = inEnd > inBegin ? inEnd - inBegin : 0;
  const int64_t right = columns - left - inside;
  for (int64_t r = 0; r < rows; ++r) {
    const int64_t row = static_cast<int64_t>(y0) + r;
    // A row above or below the grid is all dummies, and its cells are not looked up.
    if (row < 0 || row >= pager->rows) {
      std::fill(out, out + columns, dummy);
      out += columns;
      continue;
    }
    std::fill(out, out + left, dummy);
    out += left;
    for (int64_t c = inBegin; c < inEnd; ++c) {
      // Row and c lie inside the grid here, so the casts to 32 bits keep their values. A null
      // pointer, for a block that cannot be locked, gives a dummy for that cell.
      const void *element = pPtr_PPG(reader->pointerPager, static_cast<int32_t>(row), static_cast<int32_t>(c));
      // Copies bytes rather than dereferencing, so the element's address need not be aligned for
      // T.
      if (element)
        std::memcpy(out, element, sizeof(T));
      else
        *out = dummy;
      ++out;
    }
    std::fill(out, out + right, dummy);
    out += right;
  }
}

}  // namespace

void Char_Point_PGG(PGG *reader, int32_t x0, int32_t y0) { Window<int8_t>(reader, x0, y0); }
void UShort_Point_PGG(PGG *reader, int32_t x0, int32_t y0) { Window<uint16_t>(reader, x0, y0); }
void Short_Point_PGG(PGG *reader, int32_t x0, int32_t y0) { Window<int16_t>(reader, x0, y0); }
void Long_Point_PGG(PGG *reader, int32_t x0, int32_t y0) { Window<int32_t>(reader, x0, y0); }
void Float_Point_PGG(PGG *reader, int32_t x0, int32_t y0) { Window<float>(reader, x0, y0); }
void Double_Point_PGG(PGG *reader, int32_t x0, int32_t y0) { Window<double>(reader, x0, y0); }
void UChar_Point_PGG(PGG *reader, int32_t x0, int32_t y0) { Window<uint8_t>(reader, x0, y0); }
void ULong_Point_PGG(PGG *reader, int32_t x0, int32_t y0) { Window<uint32_t>(reader, x0, y0); }
void XLong_Point_PGG(PGG *reader, int32_t x0, int32_t y0) { Window<int64_t>(reader, x0, y0); }
void UXLong_Point_PGG(PGG *reader, int32_t x0, int32_t y0) { Window<uint64_t>(reader, x0, y0); }

void Point_PGG(PGG *reader, int32_t x0, int32_t y0) {
  AssertTag_SYS(reader, kTag_PGG);
  using Reader = void (*)(PGG *, int32_t, int32_t);
  // The entries follow the GS_TYPE numbering 0 to 9. Each entry's T must match that type's element
  // size.
  static constexpr Reader kReaders[10] = {Char_Point_PGG,  UShort_Point_PGG, Short_Point_PGG, Long_Point_PGG,
                                          Float_Point_PGG, Double_Point_PGG, UChar_Point_PGG, ULong_Point_PGG,
                                          XLong_Point_PGG, UXLong_Point_PGG};
  const GS_TYPE type = reader->pager->elementType;
  // Keeps the index inside the ten-entry table.
  Assert_SYS(type >= 0 && type <= 9);
  kReaders[type](reader, x0, y0);
}
