// agg rendering: an aggregate's image for a rectangle of a target
// coordinate system, one output line after another, and the drawing of a
// whole aggregate into a drawing target.
//
// Every layer renders its own colour line; the aggregate brings each into
// its own colour model and combines them by its render mode, per pixel and
// colour byte:
//   0 (and any mode other than 1 or 2)  saturating sum of the layers
//   1  mean of the layers that cover the pixel
//   2  mean over all layers, an uncovering layer counting as 0
// A single layer's line is handed out as it is (converted), uncovered
// pixels keeping their colour bytes.  Output lines are blue, green, red,
// coverage in whole blocks of 8 pixels (agg_line.h).
//
// Statuses are 16-bit: 0 success, 1 failure with records on the calling
// thread's error stack.  A null handle, a wrong tag or a call out of order
// is a fatal assertion.
#pragma once
#include <cstdint>

struct AGG;
struct IPJ;

namespace port::draw {
class Xpd;
}

// Starts every layer on rect {xmin, ymin, xmax, ymax} in target at width ×
// height pixels; noAutoscale non-zero renders the layers without automatic
// rescaling.  On failure the layers already started are ended and the
// aggregate stays idle (it must not be ended).
int16_t sStartRendering_AGG(AGG *agg, const double rect[4], int32_t width, int32_t height, IPJ *target,
                            int16_t noAutoscale);
// The next output line (blocks x 32 bytes), from the row at ymin upwards.
// After a failure the caller still ends the rendering.
int16_t sNextLine_AGG(AGG *agg, uint8_t *line);
void EndRendering_AGG(AGG *agg);

// Draws the aggregate into the target: the part the target shows, at its
// pixel size, line by line with progress reports ("Drawing: " and name)
// and the user's stop checked every 10 lines (a stop gives 11000).  0 also
// when there is nothing to draw.
int16_t sRenderXPD_AGG(AGG *agg, const char *name, port::draw::Xpd *target, IPJ *targetIPJ);
