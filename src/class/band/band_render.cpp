// Row rendering of a band: the start on an area, one output row at a time,
// and the end.  Ordinary grids are resampled from row windows of the grid
// (nearest or 14-bit bilinear, through per-axis tables built at the
// start); plug-in grids are rendered by their driver, natively or, when
// the map's coordinate system differs from the image's, in strips of tiles
// re-projected by the drawing utility.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ap/ap.h"
#include "band/band.h"
#include "band/band_local.h"
#include "drawutil/drawutil.h"
#include "gs/gs.h"
#include "ipj/ipj.h"
#include "mp/mp.h"
#include "pj/clippj.h"
#include "pj/pj.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

// Pixels of a re-projection strip (32 million bytes), and the bound of a
// footprint rendered for one tile.
constexpr uint64_t kStripBytes = 32000000;
// 32,000,000 / 4 gives 8,000,000 pixels of four bytes each; RenderTile keeps each footprint's
// width times height within this count.
constexpr int64_t kStripPixels = static_cast<int64_t>(kStripBytes / 4);
// Written in place of every strip pixel whose top bit is clear once a strip has been re-projected.
constexpr uint32_t kNoColour = 0x80000001u;

// Registers error 25307 with the calling function's name and the band's grid name as %1. Every
// caller returns 1 right after it.
void RefuseGrid(BAND *band, const char *function) {
  RegistErr_AP(band->ap, 25307, function);
  SetParmS_AP(band->ap, "%1", band->gridName);
}

// ---------------------------------------------------------------- ordinary grids

int16_t StartOrdinary(BAND *band, const double rect[4], int32_t width, int32_t height, double *base,
                      double *multiplier, int16_t *single) {
  // A cache that does not open fails the start, and sStartRendering_BAND then releases whatever
  // was allocated.
  if (sOpenCacheBAND(band) != 0) return 1;
  // The cells come from the grid's location: sizes no table can be made
  // with are refused.
  if (!(band->cellX > 0.0) || !(band->cellY > 0.0) || !std::isfinite(band->cellX) ||
      !std::isfinite(band->cellY) || !std::isfinite(band->originX) || !std::isfinite(band->originY)) {
    RefuseGrid(band, "sStartRendering_BAND");
    return 1;
  }
  // There is one step per output column and one per output row. Each step is the number of grid
  // cells to advance from the previous sample.
  band->xSteps = static_cast<int32_t *>(pAllocBAND(band, width, 4));
  band->ySteps = static_cast<int32_t *>(pAllocBAND(band, height, 4));
  if (!band->xSteps || !band->ySteps) return 1;
  // These are the output cell sizes in map units. A rectangle that is empty, inverted or not a
  // number gives a size that is not positive, which is replaced by 0.1 so that the tables can
  // still be built.
  double cw = (rect[2] - rect[0]) / width, ch = (rect[3] - rect[1]) / height;
  if (!(cw > 0.0)) cw = 0.1;
  if (!(ch > 0.0)) ch = 0.1;
  // Nearest is used when the render mode asks for it, or when an output cell covers more than two
  // grid cells on both axes. For example, with cellX 10, cw 25 and cellY 10, ch 25, both ratios
  // are 2.5 and nearest is chosen. If ch were 15, bilinear would be used.
  band->nearest = band->renderMode != 0 || (cw / band->cellX > 2.0 && ch / band->cellY > 2.0) ? 1 : 0;
  if (band->nearest) {
    // The nearest tables measure positions from cell edges (origin minus half a cell). The
    // bilinear tables measure from cell centres.
    MakeNearTrigBAND(band->originX, band->cellX, rect[0], cw, width, &band->firstColumn, &band->columnCount,
                     band->xSteps);
    MakeNearTrigBAND(band->originY, band->cellY, rect[1], ch, height, &band->firstRow, &band->rowCount,
                     band->ySteps);
  } else {
    band->xFractions = static_cast<int32_t *>(pAllocBAND(band, width, 4));
    band->yFractions = static_cast<int32_t *>(pAllocBAND(band, height, 4));
    if (!band->xFractions || !band->yFractions) return 1;
    MakeInterpTrigBAND(band->originX, band->cellX, rect[0], cw, width, &band->firstColumn, &band->columnCount,
                       band->xSteps, band->xFractions);
    MakeInterpTrigBAND(band->originY, band->cellY, rect[1], ch, height, &band->firstRow, &band->rowCount,
                       band->ySteps, band->yFractions);
  }
  // NextOrdinary adds ySteps[r] to gridRow, which starts at 0. Folding firstRow into the first
  // step makes output row 0 read grid row firstRow.
  band->ySteps[0] += band->firstRow;
  // This holds one window of a grid row, starting at firstColumn. The bilinear span has one column
  // more than the nearest span, so that p[1] exists for the last sample.
  band->longs = static_cast<int32_t *>(pAllocBAND(band, band->columnCount, 4));
  if (!band->longs) return 1;
  if (band->nearest) {
    band->nearRow = static_cast<int32_t *>(pAllocBAND(band, width, 4));
    if (!band->nearRow) return 1;
  } else {
    // These are two x-interpolated rows in fixed point: the upper and lower neighbours of the
    // current output row.
    band->rowA = static_cast<int64_t *>(pAllocBAND(band, width, 8));
    band->rowB = static_cast<int64_t *>(pAllocBAND(band, width, 8));
    if (!band->rowA || !band->rowB) return 1;
  }
  *base = band->base;
  *multiplier = band->multiplier;
  if (single) *single = band->single;
  return 0;
}

