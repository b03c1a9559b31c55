// The binder: a script's function names to library functions, through the
// redirection table and the runner's module table.
#include <cstring>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "gs/gs.h"
#include "gxp/gxp_local.h"
#include "ltb/ltb.h"
#include "trace.h"

namespace {

// Each TextBuffer holds this many bytes: one for module names, one for redirected function names.
constexpr int32_t kTextBuffer = 16384;  // module texts, and new function texts
constexpr int32_t kNameBuffer = 1040;
// Function names are cut to 254 characters; with the leading underscore and terminator, that needs
// 256 bytes.
constexpr size_t kFunctionChars = 254;
// Only a capacity hint for the local module list; the 63-module limit is enforced separately.
constexpr int32_t kLocalModules = 256;

// Copies at most size - 1 bytes of text and terminates.
void CopyCut(char *out, int32_t size, const char *text) {
  size_t n = std::strlen(text);
  // size must be at least 1: with size 4, "abcdef" becomes "abc".
  if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
  std::memcpy(out, text, n);
  out[n] = 0;
}

void NotFound(GXP *gxp, const char *function, const char *module) {
  // Error 20004 with the function as %1 and the module as %2.
  RegistErr_AP(gxp->ap, 20004, "sBind_GXP");
  SetParmS_AP(gxp->ap, "%1", function);
  SetParmS_AP(gxp->ap, "%2", module);
}

void Unbind(GXFUNC_GXP *bound, int32_t count) {
  for (int32_t i = 0; i < count; ++i) bound[i] = nullptr;
}

// Texts kept back to back in one buffer of fixed size, so that pointers to
// them stay put.
class TextBuffer {
public:
  // The vector is never resized, so pointers returned by Add stay valid for the buffer's life.
  TextBuffer() : bytes_(kTextBuffer) {}
  // The copy, or null when it would not fit with its terminator.
  const char *Add(const char *text) {
    const size_t n = std::strlen(text) + 1;
    // Example: with 16380 bytes used, "abcd" needs 5 and 16385 exceeds 16384, so null.
    if (used_ + n > bytes_.size()) return nullptr;
    char *at = bytes_.data() + used_;
    std::memcpy(at, text, n);
    used_ += n;
    return at;
  }

private:
  std::vector<char> bytes_;
  size_t used_ = 0;
};

}  // namespace

GXFUNC_GXP FindStaticLink_GXP(GXP *gxp, int32_t moduleId, const char *name) {
  AssertGXP(gxp);
  Assert_SYS(name != nullptr);
  const GXPMODULES &modules = *gxp->modules;
  std::string folded;
  // Entries are searched in table order and the first entry of the id that has the name wins; an
  // index miss moves on to the next entry.
  for (int32_t i = 0; i < modules.count; ++i) {
    const GXPMODULE &entry = modules.entries[i];
    if (entry.id != moduleId) continue;
    if (const GXPINDEX *index = gxp->indexes[i]) {
      // The name is folded once, and only when an indexed entry is met.
      if (folded.empty()) folded = FoldName_GXP(name);
      const auto found = index->find(folded);
      if (found != index->end()) return found->second;
      continue;
    }
    for (int32_t r = 0; r < entry.count; ++r)
      if (stricmp_SYS(entry.rows[r].name, name) == 0) return entry.rows[r].function;
  }
  return nullptr;
}

int16_t bCheckRedirectedGXP(GXP *gxp, const char *function, char *module, int32_t moduleSize, char *functionOut,
                            int32_t functionSize) {
  TRACE_FRAME();
  AssertGXP(gxp);
  Assert_SYS(function && module && functionOut && moduleSize > 0 && functionSize > 0);
  if (!gxp->redirect) return 0;
  // The row is keyed by the script's original function name.
  const int32_t record = lFindKey_LTB(gxp->redirect, function);
  if (record < 0) return 0;
  char decorated[kNameBuffer] = "";
  sGetString_LTB(gxp->redirect, record, gxp->fields[1], module, moduleSize);
  sGetString_LTB(gxp->redirect, record, gxp->fields[2], functionOut, functionSize);
  sGetString_LTB(gxp->redirect, record, gxp->fields[3], decorated, sizeof decorated);
  RemoveSpace_GS(functionOut);
  if (decorated[0] == 0 && functionOut[0] == 0) CopyCut(functionOut, functionSize, function);
  // A decorated name wins over NewFunction; when both are empty the original name is kept, e.g.
  // "Foo" with only NewFunction "Bar" gives "Bar".
  if (decorated[0] != 0) CopyCut(functionOut, functionSize, decorated);
  return module[0] != 0 ? 1 : 0;
}

