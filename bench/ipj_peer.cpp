/*
 * The same PROJ wrapper as the conic peer, but with a single operation held in file-scope globals.
 * Create fills them, Forward and Inverse use them, and Destroy frees them and resets them to null
 * so that a later Create starts clean.
 */
#include "ipj_peer.h"

#include <proj.h>

namespace ipj_peer {

namespace {
PJ_CONTEXT *g_context = nullptr;
PJ *g_operation = nullptr;

size_t Run(PJ_DIRECTION direction, double *x, double *y, size_t n) {
  return proj_trans_generic(g_operation, direction, x, sizeof(double), n, y, sizeof(double), n, nullptr, 0, 0,
                            nullptr, 0, 0);
}
}  // namespace

bool Create(const std::string &definition) {
  // The context stays set even when proj_create fails, so Destroy must follow a failed Create as
  // well.
  g_context = proj_context_create();
  g_operation = proj_create(g_context, definition.c_str());
  return g_operation != nullptr;
}

size_t Forward(double *x, double *y, size_t n) { return Run(PJ_FWD, x, y, n); }
size_t Inverse(double *x, double *y, size_t n) { return Run(PJ_INV, x, y, n); }

void Destroy() {
  if (g_operation) proj_destroy(g_operation);
  if (g_context) proj_context_destroy(g_context);
  g_operation = nullptr;
  g_context = nullptr;
}

}  // namespace ipj_peer
