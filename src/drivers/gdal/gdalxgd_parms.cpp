// The named parameters of the GDAL grid drivers: the file's name, band
// name, compression ratio, date and time, the element type of its values
// and their NoData (FILE_TYPE, a short, and FILE_NODATA, a double, also set
// before a grid is created), its projection as ESRI WKT, and the program's
// parameters (rendering, colour data, statistics, raw values) as metadata
// items of the dataset.
#include <cpl_conv.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "drivers/gdal/gdalxgd_local.h"
#include "gs/gs.h"
#include "ipj/ipj.h"
#include "ipj/ipj_esri.h"
#include "sys/sys.h"

namespace gdalxgd {

namespace {

constexpr int32_t kValueSize = 1040;
constexpr size_t kNameLength = 64;
constexpr char kRawPrefix[] = "hex:";

const char *const kLongs[] = {"COLORDATA", "RENDER", "NVPTS"};
const char *const kDoubles[] = {"ZMIN",   "ZMAX",   "ZMEA",      "ZVAR",         "TREND0",      "TREND1",
                                "TREND2", "TRENDCOEF", "BASEMULT_MIN", "BASEMULT_MAX"};
// Read here, never written by the caller (but for the file's type and
// NoData before the grid is created: SetFileParm).
const char *const kDerived[] = {"NAME",      "BANDNAME",   "COMPRESSION_RATIO", "DATE", "TIME", "PARMLIST",
                                "FILE_TYPE", "FILE_NODATA"};

template <size_t N>
bool In(const char *const (&names)[N], const std::string &name) {
  for (const char *n : names)
    if (name == n) return true;
  return false;
}

// Names a metadata item may carry.
bool PlainName(const std::string &name) {
  if (name.empty() || name.size() > kNameLength) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

// The item's text: set before the grid existed, else the dataset's.  A
// picture read as colours is always a colour grid of render mode 2.
const char *Item(Grid *grid, const std::string &name) {
  if (grid->colourBands && name == "RENDER") return "2";
  if (grid->colourBands && name == "COLORDATA") return "1";
  auto it = grid->pending.find(name);
  if (it != grid->pending.end()) return it->second.c_str();
  return grid->ds ? GDALGetMetadataItem(grid->ds, name.c_str(), nullptr) : nullptr;
}

int16_t PutItem(Grid *grid, const std::string &name, const std::string &value) {
  if (!grid->ds) {
    grid->pending[name] = value;
    return 0;
  }
  ErrorTrap trap(grid);
  GDALSetMetadataItem(grid->ds, name.c_str(), value.c_str(), nullptr);
  return trap.PushGdalError() ? 1 : 0;
}

int16_t PutText(Grid *grid, const std::string &text, void *buffer, int32_t size) {
  if (static_cast<int64_t>(text.size()) >= size) return RefuseGrid(grid, "the text does not fit the buffer");
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 0;
}

int16_t PutDouble(double value, void *buffer, int32_t size) {
  if (size != 8) return 1;
  std::memcpy(buffer, &value, 8);
  return 0;
}

// "YYYY:MM:DD HH:MM:SS" of the TIFF date tag.
bool Stamp(Grid *grid, double *date, double *hours) {
  const char *text = grid->ds ? GDALGetMetadataItem(grid->ds, "TIFFTAG_DATETIME", nullptr) : nullptr;
  int y, mo, d, h, mi, s;
  if (!text || std::sscanf(text, "%d:%d:%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) return false;
  if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 60)
    return false;
  static const int kBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
  const int yday = kBefore[mo - 1] + d - 1 + (leap && mo > 2 ? 1 : 0);
  *hours = h + mi / 60.0 + s / 3600.0;
  *date = y + (yday + *hours / 24.0) / (leap ? 366.0 : 365.0);
  return true;
}

int16_t GetProjection(Grid *grid, IPJ *ipj) {
  std::string text = grid->projection;
  if (text.empty()) {
    OGRSpatialReferenceH srs = grid->ds ? GDALGetSpatialRef(grid->ds) : nullptr;
    if (!srs) return 2;
    ErrorTrap trap(grid);
    char *wkt = nullptr;
    const char *const options[] = {"FORMAT=WKT1_ESRI", nullptr};
    if (OSRExportToWktEx(srs, &wkt, options) != OGRERR_NONE || !wkt) {
      CPLFree(wkt);
      if (!trap.PushGdalError()) RefuseGrid(grid, "its projection has no ESRI form");
      return 1;
    }
    text = wkt;
    CPLFree(wkt);
  }
  return sScanESRI_IPJ(ipj, text.c_str()) == 0 ? 0 : 1;
}

int16_t WriteProjection(Grid *grid) {
  ErrorTrap trap(grid);
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  char *lines[] = {const_cast<char *>(grid->projection.c_str()), nullptr};
  const bool ok = OSRImportFromESRI(srs, lines) == OGRERR_NONE && GDALSetSpatialRef(grid->ds, srs) == CE_None;
  OSRDestroySpatialReference(srs);
  if (ok && !trap.PushGdalError()) {
    grid->projection.clear();
    return 0;
  }
  if (!trap.PushGdalError()) RefuseGrid(grid, "the projection cannot be stored");
  return 1;
}

// Whether the system's warp is the rotation of the grid's location: the
// warp a rotated image gives its system, which turns the grid's axes about
// its origin.  Checked at two points a long way along the axes.
bool RotationWarp(Grid *grid, IPJ *ipj) {
  const IMG_INFO &l = grid->location;
  if (l.rotation == 0.0 || !fHasWarp_IPJ(ipj)) return false;
  const double r = l.rotation * M_PI / 180.0, reach = 500.0 * std::max(l.dx, l.dy);
  const double along[2][2] = {{reach, 0.0}, {0.0, reach}};
  for (const auto &a : along) {
    double x = l.x0 + a[0], y = l.y0 + a[1], z = 0.0;
    if (sConvertWarpFor_IPJ(ipj, &x, &y, &z) != 0) return false;
    const double wx = l.x0 + a[0] * std::cos(r) - a[1] * std::sin(r);
    const double wy = l.y0 + a[0] * std::sin(r) + a[1] * std::cos(r);
    if (!(std::hypot(x - wx, y - wy) <= 1e-6 * reach)) return false;
  }
  return true;
}

int16_t SetProjection(Grid *grid, IPJ *ipj) {
  // The geotransform carries a rotated grid's rotation: its system goes to
  // the file without the warp, which has no ESRI form.  Any other warp
  // still refuses.
  IPJ *plain = nullptr;
  if (RotationWarp(grid, ipj)) {
    plain = hCreat_IPJ(grid->ap);
    if (!plain || sCopy_IPJ(plain, ipj) != 0 || sClearWarp_IPJ(plain) != 0) {
      if (plain) Destr_IPJ(plain);
      return 1;
    }
  }
  char text[4096];
  const int16_t status = sGetESRI_IPJ(plain ? plain : ipj, text, sizeof text);
  if (plain) Destr_IPJ(plain);
  if (status != 0) return 1;
  if (!*text) return RefuseGrid(grid, "the coordinate system has no ESRI form");
  grid->projection = text;
  return grid->ds ? WriteProjection(grid) : 0;
}

// The file's own type and NoData of a grid not yet created, for a grid
// made like one handed out wider than its file: the type is one of the
// integer types of at most 32 bits, and the grid is then created in the
// next wider one.
int16_t SetFileParm(Grid *grid, const std::string &name, const void *buffer, int32_t size) {
  if (grid->mode != 1 || grid->ds) return RefuseGrid(grid, "the file's type and NoData are set only before it is created");
  if (name == "FILE_TYPE") {
    if (size != 2) return RefuseGrid(grid, "the file's element type takes 2 bytes");
    int16_t type;
    std::memcpy(&type, buffer, 2);
    if (WiderType(type) == type) return RefuseGrid(grid, "only an integer type of at most 32 bits is stored narrower");
    grid->createFileType = type;
    return 0;
  }
  if (size != 8) return RefuseGrid(grid, "a double parameter takes 8 bytes");
  std::memcpy(&grid->createNoData, buffer, 8);
  grid->createHasNoData = true;
  return 0;
}

void AddEntry(Grid *grid, const std::string &name, uint16_t size, int16_t copy) {
  grid->parmNames.push_back(name);
  grid->parmlist.push_back(XGD_PARMDEF{grid->parmNames.back().c_str(), size, copy});
}

void BuildList(Grid *grid) {
  grid->parmlist.clear();
  grid->parmNames.clear();
  for (const char *name : kLongs)
    if (Item(grid, name)) AddEntry(grid, name, 4, 1);
  for (const char *name : kDoubles)
    if (Item(grid, name)) AddEntry(grid, name, 8, 1);
  AddEntry(grid, "NAME", kValueSize, 0);
  AddEntry(grid, "BANDNAME", 64, 0);
  AddEntry(grid, "COMPRESSION_RATIO", 8, 0);
  AddEntry(grid, "DATE", 8, 0);
  AddEntry(grid, "TIME", 8, 0);
  // Raw values set by the program.
  char **items = grid->ds ? GDALGetMetadata(grid->ds, nullptr) : nullptr;
  for (int i = 0; items && items[i]; ++i) {
    const char *equals = std::strchr(items[i], '=');
    if (!equals || std::strncmp(equals + 1, kRawPrefix, 4) != 0) continue;
    const size_t bytes = std::strlen(equals + 5) / 2;
    if (bytes <= static_cast<size_t>(kValueSize)) AddEntry(grid, std::string(items[i], static_cast<size_t>(equals - items[i])), uint16_t(bytes), 1);
  }
  grid->parmlist.push_back(XGD_PARMDEF{nullptr, 0, 0});
}

}  // namespace

int16_t HasParm(XGD *xgd, const char *name) {
  Grid *grid = Of(xgd);
  const std::string n = name;
  if (In(kDerived, n) || n == "IPJ" || n == "COLORDATA" || n == "RENDER") return 1;
  return PlainName(n) && Item(grid, n) != nullptr;
}

int16_t GetParm(XGD *xgd, const char *name, void *buffer, int32_t size) {
  Grid *grid = Of(xgd);
  const std::string n = name;
  if (bObjectParm_DAT(name) && size != kObjectParmSize_DAT) return RefuseGrid(grid, "object parameter of a wrong size");
  if (n == "PARMLIST") {
    BuildList(grid);
    const XGD_PARMDEF *list = grid->parmlist.data();
    std::memcpy(buffer, &list, sizeof list);
    return 0;
  }
  if (n == "IPJ") return GetProjection(grid, static_cast<IPJ *>(buffer));
  if (bObjectParm_DAT(name)) return 2;
  if (n == "NAME") return PutText(grid, grid->file, buffer, size);
  if (n == "BANDNAME") {
    const char *description = grid->band ? GDALGetDescription(grid->band) : nullptr;
    return PutText(grid, description && *description ? description : "Band " + std::to_string(grid->bandIndex), buffer,
                   size);
  }
  if (n == "COMPRESSION_RATIO") {
    VSIStatBufL stat;
    if (!grid->ds || VSIStatL(grid->file.c_str(), &stat) != 0 || stat.st_size <= 0) return 2;
    const double plain = double(grid->info.nx) * double(grid->info.ny) * lElementSize_GS(grid->fileType);
    return PutDouble(plain / double(stat.st_size), buffer, size);
  }
  if (n == "FILE_TYPE") {
    // The element type of the file's values, where the grid's type query
    // answers a wider one; before the grid exists, the one set.
    if (!grid->ds && grid->createFileType < 0) return 2;
    if (size != 2) return RefuseGrid(grid, "the file's element type takes 2 bytes");
    std::memcpy(buffer, grid->ds ? &grid->fileType : &grid->createFileType, 2);
    return 0;
  }
  if (n == "FILE_NODATA") {
    // The NoData of the file's values, where one marks elements (a grid of
    // 64-bit integers or of colours has none to tell); before the grid
    // exists, the one set.
    if (!grid->ds) return grid->createHasNoData ? PutDouble(grid->createNoData, buffer, size) : 2;
    if (!grid->hasNoData || grid->colourBands || grid->fileType == kXLong_GS || grid->fileType == kUXLong_GS) return 2;
    return PutDouble(grid->noData, buffer, size);
  }
  if (n == "DATE" || n == "TIME") {
    double date = 0, hours = 0;
    if (!Stamp(grid, &date, &hours)) {
      if (!grid->ds || grid->file.compare(0, 4, "/vsi") == 0 || !sFileExist_SYS(grid->file.c_str())) return 2;
      date = GetFileDate_SYS(grid->file.c_str());
      hours = GetFileTime_SYS(grid->file.c_str());
    }
    return PutDouble(n == "DATE" ? date : hours, buffer, size);
  }
  if (!PlainName(n)) return 2;
  const char *text = Item(grid, n);
  if (!text) return 2;
  if (In(kLongs, n)) {
    if (size != 4) return 1;
    const int32_t value = static_cast<int32_t>(std::strtol(text, nullptr, 10));
    std::memcpy(buffer, &value, 4);
    return 0;
  }
  if (In(kDoubles, n)) return PutDouble(CPLAtof(text), buffer, size);
  if (std::strncmp(text, kRawPrefix, 4) != 0) return 2;
  const std::string hex = text + 4;
  const size_t bytes = hex.size() / 2;
  if (bytes > static_cast<size_t>(size)) return 1;
  auto *out = static_cast<unsigned char *>(buffer);
  for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(std::strtoul(hex.substr(2 * i, 2).c_str(), nullptr, 16));
  return 0;
}

int16_t SetParm(XGD *xgd, const char *name, const void *buffer, int32_t size) {
  Grid *grid = Of(xgd);
  const std::string n = name;
  if (bObjectParm_DAT(name) && size != kObjectParmSize_DAT) return RefuseGrid(grid, "object parameter of a wrong size");
  if (!grid->mode) return RefuseGrid(grid, "the grid is open for reading");
  if (n == "IPJ") return SetProjection(grid, static_cast<IPJ *>(const_cast<void *>(buffer)));
  if (n == "FILE_TYPE" || n == "FILE_NODATA") return SetFileParm(grid, n, buffer, size);
  if (bObjectParm_DAT(name) || In(kDerived, n)) return RefuseGrid(grid, "the parameter is not kept by this driver");
  if (!PlainName(n)) return RefuseGrid(grid, "a parameter name of letters, digits and _ is kept");
  if (size < 0 || size > kValueSize) return RefuseGrid(grid, "the value is too large");
  if (In(kLongs, n)) {
    if (size != 4) return RefuseGrid(grid, "a long parameter takes 4 bytes");
    int32_t value;
    std::memcpy(&value, buffer, 4);
    return PutItem(grid, n, std::to_string(value));
  }
  if (In(kDoubles, n)) {
    if (size != 8) return RefuseGrid(grid, "a double parameter takes 8 bytes");
    double value;
    std::memcpy(&value, buffer, 8);
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return PutItem(grid, n, text);
  }
  std::string hex = kRawPrefix;
  const auto *bytes = static_cast<const unsigned char *>(buffer);
  char pair[3];
  for (int32_t i = 0; i < size; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    hex += pair;
  }
  return PutItem(grid, n, hex);
}

int16_t ApplyPending(Grid *grid) {
  for (const auto &[name, value] : grid->pending) {
    ErrorTrap trap(grid);
    GDALSetMetadataItem(grid->ds, name.c_str(), value.c_str(), nullptr);
    if (trap.PushGdalError()) return 1;
  }
  grid->pending.clear();
  return grid->projection.empty() ? 0 : WriteProjection(grid);
}

}  // namespace gdalxgd
