// setrovin: the setup program.  Its command line belongs to the Windows
// Installer that it runs at the end; the user-interface layer runs the
// program on its logic thread.
#include <string>
#include <vector>

#include "port/ui/ui_backend.h"
#include "program.h"
#include "setrovin_app.h"

int main(int argc, char **argv) {
  // Taken before the toolkit may remove the arguments it knows.
  if (argc > 1) SetProgramArguments(setup::JoinArguments(std::vector<std::string>(argv + 1, argv + argc)));
  return port::ui::RunApplication(argc, argv, [] {
    CSetrovinApp application;
    return application.Run();
  });
}
