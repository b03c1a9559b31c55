// The binders of factories and script functions: names are found in the
// static module registry; anything else is handed to the application
// object's binding table, which loads only libraries of the platform's
// folder of program binaries.
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "gs/gs.h"
#include "port/port_fault.h"
#include "sys/sys.h"

namespace {
// Stays at version 1 with every call-back null until SetGUIFunctions_SYS hands over a table, and
// returns to that on a null table.
GUIFUNCTIONS_SYS g_gui = {1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}

int16_t sBindDynamic_SYS(AP *ap, const char *name, int32_t *index, void (**factory)()) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && name != nullptr && index != nullptr && factory != nullptr);
  *index = -1;
  *factory = nullptr;
  // The function part follows the library name and its ":".
  const char *colon = std::strchr(name, ':');
  // For "lib:Make" the function part is "Make" and the library "lib"; a name without a colon looks
  // up the file-name part pcFileName_GS gives of the whole path.
  const char *function = colon ? colon + 1 : pcFileName_GS(name);
  // A static registry hit returns 0 with the index left at -1, so UnBindDynamic_SYS of that index
  // releases nothing.
  if (void (*found)() = pFindStaticFunc_SYS(nullptr, function)) {
    *factory = found;
    return 0;
  }
  std::string library = colon ? std::string(name, static_cast<size_t>(colon - name)) : std::string(name);
  void *module = nullptr;
  int32_t binding = -1;
  // A failed binding returns 1 with the index -1 and the factory null.
  if (sBindDynamic_AP(ap, library.c_str(), &binding, &module, 1) != 0) return 1;
  void (*bound)() = nullptr;
  if (colon) {
    // fGetProcAddress_SYS strips a "@name@" decoration before the lookup; a missing export
    // registers error 20004 with the function and library as its parameters.
    bound = reinterpret_cast<void (*)()>(fGetProcAddress_SYS(module, function));
    if (!bound) {
      RegistErr_AP(ap, 20004, "sBindDynamic_SYS");
      SetParmS_AP(ap, "%1", function);
      SetParmS_AP(ap, "%2", library.c_str());
    }
  } else {
    void *exported = port::ModuleExport(module, "QUARLEX_DYNAMIC_OBJECT");
    const auto *object = static_cast<const DYNAMICOBJECT_SYS *>(exported);
    // The export counts only when its first ordinal points back at the export itself; only then is
    // the second taken as the factory.
    if (object && object->ordinal1 == exported) bound = object->ordinal2;
    if (!bound) {
      RegistErr_AP(ap, 20003, "sBindDynamic_SYS");
      SetParmS_AP(ap, "%1", library.c_str());
      SetParmS_AP(ap, "%2", "Not a Quarlex Dynamic Object");
    }
  }
  // Either failure releases the binding just made, so no library stays bound and the outputs stay
  // -1 and null.
  if (!bound) {
    UnBindDynamic_AP(ap, binding);
    return 1;
  }
  *index = binding;
  *factory = bound;
  return 0;
}

void UnBindDynamic_SYS(AP *ap, int32_t index) {
  TRACE_FRAME();
  // -1 marks a static hit or a failed bind, where nothing was bound.
  if (index == -1) return;
  UnBindDynamic_AP(ap, index);
}

int16_t sBindFuncDynamic_SYS(AP *ap, const char *library, const char *function, int32_t *index,
                             void (**found)(), int32_t flags) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && library != nullptr && function != nullptr && index != nullptr && found != nullptr);
  *index = -1;
  *found = nullptr;
  // Only the static registry is searched for the function; a miss binds the library alone, passing
  // on flag bit 0, and leaves found null.
  if (void (*registered)() = pFindStaticFunc_SYS(nullptr, function)) {
    *found = registered;
    return 0;
  }
  void *module = nullptr;
  return sBindDynamic_AP(ap, library, index, &module, flags & 1);
}

void *fGetProcAddress_SYS(void *module, const char *name) {
  TRACE_FRAME();
  if (!name) return nullptr;
  char plain[1040];
  // For "@Make@8" the name looked up is "Make"; with no closing "@" everything after the first is
  // kept, cut to 1,039 characters.
  if (name[0] == '@') {
    const char *end = std::strchr(name + 1, '@');
    size_t n = end ? static_cast<size_t>(end - name - 1) : std::strlen(name + 1);
    if (n >= sizeof plain) n = sizeof plain - 1;
    std::memcpy(plain, name + 1, n);
    plain[n] = 0;
  } else {
    strcpy_GS(plain, name, sizeof plain);
  }
  return port::ModuleExport(module, plain);
}

int16_t sGetGUIFunctions_SYS(AP *, GUIFUNCTIONS_SYS *table) {
  TRACE_FRAME();
  Assert_SYS(table != nullptr);
  *table = g_gui;
  // The version and the reserved entry are set here whatever table was handed over.
  table->version = 1;
  table->reserved = nullptr;
  return 0;
}

void SetGUIFunctions_SYS(const GUIFUNCTIONS_SYS *table) {
  TRACE_FRAME();
  if (table) g_gui = *table;
  else g_gui = GUIFUNCTIONS_SYS{1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}
