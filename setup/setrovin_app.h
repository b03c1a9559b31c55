// The setup program's application: it attaches the process to the platform
// and to the GUI helper library, starts COM and OLE, creates the shared
// application object, runs the main dialog and undoes all of it at the end.
#pragma once
#include <cstdint>
#include <functional>

struct AP;

// The calls the application makes at start-up and shut-down; tests put
// recording ones in their place.
struct StartupCalls {
  std::function<int32_t(void *module, int32_t reason, int32_t reserved1, int32_t reserved2)> attachPlatform;
  std::function<int32_t(void *module, int32_t reason, int32_t reserved)> attachGui;
  std::function<AP *(const char *name, const char *version)> createSharedAP;
  std::function<void(AP *ap)> releaseSharedAP;
  // Run before the application object is made; may be empty.
  std::function<void()> ensureUserFolder;

  // The platform's sProcessAttach_SYS, sProcessAttach_GUI, hCreateSharedAP,
  // ReleaseSharedAP, and EnsureUserFolder.
  static StartupCalls Program();
};

class CSetrovinApp {
 public:
  explicit CSetrovinApp(StartupCalls calls = StartupCalls::Program());

  // Runs the program: InitInstance, then ExitInstance; returns the status the
  // program ends with.
  int Run();

  // Start-up and the main dialog's run; returns false in every case, as
  // nothing follows the dialog.
  bool InitInstance();
  // Shut-down; returns the status the program ends with: the main dialog's,
  // the code of a quit posted while it ran (-1 when it could not start), or
  // 1 when the start-up failed.
  int ExitInstance();

 private:
  StartupCalls calls_;
  int status_ = 0;
};

// Handed to the platform: threads it starts attach themselves to the
// platform and the GUI helper library at their start and detach at their end.
void ThreadAttachCallback();
void ThreadDetachCallback();

// The application's name and version, under which the shared application
// object is created.
constexpr char kApplicationName[] = "Quarlex Setup Utility";
constexpr char kApplicationVersion[] = "7.0 (J7)";

// Gives the platform a user folder (where the settings file lives) when
// nothing names one: <user configuration folder>/user, made when missing.
// Does nothing when QUARLEX2 or a portable layout gives the folder.
void EnsureUserFolder();