// The window of a grid row resampled along x into a 64-bit row.
int16_t InterpolatedRow(BAND *band, int32_t gridRow, int64_t *dst) {
  // It reads columnCount values from firstColumn, then interpolates them along x into one value
  // per output column.
  if (sReadDataBAND(band, gridRow, band->firstColumn, band->columnCount, band->longs) != 0) return 1;
  EvalInterpTrigBAND(band->xSteps, band->xFractions, band->outWidth, band->longs, dst);
  return 0;
}

// Produces the next output row from grid rows, reading from the grid only when the row step is
// nonzero, or for the first row.
int16_t NextOrdinary(BAND *band, uint32_t *row) {
  const int32_t r = band->outRow;
  // A zero step after row 0 means the output row samples the same grid rows as before. The cached
  // nearRow, or rowA and rowB, is then reused without reading.
  const int32_t s = band->ySteps[r];
  auto *out = reinterpret_cast<int32_t *>(row);
  if (band->nearest) {
    if (s != 0 || r == 0) {
      const int32_t gridRow = band->gridRow + s;
      if (sReadDataBAND(band, gridRow, band->firstColumn, band->columnCount, band->longs) != 0) return 1;
      EvalNearTrigBAND(band->xSteps, band->outWidth, band->longs, band->nearRow);
      band->gridRow = gridRow;
    }
    // Nearest rows are copied from nearRow, so that a repeated row costs no read.
    std::memcpy(out, band->nearRow, sizeof(int32_t) * static_cast<size_t>(band->outWidth));
  } else {
    if (s != 0 || r == 0) {
      const int32_t gridRow = band->gridRow + s;
      // When the new upper row directly follows the last one, the old lower row already holds it.
      // For example, with lastInterpRow 5 and gridRow 6, row 6 moves from rowB to rowA and only
      // row 7 is read.
      if (band->lastInterpRow != kDummy_BAND && band->lastInterpRow + 1 == gridRow) {
        std::swap(band->rowA, band->rowB);  // the old lower row is the new upper one
      } else if (InterpolatedRow(band, gridRow, band->rowA) != 0) {
        return 1;
      }
      // Row + 1 past the last long is outside every grid: missing.
      const int32_t next = gridRow < INT32_MAX ? gridRow + 1 : -1;
      if (InterpolatedRow(band, next, band->rowB) != 0) {
        // rowB no longer holds a valid lower row, so the swap shortcut is turned off.
        band->lastInterpRow = kDummy_BAND;
        return 1;
      }
      band->lastInterpRow = gridRow;
      band->gridRow = gridRow;
    }
    // The two x-interpolated rows are blended with this output row's vertical fraction.
    Eval2InterpTrigBAND(band->yFractions[r], band->outWidth, band->rowA, band->rowB, out);
  }
  return 0;
}

// ---------------------------------------------------------------- plug-in grids

}  // namespace

