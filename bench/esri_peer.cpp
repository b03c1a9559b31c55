/*
 * Reads and writes ESRI strings with PROJ for the benchmark. One context, made on first use,
 * serves both Strings, which turns codes into single-line ESRI WKT1, and ReadWrite, which parses
 * such a string and writes it again. Destroy frees that context, so it must come last.
 */
#include "esri_peer.h"

#include <proj.h>

#include <cstring>

namespace esri_peer {

namespace {

PJ_CONTEXT *Context() {
  static PJ_CONTEXT *context = proj_context_create();
  return context;
}

}  // namespace

std::vector<std::string> Strings(const std::vector<std::string> &codes) {
  std::vector<std::string> out;
  const char *options[] = {"MULTILINE=NO", nullptr};
  for (const std::string &code : codes) {
    PJ *crs = proj_create(Context(), code.c_str());
    // One unknown code empties the whole result, which fails the caller's count check. A code
    // whose writing fails is skipped instead.
    if (!crs) return {};
    const char *text = proj_as_wkt(Context(), crs, PJ_WKT1_ESRI, options);
    if (text) out.emplace_back(text);
    proj_destroy(crs);
  }
  return out;
}

size_t ReadWrite(const std::string &text) {
  PJ *crs = proj_create_from_wkt(Context(), text.c_str(), nullptr, nullptr, nullptr);
  if (!crs) return 0;
  const char *options[] = {"MULTILINE=NO", nullptr};
  const char *written = proj_as_wkt(Context(), crs, PJ_WKT1_ESRI, options);
  size_t length = written ? std::strlen(written) : 0;
  proj_destroy(crs);
  return length;
}

void Destroy() { proj_context_destroy(Context()); }

}  // namespace esri_peer
