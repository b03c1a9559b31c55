#include "setup_system.h"

#include <cstdio>
#include <cstdlib>

#include "downloaddialog.h"
#include "downloads.h"
#include "port/ui/ui_window.h"
#include "lcid.h"
#include "port/port_file.h"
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

// The user's private temp folder (never a shared one: the install run
// deletes a fixed name inside it), with a trailing separator.
std::u16string UserTempFolder() {
  const std::string folder = port::UserPrivateTempFolder();
  if (folder.empty()) throw SetupFailure{};
  return setup::Utf8ToUtf16(folder) + (folder.back() == '/' ? u"" : u"/");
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

// The download dialog with the configuration's entries as its component
// array: its downloader fetches them, and only a completed download is
// success.
bool RunDownloadDialog(const DownloadDialogConfiguration &configuration) {
  DownloadDialogConfiguration withEntries = configuration;
  withEntries.dialogEntries = configuration.downloads;
  DODaz::DownloadDialog dialog(withEntries);
  dialog.RunModal(port::ui::MainWindow());
  return dialog.Succeeded();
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
  services.runDownloadDialog = RunDownloadDialog;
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
