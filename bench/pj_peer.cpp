#include "pj_peer.h"

#include <proj.h>

namespace pj_peer {

namespace {
PJ_CONTEXT *g_context = nullptr;
PJ *g_operation = nullptr;
}  // namespace

bool Create(const std::string &definition) {
  g_context = proj_context_create();
  g_operation = proj_create(g_context, definition.c_str());
  return g_operation != nullptr;
}

size_t Forward(double *x, double *y, double *z, size_t n) {
  return proj_trans_generic(g_operation, PJ_FWD, x, sizeof(double), n, y, sizeof(double), n, z,
                            z ? sizeof(double) : 0, z ? n : 0, nullptr, 0, 0);
}

void Destroy() {
  if (g_operation) proj_destroy(g_operation);
  if (g_context) proj_context_destroy(g_context);
  g_operation = nullptr;
  g_context = nullptr;
}

}  // namespace pj_peer
