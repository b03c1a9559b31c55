// The version information of a file, as the installed checks read it: the
// fixed file version of the version resource of a PE file.  Tests put a
// reader of their own in its place.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace setup {

// Reads the most and least significant words of the file version; false when
// the file has no readable version information.
using FileVersionReader =
    std::function<bool(const std::u16string &path, uint32_t *mostSignificant, uint32_t *leastSignificant)>;

// The reader in force; an empty one puts the program's own back.
void SetFileVersionReaderForTesting(FileVersionReader reader);

bool ReadFileVersion(const std::u16string &path, uint32_t *mostSignificant, uint32_t *leastSignificant);

}  // namespace setup
