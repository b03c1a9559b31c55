/*
 * Gives the tests a PROJ reference and a grid writer. Forward runs a PROJ definition string over
 * x, y and z in place, and CrsToCrs runs PROJ's chosen operation between two named systems over x
 * and y. Each call makes and destroys its own context, so calls share no state. WriteGtx writes
 * the same lattice a test also writes in its own format, for PROJ to read.
 */
#include "pj_oracle.h"

#include <proj.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>

namespace pj_oracle {

bool Forward(const std::string &definition, std::vector<double> &x, std::vector<double> &y,
             std::vector<double> &z) {
  PJ_CONTEXT *context = proj_context_create();
  // Network access is off, so grids must come from local files.
  proj_context_set_enable_network(context, 0);
  PJ *operation = proj_create(context, definition.c_str());
  bool ok = operation != nullptr;
  if (ok) {
    for (size_t i = 0; i < x.size(); ++i) {
      PJ_COORD out = proj_trans(operation, PJ_FWD, proj_coord(x[i], y[i], z[i], 0));
      bool finite = std::isfinite(out.v[0]) && std::isfinite(out.v[1]) && std::isfinite(out.v[2]) &&
                    out.v[0] != HUGE_VAL;
      // A point PROJ cannot transform comes back as NaN in every coordinate, which callers check
      // for or skip.
      x[i] = finite ? out.v[0] : NAN;
      y[i] = finite ? out.v[1] : NAN;
      z[i] = finite ? out.v[2] : NAN;
    }
    proj_destroy(operation);
  }
  proj_context_destroy(context);
  return ok;
}

bool CrsToCrs(const std::string &source, const std::string &target, std::vector<double> &x, std::vector<double> &y) {
  PJ_CONTEXT *context = proj_context_create();
  proj_context_set_enable_network(context, 0);
  PJ *raw = proj_create_crs_to_crs(context, source.c_str(), target.c_str(), nullptr);
  // Normalising puts axes in longitude, latitude order, matching the inputs.
  PJ *operation = raw ? proj_normalize_for_visualization(context, raw) : nullptr;
  if (raw) proj_destroy(raw);
  bool ok = operation != nullptr;
  if (ok) {
    for (size_t i = 0; i < x.size(); ++i) {
      PJ_COORD out = proj_trans(operation, PJ_FWD, proj_coord(x[i], y[i], 0.0, 0.0));
      bool finite = std::isfinite(out.v[0]) && std::isfinite(out.v[1]) && out.v[0] != HUGE_VAL;
      x[i] = finite ? out.v[0] : NAN;
      y[i] = finite ? out.v[1] : NAN;
    }
    proj_destroy(operation);
  }
  proj_context_destroy(context);
  return ok;
}

namespace {

template <class T>
void Big(std::ofstream &out, T value) {
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  // Writes the bytes in reverse of the host's order, which is big-endian on a little-endian host.
  for (size_t i = sizeof(T); i-- > 0;) out.put(static_cast<char>(bytes[i]));
}

}  // namespace

void WriteGtx(const std::string &path, double lat0, double lon0, double dlat, double dlon, int rows, int columns,
              const std::vector<float> &values) {
  std::ofstream out(path, std::ios::binary);
  // The header is origin latitude and longitude, the two steps, then rows and columns; values
  // follow in the order given.
  Big(out, lat0);
  Big(out, lon0);
  Big(out, dlat);
  Big(out, dlon);
  Big(out, static_cast<int32_t>(rows));
  Big(out, static_cast<int32_t>(columns));
  for (float v : values) Big(out, v);
}

}  // namespace pj_oracle
