// pgg: the paged grid window reader.  It copies a fixed rectangle of
// elements out of slice 0 of a pager into the caller's buffer, in the
// pager's own element type, with the type's dummy wherever the rectangle
// reaches beyond the grid.  Resamplers fetch each neighbourhood they
// interpolate from this way.
//
// A reader and its pointer pager belong to one thread at a time; the pager
// and the caller's buffer must outlive the reader.  Broken preconditions
// (null arguments, window sizes outside 1 to 64, a mode other than 0 and 1,
// a missing tag, an element type outside 0 to 9) are fatal assertions.
#pragma once
#include <cstdint>

#include "handle_tag.h"

struct PG;
struct PPG;

constexpr uint32_t kTag_PGG = MakeTag_SYS("PGG ");
constexpr int16_t kMaxWindow_PGG = 64;

struct PGG {
  PG *pager;
  PPG *pointerPager;      // read-only, over pager
  int16_t mode;           // 0 or 1, kept; no operation consults it
  int16_t windowColumns;  // 1 to 64
  int16_t windowRows;     // 1 to 64
  void *window;           // windowRows x windowColumns elements, row after row
  uint32_t tag;
};

// A reader over the pager filling window (windowColumns x windowRows
// elements of the pager's type), or null when the record or its pointer
// pager cannot be allocated (the failing service's record stays).
PGG *hCreat_PGG(PG *pager, int16_t mode, void *window, int16_t windowColumns, int16_t windowRows);
void Destr_PGG(PGG *reader);
// Fills the window with the elements whose first is (column x0, row y0):
// window element (r, c) is pager element (y0 + r, x0 + c) of slice 0, or
// the dummy beyond the grid.  Cannot fail: a block that cannot be locked
// reads as dummies too (its error record stays on the stack).
void Point_PGG(PGG *reader, int32_t x0, int32_t y0);

// The typed readers Point_PGG chooses by the pager's element type.
void Char_Point_PGG(PGG *reader, int32_t x0, int32_t y0);
void UShort_Point_PGG(PGG *reader, int32_t x0, int32_t y0);
void Short_Point_PGG(PGG *reader, int32_t x0, int32_t y0);
void Long_Point_PGG(PGG *reader, int32_t x0, int32_t y0);
void Float_Point_PGG(PGG *reader, int32_t x0, int32_t y0);
void Double_Point_PGG(PGG *reader, int32_t x0, int32_t y0);
void UChar_Point_PGG(PGG *reader, int32_t x0, int32_t y0);
void ULong_Point_PGG(PGG *reader, int32_t x0, int32_t y0);
void XLong_Point_PGG(PGG *reader, int32_t x0, int32_t y0);
void UXLong_Point_PGG(PGG *reader, int32_t x0, int32_t y0);
