// Rendering a layer: the first band's lines coloured through the layer's
// transform, the index cache that keeps a whole rendering, automatic
// rescaling of the zones to the values in view, and the re-ordering of
// bands that deliver their rows upside down.
#include <cstring>

#include "ap/ap.h"
#include "band/band.h"
#include "bf/bf.h"
#include "gs/gs.h"
#include "gs/gs_compare.h"
#include "itr/itr.h"
#include "lay/lay.h"
#include "mp/mp.h"
#include "mp/mp_bytes.h"
#include "st/st.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

constexpr double kDummy = -1.0e32;
constexpr int32_t kDummyLong = -2147483647;
// Caches of value bands stay below this many bytes.
constexpr int64_t kCacheLimit = 4000000;
constexpr int32_t kLineDrawTrace = 1;

// Rounds a width up to whole groups of 8 pixels: a width of 10 gives 2 blocks, so a line holds 16
// values and the 6 past the width are padding.
int64_t Blocks(int32_t width) { return (int64_t{width} + 7) / 8; }

void *Alloc(LAY *lay, int64_t bytes, const char *function) {
  return pAllocBytes_MP(lay->pool, bytes, function, __FILE__, __LINE__);
}

void FreeBlock(LAY *lay, void *block) {
  if (block) Free_MP(lay->pool, block);
}

// Clearing the cursor and the filling flag with the block means that no later test of lay->cache
// or lay->cacheFilling sees a freed cache.
void DropCache(LAY *lay) {
  FreeBlock(lay, lay->cache);
  lay->cache = lay->cacheCursor = nullptr;
  lay->cacheFilling = 0;
}

// FNV-1a over the zones of a transform: count, limits and colours.
uint64_t ZoneSum(const ITR *itr) {
  // The checksum covers zones + 1 levels and the colours. Comparing it at the next start detects a
  // transform whose zones changed since the cache was indexed.
  uint64_t sum = 1469598103934665603ull;
  auto add = [&](const void *data, size_t size) {
    const auto *bytes = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < size; ++i) sum = (sum ^ bytes[i]) * 1099511628211ull;
  };
  const int32_t zones = itr->zones;
  add(&zones, sizeof zones);
  add(itr->levels, sizeof(double) * (static_cast<size_t>(zones) + 1));
  add(itr->colors, sizeof(uint32_t) * static_cast<size_t>(zones));
  add(&itr->colorModel, sizeof itr->colorModel);
  return sum;
}

// The user's stop request, left on the error stack as a cancelled
// operation so that the failure it causes has its record.
bool Stopped(LAY *lay, const char *function) {
  // Returns false with nothing registered when no stop was requested on the progress channel.
  if (!bCheckStop_AP(lay->ap, kLineDrawTrace)) return false;
  RegistErr_AP(lay->ap, 11000, function);
  return true;
}

// Runs over the padded word count, not just the width, so every word holding the no-value marker
// becomes 0.
void ClearDummies(uint32_t *line, int64_t words) {
  for (int64_t i = 0; i < words; ++i)
    if (line[i] == static_cast<uint32_t>(kDummyLong)) line[i] = 0;
}

// The arguments a start hands to the first band, kept for a second pass.
struct BandStart {
  const double *rect;
  int32_t width, height;
  IPJ *target;
  double base = kDummy, multiplier = kDummy;
  int16_t single = 0;
};

// The band fills base, multiplier and single. Callers apply long zones only when both base and
// multiplier differ from kDummy afterwards.
int16_t StartBand(LAY *lay, BandStart &start) {
  return sStartRendering_BAND(lay->bands[0], start.rect, start.width, start.height, &start.base, &start.multiplier,
                              &start.single, start.target);
}

// Reads the band's lines as data values into the statistics, copying the
// raw lines into image when given.
int16_t Gather(LAY *lay, const BandStart &start, ST *st, int32_t *work, double *values, int32_t *image) {
  // Each copied image row spans the padded word count, so row r starts at r * words ints.
  const int64_t words = Blocks(start.width) * 8;
  for (int32_t row = 0; row < start.height; ++row) {
    if (sNextLine_BAND(lay->bands[0], reinterpret_cast<uint32_t *>(work)) != 0) return 1;
    for (int32_t i = 0; i < start.width; ++i)
      values[i] = work[i] == kDummyLong ? kDummy : work[i] / start.multiplier + start.base;
    if (sDataArray_ST(st, kDouble_GS, values, start.width) != 0) return 1;
    if (image) std::memcpy(image + row * words, work, static_cast<size_t>(words) * 4);
  }
  return 0;
}

