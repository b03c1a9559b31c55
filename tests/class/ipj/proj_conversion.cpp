/*
 * Looks up a projected system in the EPSG registry through the shared PROJ context, picks a point
 * inside the system's area of use and has PROJ convert it. The system's PROJ string is first cut
 * down to a bare operation, so PROJ gives easting and northing in the method's own order.
 */
#include "proj_conversion.h"

#include "proj_handle.h"

#include <cmath>
#include <sstream>

namespace proj_conversion {

namespace {

using proj_handle::Context;
using proj_handle::Object;

// The system's PROJ string as an operation: without the marks that make it
// a system, and without its axis order and directions.
std::string Operation(const char *text) {
  std::istringstream in(text);
  std::string word, out;
  while (in >> word) {
    // A leading "+axis=" is matched with rfind at position 0, so an axis setting of any value is
    // dropped.
    if (word == "+type=crs" || word == "+no_defs" || word.rfind("+axis=", 0) == 0) continue;
    out += (out.empty() ? "" : " ") + word;
  }
  return out;
}

}  // namespace

bool Project(int code, double along, double up, Point *out) {
  *out = Point{};
  PJ_CONTEXT *c = Context();
  std::string text = std::to_string(code);
  Object crs(proj_create_from_database(c, "EPSG", text.c_str(), PJ_CATEGORY_CRS, 0, nullptr));
  if (!crs.pj || proj_get_type(crs.pj) != PJ_TYPE_PROJECTED_CRS) return false;
  double west = 0, south = 0, east = 0, north = 0;
  // PROJ reports -1000 for a bound it does not know, so such an area is rejected rather than
  // sampled.
  if (!proj_get_area_of_use(c, crs.pj, &west, &south, &east, &north, nullptr) || west < -1000) return false;
  // An area across the antimeridian has east below west: west 170, east -170 gives width -170 +
  // 360 - 170 = 20, and along 0.75 gives remainder(185, 360) = -175.
  double width = east >= west ? east - west : east + 360.0 - west;
  out->lon = std::remainder(west + along * width, 360.0);
  out->lat = south + up * (north - south);
  Object cs(proj_crs_get_coordinate_system(c, crs.pj));
  // The first axis's conversion factor to metres becomes the point's unit.
  if (!cs.pj || !proj_cs_get_axis_info(c, cs.pj, 0, nullptr, nullptr, nullptr, &out->unit, nullptr, nullptr, nullptr))
    return false;
  const char *definition = proj_as_proj_string(c, crs.pj, PJ_PROJ_5, nullptr);
  if (!definition) return false;
  out->definition = Operation(definition);
  Object operation(proj_create(c, out->definition.c_str()));
  if (!operation.pj) return false;
  PJ_COORD to = proj_trans(operation.pj, PJ_FWD, proj_coord(proj_torad(out->lon), proj_torad(out->lat), 0, 0));
  out->x = to.v[0];
  out->y = to.v[1];
  return std::isfinite(out->x) && std::isfinite(out->y) && out->x != HUGE_VAL;
}

}  // namespace proj_conversion
