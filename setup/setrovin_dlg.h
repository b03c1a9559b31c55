// The setup program's main window: the dialog that lists the prerequisite
// components with their installed state and runs the install.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "binary_resources.h"
#include "configsource.h"
#include "installconfig.h"
#include "port/ui/ui_dialog.h"
#include "resources.h"

// Controls of dialog 102.
enum : int32_t {
  kIdInstallButton = 1000,
  kIdComponentList = 1001,
  kIdMessageText = 1003,
  kIdBanner = 1004,
  kIdOptionsButton = 10024,
};

port::ui::DialogTemplate MainDialogTemplate();

class CSetrovinDlg : public port::ui::Dialog {
 public:
  // The configuration comes from the source; the banner from the resources;
  // the installer database from programFile (the running program unless a
  // test names another file).
  explicit CSetrovinDlg(const ConfigurationSource &source = ConfigurationSource(),
                        ResourceReader &resources = ProgramResources(),
                        std::string programFile = kRunningProgramFile);

  // Fills the list box anew; true when every component is installed (also
  // when there are none).
  bool RefreshComponentList();
  // The install run: the Install button's handler.
  void OnInstall();
  // The Options button's handler.
  void OnOptions();

  // The status the program ends with, once the dialog has ended: 0 unless
  // the installer database could not be run or its run failed (see
  // RunInstallerDatabase).
  int32_t ExitStatus() const { return exitStatus_; }
  const InstallConfiguration &Configuration() const { return configuration_; }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int32_t id, uint16_t code, port::ui::Hwnd control) override;
  intptr_t OnMessage(const port::ui::Message &message) override;

 private:
  void SetBanner();
  void RunClosingSteps();

  // The application icon (icon 128), loaded at construction; may be null.
  std::shared_ptr<const port::ui::Image> icon_;
  InstallConfiguration configuration_;
  ConfigurationSource source_;
  ResourceReader &resources_;
  std::string programFile_;
  int32_t exitStatus_ = 0;
};
