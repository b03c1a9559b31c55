// The prerequisite components of an install configuration, their installed
// checks and their download settings, as the configuration reader fills them.
// Installing, running and checking them is the business of the component
// classes' operations.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace DODaz {

// One "download" element.
struct DownloadComponentInfo {
  std::u16string sourceUrl;            // path macros expanded
  std::u16string destinationPath;      // folder, path macros expanded
  std::u16string destinationFileName;  // path macros expanded; may be empty
  std::u16string componentName;        // as written; not used
};

}  // namespace DODaz

// The content of a "downloaddialog" element.
struct DownloadDialogConfiguration {
  std::u16string dialogCaption;       // dialog_caption
  std::u16string dialogMessage;       // dialog_message
  std::u16string downloadingMessage;  // dialog_message_downloading
  std::u16string startCaption;        // buttonstart_caption
  std::u16string cancelCaption;       // buttoncancel_caption
  // Handed to the download dialog; the reader empties it and nothing fills it.
  std::vector<DODaz::DownloadComponentInfo> dialogEntries;
  std::vector<DODaz::DownloadComponentInfo> downloads;  // the "download" elements
  bool autostart = false;                               // autostartdownload; kept
};

class installedcheck {
 public:
  virtual ~installedcheck() = default;
};

class installedcheck_check_registry_value : public installedcheck {
 public:
  std::u16string keyPath;        // path, under the local machine root
  std::u16string valueName;      // fieldname
  std::u16string expectedValue;  // fieldvalue
  std::u16string valueType;      // fieldtype: "REG_DWORD" or "REG_SZ"
  std::u16string comparison;     // "match" or "version"
};

class installedcheck_check_file : public installedcheck {
 public:
  std::u16string filePath;         // filename, path macros expanded
  std::u16string expectedVersion;  // fileversion
  std::u16string comparison;       // "match" or "version"
};

// Installer kinds.
constexpr int32_t kInstallerCommandLine = 0;
constexpr int32_t kInstallerPackage = 1;
constexpr int32_t kInstallerOpenFile = 2;

class component {
 public:
  explicit component(int32_t kind) : installerKind(kind) {}
  virtual ~component() = default;
  component(const component &) = delete;
  component &operator=(const component &) = delete;

  int32_t installerKind;
  std::u16string description;
  std::u16string osLowerBound;    // os_filter_greater
  std::u16string osUpperBound;    // os_filter_smaller
  std::u16string languageFilter;  // os_filter_lcid
  std::u16string installMessage;  // not shown
  std::u16string installCompleteMessage;
  bool mustReboot = false;
  std::u16string localCopyPath;  // component_dir
  std::vector<std::unique_ptr<installedcheck>> installedChecks;
  DownloadDialogConfiguration downloadDialog;
  bool hasDownloadDialog = false;
};

// A component whose installer runs as a process.
class process_component : public component {
 public:
  using component::component;
};

class msi_component : public process_component {
 public:
  msi_component() : process_component(kInstallerPackage) {}
  std::u16string packagePath;
  std::u16string commandParameters;
};

class cmd_component : public process_component {
 public:
  cmd_component() : process_component(kInstallerCommandLine) {}
  std::u16string commandLine;
};

class openfile_component : public component {
 public:
  openfile_component() : component(kInstallerOpenFile) {}
  std::u16string filePath;
};
