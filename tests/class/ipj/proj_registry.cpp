/*
 * Asks PROJ's database or WKT parser for a coordinate reference system and flattens it into a Crs
 * in metres, degrees and plain scales. Each entry point creates the PROJ object on the shared
 * Context() and hands it to Describe. Describe reads the ellipsoid, prime meridian and name of any
 * system, and for projected ones also the first axis's unit, the conversion method and its
 * EPSG-coded parameters. Projected also demands that the method and every parameter carry EPSG
 * codes. ToWgs84 and EsriText read a transformation's seven parameters or an ESRI WKT string
 * instead.
 */
#include "proj_registry.h"

#include "proj_handle.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace proj_registry {

namespace {

constexpr double kDegreesPerRadian = 180.0 / M_PI;

using proj_handle::Context;
using proj_handle::Object;

// Looks the code up under the EPSG authority in the given category; null when PROJ has no such
// object.
PJ *FromDatabase(int code, PJ_CATEGORY category) {
  std::string text = std::to_string(code);
  return proj_create_from_database(Context(), "EPSG", text.c_str(), category, 0, nullptr);
}

// Fills out from a geographic 2-D or projected system; false for any other
// kind or when PROJ cannot tell a part.
bool Describe(PJ *crs, Crs *out) {
  PJ_CONTEXT *c = Context();
  *out = Crs{};
  Object ellipsoid(proj_get_ellipsoid(c, crs));
  Object meridian(proj_get_prime_meridian(c, crs));
  if (!ellipsoid.pj || !meridian.pj) return false;
  double a = 0, b = 0, rf = 0;
  int computed = 0;
  if (!proj_ellipsoid_get_parameters(c, ellipsoid.pj, &a, &b, &computed, &rf)) return false;
  out->a = a;
  // Eccentricity from inverse flattening, e² = f(2 − f): for WGS 84, rf 298.257223563 gives f ≈
  // 0.0033528 and e ≈ 0.0818192.
  if (rf > 0) {
    double f = 1.0 / rf;
    out->e = std::sqrt(f * (2.0 - f));
  } else {
    // With rf not positive, as for a sphere, e comes from b/a instead; fmax keeps rounding from
    // giving a root of a negative number.
    double ratio = b / a;
    out->e = std::sqrt(std::fmax(0.0, 1.0 - ratio * ratio));
  }
  double longitude = 0, factor = 0;
  if (!proj_prime_meridian_get_parameters(c, meridian.pj, &longitude, &factor, nullptr)) return false;
  // PROJ gives the longitude in its own unit plus the factor to radians, so the product times
  // 180/π is degrees.
  out->primeMeridian = longitude * factor * kDegreesPerRadian;
  const char *name = proj_get_name(crs);
  out->name = name ? name : "";
  PJ_TYPE type = proj_get_type(crs);
  // Name, ellipsoid and meridian are filled by now; a geographic 2-D system stops here with true,
  // and any other non-projected type with false.
  if (type != PJ_TYPE_PROJECTED_CRS) return type == PJ_TYPE_GEOGRAPHIC_2D_CRS;
  out->projected = true;
  Object cs(proj_crs_get_coordinate_system(c, crs));
  // unitFactor is taken from the first axis only.
  if (!cs.pj || !proj_cs_get_axis_info(c, cs.pj, 0, nullptr, nullptr, nullptr, &out->unitFactor, nullptr, nullptr,
                                        nullptr))
    return false;
  Object conversion(proj_crs_get_coordoperation(c, crs));
  if (!conversion.pj) return false;
  const char *method = nullptr, *methodCode = nullptr;
  if (!proj_coordoperation_get_method_info(c, conversion.pj, &method, nullptr, &methodCode)) return false;
  out->method = method ? method : "";
  out->methodCode = methodCode ? std::atoi(methodCode) : 0;
  int count = proj_coordoperation_get_param_count(c, conversion.pj);
  for (int i = 0; i < count; ++i) {
    const char *parameterCode = nullptr, *category = nullptr;
    double value = 0, unit = 0;
    if (!proj_coordoperation_get_param(c, conversion.pj, i, nullptr, nullptr, &parameterCode, &value, nullptr, &unit,
                                       nullptr, nullptr, nullptr, &category))
      return false;
    // Parameters without an EPSG code are counted, not stored, so Projected can refuse the system.
    if (!parameterCode) {
      ++out->uncoded;
      continue;
    }
    // Angles in degrees, lengths in metres, scales as they are.
    double plain = value * unit;
    // unit is the factor to SI, so angles are radians before this turns them to degrees: 0.5 at
    // unit π/180 gives 0.0087266, then 0.5 again.
    if (category && std::strcmp(category, "angular") == 0) plain *= kDegreesPerRadian;
    out->parameters[std::atoi(parameterCode)] = plain;
  }
  return true;
}

}  // namespace

bool Geographic(int code, Crs *out) {
  Object crs(FromDatabase(code, PJ_CATEGORY_CRS));
  return crs.pj && Describe(crs.pj, out);
}

// The tables' oracle holds PROJ to a method and parameters that all carry
// EPSG codes.
bool Projected(int code, Crs *out) {
  Object crs(FromDatabase(code, PJ_CATEGORY_CRS));
  return crs.pj && Describe(crs.pj, out) && out->projected && out->methodCode != 0 && out->uncoded == 0;
}

bool FromDatabase(const char *authority, const char *code, Crs *out) {
  Object crs(proj_create_from_database(Context(), authority, code, PJ_CATEGORY_CRS, 0, nullptr));
  return crs.pj && Describe(crs.pj, out);
}

bool FromText(const std::string &text, Crs *out) {
  Object crs(proj_create_from_wkt(Context(), text.c_str(), nullptr, nullptr, nullptr));
  return crs.pj && Describe(crs.pj, out);
}

std::string EsriText(const char *authority, const char *code) {
  Object crs(proj_create_from_database(Context(), authority, code, PJ_CATEGORY_CRS, 0, nullptr));
  if (!crs.pj) return "";
  // One-line WKT, so the text carries no line breaks.
  const char *options[] = {"MULTILINE=NO", nullptr};
  const char *text = proj_as_wkt(Context(), crs.pj, PJ_WKT1_ESRI, options);
  return text ? text : "";
}

bool ToWgs84(int code, double values[7]) {
  Object operation(FromDatabase(code, PJ_CATEGORY_COORDINATE_OPERATION));
  return operation.pj && proj_coordoperation_get_towgs84_values(Context(), operation.pj, values, 7, 0) != 0;
}

}  // namespace proj_registry
