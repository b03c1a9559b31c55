// The scriptable raw-file grid driver (xgd_script_driver.h).
#include "xgd_script_driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "dat/dat.h"
#include "gs/gs.h"
#include "vv/vv.h"

namespace {

// Every grid file starts with these 8 bytes; Load refuses a file without them.
constexpr char kMagic[8] = {'Z', 'R', 'A', 'W', 'G', 'R', 'D', '1'};
// Header layout: magic at 0, nx at 8, ny at 12, kx at 16 (2 bytes), type at 18 (2 bytes), bytes
// 20..23 zero, location at 24 (40 bytes), scale at 64 (16 bytes). Elements follow row by row.
constexpr size_t kHeader = 80;

// ops must stay first because PluginOf turns the ops pointer handed out by GetParm back into the
// Plugin. width, rowsLeft and next track one row-by-row render.
struct Plugin {
  SCRIPTPLUGIN_TEST ops;
  IMG_INFO location{};
  int32_t width = 0;
  int32_t rowsLeft = 0;
  int32_t next = 0;
};

// Of and Close cast the XGD pointer (or void pointer) straight back to the Driver, which works
// only while xgd stays the first member.
struct Driver {
  XGD xgd;  // first: the interface is the driver
  AP *ap = nullptr;
  std::string file;
  // 0 is read-only and 1 is a new grid awaiting Create. Any other value opens the existing file
  // writable: Factory loads for every mode but 1, and Writable is true for every nonzero mode.
  int mode = 0;
  // Key/value options split out of the driver name by SplitDriverName_DAT.
  std::map<std::string, std::string> options;
  bool created = false;
  XGD_INFO info{};
  IMG_INFO location{1, 1, 0, 0, 0};
  XGD_SCALE scale{0, 1};
  // nx * ny elements of Width bytes each, stored row after row.
  std::vector<unsigned char> data;
  // Close saves only when the mode is writable, dirty is set and data is non-empty.
  bool dirty = false;
  bool loaded = false;  // a grid file was read (it may hold no elements)
  // Sequential transfer: direction, position, step between lines.
  int16_t kx = 1;
  int32_t x = 0, y = 0;
  bool flipped = false;
  // Built from "start " and one token per line, e.g. "r0 ", "w3 " or "rc2 "; it is readable
  // through the TRACE parameter.
  std::string trace;
  // Parameters stored by SetParm, by name.
  std::map<std::string, std::vector<unsigned char>> raw;
  // Backing storage for the array that PARMLIST hands out; it is rebuilt on every PARMLIST query.
  std::vector<XGD_PARMDEF> parmlist;
  // Listed in PARMLIST with size 2000, but GetParm always refuses it.
  std::string bigName = "BIGVALUE";
  Plugin plugin{};
};

Driver *Of(XGD *xgd) { return reinterpret_cast<Driver *>(xgd); }

bool Has(const Driver *d, const char *key) { return d->options.count(key) != 0; }
// A missing key or a non-numeric value gives 0.
long Long(const Driver *d, const char *key) {
  auto it = d->options.find(key);
  return it == d->options.end() ? 0 : std::strtol(it->second.c_str(), nullptr, 10);
}

// Registers error 24712 with the file as %1 and the reason as %2. It returns 1, the error status
// every slot passes on.
int16_t Fail(Driver *d, const char *why) {
  RegistErr_AP(d->ap, 24712, "ScriptDriver");
  SetParmS_AP(d->ap, "%1", d->file.c_str());
  SetParmS_AP(d->ap, "%2", why);
  return 1;
}

// Bytes per element for the grid's type.
int32_t Width(const Driver *d) { return lElementSize_GS(d->info.type); }

// Validates before reading data: nx and ny at least 1 (0 with "empty"), type 0..9, and at most
// 2^26 = 67,108,864 elements. It then needs exactly nx*ny*width data bytes; trailing bytes are
// ignored. loaded records success, so a 0-column grid loads with empty data yet GetInfo still
// answers.
bool Load(Driver *d) {
  FILE *f = std::fopen(d->file.c_str(), "rb");
  if (!f) return false;
  unsigned char header[kHeader];
  bool ok = std::fread(header, 1, kHeader, f) == kHeader && std::memcmp(header, kMagic, 8) == 0;
  if (ok) {
    std::memcpy(&d->info.nx, header + 8, 4);
    std::memcpy(&d->info.ny, header + 12, 4);
    std::memcpy(&d->info.kx, header + 16, 2);
    std::memcpy(&d->info.type, header + 18, 2);
    std::memcpy(&d->location, header + 24, 40);
    std::memcpy(&d->scale, header + 64, 16);
    // Option "empty" lets a file of 0 columns or rows load, for the code
    // that has to refuse such a grid.
    const int32_t least = Has(d, "empty") ? 0 : 1;
    ok = d->info.nx >= least && d->info.ny >= least && d->info.type >= 0 && d->info.type <= 9 &&
         int64_t{d->info.nx} * d->info.ny <= (int64_t{1} << 26);
  }
  if (ok) {
    d->data.resize(size_t(d->info.nx) * size_t(d->info.ny) * size_t(Width(d)));
    ok = std::fread(d->data.data(), 1, d->data.size(), f) == d->data.size();
  }
  std::fclose(f);
  d->loaded = ok;
  return ok;
}

// Unused header bytes are zeroed. Success needs both writes and the close to succeed.
bool Save(Driver *d) {
  FILE *f = std::fopen(d->file.c_str(), "wb");
  if (!f) return false;
  unsigned char header[kHeader] = {};
  std::memcpy(header, kMagic, 8);
  std::memcpy(header + 8, &d->info.nx, 4);
  std::memcpy(header + 12, &d->info.ny, 4);
  std::memcpy(header + 16, &d->info.kx, 2);
  std::memcpy(header + 18, &d->info.type, 2);
  std::memcpy(header + 24, &d->location, 40);
  std::memcpy(header + 64, &d->scale, 16);
  bool ok = std::fwrite(header, 1, kHeader, f) == kHeader &&
            std::fwrite(d->data.data(), 1, d->data.size(), f) == d->data.size();
  return std::fclose(f) == 0 && ok;
}

// ---------------------------------------------------------------- slots

int16_t NewGrid(XGD *xgd) { return Of(xgd)->mode == 1 && !Of(xgd)->created; }
// True for every mode except 0.
int16_t Writable(XGD *xgd) { return Of(xgd)->mode != 0; }

// Fails only when nothing was created or loaded; a loaded empty grid reports its zero sizes.
int16_t GetInfo(XGD *xgd, XGD_INFO *info) {
  Driver *d = Of(xgd);
  if (d->data.empty() && !d->loaded) return Fail(d, "no grid");
  *info = d->info;
  return 0;
}

// Records the call in the trace only; the argument is ignored.
int16_t Start(XGD *xgd, int32_t) {
  Of(xgd)->trace += "start ";
  return 0;
}

int16_t GetLocation(XGD *xgd, IMG_INFO *location) {
  *location = Of(xgd)->location;
  return 0;
}

// With "directflush" the file is rewritten at once when data exists. dirty is still set, so Close
// writes again.
int16_t SetLocation(XGD *xgd, const IMG_INFO *location) {
  Driver *d = Of(xgd);
  if (!d->mode) return Fail(d, "read only");
  d->location = *location;
  d->dirty = true;
  if (Has(d, "directflush") && !d->data.empty() && !Save(d)) return Fail(d, "write failed");
  return 0;
}

int16_t GetScaling(XGD *xgd, XGD_SCALE *scale) {
  *scale = Of(xgd)->scale;
  return 0;
}

int16_t SetScaling(XGD *xgd, const XGD_SCALE *scale) {
  Driver *d = Of(xgd);
  if (!d->mode) return Fail(d, "read only");
  d->scale = *scale;
  d->dirty = true;
  return 0;
}

// Capability names map to option keys, and both plug-in names map to "plugin". Any other name is
// present only for NAME or a parameter stored by SetParm; TRACE is answered by GetParm but not
// reported here.
int16_t HasParm(XGD *xgd, const char *name) {
  Driver *d = Of(xgd);
  static const std::map<std::string, const char *> kCapabilities = {
      {"FLIPWRITE", "flipwrite"},       {"ORDER_WRITE", "order_write"},   {"READORWRITE", "readorwrite"},
      {"BASEMULTFUNC", "basemultfunc"}, {"DIRECTFLUSH", "directflush"},   {"HASNOPROJ", "hasnoproj"},
      {"DATE", "date"},                 {"TIME", "time"},                 {"BANDNAME", "bandname"},
      {"PARMLIST", "parmlist"},         {"COLORDATA", "colordata"},       {"RENDER", "render"},
      {"PLUG_IN_SUPPORT", "plugin"},    {"PLUG_IN_SUPPORT_FUNC", "plugin"}};
  auto it = kCapabilities.find(name);
  if (it != kCapabilities.end()) return Has(d, it->second);
  return std::strcmp(name, "NAME") == 0 || d->raw.count(name) != 0;
}

// Status 2 means the option is absent, 1 means the buffer is not 4 bytes, and 0 means the value
// was copied as a 32-bit integer.
int16_t PutLong(const Driver *d, const char *key, void *buffer, int32_t size) {
  if (!Has(d, key)) return 2;
  if (size != 4) return 1;
  int32_t value = static_cast<int32_t>(Long(d, key));
  std::memcpy(buffer, &value, 4);
  return 0;
}

// Needs room for the terminating null: a 5-character text needs size 6 or more, so size 5 returns
// 1.
int16_t PutText(const std::string &text, void *buffer, int32_t size) {
  if (static_cast<int32_t>(text.size()) >= size) return 1;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 0;
}

// ---------------------------------------------------------------- the plug-in

Plugin *PluginOf(SCRIPTPLUGIN_TEST *self) { return reinterpret_cast<Plugin *>(self); }

// Accepts only SET_INTERNAL_LOCATION and copies one IMG_INFO from value.
int16_t PluginSet(SCRIPTPLUGIN_TEST *self, const char *name, const void *value) {
  if (std::strcmp(name, "SET_INTERNAL_LOCATION") != 0) return 1;
  std::memcpy(&PluginOf(self)->location, value, sizeof(IMG_INFO));
  return 0;
}

// Reports the extent as x0, y0, x0+dx, y0+dy, so x0 10 with dx 5 spans 10..15. The flags are
// cleared when asked for, and the remaining arguments are ignored.
int16_t PluginQuery(SCRIPTPLUGIN_TEST *self, double *extent, int32_t, int32_t, void *, int32_t *inverted,
                    int32_t *swap) {
  const IMG_INFO &l = PluginOf(self)->location;
  extent[0] = l.x0;
  extent[1] = l.y0;
  extent[2] = l.x0 + l.dx;
  extent[3] = l.y0 + l.dy;
  if (inverted) *inverted = 0;
  if (swap) *swap = 0;
  return 0;
}

// Refuses a zero or negative size and restarts the row counter.
int16_t PluginStart(SCRIPTPLUGIN_TEST *self, const double *, int32_t width, int32_t height, void *, int16_t) {
  if (width < 1 || height < 1) return 1;
  Plugin *p = PluginOf(self);
  p->width = width;
  p->rowsLeft = height;
  p->next = 0;
  return 0;
}

// Row r holds the colour r + 1 in every pixel.
int16_t PluginNextRow(SCRIPTPLUGIN_TEST *self, uint32_t *row) {
  // row must hold width values. With height 2, the calls fill rows with 1, then 2, and a third
  // call returns 1.
  Plugin *p = PluginOf(self);
  if (p->rowsLeft <= 0) return 1;
  for (int32_t i = 0; i < p->width; ++i) row[i] = static_cast<uint32_t>(p->next + 1);
  ++p->next;
  --p->rowsLeft;
  return 0;
}

// Ends the render early: the next NextRow returns 1.
int16_t PluginEnd(SCRIPTPLUGIN_TEST *self) {
  PluginOf(self)->rowsLeft = 0;
  return 0;
}

// ---------------------------------------------------------------- parameters

int16_t GetParm(XGD *xgd, const char *name, void *buffer, int32_t size) {
  // The object-size check comes first. After it, status 2 means absent or unknown, 1 a wrong size
  // and 0 done.
  Driver *d = Of(xgd);
  const std::string n = name;
  if (bObjectParm_DAT(name) && size != kObjectParmSize_DAT) return Fail(d, "object parameter of a wrong size");
  if (n == "FLIPWRITE") return PutLong(d, "flipwrite", buffer, size);
  if (n == "ORDER_WRITE") return PutLong(d, "order_write", buffer, size);
  if (n == "READORWRITE") return PutLong(d, "readorwrite", buffer, size);
  if (n == "COLORDATA") return PutLong(d, "colordata", buffer, size);
  if (n == "RENDER") return PutLong(d, "render", buffer, size);
  // The option text is parsed as a double and copied into a buffer that must be exactly 8 bytes.
  if (n == "DATE" || n == "TIME") {
    const char *key = n == "DATE" ? "date" : "time";
    if (!Has(d, key)) return 2;
    if (size != 8) return 1;
    double value = std::strtod(d->options[key].c_str(), nullptr);
    std::memcpy(buffer, &value, 8);
    return 0;
  }
  if (n == "BANDNAME") return Has(d, "bandname") ? PutText(d->options["bandname"], buffer, size) : 2;
  if (n == "NAME") return PutText(d->file, buffer, size);
  if (n == "TRACE") return PutText(d->trace, buffer, size);
  // The list holds COLORDATA and RENDER (4 bytes) and BANDNAME (64) when HasParm reports them,
  // then IPJ, the oversized name and every stored parameter with its size, then a null terminator.
  // The buffer receives a pointer to the driver-owned array, not the array itself.
  if (n == "PARMLIST") {
    if (!Has(d, "parmlist")) return 2;
    d->parmlist.clear();
    for (const char *listed : {"COLORDATA", "RENDER", "BANDNAME"})
      if (HasParm(xgd, listed)) d->parmlist.push_back({listed, uint16_t(std::strcmp(listed, "BANDNAME") ? 4 : 64), 1});
    d->parmlist.push_back({"IPJ", uint16_t(kObjectParmSize_DAT), 1});
    d->parmlist.push_back({d->bigName.c_str(), 2000, 1});
    for (const auto &[key, value] : d->raw)
      d->parmlist.push_back({key.c_str(), static_cast<uint16_t>(value.size()), 1});
    d->parmlist.push_back({nullptr, 0, 0});
    const XGD_PARMDEF *list = d->parmlist.data();
    std::memcpy(buffer, &list, sizeof list);
    return 0;
  }
  // Hands out a pointer to the ops inside this driver, usable until Close deletes it.
  if (n == "PLUG_IN_SUPPORT_FUNC") {
    if (!Has(d, "plugin")) return 2;
    SCRIPTPLUGIN_TEST *ops = &d->plugin.ops;
    std::memcpy(buffer, &ops, sizeof ops);
    return 0;
  }
  if (n == d->bigName) return 1;  // never read: too large for the interface
  // The buffer must hold at least the stored bytes; a larger buffer keeps its extra bytes
  // untouched.
  auto it = d->raw.find(n);
  if (it == d->raw.end()) return 2;
  if (size < static_cast<int32_t>(it->second.size())) return 1;
  std::memcpy(buffer, it->second.data(), it->second.size());
  return 0;
}

// An object parameter of the right size is accepted and dropped. Anything else is copied in,
// replacing an earlier value of that name; size 0 stores an empty value.
int16_t SetParm(XGD *xgd, const char *name, const void *buffer, int32_t size) {
  Driver *d = Of(xgd);
  if (bObjectParm_DAT(name) && size != kObjectParmSize_DAT) return Fail(d, "object parameter of a wrong size");
  if (size < 0) return Fail(d, "negative size");
  if (bObjectParm_DAT(name)) return 0;  // objects are not kept by this driver
  const auto *bytes = static_cast<const unsigned char *>(buffer);
  d->raw[name] = std::vector<unsigned char>(bytes, bytes + size);
  return 0;
}

// "onlykx" allows just the one direction it names, and "none" allows neither. e.g. onlykx=-1
// refuses 1. Without it, 1 (rows) and -1 (columns) are allowed.
int16_t CanKX(XGD *xgd, int16_t kx) {
  const Driver *d = Of(xgd);
  if (Has(d, "onlykx")) {
    const std::string &only = d->options.at("onlykx");
    return only != "none" && Long(d, "onlykx") == kx;
  }
  return kx == 1 || kx == -1;
}
// "types" lists the allowed type digits, so "13" allows types 1 and 3 only.
int16_t CanType(XGD *xgd, int16_t type) {
  const Driver *d = Of(xgd);
  if (type < 0 || type > 9) return 0;
  return !Has(d, "types") || d->options.at("types").find(char('0' + type)) != std::string::npos;
}

// Works only once, in mode 1, within the same limits as Load but at least 1 by 1. Each element
// starts as the type's dummy value.
int16_t Create(XGD *xgd, const XGD_INFO *info) {
  Driver *d = Of(xgd);
  if (d->mode != 1 || d->created) return Fail(d, "not a new grid");
  if (info->nx < 1 || info->ny < 1 || info->type < 0 || info->type > 9 ||
      int64_t{info->nx} * info->ny > (int64_t{1} << 26))
    return Fail(d, "bad size or type");
  d->info = *info;
  d->data.resize(size_t(info->nx) * size_t(info->ny) * size_t(Width(d)));
  for (size_t at = 0; at < d->data.size(); at += size_t(Width(d))) Dummy_GS(&d->data[at], info->type);
  d->created = true;
  d->dirty = true;
  return 0;
}

// Rows are flipped only for row transfer with flipwrite set to 1.
int16_t SetPosition(XGD *xgd, int16_t kx, int32_t x, int32_t y) {
  Driver *d = Of(xgd);
  if (kx != 1 && kx != -1) return Fail(d, "bad direction");
  d->kx = kx;
  d->x = x;
  d->y = y;
  d->flipped = Long(d, "flipwrite") == 1 && kx == 1;
  return 0;
}

// The element offsets of the next line of n elements, and the step to the
// line after it.  A flipped write starts from the last row for position 0.
bool Line(Driver *d, int32_t n, bool write, std::vector<size_t> *at) {
  // Only writes are mirrored. With ny 4, a flipped write at y 0 lands on row 3.
  int32_t row = d->y;
  if (d->flipped && write) row = d->info.ny - 1 - d->y;
  int32_t column = d->x;
  at->clear();
  for (int32_t i = 0; i < n; ++i) {
    int32_t cx = d->kx == 1 ? column + i : column;
    int32_t cy = d->kx == 1 ? row : row + i;
    // Any element outside the grid fails the line before the position moves.
    if (cx < 0 || cy < 0 || cx >= d->info.nx || cy >= d->info.ny) return false;
    at->push_back((size_t(cy) * size_t(d->info.nx) + size_t(cx)) * size_t(Width(d)));
  }
  d->trace += (write ? "w" : "r") + std::string(d->kx == 1 ? "" : "c") + std::to_string(d->kx == 1 ? row : column) + " ";
  // Column transfer moves one column right. A flipped write raises y, so the mirrored row goes
  // down; a flipped read lowers y. Plain row transfer raises y.
  if (d->kx == -1)
    ++d->x;
  else if (d->flipped)
    write ? ++d->y : --d->y;
  else
    ++d->y;
  return true;
}

// Gathers the line's elements into one packed buffer for Setr_VV. A zero-length VV still advances
// the position and trace.
int16_t ReadLine(XGD *xgd, VV *vv) {
  Driver *d = Of(xgd);
  const int32_t n = Len_VV(vv);
  std::vector<size_t> at;
  if (d->data.empty() || !Line(d, n, false, &at)) return Fail(d, "line outside the grid");
  std::vector<unsigned char> line(size_t(n) * size_t(Width(d)) + 1);
  for (int32_t i = 0; i < n; ++i) std::memcpy(&line[size_t(i) * size_t(Width(d))], &d->data[at[size_t(i)]], size_t(Width(d)));
  return n ? Setr_VV(vv, 0, n, line.data(), d->info.type) : 0;
}

// The position has already advanced when Getr_VV runs, so a conversion failure returns 1 with no
// message, leaving the grid unchanged but the position moved.
int16_t WriteLine(XGD *xgd, VV *vv) {
  Driver *d = Of(xgd);
  if (!d->mode) return Fail(d, "read only");
  const int32_t n = Len_VV(vv);
  std::vector<size_t> at;
  if (d->data.empty() || !Line(d, n, true, &at)) return Fail(d, "line outside the grid");
  std::vector<unsigned char> line(size_t(n) * size_t(Width(d)) + 1);
  if (n && Getr_VV(vv, 0, n, line.data(), d->info.type) != 0) return 1;
  for (int32_t i = 0; i < n; ++i) std::memcpy(&d->data[at[size_t(i)]], &line[size_t(i) * size_t(Width(d))], size_t(Width(d)));
  d->dirty = true;
  return 0;
}

// ---------------------------------------------------------------- factory

int16_t Close(void *interface) {
  // The save runs only for a writable, dirty, non-empty grid. "close=fail" forces failure, and its
  // message is registered last.
  auto *d = static_cast<Driver *>(interface);
  int16_t status = 0;
  if (d->mode && d->dirty && !d->data.empty() && !Save(d)) status = Fail(d, "write failed");
  if (Has(d, "close") && d->options["close"] == "fail") status = Fail(d, "close failed");
  // The grid is given up whatever the result: nothing is left behind.
  delete d;
  return status;
}

// "factory=fail" refuses without registering an error. Otherwise every mode but 1 must load the
// file. The Driver pointer itself is the handle passed back to Close.
void *Factory(AP *ap, const char *, const char *name, const char *, const char *, DATCLOSE *close) {
  auto *d = new Driver{};
  d->ap = ap;
  d->xgd = XGD{NewGrid,  Writable, GetInfo, Start,       GetLocation, SetLocation, GetScaling, SetScaling, HasParm,
               GetParm,  SetParm,  CanKX,   CanType,     Create,      SetPosition, ReadLine,   WriteLine};
  d->plugin.ops = SCRIPTPLUGIN_TEST{PluginSet, PluginQuery, PluginStart, PluginNextRow, PluginEnd};
  SplitDriverName_DAT(name, &d->file, &d->options);
  d->mode = static_cast<int>(Long(d, "mode"));
  if (d->options["factory"] == "fail" || (d->mode != 1 && !Load(d))) {
    if (d->options["factory"] != "fail") {
      RegistErr_AP(ap, 24712, "ScriptDriver");
      SetParmS_AP(ap, "%1", d->file.c_str());
      SetParmS_AP(ap, "%2", "not a raw grid");
    }
    delete d;
    return nullptr;
  }
  *close = Close;
  return d;
}

}  // namespace

// Builds one table per library name and reuses it on later calls. Deque growth keeps earlier
// strings and tables in place, so returned pointers and entry names stay valid. The mutex
// serialises concurrent callers. Each table maps the name to Factory and ends with a null entry.
const StaticLinkEntry *ScriptDriverTable_TEST(const char *library) {
  static std::mutex lock;
  static std::deque<std::string> names;
  static std::deque<std::vector<StaticLinkEntry>> tables;
  std::lock_guard<std::mutex> hold(lock);
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == library) return tables[i].data();
  names.push_back(library);
  tables.push_back({{names.back().c_str(), reinterpret_cast<void (*)()>(Factory)}, {nullptr, nullptr}});
  return tables.back().data();
}

#ifdef ZOV_SCRIPT_DRIVER_MODULE
// The library's dynamic object: its own address, then the factory.
extern "C" __attribute__((visibility("default"))) const DYNAMICOBJECT_SYS QUARLEX_DYNAMIC_OBJECT = {
    &QUARLEX_DYNAMIC_OBJECT, reinterpret_cast<void (*)()>(Factory)};
#endif
