// The colour transform of a grid image: table, zoning over the image's
// statistics, the shaded-relief grid, and the image's default transform.
#include "itr/itr_image.h"

#include <cmath>
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "gs/gs.h"
#include "img/baseimg_points.h"
#include "img/img.h"
#include "img/statimg.h"
#include "imu/imu.h"
#include "itr/itr.h"
#include "itr/itr_files.h"
#include "st/st.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

constexpr int32_t kNameSize = 1040;
constexpr int32_t kHistogramBins = 4098;
constexpr int32_t kSamplePoints = 100000;

// Characters a qualifier may hold that a file name may not.
std::string FileSafe(std::string text) {
  for (char &c : text)
    if (std::strchr("/\\:*?\"<>|;", c)) c = '_';
  return text;
}

// Where a shaded grid goes: beside its source, in the current folder, or
// in the temporary folder.
enum class ShadedPlace { Source, Current, Temp };

// The shaded grid of a source: "<name>_<qualifier or extension>_s.grd(grd)"
// in the source's folder, or without a folder (the current one); in the
// temporary folder under a name that also holds the source's full folder,
// so that sources of the same name in other folders do not share it.
// False when the name cannot be made.
bool ShadedName(const char *source, ShadedPlace place, std::string *name) {
  char plain[kNameSize];
  strcpy_GS(plain, source, kNameSize);
  const std::string qualifier = FileSafe(pcQualifiers_GS(plain));
  char split[kNameSize];
  strcpy_GS(split, plain, kNameSize);
  FILEPARTS_GS parts;
  FileParts_GS(split, &parts);
  const std::string file =
      std::string(parts.name) + "_" + (qualifier.empty() ? std::string(parts.extension) : qualifier) + "_s.grd(grd)";
  if (place == ShadedPlace::Current) {
    *name = file;
    return true;
  }
  if (place == ShadedPlace::Source) {
    char out[kNameSize];
    strcpy_GS(out, file.c_str(), kNameSize);
    PathFile_GS(plain, out, kNameSize);
    *name = out;
    return true;
  }
  char folder[kNameSize];
  char full[kNameSize];
  if (sGetPath_GS(kPathTemp_GS, folder, kNameSize) != 0 || !folder[0]) return false;
  GetAbsoluteName_GS(plain, full, kNameSize);
  std::string path(full);
  const size_t last = path.find_last_of("\\/");
  path = FileSafe(last == std::string::npos ? std::string() : path.substr(0, last + 1));
  while (!path.empty() && path.front() == '_') path.erase(0, 1);
  *name = std::string(folder) + path + file;
  return name->size() < static_cast<size_t>(kNameSize);
}

// Makes the shaded grid unless it is newer than the source: a Float grid
// shaped and placed like the source, shaded and written.  0, or 1 with the
// failing step's records.
int16_t MakeShaded(AP *ap, IMG *source, const char *name, double *inclination, double *declination, double *scale) {
  if (bFileNewer_IMG(name, pcNameIMG(source))) return 0;
  IMG *out = hCreatOutFile_IMG(ap, kFloat_GS, nullptr, name, source);
  if (!out) return 1;
  const int16_t status = sShad_IMU(source, out, inclination, declination, scale);
  Destr_IMG(out);
  return status;
}

// Equal-area zones over a 4098-bin histogram of about 100000 sampled
// values spanning the standard range; normal zones when that range is
// empty.
int16_t EqualArea(AP *ap, IMG *img, ITR *itr, const IMG_STATS &s, double contour) {
  double lo = 0, hi = 0;
  GetStandardHistRange_ST(s.minimum, s.maximum, s.mean, s.deviation, &lo, &hi);
  const bool stepped = contour > 0 && contour != GS_R8DM;
  if (stepped) lo -= std::fmod(lo, contour);
  if (hi <= lo) hi = lo + 1;
  if (stepped) {
    const double r = std::fmod(hi, contour);
    if (r > 0) hi += contour - r;
  }
  const double width = (hi - lo) / (kHistogramBins - 2);
  if (!(width > 0)) return sNormal_ITR(itr, s.deviation, s.mean, 1, contour);
  ST *st = hCreat_ST(ap);
  if (!st) return 1;
  int16_t status = sHistogram_ST(st, lo, width, kHistogramBins);
  if (status == 0) status = sStat_IMU(img, st, kSamplePoints);
  if (status == 0) status = sEqualArea_ITR(itr, st, contour);
  Destr_ST(st);
  return status;
}

