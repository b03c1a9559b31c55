// A band's connection to its grid, the change test on the grid's files,
// the band's entry in the application's file cache, and the reading of one
// row window as longs (from the cache entry, or from the image when there
// is none).
//
// The cache entry: a 36-byte header {base, multiplier (doubles), stored
// type, scaled flag, single-precision flag, columns, rows (int32)}, an
// index of {offset, length} int32 pairs per row, then one compressed
// section per row holding the row's values in the stored type, all
// little-endian.  An entry is checked whole when it is opened; one that
// does not agree with the grid or with itself is deleted and made again.
//
// A checked entry is mapped read-only (header, index and the sections the
// index names, no more) and its rows are decoded straight out of the view:
// no read call and no copy of the file's bytes into a buffer.  The view's
// pages are read in once, when it is made; the view and the index stay
// with the band from one rendering to the next; each opening takes them
// again only while the entry's file is the same file, of the same length
// and write time, with the same header and index in the view, and drops
// them otherwise, so that a changed, damaged or remade entry is checked
// whole as before.  Nothing here cuts an entry's file shorter in place (the
// cache makes every entry on a new file and removes old ones, which leaves
// a view whole); a file cut shorter by another program between an opening's
// check and a row's read would fault in the view.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "band/band.h"
#include "band/band_local.h"
#include "bf/bf.h"
#include "cache/cache.h"
#include "dat/dat.h"
#include "gs/comp/zipgs.h"
#include "gs/gs.h"
#include "img/baseimg.h"
#include "img/img.h"
#include "ipj/ipj.h"
#include "mp/mp.h"
#include "pj/clippj.h"
#include "pjimg/pjimg.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"
#include "vv/vv_bf.h"

