// agu: grids added to an aggregate as layers.  The layer gets a band over
// the grid and a colour transform zoned over the grid's values; shaded
// relief adds the shaded grid instead, coloured by its grey ramp.
//
// Statuses are 16-bit: 0 success, 1 failure with the records of the image,
// transform, layer or band call that failed.
#pragma once
#include <cstdint>

struct AGG;

// Adds the grid as a new layer of the aggregate.  method is a zoning method
// of hCreatIMG_ITR (kShadedZones_ITR: shaded relief); table may be empty
// for the default table; contour is the contour interval (-1e32 for none).
// With openForUpdate set the grid is opened for update where it can be, so
// that the transform made for it is kept as its default; else read-only.
// A grid whose band delivers colours itself gets no transform from a table:
// the layer's transform and the aggregate turn RGB.  A layer made before a
// failure stays in the aggregate.  Null aggregate, grid or table: fatal
// assertion.
int16_t sLayerIMG_AGU(AGG *agg, const char *grid, int32_t method, const char *table, double contour,
                      int16_t openForUpdate);
