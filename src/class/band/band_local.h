// Internals shared by the band's sources.
#pragma once
#include <cstdint>

#include "band/band.h"

class IBF;

// Fatal unless band is a live band.
void AssertBAND(const BAND *band);
// Frees the rendering buffers, the raw row and the strip, and the row index
// unless a view of the entry keeps it; destroys the cache file and the
// target-to-image transform.
void ReleaseRenderingBAND(BAND *band);
// Drops the view of the cache entry and the row index that goes with it.
void DropViewBAND(BAND *band);
// count elements of size bytes from the band's pool, counted in 64 bits;
// null with an error record when the pool cannot give them.
void *pAllocBAND(BAND *band, int64_t count, int64_t size);
// The compression level of a cache entry for the room left and the raw
// size (kilobytes): 1 while a third of the raw size fits, 2 while 15 percent
// fits, else 0; the estimate goes to estimateKB.
int32_t lCacheLevelBAND(int32_t freeKB, int64_t rawKB, int32_t *estimateKB);
// Opens the band's cache entry for rendering (making it when missing or
// damaged); without an entry the band stays connected and rows come from
// the image.
int16_t sOpenCacheBAND(BAND *band);
// How the corners (xmin, ymin), (xmax, ymin), (xmax, ymax), (xmin, ymax) of
// a target rectangle, converted into the image's system, land on the
// corners of their bounding rectangle source: 0 kept, 1 mirrored in x, 2
// mirrored in y, 3 both, 4 any other arrangement (within 1 percent).
int32_t lOrientationBAND(const double corners[4][2], const double source[4]);
// The strip layout of a re-projected rendering of width x height pixels:
// rows per strip (strips hold at most 32 million bytes), tile width, tiles
// across and strip width (padded to whole tiles).
void StripLayoutBAND(int32_t width, int32_t height, int32_t *rows, int32_t *tileWidth, int32_t *tilesAcross,
                     int32_t *stripWidth);
// Writes the band's grid (connected) into bf as a cache entry at the
// compression level, starting at bf's position; the row index holds
// positions in bf.  1 when the entry could not be written whole, among
// others when a section would begin or end past 2^31 - 1 (the index holds
// 32-bit positions); bf is left to the caller.
int16_t sWriteCacheBAND(BAND *band, IBF *bf, int32_t level);
// Takes the byte file of a cache entry as the band's cache file, checked
// whole against the band's size; 1 (the file closed so that it is deleted)
// when the entry is damaged or disagrees.
int16_t sUseCacheEntryBAND(BAND *band, IBF *bf);
