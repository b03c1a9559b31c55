// itr image: the colour transform that draws a grid image, chosen, zoned
// over the grid's values and stored as the image's default transform.
#pragma once
#include <cstdint>

struct IMG;
struct ITR;

// Zoning methods of hCreatIMG_ITR.
enum : int32_t {
  kAutoZones_ITR = 0,      // the zones of the default transform or table, else equal-area
  kLinearZones_ITR = 1,    // linear between minimum and maximum
  kNormalZones_ITR = 2,    // normal about the mean
  kEqualAreaZones_ITR = 3, // equal-area over a 4098-bin histogram
  kShadedZones_ITR = 4,    // a shaded-relief grid coloured with normal zones
  kLogZones_ITR = 5,       // log-linear
  kDefaultZones_ITR = 6    // the image's default transform unchanged, else as 0
};

// A new transform (the caller's to destroy) for drawing the image: the
// table named (empty: the image's default transform, else the setting
// "DRAVIK.DEFAULT_COLOUR" or "colour.tbl"; shaded relief: the setting
// "DRAVIK.DEFAULT_SHADE_COLOUR" or "grey.tbl"), zoned by method over the
// image's statistics with the contour interval, and stored as the image's
// default transform.  Shaded relief colours a shaded grid "<name>_<qualifier
// or extension>_s.grd(grd)" beside the source, made unless it is newer than
// the source; when the source's folder cannot be written, the grid goes to
// the temporary folder under a name made from the source's full path.  The
// shaded grid's name goes into the buffer (emptied for other methods).
// Null on failure with the records of the failing step.
ITR *hCreatIMG_ITR(IMG *img, int32_t method, const char *table, double contour, char *shaded, int32_t size);