namespace {

constexpr int32_t kCacheHeaderBytes = 36;
constexpr double kStoredLow = -134217728.0;
constexpr double kStoredSpan = 268435456.0;

// Little-endian fields of the cache header.
void PutInt(unsigned char *at, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}
void PutDouble(unsigned char *at, double value) {
  uint64_t v;
  std::memcpy(&v, &value, 8);
  for (int i = 0; i < 8; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}
int32_t GetInt(const unsigned char *at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(at[i]) << (8 * i);
  return static_cast<int32_t>(v);
}
double GetDouble(const unsigned char *at) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(at[i]) << (8 * i);
  double d;
  std::memcpy(&d, &v, 8);
  return d;
}

void Refuse(BAND *band, int16_t number, const char *name) {
  RegistErr_AP(band->ap, number, "sConnectDataBAND");
  SetParmS_AP(band->ap, "%1", name);
}

// Modification time of a file in decimal hours; 0 when it has none.
double FileTime(const char *name) {
  if (name[0] == '\0') return 0.0;
  const double t = GetFileTime_SYS(name);
  return t == GS_R8DM ? 0.0 : t;
}

// trunc(value) as a count of cells, or -1 when it is no count a grid can
// have.
int32_t CellCount(double value) {
  if (!(value >= 1.0) || value >= 2147483647.0) return -1;
  return static_cast<int32_t>(value);
}

void CloseConnection(BAND *band) {
  if (band->image) Destr_IMG(band->image);
  band->image = nullptr;
  if (band->driver && band->xgd) sCloseInterface_DAT(band->driver, band->xgd);
  band->xgd = nullptr;
  if (band->driver) Destr_DAT(band->driver);
  band->driver = nullptr;
  if (band->rowVector) Destr_VV(band->rowVector);
  band->rowVector = nullptr;
}

// The geometry of a plug-in grid: its own, or its bounding rectangle in
// the re-projection target at the projected cell size.
int16_t PluginGeometry(BAND *band, const XGD_INFO &info, const IMG_INFO &location) {
  if (!band->pluginReproject) {
    band->columns = info.nx;
    band->rows = info.ny;
    band->cellX = location.dx;
    band->cellY = location.dy;
    band->originX = location.x0;
    band->originY = location.y0;
    band->rotation = location.rotation;
    return 0;
  }
  PJ *pj = hCreatFromIPJ_PJ(band->ap, band->imageIpj, band->reprojTarget);
  if (!pj) return 1;
  double x0 = location.x0, y0 = location.y0;
  double x1 = location.x0 + info.nx * location.dx, y1 = location.y0 + info.ny * location.dy;
  double r = std::min(location.dx, location.dy);
  const int16_t status = sProjBoundingRectRes_PJ(pj, &x0, &y0, &x1, &y1, &r, 1.0e32, 1);
  Destr_PJ(pj);
  if (status != 0) return 1;
  const int32_t columns = r > 0.0 ? CellCount((x1 - x0) / r + 1.0) : -1;
  const int32_t rows = r > 0.0 ? CellCount((y1 - y0) / r + 1.0) : -1;
  if (columns < 1 || rows < 1) {
    Refuse(band, 25305, band->gridName);
    return 1;
  }
  band->cellX = band->cellY = r;
  band->originX = x0;
  band->originY = y0;
  band->rotation = 0.0;
  band->columns = columns;
  band->rows = rows;
  return 0;
}

// Step 5 of the connection: 1 for a plug-in grid now connected, 0 for an
// ordinary grid, -1 on failure.
int32_t ConnectPlugin(BAND *band, const char *local) {
  XGD *xgd = band->xgd;
  if (!xgd->bHasParm(xgd, "PLUG_IN_SUPPORT")) return 0;
  if (band->imageIpj) Destr_IPJ(band->imageIpj);
  band->imageIpj = hCreat_IPJ(band->ap);
  if (!band->imageIpj || sGetIPJ_IMG(band->image, band->imageIpj) != 0) return -1;
  if (band->target && !fCompare_IPJ(band->target, band->imageIpj, 0) && !band->reprojTarget) {
    band->reprojTarget = hCreat_IPJ(band->ap);
    if (!band->reprojTarget || sCopy_IPJ(band->reprojTarget, band->target) != 0) {
      if (band->reprojTarget) Destr_IPJ(band->reprojTarget);
      band->reprojTarget = nullptr;
      return -1;
    }
    band->pluginReproject = 1;
  }
  // The table is handed over as a pointer-sized value.
  void *table = nullptr;
  if (xgd->sGetParm(xgd, "PLUG_IN_SUPPORT_FUNC", &table, kObjectParmSize_DAT) != 0 || !table) return 0;
  band->pluginTable = static_cast<PLUGIN_BAND *>(table);
  band->plugin = 1;
  band->renderModeKnown = 1;
  band->renderMode = 2;
  XGD_INFO info{};
  xgd->sGetInfo(xgd, &info);
  if (info.nx < 1 || info.ny < 1) info = {lNX_IMG(band->image), lNY_IMG(band->image), 1, 0};
  IMG_INFO location{};
  if (sGetInfo_IMG(band->image, &location) != 0) return -1;
  if (PluginGeometry(band, info, location) != 0) return -1;
  band->base = 0.0;
  band->multiplier = 1.0;
  double scratch[4] = {0, 0, 0, 0};
  int32_t rowOrder = 0, swap = 0;
  PLUGIN_BAND *ops = band->pluginTable;
  if (ops->sQuery(ops, scratch, 0, 0, nullptr, &rowOrder, &swap) != 0) {
    Refuse(band, 25307, local);
    return -1;
  }
  band->inverted = rowOrder == 1 ? 1 : 0;
  band->swapRedBlue = swap != 0 ? 1 : 0;
  const double own[5] = {location.dx, location.dy, location.x0, location.y0, location.rotation};
  ops->sSetParm(ops, "SET_INTERNAL_LOCATION", own);
  return 1;
}


int16_t Connect(BAND *band) {
  AP *ap = band->ap;
  char located[kNameSize_BAND], local[kNameSize_BAND];
  LocateFile_SYS(band->gridName, located, kNameSize_BAND);
  GetAbsoluteName_GS(located, local, kNameSize_BAND);
  band->driver = hCreatXGD_DAT(ap, local, 0);
  if (!band->driver) return 1;
  band->xgd = static_cast<XGD *>(hOpenInterface_DAT(band->driver, "XGD", ""));
  if (!band->xgd) return 1;
  XGD_INFO info{};
  if (band->xgd->sGetInfo(band->xgd, &info) != 0) return 1;
  if (info.nx < 1 || info.ny < 1) {
    Refuse(band, 25305, local);
    return 1;
  }
  if (band->renderMode == 2) {
    band->image = hCreatIMG(ap, kDouble_GS, 1, info.nx, info.ny, band->xgd, 0, 0);
    band->rowVector = band->image ? hCreat_VV(ap, kDouble_GS, 0) : nullptr;
    if (!band->rowVector) return 1;
    band->base = 0.0;
    band->multiplier = 1.0;
    band->storedType = kLong_GS;
    band->scaled = 0;
    band->single = 0;
  } else {
    // Text grids have no values to render.
    if (info.type < 0 || info.type > kUXLong_GS) {
      Refuse(band, 25307, local);
      return 1;
    }
    band->image = hCreatIMG(ap, info.type, 1, info.nx, info.ny, band->xgd, 0, 0);
    // Scaled values are transformed in double precision: a Float vector
    // would round (value - base) x multiplier to 24 bits before it becomes
    // a long.
    band->rowVector = band->image ? hCreat_VV(ap, info.type < kFloat_GS ? info.type : kDouble_GS, 0) : nullptr;
    if (!band->rowVector) return 1;
    if (info.type < kFloat_GS) {
      if (sGetScale_IMG(band->image, &band->base, &band->multiplier) != 0) return 1;
      band->storedType = info.type;
      band->scaled = 0;
      band->single = 0;
    } else {
      double minimum = 0.0, maximum = 0.0;
      if (sRange_IMG(band->image, &minimum, &maximum) != 0) return 1;
      BaseMultRange_GS(minimum, maximum, kStoredLow, kStoredSpan, &band->base, &band->multiplier);
      band->storedType = kLong_GS;
      band->scaled = 1;
      band->single = info.type == kFloat_GS ? 1 : 0;
    }
  }
  const int32_t plugin = ConnectPlugin(band, local);
  if (plugin < 0) return 1;
  if (plugin > 0) {
    band->connected = 1;
    return 0;
  }
  if (band->target) {
    // The image seen through the target, with cells chosen by the
    // projected image.
    if (sInherit_PJIMG(band->image, band->target, GS_R8DM, GS_R8DM) != 0) return 1;
    strcpy_GS(band->gridName, local, kNameSize_BAND);
    char crc[8];
    const auto value = static_cast<int32_t>(ulGetCRC_IPJ(band->target));
    sFormatStr_GS(crc, 7, &value, kLong_GS, 0, 0);
    std::string entry = std::string(local) + "(_IPJ_" + crc + ")";
    strcpy_GS(band->cacheName, entry.c_str(), kNameSize_BAND);
    char xml[kNameSize_BAND];
    GenAssociatedIMG(ap, local, band->infoName, kNameSize_BAND, xml, kNameSize_BAND, 1);
  }
  IMG_INFO location{};
  if (sGetInfo_IMG(band->image, &location) != 0) return 1;
  band->columns = lNX_IMG(band->image);
  band->rows = lNY_IMG(band->image);
  band->cellX = location.dx;
  band->cellY = location.dy;
  band->originX = location.x0;
  band->originY = location.y0;
  band->rotation = location.rotation;
  const int16_t render = sQueryRender_IMG(band->image);
  // The render mode comes from the grid's own parameters: a value no mode
  // has is refused rather than trusted.
  if (render < 0 || render > 2) {
    Refuse(band, 25307, local);
    return 1;
  }
  band->renderMode = render;
  band->renderModeKnown = 1;
  band->connected = 1;
  return 0;
}

}  // namespace

