// The application object's table of named handles: shared objects that live
// until the application object goes, each with the function that destroys it.
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ap/ap.h"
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

// Entries by application object; one lock guards them all.
std::mutex &Lock() {
  static std::mutex lock;
  return lock;
}
std::map<AP *, std::vector<Entry>> &Tables() {
  static auto *tables = new std::map<AP *, std::vector<Entry>>;
  return *tables;
}

bool SameText(const std::string &a, const char *b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

Entry *Find(std::vector<Entry> &table, const char *name, const char *type) {
  for (Entry &e : table)
    if (SameText(e.name, name) && SameText(e.type, type)) return &e;
  return nullptr;
}

}  // namespace

void *hFindHandle_AP(AP *ap, const char *name, const char *type) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(name != nullptr && type != nullptr);
  std::lock_guard<std::mutex> guard(Lock());
  auto it = Tables().find(ap);
  if (it == Tables().end()) return nullptr;
  Entry *e = Find(it->second, name, type);
  return e ? e->handle : nullptr;
}

int16_t sAddHandle_AP(AP *ap, const char *name, const char *type, void *handle, void (*destroyer)(void *)) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(name != nullptr && type != nullptr && handle != nullptr && destroyer != nullptr);
  std::unique_lock<std::mutex> guard(Lock());
  std::vector<Entry> &table = Tables()[ap];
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
  std::vector<Entry> taken;
  {
    std::lock_guard<std::mutex> guard(Lock());
    auto it = Tables().find(ap);
    if (it == Tables().end()) return;
    taken.swap(it->second);
    Tables().erase(it);
  }
  // Destroyers run outside the lock: they may look handles up themselves.
  for (Entry &e : taken) e.destroyer(e.handle);
}
