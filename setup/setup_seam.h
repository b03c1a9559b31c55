// The seam tests and tools use to replace a platform answer of the setup
// program: the registry and the file versions the installed checks read.
// Each setter puts one replacement in force for the whole process until its
// next call.
#pragma once
#include "setup_fileversion.h"
#include "setup_registry.h"

namespace setup {

// The reader ReadFileVersion uses; an empty one puts the program's own back.
void SetFileVersionReader(FileVersionReader reader);

// The registry OpenKey opens keys of; null puts the program's own back.
void SetRegistry(Registry *registry);

}  // namespace setup
