// rectpj: re-projection of regular raster rectangles, and the choice of the
// regular output grid that covers a re-projected raster.
//
// A raster is given by the centre of its first cell, its cell sizes and its
// numbers of columns and rows; its first row lies at the lowest Y unless a
// caller asks for rows counted from the top.  Statuses are 16-bit: 0
// success, 1 failure.  Broken preconditions are fatal assertions.
#pragma once
#include <cstdint>

struct AP;
struct IPJ;
class IIPJ;
struct PJ;

// ---------------------------------------------------------------- output grid (rectpj_grid.cpp)
// A regular grid without rotation: centre of the first cell, cell sizes,
// columns and rows.
struct RECTPJ_GRID {
  double x0, y0;
  double dx, dy;
  int32_t nx, ny;
};

// The two users of the choice: the projected image bounds the source's
// cell centres as they are and reports the bounding errors; the raster
// re-projection also carries the mean source cell size through the
// transform, widens a zero-width projected extent by half of it and
// reports nothing of its own.
enum rectpj_grid_variant : int16_t { RECTPJ_GRID_PJIMG = 0, RECTPJ_GRID_RECTPJ = 1 };

// Chooses the output grid of the source raster in the target system:
// forward converts source to target, inverse target to source.  cx and cy
// are both the dummy -1e32 (a cell size of three significant digits is
// chosen, or the source's dx when within 5 % of it) or both > 0 (used as
// they are).  margin widens the projected extent by that fraction of its
// width and height on each side.  extent, when not null, receives the
// projected extent {minimum X, minimum Y, maximum X, maximum Y} before the
// margin (with a pole of a geographic target inside the source: 90 or
// -90).  On failure (nothing of the source projects, an empty or dummy
// extent, a pole that does not convert, an estimated size outside 1 to
// 500000 columns or rows, a grid of more than 2147483647 columns or rows)
// the outputs are left unchanged and 1 is returned.
int16_t sChooseGrid_RECTPJ(PJ *forward, PJ *inverse, int16_t variant, const RECTPJ_GRID *source, double cx, double cy,
                           double margin, RECTPJ_GRID *grid, double extent[4]);

// The grid of cell size cx, cy whose lines lie on multiples of the cell
// size and cover the extent; a bound within a thousandth of a cell of a
// multiple snaps to it.  Requires xmin < xmax, ymin < ymax and cell sizes
// > 0.  1 when the columns or rows do not fit 32 bits (outputs unchanged).
int16_t NiceGrid(double xmin, double ymin, double xmax, double ymax, double cx, double cy, double *X0, double *Y0,
                 int32_t *NX, int32_t *NY);

// ---------------------------------------------------------------- re-projection (rectpj.cpp)
// Flags of the factory.
constexpr int32_t kCoarse_RECTPJ = 1;  // control points every 32 cells at most (else 10)
constexpr int32_t kFlip_RECTPJ = 2;    // rows of both rasters counted from the top
constexpr int32_t kGiven_RECTPJ = 4;   // the output grid is the caller's

// The re-projection of one raster rectangle into another system.  It fixes
// the output grid on creation and converts a coarse grid of control points
// from the output into the input system once; each output row is then
// found by linear interpolation between control points, and colours are
// sampled there with an alpha-weighted bilinear blend.  One object serves
// one caller at a time (its row buffers are its own).
class IRECTPJ {
 public:
  virtual ~IRECTPJ() = default;
  // Destroys the object.
  virtual void Destroy() = 0;
  // X and Y (at least max(NX, control columns) doubles each) receive the
  // input-system centres of the NX cells of output row row (0 <= row < NY);
  // dummies where the input system has no point.  Always 0.
  virtual int16_t sSampleLine(int32_t row, double *X, double *Y) = 0;
  // out[0..n-1] receives the colours of the input raster (nx x ny packed
  // 4-byte colours, byte 3 the coverage) sampled at the n input-system
  // locations; zero where a location has no four neighbouring cells.  With
  // Y null the samples run along the first row, with X null down the first
  // column; not both null.  This entry forwards to the one below.
  virtual void SampleColors(const uint32_t *colours, int32_t n, const double *X, const double *Y, uint32_t *out) = 0;
  virtual void SampleColors(const uint32_t *colours, int32_t n, const double *X, const double *Y,
                            uint32_t *out) const = 0;

  // The re-projection of the input raster (nx, ny, x0, y0, dx, dy: columns,
  // rows, first cell centre and cell sizes, dx and dy > 0) from system in to
  // system out, with errors on ap's stack.  Without kGiven_RECTPJ, *DX and
  // *DY are the requested output cell sizes, both the dummy (chosen
  // automatically) or both > 0; with it, the six pointers give the output
  // grid.  On success the six receive the output grid.  value is kept for
  // the caller.  Null when the transform, the grid, the control points or
  // memory cannot be had.
  static IRECTPJ *ipCreate(AP *ap, IPJ *in, IPJ *out, int16_t value, int32_t nx, int32_t ny, double x0, double y0,
                           double dx, double dy, int32_t *NX, int32_t *NY, double *X0, double *Y0, double *DX,
                           double *DY, int32_t flags);
  // The same between the systems behind two coordinate-system objects, on
  // the process application object.
  static IRECTPJ *ipCreate(IIPJ *in, IIPJ *out, int16_t value, int32_t nx, int32_t ny, double x0, double y0, double dx,
                           double dy, int32_t *NX, int32_t *NY, double *X0, double *Y0, double *DX, double *DY,
                           int32_t flags);
};
