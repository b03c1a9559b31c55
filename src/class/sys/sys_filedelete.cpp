// Deleting files and folders: a data file goes with its companion files,
// and in test-system mode a temporary name's stack file goes too.
#include <cstring>
#include <string>
#include <vector>

#include "port/port_file.h"
#include "sys/sys_file_local.h"

using namespace sys_file;

namespace {

// The backup name: the last character replaced by "~" (a.grd -> a.gr~).
std::string BackupName(const std::string &file) {
  size_t last = file.size();
  if (last == 0) return std::string();
  --last;
  while (last > 0 && (static_cast<unsigned char>(file[last]) & 0xC0) == 0x80) --last;
  return file.substr(0, last) + "~";
}

void RemoveCompanions(const std::string &file) {
  port::RemoveFile(file + ".gi");
  port::RemoveFile(file + ".xml");
  std::string backup = BackupName(file);
  if (!backup.empty() && backup != file) port::RemoveFile(backup);
}

}  // namespace

namespace sys_file {

int16_t RemoveListedFile(const std::string &path) {
  if (!port::RemoveFile(path)) return 1;
  RemoveCompanions(path);
  RemoveStackFile(path.c_str());
  return 0;
}

}  // namespace sys_file

int16_t RemoveFile_SYS(const char *name) {
  TRACE_FRAME();
  Assert_SYS(name != nullptr);
  std::string plain;
  int16_t result = 1;
  if (PlainName(name, &plain) && port::RemoveFile(plain)) {
    RemoveCompanions(plain);
    result = 0;
  } else if (plain != name && port::RemoveFile(name)) {
    // A file whose name really ends in parentheses.
    RemoveCompanions(name);
    result = 0;
  } else if (sFileExist_SYS(name)) {
    return 1;
  }
  RemoveStackFile(name);
  return result;
}

int16_t RemoveDir_SYS(const char *name) {
  TRACE_FRAME();
  Assert_SYS(name != nullptr);
  std::string plain;
  int16_t result = 1;
  if (PlainName(name, &plain) && port::RemoveDir(plain)) {
    result = 0;
  } else if (sDirExist_SYS(name)) {
    return 1;
  }
  RemoveStackFile(name);
  return result;
}

int16_t sDeleteFiles_SYS(const char *folder, const char *pattern, int16_t recurse) {
  TRACE_FRAME();
  Assert_SYS(folder != nullptr && pattern != nullptr);
  std::string dir = WithSeparator(folder);
  std::vector<port::FoundEntry> found;
  if (!port::FindFiles(dir, pattern, &found)) return 0;
  for (const port::FoundEntry &entry : found) {
    std::string path = dir + entry.name;
    if (!entry.folder) {
      // Listed names are real names: no qualifier part is cut off them.  A
      // companion already deleted with its data file is no failure.
      if (RemoveListedFile(path) != 0 && port::KindOf(path) != port::PathKind::None) return 1;
    } else if (recurse && entry.name[0] != '.') {
      if (sDeleteFiles_SYS(path.c_str(), pattern, recurse) != 0) return 1;
    }
  }
  return 0;
}