int16_t sConnectDataBAND(BAND *band) {
  TRACE_FRAME();
  AssertBAND(band);
  if (band->connected) return 0;
  if (Connect(band) == 0) return 0;
  CloseConnection(band);
  return 1;
}

void DisconnectDataBAND(BAND *band) {
  TRACE_FRAME();
  AssertBAND(band);
  if (!band->connected) return;
  CloseConnection(band);
  band->connected = 0;
}

double dCacheTime_BAND(BAND *band) {
  TRACE_FRAME();
  AssertBAND(band);
  return FileTime(band->gridName) + FileTime(band->infoName);
}

int16_t sVerifyCacheBAND(BAND *band) {
  TRACE_FRAME();
  AssertBAND(band);
  const double sum = dCacheTime_BAND(band);
  if (sum == band->recordedTime) return 0;
  // The grid changed: its entry is made again, on a new file (a view in
  // use by a rendering stays until the rendering ends).
  if (!band->cacheFile) DropViewBAND(band);
  const int16_t wasConnected = band->connected;
  // A connection kept open (a rendering reading the image) is renewed.
  DisconnectDataBAND(band);
  if (sConnectDataBAND(band) != 0) return 1;
  band->recordedTime = sum;
  if (!wasConnected) DisconnectDataBAND(band);
  return 0;
}