int16_t Zone(AP *ap, IMG *img, ITR *itr, int32_t method, double contour) {
  IMG_STATS s{};
  if (sStatistics_IMG(img, &s, 0) != 0) return 1;
  if (s.valid == GS_S8DM || s.valid <= 0) {
    s.minimum = -1;
    s.maximum = 1;
    s.mean = 0;
    s.deviation = 0.1;
  }
  SetLimits_ITR(itr, s.minimum, s.maximum);
  switch (method) {
    case kLinearZones_ITR:
      return sLinear_ITR(itr, s.minimum, s.maximum, contour);
    case kNormalZones_ITR:
    case kDefaultZones_ITR:
      return sNormal_ITR(itr, s.deviation, s.mean, 1, contour);
    case kLogZones_ITR:
      return sLogLinear_ITR(itr, s.minimum, s.maximum, contour);
    case kEqualAreaZones_ITR:
      return EqualArea(ap, img, itr, s, contour);
    default:
      ProgrammingError_SYS(__FILE__, __LINE__);
      RegistErr_AP(ap, 10000, "hCreatIMG_ITR");
      SetParmS_AP(ap, "%1", "hCreatIMG_ITR");
      SetParmS_AP(ap, "%2", "the zoning method is not one of 0 to 6");
      return 1;
  }
}

// The table setting's file, or the built-in name.
void Setting(AP *ap, const char *key, const char *builtIn, char *name) {
  if (sGetParm_AP(ap, key, name, kNameSize) != 0) name[0] = 0;
  TrimSpaceEx_GS(name, 3);
  if (!name[0]) strcpy_GS(name, builtIn, kNameSize);
}

}  // namespace

ITR *hCreatIMG_ITR(IMG *img, int32_t method, const char *table, double contour, char *shaded, int32_t size) {
  TRACE_FRAME();
  Assert_SYS(img != nullptr && shaded != nullptr && size >= 1);
  shaded[0] = 0;
  AP *ap = hGethAP_IMG(img);
  IMG *coloured = img;
  IMG *shadedImage = nullptr;
  ITR *itr = nullptr;
  const bool shading = method == kShadedZones_ITR;
  double inclination = 45, declination = 45, scale = GS_R8DM;
  char tableName[kNameSize];
  strcpy_GS(tableName, table ? table : "", kNameSize);
  auto fail = [&]() -> ITR * {
    if (itr) Destr_ITR(itr);
    if (shadedImage) Destr_IMG(shadedImage);
    return nullptr;
  };

  if (shading) {
    std::string name;
    // A grid in a folder that cannot be written is shaded into the current
    // folder under the same name, so that the next call finds it there;
    // into the temporary folder only when the current folder cannot be
    // written either.
    if (!ShadedName(pcNameIMG(img), ShadedPlace::Source, &name)) return fail();
    if (!sFileAccess_SYS(name.c_str(), 1)) {
      if (!ShadedName(pcNameIMG(img), ShadedPlace::Current, &name)) return fail();
      if (!sFileAccess_SYS(name.c_str(), 1) && !ShadedName(pcNameIMG(img), ShadedPlace::Temp, &name)) {
        RegistErr_AP(ap, 10000, "hCreatIMG_ITR");
        SetParmS_AP(ap, "%1", "hCreatIMG_ITR");
        SetParmS_AP(ap, "%2", "no folder can hold the shaded grid");
        return fail();
      }
    }
    strcpy_GS(shaded, name.c_str(), size);
    if (MakeShaded(ap, img, name.c_str(), &inclination, &declination, &scale) != 0) return fail();
    shadedImage = hCreatFile_IMG(ap, kFloat_GS, name.c_str(), 0);
    if (!shadedImage) return fail();
    coloured = shadedImage;
    method = kNormalZones_ITR;
    if (!tableName[0]) Setting(ap, "DRAVIK.DEFAULT_SHADE_COLOUR", "grey.tbl", tableName);
  }

  itr = hCreat_ITR(ap);
  if (!itr) return fail();
  bool ownDefault = false;
  if (method == kDefaultZones_ITR) {
    ownDefault = sGetDefITR_IMG(coloured, itr) == 0;
    if (!ownDefault) method = kAutoZones_ITR;
  }
  if (!ownDefault) {
    if (tableName[0]) {
      if (sLoadSF_ITR(itr, tableName) != 0) return fail();
      // A file with its own zones keeps them.
      if (itr->model != kColorsOnly_ITR) method = kAutoZones_ITR;
    } else if (sGetDefITR_IMG(coloured, itr) != 0) {
      Setting(ap, "DRAVIK.DEFAULT_COLOUR", "colour.tbl", tableName);
      if (sLoadSF_ITR(itr, tableName) != 0) return fail();
    }
  }
  const bool keepZones = itr->model != kColorsOnly_ITR && (method == kAutoZones_ITR || method == kDefaultZones_ITR);
  if (!keepZones) {
    if (method == kAutoZones_ITR) method = kEqualAreaZones_ITR;
    if (Zone(ap, coloured, itr, method, contour) != 0) return fail();
  }
  const int16_t model = sGetColor_ITR(itr);
  if (model < 1 || model > 3) {
    RegistErr_AP(ap, 25306, "hCreatIMG_ITR");
    return fail();
  }
  if (shading) {
    ITR_SHADE shade{inclination, declination, scale, {}};
    SetShade_ITR(itr, &shade);
  }
  if (!ownDefault && sSetDefITR_IMG(coloured, itr) != 0) return fail();
  if (shadedImage) Destr_IMG(shadedImage);
  return itr;
}