// Tells which of codes 0 to 3 maps the target corners onto the source rectangle's corners: 0 keeps
// both axes, 1 mirrors x, 2 mirrors y, 3 mirrors both. It returns 4 when no code matches within
// the tolerance.
int32_t lOrientationBAND(const double corners[4][2], const double source[4]) {
  // Corners of S: lower-left, lower-right, upper-right, upper-left.
  const double s[4][2] = {
      {source[0], source[1]}, {source[2], source[1]}, {source[2], source[3]}, {source[0], source[3]}};
  // For each code, the corner of S that target corners 1 to 4 land on.
  static const int kLands[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {3, 2, 1, 0}, {2, 3, 0, 1}};
  // The tolerance is 1% of each source extent. For example, a source running from 0 to 1000 in x
  // gives tx = 10.
  const double tx = 0.01 * (source[2] - source[0]), ty = 0.01 * (source[3] - source[1]);
  for (int32_t code = 0; code < 4; ++code) {
    bool match = true;
    for (int k = 0; k < 4 && match; ++k) {
      const double *land = s[kLands[code][k]];
      match = std::fabs(corners[k][0] - land[0]) < tx && std::fabs(corners[k][1] - land[1]) < ty;
    }
    if (match) return code;
  }
  // 4 is the general case: Footprint then projects a bounding rectangle instead of mapping
  // linearly.
  return 4;
}

// Rows is the number of whole output rows of four-byte pixels that fit in the strip bytes, at
// least 1 and at most height. For example, width 4000 fits 2000 rows. With height 1500 there is
// one tile; with height 3000 the tiles are 2000 wide, 2 across, and the strip is 4000 wide. Width
// 10000 fits 800 rows, giving 13 tiles and a strip 10400 wide.
void StripLayoutBAND(int32_t width, int32_t height, int32_t *rows, int32_t *tileWidth, int32_t *tilesAcross,
                     int32_t *stripWidth) {
  Assert_SYS(width > 0 && height > 0);
  const auto fit = static_cast<int64_t>(kStripBytes / (4 * static_cast<uint64_t>(width)));
  const int32_t t = static_cast<int32_t>(std::max<int64_t>(1, std::min<int64_t>(height, fit)));
  *rows = t;
  // The whole output fits in one strip, so there is a single tile as wide as the output.
  if (t == height) {
    *tileWidth = width;
    *tilesAcross = 1;
    *stripWidth = width;
    return;
  }
  *tileWidth = t;
  *tilesAcross = static_cast<int32_t>((int64_t{width} + t - 1) / t);
  // At most one tile of padding: a tile is no wider than the output here.
  *stripWidth = static_cast<int32_t>(int64_t{*tilesAcross} * t);
}

