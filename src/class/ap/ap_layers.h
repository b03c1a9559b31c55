// The services the application object borrows from the libraries above it.
//
// The application object and the foundation are the lowest library of the
// platform; text writers, the file cache, the encryption component, the
// user registry file, the settings store and the extension object live in
// libraries built on top of them.  Each of those libraries registers its
// part of these tables when the program starts (a static registrar that
// linking the library keeps), so nothing here includes or calls upwards.
// A program that does not link a library simply goes without its service:
// no text writers, no settings persistence, and so on, as each entry says.
//
// Tables are registered once, before the first application object is made,
// and are read without a lock afterwards; the pointers must stay valid for
// the life of the process.
#pragma once
#include <cstdint>

struct AP;
struct WA;
struct CACHE;
struct REG;
struct EXT;

// Byte files and storage.
struct StorageHooks_AP {
  // A text writer on "stdout", "stderr" or a file name; null when it
  // cannot be made (with errors on the stack).
  WA *(*createWriter)(AP *ap, const char *name);
  void (*puts)(WA *writer, const char *text);
  void (*putslf)(WA *writer, const char *text);
  int16_t (*flush)(WA *writer);
  void (*destroyWriter)(WA *writer);
  // The file cache the application object made on request.
  void (*destroyCache)(CACHE *cache);
  // The process-wide state of the encryption component, set up with the
  // first application object and released with the last.
  void (*initCrypt)();
  void (*termCrypt)();
  // The registry read from the user's "USERID.REG"; null when there is none.
  REG *(*loadUserRegistry)(AP *ap);
};

// The settings store (a metadata object).  The contracts are those of
// sGetParm_AP, sSetParm_AP, sFlushSettingsMETA_AP and DestrSettings_AP.
struct SettingsHooks_AP {
  int16_t (*get)(AP *ap, const char *key, char *value, int32_t size);
  int16_t (*set)(AP *ap, const char *key, const char *value);
  int16_t (*flush)(AP *ap);
  void (*destroy)(AP *ap);
};

// The script engine's extension object.
struct ScriptHooks_AP {
  EXT *(*createExt)(AP *ap);
  void (*destroyExt)(EXT *ext);
};

void SetStorageHooks_AP(const StorageHooks_AP *hooks);
void SetSettingsHooks_AP(const SettingsHooks_AP *hooks);
void SetScriptHooks_AP(const ScriptHooks_AP *hooks);
// The registered tables, or null.
const StorageHooks_AP *pStorageHooks_AP();
const SettingsHooks_AP *pSettingsHooks_AP();
const ScriptHooks_AP *pScriptHooks_AP();
