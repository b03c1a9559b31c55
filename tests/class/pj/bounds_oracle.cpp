/*
 * Runs PROJ as a reference for the tests. Each call creates its own context with network access
 * turned off and builds the transformation between the two CRS strings. It then runs one request
 * and frees the operation and the context, so no PROJ state carries over between calls.
 */
#include "bounds_oracle.h"

#include <proj.h>

#include <cmath>

namespace bounds_oracle {

namespace {

// Runs f with a transformation between the two CRS; false when there is none.
template <class F>
bool With(const std::string &from, const std::string &to, F f) {
  PJ_CONTEXT *context = proj_context_create();
  // Network access is off so that results depend only on local PROJ data.
  proj_context_set_enable_network(context, 0);
  PJ *operation = proj_create_crs_to_crs(context, from.c_str(), to.c_str(), nullptr);
  bool ok = operation != nullptr && f(context, operation);
  if (operation) proj_destroy(operation);
  proj_context_destroy(context);
  return ok;
}

}  // namespace

bool Bounds(const std::string &from, const std::string &to, const double in[4], double out[4]) {
  return With(from, to, [&](PJ_CONTEXT *context, PJ *operation) {
    // The 21 is the number of points PROJ samples along each edge; a zero return means failure.
    return proj_trans_bounds(context, operation, PJ_FWD, in[0], in[1], in[2], in[3], &out[0], &out[1], &out[2],
                             &out[3], 21) != 0;
  });
}

bool Point(const std::string &from, const std::string &to, double *x, double *y) {
  return With(from, to, [&](PJ_CONTEXT *, PJ *operation) {
    PJ_COORD p = proj_trans(operation, PJ_FWD, proj_coord(*x, *y, 0, 0));
    *x = p.xy.x;
    *y = p.xy.y;
    // PROJ returns infinite coordinates for a point it cannot transform, so those count as a
    // refusal.
    return std::isfinite(*x) && std::isfinite(*y);
  });
}

}  // namespace bounds_oracle
