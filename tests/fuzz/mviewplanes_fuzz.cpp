// The planes' reader on any bytes, wrapped in the "MVIEW_Plane" stream or
// in the older bare form, for a view of three groups: a refused input
// leaves the byte file where it was, the view without planes and an error
// record; planes that read have terminated names and group positions that
// name a plane or none, are written again and read back the same.
#include <cstdlib>
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "fuzz_support.h"
#include "maps_fuzz.h"
#include "mview_object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 17)) return 0;
  AP *ap = fuzz::SharedAp();
  IBF *file = fuzz::MemoryFile(data, size);
  {
    fuzz::View view(ap, 3);
    MVIEW &v = view.view;
    if (sLoadPlanesMVIEW(&v, file) != 0) {
      if (file->xTell() != 0 || v.pPlanes || v.lNumPlanes != 0 || sNumErrors_AP(ap) == 0) std::abort();
    } else {
      for (int32_t i = 0; i < v.lNumPlanes; ++i)
        if (!v.pPlanes[i].pcName || v.pPlanes[i].lID != i || !v.pPlanes[i].hClipPPLY) std::abort();
      for (int32_t g = 0; g < 3; ++g)
        if (v.plGroupPlane[g] < -1 || v.plGroupPlane[g] >= v.lNumPlanes) std::abort();
      const std::string written = fuzz::Written([&](IBF *out) { return sSavePlanesMVIEW(&v, out); });
      IBF *in = fuzz::MemoryFile(written.data(), written.size());
      fuzz::View again(ap, 3);
      if (sLoadPlanesMVIEW(&again.view, in) != 0 || again.view.lNumPlanes != v.lNumPlanes) std::abort();
      for (int32_t i = 0; i < v.lNumPlanes; ++i)
        if (std::strcmp(again.view.pPlanes[i].pcName, v.pPlanes[i].pcName) != 0 ||
            std::memcmp(again.view.pPlanes[i].dValues, v.pPlanes[i].dValues, sizeof v.pPlanes[i].dValues) != 0)
          std::abort();
      if (std::memcmp(again.view.plGroupPlane, v.plGroupPlane, 3 * sizeof(int32_t)) != 0) std::abort();
      in->Destroy();
    }
  }
  ClearErr_AP(ap);
  file->Destroy();
  return 0;
}
