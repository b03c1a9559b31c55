#include "setrovin_dlg.h"

#include <memory>

#include "bitmap.h"
#include "components.h"
#include "deltree.h"
#include "downloads.h"
#include "optionsdlg.h"
#include "package_run.h"
#include "port/port_thread.h"
#include "port/ui/ui_queue.h"
#include "port/ui/ui_window.h"
#include "program.h"
#include "setup_boxes.h"
#include "setup_files.h"
#include "setup_system.h"
#include "setup_text.h"
#include "windows_version.h"

namespace {

using port::ui::ControlTemplate;
using port::ui::Control;
using port::ui::Kind;

// Deletes the components' download folder, "quarlex_temp" in the user's
// private temp folder; nothing when that folder cannot be had (a fixed name
// in a shared folder could be anyone's).
void DeleteDownloadFolder() {
  std::u16string temp;
  try {
    temp = CurrentSetupServices().tempFolder();
  } catch (...) {
    return;
  }
  if (!temp.empty()) DeleteDirectoryTree(temp + u"\\quarlex_temp");
}

// The wait for an installer sleeps this long between its looks, rather
// than keep a processor busy.
constexpr uint32_t kInstallerPollMilliseconds = 5;

bool IsSuccessCode(uint32_t code) { return code == 0 || code == 3010; }

}  // namespace

port::ui::DialogTemplate MainDialogTemplate() {
  port::ui::DialogTemplate t;
  t.id = 102;
  t.caption = u"Setrovin";
  t.cx = 305;
  t.cy = 145;
  t.controls = {
      Control(Kind::Bitmap, kIdBanner, u"", 7, 7, 75, 130, port::ui::kFlagCenter),
      Control(Kind::Static, kIdMessageText, u"Setrovin", 87, 7, 211, 24),
      Control(Kind::ListBox, kIdComponentList, u"", 88, 37, 210, 81),
      Control(Kind::Button, kIdOptionsButton, u"Options", 88, 121, 50, 16),
      Control(Kind::Button, kIdInstallButton, u"Install", 194, 121, 50, 16, port::ui::kFlagDefault),
      Control(Kind::Button, port::ui::kIdCancel, u"Cancel", 248, 121, 50, 16),
  };
  return t;
}

CSetrovinDlg::CSetrovinDlg(const ConfigurationSource &source, ResourceReader &resources, std::string programFile)
    : port::ui::Dialog(MainDialogTemplate()),
      source_(source),
      resources_(resources),
      programFile_(std::move(programFile)) {
  icon_ = LoadAppIcon(resources_);
}

bool CSetrovinDlg::OnInitDialog() {
  // This dialog is the program's main window: message boxes belong to it.
  port::ui::SetMainWindow(Window());
  // Its icon is what the window system shows for it, minimised or not.
  if (icon_) port::ui::SetImage(Window(), icon_);

  const std::u16string unsupported = u"This product cannot be installed on " + GetOSName() + u".";
  if (!IsOSSupported()) {
    setup::ShowErrorBox(unsupported);
    port::ui::PostQuitMessage(-1);
    return true;
  }
  if (!LoadConfiguration(configuration_, source_)) {
    setup::ShowErrorBox(u"Failed to read configuration file.");
    port::ui::PostQuitMessage(-1);
    return true;
  }

  size_t installed = 0;
  for (const auto &installable : configuration_.components) {
    if (IsComponentInstalled(*installable)) ++installed;
  }
  if (installed == configuration_.components.size()) {
    OnInstall();
    return true;
  }

  port::ui::SetWindowText(Window(), configuration_.dialogCaption);
  port::ui::SetWindowText(Item(port::ui::kIdCancel), configuration_.cancelCaption);
  port::ui::SetWindowText(Item(kIdInstallButton), configuration_.installCaption);
  port::ui::SetWindowText(Item(kIdMessageText), configuration_.dialogMessage);
  SetBanner();
  RefreshComponentList();
  return true;
}

