/*
 * Holds one PROJ context, made on the first Create, and a list of operations whose positions are
 * the numbers Create returns and Forward takes; Destroy frees both, so numbering starts again at
 * 0.
 */
#include "pj_peer.h"

#include <proj.h>

#include <vector>

namespace pj_peer {

namespace {
PJ_CONTEXT *g_context = nullptr;
std::vector<PJ *> g_operations;
}  // namespace

int Create(const std::string &definition) {
  if (!g_context) g_context = proj_context_create();
  PJ *operation = proj_create(g_context, definition.c_str());
  if (!operation) return -1;
  g_operations.push_back(operation);
  return static_cast<int>(g_operations.size()) - 1;
}

size_t Forward(int operation, double *x, double *y, double *z, size_t n) {
  // A null z gets stride and count 0, so only x and y are transformed in place.
  return proj_trans_generic(g_operations[static_cast<size_t>(operation)], PJ_FWD, x, sizeof(double), n, y,
                            sizeof(double), n, z, z ? sizeof(double) : 0, z ? n : 0, nullptr, 0, 0);
}

void Destroy() {
  for (PJ *operation : g_operations) proj_destroy(operation);
  g_operations.clear();
  if (g_context) proj_context_destroy(g_context);
  g_context = nullptr;
}

}  // namespace pj_peer
