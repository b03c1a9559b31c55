// Reads a coordinate system ("IPJ" stream, or the older form without the
// stream around it) from arbitrary bytes.  A system that reads writes
// itself back; that stream must read again to the same system and write the
// same bytes.  Damaged input must fail with the file back at its start,
// never crash or allocate beyond the input.
#include <cstdint>
#include <string>

#include "../class/xdr/memory_bf.h"
#include "ap/ap.h"
#include "ipj/ipj.h"
#include "mm/mm.h"
#include "sys/sys.h"

namespace {

AP *g_ap = nullptr;

std::string Written(IPJ *ipj) {
  std::string bytes;
  IBF *file = MemoryBF(g_ap, &bytes);
  if (sSerial_IPJ(ipj, file) != 0) __builtin_trap();
  file->Destroy();
  return bytes;
}

// Stream and block headers carry random stamps: two writes may differ only
// in the stamp words of headers (a header's bytes 8 to 11).
bool SameButStamps(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    bool stamp = false;
    for (size_t h = i >= 11 ? i - 11 : 0; h + 8 <= i && !stamp; ++h)
      stamp = a.compare(h, 4, "\xFF\x00\xF0\x0F", 4) == 0 || a.compare(h, 4, "\xFF\x00\xE1\x1E", 4) == 0;
    if (!stamp) return false;
  }
  return true;
}

IPJ *Read(std::string &bytes) {
  IBF *file = MemoryBF(g_ap, &bytes);
  IPJ *ipj = hCreatS_IPJ(file);
  if (!ipj && file->xTell() != 0) __builtin_trap();
  file->Destroy();
  return ipj;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 0);
  g_ap = hCreateSharedAP("ipj fuzz", "1");
  if (!g_ap->mm) g_ap->mm = hCreat_MM(g_ap, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string bytes(reinterpret_cast<const char *>(data), size);
  IPJ *ipj = Read(bytes);
  if (ipj) {
    std::string first = Written(ipj);
    IPJ *second = Read(first);
    if (!second) __builtin_trap();
    // Doubles may be NaN, which no comparison accepts: the checksum and
    // the bytes written stand for the system.
    if (ulGetCRC_IPJ(second) != ulGetCRC_IPJ(ipj)) __builtin_trap();
    if (!SameButStamps(Written(second), first)) __builtin_trap();
    Destr_IPJ(second);
    Destr_IPJ(ipj);
  }
  ClearErr_AP(g_ap);
  return 0;
}
