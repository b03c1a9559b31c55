/*
 * CSetrovinApp runs the whole program. InitInstance attaches to the platform and the GUI library,
 * process first and then thread, and registers the thread callbacks. It then starts COM and OLE,
 * prepares the user folder, creates the shared application object, runs the main dialog and drains
 * the queued messages. ExitInstance releases any shared object still held, detaches in the reverse
 * order, clears the callbacks and returns status_. Every outside call goes through StartupCalls,
 * so they can be replaced.
 */
#include "setrovin_app.h"

#include <filesystem>
#include <system_error>

#include "ap/ap.h"
#include "gs/gs.h"
#include "port/port_ole.h"
#include "port/port_registry.h"
#include "port/port_resource.h"
#include "port/ui/ui_msgbox.h"
#include "port/ui/ui_queue.h"
#include "program.h"
#include "setrovin_dlg.h"
#include "setup_boxes.h"
#include "setup_system.h"
#include "sys/sys.h"
#include "zovutil.h"

namespace {

// The module handle the attach entries receive: null is the running program.
void *const kProgramModule = nullptr;
// The status left in status_ when start-up returns before the dialog runs.
constexpr int kStartupFailed = 1;

}  // namespace

StartupCalls StartupCalls::Program() {
  StartupCalls calls;
  calls.attachPlatform = sProcessAttach_SYS;
  calls.attachGui = sProcessAttach_GUI;
  calls.createSharedAP = hCreateSharedAP;
  calls.releaseSharedAP = ReleaseSharedAP;
  calls.ensureUserFolder = EnsureUserFolder;
  return calls;
}

// The platform is attached before the GUI library; ThreadDetachCallback undoes the two in the
// reverse order.
void ThreadAttachCallback() {
  sProcessAttach_SYS(kProgramModule, kAttachThread_SYS, 0, 1);
  sProcessAttach_GUI(kProgramModule, kAttachThread_SYS, 0);
}

void ThreadDetachCallback() {
  sProcessAttach_GUI(kProgramModule, kDetachThread_SYS, 0);
  sProcessAttach_SYS(kProgramModule, kDetachThread_SYS, 0, 1);
}

void EnsureUserFolder() {
  char folder[1040];
  if (sGetPath_GS(kPathUser_GS, folder, sizeof folder) == 0) return;
  const std::string config = port::UserConfigFolder();
  if (config.empty()) return;
  // Filesystem errors are collected in error rather than thrown, and only the is_directory check
  // below decides the outcome.
  const std::string user = config + "/user";
  std::error_code error;
  std::filesystem::create_directories(user, error);
  // owner_all replaces the folder's permission bits, so group and others lose all access to the
  // configuration folder.
  std::filesystem::permissions(config, std::filesystem::perms::owner_all, error);
  // The override is set only when the folder really exists, whether it was just made or was
  // already there.
  if (std::filesystem::is_directory(user, error)) SetEnvOverride_SYS(kOverrideQuarlex2_SYS, user.c_str());
}

CSetrovinApp::CSetrovinApp(StartupCalls calls) : calls_(std::move(calls)) {}

int CSetrovinApp::Run() {
  InitInstance();
  return ExitInstance();
}

bool CSetrovinApp::InitInstance() {
  // Set first, so every early return below leaves ExitInstance reporting 1.
  status_ = kStartupFailed;
  calls_.attachPlatform(kProgramModule, kAttachProcess_SYS, 0, 1);
  calls_.attachPlatform(kProgramModule, kAttachThread_SYS, 0, 1);
  calls_.attachGui(kProgramModule, kAttachProcess_SYS, 0);
  calls_.attachGui(kProgramModule, kAttachThread_SYS, 0);
  SetThreadCallbacks_SYS(ThreadAttachCallback, ThreadDetachCallback);
  SetStaticFileModule_GS(port::ProgramResources());

  port::CoInitializeApartment();
  if (!port::OleInitialize()) {
    TraceFrame frame("CSetrovinApp::InitInstance", "setrovin", 102, nullptr);
    setup::ShowMessageBox(u"Initialization of OLE libraries failed!", port::ui::kBoxOk);
    return false;
  }
  SetAuthorizationMode_AP();
  // This runs before createSharedAP, so the folder override is in place when the shared object is
  // made.
  if (calls_.ensureUserFolder) calls_.ensureUserFolder();
  SetSharedApplication(calls_.createSharedAP(kApplicationName, kApplicationVersion));
  if (SharedApplication() == nullptr) {
    setup::ShowMessageBox(u"Unable to start Quarlex AP system!", port::ui::kBoxOk);
    return false;
  }

  // Configuration errors are shown in error boxes while the dialog runs.
  SetupServices &services = CurrentSetupServices();
  // The previous handler is saved and put back after the dialog, so error boxes replace it only
  // while the dialog runs.
  const auto showError = services.showError;
  services.showError = setup::ShowErrorBox;
  intptr_t result = 0;
  {
    // The scope destroys the dialog before the handler is restored and the queue is drained.
    CSetrovinDlg dialog;
    result = dialog.RunModal();
    // A RunModal result of -1 means the dialog could not run, so the dialog's own status is not
    // used.
    status_ = result == -1 ? -1 : dialog.ExitStatus();
  }
  services.showError = showError;
  // A quit posted while the dialog ran ended it; its code is the program's.
  port::ui::Message message;
  // Each quit found overrides the dialog's status; for example, the PostQuitMessage(-1) in
  // OnInitDialog ends the program with -1. Other messages are dispatched normally.
  while (port::ui::PeekMessage(&message)) {
    if (message.message == port::ui::kMsgQuit) {
      status_ = static_cast<int32_t>(message.wParam);
    } else {
      port::ui::DispatchMessage(message);
    }
  }

  if (AP *ap = SharedApplication()) {
    // The pointer is cleared before the release, so ExitInstance's same check finds nothing and
    // never releases the object twice.
    SetSharedApplication(nullptr);
    calls_.releaseSharedAP(ap);
  }
  return false;
}

int CSetrovinApp::ExitInstance() {
  if (AP *ap = SharedApplication()) {
    SetSharedApplication(nullptr);
    calls_.releaseSharedAP(ap);
  }
  // These calls detach in the exact reverse of InitInstance's attach order.
  calls_.attachGui(kProgramModule, kDetachThread_SYS, 0);
  calls_.attachGui(kProgramModule, kDetachProcess_SYS, 0);
  calls_.attachPlatform(kProgramModule, kDetachThread_SYS, 0, 1);
  calls_.attachPlatform(kProgramModule, kDetachProcess_SYS, 0, 1);
  SetThreadCallbacks_SYS(nullptr, nullptr);
  return status_;
}
