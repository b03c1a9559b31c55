// The texts of an install configuration and its ordered list of components.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "components.h"

struct InstallConfiguration {
  std::u16string dialogCaption;               // dialog_caption
  std::u16string dialogMessage;               // dialog_message
  std::u16string dialogBitmap;                // dialog_bitmap, path macros expanded
  std::u16string installCaption;              // install_caption
  std::u16string cancelCaption;               // cancel_caption
  std::u16string reinstallFlagCaption;        // reinstallflag_caption; not used
  std::u16string statusInstalled;             // status_installed
  std::u16string statusNotInstalled;          // status_notinstalled
  std::u16string failedExecCommandContinue;   // failed_exec_command_continue
  std::u16string installationCompleted;       // installation_completed
  std::u16string rebootRequired;              // reboot_required
  std::u16string installNextCaption;          // dialog_install_next; not used
  std::u16string installSkipCaption;          // dialog_install_skip; not used
  std::u16string installingComponentWait;     // installing_component_wait; not used
  std::u16string installLocation;             // install_location; not used
  std::vector<std::unique_ptr<component>> components;
};
