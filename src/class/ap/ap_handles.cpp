// The application object's table of named handles: shared objects that live
// until the application object goes, each with the function that destroys it.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "gs/gs.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

constexpr int32_t kMaxHandles = 256;

struct Entry {
  std::string name;
  std::string type;
  void *handle;
  void (*destroyer)(void *);
};

using Table = std::vector<Entry>;

// One lock guards the tables of every application object.
std::mutex &Lock() {
  static std::mutex lock;
  return lock;
}

Entry *Find(std::vector<Entry> &table, const char *name, const char *type) {
  for (Entry &e : table)
    if (stricmp_SYS(e.name.c_str(), name) == 0 && stricmp_SYS(e.type.c_str(), type) == 0) return &e;
  return nullptr;
}

}  // namespace

void *hFindHandle_AP(AP *ap, const char *name, const char *type) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(name != nullptr && type != nullptr);
  std::lock_guard<std::mutex> guard(Lock());
  if (!ap->handles) return nullptr;
  Entry *e = Find(*static_cast<Table *>(ap->handles), name, type);
  return e ? e->handle : nullptr;
}

int16_t sAddHandle_AP(AP *ap, const char *name, const char *type, void *handle, void (*destroyer)(void *)) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(name != nullptr && type != nullptr && handle != nullptr && destroyer != nullptr);
  std::unique_lock<std::mutex> guard(Lock());
  if (!ap->handles) ap->handles = new Table;
  Table &table = *static_cast<Table *>(ap->handles);
  if (Find(table, name, type)) {
    guard.unlock();
    destroyer(handle);  // the first registration stays
    return 0;
  }
  if (static_cast<int32_t>(table.size()) >= kMaxHandles) {
    guard.unlock();
    RegistErr_AP(ap, 20033, "sAddHandle_AP");
    SetParmS_AP(ap, "%1", name);
    SetParmS_AP(ap, "%2", type);
    SetParmL_AP(ap, "%3", kMaxHandles);
    return 1;
  }
  table.push_back(Entry{name, type, handle, destroyer});
  return 0;
}

void ClearHandles_AP(AP *ap) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Table *taken;
  {
    std::lock_guard<std::mutex> guard(Lock());
    taken = static_cast<Table *>(ap->handles);
    ap->handles = nullptr;
  }
  if (!taken) return;
  // Destroyers run outside the lock: they may look handles up themselves.
  for (Entry &e : *taken) e.destroyer(e.handle);
  delete taken;
}
