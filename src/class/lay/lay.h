// lay: one raster layer of an aggregate.  A layer holds up to eight grid
// bands and the colour transform that turns the first band's values into
// colours, with optional statistics.  It registers itself with its
// aggregate when made and unregisters when destroyed; the aggregate
// destroys its layers with itself.
//
// Stream "LAY1" (4-byte little-endian words), inside a serial stream "LAY"
// with one block or bare (older writers, read with legacy strings):
//   marker 0xFFCC1A00, tag "LAY1", version 1, statistics flag, band count;
//   the colour transform ("ITR"); the statistics ("ST") when flagged; the
//   bands ("BAND").
//
// Statuses are 16-bit: 0 success, 1 failure with records on the calling
// thread's error stack unless said otherwise.  A null handle, a handle
// whose tag is not "LAY1", or a broken precondition is a fatal assertion.
#pragma once
#include <cstdint>

class IBF;
struct AGG;
struct AP;
struct BAND;
struct IPJ;
struct ITR;
struct MP;
struct SR;
struct ST;
struct XML;

// "LAY1" as a four-character constant.
constexpr uint32_t kTag_LAY = 0x3159414C;
// Bands a layer holds at most.
constexpr int16_t kMaxBands_LAY = 8;

struct LAY {
  AP *ap;
  MP *pool;
  AGG *agg;
  ITR *itr;            // owned, never null after creation
  ST *st;              // owned, optional; dropped whenever the bands change
  SR *stream;          // owned: the stream the layer was read from
  int16_t bandCount;
  BAND *bands[kMaxBands_LAY];  // owned
  // Rendering state: the index cache and the rendering under way.
  double cachedRect[4];
  int32_t cachedWidth, cachedHeight;
  uint8_t *cache;
  uint8_t *cacheCursor;
  double cacheTime;
  IBF *extraction;
  int16_t rendering;
  int16_t cacheFilling;
  int16_t reverse;
  int16_t extracting;
  int16_t brightness;
  int32_t width, height;
  int32_t delivered;
  int32_t lineSize;
  uint32_t *line;
  int16_t colourMode;
  ITR *renderItr;      // owned: rescaled copy for the current rendering
  ITR *currentItr;     // borrowed: renderItr or itr
  int16_t cacheRescaled;
  // Checksum of the own transform's zones (count, limits, colours) the
  // cache was built with: an edit of the transform makes the cache stale.
  uint64_t cacheZones;
  uint32_t tag;
};

// A new layer without bands, with a default colour transform, registered
// with the aggregate; null on failure (the failing call's records stand).
LAY *hCreat_LAY(AGG *agg);
void Destr_LAY(LAY *lay);
AP *hGethAP_LAY(LAY *lay);
// The layer's own transform; the caller may edit it but does not own it.
ITR *hGetITR_LAY(LAY *lay);

// Called by a band's creator and destroyer.  A ninth band is refused with
// 25300; removing moves the last band into the freed slot and gives 1
// without a record for a band the layer does not hold.  Both drop the
// statistics.
int16_t sAddBand_LAY(LAY *lay, BAND *band);
int16_t sRemoveBand_LAY(LAY *lay, BAND *band);

// The bands' extents {xmin, ymin, xmax, ymax} in target; all 0 without a
// band or when no band reports one.
int16_t sQuerySize_LAY(LAY *lay, double rect[4], IPJ *target);
// Gathering of extents over layers and bands: an empty start, each
// rectangle's smaller minimum and greater maximum taken, and all 0 at the
// end when nothing was gathered.
void BeginExtents_LAY(double rect[4]);
void GrowExtents_LAY(double rect[4], const double add[4]);
void EndExtents_LAY(double rect[4], int32_t count);
// The own transform's colour model: 1 HSV, 2 RGB, 3 CMY.
int16_t sQueryColorModel_LAY(LAY *lay);
// 1 when the first band delivers values to colour, 0 when it delivers
// colours, -1 (with a record) when it cannot tell or there is no band.
int16_t sQueryUseITR_LAY(LAY *lay);

int16_t sWriteXML_LAY(LAY *lay, XML *xml);
// The layer as an object item of the given name.
int16_t sWriteItemLAY_XML(XML *xml, const char *name, LAY *lay);

// ---------------------------------------------------------------- rendering
// Lines hold whole blocks of 8 pixels; padding pixels are 0.  The first
// band's lines are coloured by the transform (value bands) or delivered as
// colours (colour bands, -2147483647 becoming 0).  A whole rendering is
// kept as an index cache (below 4,000,000 bytes, or always for bands that
// deliver their rows upside down) so that the same rectangle and size
// renders again without grid access.  With "DRAVIK.AUTORESCALE" "Yes" and
// noAutoscale 0 the zones are fitted to the values in view first.  Upside-
// down rows without room for a cache are written into a temporary file
// and read back from it: the file is kept for the layer until the next
// such rendering, deleted at once when writing it fails.  The user's stop
// while writing or reading it fails the start or the line with 11000.
int16_t sStartRendering_LAY(LAY *lay, const double rect[4], int32_t width, int32_t height, IPJ *target,
                            int16_t noAutoscale);
// The next line into out (blocks x 32 bytes); out null only fills the
// cache.
int16_t sNextLine_LAY(LAY *lay, uint32_t *out);
void EndRendering_LAY(LAY *lay);

// One layer read from the byte file into the aggregate; mapName and altBf
// are handed on to the band reader.  Null with the byte file back at its
// position and the aggregate without the layer on failure (25301 for a bad
// header).
LAY *hCreatSEx_LAY(AGG *agg, IBF *bf, const char *mapName, IBF *altBf);