int32_t lCacheLevelBAND(int32_t freeKB, int64_t rawKB, int32_t *estimateKB) {
  const int64_t third = std::max<int64_t>(rawKB / 3, 1);
  if (third <= freeKB) {
    *estimateKB = static_cast<int32_t>(third);
    return 1;
  }
  const auto part = std::max<int64_t>(static_cast<int64_t>(static_cast<double>(rawKB) * 0.15), 1);
  if (part > freeKB) return 0;
  *estimateKB = static_cast<int32_t>(part);
  return 2;
}

int16_t sMakeCacheBAND(BAND *band) {
  TRACE_FRAME();
  AssertBAND(band);
  Assert_SYS(band->connected && band->cacheFile == nullptr);
  DropViewBAND(band);
  if (!band->cache) return 1;
  // The file cache counts bytes; the estimate is made in kilobytes.
  const int32_t freeKB = lQuerySize_CACHE(band->cache) / 1024;
  const int64_t rawKB = int64_t{lElementSize_GS(band->storedType)} * band->rows * band->columns / 1024;
  int32_t estimate = 0;
  const int32_t level = lCacheLevelBAND(freeKB, rawKB, &estimate);
  if (level == 0) return 1;
  IBF *bf = hMake_CACHE(band->cache, band->cacheName, nullptr, band->gridName, int64_t{estimate} * 1024);
  if (!bf) return 1;
  int16_t status = sWriteCacheBAND(band, bf, level);
  if (status == 0) {
    bf->xSeek(int64_t{0}, 2);
    const int64_t bytes = bf->xTell();
    sUpdateSize_CACHE(band->cache, band->cacheName, (bytes + 1023) / 1024 * 1024);
    ProgUpdate_AP(band->ap, TraceFrame::lTop() - 1, 100);
  }
  if (status != 0) bf->SetCloseMode(1);
  bf->Destroy();
  return status;
}