namespace {

// Prepares strip-wise re-projection. It sets the first strip's rectangle, the image-system bounds
// and resolution of the output area, and the orientation code. It also runs the driver's query.
int16_t StartReprojected(BAND *band, const double rect[4], int32_t width, int32_t height) {
  band->outCellX = (rect[2] - rect[0]) / width;
  band->outCellY = (rect[3] - rect[1]) / height;
  StripLayoutBAND(width, height, &band->stripRows, &band->tileWidth, &band->tilesAcross, &band->stripWidth);
  const int32_t t = band->stripRows;
  band->tileHeight = t;
  band->stripRect[0] = rect[0];
  band->stripRect[1] = rect[1];
  // With several tiles the strip extends past rect[2] by the padding of the last tile.
  band->stripRect[2] = band->tilesAcross == 1 ? rect[2] : rect[0] + band->stripWidth * band->outCellX;
  band->stripRect[3] = t == height ? rect[3] : rect[1] + t * band->outCellY;
  band->tileUnits = band->tileWidth * band->outCellX;
  // A rowsLeft of 0 makes the first sNextLine_BAND fill the first strip.
  band->rowsLeft = 0;
  band->strip = static_cast<uint32_t *>(pAllocBAND(band, int64_t{band->stripWidth} * t, 4));
  if (!band->strip) return 1;
  // This transform carries output coordinates into the image system. The corners below and
  // Footprint both rely on it.
  band->toImage = hCreatFromIPJ_PJ(band->ap, band->reprojTarget, band->imageIpj);
  if (!band->toImage) return 1;
  double x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
  // The resolution starts as the mean output cell size. The call replaces it, together with x0 to
  // y1, by the image-system bounds and resolution of the output rectangle.
  double resolution = ((rect[3] - rect[1]) / height + (rect[2] - rect[0]) / width) * 0.5;
  if (sProjBoundingRectRes_PJ(band->toImage, &x0, &y0, &x1, &y1, &resolution, 1.0e32, 1) != 0) return 1;
  if (!(resolution > 0.0) || !std::isfinite(resolution)) {
    RefuseGrid(band, "sStartRendering_BAND");
    return 1;
  }
  std::memcpy(band->targetRect, rect, sizeof band->targetRect);
  band->sourceRect[0] = x0;
  band->sourceRect[1] = y0;
  band->sourceRect[2] = x1;
  band->sourceRect[3] = y1;
  band->imageResolution = resolution;
  // The corners are listed in the order lOrientationBAND expects: lower-left, lower-right,
  // upper-right, upper-left.
  double corners[4][2] = {{rect[0], rect[1]}, {rect[2], rect[1]}, {rect[2], rect[3]}, {rect[0], rect[3]}};
  for (auto &corner : corners)
    if (sConvertXY_PJ(band->toImage, &corner[0], &corner[1]) != 0) return 1;
  band->orientation = lOrientationBAND(corners, band->sourceRect);
  int32_t scratch1 = 0, scratch2 = 0;
  PLUGIN_BAND *ops = band->pluginTable;
  // The two returned values are not used; only a nonzero status matters, and it refuses the grid.
  if (ops->sQuery(ops, band->pluginExtent, 0, 0, band->reprojTarget, &scratch1, &scratch2) != 0) {
    RefuseGrid(band, "sStartRendering_BAND");
    return 1;
  }
  return 0;
}

// Connects the band's data if needed. A band that turns out to have no plug-in fails. Otherwise
// the driver starts natively on the output rectangle, or the re-projection state is prepared.
int16_t StartPlugin(BAND *band, const double rect[4], int32_t width, int32_t height, IPJ *target) {
  if (!band->connected && sConnectDataBAND(band) != 0) return 1;
  if (!band->plugin) return 1;
  if (!band->pluginReproject) {
    PLUGIN_BAND *ops = band->pluginTable;
    if (ops->sStart(ops, rect, width, height, target, band->inverted) != 0) {
      RefuseGrid(band, "sStartRendering_BAND");
      return 1;
    }
    return 0;
  }
  return StartReprojected(band, rect, width, height);
}

// Exchanges red and blue of exactly count pixels.
void SwapPixels(uint32_t *pixels, int64_t count) {
  // Whole groups of 8 go through SwapRedBlueBAND, and the rest are done one at a time. For
  // example, a count of 21 gives 2 groups (16 pixels) and then 5 single pixels.
  const int32_t groups = static_cast<int32_t>(count / 8);
  SwapRedBlueBAND(pixels, groups);
  for (int64_t i = int64_t{groups} * 8; i < count; ++i) {
    const uint32_t v = pixels[i];
    // Bytes 0 and 2 trade places, while bytes 1 and 3 stay.
    pixels[i] = (v & 0xFF00FF00u) | ((v & 0xFFu) << 16) | ((v >> 16) & 0xFFu);
  }
}

}  // namespace

// Readies a band to deliver outHeight rows of width pixels over rect. Only one rendering may be in
// progress; sNextLine_BAND and EndRendering_BAND depend on the flags set here.
int16_t sStartRendering_BAND(BAND *band, const double rect[4], int32_t width, int32_t height, double *base,
                             double *multiplier, int16_t *single, IPJ *target) {
  TRACE_FRAME();
  AssertBAND(band);
  Assert_SYS(rect != nullptr && base != nullptr && multiplier != nullptr && width > 0 && height > 0);
  Assert_SYS(!band->rendering);
  band->outRow = 0;
  band->gridRow = 0;
  // The dummy value keeps the first interpolated row from taking the swap shortcut.
  band->lastInterpRow = kDummy_BAND;
  band->outWidth = width;
  band->outHeight = height;
  band->target = target;
  *base = GS_R8DM;
  *multiplier = GS_R8DM;
  // The outputs hold the missing value until the ordinary path fills them in. The plug-in path
  // leaves them that way.
  if (single) *single = 0;
  // A band that never saw its data learns here whether its driver renders
  // it.
  int16_t status = 0;
  // Only a band whose render mode is not yet known and which is not connected connects here. After
  // that, band->plugin decides the path.
  if (!band->renderModeKnown && !band->connected && sConnectDataBAND(band) != 0) status = 1;
  if (status == 0 && band->plugin) {
    status = StartPlugin(band, rect, width, height, target);
    // pluginRendering routes sNextLine_BAND and EndRendering_BAND to the driver paths.
    if (status == 0) band->pluginRendering = 1;
  } else if (status == 0) {
    status = StartOrdinary(band, rect, width, height, base, multiplier, single);
  }
  // The target is used only while starting.
  band->target = nullptr;
  if (status != 0) {
    // A failed start leaves nothing allocated or connected, and it resets the outputs again,
    // because StartOrdinary may already have written them.
    ReleaseRenderingBAND(band);
    DisconnectDataBAND(band);
    *base = GS_R8DM;
    *multiplier = GS_R8DM;
    if (single) *single = 0;
    return 1;
  }
  band->rendering = 1;
  return 0;
}

