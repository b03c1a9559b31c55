// Portability layer: the process environment and the platform's module.
#pragma once
#include <string>

namespace port {

// Reads a variable of the process environment.  Names are matched exactly
// first, then without regard to ASCII case, as the Windows environment the
// platform's variable names were chosen for matches them.
bool GetEnvironment(const char *name, std::string *value);

// File name of the module that holds the given address; when the loader
// gives no absolute name (the main program), the running program's path.
std::string ModulePathOf(const void *address);

}  // namespace port
