// Files and folders: existence, size, times, folders, moves, copies, access
// tests and attributes.
#include <cstring>
#include <string>

#include "gs/gs.h"
#include "port/port_clock.h"
#include "port/port_file.h"
#include "sys/sys_file_local.h"

using namespace sys_file;

namespace sys_file {

// Copies the name, lets pcQualifiers_GS work on the copy's buffer, then trims the string at the
// first terminator left in that buffer, so anything the call ends early is dropped from the
// result; plain is written only on success.
bool PlainName(const char *name, std::string *plain) {
  Assert_SYS(name != nullptr);
  size_t length = std::strlen(name);
  // A name of 1040 bytes or more fails here before any copy is made.
  if (length >= kNameBuffer) return false;
  std::string copy(name, length);
  pcQualifiers_GS(copy.data());
  copy.resize(std::strlen(copy.c_str()));
  *plain = copy;
  return true;
}

}  // namespace sys_file

namespace {

// A name that PlainName refuses gives -1, the same as a failed open, so callers test fd < 0 for
// both cases.
int OpenExisting(const char *name, bool write, uint32_t share) {
  std::string plain;
  if (!PlainName(name, &plain)) return -1;
  return port::OpenShared(plain, write, share, port::Disposition::OpenExisting);
}

// Last write time in local time; the file is opened for reading with shared
// reading allowed.
bool LocalWriteTime(const char *name, port::LocalTime *local) {
  int fd = OpenExisting(name, false, port::kShareRead);
  if (fd < 0) return false;
  int64_t seconds = 0;
  // The local time is converted only when the write time was read; the descriptor is closed on
  // both paths.
  bool ok = port::LastWriteTime(fd, &seconds) && port::ToLocalTime(seconds, local);
  port::Close(fd);
  return ok;
}

// Opens an existing file without sharing for the access and closes it.
int16_t Probe(const std::string &plain, int16_t write) {
  // A nonzero write asks for write access; 1 means the open succeeded and the descriptor has
  // already been closed again.
  int fd = port::OpenShared(plain, write != 0, port::kShareNone, port::Disposition::OpenExisting);
  if (fd < 0) return 0;
  port::Close(fd);
  return 1;
}

}  // namespace

int16_t sFileExist_SYS(const char *name) {
  TRACE_FRAME();
  std::string plain;
  // Folders, too-long names and names in a storage all give 0, since only the path kind File
  // counts.
  if (!PlainName(name, &plain) || InStorage(plain.c_str())) return 0;
  return port::KindOf(plain) == port::PathKind::File ? 1 : 0;
}

int16_t sDirExist_SYS(const char *name) {
  TRACE_FRAME();
  Assert_SYS(name != nullptr);
  std::string folder(name);
  // The length check uses the raw name, with no qualifier part removed as sFileExist_SYS does.
  if (folder.size() >= kNameBuffer || InStorage(name)) return 0;
  while (folder.size() > 1 && bIsSeparator_GS(folder.back())) folder.pop_back();
  // The loop above drops trailing separators but keeps a single character, so "data//" is looked
  // up as "data" and "/" stays "/".
  return port::KindOf(folder) == port::PathKind::Dir ? 1 : 0;
}

int64_t xFileSize_SYS(const char *name) {
  TRACE_FRAME();
  int fd = OpenExisting(name, false, port::kShareNone);
  if (fd < 0) return 0;
  int64_t size = 0;
  // A size that cannot be read also gives 0, so 0 stands for missing, unopenable or empty.
  if (!port::SizeOf(fd, &size)) size = 0;
  port::Close(fd);
  return size;
}

double GetFileTime_SYS(const char *name) {
  TRACE_FRAME();
  port::LocalTime local;
  // kDoubleDummy (-1.0e32) marks a file whose time could not be read.
  if (!LocalWriteTime(name, &local)) return kDoubleDummy;
  return dMakeTime_GS(local.hour, local.minute, local.second);
}

double GetFileDate_SYS(const char *name) {
  TRACE_FRAME();
  port::LocalTime local;
  if (!LocalWriteTime(name, &local)) return kDoubleDummy;
  // CalendarDate clamps the year into 0..32767 before the int16_t casts.
  return sys_file::CalendarDate(local.year, local.month, local.day);
}

