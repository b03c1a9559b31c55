// Reads a triangulated network ("TIN" stream, or the bare sequence) from
// arbitrary bytes.  Damaged input must fail with the file back at its
// start; a network that reads must answer point queries without leaving
// its vectors, write itself back and read again with the same nodes, and
// its nodes, triangulated afresh, must give a triangulation: every triangle
// clockwise by the exact test, neighbours reciprocal, and as many triangles
// as Euler's formula gives for the nodes and the boundary edges found.
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "../class/xdr/memory_bf.h"
#include "ap/ap.h"
#include "mm/mm.h"
#include "sys/sys.h"
#include "tin/tin.h"
#include "tin/tin_local.h"
#include "tin/tin_predicates.h"
#include "vv/vv.h"

namespace {

AP *g_ap = nullptr;

std::string NodeBytes(TIN *tin) {
  std::string out;
  for (VV *vv : {tin->x, tin->y, tin->z}) {
    std::string part(static_cast<size_t>(Len_VV(vv)) * 8, '\0');
    if (!part.empty() && Getr_VV(vv, 0, Len_VV(vv), part.data(), kDouble_GS) != 0) __builtin_trap();
    out += part;
  }
  return out;
}

// Triangulates the network's nodes again and checks the result.
void Retriangulate(TIN *tin) {
  if (Len_VV(tin->x) > 4096) return;
  TIN *fresh = hCreat_TIN(g_ap, tin->x, tin->y, nullptr);
  if (!fresh) return;  // too few distinct or only collinear nodes
  std::vector<double> x, y;
  std::vector<TIN_TRIANGLE> triangles;
  if (tin_local::ReadAll(fresh->x, x) || tin_local::ReadAll(fresh->y, y) ||
      tin_local::ReadAll(fresh->triangles, triangles))
    __builtin_trap();
  const auto count = static_cast<int32_t>(triangles.size());
  std::set<std::pair<double, double>> distinct;
  for (size_t i = 0; i < x.size(); ++i) distinct.emplace(x[i], y[i]);
  size_t boundary = 0;
  for (int32_t i = 0; i < count; ++i) {
    const TIN_TRIANGLE &t = triangles[i];
    const tin_exact::Point a{x[t.node[0]], y[t.node[0]]}, b{x[t.node[1]], y[t.node[1]]}, c{x[t.node[2]], y[t.node[2]]};
    if (tin_exact::Orient(a, b, c) >= 0) __builtin_trap();
    for (int k = 0; k < 3; ++k) {
      const int32_t u = t.neighbour[k];
      if (u < 0) {
        ++boundary;
        continue;
      }
      if (u >= count) __builtin_trap();
      bool back = false;
      for (int m = 0; m < 3; ++m) back = back || triangles[u].neighbour[m] == i;
      if (!back) __builtin_trap();
    }
  }
  if (triangles.size() + boundary + 2 != 2 * distinct.size()) __builtin_trap();
  Destr_TIN(fresh);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  sProcessAttach_SYS(nullptr, kAttachProcess_SYS, 0, 0);
  g_ap = hCreateSharedAP("tin fuzz", "1");
  if (!g_ap->mm) g_ap->mm = hCreat_MM(g_ap, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string bytes(reinterpret_cast<const char *>(data), size);
  IBF *file = MemoryBF(g_ap, &bytes);
  TIN *tin = hCreatS_TIN(file);
  if (!tin) {
    if (file->xTell() != 0) __builtin_trap();
  } else {
    // Walks over whatever neighbours the stream gave end or fail.
    int32_t triangle = -1;
    const double probes[3][2] = {{tin->xmin, tin->ymin}, {(tin->xmin + tin->xmax) / 2, (tin->ymin + tin->ymax) / 2},
                                 {tin->xmax, tin->ymax}};
    for (const auto &p : probes) {
      if (sLocateTriangleTIN(tin, p[0], p[1], &triangle) == 0 && triangle >= 0) {
        int32_t edge;
        bOnEdgeTIN(tin, p[0], p[1], triangle, &edge);
      }
    }
    std::string again;
    IBF *copy = MemoryBF(g_ap, &again);
    if (sSerial_TIN(tin, copy) != 0) __builtin_trap();
    copy->xSeek(static_cast<int64_t>(0), 0);
    TIN *second = hCreatS_TIN(copy);
    if (!second || NodeBytes(second) != NodeBytes(tin)) __builtin_trap();
    Retriangulate(tin);
    Destr_TIN(second);
    copy->Destroy();
    Destr_TIN(tin);
  }
  file->Destroy();
  ClearErr_AP(g_ap);
  return 0;
}
