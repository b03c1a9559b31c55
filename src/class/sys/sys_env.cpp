// Installation environment: the product file, the portable layout, the
// process overrides and the platform-variable look-ups.
//
// The look-ups open no trace frame and register no error: the debug log and
// the fatal paths use them, possibly while the calling thread's trace stack
// is still being built.
#include <cstdio>
#include <cstring>
#include <string>

#include "gs/gs.h"
#include "port/port_env.h"
#include "port/port_file.h"
#include "spin/spin.h"
#include "sys/sys_local.h"
#include "sys/sys_seam.h"

namespace {

constexpr size_t kText = kEnvTextSize_SYS;
constexpr char kProductFile[] = "quarlex.key";
constexpr char kProductRoot[] = "Software\\Quarlex\\";
constexpr char kEnvironmentKey[] = "\\Environment";
const char *const kOverrideNames[3] = {"QUARLEX", "QUARLEX2", "VEVUZID"};

// Filled once, under the spin lock, the flag set after all four strings.
char g_strings[4][kText];
int16_t g_ready = 0;
volatile int32_t g_spin = 0;
bool g_seamModuleSet = false;
std::string g_seamModule;

// The data of process slot 202.
struct Overrides {
  uint16_t anySet;
  char text[3][kText];
};

Overrides *LockOverrides() {
  Assert_SYS(static_cast<int32_t>(sizeof(Overrides)) <= lProcessSlotSize_SYS(202));
  return static_cast<Overrides *>(pLockProcessSlot_SYS(202));
}
void UnlockOverrides() { UnlockProcessSlot_SYS(202); }

// Copies without a trace frame (see above).
void CopyBounded(char *output, const char *text, size_t size) {
  strcpyNoTrace_SYS(output, text, static_cast<int32_t>(size));
}

bool SameName(const char *a, const char *b) { return stricmp_SYS(a, b) == 0; }

// One line of the product file, cut at its first control byte; the rest of
// a line longer than the buffer is skipped.
void ReadLine(std::FILE *file, char *line) {
  size_t n = 0;
  bool cut = false;
  int c;
  while ((c = std::fgetc(file)) != EOF && c != '\n') {
    if (cut) continue;
    if (static_cast<unsigned char>(c) < 0x20) {
      cut = true;
    } else if (n < kText - 1) {
      line[n++] = static_cast<char>(c);
    }
  }
  line[n] = 0;
}

// binFolder is the module's folder.  Its layout <root>\QuarlexFiles\bin
// makes <root>\QuarlexFiles the installation and its "user" folder the
// user folder.
void DetectPortableLayout(const std::string &binFolder) {
  size_t cut = binFolder.find_last_of("\\/");
  if (cut == std::string::npos || !SameName(binFolder.c_str() + cut + 1, "bin")) return;
  std::string files = binFolder.substr(0, cut);
  cut = files.find_last_of("\\/");
  if (cut == std::string::npos || !SameName(files.c_str() + cut + 1, "QuarlexFiles")) return;
  char separator = files[cut];
  std::string installation = files.substr(0, cut) + separator + "QuarlexFiles";
  // A file system that tells case apart has only the folder as spelled on
  // disk; the platform's spelling is kept wherever it names the folder too.
  if (port::KindOf(installation) != port::PathKind::Dir && port::KindOf(files) == port::PathKind::Dir)
    installation = files;
  std::string user = installation + separator + "user";
  if (user.size() >= kText) return;
  SetEnvOverride_SYS(kOverrideQuarlex_SYS, installation.c_str());
  SetEnvOverride_SYS(kOverrideQuarlex2_SYS, user.c_str());
  port::MakeDir(user);
}

void EnsureSetup() {
  Lock_SPIN(nullptr, &g_spin);
  if (!g_ready) SetupEnvironment_SYS();
  Unlock_SPIN(nullptr, &g_spin);
}

// Copies the override of that name, when there is one.
bool CopyOverride(const char *name, char *output, size_t size) {
  Overrides *overrides = LockOverrides();
  bool found = false;
  if (overrides->anySet) {
    for (int i = 0; i < 3 && !found; ++i) {
      if (overrides->text[i][0] && SameName(name, kOverrideNames[i])) {
        if (output) CopyBounded(output, overrides->text[i], size);
        found = true;
      }
    }
  }
  UnlockOverrides();
  return found;
}

// The registry source: a string value under the environment key.  Without
// a product name that key names nothing.
bool ReadRegistry(const char *name, char *output, int32_t size) {
  if (!g_strings[0][0]) return false;
  return sRegistryGetVal_SYS(kRegLocalMachine_SYS, g_strings[2], name, kRegString_SYS, output, size) == 0;
}

}  // namespace

