// PROJ's reading and writing of ESRI projection strings, as the independent
// reference for the projection object's own.  Kept apart from the
// projection object's header: both name a type PJ.
#pragma once
#include <string>

#include "proj_registry.h"

namespace esri_oracle {

// A coordinate reference system as PROJ understands it (metres, degrees,
// scale factors); parameters without an EPSG code are left out.
using System = proj_registry::Crs;

// PROJ's ESRI string of a system of its database ("EPSG", "32633"); ""
// when PROJ has none.
inline std::string EsriText(const char *authority, const char *code) {
  return proj_registry::EsriText(authority, code);
}
// The system of PROJ's database, and PROJ's reading of a WKT or ESRI
// string; false when PROJ cannot.
inline bool FromDatabase(const char *authority, const char *code, System *out) {
  return proj_registry::FromDatabase(authority, code, out);
}
inline bool FromText(const std::string &text, System *out) { return proj_registry::FromText(text, out); }

}  // namespace esri_oracle
