// Loading the allowed outside libraries with the dynamic loader.
#include "port/port_dynlib.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "port/port_file.h"

namespace port {

namespace {

// The only file names LoadAllowedLibrary accepts. The comparison is exact and case-sensitive.
const char *const kAllowed[] = {"TDDotNetBridge.dll", "zov_atlasproc.dll"};

// Returns the text after the last '/' or '\', so both "C:\bin\x.dll" and "/opt/x.dll" give
// "x.dll". A path with neither separator is returned whole.
const char *FilePart(const char *path) {
  const char *part = path;
  for (const char *at = path; *at; ++at)
    if (*at == '/' || *at == '\\') part = at + 1;
  return part;
}

}  // namespace

bool IsAllowedLibraryName(const char *path) {
  if (!path) return false;
  const char *name = FilePart(path);
  for (const char *allowed : kAllowed)
    if (std::strcmp(name, allowed) == 0) return true;
  return false;
}

void *LoadAllowedLibrary(const char *path) {
  if (!IsAllowedLibraryName(path)) return nullptr;
  const std::string os = OsPath(path);
  struct stat info;
  // stat follows links, so a link to a regular file passes this check. A folder or device with an
  // allowed name is refused.
  if (stat(os.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  // RTLD_NOW resolves every symbol at load time, so a library with a missing symbol fails here and
  // not at a later call. RTLD_LOCAL keeps its symbols out of the global look-up.
  return dlopen(os.c_str(), RTLD_NOW | RTLD_LOCAL);
}

namespace {

// The path with links and dots resolved; empty when it does not exist.
std::string RealPath(const std::string &path) {
  char resolved[PATH_MAX];
  if (!realpath(path.c_str(), resolved)) return std::string();
  return resolved;
}

}  // namespace

void *LoadLibraryInFolder(const char *path, const char *folder) {
  if (!path || !folder || !*folder) return nullptr;
  const std::string os = OsPath(path);
  // Only absolute paths, after conversion, are accepted.
  if (os.empty() || os[0] != '/') return nullptr;
  const std::string file = RealPath(os);
  const std::string home = RealPath(OsPath(folder));
  if (file.empty() || home.empty()) return nullptr;
  const size_t slash = file.rfind('/');
  // The parent is everything before the last slash, or "/" when that slash is the first character.
  // "/opt/bin/drv.so" gives "/opt/bin", which must equal the resolved folder.
  // "/opt/bin/sub/drv.so" gives "/opt/bin/sub" and is refused.
  if (file.substr(0, slash == 0 ? 1 : slash) != home) return nullptr;
  struct stat info;
  // This checks the resolved file, the same one that is passed to dlopen.
  if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void FreeAllowedLibrary(void *library) {
  if (library) dlclose(library);
}

}  // namespace port
