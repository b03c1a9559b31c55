// Portability layer: files and folders.
//
// Names come in the platform's form: either "\" or "/" separates folders.
// Every name is turned into the operating system's form ("/" only) here and
// nowhere else.  Failures are plain results; errno is not part of the
// interface.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace port {

// The operating system's form of a platform name: every "\" becomes "/".
std::string OsPath(const std::string &name);

enum class PathKind { None, File, Dir };
// What the name is, following symbolic links; anything that is not a folder
// (devices and pipes included) counts as a file.
PathKind KindOf(const std::string &name);

enum class MakeDirResult { Created, Exists, Failed };
MakeDirResult MakeDir(const std::string &name, uint32_t mode = 0777);
bool RemoveDir(const std::string &name);
// Deletes a file or a symbolic link; never a folder.
bool RemoveFile(const std::string &name);
// Moves a file or folder; fails when the new name exists.
bool RenameNoReplace(const std::string &from, const std::string &to);
// What a save that puts a new file in place by rename would replace.  The
// resolved name is where the new file must go: the name itself, or, for a
// symbolic link, the file the link leads to (so the link stays a link and
// its file gets the new contents).  A name that exists and, links followed,
// is not a regular file (a device, a pipe, a socket, a folder, a link that
// leads nowhere) is Refused: a save must leave it as it is.  A name that
// cannot be looked at (an input/output error) is Failed.
enum class SaveTargetKind { Missing, Regular, Refused, Failed };
SaveTargetKind SaveTarget(const std::string &name, std::string *resolved);
// Moves a file over another in one step: at every moment the new name holds
// either the old or the new file.  The target is checked and resolved by
// SaveTarget: a refused target, or one that cannot be looked at, fails and
// stays as it is; a link's file is replaced and the link kept.
bool RenameReplace(const std::string &from, const std::string &to);
// Forces a file's or a folder's contents (a folder: its entries) to disk.
bool SyncToDisk(const std::string &name);
// Copies the bytes and the permission bits of a file, replacing an existing
// target.  Copying a file onto itself fails, and so does a copy from or
// onto anything that is not a regular file once links are followed (a
// device, a pipe): such a target keeps its contents and its mode.
bool CopyFile(const std::string &from, const std::string &to);

// The read-only attribute: a file without any write permission bit.
bool GetReadOnly(const std::string &name, bool *readOnly);
bool SetReadOnly(const std::string &name, bool readOnly);

// Opens with Windows share modes.  Share modes are kept as open-file-
// description locks on bytes far beyond any data, so they hold between the
// open files of this process as between processes; files opened by programs
// that do not use them are not seen.  A file whose read-only attribute is
// set cannot be opened for writing, whoever asks.
enum ShareFlags : uint32_t { kShareNone = 0, kShareRead = 1, kShareWrite = 2 };
enum class Disposition { OpenExisting, CreateNew };
// Returns a descriptor or -1.  CreateNew creates the file exclusively (never
// through a symbolic link) with the given mode.
int OpenShared(const std::string &name, bool write, uint32_t share, Disposition disposition,
               uint32_t mode = 0600);
void Close(int fd);
// Takes the share-mode locks of an open descriptor for the access asked
// (read, write) and the sharing allowed to later opens; 0, or -EBUSY
// (nothing taken) when an open file of the same file forbids it.
int AcquireShare(int fd, bool read, bool write, uint32_t share);
// An exclusive lock that holds between processes and between the open files
// of one process: the lock file is opened (created with mode 0600 when
// missing, never through a symbolic link) and locked whole with an
// open-file-description lock, waiting while another holder has it.  The
// descriptor, or -1 when the file cannot be opened or locked.  Closing the
// descriptor (UnlockFile) releases the lock.
int LockFile(const std::string &name);
void UnlockFile(int fd);
bool SizeOf(int fd, int64_t *size);
// Last write time as seconds since 1970-01-01 UTC.
bool LastWriteTime(int fd, int64_t *seconds);
// Size and last write time (seconds since 1970-01-01 UTC) of the file a
// name gives, without opening it; false for a folder or what cannot be
// looked at.
bool FileStamp(const std::string &name, int64_t *size, int64_t *seconds);

enum class CreateResult { Created, Exists, Failed };
// Creates an empty file exclusively (O_EXCL, never through a symbolic link,
// mode 0600); an existing name, a dangling link included, is Exists.
CreateResult CreateExclusive(const std::string &name);
// Writes a file anew (created with mode 0600 when missing, never through a
// symbolic link).
bool WriteNewFile(const std::string &name, const char *data, size_t size);
// Stream for appending (created with mode 0600, never through a symbolic
// link) or null.
std::FILE *OpenAppend(const std::string &name);
// Stream for reading or null.
std::FILE *OpenRead(const std::string &name);

// The process's current folder, without a trailing separator (except "/").
bool GetWorkDir(std::string *folder);
bool SetWorkDir(const std::string &folder);
// A number that changes whenever SetWorkDir changes the work folder, for
// every thread of the process: a caller that keeps something per work
// folder keeps it with this number instead of asking for the folder on
// every use.  The number is advanced after the folder has changed, so a
// thread that reads the new number sees the new folder.  A change made
// around this layer (chdir called directly) does not move it.
uint64_t WorkDirGeneration();

// The system's full-path service.  A name with a drive and a root ("C:\a")
// is normalised as text in the Windows form; a name with a drive but no root
// ("C:a") has no full form here.  Any other name is a Linux name: made
// absolute against the current folder and normalised with "/".  "." and
// ".." components are resolved, a trailing separator is kept.
bool FullPathName(const std::string &name, std::string *full);
// The same with the current folder given (as GetWorkDir gives it; a trailing
// separator makes no difference), for a caller that forms many names at once.
bool FullPathName(const std::string &name, const std::string &work, std::string *full);

// Matches a file name against a pattern as the Windows directory search
// does: "*" and "?" wildcards, ASCII letters without regard to case, "*.*"
// matching every name, and a "." that ends the pattern (or is followed only
// by "*") also matching a name without that dot.
bool MatchFilePattern(const char *name, const char *pattern);

struct FoundEntry {
  std::string name;
  bool folder;  // a real folder; a symbolic link is never reported as one
};
// Lists the entries of a folder whose names match the pattern ("." and ".."
// included when they match).  False when the folder cannot be read.
bool FindFiles(const std::string &folder, const char *pattern, std::vector<FoundEntry> *found);

// The per-user private temporary folder under base: base + "/zov-" + user id,
// created with mode 0700 when missing and accepted only when it is a real
// folder owned by this user that no one else can enter.  Empty on failure.
std::string PrivateTempFolder(const std::string &base);

// The user's own temporary folder: the first of VEVUZID, TMP, TEMP and
// TMPDIR that is set (else "/tmp") when it is a real folder of this user
// that no one else can write, else this user's private folder inside it
// (PrivateTempFolder), so that nothing is ever made or deleted at a fixed
// name in a folder others can write.  Without a trailing separator; empty
// when neither can be had.
std::string UserPrivateTempFolder();

}  // namespace port
