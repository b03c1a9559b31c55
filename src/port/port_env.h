// Portability layer: the process environment and the platform's module.
#pragma once
#include <string>

namespace port {

// The process environment is read and changed only under one lock: the C
// library's getenv walks the variable array that setenv and unsetenv
// replace and free, so a thread reading a variable (the registry's folder,
// read by watcher threads) while another changes one would read freed
// memory.

// Reads a variable of the process environment.  Names are matched exactly
// first, then without regard to ASCII case, as the Windows environment the
// platform's variable names were chosen for matches them.
bool GetEnvironment(const char *name, std::string *value);
// Reads a variable whose name is matched exactly; false when it is not set.
bool GetEnvironmentExact(const char *name, std::string *value);
// Sets a variable, or removes it when value is null; false when the C
// library refuses the name.
bool SetEnvironment(const char *name, const char *value);

// File name of the module that holds the given address; when the loader
// gives no absolute name (the main program), the running program's path.
std::string ModulePathOf(const void *address);

}  // namespace port