int16_t sWriteCacheBAND(BAND *band, IBF *bf, int32_t level) {
  AssertBAND(band);
  Assert_SYS(band->connected && bf != nullptr);
  AP *ap = band->ap;
  const int64_t start = bf->xTell();
  const int64_t indexBytes = int64_t{band->rows} * 8;
  // The index holds 32-bit positions: an entry whose sections would begin
  // past them is not cached.
  if (start < 0 || start + kCacheHeaderBytes + indexBytes > INT32_MAX) return 1;
  auto *index = static_cast<unsigned char *>(pAllocBAND(band, indexBytes, 1));
  if (!index) return 1;
  std::memset(index, 0, static_cast<size_t>(indexBytes));
  unsigned char header[kCacheHeaderBytes];
  PutDouble(header, band->base);
  PutDouble(header + 8, band->multiplier);
  PutInt(header + 16, band->storedType);
  PutInt(header + 20, band->scaled);
  PutInt(header + 24, band->single);
  PutInt(header + 28, band->columns);
  PutInt(header + 32, band->rows);
  int16_t status = 0;
  if (bf->sInheritComp() != 0 || bf->sSetLevelComp(level) != 0) status = 1;
  if (status == 0 && (bf->sWrite(header, kCacheHeaderBytes) != 0 ||
                      bf->sWrite(index, static_cast<int32_t>(indexBytes)) != 0))
    status = 1;
  // Progress at the level of the caller's trace frame.
  const int32_t progress = TraceFrame::lTop() - 1;
  if (status == 0) ProgName_AP(ap, progress, "Caching grid...", 1);
  for (int32_t row = 0; status == 0 && row < band->rows; ++row) {
    if (bCheckStop_AP(ap, progress)) {
      status = 1;
      break;
    }
    ProgUpdateL_AP(ap, progress, row, band->rows);
    if (sReadY_IMG(band->image, row, 0, band->columns, band->rowVector) != 0 ||
        (band->scaled && sTrans_VV(band->rowVector, -band->base, band->multiplier) != 0)) {
      status = 1;
      break;
    }
    const int64_t at = bf->xTell();
    if (bf->sStartWriteComp() != 0) {
      status = 1;
      break;
    }
    const int16_t written = WtBF_VV(band->rowVector, bf, band->storedType);
    const int16_t ended = bf->sEndComp();
    status = written != 0 ? written : ended;
    const int64_t end = bf->xTell();
    // A section that ends past the 32-bit positions stops the caching.
    if (status == 0 && (at < 0 || end > INT32_MAX)) status = 1;
    if (status != 0) break;
    PutInt(index + int64_t{row} * 8, static_cast<int32_t>(at));
    PutInt(index + int64_t{row} * 8 + 4, static_cast<int32_t>(end - at));
  }
  if (status == 0 && (bf->xSeek(start, 0) != start || bf->sWrite(header, kCacheHeaderBytes) != 0 ||
                      bf->sWrite(index, static_cast<int32_t>(indexBytes)) != 0))
    status = 1;
  Free_MP(band->pool, index);
  return status;
}

