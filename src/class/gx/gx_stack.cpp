// The stack of running scripts.  No script engine is linked into this build
// yet, so no script ever runs: the stack is always empty and there is no
// lineage record to find.
#include "gx/gx.h"
#include "ap/ap_layers.h"
#include "sys/sys.h"

void TermStack_GX() {}

void DumpStack_GX(char **, int32_t *) {}

StackLineage *pGetCurrentLineage_GX() { return nullptr; }

EXT *hCreat_EXT(AP *) { return nullptr; }

void Destr_EXT(EXT *) {}

namespace {

const ScriptStackHooks_SYS kStackHooks = {TermStack_GX, DumpStack_GX};
const ScriptHooks_AP kScriptHooks = {hCreat_EXT, Destr_EXT};
struct Registrar {
  Registrar() {
    SetScriptStackHooks_SYS(&kStackHooks);
    SetScriptHooks_AP(&kScriptHooks);
  }
} g_registrar;

}  // namespace

// Referenced by the library's link options so that every program that links
// the script library keeps the registrar above.
extern "C" void ZovLinkScriptLibrary() {}
