// Loading the allowed outside libraries with the dynamic loader.
#include "port/port_dynlib.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "port/port_file.h"

namespace port {

namespace {

const char *const kAllowed[] = {"TDDotNetBridge.dll", "zov_atlasproc.dll"};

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
  if (stat(os.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  return dlopen(os.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void FreeAllowedLibrary(void *library) {
  if (library) dlclose(library);
}

}  // namespace port
