// What the setup program asks of the system and of its user interface while
// it reads its configuration.  Every answer comes from a replaceable
// function, so that tests, and the layers that will give the real answers,
// can supply them.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "components.h"

struct SetupServices {
  // The program's folder without a trailing separator; throws SetupFailure
  // when the program's path cannot be read.
  std::function<std::u16string()> appFolder;
  // The system folder and the Windows folder, without trailing separators.
  std::function<std::u16string()> systemFolder;
  std::function<std::u16string()> windowsFolder;
  // The user's temp folder, ending with a separator.
  std::function<std::u16string()> tempFolder;
  // The running system's language identifier; throws SetupFailure when it
  // cannot be read.
  std::function<uint16_t()> userLcid;
  // The running system's OS id (the ids of the Windows version table).
  std::function<int32_t()> osId;
  // Shows a text in an error message box.
  std::function<void(const std::u16string &)> showError;
  // Runs the download dialog of a reference configuration; true only when it
  // reports success.
  std::function<bool(const DownloadDialogConfiguration &)> runDownloadDialog;
};

// The services of the running program: the program's folder from its own
// path, fixed system folders, the user's private temp folder (the first of
// VEVUZID, TMP, TEMP, TMPDIR, "/tmp" when it is the user's own, else the
// user's private folder inside it; see port::UserPrivateTempFolder), the
// language of the locale, the OS id of the running
// system (GetOSId), errors on stderr, and the download dialog (dialog 132)
// whose downloader fetches the entries.
SetupServices DefaultSetupServices();

// The services in force; tests replace members and put them back.
SetupServices &CurrentSetupServices();

// The folder part of a program path: the text before its last backslash or
// slash; empty when it has neither.
std::u16string FolderOfPath(const std::u16string &path);

// The program's folder (no trailing separator).  Throws SetupFailure.
std::u16string GetAppFolder();
// The running system's language identifier.  Throws SetupFailure.
uint16_t GetUserLcid();
