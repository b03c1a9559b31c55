#include "setup_fileversion.h"

namespace setup {
namespace {

// Stands in for the PE reader until the program has one: no file has
// version information, so every file reads as "0.0.0.0".
bool PlaceholderFileVersion(const std::u16string &, uint32_t *, uint32_t *) { return false; }

FileVersionReader &TestReader() {
  static FileVersionReader reader;
  return reader;
}

}  // namespace

void SetFileVersionReaderForTesting(FileVersionReader reader) { TestReader() = std::move(reader); }

bool ReadFileVersion(const std::u16string &path, uint32_t *mostSignificant, uint32_t *leastSignificant) {
  if (TestReader()) return TestReader()(path, mostSignificant, leastSignificant);
  return PlaceholderFileVersion(path, mostSignificant, leastSignificant);
}

}  // namespace setup