// Delivers output row outRow. It must be called after a successful start, and at most outHeight
// times.
int16_t sNextLine_BAND(BAND *band, uint32_t *row) {
  AssertBAND(band);
  Assert_SYS(band->rendering && row != nullptr && band->outRow < band->outHeight);
  int16_t status;
  if (band->pluginRendering && band->pluginReproject) {
    // The strip is filled again each time its stripRows rows have been used.
    if (band->rowsLeft == 0 && sRefreshReprojectionBuffer_BAND(band) != 0) return 1;
    // Only outWidth pixels are copied; the padding of the last tile is dropped. stripRow then
    // advances by the full strip width.
    std::memcpy(row, band->stripRow, sizeof(uint32_t) * static_cast<size_t>(band->outWidth));
    band->stripRow += band->stripWidth;
    --band->rowsLeft;
    status = 0;
  } else if (band->pluginRendering) {
    PLUGIN_BAND *ops = band->pluginTable;
    if (ops->sNextRow(ops, row) != 0) {
      RefuseGrid(band, "sNextLine_BAND");
      return 1;
    }
    // Applied only when swapRedBlue is set on the band.
    if (band->swapRedBlue) SwapPixels(row, band->outWidth);
    status = 0;
  } else {
    status = NextOrdinary(band, row);
  }
  // outRow advances only after a row is delivered.
  if (status == 0) ++band->outRow;
  return status;
}

// Only natively rendered plug-in bands end the driver here, because re-projected tiles start and
// end the driver inside sRenderToBufferBAND. Ordinary bands disconnect their data; plug-in bands
// stay connected.
void EndRendering_BAND(BAND *band) {
  TRACE_FRAME();
  AssertBAND(band);
  Assert_SYS(band->rendering);
  ReleaseRenderingBAND(band);
  if (band->pluginRendering) {
    if (!band->pluginReproject) band->pluginTable->sEnd(band->pluginTable);
    band->pluginRendering = 0;
  } else {
    DisconnectDataBAND(band);
  }
  band->rendering = 0;
}

// Has the driver render rect in the image's system into a whole buffer. When the band is inverted,
// rows are filled from the bottom: with height 3, the driver's first row goes to buffer row 2.
int16_t sRenderToBufferBAND(BAND *band, uint32_t *buffer, int32_t width, int32_t height, const double rect[4]) {
  TRACE_FRAME();
  AssertBAND(band);
  Assert_SYS(buffer != nullptr && rect != nullptr && width > 0 && height > 0);
  PLUGIN_BAND *ops = band->pluginTable;
  if (ops->sStart(ops, rect, width, height, band->imageIpj, band->inverted) != 0) {
    RefuseGrid(band, "sRenderToBufferBAND");
    return 1;
  }
  int16_t status = 0;
  for (int32_t i = 0; i < height; ++i) {
    const int64_t r = band->inverted ? height - 1 - i : i;
    // r is 64-bit, so the row offset cannot overflow 32 bits.
    uint32_t *row = buffer + r * width;
    if (ops->sNextRow(ops, row) != 0) {
      RefuseGrid(band, "sRenderToBufferBAND");
      status = 1;
      break;
    }
    if (band->swapRedBlue) SwapPixels(row, width);
    // Every nonzero pixel gets its top byte set; pixels the driver left at zero keep a clear top
    // bit.
    for (int32_t x = 0; x < width; ++x)
      if (row[x] != 0) row[x] |= 0xFF000000u;
  }
  // The driver is ended even after a failed row.
  ops->sEnd(ops);
  return status;
}

