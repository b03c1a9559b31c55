// The version information of a file, as the installed checks read it: the
// fixed file version of the version resource of a PE file.  The seam
// (setup_seam.h) puts another reader in its place.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace setup {

// Reads the most and least significant words of the file version; false when
// the file has no readable version information.
using FileVersionReader =
    std::function<bool(const std::u16string &path, uint32_t *mostSignificant, uint32_t *leastSignificant)>;

bool ReadFileVersion(const std::u16string &path, uint32_t *mostSignificant, uint32_t *leastSignificant);

}  // namespace setup
