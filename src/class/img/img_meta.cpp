// The metadata cache of an image handle (img_meta.h): made on first need
// from the image's implementation, with the grid and spatial-data schemas
// registered in it, and brought up to date from the image on every update.
#include "img/img_meta.h"

#include <cstring>

#include "ap/ap.h"
#include "gs/gs.h"
#include "img/img.h"
#include "img/img_schema.h"
#include "img/statimg.h"
#include "ipj/ipj.h"
#include "meta/meta.h"
#include "ply/ply.h"
#include "pply/pply.h"
#include "sys/sys.h"
#include "trace.h"
#include "zovutil.h"

namespace {

// The metadata holds the image's projection and boundary as object values,
// which the store can read and write only through the functions of their
// object types.  Every program that updates image metadata hands them to
// the GUI helpers' object-type table as it starts (the metadata browser,
// where a program has it, adds its pictures and activations to the rows).
struct ObjectTypes {
  ObjectTypes() {
    ObjectTypeFunctions_GUI row{};
    row.type = "IPJ";
    row.hCreatS = pObjectFunction_IPJ(kObjCreateS);
    row.sSerial = pObjectFunction_IPJ(kObjSerial);
    row.Destr = pObjectFunction_IPJ(kObjDestroy);
    row.sCopy = pObjectFunction_IPJ(kObjCopy);
    row.hCreat = pObjectFunction_IPJ(kObjCreate);
    row.fTestHandle = pObjectFunction_IPJ(kObjTest);
    row.sGenDisplayText = pObjectFunction_IPJ(kObjText);
    SetObjectTypeFunctions_GUI(row);
    row = ObjectTypeFunctions_GUI{};
    row.type = "PPLY";
    row.hCreatS = SlotAdapter_META<kObjCreateS, &hCreatS_PPLY>();
    row.sSerial = SlotAdapter_META<kObjSerial, &sSerial_PPLY>();
    row.Destr = SlotAdapter_META<kObjDestroy, &Destr_PPLY>();
    row.sCopy = SlotAdapter_META<kObjCopy, &sCopy_PPLY>();
    row.hCreat = SlotAdapter_META<kObjCreate, &hCreat_PPLY>();
    row.fTestHandle = SlotEntry_META<kObjTest>(&fTestHandle_PPLY);
    row.sGenDisplayText = SlotAdapter_META<kObjText, &sGenDisplayText_PPLY>();
    SetObjectTypeFunctions_GUI(row);
  }
} g_objectTypes;

constexpr int32_t kNameSize = 1040;

// Positions in the spatial-data token table.
enum : int32_t {
  kData = 0, kDataName = 7, kDataKeywords = 10, kDataCoordinateSystem = 13, kDataBoundary = 15,
  kDataCentreX = 16, kDataCentreY = 17, kDataMinX = 19, kDataMinY = 20, kDataMaxX = 22, kDataMaxY = 23,
  kDataResolution = 25
};

// The "Element Type" number of an element type; -1 for a type it cannot
// name (UChar, ULong, XLong, UXLong): such a type leaves the attribute
// without a value, as a grid of that type is an ordinary grid.
int32_t ElementTypeValue(GS_TYPE type) {
  switch (type) {
    case kChar_GS: return 4;
    case kUShort_GS: return 5;
    case kShort_GS: return 0;
    case kLong_GS: return 1;
    case kFloat_GS: return 2;
    case kDouble_GS: return 3;
    default: return -1;
  }
}

// The "Storage Sense" number of a KX; -1 outside -2 to 2.
int32_t StorageValue(int16_t kx) {
  switch (kx) {
    case -2: return 2;
    case -1: return 1;
    case 0:
    case 1: return 0;
    case 2: return 3;
    default: return -1;
  }
}

// The parts of the handle's name in a buffer of their own.
struct NameParts {
  char buffer[kNameSize];
  FILEPARTS_GS parts;
};
void SplitName(IMG *img, NameParts *name) {
  name->buffer[0] = 0;
  if (img->name) {
    std::strncpy(name->buffer, pcFileName_GS(static_cast<const char *>(img->name)), kNameSize - 1);
    name->buffer[kNameSize - 1] = 0;
  }
  FileParts_GS(name->buffer, &name->parts);
}

// Writes and reads of the metadata, on the tokens of the handle.
class Writer {
public:
  explicit Writer(IMG *img) : img_(img), meta_(img->meta), t_(img->meta->tokens) {}
  int32_t Grid(int32_t entry) const { return img_->gridTokens[entry]; }
  int32_t Data(int32_t entry) const { return img_->dataTokens[entry]; }
  bool bHas(int32_t object, int32_t attribute) const { return hFindData_META(meta_, object, attribute) != -1; }
  bool bSet(int32_t object, int32_t attribute, int32_t type, const void *value) const {
    return sSetAttribValue_META(meta_, object, attribute, type, value) == 0;
  }
  bool bText(int32_t object, int32_t attribute, const char *text) const {
    return bSet(object, attribute, t_[kPdString], text);
  }
  bool bLong(int32_t object, int32_t attribute, int32_t value) const {
    return bSet(object, attribute, t_[kPdI4], &value);
  }
  bool bDouble(int32_t object, int32_t attribute, double value) const {
    return bSet(object, attribute, t_[kPdR8], &value);
  }
  bool bGetDouble(int32_t object, int32_t attribute, double *value) const {
    return sGetAttribValue_META(meta_, object, attribute, t_[kPdR8], value) == 0;
  }
  // An enumeration value; -1 (a value the enumeration cannot name) is a
  // programming error that leaves the attribute as it was.
  bool bEnum(int32_t object, int32_t attribute, int32_t type, int32_t value) const {
    if (value == -1) {
      ProgrammingError_SYS(__FILE__, __LINE__);
      return true;
    }
    return bSet(object, attribute, type, &value);
  }
  // A computed value of the spatial-data class, marked not editable.
  bool bFixed(int32_t entry, double value) const {
    const uint32_t no = 0;
    return bDouble(Data(kData), Data(entry), value) && bSet(Data(entry), t_[kPdEditable], t_[kPdBool], &no);
  }
  bool bNotEditable(int32_t attribute) const {
    const uint32_t no = 0;
    return bSet(attribute, t_[kPdEditable], t_[kPdBool], &no);
  }

private:
  IMG *img_;
  META *meta_;
  const int32_t *t_;
};

// Attaches a new metadata object filled from the implementation, with both
// schemas registered; a failure detaches and destroys it again, so that
// the next update starts afresh.
int16_t sMakeMeta(IMG *img) {
  META *meta = hCreat_META(img->ap);
  if (!meta) return 1;
  img->meta = meta;
  DATA_SCHEMA data;
  if (CallSlot_IMG<7>(img->impl, meta) != 0 || sIMG_SCHEMA(meta, img->gridTokens) != 0 ||
      sData_SCHEMA(meta, &data) != 0) {
    img->meta = nullptr;
    Destr_META(meta);
    return 1;
  }
  static_assert(sizeof data.tokens == sizeof img->dataTokens);
  std::memcpy(img->dataTokens, data.tokens, sizeof data.tokens);
  return 0;
}

// Direction 1: the location the metadata holds, applied to the image, whose
// metadata is then to be written back.  *changed tells whether any of the
// five values differs from info, which is then the applied record.  The
// rest of the metadata follows in the update under way: a nested update
// of the image's own state here would write the image's projection over
// the one the metadata holds before it could be applied.
int16_t sApplyLocation(IMG *img, const Writer &w, IMG_INFO *info, bool *changed) {
  IMG_INFO wanted{};
  const struct {
    int32_t entry;
    double *field;
    double current;
  } values[5] = {{kImgXOrigin, &wanted.x0, info->x0},
                 {kImgYOrigin, &wanted.y0, info->y0},
                 {kImgXSeparation, &wanted.dx, info->dx},
                 {kImgYSeparation, &wanted.dy, info->dy},
                 {kImgRotation, &wanted.rotation, info->rotation}};
  *changed = false;
  for (const auto &v : values) {
    if (!w.bGetDouble(w.Grid(kImgLocation), w.Grid(v.entry), v.field)) return 1;
    *changed = *changed || *v.field != v.current;
  }
  if (CallSlot_IMG<10>(img->impl, static_cast<const IMG_INFO *>(&wanted)) != 0) return 1;
  *info = wanted;
  img->metaChanged = 1;
  return 0;
}

// The temporary objects of an update, destroyed on every path.
struct Scratch {
  IPJ *image = nullptr, *stored = nullptr;
  PLY *ply = nullptr;
  PPLY *boundary = nullptr;
  ~Scratch() {
    if (boundary) Destr_PPLY(boundary);
    if (ply) Destr_PLY(ply);
    if (stored) Destr_IPJ(stored);
    if (image) Destr_IPJ(image);
  }
};

// Steps 10 to 12: projection, extents and boundary.
int16_t sPlace(IMG *img, const Writer &w, int16_t direction, const IMG_INFO &info, bool locationChanged,
               const NameParts &name) {
  META *meta = img->meta;
  const int32_t data = w.Data(kData);
  Scratch s;
  if (!(s.image = hCreat_IPJ(img->ap)) || !(s.stored = hCreat_IPJ(img->ap))) return 1;
  if (sGetIPJ_IMG(img, s.image) != 0) return 1;
  const bool stored = w.bHas(data, w.Data(kDataCoordinateSystem));
  if (stored && sGetObject_META(meta, data, w.Data(kDataCoordinateSystem), s.stored) != 0) return 1;
  // An unknown system compares equal to any other; a known one where the
  // other is unknown still counts as a change, so that it is recorded.
  const bool differ =
      !stored || !fCompare_IPJ(s.image, s.stored, 0) || fEmpty_IPJ(s.image) != fEmpty_IPJ(s.stored);
  // Without a known stored projection the image keeps its own rather than
  // lose it to an empty one.
  IPJ *effective = direction == 1 && stored && !fEmpty_IPJ(s.stored) ? s.stored : s.image;
  if (differ) {
    if (effective == s.stored) {
      if (CallSlot_IMG<6>(img->impl, s.stored) != 0) return 1;
      img->metaChanged = 1;
    } else if (direction == 0 && sSetObject_META(meta, data, w.Data(kDataCoordinateSystem), s.image) != 0) {
      return 1;
    }
  }

  double e[4];
  if (sGetExtents_IMG(img, e) != 0) return 1;
  if (!w.bFixed(kDataMinX, e[0]) || !w.bFixed(kDataMinY, e[1]) || !w.bFixed(kDataMaxX, e[2]) ||
      !w.bFixed(kDataMaxY, e[3]) || !w.bFixed(kDataResolution, (info.dx + info.dy) * 0.5) ||
      !w.bFixed(kDataCentreX, (e[0] + e[2]) * 0.5) || !w.bFixed(kDataCentreY, (e[1] + e[3]) * 0.5))
    return 1;

  const int32_t boundary = w.Data(kDataBoundary);
  if (!locationChanged && w.bHas(data, boundary)) {
    // The boundary's points stay; only its projection follows.
    if (!differ) return 0;
    return !(s.boundary = hCreat_PPLY(img->ap)) || sGetObject_META(meta, data, boundary, s.boundary) != 0 ||
           sSetIPJ_PPLY(s.boundary, effective) != 0 || sSetObject_META(meta, data, boundary, s.boundary) != 0;
  }
  char description[kNameSize] = "BoundingBox";
  if (img->name) {
    const FILEPARTS_GS &p = name.parts;
    snprintf_GS(description, kNameSize, *p.extension ? "BoundingBox[%s.%s]" : "BoundingBox[%s]", p.name,
                p.extension);
  }
  if (!(s.ply = hCreat_PLY(img->ap)) || !(s.boundary = hCreat_PPLY(img->ap)) || sRectangle_PLY(s.ply, e) != 0 ||
      sLoadPLY_PPLY(s.boundary, s.ply, 0) != 0 || sSetIPJ_PPLY(s.boundary, effective) != 0 ||
      sSetDescription_PPLY(s.boundary, description) != 0 || sSetObject_META(meta, data, boundary, s.boundary) != 0)
    return 1;
  return !w.bNotEditable(boundary);
}

}  // namespace