int16_t sDirectBind_GXP(GXP *gxp, int32_t moduleCount, const GXFMODULE *modules, int32_t functionCount,
                        const GXFFUNC *functions, GXFUNC_GXP *bound) {
  TRACE_FRAME();
  AssertGXP(gxp);
  Assert_SYS(modules && functions && bound && moduleCount >= 1 && functionCount >= 0);
  // Everything is cleared first, so every failure below leaves no entry bound.
  Unbind(bound, functionCount);
  if (moduleCount > kMaxScriptModules_GXP) {
    // modules[63] is the first module beyond the limit.
    NotFound(gxp, functionCount > 0 ? functions[0].name : "", modules[kMaxScriptModules_GXP].name);
    return 1;
  }
  char name[kFunctionChars + 2];
  char underscored[kFunctionChars + 2];
  for (int32_t i = 0; i < functionCount; ++i) {
    // Names are cut to 254 characters; underscored holds "_" plus that name.
    CopyCut(name, static_cast<int32_t>(kFunctionChars + 1), functions[i].name);
    underscored[0] = '_';
    CopyCut(underscored + 1, static_cast<int32_t>(kFunctionChars + 1), name);
    const int32_t index = functions[i].module;
    if (index < 0 || index >= moduleCount) {
      NotFound(gxp, name, "");
      Unbind(bound, functionCount);
      return 1;
    }
    const char *module = modules[index].name;
    GXFUNC_GXP found = nullptr;
    // Functions of "app" are looked up only among the application's functions, and one not found
    // raises no error.
    if (std::strcmp(module, "app") == 0) {
      found = FindStaticLink_GXP(gxp, kAppModule_GXP, name);
      if (!found) found = FindStaticLink_GXP(gxp, kAppModule_GXP, underscored);
      bound[i] = found;  // a missing application function stays unbound
      continue;
    }
    // Order for "Foo": Foo then _Foo in the library, then Foo then _Foo in the application.
    for (int32_t id : {kLibraryModule_GXP, kAppModule_GXP}) {
      if (!found) found = FindStaticLink_GXP(gxp, id, name);
      if (!found) found = FindStaticLink_GXP(gxp, id, underscored);
    }
    if (!found) {
      NotFound(gxp, name, module);
      Unbind(bound, functionCount);
      return 1;
    }
    bound[i] = found;
  }
  return 0;
}

int16_t sBind_GXP(GXP *gxp, int32_t moduleCount, const GXFMODULE *modules, int32_t functionCount,
                  const GXFFUNC *functions, GXFUNC_GXP *bound) {
  TRACE_FRAME();
  AssertGXP(gxp);
  Assert_SYS(modules && functions && bound && moduleCount >= 0 && functionCount >= 0);
  // With nothing to bind, bound is left untouched and 0 returned.
  if (moduleCount == 0 || functionCount == 0) return 0;
  // With more than 63 modules the direct binder reports the error.
  if (!gxp->redirect || moduleCount > kMaxScriptModules_GXP)
    return sDirectBind_GXP(gxp, moduleCount, modules, functionCount, functions, bound);

  // Redirection works on copies: the module list grows by the modules rows
  // name, and redirected entries point to their new names.
  TextBuffer moduleTexts;
  TextBuffer functionTexts;
  std::vector<GXFMODULE> local;
  local.reserve(kLocalModules);
  char module[kNameBuffer];
  for (int32_t i = 0; i < moduleCount; ++i) {
    // The script's modules are copied first, in order, so entries that are not redirected keep
    // valid indexes.
    CopyCut(module, sizeof module, modules[i].name);
    const char *copy = moduleTexts.Add(module);
    if (!copy) {
      NotFound(gxp, functions[0].name, module);
      Unbind(bound, functionCount);
      return 1;
    }
    local.push_back(GXFMODULE{copy});
  }
  std::vector<GXFFUNC> copies(functions, functions + functionCount);
  char function[kNameBuffer];
  for (GXFFUNC &entry : copies) {
    if (entry.module < 0 || entry.module >= moduleCount) {
      NotFound(gxp, entry.name, "");
      Unbind(bound, functionCount);
      return 1;
    }
    CopyCut(module, sizeof module, modules[entry.module].name);
    CopyCut(function, sizeof function, entry.name);
    // module and function start as the script's own names and are replaced only when a row
    // matches.
    bCheckRedirectedGXP(gxp, entry.name, module, sizeof module, function, sizeof function);
    int32_t index = -1;
    for (size_t m = 0; m < local.size() && index < 0; ++m)
      if (stricmp_SYS(local[m].name, module) == 0) index = static_cast<int32_t>(m);
    if (index < 0) {
      // A new module is added only while fewer than 63 are listed; beyond that, or when its text
      // no longer fits, binding fails.
      const char *copy = static_cast<int32_t>(local.size()) < kMaxScriptModules_GXP ? moduleTexts.Add(module) : nullptr;
      if (!copy) {
        NotFound(gxp, entry.name, module);
        Unbind(bound, functionCount);
        return 1;
      }
      index = static_cast<int32_t>(local.size());
      local.push_back(GXFMODULE{copy});
    }
    entry.module = index;
    // Only a changed name is copied; other entries keep the script's pointer.
    if (std::strcmp(function, entry.name) != 0) {
      const char *copy = functionTexts.Add(function);
      if (!copy) {
        NotFound(gxp, entry.name, module);
        Unbind(bound, functionCount);
        return 1;
      }
      entry.name = copy;
    }
  }
  // The direct binder receives the grown module list and the rewritten entries; the caller's
  // arrays are never changed.
  return sDirectBind_GXP(gxp, static_cast<int32_t>(local.size()), local.data(), functionCount, copies.data(),
                         bound);
}
