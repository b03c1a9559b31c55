/*
 * Chooses where the configuration comes from and turns its exceptions into a result. A file beside
 * the program is read in place of the built-in resource, and LoadConfiguration shows a thrown
 * message text in a box and returns false.
 */
#include "configsource.h"

#include "configuration.h"
#include "setup_files.h"
#include "setup_system.h"

std::u16string ConfigurationSource::FileBesideProgram() const {
  return setup::CombinePath(GetAppFolder(), u"configuration.xml");
}

void ConfigurationSource::Read(InstallConfiguration &configuration) const {
  const std::u16string file = FileBesideProgram();
  if (setup::FileExists(file)) {
    ParseConfigurationFile(file, configuration);
  } else {
    LoadResourceConfiguration(resources_, configuration);
  }
}

bool LoadConfiguration(InstallConfiguration &configuration, const ConfigurationSource &source) {
  try {
    source.Read(configuration);
    return true;
  } catch (const std::u16string &message) {
    CurrentSetupServices().showError(message);
    return false;
  } catch (...) {
    return false;
  }
}