namespace {

// A cache header that agrees with the band: the stored type 0 to 3, flags
// 0 or 1, the band's columns and rows.
bool HeaderAgrees(const BAND *band, const unsigned char *header) {
  const int32_t type = GetInt(header + 16), scaled = GetInt(header + 20), single = GetInt(header + 24);
  return type >= 0 && type <= 3 && (scaled == 0 || scaled == 1) && (single == 0 || single == 1) &&
         GetInt(header + 28) == band->columns && GetInt(header + 32) == band->rows;
}

// The band's scale and types become an agreeing header's.
void TakeHeader(BAND *band, const unsigned char *header) {
  band->base = GetDouble(header);
  band->multiplier = GetDouble(header + 8);
  band->storedType = static_cast<int16_t>(GetInt(header + 16));
  band->scaled = static_cast<int16_t>(GetInt(header + 20));
  band->single = static_cast<int16_t>(GetInt(header + 24));
}

// Checks an opened entry whole: header against the band, every index
// entry inside the file and after the index.  0 when sound, and then the
// band's scale and types are the entry's, the index is loaded and header
// holds the entry's header.
int16_t LoadEntry(BAND *band, IBF *bf, unsigned char header[kCacheHeaderBytes]) {
  if (bf->sInheritComp() != 0) return 1;
  if (bf->xSeek(int64_t{0}, 0) != 0 || bf->sRead(header, kCacheHeaderBytes) != 0) return 1;
  if (!HeaderAgrees(band, header)) return 1;
  const int64_t indexBytes = int64_t{band->rows} * 8;
  bf->xSeek(int64_t{0}, 2);
  const int64_t size = bf->xTell();
  if (bf->xSeek(int64_t{kCacheHeaderBytes}, 0) != kCacheHeaderBytes) return 1;
  // Sections lie after the index at 32-bit positions: an index that ends
  // past them leaves no room for any.
  if (size < kCacheHeaderBytes + indexBytes || kCacheHeaderBytes + indexBytes > INT32_MAX) return 1;
  auto *index = static_cast<int32_t *>(pAllocBAND(band, band->rows, 8));
  if (!index) return 1;
  if (bf->sRead(index, static_cast<int32_t>(indexBytes)) != 0) {
    Free_MP(band->pool, index);
    return 1;
  }
  const auto *bytes = reinterpret_cast<const unsigned char *>(index);
  for (int32_t row = 0; row < band->rows; ++row) {
    const int32_t at = GetInt(bytes + int64_t{row} * 8), length = GetInt(bytes + int64_t{row} * 8 + 4);
    if (at < kCacheHeaderBytes + indexBytes || length < 1 || int64_t{at} + length > size) {
      Free_MP(band->pool, index);
      return 1;
    }
    index[2 * int64_t{row}] = at;
    index[2 * int64_t{row} + 1] = length;
  }
  TakeHeader(band, header);
  band->rowIndex = index;
  band->indexRows = band->rows;
  return 0;
}

// The view shows the loaded index (which it holds whole: it was mapped
// with at least the index's bytes).
bool ViewShowsIndex(const BAND *band) {
  const unsigned char *index = band->view.bytes + kCacheHeaderBytes;
  for (int64_t i = 0; i < 2 * int64_t{band->indexRows}; ++i)
    if (GetInt(index + 4 * i) != band->rowIndex[i]) return false;
  return true;
}

// Maps the checked entry behind bf: the header, the index and the sections
// it names (nothing past them, so that the view never reaches beyond what
// was checked to exist), when the view shows what was read through bf.
// Without a view the rows are read through bf.
void MapEntry(BAND *band, IBF *bf, const unsigned char *header) {
  int64_t end = kCacheHeaderBytes + int64_t{band->rows} * 8;
  for (int32_t row = 0; row < band->rows; ++row)
    end = std::max(end, int64_t{band->rowIndex[2 * int64_t{row}]} + band->rowIndex[2 * int64_t{row} + 1]);
  if (port::MapFileView(bf->pcName(), end, &band->view) &&
      (std::memcmp(band->view.bytes, header, kCacheHeaderBytes) != 0 || !ViewShowsIndex(band)))
    port::UnmapFileView(&band->view);
}

// The view kept from an earlier opening still shows the entry bf opened:
// the same file, unchanged, with a header that agrees with the band and
// the index loaded before; the header then becomes the band's again, as an
// opening through bf takes it.
bool ViewStillHolds(BAND *band, IBF *bf) {
  port::FileIdentity now{};
  if (!port::FileIdentityOf(bf->pcName(), &now) || !(now == band->view.identity)) return false;
  const unsigned char *header = band->view.bytes;
  if (band->rows != band->indexRows || !HeaderAgrees(band, header) || !ViewShowsIndex(band)) return false;
  TakeHeader(band, header);
  return true;
}

// Closes an entry so that its file is deleted; the cache drops it.
void DropEntry(BAND *band) {
  band->cacheFile->SetCloseMode(1);
  band->cacheFile->Destroy();
  band->cacheFile = nullptr;
  band->packedHeld = 0;
  DropViewBAND(band);
}

}  // namespace