// Fits a copy of the own transform to the values in view; the copy becomes
// the rendering transform.  With a cache the rendering is read once and the
// cache completed; without, the band is started again for the lines.
int16_t Rescale(LAY *lay, BandStart &start, bool &bandStarted) {
  const int64_t words = Blocks(start.width) * 8;
  int32_t *image = nullptr;
  int32_t *work = nullptr;
  double *values = nullptr;
  ST *st = nullptr;
  ITR *copy = nullptr;
  auto done = [&](int16_t status) {
    FreeBlock(lay, image);
    FreeBlock(lay, work);
    FreeBlock(lay, values);
    if (st) Destr_ST(st);
    if (copy) Destr_ITR(copy);
    return status;
  };
  // Only a layer with a cache keeps the raw rendering in memory. That lets the second histogram
  // pass and the indexing work without reading the band again.
  if (lay->cache) {
    image = static_cast<int32_t *>(Alloc(lay, words * 4 * start.height, "sStartRendering_LAY"));
    if (!image) return done(1);
  }
  work = static_cast<int32_t *>(Alloc(lay, words * 4, "sStartRendering_LAY"));
  values = static_cast<double *>(Alloc(lay, words * 8, "sStartRendering_LAY"));
  if (!work || !values) return done(1);
  st = hCreat_ST(lay->ap);
  if (!st) return done(1);
  if (Gather(lay, start, st, work, values, image) != 0) return done(1);
  // The band is ended after the first pass. bandStarted tells the caller's failure path whether it
  // still has to end the band.
  EndRendering_BAND(lay->bands[0]);
  bandStarted = false;
  copy = hCreat_ITR(lay->ap);
  if (!copy || sCopy_ITR(copy, lay->itr) != 0) return done(1);
  int16_t method = 0;
  double parameters[4];
  GetModel_ITR(copy, &method, parameters);
  ST_INFO info{};
  Get_ST(st, &info);
  bool normal = method == 2;
  if (method == 3) {
    double low = 0, high = 0;
    GetStandardHistRange_ST(info.minimum, info.maximum, info.mean, info.deviation, &low, &high);
    // A collapsed range is widened by one, so low = high = 5 gives high 6 and an increment of
    // 1/4096.
    if (high <= low) high = low + 1.0;
    const double increment = (high - low) / 4096.0;
    // The increment can still be 0 when low is so large that adding 1 does not change it. The
    // method then falls back to the normal fit.
    if (increment > 0) {
      // Setting the histogram comes before the data. The statistics are therefore fed a second
      // time, from the image or from a restarted band.
      if (sHistogram_ST(st, low, increment, 4098) != 0) return done(1);
      if (image) {
        for (int32_t row = 0; row < start.height; ++row) {
          const int32_t *line = image + row * words;
          for (int32_t i = 0; i < start.width; ++i)
            values[i] = line[i] == kDummyLong ? kDummy : line[i] / start.multiplier + start.base;
          if (sDataArray_ST(st, kDouble_GS, values, start.width) != 0) return done(1);
        }
      } else {
        // Without an image the band has to be started again to deliver the same lines for the
        // histogram.
        if (StartBand(lay, start) != 0) return done(1);
        bandStarted = true;
        if (Gather(lay, start, st, work, values, nullptr) != 0) return done(1);
        EndRendering_BAND(lay->bands[0]);
        bandStarted = false;
      }
      if (sEqualArea_ITR(copy, st, kDummy) != 0) return done(1);
    } else {
      normal = true;
    }
  }
  // The fits of the other methods keep the zones as they were on failure.
  if (method == 1) sLinear_ITR(copy, info.minimum, info.maximum, kDummy);
  if (normal) sNormal_ITR(copy, info.deviation, info.mean, 1.0, kDummy);
  if (method == 4) sLogLinear_ITR(copy, info.minimum, info.maximum, kDummy);
  // The copy gets the same long zones that the start applied to the layer's own transform.
  if (start.base != kDummy && start.multiplier != kDummy &&
      sSetLongZones_ITR(copy, start.base, start.multiplier, start.single) != 0)
    return done(1);
  // Every raw row is indexed through the fitted copy into the cache. Rewinding the cursor and
  // clearing the filling flag makes sNextLine_LAY read only from the cache, so the line buffer is
  // no longer needed.
  if (image) {
    for (int32_t row = 0; row < start.height; ++row) {
      if (sLongValuetoIndex_ITR(copy, image + row * words, lay->cacheCursor, start.width) != 0) return done(1);
      lay->cacheCursor += lay->lineSize;
    }
    lay->cacheCursor = lay->cache;
    lay->cacheFilling = 0;
    FreeBlock(lay, lay->line);
    lay->line = nullptr;
  } else {
    // Without a cache, lines are read live, so the band is started again for sNextLine_LAY.
    if (StartBand(lay, start) != 0) return done(1);
    bandStarted = true;
  }
  // renderItr owns the copy until EndRendering_LAY or a failure destroys it. Clearing copy keeps
  // done from destroying it.
  lay->renderItr = lay->currentItr = copy;
  copy = nullptr;
  return done(0);
}

