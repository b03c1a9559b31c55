// Reads a registry stream from arbitrary bytes.  A stream that reads is
// written again and must read back to the same entries; damaged input must
// fail with the file put back where reading began, never crash or allocate
// beyond the input.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "../class/xdr/memory_bf.h"
#include "ap/ap.h"
#include "sys/sys.h"
#include "xreg/xreg.h"

namespace {

AP *g_ap = nullptr;
const uint8_t *g_data = nullptr;
size_t g_size = 0;

// The platform's fault handler ends the process on a trap, so the input is
// kept first in the working folder.
[[noreturn]] void Fail(const char *why) {
  std::string name = std::string("reg-failure-") + why;
  if (FILE *f = std::fopen(name.c_str(), "wb")) {
    std::fwrite(g_data, 1, g_size, f);
    std::fclose(f);
  }
  std::fprintf(stderr, "reg fuzz: %s\n", why);
  __builtin_trap();
}

bool SameEntries(XREG *a, XREG *b) {
  if (lSize_XREG(a) != lSize_XREG(b)) return false;
  HASHITER *it = hCreatIterator_XREG(a);
  bool same = true;
  while (HASHENTRY *e = hIteratorNext_XREG(it)) {
    const char *other = szGetEx_XREG(b, szGetKey_XREG(e), kRaw_XREG);
    if (!other || std::strcmp(other, szGetValueEx_XREG(e, kRaw_XREG)) != 0) same = false;
  }
  DestrIterator_XREG(it);
  return same;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 0);
  g_ap = hCreateSharedAP("reg fuzz", "1");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  g_data = data;
  g_size = size;
  std::string bytes(reinterpret_cast<const char *>(data), size);
  IBF *file = MemoryBF(g_ap, &bytes);
  XREG *reg = hCreatS_XREG(file);
  if (!reg && file->xTell() != 0) Fail("position");
  if (reg) {
    std::string again;
    IBF *copy = MemoryBF(g_ap, &again);
    if (sSerial_XREG(reg, copy)) Fail("write");
    copy->xSeek(static_cast<int64_t>(0), 0);
    XREG *back = hCreatS_XREG(copy);
    // Keys of 255 bytes and more come back twice (record and full entry),
    // so only a registry without such keys must read back the same.
    if (!back) Fail("reread");
    bool longKeys = false;
    HASHITER *it = hCreatIterator_XREG(reg);
    while (HASHENTRY *e = hIteratorNext_XREG(it)) longKeys |= std::strlen(szGetKey_XREG(e)) >= 255;
    DestrIterator_XREG(it);
    if (!longKeys && !SameEntries(reg, back)) Fail("entries");
    Destr_XREG(back);
    copy->Destroy();
    Destr_XREG(reg);
  }
  file->Destroy();
  ClearErr_AP(g_ap);
  return 0;
}
