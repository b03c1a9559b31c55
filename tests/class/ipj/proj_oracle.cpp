/*
 * Runs PROJ strings over arrays of points in place as the tests' reference, and reads a system's
 * name from the EPSG registry. Each call opens and closes its own context, so calls share no PROJ
 * state. The forward direction takes degrees and gives grid coordinates, and the inverse direction
 * takes grid coordinates and gives degrees.
 */
#include "proj_oracle.h"

#include <proj.h>

#include <cmath>

namespace proj_oracle {

namespace {

bool Run(const std::string &definition, PJ_DIRECTION direction, std::vector<double> &x, std::vector<double> &y) {
  PJ_CONTEXT *context = proj_context_create();
  PJ *operation = proj_create(context, definition.c_str());
  bool ok = operation != nullptr;
  if (ok) {
    for (size_t i = 0; i < x.size(); ++i) {
      PJ_COORD in = direction == PJ_FWD ? proj_coord(proj_torad(x[i]), proj_torad(y[i]), 0, 0)
                                        : proj_coord(x[i], y[i], 0, 0);
      PJ_COORD out = proj_trans(operation, direction, in);
      bool finite = std::isfinite(out.v[0]) && std::isfinite(out.v[1]) && out.v[0] != HUGE_VAL;
      // A point PROJ cannot convert becomes NaN in both coordinates and the run goes on, so the
      // return value tells only whether PROJ accepted the definition.
      x[i] = !finite ? NAN : direction == PJ_FWD ? out.v[0] : proj_todeg(out.v[0]);
      y[i] = !finite ? NAN : direction == PJ_FWD ? out.v[1] : proj_todeg(out.v[1]);
    }
    proj_destroy(operation);
  }
  proj_context_destroy(context);
  return ok;
}

}  // namespace

bool Forward(const std::string &definition, std::vector<double> &x, std::vector<double> &y) {
  return Run(definition, PJ_FWD, x, y);
}

bool Inverse(const std::string &definition, std::vector<double> &x, std::vector<double> &y) {
  return Run(definition, PJ_INV, x, y);
}

std::string CrsName(int code) {
  PJ_CONTEXT *context = proj_context_create();
  std::string text = std::to_string(code);
  PJ *crs = proj_create_from_database(context, "EPSG", text.c_str(), PJ_CATEGORY_CRS, 0, nullptr);
  std::string name;
  // An unknown code leaves the name empty.
  if (crs) {
    const char *got = proj_get_name(crs);
    if (got) name = got;
    proj_destroy(crs);
  }
  proj_context_destroy(context);
  return name;
}

}  // namespace proj_oracle
