// Reads a serial block stream and the object headers and records in its
// blocks from arbitrary bytes, as an object reader does; a stream that
// reads writes itself back (kept tail included) and must read again the
// same.  Damaged input must fail with error records, never crash or
// allocate beyond the input.
#include <cstdint>
#include <cstring>
#include <string>

#include "../class/xdr/memory_bf.h"
#include "ap/ap.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "xdr/xdr.h"

namespace {

AP *g_ap = nullptr;

// Reads the stream's first `known` blocks: a META header, then records.
// Returns the values read as bytes, or false.
bool ReadObject(SR **slot, IBF *file, int known, std::string *seen) {
  SR *handle = hCreatBF_SR(file, "META");
  if (!handle) return false;
  *slot = handle;
  if (sStartRead_SR(handle, file)) return false;
  XDR xdrs;
  xdrBF_create(&xdrs, file, XDR_DECODE_GS, lGetFlags_SR(handle) == 1 ? 0 : XDR_LEGACY_STRINGS_GS);
  for (int b = 0; b < known && bQueryMoreBlocks_SR(handle); ++b) {
    if (sStartReadBlock_SR(handle)) return false;
    if (b == 0) {
      META_HEADER header;
      if (!xdr_META_HEADER(&xdrs, &header)) return false;
      seen->append(reinterpret_cast<const char *>(&header), sizeof header);
      sCheckHeader_XDR(g_ap, header.v, xdr_type::kMETA, 1, 2, "META");
      const XDRTYPE_GS *type = pGetXDRType_XDR(g_ap, header.v[3]);
      if (type) {
        char record[344];
        if (type->coder(&xdrs, record)) seen->append(record, static_cast<size_t>(type->sSize));
      }
    } else {
      GS_TYPE1008 record;
      if (xdr_GS_TYPE1008(&xdrs, &record)) seen->append(reinterpret_cast<const char *>(&record), sizeof record);
    }
    if (sEndReadBlock_SR(handle)) return false;
  }
  return sEndRead_SR(handle) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 0);
  g_ap = hCreateSharedAP("sr fuzz", "1");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  int known = data[0] % 4;
  std::string bytes(reinterpret_cast<const char *>(data + 1), size - 1);
  IBF *file = MemoryBF(g_ap, &bytes);
  SR *handle = nullptr;
  std::string seen;
  if (ReadObject(&handle, file, known, &seen)) {
    // Written again through the same handle: its own block, then the tail.
    std::string again;
    IBF *copy = MemoryBF(g_ap, &again);
    if (sStartWrite_SR(handle, copy) || sStartWriteBlock_SR(handle) || sEndWriteBlock_SR(handle) ||
        sEndWrite_SR(handle))
      __builtin_trap();
    SR *second = nullptr;
    std::string ignored;
    copy->xSeek(static_cast<int64_t>(0), 0);
    ReadObject(&second, copy, 0, &ignored);
    if (second && second->tailLength != handle->tailLength + 32) __builtin_trap();
    Destr_SR(second);
    copy->Destroy();
  }
  Destr_SR(handle);
  file->Destroy();
  ClearErr_AP(g_ap);
  return 0;
}