int16_t sUpdateMETAIMG(IMG *img, int16_t direction, int16_t /*flag*/) {
  TRACE_FRAME();
  AssertTag_SYS(img, kTag_IMG);
  Assert_SYS(direction == 0 || direction == 1);
  if (!img->meta && sMakeMeta(img) != 0) return 1;
  const Writer w(img);
  IMG_INFO info{};
  if (sGetInfo_IMG(img, &info) != 0) return 1;

  NameParts name;
  SplitName(img, &name);
  const int32_t data = w.Data(kData), grid = w.Grid(kImgGrid);
  if (*name.parts.name && !w.bHas(data, w.Data(kDataName)) && !w.bText(data, w.Data(kDataName), name.parts.name))
    return 1;
  if (!w.bHas(data, w.Data(kDataKeywords)) && !w.bText(data, w.Data(kDataKeywords), "Grid")) return 1;
  if (!w.bLong(grid, w.Grid(kImgXDimension), lNX_IMG(img)) || !w.bLong(grid, w.Grid(kImgYDimension), lNY_IMG(img)))
    return 1;
  const int32_t elementType = ElementTypeValue(sElementType_IMG(img, 0));
  if ((elementType != -1 && !w.bEnum(grid, w.Grid(kImgElementType), w.Grid(kImgElementTypeEnum), elementType)) ||
      !w.bEnum(grid, w.Grid(kImgStorage), w.Grid(kImgStorageSenseEnum), StorageValue(sQueryKX_IMG(img))))
    return 1;
  char native[kNameSize] = {};
  if (sGetParm_IMG(img, "NATIVE_TYPE", native, kNameSize - 1) == 0 && !w.bText(grid, w.Grid(kImgNativeType), native))
    return 1;

  bool locationChanged = false;
  if (direction == 1) {
    if (sApplyLocation(img, w, &info, &locationChanged) != 0) return 1;
  } else {
    const int32_t location = w.Grid(kImgLocation);
    if (!w.bDouble(location, w.Grid(kImgXOrigin), info.x0) || !w.bDouble(location, w.Grid(kImgYOrigin), info.y0) ||
        !w.bDouble(location, w.Grid(kImgXSeparation), info.dx) ||
        !w.bDouble(location, w.Grid(kImgYSeparation), info.dy) ||
        !w.bDouble(location, w.Grid(kImgRotation), info.rotation))
      return 1;
  }
  if (sPlace(img, w, direction, info, locationChanged, name) != 0) return 1;

  // A colour image always shows its colours; otherwise a chosen display
  // mode stays.
  const int16_t render = sQueryRender_IMG(img);
  const int32_t display = w.Grid(kImgDisplay), shown = w.Grid(kImgDisplayAttribute);
  const int32_t mode = render >= 0 && render <= 2 ? render : 0;
  if ((!w.bHas(display, shown) || render == 2) && !w.bEnum(display, shown, w.Grid(kImgDisplayModeEnum), mode))
    return 1;

  IMG_STATS stats{};
  if (sStatistics_IMG(img, &stats, 3) != 0) return 1;
  const int32_t statistics = w.Grid(kImgStatistics);
  const int32_t dummies = lConvert_GS(&stats.dummies, kXLong_GS);
  if (!w.bLong(statistics, w.Grid(kImgDummies), dummies) ||
      !w.bDouble(statistics, w.Grid(kImgMinimum), stats.minimum) ||
      !w.bDouble(statistics, w.Grid(kImgMaximum), stats.maximum) ||
      !w.bDouble(statistics, w.Grid(kImgMean), stats.mean) ||
      !w.bDouble(statistics, w.Grid(kImgDeviation), stats.deviation) ||
      !w.bDouble(statistics, w.Grid(kImgCompression), dQueryCompIMG(img->impl)))
    return 1;
  return 0;
}
