// The extended attributes' reader on any drawing-object stream, for a view
// of three groups: a refused stream leaves an error record; whatever it
// reads is written again and read back into fresh sets with the same
// values.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "fuzz_support.h"
#include "maps_fuzz.h"
#include "mobj/mobj.h"
#include "mview/attmview.h"
#include "mview_object.h"

namespace {

// The values that travel unchanged compare bit for bit.
bool Same(const MVIEW_ATTRIB &a, const MVIEW_ATTRIB &b) {
  return a.SymbNumber == b.SymbNumber && a.PatNumber == b.PatNumber && a.PatStyle == b.PatStyle &&
         a.PatBackColor == b.PatBackColor && a.LineSmooth == b.LineSmooth && a.BaseAttrib == b.BaseAttrib &&
         a.ExtClipRegion == b.ExtClipRegion && a.ExtAttrFlags == b.ExtAttrFlags &&
         std::memcmp(&a.PatSize, &b.PatSize, sizeof a.PatSize) == 0 &&
         std::memcmp(&a.Transparency, &b.Transparency, sizeof a.Transparency) == 0 &&
         std::memcmp(&a.ExtAttr355, &b.ExtAttr355, sizeof a.ExtAttr355) == 0 &&
         ((a.ExtAttrFlags & 1) == 0 || std::memcmp(&a.ExtAttrMatrix, &b.ExtAttrMatrix, sizeof a.ExtAttrMatrix) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 17)) return 0;
  AP *ap = fuzz::SharedAp();
  IBF *file = fuzz::MemoryFile(data, size);
  {
    fuzz::View view(ap, 3);
    MOBJ *mobj = hCreat_MOBJ(file);
    if (!mobj) std::abort();
    ClearErr_AP(ap);
    const int16_t status = sLoadAtt_MVIEW(&view.view, mobj);
    Destr_MOBJ(mobj);
    if (status != 0 && sNumErrors_AP(ap) == 0) __builtin_trap();
    if (status == 0) {
      const std::string written = fuzz::Written([&](IBF *out) {
        MOBJ *w = hCreat_MOBJ(out);
        if (!w) return int16_t{1};
        const int16_t s = sSaveAtt_MVIEW(&view.view, w);
        Destr_MOBJ(w);  // the End record; the file then lies at its start
        out->xSeek(static_cast<int64_t>(0), 2);
        return s;
      });
      IBF *in = fuzz::MemoryFile(written.data(), written.size());
      fuzz::View again(ap, 3);
      MOBJ *r = hCreat_MOBJ(in);
      if (!r || sLoadAtt_MVIEW(&again.view, r) != 0) std::abort();
      Destr_MOBJ(r);
      for (int32_t i = 0; i < 3; ++i)
        if (!Same(view.At(i), again.At(i))) std::abort();
      in->Destroy();
    }
  }
  ClearErr_AP(ap);
  file->Destroy();
  return 0;
}
