#include "setup_system.h"

#include <cstdio>
#include <cstdlib>

#include "lcid.h"
#include "port/port_thread.h"
#include "setup_errors.h"
#include "setup_text.h"
#include "windows_version.h"

namespace {

// Stand-ins for the folders a Windows system names; nothing here is
// installed under them.
constexpr char16_t kSystemFolder[] = u"/usr/lib";
constexpr char16_t kWindowsFolder[] = u"/usr";

std::u16string ProgramFolder() {
  const std::string path = port::ModulePath();
  if (path.empty()) throw SetupFailure{};
  return FolderOfPath(setup::Utf8ToUtf16(path));
}

std::u16string UserTempFolder() {
  std::u16string folder = u"/tmp";
  for (const char *variable : {"VEVUZID", "TMP", "TEMP", "TMPDIR"}) {
    const char *value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      folder = setup::Utf8ToUtf16(value);
      break;
    }
  }
  if (folder.back() != u'/' && folder.back() != u'\\') folder.push_back(u'/');
  return folder;
}

uint16_t LocaleLanguage() {
  uint16_t lcid = 0;
  if (!setup::LocaleLcid(&lcid)) throw SetupFailure{};
  return lcid;
}

void ErrorToStandardError(const std::u16string &text) {
  const std::string line = setup::Utf16ToUtf8(text) + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace

SetupServices DefaultSetupServices() {
  SetupServices services;
  services.appFolder = ProgramFolder;
  services.systemFolder = [] { return std::u16string(kSystemFolder); };
  services.windowsFolder = [] { return std::u16string(kWindowsFolder); };
  services.tempFolder = UserTempFolder;
  services.userLcid = LocaleLanguage;
  services.osId = GetOSId;
  services.showError = ErrorToStandardError;
  services.runDownloadDialog = [](const DownloadDialogConfiguration &) { return false; };
  return services;
}

SetupServices &CurrentSetupServices() {
  static SetupServices services = DefaultSetupServices();
  return services;
}

std::u16string FolderOfPath(const std::u16string &path) {
  const size_t last = path.find_last_of(u"\\/");
  return last == std::u16string::npos ? std::u16string() : path.substr(0, last);
}

std::u16string GetAppFolder() { return CurrentSetupServices().appFolder(); }

uint16_t GetUserLcid() { return CurrentSetupServices().userLcid(); }
