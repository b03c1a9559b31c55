// Grids added to an aggregate as layers, with their colour transforms.
#include "agu/agu.h"

#include "agg/agg.h"
#include "band/band.h"
#include "gs/gs_types.h"
#include "img/img.h"
#include "itr/itr.h"
#include "itr/itr_image.h"
#include "lay/lay.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

// Longest shaded-grid name hCreatIMG_ITR hands back, with its zero.
constexpr int32_t kShadedNameSize = 1041;
// The colour model of a band that delivers its own colours.
constexpr int16_t kRGB = 2;
constexpr int16_t kColourBand = 2;

// Opens the grid as an image, makes the colour transform for it and gives
// the layer and the aggregate its colours.  The shaded grid's name, when
// the method makes one, goes into shaded.  The image's metadata file counts
// as unchanged by the caller, so that closing the image keeps only what the
// transform stored.
int16_t ColourFromImage(AGG *agg, LAY *lay, const char *grid, int32_t mode, int32_t method, const char *table,
                        double contour, char *shaded) {
  IMG *img = hCreatFile_IMG(hGethAP_AGG(agg), kDouble_GS, grid, mode);
  if (!img) return 1;
  SetParmL_IMG(img, "CHANGEDXML", 0);
  ITR *itr = hCreatIMG_ITR(img, method, table, contour, shaded, kShadedNameSize);
  Destr_IMG(img);
  if (!itr) return 1;
  const int16_t status = sCopy_ITR(hGetITR_LAY(lay), itr);
  if (status == 0) SetModel_AGG(agg, sGetColor_ITR(itr));
  Destr_ITR(itr);
  return status == 0 ? 0 : 1;
}

}  // namespace

int16_t sLayerIMG_AGU(AGG *agg, const char *grid, int32_t method, const char *table, double contour,
                      int16_t openForUpdate) {
  TRACE_FRAME();
  Assert_SYS(agg != nullptr && grid != nullptr && table != nullptr);
  LAY *lay = hCreat_LAY(agg);
  if (!lay) return 1;
  const int32_t mode = openForUpdate ? 3 : 0;
  char shaded[kShadedNameSize] = "";
  if (method == kShadedZones_ITR) {
    // The layer draws the shaded grid; its transform is the one made for
    // the source.
    if (ColourFromImage(agg, lay, grid, mode, method, table, contour, shaded) != 0) return 1;
    return hCreat_BAND(lay, shaded) ? 0 : 1;
  }
  BAND *band = hCreat_BAND(lay, grid);
  if (!band) return 1;
  const int16_t render = sQueryRend_BAND(band);
  if (render == -1) return 1;
  if (render == kColourBand) {
    if (sSetColor_ITR(hGetITR_LAY(lay), kRGB) != 0) return 1;
    SetModel_AGG(agg, kRGB);
    return 0;
  }
  return ColourFromImage(agg, lay, grid, mode, method, table, contour, shaded);
}
