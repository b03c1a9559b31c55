// The map view's reader on any bytes as a view's main stream, wrapped in
// the "MVIEW" stream or bare, beside a view storage holding a few group
// streams and an empty " ViewData ": a refused stream leaves its error
// record and the byte file where it was; a view that reads holds
// terminated group names, one attribute set per group, is written again
// and reads back alike.
#include <cstdlib>
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "fuzz_support.h"
#include "map/map.h"
#include "maps_fuzz.h"
#include "mview/mview_old.h"
#include "sbf/sbf.h"
#include "vv/vv.h"
#include "vv/vvv.h"

namespace {

struct Storage {
  SBF *file = nullptr;
  SBF *view = nullptr, *data = nullptr;  // the view read
  SBF *out = nullptr, *outData = nullptr;  // the view written again
  MAP map{};
  explicit Storage(AP *ap) {
    map.ap = ap;
    map.tag = kTag_MAP;
    const std::string path = fuzz::Folder() + "/views.sbf";
    if (!(file = hCreat_SBF(ap, path.c_str(), 1, 0)) || !(view = hOpenStorage_SBF(file, "Base", 1)) ||
        !(data = hOpenStorage_SBF(view, " ViewData ", 1)) || !(out = hOpenStorage_SBF(file, "Out", 1)) ||
        !(outData = hOpenStorage_SBF(out, " ViewData ", 1)))
      std::abort();
    for (const char *name : {"Base", "Roads", "rivers", "Town", "___temp1"}) {
      IBF *bf = hCreatStrm_SBF(view, name, 1);
      if (!bf) std::abort();
      bf->Destroy();
    }
  }
};

// Releases a view read beside storages it does not own.
void Release(MVIEW *view) {
  view->hViewSBF = nullptr;
  Destr_MVIEW(view);
}

void CheckView(MVIEW *view) {
  const int32_t groups = lNumGroups_MVIEW(view);
  if (Len_VV(view->hAttribVV) != groups || Len_VV(view->hCacheVV) != groups) std::abort();
  for (int32_t i = 0; i < groups; ++i) {
    const auto *group = static_cast<const MVIEW_GROUP *>(pPtr_VVV(view->hGroupVVV, i));
    const auto *attrib = static_cast<const MVIEW_ATTRIB *>(pPtr_VVV(view->hAttribVVV, i));
    if (!group || !attrib || !std::memchr(group->name, 0, sizeof group->name) ||
        !std::memchr(attrib->FontName, 0, sizeof attrib->FontName) ||
        !std::memchr(attrib->SymbName, 0, sizeof attrib->SymbName))
      std::abort();
  }
  double ext[4];
  for (int16_t kind = 1; kind <= 3; ++kind) sExtent_MVIEW(view, ext, kind, 2, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 17)) return 0;
  AP *ap = fuzz::SharedAp();
  static Storage storage(ap);
  IBF *file = fuzz::MemoryFile(data, size);
  ClearErr_AP(ap);
  MVIEW *view = hCreatSMVIEW(ap, file, storage.view, storage.data, "Base", &storage.map);
  if (!view) {
    if (file->xTell() != 0 || sNumErrors_AP(ap) == 0) std::abort();
  } else {
    CheckView(view);
    const std::string written =
        fuzz::Written([&](IBF *out) { return sSerialMVIEW(view, out, storage.outData); });
    IBF *in = fuzz::MemoryFile(written.data(), written.size());
    MVIEW *again = hCreatSMVIEW(ap, in, storage.out, storage.outData, "Base", &storage.map);
    if (!again || lNumGroups_MVIEW(again) != lNumGroups_MVIEW(view) || again->lZOrder != view->lZOrder ||
        again->lExtentsFlag != view->lExtentsFlag ||
        std::memcmp(&again->dBlockOneReal, &view->dBlockOneReal, sizeof(double)) != 0)
      std::abort();
    for (int32_t i = 0; i < lNumGroups_MVIEW(view); ++i) {
      char a[32], b[32];
      if (sGroupName_MVIEW(view, i, a, sizeof a) != 0 || sGroupName_MVIEW(again, i, b, sizeof b) != 0 ||
          std::strcmp(a, b) != 0)
        std::abort();
    }
    Release(again);
    in->Destroy();
    Release(view);
  }
  ClearErr_AP(ap);
  file->Destroy();
  return 0;
}