// The extraction file is a temporary: deleted as it is closed.
void DropExtraction(LAY *lay) {
  if (!lay->extraction) return;
  lay->extraction->SetCloseMode(1);
  lay->extraction->Destroy();
  lay->extraction = nullptr;
}

// The band's rows written into a new temporary file from its last line up.
int16_t Extract(LAY *lay, bool &bandStarted) {
  DropExtraction(lay);
  // Rows are written from the bottom of the file up, so a forward read gives them the right way up
  // and no reversal is needed later.
  lay->reverse = 0;
  char name[1040];
  if (sMakeTempName_SYS(name, sizeof name, "") != 0) return 1;
  lay->extraction = IBF::ipCreate(name, 1);
  if (!lay->extraction) return 1;
  const int64_t lineSize = lay->lineSize;
  // The file is sized first so that each row can be written at its own offset.
  if (lay->extraction->sChSize(lineSize * lay->height) != 0) return 1;
  if (!lay->line) {
    lay->line = static_cast<uint32_t *>(Alloc(lay, lineSize, "sStartRendering_LAY"));
    if (!lay->line) return 1;
  }
  ProgName_AP(lay->ap, kLineDrawTrace, "Extraction through Plugin...", 0);
  for (int32_t i = 0; i < lay->height; ++i) {
    ProgUpdateL_AP(lay->ap, kLineDrawTrace, i, lay->height);
    if (Stopped(lay, "sStartRendering_LAY")) return 1;
    if (sNextLine_BAND(lay->bands[0], lay->line) != 0) return 1;
    // With height 3, row 0 goes to offset 2 * lineSize and row 2 goes to offset 0.
    if (lay->extraction->xSeek(lineSize * (lay->height - 1 - i), 0) == -1) return 1;
    if (lay->extraction->lWrite(lay->line, lay->lineSize) != lay->lineSize) return 1;
  }
  EndRendering_BAND(lay->bands[0]);
  bandStarted = false;
  // Rewinding lets sNextLine_LAY read the rows in order while extracting is set.
  if (lay->extraction->xSeek(int64_t{0}, 0) == -1) return 1;
  lay->delivered = 0;
  lay->extracting = 1;
  ProgName_AP(lay->ap, kLineDrawTrace, "Rendering extracted file from Plugin...", 0);
  return 0;
}

// Turns a band that delivers its rows upside down the right way up: into
// the cache, or through a temporary file read back line by line.  A file
// whose extraction failed is of no use and may be large: it goes at once.
int16_t Reorder(LAY *lay, bool &bandStarted) {
  if (!lay->cache) {
    if (Extract(lay, bandStarted) == 0) return 0;
    DropExtraction(lay);
    return 1;
  }
  lay->cacheCursor = lay->cache + int64_t{lay->height - 1} * lay->lineSize;
  for (int32_t i = 0; i < lay->height; ++i)
    if (sNextLine_LAY(lay, nullptr) != 0) return 1;
  EndRendering_BAND(lay->bands[0]);
  bandStarted = false;
  lay->cacheTime = dCacheTime_BAND(lay->bands[0]);
  // The fill loop counted its lines in delivered. Resetting it and the cursor makes the cache read
  // from the top.
  lay->cacheFilling = 0;
  lay->delivered = 0;
  lay->cacheCursor = lay->cache;
  lay->reverse = 0;
  return 0;
}

}  // namespace

