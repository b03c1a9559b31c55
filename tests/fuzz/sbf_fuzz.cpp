// Fuzz harness for structured storage files: any bytes are put in a file
// and opened as a structured storage, which loads the long-name table of
// the root and of every sub-storage; every object is listed, every stream
// read through the byte-file layers.  The same bytes are then opened in the
// mode whose changes never reach the file, changed and committed.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "bf/bf.h"
#include "sbf/sbf.h"
#include "sys/sys.h"
#include "vv/vv.h"

namespace {

void Walk(AP *ap, SBF *sbf, int depth) {
  if (depth > 8) return;
  VV *vv = hCreat_VV(ap, -static_cast<GS_TYPE>(sizeof(OBJINFO_SBF)), 0);
  if (!vv) return;
  if (sListObj_SBF(sbf, vv) == 0) {
    for (int32_t i = 0; i < Len_VV(vv) && i < 256; ++i) {
      OBJINFO_SBF info;
      if (GetE_VV(vv, i, &info)) break;
      if (!sExistObj_SBF(sbf, info.longName)) abort();
      if (info.kind == 0) {
        SBF *sub = hOpenStorage_SBF(sbf, info.longName, 0);
        if (sub) {
          Walk(ap, sub, depth + 1);
          Destr_SBF(sub);
        }
      } else if (info.kind == 1) {
        IBF *file = hCreatStrm_SBF(sbf, info.longName, 0);
        if (!file) continue;
        char buffer[4096];
        int64_t size = file->xSeek(static_cast<int64_t>(0), 2);
        file->xSeek(static_cast<int64_t>(0), 0);
        for (int64_t done = 0; done < size && done < (1 << 20);) {
          int32_t n = file->lRead(buffer, sizeof buffer);
          if (n <= 0) break;
          done += n;
        }
        file->Destroy();
      }
    }
  }
  Destr_VV(vv);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static AP *ap = [] {
    sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 0);
    return hCreateSharedAP("sbf fuzz", "1");
  }();
  static std::string path = [] {
    const char *tmp = getenv("TMPDIR");
    std::string p = std::string(tmp && *tmp ? tmp : "/tmp") + "/sbf_fuzz_" + std::to_string(getpid()) + ".stg";
    return p;
  }();
  FILE *out = fopen(path.c_str(), "wb");
  if (!out) return 0;
  fwrite(data, 1, size, out);
  fclose(out);
  for (int16_t mode : {0, 3}) {
    SBF *sbf = hCreat_SBF(ap, path.c_str(), mode, 0);
    if (!sbf) break;
    Walk(ap, sbf, 0);
    if (mode == 3) {
      IBF *file = hCreatStrm_SBF(sbf, "a name longer than any element name may be", 1);
      if (file) {
        file->sWrite("added", 5);
        file->Destroy();
      }
      sbf->sCommit(sbf);
      if (!bChangesLost_SBF(sbf)) abort();
    }
    Destr_SBF(sbf);
  }
  ClearErr_AP(ap);
  unlink(path.c_str());
  return 0;
}
