// Static files: files built into the program as resources, extracted into
// temporary files on first use and remembered by name.
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "ap/ap.h"
#include "gs/gs.h"
#include "gs/gs_seam.h"
#include "gs/gs_static_local.h"
#include "mp/mp.h"
#include "port/port_resource.h"
#include "sys/sys.h"

namespace {

constexpr int32_t kMaxStaticFiles = 16;
constexpr int32_t kText = 1040;
constexpr size_t kMaxResourceNameUnits = 259;
constexpr char16_t kResourceType[] = u"QUARLEX_FILE";

struct StaticFile {
  char name[kText];  // as the caller asked for it
  char path[kText];  // the temporary file that holds it
};

// Process-wide; the lock serialises look-up, insertion and clean-up.
struct StaticFileTable {
  int32_t count;
  StaticFile entries[kMaxStaticFiles];
};
StaticFileTable g_table;
std::mutex g_tableLock;

std::atomic<const port::ResourceImage *> g_module{nullptr};
std::atomic<STATICUNPACK_GS> g_unpackOverride{nullptr};
std::atomic<STATICUNPACK_GS> g_unpack{nullptr};

// The recorded file of that name; the lock is held.
const StaticFile *Recorded(const char *name) {
  for (int32_t i = 0; i < g_table.count; ++i)
    if (stricmp_SYS(g_table.entries[i].name, name) == 0) return &g_table.entries[i];
  return nullptr;
}

// A path is handed out whole or not at all: cut, it would name another file.
int16_t Deliver(const char *path, char *output, int32_t size) {
  if (static_cast<int32_t>(std::strlen(path)) >= size) {
    output[0] = 0;
    return 1;
  }
  strcpy_GS(output, path, size);
  return 0;
}

// The resource's bytes unpacked into a new temporary file; 0 with its name.
int16_t Extract(AP *ap, const char *name, char *extracted) {
  std::string upper = name;
  for (char &c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  std::u16string resourceName = wsFromUTF8_GS(upper.c_str());
  if (resourceName.empty() || resourceName.size() > kMaxResourceNameUnits) return 1;
  const port::ResourceImage *module = g_module.load();
  const port::ResourceInfo *resource = port::FindResource(module, resourceName.c_str(), kResourceType);
  const void *bytes = resource ? port::LockResource(port::LoadResource(module, resource)) : nullptr;
  uint32_t size = resource ? port::SizeofResource(module, resource) : 0;
  if (!bytes || size > static_cast<uint32_t>(INT32_MAX)) return 1;

  auto length = static_cast<int32_t>(size);
  void *block = IAlloc_MP(ap->mp, length, "sUseStaticFileGS", __FILE__, __LINE__, 0);
  if (!block) return 1;
  std::memcpy(block, bytes, size);
  int16_t status = sMakeTempName_SYS(extracted, kText, "");
  if (status == 0) {
    auto unpack = g_unpackOverride.load();
    if (!unpack) unpack = g_unpack.load();
    status = unpack ? unpack(ap, block, length, extracted) : 1;
    // No partial file is left behind.
    if (status != 0) RemoveFile_SYS(extracted);
  }
  Free_MP(ap->mp, block);
  return status == 0 ? 0 : 1;
}

}  // namespace

void SetStaticFileModule_GS(const port::ResourceImage *module) {
  TRACE_FRAME();
  g_module.store(module);
}

int16_t sUseStaticFileGS(AP *ap, const char *name, char *output, int32_t size) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr && name != nullptr && output != nullptr && size > 0);
  {
    std::lock_guard<std::mutex> guard(g_tableLock);
    if (const StaticFile *file = Recorded(name)) return Deliver(file->path, output, size);
  }
  char extracted[kText];
  if (Extract(ap, name, extracted) != 0) return 1;
  std::lock_guard<std::mutex> guard(g_tableLock);
  // Another thread may have extracted the same file meanwhile: one copy
  // is recorded, the other goes.
  if (const StaticFile *file = Recorded(name)) {
    RemoveFile_SYS(extracted);
    return Deliver(file->path, output, size);
  }
  // A full table still delivers the file; the temporary-file clean-up at
  // teardown removes it.
  if (g_table.count < kMaxStaticFiles) {
    StaticFile &entry = g_table.entries[g_table.count++];
    strcpy_GS(entry.name, name, kText);
    strcpy_GS(entry.path, extracted, kText);
  }
  return Deliver(extracted, output, size);
}

void CleanupStaticFileGS() {
  TRACE_FRAME();
  std::lock_guard<std::mutex> guard(g_tableLock);
  for (int32_t i = 0; i < g_table.count; ++i) RemoveFile_SYS(g_table.entries[i].path);
  g_table.count = 0;
}

void SetStaticFileUnpacker_GS(STATICUNPACK_GS unpack) { g_unpack.store(unpack); }

void SetStaticFileUnpackOverride_GS(STATICUNPACK_GS unpack) { g_unpackOverride.store(unpack); }
