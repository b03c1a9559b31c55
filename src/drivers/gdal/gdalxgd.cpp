// The GDAL grid drivers: opening and creating grids, information,
// location, scaling and line transfers.
#include "drivers/gdal/gdalxgd.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <gdal_priv.h>
#include <libdeflate.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "ap/ap.h"
#include "drivers/gdal/gdalxgd_local.h"
#include "gs/gs.h"
#include "sys/sys.h"
#include "trace.h"
#include "vv/vv.h"

namespace gdalxgd {

int16_t RefuseGrid(Grid *grid, const char *why) {
  RegistErr_AP(grid->ap, 24712, "gdalxgd");
  SetParmS_AP(grid->ap, "%1", grid->file.c_str());
  SetParmS_AP(grid->ap, "%2", why);
  return 1;
}

// GDAL keeps the last error of each thread whatever handler runs; the
// process-wide handler is the quiet one (Once), so nothing reaches stderr.
ErrorTrap::ErrorTrap(Grid *grid) : grid_(grid) { CPLErrorReset(); }

bool ErrorTrap::PushGdalError() {
  if (CPLGetLastErrorType() < CE_Failure) return false;
  RegistErr_AP(grid_->ap, 24711, "gdalxgd");
  SetParmS_AP(grid_->ap, "%1", grid_->file.c_str());
  SetParmS_AP(grid_->ap, "%2", CPLGetLastErrorMsg());
  CPLErrorReset();
  return true;
}

// Image element (i, j) lies at (x0 + i a + j b, y0 + i c + j d) with
// a = dx cos r, b = -dy sin r, c = dx sin r, d = dy cos r.  The
// geotransform names the corner of file element (0, 0) and the steps along
// file columns and rows.
void GeoTransformOf(const IMG_INFO &l, int32_t ny, bool flip, double *gt) {
  const double r = l.rotation * M_PI / 180.0;
  const double a = l.dx * std::cos(r), b = -l.dy * std::sin(r);
  const double c = l.dx * std::sin(r), d = l.dy * std::cos(r);
  // File row k is image row ny - 1 - k when flipped.
  const double rb = flip ? -b : b, rd = flip ? -d : d;
  const double xc = l.x0 + (flip ? (ny - 1) * b : 0.0), yc = l.y0 + (flip ? (ny - 1) * d : 0.0);
  gt[1] = a;
  gt[2] = rb;
  gt[4] = c;
  gt[5] = rd;
  gt[0] = xc - 0.5 * a - 0.5 * rb;
  gt[3] = yc - 0.5 * c - 0.5 * rd;
}

bool LocationOf(const double *gt, int32_t ny, IMG_INFO *l, bool *flip) {
  const double a = gt[1], c = gt[4];
  const double dx = std::hypot(a, c);
  if (!(dx > 0) || !std::isfinite(dx)) return false;
  const double r = std::atan2(c, a);
  // Rows run against y in a north-up file: image rows are its rows flipped.
  double b = -gt[2], d = -gt[5];
  double dy = d * std::cos(r) - b * std::sin(r);
  *flip = true;
  if (dy < 0) {
    b = gt[2];
    d = gt[5];
    dy = -dy;
    *flip = false;
  }
  if (!(dy > 0) || !std::isfinite(dy)) return false;
  // What is left over after rotation and scale is shear.
  const double scale = std::max(std::fabs(dx), std::fabs(dy));
  if (std::fabs(b + dy * std::sin(r)) > 1e-9 * scale || std::fabs(d - dy * std::cos(r)) > 1e-9 * scale) return false;
  const double xc = gt[0] + 0.5 * gt[1] + 0.5 * gt[2], yc = gt[3] + 0.5 * gt[4] + 0.5 * gt[5];
  l->dx = dx;
  l->dy = dy;
  l->rotation = r * 180.0 / M_PI;
  l->x0 = *flip ? xc - (ny - 1) * b : xc;
  l->y0 = *flip ? yc - (ny - 1) * d : yc;
  return true;
}

int16_t WiderType(int16_t type) {
  switch (type) {
    case kChar_GS:
    case kUChar_GS: return kShort_GS;
    case kUShort_GS:
    case kShort_GS: return kLong_GS;
    case kLong_GS:
    case kULong_GS: return kXLong_GS;
    default: return type;
  }
}

namespace {

constexpr int kBlock = 256;

// GDAL's stored types for the platform's element types (Char as a signed
// byte: GDAL 3.6 has no 8-bit signed type).
GDALDataType GdalTypeOf(int16_t type) {
  static const GDALDataType kTypes[10] = {GDT_Byte,    GDT_UInt16, GDT_Int16, GDT_Int32, GDT_Float32,
                                         GDT_Float64, GDT_Byte,   GDT_UInt32, GDT_Int64, GDT_UInt64};
  return type >= 0 && type <= 9 ? kTypes[type] : GDT_Unknown;
}

int16_t TypeOfBand(GDALRasterBandH band) {
  switch (GDALGetRasterDataType(band)) {
    case GDT_Byte: {
      const char *pixel = GDALGetMetadataItem(band, "PIXELTYPE", "IMAGE_STRUCTURE");
      return pixel && EQUAL(pixel, "SIGNEDBYTE") ? kChar_GS : kUChar_GS;
    }
    case GDT_UInt16: return kUShort_GS;
    case GDT_Int16: return kShort_GS;
    case GDT_Int32: return kLong_GS;
    case GDT_Float32: return kFloat_GS;
    case GDT_Float64: return kDouble_GS;
    case GDT_UInt32: return kULong_GS;
    case GDT_Int64: return kXLong_GS;
    case GDT_UInt64: return kUXLong_GS;
    default: return -1;  // complex and unknown types
  }
}

void Once() {
  static std::once_flag once;
  std::call_once(once, [] {
    GDALAllRegister();
    CPLSetErrorHandler(CPLQuietErrorHandler);
  });
}

// Drivers of plain files: a grid name never makes GDAL reach a server, a
// database or another file through a description (VRT, WMS ...).  The GRD
// driver leaves the text grids (ASCII, XYZ, Surfer text) to the fallback:
// GDAL 3.6 spends minutes in its error path on some truncated ASCII grids.
#define ZOV_BINARY_DRIVERS                                                                                      \
  "GTiff", "PNG", "JPEG", "GIF", "BMP", "ENVI", "HFA", "netCDF", "EHdr", "GSBG", "GS7BG", "ERS", "SAGA", "RST", \
      "BT", "ISIS3", "PCIDSK", "NITF", "KRO", "GRIB", "USGSDEM", "JP2OpenJPEG", "WEBP", "GTX"
const char *const kBinaryDrivers[] = {ZOV_BINARY_DRIVERS, nullptr};
const char *const kFileDrivers[] = {ZOV_BINARY_DRIVERS, "AAIGrid", "XYZ", "GSAG", nullptr};
#undef ZOV_BINARY_DRIVERS

// Names GDAL would read through a network or archive handler are refused;
// memory files stay allowed.
bool AllowedName(const std::string &file) {
  if (file.empty()) return false;
  if (file.compare(0, 4, "/vsi") == 0) return file.compare(0, 8, "/vsimem/") == 0;
  return true;
}

bool HasExtension(const std::string &file, std::initializer_list<const char *> extensions) {
  const size_t dot = file.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string ext = file.substr(dot + 1);
  for (const char *e : extensions)
    if (stricmp_SYS(ext.c_str(), e) == 0) return true;
  return false;
}

// The dummy of a type of at most 32 bits, as GDAL's NoData value.
double DummyValue(int16_t type) {
  switch (type) {
    case kChar_GS: return GS_S1DM;
    case kUShort_GS: return GS_U2DM;
    case kShort_GS: return GS_S2DM;
    case kLong_GS: return GS_S4DM;
    case kFloat_GS: return static_cast<double>(GS_R4DM);
    case kUChar_GS: return GS_U1DM;
    case kULong_GS: return GS_U4DM;
    default: return GS_R8DM;
  }
}

int16_t NewGrid(XGD *xgd) { return Of(xgd)->ds == nullptr; }
int16_t Writable(XGD *xgd) { return Of(xgd)->mode != 0; }

int16_t GetInfo(XGD *xgd, XGD_INFO *info) {
  Grid *grid = Of(xgd);
  if (!grid->ds) return RefuseGrid(grid, "the grid has not been created");
  *info = grid->info;
  return 0;
}

int16_t Start(XGD *xgd, int32_t) {
  Grid *grid = Of(xgd);
  grid->kx = 1;
  grid->x = grid->y = 0;
  return 0;
}

int16_t WriteLocation(Grid *grid) {
  double gt[6];
  GeoTransformOf(grid->location, grid->info.ny, grid->flip, gt);
  ErrorTrap trap(grid);
  GDALSetGeoTransform(grid->ds, gt);
  return trap.PushGdalError() ? 1 : 0;
}

int16_t GetLocation(XGD *xgd, IMG_INFO *location) {
  *location = Of(xgd)->location;
  return 0;
}

int16_t SetLocation(XGD *xgd, const IMG_INFO *location) {
  Grid *grid = Of(xgd);
  if (!grid->mode) return RefuseGrid(grid, "the grid is open for reading");
  if (!(location->dx > 0) || !(location->dy > 0) || !std::isfinite(location->x0) || !std::isfinite(location->y0) ||
      !std::isfinite(location->rotation))
    return RefuseGrid(grid, "the location has no positive cell size");
  grid->location = *location;
  grid->locationSet = true;
  return grid->ds ? WriteLocation(grid) : 0;
}

int16_t GetScaling(XGD *xgd, XGD_SCALE *scale) {
  *scale = Of(xgd)->scale;
  return 0;
}

int16_t WriteScaling(Grid *grid) {
  ErrorTrap trap(grid);
  GDALSetRasterOffset(grid->band, grid->scale.base);
  GDALSetRasterScale(grid->band, 1.0 / grid->scale.mult);
  return trap.PushGdalError() ? 1 : 0;
}

int16_t SetScaling(XGD *xgd, const XGD_SCALE *scale) {
  Grid *grid = Of(xgd);
  if (!grid->mode || grid->companionOnly) return RefuseGrid(grid, "the grid's values cannot be written");
  if (scale->mult == 0 || !std::isfinite(scale->mult) || !std::isfinite(scale->base))
    return RefuseGrid(grid, "the scaling has no finite non-zero multiplier");
  grid->scale = *scale;
  grid->scaleSet = true;
  return grid->ds ? WriteScaling(grid) : 0;
}

int16_t CanKX(XGD *, int16_t kx) { return kx == 1; }
int16_t CanType(XGD *, int16_t type) { return type >= 0 && type <= 9; }

// 3 or 4 when the dataset is a picture of Byte bands coloured red, green,
// blue (and alpha) in that order; else 0.
int ColourBands(GDALDatasetH ds) {
  static const GDALColorInterp kOrder[4] = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand};
  const int count = GDALGetRasterCount(ds);
  if (count != 3 && count != 4) return 0;
  for (int i = 0; i < count; ++i) {
    GDALRasterBandH band = GDALGetRasterBand(ds, i + 1);
    if (GDALGetRasterDataType(band) != GDT_Byte || GDALGetRasterColorInterpretation(band) != kOrder[i]) return 0;
  }
  return count;
}

// The dummy colour among a name's qualifiers, "DUMMY=red,green,blue" (read
// from the name itself: the option split takes its commas for
// separators).  0 when there is none, 1 with rgb set, -1 when it is not
// three whole numbers from 0 to 255.
int DummyColour(const std::string &name, unsigned char rgb[3]) {
  const size_t open = name.rfind('(');
  if (open == std::string::npos) return 0;
  size_t at = std::string::npos;
  for (size_t from = open + 1; (from = name.find("DUMMY=", from)) != std::string::npos; from += 6) {
    const char before = name[from - 1];
    if (before == '(' || before == ';' || before == ',') {
      at = from + 6;
      break;
    }
  }
  if (at == std::string::npos) return 0;
  for (int k = 0; k < 3; ++k) {
    int value = 0, digits = 0;
    while (at < name.size() && std::isdigit(static_cast<unsigned char>(name[at])) && digits < 4) {
      value = value * 10 + (name[at++] - '0');
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return -1;
    rgb[k] = static_cast<unsigned char>(value);
    const char next = at < name.size() ? name[at] : ')';
    if (k < 2 ? next != ',' : next != ';' && next != ')') return -1;
    ++at;
  }
  return 1;
}

// Whether an integer type of at most 32 bits holds the value.
bool Holds(int16_t type, double value) {
  static const double kLow[] = {-128, 0, -32768, -2147483648.0, 0, 0, 0, 0};
  static const double kHigh[] = {127, 65535, 32767, 2147483647.0, 0, 0, 255, 4294967295.0};
  if (type < 0 || type > 7 || type == kFloat_GS || type == kDouble_GS) return false;
  return value == std::floor(value) && value >= kLow[type] && value <= kHigh[type];
}

// The type the grid's values are handed out in: the file's own, unless a
// value the file holds as data could be that type's dummy, which would
// then reach the caller as missing.  That is ruled out by a NoData equal
// to the dummy (those elements are missing) or by exact statistics stored
// with the file whose range leaves the dummy out; otherwise the grid is
// handed out in the next wider type, whose dummy no value of the file
// equals, and the file's NoData becomes that type's dummy.
int16_t PresentedType(Grid *grid, int16_t stored) {
  const int16_t wider = WiderType(stored);
  if (wider == stored) return stored;
  const double dummy = DummyValue(stored);
  if (grid->hasNoData && grid->noData == dummy) return stored;
  double minimum = 0, maximum = 0;
  if (GDALGetRasterStatistics(grid->band, FALSE, FALSE, &minimum, &maximum, nullptr, nullptr) == CE_None &&
      (dummy < minimum || dummy > maximum))
    return stored;
  // A NoData the file's type cannot hold marks no element.
  if (grid->hasNoData && !Holds(stored, grid->noData)) grid->hasNoData = false;
  if (wider == kXLong_GS && grid->hasNoData) grid->noData64 = static_cast<int64_t>(grid->noData);
  return wider;
}

// Bytes of a block that overhangs its grid, at most.
constexpr int64_t kOverhangingBlockBytes = int64_t{64} << 20;

// Whether the blocks of the bands read fit the grid.  GDAL reads a value
// through the whole block that holds it, allocated at the size the header
// gives: a damaged header that gives a grid of a few values blocks of
// gigabytes would cost that much memory on the first read.  A block
// larger than its whole grid is refused only past the bound above, so
// that the usual tiles of a small grid stay read.
bool BlocksFit(Grid *grid, int64_t nx, int64_t ny) {
  const int bands = grid->colourBands ? grid->colourBands : 1;
  for (int i = 0; i < bands; ++i) {
    GDALRasterBandH band = grid->colourBands ? GDALGetRasterBand(grid->ds, i + 1) : grid->band;
    int bx = 0, by = 0;
    GDALGetBlockSize(band, &bx, &by);
    const int64_t size = std::max(GDALGetDataTypeSizeBytes(GDALGetRasterDataType(band)), 1);
    // Counted in values, each product below 2^62.
    const int64_t cells = int64_t{std::max(bx, 0)} * std::max(by, 0);
    if (cells > kOverhangingBlockBytes / size && cells > nx * ny) return false;
  }
  return true;
}

// Takes the opened dataset's band, type, NoData, location and scaling.
int16_t Describe(Grid *grid) {
  if (GDALGetRasterCount(grid->ds) < 1) return RefuseGrid(grid, "it has no bands");
  if (grid->bandIndex < 1 || grid->bandIndex > GDALGetRasterCount(grid->ds)) return RefuseGrid(grid, "no such band");
  grid->band = GDALGetRasterBand(grid->ds, grid->bandIndex);
  // A named band is read as values, whatever the picture.
  grid->colourBands = grid->options.count("band") ? 0 : ColourBands(grid->ds);
  const int16_t stored = grid->colourBands ? kLong_GS : TypeOfBand(grid->band);
  if (stored < 0) return RefuseGrid(grid, "its element type has no counterpart");
  const int64_t nx = GDALGetRasterXSize(grid->ds), ny = GDALGetRasterYSize(grid->ds);
  if (nx < 1 || ny < 1) return RefuseGrid(grid, "it has no elements");
  int has = 0;
  if (grid->colourBands) {
    // Transparency comes from alpha and the dummy colour, not NoData.
  } else if (stored == kXLong_GS) {
    grid->noData64 = GDALGetRasterNoDataValueAsInt64(grid->band, &has);
  } else if (stored == kUXLong_GS) {
    grid->noDataU64 = GDALGetRasterNoDataValueAsUInt64(grid->band, &has);
  } else {
    grid->noData = GDALGetRasterNoDataValue(grid->band, &has);
  }
  grid->hasNoData = has != 0;
  const int16_t type = grid->colourBands ? stored : PresentedType(grid, stored);
  if (nx * lElementSize_GS(type) > INT32_MAX || ny * lElementSize_GS(type) > INT32_MAX)
    return RefuseGrid(grid, "its lines are too long");
  if (!BlocksFit(grid, nx, ny)) return RefuseGrid(grid, "its blocks are larger than the grid");
  grid->info = XGD_INFO{static_cast<int32_t>(nx), static_cast<int32_t>(ny), 1, type};
  grid->fileType = stored;
  grid->gdalType = GdalTypeOf(type);
  double gt[6];
  if (GDALGetGeoTransform(grid->ds, gt) != CE_None) {
    // No placement: element centres on whole numbers, rows as stored; a
    // picture's rows run from its top down, so its last row is the first.
    const double plain[6] = {-0.5, 1, 0, -0.5, 0, 1};
    const double picture[6] = {-0.5, 1, 0, grid->info.ny - 0.5, 0, -1};
    std::copy(plain, plain + 6, gt);
    if (grid->colourBands) std::copy(picture, picture + 6, gt);
  }
  if (!LocationOf(gt, grid->info.ny, &grid->location, &grid->flip)) return RefuseGrid(grid, "its geotransform is sheared");
  int hasScale = 0, hasOffset = 0;
  const double scale = GDALGetRasterScale(grid->band, &hasScale);
  const double offset = GDALGetRasterOffset(grid->band, &hasOffset);
  grid->scale = XGD_SCALE{hasOffset ? offset : 0.0, hasScale && scale != 0 && std::isfinite(scale) ? 1.0 / scale : 1.0};
  // Colours are taken as they are.
  if (grid->colourBands) grid->scale = XGD_SCALE{0, 1};
  CPLErrorReset();
  return 0;
}

const char *const *Drivers(const Grid *grid) { return grid->fallback ? kFileDrivers : kBinaryDrivers; }

// A .gtx file is a 40-byte header and the grid's values row after row.
// GDAL takes the header's counts and steps as they stand: a file shorter
// than its counts say would fail part-way through its reading, and a step
// that is not positive turns the grid over or stacks its nodes.
int16_t CheckGtx(Grid *grid) {
  double gt[6];
  if (GDALGetGeoTransform(grid->ds, gt) != CE_None || !(gt[1] > 0.0) || !(gt[5] < 0.0))
    return RefuseGrid(grid, "its header gives a cell size that is not positive");
  VSIStatBufL stat;
  if (VSIStatL(grid->file.c_str(), &stat) != 0) return RefuseGrid(grid, "its length cannot be found");
  // Counts and sizes were checked to fit lines of 32 bits: no overflow.
  const uint64_t values = static_cast<uint64_t>(grid->info.nx) * static_cast<uint64_t>(grid->info.ny);
  const uint64_t need = 40 + values * static_cast<uint64_t>(GDALGetDataTypeSizeBytes(GDALGetRasterDataType(grid->band)));
  if (static_cast<uint64_t>(stat.st_size) < need) return RefuseGrid(grid, "it is shorter than its header says");
  return 0;
}

// The same length check on the header alone, before GDAL opens the file:
// GDAL sizes its line buffer from the header's column count, so a few
// bytes claiming half a billion columns would cost gigabytes before the
// check above could refuse them.  A file too short for a header is left
// to GDAL, which does not take it as a .gtx.
int16_t PrecheckGtx(Grid *grid) {
  unsigned char header[40];
  VSILFILE *file = VSIFOpenL(grid->file.c_str(), "rb");
  if (!file) return 0;
  const bool whole = VSIFReadL(header, 1, sizeof header, file) == sizeof header;
  VSIFSeekL(file, 0, SEEK_END);
  const vsi_l_offset size = VSIFTellL(file);
  VSIFCloseL(file);
  if (!whole) return 0;
  auto count = [&](int at) {
    return static_cast<int32_t>(static_cast<uint32_t>(header[at]) << 24 | static_cast<uint32_t>(header[at + 1]) << 16 |
                                static_cast<uint32_t>(header[at + 2]) << 8 | header[at + 3]);
  };
  const int32_t rows = count(32), columns = count(36);
  if (rows <= 0 || columns <= 0) return 0;
  // Values are at least 4 bytes each.
  const uint64_t need = 40 + static_cast<uint64_t>(rows) * static_cast<uint64_t>(columns) * 4;
  return size < need ? RefuseGrid(grid, "it is shorter than its header says") : 0;
}

// Bytes of a row of blocks that the driver decodes itself, at most.
constexpr int64_t kOwnTileRowBytes = int64_t{64} << 20;

void FreeOwnTiles(Grid *grid) {
  if (grid->raw) VSIFCloseL(grid->raw);
  if (grid->inflater) libdeflate_free_decompressor(grid->inflater);
  grid->raw = nullptr;
  grid->inflater = nullptr;
  grid->ownTiles = false;
  grid->tiles.Reset(0, 0, 0);
}

// The bound of a grid's cache of decoded blocks from the setting.
int64_t BlockCacheBound(AP *ap) {
  char text[64] = "";
  int64_t megs = kBlockCacheDefaultMegs;
  if (ap && sGetParm_AP(ap, kBlockCacheSetting, text, sizeof text) == 0 && text[0]) {
    char *end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    while (end && std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (end && *end == '\0' && value >= 0 && value <= (int64_t{1} << 30)) megs = value;
  }
  return megs << 20;
}

// Whether GDAL reports the band's blocks as whole Float or Double values
// compressed with DEFLATE under the floating-point predictor; if so, the
// driver decodes them (GDAL's decoding undoes the predictor a byte at a
// time through memory, most of a statistics pass over such a file).  Any
// failure here leaves the blocks to GDAL.
void SetUpOwnTiles(Grid *grid) {
  const char *compression = GDALGetMetadataItem(grid->ds, "COMPRESSION", "IMAGE_STRUCTURE");
  const char *predictor = GDALGetMetadataItem(grid->ds, "PREDICTOR", "IMAGE_STRUCTURE");
  // A band of fewer bits (16- or 24-bit floats) is widened by GDAL.
  const char *bits = GDALGetMetadataItem(grid->band, "NBITS", "IMAGE_STRUCTURE");
  if (!compression || !EQUAL(compression, "DEFLATE") || !predictor || !EQUAL(predictor, "3") || bits) return;
  if (grid->gdalType != GDT_Float32 && grid->gdalType != GDT_Float64) return;
  const int64_t size = GDALGetDataTypeSizeBytes(grid->gdalType);
  const int64_t across = (int64_t{grid->info.nx} + grid->blockX - 1) / grid->blockX;
  const int64_t blockBytes = int64_t{grid->blockX} * grid->blockY * size;
  if (blockBytes > kOwnTileRowBytes || across * blockBytes > kOwnTileRowBytes) return;
  // Only a file of little-endian byte order: these are the files whose
  // blocks GDAL reads back as they were written under this predictor.
  grid->raw = VSIFOpenL(GDALGetDescription(grid->ds), "rb");
  char order[2] = {0, 0};
  const bool little = grid->raw && VSIFReadL(order, 1, 2, grid->raw) == 2 && order[0] == 'I' && order[1] == 'I';
  grid->inflater = little ? libdeflate_alloc_decompressor() : nullptr;
  if (!grid->inflater) {
    FreeOwnTiles(grid);
    return;
  }
  // The buffers are made on the first read: a grid opened for its
  // description holds none.
  grid->tileBytes = static_cast<size_t>(blockBytes);
  grid->tileBound = BlockCacheBound(grid->ap);
  grid->tilesAcross = static_cast<int32_t>(across);
  grid->tiles.Reset(grid->tileBytes, grid->tileBound, grid->tilesAcross);
  grid->ownTiles = true;
}

// The file's location and length of a block as GDAL reports them; false
// when it reports none (a sparse block) or one the driver does not read.
bool BlockExtent(Grid *grid, int column, int row, vsi_l_offset *offset, size_t *bytes) {
  const char *at = GDALGetMetadataItem(grid->band, CPLSPrintf("BLOCK_OFFSET_%d_%d", column, row), "TIFF");
  const char *length = at ? GDALGetMetadataItem(grid->band, CPLSPrintf("BLOCK_SIZE_%d_%d", column, row), "TIFF") : nullptr;
  if (!at || !length) return false;
  const unsigned long long start = std::strtoull(at, nullptr, 10), count = std::strtoull(length, nullptr, 10);
  // A block compresses to little more than its own size; anything longer
  // is not read into memory here.
  if (start == 0 || count == 0 || count > 2 * grid->tileBytes + 4096) return false;
  *offset = static_cast<vsi_l_offset>(start);
  *bytes = static_cast<size_t>(count);
  return true;
}

// A block of the current row decoded from the file's bytes into out.
bool DecodeOwnTile(Grid *grid, int column, int row, unsigned char *out) {
  vsi_l_offset offset = 0;
  size_t bytes = 0;
  if (!BlockExtent(grid, column, row, &offset, &bytes)) return false;
  grid->packed.resize(bytes);
  if (VSIFSeekL(grid->raw, offset, SEEK_SET) != 0 || VSIFReadL(grid->packed.data(), 1, bytes, grid->raw) != bytes)
    return false;
  return DecodeFloatTile(grid->inflater, grid->packed.data(), bytes, grid->planes.data(), out, grid->blockX,
                         grid->blockY, GDALGetDataTypeSizeBytes(grid->gdalType));
}

// bytes of a block from offset on, copied out of GDAL's block cache (read
// and decoded there on first use), the block locked for the copy; false,
// with GDAL's error pushed or the refusal, when GDAL gives no block.
bool CopyGdalBlock(Grid *grid, int column, int row, size_t offset, size_t bytes, unsigned char *out, ErrorTrap &trap) {
  GDALRasterBlock *block = GDALRasterBand::FromHandle(grid->band)->GetLockedBlockRef(column, row);
  const auto *data = block ? static_cast<const unsigned char *>(block->GetDataRef()) : nullptr;
  if (data) std::memcpy(out, data + offset, bytes);
  if (block) block->DropLock();
  if (!data && !trap.PushGdalError()) RefuseGrid(grid, "a line cannot be read");
  return data != nullptr;
}

// The values of a block (blockX x blockY elements) as the driver holds
// them: from its cache of blocks, else decoded into the cache, else copied
// there from GDAL's cache.  Null, with GDAL's error pushed or the refusal,
// when neither gives it (and nothing is kept of it).
const unsigned char *OwnTile(Grid *grid, int column, int row, ErrorTrap &trap) {
  if (const unsigned char *held = grid->tiles.Find(column, row)) return held;
  if (grid->planes.empty()) grid->planes.resize(grid->tileBytes);
  unsigned char *out = grid->tiles.Add(column, row);
  if (!DecodeOwnTile(grid, column, row, out) && !CopyGdalBlock(grid, column, row, 0, grid->tileBytes, out, trap)) {
    grid->tiles.Drop(column, row);
    return nullptr;
  }
  return out;
}

int16_t Open(Grid *grid) {
  const bool update = grid->mode == 2;
  if (HasExtension(grid->file, {"gtx"}) && PrecheckGtx(grid) != 0) return 1;
  ErrorTrap trap(grid);
  grid->ds = GDALOpenEx(grid->file.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, Drivers(grid), nullptr, nullptr);
  if (!grid->ds) {
    if (!trap.PushGdalError()) RefuseGrid(grid, "it is not a raster GDAL reads");
    return 1;
  }
  const char *format = GDALGetDriverShortName(GDALGetDatasetDriver(grid->ds));
  if (update) {
    const bool tiff = EQUAL(format, "GTiff");
    if (grid->fallback && EQUAL(format, "PNG")) {
      grid->companionOnly = true;
    } else if (tiff) {
      GDALClose(grid->ds);
      grid->ds = GDALOpenEx(grid->file.c_str(), GDAL_OF_RASTER | GDAL_OF_UPDATE, Drivers(grid), nullptr, nullptr);
      if (!grid->ds) {
        if (!trap.PushGdalError()) RefuseGrid(grid, "it cannot be opened for update");
        return 1;
      }
    } else {
      return RefuseGrid(grid, "only GeoTIFF grids are updated");
    }
  }
  trap.PushGdalError();
  if (Describe(grid) != 0) return 1;
  if (EQUAL(format, "GTX") && CheckGtx(grid) != 0) return 1;
  // Only where a band's blocks hold that band alone: a block of bands
  // interleaved by pixel is decoded into the blocks of every band, which
  // GDAL's read call holds back when they would not fit its cache.
  const char *interleave = GDALGetMetadataItem(grid->ds, "INTERLEAVE", "IMAGE_STRUCTURE");
  const bool ownBlocks = GDALGetRasterCount(grid->ds) == 1 || (interleave && EQUAL(interleave, "BAND"));
  // A grid handed out in a wider type than its file's converts every line.
  // A grid open for update reads its blocks so only while the driver
  // decodes them itself, until its first write (Transfer).
  const bool ownType = grid->info.type == grid->fileType;
  if (ownBlocks && ownType && !grid->colourBands && EQUAL(format, "GTiff")) {
    GDALGetBlockSize(grid->band, &grid->blockX, &grid->blockY);
    const bool blocks = grid->blockX > 0 && grid->blockY > 0;
    if (blocks) SetUpOwnTiles(grid);
    grid->blockReads = update ? grid->ownTiles : blocks;
  }
  return 0;
}

int16_t Create(XGD *xgd, const XGD_INFO *info) {
  Grid *grid = Of(xgd);
  if (grid->mode != 1 || grid->ds) return RefuseGrid(grid, "the grid exists already");
  if (info->nx < 1 || info->ny < 1) return RefuseGrid(grid, "it would have no elements");
  if (info->type < 0 || info->type > 9) return RefuseGrid(grid, "the element type has no counterpart");
  if (info->kx != 1) return RefuseGrid(grid, "only grids of rows are written");
  if (int64_t{info->nx} * lElementSize_GS(info->type) > INT32_MAX) return RefuseGrid(grid, "its lines would be too long");
  // The file's own type: the one set before, whose next wider type the grid
  // is handed out in, or the grid's.
  const int16_t fileType = grid->createFileType >= 0 ? grid->createFileType : info->type;
  if (fileType != info->type && WiderType(fileType) != info->type)
    return RefuseGrid(grid, "its element type is not the next wider one of its file's");
  std::string compression = "DEFLATE";
  auto found = grid->options.find("comp");
  if (found != grid->options.end()) {
    std::string c = found->second;
    for (char &ch : c) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (c != "NONE" && c != "DEFLATE" && c != "LZW" && c != "ZSTD") return RefuseGrid(grid, "unknown compression");
    compression = c;
  }
  const bool real = info->type == kFloat_GS || info->type == kDouble_GS;
  char **options = nullptr;
  options = CSLSetNameValue(options, "TILED", "YES");
  options = CSLSetNameValue(options, "BLOCKXSIZE", std::to_string(kBlock).c_str());
  options = CSLSetNameValue(options, "BLOCKYSIZE", std::to_string(kBlock).c_str());
  options = CSLSetNameValue(options, "BIGTIFF", "IF_SAFER");
  options = CSLSetNameValue(options, "COMPRESS", compression.c_str());
  if (compression != "NONE") options = CSLSetNameValue(options, "PREDICTOR", real ? "3" : "2");
  if (fileType == kChar_GS) options = CSLSetNameValue(options, "PIXELTYPE", "SIGNEDBYTE");
  ErrorTrap trap(grid);
  GDALDriverH driver = GDALGetDriverByName("GTiff");
  grid->ds = driver ? GDALCreate(driver, grid->file.c_str(), info->nx, info->ny, 1, GdalTypeOf(fileType), options)
                    : nullptr;
  CSLDestroy(options);
  if (!grid->ds) {
    if (!trap.PushGdalError()) RefuseGrid(grid, "it cannot be created");
    return 1;
  }
  grid->band = GDALGetRasterBand(grid->ds, 1);
  grid->info = *info;
  grid->fileType = fileType;
  grid->gdalType = GdalTypeOf(info->type);
  grid->flip = true;
  if (fileType != info->type) {
    // Handed out wider: the NoData set before, when the file's type holds
    // it, or none.
    grid->hasNoData = grid->createHasNoData && Holds(fileType, grid->createNoData);
    grid->declareOnDummy = !grid->hasNoData;
    if (grid->hasNoData) {
      // A whole number of the file's type: it converts exactly.
      grid->noData = grid->createNoData;
      grid->noData64 = static_cast<int64_t>(grid->createNoData);
      GDALSetRasterNoDataValue(grid->band, grid->noData);
    }
  } else {
    // NoData is the type's dummy.
    grid->hasNoData = true;
    grid->noData64 = GS_S8DM;
    grid->noDataU64 = GS_U8DM;
    grid->noData = DummyValue(info->type);
    if (info->type == kXLong_GS) {
      GDALSetRasterNoDataValueAsInt64(grid->band, GS_S8DM);
    } else if (info->type == kUXLong_GS) {
      GDALSetRasterNoDataValueAsUInt64(grid->band, GS_U8DM);
    } else {
      GDALSetRasterNoDataValue(grid->band, grid->noData);
    }
  }
  const time_t now = std::time(nullptr);
  struct tm when = {};
  localtime_r(&now, &when);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y:%m:%d %H:%M:%S", &when);
  GDALSetMetadataItem(grid->ds, "TIFFTAG_DATETIME", stamp, nullptr);
  if (trap.PushGdalError()) return 1;
  if (grid->locationSet && WriteLocation(grid) != 0) return 1;
  if (grid->scaleSet && WriteScaling(grid) != 0) return 1;
  return ApplyPending(grid);
}

int16_t SetPosition(XGD *xgd, int16_t kx, int32_t x, int32_t y) {
  Grid *grid = Of(xgd);
  if (kx != 1 && kx != -1) return RefuseGrid(grid, "no such direction");
  grid->kx = kx;
  grid->x = x;
  grid->y = y;
  return 0;
}

// The window of the next line of n elements, in file rows and columns;
// false when it leaves the grid.
bool Window(Grid *grid, int32_t n, int32_t *column, int32_t *row, int32_t *columns, int32_t *rows) {
  const int32_t nx = grid->info.nx, ny = grid->info.ny;
  if (grid->kx == 1) {
    if (grid->x < 0 || grid->y < 0 || grid->y >= ny || n > nx - grid->x) return false;
    *column = grid->x;
    *row = grid->flip ? ny - 1 - grid->y : grid->y;
    *columns = n;
    *rows = 1;
  } else {
    if (grid->x < 0 || grid->x >= nx || grid->y < 0 || n > ny - grid->y) return false;
    *column = grid->x;
    *row = grid->flip ? ny - grid->y - n : grid->y;
    *columns = 1;
    *rows = n;
  }
  return true;
}

// A column of a flipped file runs against image rows.
void ReverseColumn(Grid *grid, int32_t n) {
  if (grid->kx != -1 || !grid->flip) return;
  const size_t size = static_cast<size_t>(lElementSize_GS(grid->info.type));
  unsigned char *data = grid->buffer.data();
  for (int32_t i = 0, j = n - 1; i < j; ++i, --j)
    std::swap_ranges(data + size * static_cast<size_t>(i), data + size * static_cast<size_t>(i + 1),
                     data + size * static_cast<size_t>(j));
}

// A NoData that is the type's dummy itself leaves every value as it is,
// so the pass over the line is left out.
template <typename T>
void Swap(unsigned char *data, int32_t n, T from, T to) {
  if (from == to) return;
  T *values = reinterpret_cast<T *>(data);
  for (int32_t i = 0; i < n; ++i)
    if (values[i] == from) values[i] = to;
}

template <typename T>
void SwapReal(unsigned char *data, int32_t n, double noData, T dummy, bool toDummy) {
  T *values = reinterpret_cast<T *>(data);
  const T match = static_cast<T>(noData);
  if (!std::isnan(noData) && match == dummy) return;
  for (int32_t i = 0; i < n; ++i) {
    if (toDummy && (std::isnan(noData) ? std::isnan(values[i]) : values[i] == match))
      values[i] = dummy;
    else if (!toDummy && values[i] == dummy)
      values[i] = match;
  }
}

// Integer values: the file's NoData and the type's dummy swapped one way.
template <typename T>
void SwapInteger(unsigned char *data, int32_t n, double noData, double lo, double hi, T dummy, bool toDummy) {
  // A NoData that the type cannot hold matches nothing.
  if (noData != std::floor(noData) || noData < lo || noData > hi) return;
  const T value = static_cast<T>(noData);
  if (toDummy)
    Swap<T>(data, n, value, dummy);
  else
    Swap<T>(data, n, dummy, value);
}

// Elements of value v become the dummy of the grid's type, or the other
// way round (v64 and vU64 stand for v in the 64-bit integer types).
void SwapDummy(Grid *grid, unsigned char *data, int32_t n, double v, int64_t v64, uint64_t vU64, bool toDummy) {
  switch (grid->info.type) {
    case kChar_GS: SwapInteger<int8_t>(data, n, v, -128, 127, GS_S1DM, toDummy); break;
    case kUChar_GS: SwapInteger<uint8_t>(data, n, v, 0, 255, GS_U1DM, toDummy); break;
    case kUShort_GS: SwapInteger<uint16_t>(data, n, v, 0, 65535, GS_U2DM, toDummy); break;
    case kShort_GS: SwapInteger<int16_t>(data, n, v, -32768, 32767, GS_S2DM, toDummy); break;
    case kLong_GS: SwapInteger<int32_t>(data, n, v, -2147483648.0, 2147483647.0, GS_S4DM, toDummy); break;
    case kULong_GS: SwapInteger<uint32_t>(data, n, v, 0, 4294967295.0, GS_U4DM, toDummy); break;
    case kXLong_GS:
      toDummy ? Swap<int64_t>(data, n, v64, GS_S8DM) : Swap<int64_t>(data, n, GS_S8DM, v64);
      break;
    case kUXLong_GS:
      toDummy ? Swap<uint64_t>(data, n, vU64, GS_U8DM) : Swap<uint64_t>(data, n, GS_U8DM, vU64);
      break;
    case kFloat_GS: SwapReal<float>(data, n, v, GS_R4DM, toDummy); break;
    case kDouble_GS: SwapReal<double>(data, n, v, GS_R8DM, toDummy); break;
    default: break;
  }
}

// The file's NoData value becomes the type's dummy on reading, and the
// dummy the file's NoData on writing, so that a grid of another program
// keeps its own NoData.  A grid handed out in a wider type than its file's
// and without NoData writes its dummies as the dummy of the file's type,
// the value an unwidened grid writes.
void MapNoData(Grid *grid, unsigned char *data, int32_t n, bool toDummy) {
  if (grid->hasNoData) {
    SwapDummy(grid, data, n, grid->noData, grid->noData64, grid->noDataU64, toDummy);
  } else if (!toDummy && grid->fileType != grid->info.type) {
    const double v = DummyValue(grid->fileType);
    SwapDummy(grid, data, n, v, static_cast<int64_t>(v), 0, false);
  }
}

// A signed byte file read as Short: GDAL takes its bytes for 0 to 255.
void SignedBytes(Grid *grid, unsigned char *data, int32_t n, bool toFile) {
  if (grid->fileType != kChar_GS || grid->info.type != kShort_GS) return;
  auto *values = reinterpret_cast<int16_t *>(data);
  for (int32_t i = 0; i < n; ++i) {
    if (toFile && values[i] < 0) values[i] = static_cast<int16_t>(values[i] + 256);
    if (!toFile && values[i] > 127) values[i] = static_cast<int16_t>(values[i] - 256);
  }
}

// Values of a line of the grid's type that the file's type cannot hold
// become the dummy, as converting them into that type would make them.
template <typename T>
void Narrow(unsigned char *data, int32_t n, double lo, double hi, T dummy) {
  T *values = reinterpret_cast<T *>(data);
  for (int32_t i = 0; i < n; ++i)
    if (values[i] != dummy && !(static_cast<double>(values[i]) >= lo && static_cast<double>(values[i]) <= hi))
      values[i] = dummy;
}

// A line read from the file, of the grid's type: signed bytes set right,
// NoData made the dummy.
void FromFile(Grid *grid, unsigned char *data, int32_t n) {
  SignedBytes(grid, data, n, false);
  MapNoData(grid, data, n, true);
}

template <typename T>
bool Contains(const unsigned char *data, int32_t n, T value) {
  const T *values = reinterpret_cast<const T *>(data);
  return std::find(values, values + n, value) != values + n;
}

// Whether a line of a grid handed out wider holds the dummy of its type.
bool HoldsDummy(const Grid *grid, const unsigned char *data, int32_t n) {
  switch (grid->info.type) {
    case kShort_GS: return Contains<int16_t>(data, n, GS_S2DM);
    case kLong_GS: return Contains<int32_t>(data, n, GS_S4DM);
    case kXLong_GS: return Contains<int64_t>(data, n, GS_S8DM);
    default: return false;
  }
}

// A grid created handed out wider without NoData, about to be written a
// dummy: the dummy of its file's type becomes its NoData, so that the
// element reads back missing, here and in other programs (a value of the
// file equal to it does too from now on, which no type of the file's size
// could avoid).
int16_t DeclareFileDummy(Grid *grid) {
  const double dummy = DummyValue(grid->fileType);
  ErrorTrap trap(grid);
  if (GDALSetRasterNoDataValue(grid->band, dummy) != CE_None) {
    if (!trap.PushGdalError()) RefuseGrid(grid, "its NoData cannot be stored");
    return 1;
  }
  grid->declareOnDummy = false;
  grid->hasNoData = true;
  grid->noData = dummy;
  grid->noData64 = static_cast<int64_t>(dummy);
  return 0;
}

// A line to write, of the grid's type: what the file's narrower type
// cannot hold made the dummy, the dummy made the file's NoData, signed
// bytes as GDAL stores them.  1 when a NoData to declare cannot be.
int16_t ToFile(Grid *grid, unsigned char *data, int32_t n) {
  if (grid->fileType != grid->info.type) {
    switch (grid->fileType) {
      case kChar_GS: Narrow<int16_t>(data, n, -128, 127, GS_S2DM); break;
      case kUChar_GS: Narrow<int16_t>(data, n, 0, 255, GS_S2DM); break;
      case kUShort_GS: Narrow<int32_t>(data, n, 0, 65535, GS_S4DM); break;
      case kShort_GS: Narrow<int32_t>(data, n, -32768, 32767, GS_S4DM); break;
      case kLong_GS: Narrow<int64_t>(data, n, -2147483648.0, 2147483647.0, GS_S8DM); break;
      case kULong_GS: Narrow<int64_t>(data, n, 0, 4294967295.0, GS_S8DM); break;
      default: break;
    }
  }
  if (grid->declareOnDummy && HoldsDummy(grid, data, n) && DeclareFileDummy(grid) != 0) return 1;
  MapNoData(grid, data, n, false);
  SignedBytes(grid, data, n, true);
  return 0;
}

void Advance(Grid *grid) {
  if (grid->kx == 1)
    ++grid->y;
  else
    ++grid->x;
}

// A row read straight into the runs of a vector of the stored type,
// without the copy through the line buffer.  Through GDAL's read call only
// when the vector's one block holds the row (a row over several blocks is
// read whole into the buffer: one more read call costs more than the copy);
// a GeoTIFF open for reading copies any row from its cached blocks.
struct DirectRow {
  Grid *grid;
  int32_t column;
  int32_t row;
};

// The text grid formats have no index of their rows.  GDAL finds a row of
// an ASCII grid by reading the text on from the last row it found, and a
// row of an XYZ grid by reading it from the text's start again when the
// row is above the last one read.  After a row it cannot read, or asked
// for rows from the bottom up (the image rows of a north-up file), it reads
// the text again for every row asked, and the time that takes grows with
// the square of the rows.  Such a grid is read from the last row found
// forward, one row at a time, so that the text is read once, in order (the
// rows then come from GDAL's block cache), a damaged row is met once and
// the grid is read no further after it.  The rows of other formats (blocks,
// strips) stand on their own: one that fails leaves the others readable.
// The answer is the grid's format's, so it is worked out once.
bool ScannedRows(Grid *grid) {
  if (grid->rowsScanned < 0) {
    GDALDriverH driver = GDALGetDatasetDriver(grid->ds);
    const char *name = driver ? GDALGetDriverShortName(driver) : "";
    grid->rowsScanned = 0;
    for (const char *scanned : {"AAIGrid", "GRASSASCIIGrid", "ISG", "XYZ"})
      if (std::strcmp(name, scanned) == 0) grid->rowsScanned = 1;
  }
  return grid->rowsScanned == 1;
}

// A row GDAL could not read: a grid whose rows are scanned is read no
// further.
void RowUnreadable(Grid *grid) {
  if (ScannedRows(grid)) grid->rowsLost = true;
}

// Before a read that reaches down to row last: a grid whose rows are
// scanned has every row before it found first, in order.  False, with a
// record, when a row before it cannot be read, now or earlier.
bool FindRowsBefore(Grid *grid, int32_t last) {
  if (grid->rowsLost) {
    RefuseGrid(grid, "an earlier line could not be read and no later one can be found");
    return false;
  }
  if (grid->rowsFound >= last || !ScannedRows(grid)) return true;
  ErrorTrap trap(grid);
  double value;
  for (; grid->rowsFound < last; ++grid->rowsFound) {
    if (GDALRasterIO(grid->band, GF_Read, 0, grid->rowsFound, 1, 1, &value, 1, 1, GDT_Float64, 0, 0) != CE_None) {
      if (!trap.PushGdalError()) RefuseGrid(grid, "a line cannot be read");
      grid->rowsLost = true;
      return false;
    }
  }
  return true;
}

int16_t ReadRun(void *user, void *run, int32_t n, int32_t first, int32_t) {
  auto *d = static_cast<DirectRow *>(user);
  Grid *grid = d->grid;
  ErrorTrap trap(grid);
  if (GDALRasterIO(grid->band, GF_Read, d->column + first, d->row, n, 1, run, n, 1, grid->gdalType, 0, 0) != CE_None) {
    if (!trap.PushGdalError()) RefuseGrid(grid, "a line cannot be read");
    RowUnreadable(grid);
    return 1;
  }
  FromFile(grid, static_cast<unsigned char *>(run), n);
  return 0;
}

// A run of a row copied from the band's blocks as GDAL's own read of the
// row does: each block is taken from GDAL's block cache (read and decoded
// there on first use), locked for the copy and released, with none of the
// read call's argument checks and set-up for every run; or, for blocks the
// driver decodes itself, from its current row of blocks.  The vector's runs
// are of the stored type, so nothing is converted.
int16_t CopyBlockRun(void *user, void *run, int32_t n, int32_t first, int32_t) {
  auto *d = static_cast<DirectRow *>(user);
  Grid *grid = d->grid;
  const size_t size = static_cast<size_t>(lElementSize_GS(grid->info.type));
  const int blockRow = d->row / grid->blockY;
  const size_t rowStart = static_cast<size_t>(d->row % grid->blockY) * static_cast<size_t>(grid->blockX);
  auto *out = static_cast<unsigned char *>(run);
  ErrorTrap trap(grid);
  for (int32_t column = d->column + first, end = column + n; column < end;) {
    const int blockColumn = column / grid->blockX, inBlock = column % grid->blockX;
    const int32_t take = std::min(end - column, grid->blockX - inBlock);
    const size_t offset = (rowStart + static_cast<size_t>(inBlock)) * size, bytes = static_cast<size_t>(take) * size;
    if (grid->ownTiles) {
      const unsigned char *data = OwnTile(grid, blockColumn, blockRow, trap);
      if (!data) return 1;
      std::memcpy(out, data + offset, bytes);
    } else if (!CopyGdalBlock(grid, blockColumn, blockRow, offset, bytes, out, trap)) {
      return 1;
    }
    out += bytes;
    column += take;
  }
  MapNoData(grid, static_cast<unsigned char *>(run), n, true);
  return 0;
}

// Bytes of a picture's strip at most: whole pictures up to some 4 million
// pixels.
constexpr int64_t kStripBytes = int64_t{16} << 20;

// Reads file rows [first, first + rows) of columns [column, column +
// columns) of a picture's bands into its pixel buffer.
int16_t ReadPixels(Grid *grid, int32_t column, int32_t first, int32_t columns, int32_t rows) {
  const int bands = grid->colourBands;
  grid->pixels.resize(static_cast<size_t>(columns) * static_cast<size_t>(rows) * static_cast<size_t>(bands));
  int list[4] = {1, 2, 3, 4};
  ErrorTrap trap(grid);
  if (GDALDatasetRasterIO(grid->ds, GF_Read, column, first, columns, rows, grid->pixels.data(), columns, rows, GDT_Byte,
                          bands, list, bands, static_cast<GSpacing>(bands) * columns, 1) != CE_None) {
    grid->stripRows = 0;
    if (!trap.PushGdalError()) RefuseGrid(grid, "a line cannot be read");
    return 1;
  }
  return 0;
}

// A line of a picture's bands packed into colours in the line buffer, in
// file order: a row from the strip that holds it (read first when none
// does), a column read on its own.
int16_t ReadColours(Grid *grid, int32_t column, int32_t row, int32_t columns, int32_t rows) {
  const int bands = grid->colourBands;
  const unsigned char *p = nullptr;
  if (rows == 1) {
    if (row < grid->stripFirst || row >= grid->stripFirst + grid->stripRows) {
      const int32_t nx = grid->info.nx, ny = grid->info.ny;
      const int64_t fit = kStripBytes / (int64_t{nx} * bands);
      const auto strip = static_cast<int32_t>(std::clamp<int64_t>(fit, 1, ny));
      // The strip runs the way the rows are read: toward the file's top
      // for a north-up file.
      const int32_t first = grid->flip ? std::max(0, row - strip + 1) : std::min(row, ny - strip);
      grid->stripRows = 0;
      if (ReadPixels(grid, 0, first, nx, strip) != 0) return 1;
      grid->stripFirst = first;
      grid->stripRows = strip;
    }
    p = grid->pixels.data() +
        (static_cast<size_t>(row - grid->stripFirst) * static_cast<size_t>(grid->info.nx) + static_cast<size_t>(column)) *
            static_cast<size_t>(bands);
  } else {
    grid->stripRows = 0;
    if (ReadPixels(grid, column, row, columns, rows) != 0) return 1;
    p = grid->pixels.data();
  }
  const size_t n = static_cast<size_t>(columns) * static_cast<size_t>(rows);
  grid->buffer.resize(n * 4);
  const unsigned char *dummy = grid->hasDummyColour ? grid->dummyColour : nullptr;
  for (size_t i = 0; i < n; ++i, p += bands) {
    const bool clear = (bands == 4 && p[3] == 0) || (dummy && p[0] == dummy[0] && p[1] == dummy[1] && p[2] == dummy[2]);
    const uint32_t word = clear ? static_cast<uint32_t>(GS_S4DM)
                                : uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | 0x01000000u;
    std::memcpy(grid->buffer.data() + i * 4, &word, 4);
  }
  return 0;
}

// One line between the vector and the file, in either direction.
int16_t Transfer(Grid *grid, VV *vv, GDALRWFlag flag) {
  TRACE_FRAME();
  const bool write = flag == GF_Write;
  if (write && (!grid->mode || grid->companionOnly)) return RefuseGrid(grid, "the grid's values cannot be written");
  if (write && grid->colourBands) return RefuseGrid(grid, "the colours of a picture are not written");
  if (!grid->ds) return RefuseGrid(grid, "the grid has not been created");
  const int32_t n = Len_VV(vv);
  int32_t column, row, columns, rows;
  if (!Window(grid, n, &column, &row, &columns, &rows)) return RefuseGrid(grid, "the line leaves the grid");
  if (n == 0) {
    Advance(grid);
    return 0;
  }
  if (!write && !FindRowsBefore(grid, row + rows - 1)) return 1;
  if (!write && grid->colourBands) {
    if (ReadColours(grid, column, row, columns, rows) != 0) return 1;
    Advance(grid);
    ReverseColumn(grid, n);
    return Setr_VV(vv, 0, n, grid->buffer.data(), kLong_GS);
  }
  if (!write && grid->kx == 1 && sEType_VV(vv) == grid->info.type &&
      (grid->blockReads || n <= lElementsPerBlock_VV(vv))) {
    // A line that fails leaves the position on it, as the transfers
    // through the buffer do.
    DirectRow direct{grid, column, row};
    if (sFastProcess_VV(vv, &direct, grid->blockReads ? CopyBlockRun : ReadRun, 0, n, 1) != 0) return 1;
    Advance(grid);
    return 0;
  }
  if (write && grid->ownTiles) {
    // The file's bytes stop being what the grid holds: its decoded blocks
    // go, and from now on it reads through GDAL, which holds the write.
    FreeOwnTiles(grid);
    grid->blockReads = false;
  }
  grid->buffer.resize(static_cast<size_t>(n) * static_cast<size_t>(lElementSize_GS(grid->info.type)));
  if (write) {
    if (Getr_VV(vv, 0, n, grid->buffer.data(), grid->info.type) != 0 || ToFile(grid, grid->buffer.data(), n) != 0)
      return 1;
    ReverseColumn(grid, n);
  }
  ErrorTrap trap(grid);
  if (GDALRasterIO(grid->band, flag, column, row, columns, rows, grid->buffer.data(), columns, rows, grid->gdalType, 0,
                   0) != CE_None) {
    if (!trap.PushGdalError()) RefuseGrid(grid, write ? "a line cannot be written" : "a line cannot be read");
    if (!write) RowUnreadable(grid);
    return 1;
  }
  Advance(grid);
  if (write) return 0;
  ReverseColumn(grid, n);
  FromFile(grid, grid->buffer.data(), n);
  return Setr_VV(vv, 0, n, grid->buffer.data(), grid->info.type);
}

int16_t ReadLine(XGD *xgd, VV *vv) { return Transfer(Of(xgd), vv, GF_Read); }
int16_t WriteLine(XGD *xgd, VV *vv) { return Transfer(Of(xgd), vv, GF_Write); }

int16_t Close(void *interface) {
  TRACE_FRAME();
  auto *grid = static_cast<Grid *>(interface);
  int16_t status = 0;
  FreeOwnTiles(grid);
  if (grid->ds) {
    // Closing writes what is left: a failure shows as GDAL's error.
    ErrorTrap trap(grid);
    GDALClose(grid->ds);
    if (trap.PushGdalError()) status = 1;
  }
  delete grid;
  return status;
}

void *Factory(AP *ap, const char *name, bool fallback, DATCLOSE *close) {
  TRACE_FRAME();
  Once();
  auto *grid = new Grid{};
  grid->ap = ap;
  grid->fallback = fallback;
  grid->xgd = XGD{NewGrid, Writable, GetInfo,  Start,  GetLocation, SetLocation, GetScaling, SetScaling, HasParm,
                  GetParm, SetParm,  CanKX,    CanType, Create,     SetPosition, ReadLine,   WriteLine};
  SplitDriverName_DAT(name, &grid->file, &grid->options);
  grid->mode = static_cast<int>(std::strtol(grid->options["mode"].c_str(), nullptr, 10));
  grid->bandIndex = grid->options.count("band") ? static_cast<int>(std::strtol(grid->options["band"].c_str(), nullptr, 10)) : 1;
  int16_t status = 0;
  if (!AllowedName(grid->file)) {
    status = RefuseGrid(grid, "names of network and archive handlers are not opened");
  } else if (grid->mode < 0 || grid->mode > 2) {
    status = RefuseGrid(grid, "no such open mode");
  } else if (grid->mode == 1) {
    if (fallback && !HasExtension(grid->file, {"tif", "tiff"})) status = RefuseGrid(grid, "only TIF grids are created");
  } else {
    status = Open(grid);
    if (status == 0 && grid->colourBands) {
      const int found = DummyColour(name, grid->dummyColour);
      if (found < 0) status = RefuseGrid(grid, "its dummy colour is not three whole numbers from 0 to 255");
      grid->hasDummyColour = found > 0;
    }
  }
  if (status != 0) {
    FreeOwnTiles(grid);
    if (grid->ds) GDALClose(grid->ds);
    delete grid;
    return nullptr;
  }
  *close = Close;
  return grid;
}

}  // namespace
}  // namespace gdalxgd

void *hCreatGRD_XGD(AP *ap, const char *, const char *name, const char *, const char *, DATCLOSE *close) {
  return gdalxgd::Factory(ap, name, false, close);
}

void *hCreatANY_XGD(AP *ap, const char *, const char *name, const char *, const char *, DATCLOSE *close) {
  return gdalxgd::Factory(ap, name, true, close);
}

namespace {

const StaticLinkEntry kDrivers[] = {{"d_grdxgd.dll", reinterpret_cast<void (*)()>(&hCreatGRD_XGD)},
                                    {"d_anyxgd.dll", reinterpret_cast<void (*)()>(&hCreatANY_XGD)},
                                    {nullptr, nullptr}};

// Every program that links the library has both drivers in the static
// module registry from its process attach on.
struct Registrar {
  Registrar() { AddAttachLinkTable_SYS(kDrivers); }
} g_registrar;

}  // namespace

// Referenced by the library's link options so that every program that links
// it keeps the registrar.
extern "C" void ZovLinkGridDrivers() {}
