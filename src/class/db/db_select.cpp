// Line selections of databases: destroyed here, for the script runner,
// which keeps up to five of them and releases them when a script's
// resources are cleaned up.
#include "db.h"

#include "gxp/gxp.h"
#include "mp/mp.h"
#include "sys/sys.h"

void DestrSelect_DB(void *selection) {
  auto *s = static_cast<DB_SELECT *>(selection);
  AssertTag_SYS(s, kSelectTag_DB);
  s->tag = 0;
  Free_MP(s->pool, s);
}

namespace {

// The script runner, below this library, reaches the destroyer through the
// hook that linking this library registers.
struct Registrar {
  Registrar() { SetSelectionDestroyer_GXP(DestrSelect_DB); }
} g_registrar;

}  // namespace

// Referenced by the library's link options so that every program that links
// the drawing library keeps the registrar above.
extern "C" void ZovLinkDrawLibrary() {}