void SetupEnvironment_SYS() {
  char name[kText] = "";
  char description[kText] = "";
  std::string module = g_seamModuleSet ? g_seamModule : port::ModulePathOf(&g_strings);
  if (module.size() >= kText) module.clear();  // longer than a platform name can be
  size_t cut = module.find_last_of("\\/");
  if (cut != std::string::npos) {
    if (std::FILE *file = port::OpenRead(module.substr(0, cut + 1) + kProductFile)) {
      ReadLine(file, name);
      ReadLine(file, description);
      std::fclose(file);
    } else {
      DetectPortableLayout(module.substr(0, cut));
    }
  }
  std::string key = std::string(kProductRoot) + name;
  CopyBounded(g_strings[0], name, kText);
  CopyBounded(g_strings[1], key.c_str(), kText);
  CopyBounded(g_strings[2], (key + kEnvironmentKey).c_str(), kText);
  CopyBounded(g_strings[3], description, kText);
  g_ready = 1;
}

const char *pcGetEnvString_SYS(int32_t index) {
  Assert_SYS(index >= 0 && index <= 3);
  EnsureSetup();
  return g_strings[index];
}

void SetEnvOverride_SYS(int16_t kind, const char *text) {
  Assert_SYS(kind >= kOverrideQuarlex_SYS && kind <= kOverrideVevuzid_SYS);
  Assert_SYS(text != nullptr);
  Overrides *overrides = LockOverrides();
  CopyBounded(overrides->text[kind - 1], text, kText);
  overrides->anySet = (overrides->text[0][0] || overrides->text[1][0] || overrides->text[2][0]) ? 1 : 0;
  UnlockOverrides();
  ReportFoldersChanged_SYS();
}

const char *pcGetEnvOverride_SYS(const char *name) {
  Assert_SYS(name != nullptr);
  Overrides *overrides = LockOverrides();
  const char *found = nullptr;
  if (overrides->anySet) {
    for (int i = 0; i < 3 && !found; ++i)
      if (overrides->text[i][0] && SameName(name, kOverrideNames[i])) found = overrides->text[i];
  }
  UnlockOverrides();
  return found;
}

int16_t sGetEnv_SYS(const char *name, char *output, int32_t size) {
  Assert_SYS(name != nullptr && output != nullptr && size >= 1);
  if (CopyOverride(name, output, static_cast<size_t>(size))) return 0;
  EnsureSetup();
  if (ReadRegistry(name, output, size)) return 0;
  std::string value;
  if (port::GetEnvironment(name, &value)) {
    CopyBounded(output, value.c_str(), static_cast<size_t>(size));
    return 0;
  }
  output[0] = 0;
  return 1;
}

int16_t bEnvExist_SYS(const char *name) {
  Assert_SYS(name != nullptr);
  if (CopyOverride(name, nullptr, 0)) return 1;
  EnsureSetup();
  char value[kText];
  if (ReadRegistry(name, value, static_cast<int32_t>(kText))) return 1;
  std::string environment;
  return port::GetEnvironment(name, &environment) ? 1 : 0;
}

void SetEnvironmentModule_SYS(const char *modulePath) {
  Lock_SPIN(nullptr, &g_spin);
  g_ready = 0;
  std::memset(g_strings, 0, sizeof g_strings);
  g_seamModuleSet = modulePath != nullptr;
  g_seamModule = modulePath ? modulePath : "";
  Unlock_SPIN(nullptr, &g_spin);
}