void CSetrovinDlg::SetBanner() {
  try {
    const std::u16string &file = configuration_.dialogBitmap;
    if (!file.empty() && setup::FileExists(file)) {
      // A file that cannot be read keeps the (empty) picture there is.
      if (auto bitmap = LoadBitmapFile(file)) port::ui::SetImage(Item(kIdBanner), bitmap);
    } else {
      port::ui::SetImage(Item(kIdBanner), LoadBannerBitmap(resources_));
    }
  } catch (...) {
    // A banner that cannot be shown is no reason to stop.
  }
}

bool CSetrovinDlg::RefreshComponentList() {
  const port::ui::Hwnd list = Item(kIdComponentList);
  port::ui::ResetItems(list);
  bool all = true;
  for (const auto &installable : configuration_.components) {
    const bool installed = IsComponentInstalled(*installable);
    all = all && installed;
    port::ui::AddItem(list, installable->description + u" " +
                                (installed ? configuration_.statusInstalled : configuration_.statusNotInstalled));
  }
  return all;
}

void CSetrovinDlg::OnInstall() {
  bool goOn = true;
  bool restartAccepted = false;
  for (const auto &installable : configuration_.components) {
    component &item = *installable;
    bool done = false;
    bool leaveLoop = false;
    try {
      if (IsComponentInstalled(item)) {
        done = true;
      } else if (DownloadComponent(item) == 0 && item.Exec()) {
        while (item.IsExecuting()) port::Sleep(kInstallerPollMilliseconds);
        DeleteDownloadFolder();
        if (IsSuccessCode(item.GetExitCode())) {
          const std::u16string complete = setup::TrimWhiteSpace(item.installCompleteMessage);
          if (!complete.empty()) setup::ShowInformationBox(complete);
          if (item.mustReboot) {
            if (setup::AskYesNo(configuration_.rebootRequired, true)) {
              RebootSystem();
              restartAccepted = true;
            }
            leaveLoop = true;
          }
          done = true;
        }
      }
    } catch (...) {
      done = false;
    }
    if (leaveLoop) break;
    if (!done) {
      const std::u16string question =
          setup::FormatWithString(configuration_.failedExecCommandContinue, item.description);
      if (!setup::AskYesNo(question, false)) {
        goOn = false;
        break;
      }
    }
  }
  // A restart is under way: the product's installer is not started now.
  if (restartAccepted) {
    EndDialog(port::ui::kIdOk);
    return;
  }
  try {
    if (!RefreshComponentList() || !goOn) return;
    RunClosingSteps();
  } catch (...) {
    exitStatus_ = kPackageNotRun;
    // The dialog stays open, so it must be seen again: the closing steps
    // hid it.
    port::ui::ShowWindow(Window(), port::ui::Show::Show);
    setup::ShowErrorBox(u"Failed to install one or more components");
  }
}

void CSetrovinDlg::RunClosingSteps() {
  if (setup::TrimWhiteSpace(configuration_.installationCompleted).empty()) {
    EndDialog(port::ui::kIdOk);
    return;
  }
  exitStatus_ = RunInstallerDatabase(programFile_, ProgramArguments(), ProgramBinaryResources());
  EndDialog(port::ui::kIdOk);
}

void CSetrovinDlg::OnOptions() {
  // Made without a parent, as its own top-level window.
  CDG_Options options;
  options.m_pAP = SharedApplication();
  options.RunModal();
}

bool CSetrovinDlg::OnCommand(int32_t id, uint16_t, port::ui::Hwnd) {
  switch (id) {
    case kIdInstallButton:
      OnInstall();
      return true;
    case kIdOptionsButton:
      OnOptions();
      return true;
    default:
      return false;
  }
}

intptr_t CSetrovinDlg::OnMessage(const port::ui::Message &message) {
  if (message.message == port::ui::kMsgDestroy && port::ui::MainWindow() == Window())
    port::ui::SetMainWindow(0);
  return 0;
}
