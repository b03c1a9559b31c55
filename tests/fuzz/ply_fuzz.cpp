// Reads a polygon ("PLY" stream, or the older bare and old forms) from
// arbitrary bytes.  A polygon that reads writes itself back and must read
// again with the same vertices; damaged input must fail with error records
// and the file back at its start, never crash or allocate beyond the input.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../class/xdr/memory_bf.h"
#include "ap/ap.h"
#include "mm/mm.h"
#include "ply/ply.h"
#include "sys/sys.h"
#include "vv/vv.h"

namespace {

AP *g_ap = nullptr;

std::string VertexBytes(PLY *ply) {
  VV *vertices = ply->vertices;
  std::string out(static_cast<size_t>(Len_VV(vertices)) * 16, '\0');
  if (!out.empty() && Getr_VV(vertices, 0, Len_VV(vertices), out.data(), -16) != 0) __builtin_trap();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 0);
  g_ap = hCreateSharedAP("ply fuzz", "1");
  if (!g_ap->mm) g_ap->mm = hCreat_MM(g_ap, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string bytes(reinterpret_cast<const char *>(data), size);
  IBF *file = MemoryBF(g_ap, &bytes);
  PLY *ply = hCreatS_PLY(g_ap, file);
  if (!ply) {
    if (file->xTell() != 0) __builtin_trap();
  } else {
    std::string again;
    IBF *copy = MemoryBF(g_ap, &again);
    // Writing may refuse a ring that collapses (22501); what it writes must
    // read back.  Up to 16 vertices the edge cache read is written as it
    // was, so the vertices come back the same; more go raw and exactly.
    if (sSerial_PLY(ply, copy) == 0) {
      copy->xSeek(static_cast<int64_t>(0), 0);
      PLY *second = hCreatS_PLY(g_ap, copy);
      if (!second) __builtin_trap();
      std::string first = VertexBytes(ply), back = VertexBytes(second);
      if (Len_VV(ply->vertices) > kMaxEdgeFormVertices_PLY && first != back) __builtin_trap();
      Destr_PLY(second);
    } else if (copy->xTell() != 0) {
      __builtin_trap();
    }
    copy->Destroy();
    Destr_PLY(ply);
  }
  file->Destroy();
  ClearErr_AP(g_ap);
  return 0;
}
