// The registered service tables of the libraries above the application
// object, and the parameter entry points that forward to the settings store.
#include "ap/ap_layers.h"

#include <atomic>
#include <string>

#include "ap/ap.h"
#include "gs/gs.h"
#include "sys/sys.h"
#include "trace.h"

namespace {
std::atomic<const StorageHooks_AP *> g_storage{nullptr};
std::atomic<const SettingsHooks_AP *> g_settings{nullptr};
std::atomic<const ScriptHooks_AP *> g_script{nullptr};
}  // namespace

void SetStorageHooks_AP(const StorageHooks_AP *hooks) { g_storage.store(hooks); }
void SetSettingsHooks_AP(const SettingsHooks_AP *hooks) { g_settings.store(hooks); }
void SetScriptHooks_AP(const ScriptHooks_AP *hooks) { g_script.store(hooks); }
const StorageHooks_AP *pStorageHooks_AP() { return g_storage.load(); }
const SettingsHooks_AP *pSettingsHooks_AP() { return g_settings.load(); }
const ScriptHooks_AP *pScriptHooks_AP() { return g_script.load(); }

namespace {

// A program linked without the metadata library's registrar has no
// settings store: what it sets or flushes would be lost, so it is told,
// with the library to link.
int16_t NoSettingsStore(AP *ap, const char *function, const std::string &what) {
  RegistErr_AP(ap, 20095, function);
  SetParmS_AP(ap, "%1", what.c_str());
  return 1;
}

}  // namespace

// Without a settings store every key reads as unset, and nothing can be
// stored or written: those refuse with a record.
int16_t sGetParm_AP(AP *ap, const char *key, char *value, int32_t size) {
  const SettingsHooks_AP *hooks = g_settings.load();
  if (hooks) return hooks->get(ap, key, value, size);
  TRACE_FRAME();
  AssertAP_AP(ap);
  if (value && size > 0) value[0] = '\0';
  return 0;
}

int16_t sSetParm_AP(AP *ap, const char *key, const char *value) {
  const SettingsHooks_AP *hooks = g_settings.load();
  if (hooks) return hooks->set(ap, key, value);
  TRACE_FRAME();
  AssertAP_AP(ap);
  Assert_SYS(key != nullptr);
  return NoSettingsStore(ap, "sSetParm_AP", std::string("setting ") + key);
}

int16_t sFlushSettingsMETA_AP(AP *ap) {
  const SettingsHooks_AP *hooks = g_settings.load();
  if (hooks) return hooks->flush(ap);
  TRACE_FRAME();
  AssertAP_AP(ap);
  return NoSettingsStore(ap, "sFlushSettingsMETA_AP", "writing the settings file");
}

void DestrSettings_AP(AP *ap) {
  const SettingsHooks_AP *hooks = g_settings.load();
  if (hooks) hooks->destroy(ap);
}
