/*
 * Passes the test replacements for the file-version reader and the registry straight through to
 * the setup seam's own setters.
 */
#include "setup_testing.h"

#include <utility>

namespace setup {

void SetFileVersionReaderForTesting(FileVersionReader reader) { SetFileVersionReader(std::move(reader)); }

void SetRegistryForTesting(Registry *registry) { SetRegistry(registry); }

}  // namespace setup
