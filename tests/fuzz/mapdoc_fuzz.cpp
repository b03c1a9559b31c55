// Whole map documents (compound files) as the map file reader meets them:
// the input is a map file opened read-only; its views are listed and each
// is opened read-only and measured, and the map size is taken from them.
// Every refusal (of the file, of a view, of the listing or a measure)
// leaves an error record; nothing may crash, loop or write the input.
//
// With ZOV_FUZZ_WRITE_MAP naming a path, the program instead writes a map
// document there (views with their groups, a snapshot) and ends: the map
// seeds' writer (mapdoc_seeds.py) repacks it with other compound-file
// software.
#include <cstdlib>
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "fuzz_support.h"
#include "lst/lst.h"
#include "map/map.h"
#include "maps_fuzz.h"
#include "mview/mview_old.h"
#include "sys/sys.h"

namespace {

void Refused(AP *ap) {
  if (sNumErrors_AP(ap) == 0) __builtin_trap();
}

// The map document the seeds start from, written by this system.
void WriteSeed(AP *ap, const char *path) {
  MAP *map = hCreat_MAP(ap, path, 1);
  if (!map) std::abort();
  for (const char *name : {"Base", "Data", "Section"}) {
    MVIEW *view = hCreat_MVIEW(map, name, 1);
    if (!view) std::abort();
    Destr_MVIEW(view);
  }
  const double rectangle[4] = {10, 20, 300, 400};
  if (sAddSnapshot_MAP(map, "grid.grd", "Data", rectangle) != 0) std::abort();
  Destr_MAP(map);
  if (sNumErrors_AP(ap) != 0) std::abort();
}

// Opens and measures each listed view.
void Views(AP *ap, MAP *map) {
  LST *list = hCreat_LST(ap, 64);
  if (!list) std::abort();
  ClearErr_AP(ap);
  if (sViewLST_MAP(map, list, 0, 1) != 0) Refused(ap);
  for (int32_t i = 0; i < lSize_LST(list); ++i) {
    char name[66];
    sGetItem_LST(list, 0, i, name, sizeof name);
    ClearErr_AP(ap);
    MVIEW *view = hCreat_MVIEW(map, name, 0);
    if (!view) {
      Refused(ap);
      continue;
    }
    double extent[4];
    for (int16_t kind = 1; kind <= 3; ++kind) sExtent_MVIEW(view, extent, kind, 2, nullptr);
    for (int32_t g = 0; g < lNumGroups_MVIEW(view); ++g) {
      char group[32];
      if (sGroupName_MVIEW(view, g, group, sizeof group) != 0 || !std::memchr(group, 0, sizeof group))
        __builtin_trap();
    }
    Destr_MVIEW(view);
  }
  Destr_LST(list);
  ClearErr_AP(ap);
  if (sViewsExtent_MAP(map) != 0) Refused(ap);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  AP *ap = fuzz::SharedAp();
  fuzz::PictureMetadata();
  if (const char *seed = std::getenv("ZOV_FUZZ_WRITE_MAP")) {
    WriteSeed(ap, seed);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20)) return 0;
  AP *ap = fuzz::SharedAp();
  const std::string path = fuzz::WriteInput("doc.map", data, size);
  ClearErr_AP(ap);
  if (MAP *map = hCreat_MAP(ap, path.c_str(), 0)) {
    Views(ap, map);
    Destr_MAP(map);
  } else {
    Refused(ap);
  }
  ClearErr_AP(ap);
  return 0;
}
