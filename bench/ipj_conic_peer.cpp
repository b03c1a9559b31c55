/*
 * Wraps PROJ so that several operations can live at once, each Operation owning its own PROJ
 * context and PJ. Create builds that pair from a PROJ string. Forward and Inverse run it in place
 * over caller arrays. Destroy frees the PJ before the context it was made in.
 */
#include <proj.h>

#include "ipj_conic_peer.h"

namespace ipj_conic_peer {

struct Operation {
  PJ_CONTEXT *context;
  PJ *pj;
};

namespace {
// x and y are separate arrays, each with a stride of one double; the null z and t arrays leave
// those coordinates untouched.
size_t Run(Operation *operation, PJ_DIRECTION direction, double *x, double *y, size_t n) {
  return proj_trans_generic(operation->pj, direction, x, sizeof(double), n, y, sizeof(double), n, nullptr, 0, 0,
                            nullptr, 0, 0);
}
}  // namespace

Operation *Create(const std::string &definition) {
  PJ_CONTEXT *context = proj_context_create();
  PJ *pj = proj_create(context, definition.c_str());
  // On refusal the new context is destroyed here, so a null result owns nothing.
  if (!pj) {
    proj_context_destroy(context);
    return nullptr;
  }
  return new Operation{context, pj};
}

size_t Forward(Operation *operation, double *x, double *y, size_t n) { return Run(operation, PJ_FWD, x, y, n); }
size_t Inverse(Operation *operation, double *x, double *y, size_t n) { return Run(operation, PJ_INV, x, y, n); }

void Destroy(Operation *operation) {
  if (!operation) return;
  proj_destroy(operation->pj);
  proj_context_destroy(operation->context);
  delete operation;
}

}  // namespace ipj_conic_peer