void DropViewBAND(BAND *band) {
  port::UnmapFileView(&band->view);
  if (band->rowIndex) Free_MP(band->pool, band->rowIndex);
  band->rowIndex = nullptr;
  band->indexRows = 0;
}

int16_t sUseCacheEntryBAND(BAND *band, IBF *bf) {
  AssertBAND(band);
  Assert_SYS(bf != nullptr && band->cacheFile == nullptr);
  band->cacheFile = bf;
  band->packedHeld = 0;
  band->lastCachedRow = -2;
  const int16_t errors = sNumErrors_AP(band->ap);
  if (band->view.bytes && !ViewStillHolds(band, bf)) DropViewBAND(band);
  unsigned char header[kCacheHeaderBytes];
  if (band->view.bytes || LoadEntry(band, bf, header) == 0) {
    band->rawRow = pAllocBAND(band, band->columns, lElementSize_GS(band->storedType));
    if (band->rawRow) {
      if (!band->view.bytes) MapEntry(band, bf, header);
      return 0;
    }
  }
  // Damage is no error of the caller's: the entry is only made again.
  sClearErrTo_AP(band->ap, errors);
  DropEntry(band);
  return 1;
}

int16_t sOpenCacheBAND(BAND *band) {
  if (sVerifyCacheBAND(band) != 0) return 1;
  // A damaged or disagreeing entry is made again once; after that the
  // rows come from the image.
  for (int attempt = 0; attempt < 2; ++attempt) {
    IBF *bf = band->cacheName[0] && band->cache ? ipOpen_CACHE(band->cache, band->cacheName) : nullptr;
    if (!bf) {
      if (sConnectDataBAND(band) != 0) return 1;
      if (band->cacheName[0] && band->cache) {
        const int16_t errors = sNumErrors_AP(band->ap);
        sMakeCacheBAND(band);
        sClearErrTo_AP(band->ap, errors);
        bf = ipOpen_CACHE(band->cache, band->cacheName);
      }
      if (!bf) return 0;
    }
    if (sUseCacheEntryBAND(band, bf) == 0) return 0;
  }
  return sConnectDataBAND(band);
}

namespace {

template <typename T>
void Widen(const void *raw, int32_t first, int32_t count, T dummy, int32_t *out) {
  const T *values = static_cast<const T *>(raw) + first;
  for (int32_t i = 0; i < count; ++i) out[i] = values[i] == dummy ? kDummy_BAND : static_cast<int32_t>(values[i]);
}

// One row's section from the cache entry decoded into dst, which holds the
// row's values in the stored type; 1 when the section does not decode to
// exactly one row.  A mapped entry's sections are decoded where the view
// shows them.  Otherwise sections are read whole into a buffer kept for the
// rendering and decoded at one go: no copy through the byte file's
// compression layer and no allocation per row once the buffer has grown.
// Rows read in order (as interpolation reads them) take the sections that
// follow in the file with them, up to kReadAheadBytes in one read: a read
// of the file costs far more than the bytes it copies.
constexpr int32_t kReadAheadBytes = 256 * 1024;

int16_t ReadCachedRow(BAND *band, int32_t row, void *dst) {
  IBF *bf = band->cacheFile;
  const int32_t *index = band->rowIndex;
  const int32_t at = index[2 * int64_t{row}], length = index[2 * int64_t{row} + 1];
  const int64_t bytes = int64_t{band->columns} * lElementSize_GS(band->storedType);
  if (bytes > INT32_MAX) return 1;
  if (band->view.bytes)
    return sDeCompWhole_GS(band->ap, band->view.bytes + at, length, static_cast<unsigned char *>(dst),
                           static_cast<int32_t>(bytes));
  const bool held = at >= band->packedFrom && int64_t{at} + length <= band->packedFrom + band->packedHeld;
  const bool inOrder = row == band->lastCachedRow + 1;
  band->lastCachedRow = row;
  if (!held) {
    band->packedHeld = 0;
    int64_t span = length;
    for (int32_t next = row + 1; inOrder && next < band->rows; ++next) {
      const int32_t nextAt = index[2 * int64_t{next}], nextLength = index[2 * int64_t{next} + 1];
      if (nextAt != at + span || span + nextLength > kReadAheadBytes) break;
      span += nextLength;
    }
    if (span > band->packedBytes) {
      if (band->packedRow) Free_MP(band->pool, band->packedRow);
      band->packedBytes = 0;
      band->packedRow = pAllocBAND(band, span, 1);
      if (!band->packedRow) return 1;
      band->packedBytes = static_cast<int32_t>(span);
    }
    if (bf->xSeek(int64_t{at}, 0) != at || bf->sRead(band->packedRow, static_cast<int32_t>(span)) != 0) return 1;
    band->packedFrom = at;
    band->packedHeld = static_cast<int32_t>(span);
  }
  const auto *section = static_cast<const unsigned char *>(band->packedRow) + (at - band->packedFrom);
  return sDeCompWhole_GS(band->ap, section, length, static_cast<unsigned char *>(dst), static_cast<int32_t>(bytes));
}

}  // namespace