int16_t sStartRendering_LAY(LAY *lay, const double rect[4], int32_t width, int32_t height, IPJ *target,
                            int16_t noAutoscale) {
  TRACE_FRAME();
  Assert_SYS(lay != nullptr && rect != nullptr && lay->tag == kTag_LAY && !lay->rendering);
  Assert_SYS(width > 0 && height > 0);
  lay->width = width;
  lay->height = height;
  // Each start resets the per-rendering state, whichever path below is taken.
  lay->delivered = 0;
  lay->rendering = 1;
  lay->cacheFilling = 0;
  lay->reverse = 0;
  lay->extracting = 0;
  lay->currentItr = lay->itr;
  bool autoscale = false;
  // Autoscaling needs both a zero noAutoscale and the parameter reading "Yes", compared without
  // case.
  if (noAutoscale == 0) {
    char setting[64] = {};
    if (sGetParm_AP(lay->ap, "DRAVIK.AUTORESCALE", setting, sizeof setting) == 0)
      autoscale = stricmp_SYS(setting, "Yes") == 0;
  }
  // A cache is indexed through a transform that depends on autoscaling, so a change of that
  // setting makes it unusable.
  if (lay->cacheRescaled != static_cast<int16_t>(autoscale)) {
    DropCache(lay);
    lay->cacheRescaled = static_cast<int16_t>(autoscale);
  }
  const int64_t blocks = Blocks(width);
  bool bandStarted = false;
  const uint64_t zones = ZoneSum(lay->itr);
  auto failed = [&]() -> int16_t {
    if (bandStarted) EndRendering_BAND(lay->bands[0]);
    if (lay->cacheFilling) DropCache(lay);
    FreeBlock(lay, lay->line);
    lay->line = nullptr;
    if (lay->renderItr) Destr_ITR(lay->renderItr);
    lay->renderItr = nullptr;
    lay->currentItr = lay->itr;
    lay->rendering = 0;
    return 1;
  };
  // The cache is reused only for the same rectangle bytes, size, zone checksum and band cache
  // time. Rewinding the cursor is then enough, since cacheFilling is already 0.
  if (lay->cache && lay->bandCount > 0 && std::memcmp(rect, lay->cachedRect, sizeof lay->cachedRect) == 0 &&
      width == lay->cachedWidth && height == lay->cachedHeight && zones == lay->cacheZones &&
      dCacheTime_BAND(lay->bands[0]) == lay->cacheTime) {
    lay->cacheCursor = lay->cache;
  } else {
    DropCache(lay);
    Assert_SYS(lay->bandCount > 0);
    BandStart start{rect, width, height, target};
    if (StartBand(lay, start) != 0) return failed();
    bandStarted = true;
    if (start.base != kDummy && start.multiplier != kDummy &&
        sSetLongZones_ITR(lay->itr, start.base, start.multiplier, start.single) != 0)
      return failed();
    std::memcpy(lay->cachedRect, rect, sizeof lay->cachedRect);
    lay->cachedWidth = width;
    lay->cachedHeight = height;
    lay->cacheZones = zones;
    const int16_t mode = sQueryRend_BAND(lay->bands[0]);
    if (mode == -1) return failed();
    if (mode == 2) {
      lay->colourMode = 1;
      // Colour mode stores 8 uint32 per block and index mode 8 bytes per block. Width 10 gives
      // line sizes of 64 and 16 bytes.
      lay->lineSize = static_cast<int32_t>(blocks * 32);
      lay->reverse = bInverted_BAND(lay->bands[0]) ? 1 : 0;
    } else {
      lay->colourMode = 0;
      lay->lineSize = static_cast<int32_t>(blocks * 8);
    }
    const int64_t cacheBytes = int64_t{lay->lineSize} * height;
    // A reversed band always tries for a cache. Otherwise an index rendering 1000 wide and 4000
    // high reaches 4000000 bytes and gets no cache.
    if (lay->reverse || cacheBytes < kCacheLimit) {
      lay->cache = static_cast<uint8_t *>(Alloc(lay, cacheBytes, "sStartRendering_LAY"));
      if (!lay->cache) {
        // No room for a cache is not an error: render line by line.
        ClearTopErr_AP(lay->ap);
      } else {
        lay->cacheCursor = lay->cache;
        lay->cacheFilling = 1;
        std::memset(lay->cache, 255, static_cast<size_t>(cacheBytes));
      }
    }
    if (!lay->colourMode) {
      // The raw band line needs one 32-bit value per padded pixel, blocks * 32 bytes, even though
      // the cache holds bytes.
      lay->line = static_cast<uint32_t *>(Alloc(lay, blocks * 32, "sStartRendering_LAY"));
      if (!lay->line) return failed();
    }
    // Rescaling applies only to value bands delivered the right way up.
    if (autoscale && !lay->colourMode && !lay->reverse && Rescale(lay, start, bandStarted) != 0) return failed();
  }
  // A brightness adjustment applies only to colour lines, and only when the transform's brightness
  // is nonzero.
  lay->brightness = dGetCurBright_ITR(lay->itr) != 0.0 && lay->colourMode == 1 ? 1 : 0;
  // Reorder runs after a cache hit too only if reverse was set, which happens only when the band
  // was started here.
  if (lay->reverse && Reorder(lay, bandStarted) != 0) return failed();
  return 0;
}

