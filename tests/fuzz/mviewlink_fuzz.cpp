// Loading a view group's data link on any group stream: the stream is the
// input, read up to its first 610 record, whose payload goes to the link
// reader (with the harness's concrete class registered).  A load that
// succeeds fills the entry with a link of kind 1 and the cache destroyer;
// one that fails leaves the entry empty and an error record.
#include <cstdlib>

#include "ap/ap.h"
#include "datalinkd_link.h"
#include "fuzz_support.h"
#include "maps_fuzz.h"
#include "mobj/mobj.h"
#include "mview/objmview.h"
#include "mview_object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 16)) return 0;
  fuzz::RegisterFuzzLink();
  AP *ap = fuzz::SharedAp();
  fuzz::PictureMetadata();
  IBF *file = fuzz::MemoryFile(data, size);
  {
    fuzz::View v(ap, 1);
    MVIEW_GROUP group{};
    group.name[0] = 'G';
    v.view.pCurGroup = &group;
    v.view.hCurMOBJ = hCreat_MOBJ(file);
    if (v.view.hCurMOBJ) {
      v.view.lCurGroup = 0;
      MVIEW_CACHE entry{};
      ClearErr_AP(ap);
      const int16_t status = sLoadDataLinkD(&v.view, &entry);
      if ((status == 0) != (entry.pObject != nullptr)) std::abort();
      if (status != 0 && sNumErrors_AP(ap) == 0) __builtin_trap();
      if (entry.pObject) {
        if (entry.sKind != 1 || entry.pfnDestroy != &DestroyDataLinkD) std::abort();
        entry.pfnDestroy(&v.view, &group, entry.pObject, 0);
      }
      Destr_MOBJ(v.view.hCurMOBJ);
      v.view.hCurMOBJ = nullptr;
    }
  }
  ClearErr_AP(ap);
  file->Destroy();
  return 0;
}
