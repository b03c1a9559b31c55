// Test support of the setup program: the test hooks over its seam
// (setup_seam.h).  Only the setup program's tests link it; the product
// never does.
#pragma once
#include "setup_seam.h"

namespace setup {

// The file-version reader in force; an empty one puts the program's own
// back.
void SetFileVersionReaderForTesting(FileVersionReader reader);

// The registry in force; null puts the program's own back.
void SetRegistryForTesting(Registry *registry);

}  // namespace setup