int16_t sReadDataBAND(BAND *band, int32_t row, int32_t firstColumn, int32_t count, int32_t *out) {
  AssertBAND(band);
  Assert_SYS(count >= 0 && out != nullptr);
  if (row < 0 || row >= band->rows) {
    for (int32_t i = 0; i < count; ++i) out[i] = kDummy_BAND;
    return 0;
  }
  // Leading and trailing columns outside the grid are missing.
  const int64_t end = int64_t{firstColumn} + count;
  const int64_t from = std::max<int64_t>(firstColumn, 0);
  const int64_t to = std::min<int64_t>(end, band->columns);
  const int32_t lead = static_cast<int32_t>(std::min<int64_t>(from - firstColumn, count));
  for (int32_t i = 0; i < lead; ++i) out[i] = kDummy_BAND;
  for (int64_t i = std::max<int64_t>(to, from) - firstColumn; i < count; ++i) out[i] = kDummy_BAND;
  if (to <= from) return 0;
  const auto first = static_cast<int32_t>(from), n = static_cast<int32_t>(to - from);
  int32_t *window = out + lead;
  if (band->cacheFile) {
    const int16_t errors = sNumErrors_AP(band->ap);
    // A whole row of longs is decoded where it is wanted.
    const bool whole = band->storedType == kLong_GS && first == 0 && n == band->columns;
    if (ReadCachedRow(band, row, whole ? static_cast<void *>(window) : band->rawRow) == 0) {
      switch (band->storedType) {
        case kLong_GS:
          if (!whole)
            std::memcpy(window, static_cast<const int32_t *>(band->rawRow) + first, sizeof(int32_t) * size_t(n));
          break;
        case kChar_GS:
          Widen<int8_t>(band->rawRow, first, n, int8_t{-127}, window);
          break;
        case kShort_GS:
          Widen<int16_t>(band->rawRow, first, n, int16_t{-32767}, window);
          break;
        case kUShort_GS:
          Widen<uint16_t>(band->rawRow, first, n, uint16_t{65535}, window);
          break;
        default:
          Assert_SYS(false);
      }
      return 0;
    }
    // A section that does not decode: the entry is deleted, to be made
    // again by the next rendering, and the rows come from the image.
    sClearErrTo_AP(band->ap, errors);
    DropEntry(band);
    if (sConnectDataBAND(band) != 0) return 1;
  }
  if (sReadY_IMG(band->image, row, first, n, band->rowVector) != 0) return 1;
  if (band->scaled && sTrans_VV(band->rowVector, -band->base, band->multiplier) != 0) return 1;
  return Getr_VV(band->rowVector, 0, n, window, kLong_GS) != 0 ? 1 : 0;
}
