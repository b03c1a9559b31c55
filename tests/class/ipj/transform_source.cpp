/*
 * Finds the EPSG code of an EPSG operation's source system through a private PROJ context, created
 * and destroyed on each call.
 */
#include "transform_source.h"

#include <proj.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace proj_registry {

int TransformSource(int code) {
  PJ_CONTEXT *context = proj_context_create();
  std::string text = std::to_string(code);
  PJ *operation =
      proj_create_from_database(context, "EPSG", text.c_str(), PJ_CATEGORY_COORDINATE_OPERATION, 0, nullptr);
  int source = 0;
  if (operation) {
    if (PJ *crs = proj_get_source_crs(context, operation)) {
      const char *authority = proj_get_id_auth_name(crs, 0);
      const char *id = proj_get_id_code(crs, 0);
      // Only the first identifier is read, and it counts only under the EPSG authority.
      if (authority && id && std::strcmp(authority, "EPSG") == 0) source = std::atoi(id);
      proj_destroy(crs);
    }
    proj_destroy(operation);
  }
  proj_context_destroy(context);
  return source;
}

}  // namespace proj_registry
