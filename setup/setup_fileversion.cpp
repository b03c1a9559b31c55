#include "setup_fileversion.h"

#include "port/port_pe.h"
#include "setup_files.h"
#include "setup_seam.h"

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

// The seam's replacement; empty while the program reads its own.
FileVersionReader &Replacement() {
  static FileVersionReader reader;
  return reader;
}

}  // namespace

void SetFileVersionReader(FileVersionReader reader) { Replacement() = std::move(reader); }

bool ReadFileVersion(const std::u16string &path, uint32_t *mostSignificant, uint32_t *leastSignificant) {
  if (Replacement()) return Replacement()(path, mostSignificant, leastSignificant);
  return PeFileVersion(path, mostSignificant, leastSignificant);
}

}  // namespace setup
