/*
 * Reads and changes the process environment under one process-wide lock and adds a lookup that
 * ignores ASCII case. GetEnvironment tries getenv first and then walks environ itself, comparing
 * names with SameName. The readers and SetEnvironment all take EnvironmentLock. ModulePathOf asks
 * the dynamic loader which file holds an address.
 */
#include "port/port_env.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "port/port_thread.h"

extern char **environ;

namespace port {
namespace {

// As a function-local static, the mutex is built on first use, so code that runs during other
// files' static initialisation can already use it.
std::mutex &EnvironmentLock() {
  static std::mutex lock;
  return lock;
}

// Compares the first length characters, folding ASCII case, then requires '=' right after them.
// The name "path" therefore matches "Path=/bin" but not "PATHEXT=x". A terminator in entry before
// length means the entry is shorter, so the result is false.
bool SameName(const char *entry, const char *name, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    char a = entry[i], b = name[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b || a == 0) return false;
  }
  return entry[length] == '=';
}

}  // namespace

bool GetEnvironment(const char *name, std::string *value) {
  // A name containing '=' could never match, because entries are split at the first '='.
  if (!name || !*name || std::strchr(name, '=')) return false;
  std::lock_guard<std::mutex> guard(EnvironmentLock());
  if (const char *exact = std::getenv(name)) {
    *value = exact;
    return true;
  }
  size_t length = std::strlen(name);
  // When several entries differ only in case, the first one in the array is returned.
  for (char **entry = environ; entry && *entry; ++entry) {
    if (SameName(*entry, name, length)) {
      *value = *entry + length + 1;
      return true;
    }
  }
  return false;
}

bool GetEnvironmentExact(const char *name, std::string *value) {
  if (!name || !*name) return false;
  std::lock_guard<std::mutex> guard(EnvironmentLock());
  const char *found = std::getenv(name);
  if (!found) return false;
  *value = found;
  return true;
}

bool SetEnvironment(const char *name, const char *value) {
  std::lock_guard<std::mutex> guard(EnvironmentLock());
  return (value ? setenv(name, value, 1) : unsetenv(name)) == 0;
}

// dladdr gives the file of the loaded object holding the address. When the name is not absolute,
// ModulePath is used instead.
std::string ModulePathOf(const void *address) {
  Dl_info info;
  if (dladdr(address, &info) != 0 && info.dli_fname && info.dli_fname[0] == '/')
    return std::string(info.dli_fname);
  return ModulePath();
}

}  // namespace port
