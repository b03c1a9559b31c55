/*
 * Reads coordinate reference systems through PROJ into a plain System record for comparison. A
 * single PROJ context is made on first use and shared by all calls. Object owns one PJ handle and
 * destroys it on scope exit. Describe takes the ellipsoid and prime meridian of any CRS, and for a
 * projected one also the axis unit, method, and EPSG-coded parameters in metres or degrees.
 * FromDatabase and FromText build a CRS and describe it, and EsriText writes a CRS as one-line
 * ESRI WKT1.
 */
#include "esri_oracle.h"

#include <proj.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace esri_oracle {

namespace {

constexpr double kDegreesPerRadian = 180.0 / M_PI;

PJ_CONTEXT *Context() {
  // The context is created once and never destroyed, so every call shares it.
  static PJ_CONTEXT *context = proj_context_create();
  return context;
}

// Copying is deleted so one handle can never be destroyed twice.
struct Object {
  PJ *pj;
  explicit Object(PJ *p) : pj(p) {}
  ~Object() {
    if (pj) proj_destroy(pj);
  }
  Object(const Object &) = delete;
  Object &operator=(const Object &) = delete;
};

bool Describe(PJ *crs, System *out) {
  PJ_CONTEXT *c = Context();
  *out = System{};
  Object ellipsoid(proj_get_ellipsoid(c, crs));
  Object meridian(proj_get_prime_meridian(c, crs));
  if (!ellipsoid.pj || !meridian.pj) return false;
  double a = 0, b = 0, rf = 0;
  int computed = 0;
  if (!proj_ellipsoid_get_parameters(c, ellipsoid.pj, &a, &b, &computed, &rf)) return false;
  out->a = a;
  double ratio = b / a;
  // With inverse flattening rf, e² = f(2 − f) where f = 1/rf, written as (2 − 1/rf)/rf; rf =
  // 298.257223563 gives e ≈ 0.08181919. Without rf, e comes from b/a, and fmax keeps rounding from
  // going below zero.
  out->e = rf > 0 ? std::sqrt((2.0 - 1.0 / rf) / rf) : std::sqrt(std::fmax(0.0, 1.0 - ratio * ratio));
  double longitude = 0, factor = 0;
  if (!proj_prime_meridian_get_parameters(c, meridian.pj, &longitude, &factor, nullptr)) return false;
  // The longitude times its unit's radian factor, converted to degrees.
  out->primeMeridian = longitude * factor * kDegreesPerRadian;
  PJ_TYPE type = proj_get_type(crs);
  // Only a 2D geographic CRS succeeds here, leaving projected false and the projection fields
  // zero.
  if (type != PJ_TYPE_PROJECTED_CRS) return type == PJ_TYPE_GEOGRAPHIC_2D_CRS;
  out->projected = true;
  Object cs(proj_crs_get_coordinate_system(c, crs));
  // The unit factor of the first axis is taken as the system's unit.
  if (!cs.pj || !proj_cs_get_axis_info(c, cs.pj, 0, nullptr, nullptr, nullptr, &out->unitFactor, nullptr, nullptr,
                                        nullptr))
    return false;
  Object conversion(proj_crs_get_coordoperation(c, crs));
  if (!conversion.pj) return false;
  const char *name = nullptr, *code = nullptr;
  if (!proj_coordoperation_get_method_info(c, conversion.pj, &name, nullptr, &code)) return false;
  out->method = name ? name : "";
  out->methodCode = code ? std::atoi(code) : 0;
  int count = proj_coordoperation_get_param_count(c, conversion.pj);
  for (int i = 0; i < count; ++i) {
    const char *parameterCode = nullptr, *category = nullptr;
    double value = 0, unit = 0;
    if (!proj_coordoperation_get_param(c, conversion.pj, i, nullptr, nullptr, &parameterCode, &value, nullptr, &unit,
                                       nullptr, nullptr, nullptr, &category))
      return false;
    // A parameter without an EPSG code has no key in parameters, so it is skipped.
    if (!parameterCode) continue;
    double plain = value * unit;
    // value × unit gives metres or radians; angular values are then turned into degrees.
    if (category && std::strcmp(category, "angular") == 0) plain *= kDegreesPerRadian;
    out->parameters[std::atoi(parameterCode)] = plain;
  }
  return true;
}

}  // namespace

std::string EsriText(const char *authority, const char *code) {
  Object crs(proj_create_from_database(Context(), authority, code, PJ_CATEGORY_CRS, 0, nullptr));
  if (!crs.pj) return "";
  const char *options[] = {"MULTILINE=NO", nullptr};
  const char *text = proj_as_wkt(Context(), crs.pj, PJ_WKT1_ESRI, options);
  // The text belongs to the PJ, so it is copied into the string while crs still exists.
  return text ? text : "";
}

bool FromDatabase(const char *authority, const char *code, System *out) {
  Object crs(proj_create_from_database(Context(), authority, code, PJ_CATEGORY_CRS, 0, nullptr));
  return crs.pj && Describe(crs.pj, out);
}

bool FromText(const std::string &text, System *out) {
  Object crs(proj_create_from_wkt(Context(), text.c_str(), nullptr, nullptr, nullptr));
  return crs.pj && Describe(crs.pj, out);
}

}  // namespace esri_oracle