int16_t MakeDir_SYS(const char *name) {
  TRACE_FRAME();
  std::string plain;
  if (!PlainName(name, &plain)) return 1;
  // Returns 0 on success, unlike the existence tests that return 1 for yes; any other MakeDir
  // result gives 1.
  return port::MakeDir(plain) == port::MakeDirResult::Created ? 0 : 1;
}

int16_t sRenameFile_SYS(const char *from, const char *to) {
  TRACE_FRAME();
  std::string a, b;
  if (!PlainName(from, &a) || !PlainName(to, &b)) return 1;
  return port::RenameNoReplace(a, b) ? 0 : 1;
}

int16_t sCopyFile_SYS(const char *source, const char *target) {
  TRACE_FRAME();
  std::string a, b;
  if (!PlainName(source, &a) || !PlainName(target, &b)) return 1;
  if (!port::CopyFile(a, b)) return 1;
  // The copy is made writable afterwards; a failure there is ignored and the result stays 0.
  port::SetReadOnly(b, false);
  return 0;
}

int16_t sFileAccess_SYS(const char *name, int16_t write) {
  TRACE_FRAME();
  std::string plain;
  if (!PlainName(name, &plain)) return 0;
  // The original name goes to sFileExist_SYS, which reduces it again on its own.
  if (sFileExist_SYS(name)) return Probe(plain, write);
  if (!write) return 0;
  // The folder: drive and folder rebuilt, without the trailing separator.
  std::string copy = plain;
  FILEPARTS_GS parts;
  FileParts_GS(copy.data(), &parts);
  char *end = copy.data() + copy.size();
  // Pointing name, extension and qualifiers at the copy's end empties them, so only drive and
  // folder are combined: plain c:\work\a.grd gives c:\work\, and the separator is cut below.
  parts.name = parts.extension = parts.qualifiers = end;
  char folder[kNameBuffer];
  FileCombineParts_GS(&parts, folder, static_cast<int32_t>(sizeof folder));
  size_t length = std::strlen(folder);
  if (length > 0 && bIsSeparator_GS(folder[length - 1])) folder[length - 1] = 0;
  // For a bare file name the folder is empty and this test is skipped. A missing folder counts as
  // writable if it can be made; it is removed again and that result is ignored.
  if (folder[0] && !sDirExist_SYS(folder)) {
    if (MakeDir_SYS(folder) != 0) return 0;
    RemoveDir_SYS(folder);
    return 1;
  }
  // Created exclusively and deleted alone: the probe never touches a file
  // that it did not make, nor the companions of a data file of that name.
  switch (port::CreateExclusive(plain)) {
    case port::CreateResult::Created:
      port::RemoveFile(plain);
      return 1;
    case port::CreateResult::Exists:
      // The file appeared after the existence test, so it is probed like an existing one.
      return Probe(plain, write);
    case port::CreateResult::Failed:
      break;
  }
  return 0;
}

int16_t sMakeFileWritable_SYS(const char *name) {
  TRACE_FRAME();
  std::string plain;
  bool readOnly = false;
  // A name whose read-only attribute cannot be read gives 1 before anything is changed.
  if (!PlainName(name, &plain) || !port::GetReadOnly(plain, &readOnly)) return 1;
  return port::SetReadOnly(plain, false) ? 0 : 1;
}

int16_t sMakeFileReadonly_SYS(const char *name) {
  TRACE_FRAME();
  std::string plain;
  bool readOnly = false;
  if (!PlainName(name, &plain) || !port::GetReadOnly(plain, &readOnly)) return 1;
  return port::SetReadOnly(plain, true) ? 0 : 1;
}

// There is no hidden attribute here: an existing file succeeds unchanged.
int16_t sMakeFileHidden_SYS(const char *name) {
  TRACE_FRAME();
  std::string plain;
  bool readOnly = false;
  if (!PlainName(name, &plain) || !port::GetReadOnly(plain, &readOnly)) return 1;
  // Success only means that the attribute could be read.
  return 0;
}
