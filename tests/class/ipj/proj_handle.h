// The PROJ context and object ownership that the tests' PROJ readers share.
// Kept apart from the projection object's header: both name a type PJ.
#pragma once
#include <proj.h>

namespace proj_handle {

// One context for the process: the database stays open between queries.
inline PJ_CONTEXT *Context() {
  static PJ_CONTEXT *context = proj_context_create();
  return context;
}

// Owns a PROJ object.
struct Object {
  PJ *pj;
  explicit Object(PJ *p) : pj(p) {}
  ~Object() {
    if (pj) proj_destroy(pj);
  }
  Object(const Object &) = delete;
  Object &operator=(const Object &) = delete;
};

}  // namespace proj_handle
