// Where the installer configuration comes from: the file "configuration.xml"
// in the program's folder when it exists, else the program's resource
// RES_CONFIGURATION of type CUSTOM.  A file beside the program replaces the
// built-in configuration entirely, also when it is broken.
#pragma once
#include <string>

#include "installconfig.h"
#include "resources.h"

class ConfigurationSource {
 public:
  explicit ConfigurationSource(ResourceReader &resources = ProgramResources())
      : resources_(resources) {}

  // "configuration.xml" in the program's folder.  Throws SetupFailure when
  // the program's path cannot be read.
  std::u16string FileBesideProgram() const;
  // Reads the configuration from the file beside the program when it exists,
  // else from the resource.  Throws the configuration's message text or
  // SetupFailure.
  void Read(InstallConfiguration &configuration) const;

 private:
  ResourceReader &resources_;
};

// Reads the configuration; true on success.  A failure's message text is
// shown in an error message box; a failure without one shows nothing.
bool LoadConfiguration(InstallConfiguration &configuration,
                       const ConfigurationSource &source = ConfigurationSource());
