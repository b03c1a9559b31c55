/*
 * Runs a PROJ operation string over 3-D points in place, using a context made and destroyed on
 * each call, so calls share no PROJ state.
 */
#include "proj_oracle3d.h"

#include <proj.h>

#include <cmath>

namespace proj_oracle {

bool Trans3(const std::string &definition, bool forward, std::vector<Point3> &points) {
  PJ_CONTEXT *context = proj_context_create();
  PJ *operation = proj_create(context, definition.c_str());
  bool ok = operation != nullptr;
  if (ok) {
    for (Point3 &p : points) {
      PJ_COORD out = proj_trans(operation, forward ? PJ_FWD : PJ_INV, proj_coord(p[0], p[1], p[2], 0));
      // PROJ marks a failed point with HUGE_VAL; that, or any other non-finite component, becomes
      // NaN for the caller to test.
      for (int i = 0; i < 3; ++i) p[i] = std::isfinite(out.v[i]) && out.v[i] != HUGE_VAL ? out.v[i] : NAN;
    }
    proj_destroy(operation);
  }
  proj_context_destroy(context);
  return ok;
}

}  // namespace proj_oracle
