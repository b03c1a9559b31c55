#include "setup_fileversion.h"

#include "port/port_pe.h"
#include "setup_files.h"

namespace setup {
namespace {

// The fixed file information of the file's version resource, read with the
// platform's PE reader.
bool PeFileVersion(const std::u16string &path, uint32_t *mostSignificant, uint32_t *leastSignificant) {
  port::PeFixedFileInfo info;
  if (port::ReadFileFixedFileInfo(SystemPath(path), &info) != port::PeStatus::Ok) return false;
  *mostSignificant = info.fileVersionMS;
  *leastSignificant = info.fileVersionLS;
  return true;
}

FileVersionReader &TestReader() {
  static FileVersionReader reader;
  return reader;
}

}  // namespace

void SetFileVersionReaderForTesting(FileVersionReader reader) { TestReader() = std::move(reader); }

bool ReadFileVersion(const std::u16string &path, uint32_t *mostSignificant, uint32_t *leastSignificant) {
  if (TestReader()) return TestReader()(path, mostSignificant, leastSignificant);
  return PeFileVersion(path, mostSignificant, leastSignificant);
}

}  // namespace setup