int16_t sNextLine_LAY(LAY *lay, uint32_t *out) {
  TRACE_FRAME();
  Assert_SYS(lay != nullptr && lay->tag == kTag_LAY && lay->rendering);
  const int64_t words = Blocks(lay->width) * 8;
  if (lay->cache) {
    // While filling, colour lines go straight into the cache. Value lines are indexed there
    // through currentItr, which may be the rescaled copy.
    if (lay->cacheFilling) {
      if (lay->colourMode) {
        auto *line = reinterpret_cast<uint32_t *>(lay->cacheCursor);
        if (sNextLine_BAND(lay->bands[0], line) != 0) return 1;
        ClearDummies(line, words);
      } else {
        if (sNextLine_BAND(lay->bands[0], lay->line) != 0) return 1;
        if (sLongValuetoIndex_ITR(lay->currentItr, reinterpret_cast<const int32_t *>(lay->line), lay->cacheCursor,
                                  lay->width) != 0)
          return 1;
      }
    }
    // A null output is possible only with a cache, and Reorder uses it to fill one.
    if (out) {
      if (lay->colourMode)
        std::memcpy(out, lay->cacheCursor, static_cast<size_t>(lay->lineSize));
      else if (sIndextoColor_ITR(lay->currentItr, lay->cacheCursor, out, lay->width) != 0)
        return 1;
    }
    // A reversed fill moves the cursor back one line each call.
    lay->cacheCursor += lay->reverse ? -int64_t{lay->lineSize} : int64_t{lay->lineSize};
  } else {
    // Without a cache every line must go somewhere.
    Assert_SYS(out != nullptr);
    if (lay->colourMode) {
      if (lay->extracting) {
        ProgUpdateL_AP(lay->ap, kLineDrawTrace, lay->delivered, lay->height);
        if (Stopped(lay, "sNextLine_LAY")) return 1;
        if (lay->extraction->lRead(out, lay->lineSize) == -1) return 1;
      } else if (sNextLine_BAND(lay->bands[0], out) != 0) {
        return 1;
      }
      ClearDummies(out, words);
    } else {
      // Extraction happens only in colour mode, because only colour bands set reverse.
      Assert_SYS(!lay->extracting);
      if (sNextLine_BAND(lay->bands[0], lay->line) != 0) return 1;
      if (sLongColor_ITR(lay->currentItr, out, reinterpret_cast<const int32_t *>(lay->line), lay->width) != 0)
        return 1;
    }
  }
  // Lines filled without an output count as well, which Reorder undoes by resetting delivered.
  ++lay->delivered;
  if (out) {
    if (lay->brightness) AdjustBright_ITR(lay->currentItr, out, lay->width);
    // Padding words past the width are zeroed: width 10 clears out[10] through out[15].
    for (int64_t i = lay->width; i < words; ++i) out[i] = 0;
  }
  return 0;
}

void EndRendering_LAY(LAY *lay) {
  TRACE_FRAME();
  Assert_SYS(lay != nullptr && lay->tag == kTag_LAY && lay->rendering);
  // The band is still open only when there is no cache or the cache is filling. Extraction has
  // already ended it, so only the progress is closed.
  if (!lay->cache || lay->cacheFilling) {
    if (lay->extracting)
      ProgUpdate_AP(lay->ap, kLineDrawTrace, 100);
    else
      EndRendering_BAND(lay->bands[0]);
    FreeBlock(lay, lay->line);
    lay->line = nullptr;
  }
  if (lay->renderItr) Destr_ITR(lay->renderItr);
  lay->renderItr = nullptr;
  lay->currentItr = lay->itr;
  // A cache that missed lines of this rendering is not kept.
  if (lay->cacheFilling && lay->delivered < lay->height) DropCache(lay);
  lay->cacheFilling = 0;
  // The band's cache time is kept for the reuse test at the next start.
  if (lay->cache) lay->cacheTime = dCacheTime_BAND(lay->bands[0]);
  lay->rendering = 0;
}
