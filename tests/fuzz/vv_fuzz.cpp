// Reads a vector stream ("VV" serial stream or the older bare form) from
// arbitrary bytes, as every reader of a persistent vector does.  The first
// byte says whether strings on file are in the ANSI code page.  A vector
// that reads writes itself back and must read again with the same
// elements.  Damaged input must fail with error records and the file back
// at its start, never crash or allocate beyond the input.
#include <cstdint>
#include <cstring>
#include <string>

#include "../class/xdr/memory_bf.h"
#include "ap/ap.h"
#include "mm/mm.h"
#include "sys/sys.h"
#include "vv/vv.h"
#include "vv/vv_bf.h"

namespace {

AP *g_ap = nullptr;

std::string Elements(VV *vv) {
  std::string out(static_cast<size_t>(Len_VV(vv)) * sESize_VV(vv), '\0');
  if (!out.empty() && Getr_VV(vv, 0, Len_VV(vv), out.data(), sEType_VV(vv)) != 0) __builtin_trap();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 0);
  g_ap = hCreateSharedAP("vv fuzz", "1");
  if (!g_ap->mm) g_ap->mm = hCreat_MM(g_ap, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  auto ansi = static_cast<int16_t>(data[0] & 1);
  std::string bytes(reinterpret_cast<const char *>(data + 1), size - 1);
  IBF *file = MemoryBF(g_ap, &bytes);
  VV *vv = hCreatSEx_VV(g_ap, file, ansi);
  if (!vv) {
    if (file->xTell() != 0) __builtin_trap();
  } else {
    std::string again;
    IBF *copy = MemoryBF(g_ap, &again);
    if (sSerial_VV(vv, copy) != 0) __builtin_trap();
    copy->xSeek(static_cast<int64_t>(0), 0);
    VV *second = hCreatS_VV(g_ap, copy);
    if (!second || sEType_VV(second) != sEType_VV(vv) || Elements(second) != Elements(vv)) __builtin_trap();
    Destr_VV(second);
    copy->Destroy();
    Destr_VV(vv);
  }
  file->Destroy();
  ClearErr_AP(g_ap);
  return 0;
}