namespace {

// The footprint of a tile in the image's coordinate system.
bool Footprint(BAND *band, double left, double right, double fx, double fy, double out[4]) {
  // The tile is widened by two output cells on each side, whichever cell size is larger.
  const double margin = 2.0 * std::max(band->outCellX, band->outCellY);
  // The vertical limits come from the current strip, which sRefreshReprojectionBuffer_BAND
  // advances strip by strip.
  const double l = left - margin, b = band->stripRect[1] - margin;
  const double r = right + margin, t = band->stripRect[3] + margin;
  const double *target = band->targetRect, *source = band->sourceRect;
  // With orientation 4, the projected bounding rectangle of the widened tile is used. It returns
  // false when projection fails.
  if (band->orientation == 4) {
    out[0] = l, out[1] = b, out[2] = r, out[3] = t;
    return sProjBoundingRect_PJ(band->toImage, &out[0], &out[1], &out[2], &out[3], 1.0e32, 1) == 0;
  }
  const double w = target[2] - target[0], h = target[3] - target[1];
  const double sw = source[2] - source[0], sh = source[3] - source[1];
  // Otherwise the edges are mapped linearly as fractions of the target onto the source, mirrored
  // per code. For example, target 0 to 100, source 1000 to 2000, l 10, r 20 gives 1100 to 1200
  // under code 0, and 1800 to 1900 under code 1.
  const double uL = (l - target[0]) / w, uR = (r - target[0]) / w;
  const double vB = (b - target[1]) / h, vT = (t - target[1]) / h;
  const int32_t code = band->orientation;
  if (code == 0 || code == 2) {
    out[0] = source[0] + uL * sw, out[2] = source[0] + uR * sw;
  } else {
    out[0] = source[2] - uR * sw, out[2] = source[2] - uL * sw;
  }
  if (code == 0 || code == 1) {
    out[1] = source[1] + vB * sh, out[3] = source[1] + vT * sh;
  } else {
    out[1] = source[3] - vT * sh, out[3] = source[3] - vB * sh;
  }
  // The footprint is widened on each side by fx and fy of its own extent.
  const double ex = out[2] - out[0], ey = out[3] - out[1];
  out[0] -= fx * ex, out[2] += fx * ex;
  out[1] -= fy * ey, out[3] += fy * ey;
  return true;
}

// Renders one tile's footprint and re-projects it into the strip.
int16_t RenderTile(BAND *band, IDrawUtil *util, int32_t tile, double left, double fx, double fy, double right) {
  double f[4];
  if (!Footprint(band, left, right, fx, fy, f)) return 1;
  const double *e = band->pluginExtent;
  if (!(f[0] <= e[2] && f[1] <= e[3] && e[0] <= f[2] && e[1] <= f[3])) return 0;  // outside: stays clear
  // The footprint is clipped to the plug-in extent.
  f[0] = std::max(f[0], e[0]), f[1] = std::max(f[1], e[1]);
  f[2] = std::min(f[2], e[2]), f[3] = std::min(f[3], e[3]);
  // The footprint's pixels, counted in 64 bits and held within the strip
  // bound by coarser cells.
  double r = band->imageResolution;
  // Up to 64 passes coarsen r by the square root of the pixel excess, times 1.001. For example,
  // 4000 by 4000 gives 16 million pixels, and a factor of about 1.4156 makes it 2825 by 2825, or
  // 7,980,625 pixels.
  int64_t w = 1, h = 1;
  for (int pass = 0; pass < 64; ++pass) {
    const double inv = 1.0 / r;
    const double dw = std::floor((f[2] - f[0]) * inv), dh = std::floor((f[3] - f[1]) * inv);
    if (!std::isfinite(dw) || !std::isfinite(dh)) return 1;
    w = static_cast<int64_t>(std::clamp(dw, 1.0, 1.0e15));
    h = static_cast<int64_t>(std::clamp(dh, 1.0, 1.0e15));
    // Dividing instead of multiplying keeps the test from overflowing.
    if (w <= kStripPixels / h) break;
    r *= std::sqrt(static_cast<double>(w) * static_cast<double>(h) / static_cast<double>(kStripPixels)) * 1.001;
  }
  // A footprint still too large after every pass fails the tile.
  if (w > kStripPixels / h) return 1;
  const double inv = 1.0 / r;
  // The origin is snapped down to a multiple of r, and the rectangle spans exactly w by h cells.
  const double x0 = std::floor(f[0] * inv) * r, y0 = std::floor(f[1] * inv) * r;
  const double rect[4] = {x0, y0, x0 + w * r, y0 + h * r};
  // Room for whole groups of 8 pixels on every row.
  auto *buffer = static_cast<uint32_t *>(pAllocBAND(band, ((w + 7) / 8) * 8 * h, 4));
  if (!buffer) return 1;
  int16_t status = sRenderToBufferBAND(band, buffer, static_cast<int32_t>(w), static_cast<int32_t>(h), rect);
  if (status == 0) {
    // The utility may replace the raster through &buffer. That is why its size is checked and
    // whatever buffer then holds is freed.
    status = util->sReprojectBitmapTarget(band->imageIpj, band->reprojTarget, x0, y0, r, r, static_cast<int32_t>(w),
                                          static_cast<int32_t>(h), left, band->stripRect[1], band->outCellX,
                                          band->outCellY, band->tileWidth, band->tileHeight, &buffer,
                                          band->inverted, 0);
  }
  // The utility hands back a raster of the tile's size; anything smaller
  // is not copied from.
  if (status == 0 && lSize_MP(band->pool, buffer) < int64_t{band->tileWidth} * band->tileHeight * 4) status = 1;
  if (status == 0) {
    // Each strip row receives tileWidth pixels at column tile times tileWidth.
    for (int32_t row = 0; row < band->stripRows; ++row)
      std::memcpy(band->strip + int64_t{row} * band->stripWidth + int64_t{tile} * band->tileWidth,
                  buffer + int64_t{row} * band->tileWidth, sizeof(uint32_t) * size_t(band->tileWidth));
  }
  if (buffer) Free_MP(band->pool, buffer);
  return status;
}

}  // namespace

// Clears the strip, renders and re-projects its tiles from left to right, then recodes the pixels
// and moves stripRect up to the next strip.
int16_t sRefreshReprojectionBuffer_BAND(BAND *band) {
  TRACE_FRAME();
  AssertBAND(band);
  const int64_t pixels = int64_t{band->stripWidth} * band->stripRows;
  std::memset(band->strip, 0, sizeof(uint32_t) * static_cast<size_t>(pixels));
  IDrawUtil *util = IDrawUtil::ipCreate();
  if (!util) return 1;
  const double w = band->targetRect[2] - band->targetRect[0], h = band->targetRect[3] - band->targetRect[1];
  const double sw = band->sourceRect[2] - band->sourceRect[0], sh = band->sourceRect[3] - band->sourceRect[1];
  // When the image extent is smaller than the target extent, footprints are widened by the
  // shortfall. For example, w 100 and sw 80 give fx 0.2.
  const double fx = sw < w ? 1.0 - sw / w : 0.0, fy = sh < h ? 1.0 - sh / h : 0.0;
  double left = band->stripRect[0];
  // A single tile covers the whole strip rectangle; otherwise each tile spans tileUnits.
  double right = band->tilesAcross == 1 ? band->stripRect[2] : left + band->tileUnits;
  int16_t status = 0;
  for (int32_t tile = 0; tile < band->tilesAcross && status == 0; ++tile) {
    status = RenderTile(band, util, tile, left, fx, fy, right);
    left = right;
    right += band->tileUnits;
  }
  // The utility is destroyed before the status is checked, so a failure does not leak it.
  util->Destroy();
  if (status != 0) return 1;
  for (int64_t i = 0; i < pixels; ++i) {
    const uint32_t v = band->strip[i];
    // A clear top bit becomes kNoColour. Otherwise the low 24 bits are kept and the top byte
    // becomes 0x01: for example, 0xFF123456 becomes 0x01123456.
    band->strip[i] = v < 0x80000000u ? kNoColour : (v & 0x00FFFFFFu) | 0x01000000u;
  }
  band->stripRow = band->strip;
  // The next strip starts where this one ended and is stripRows output cells high.
  band->stripRect[1] = band->stripRect[3];
  band->rowsLeft = band->stripRows;
  band->stripRect[3] += band->stripRows * band->outCellY;
  return 0;
}
