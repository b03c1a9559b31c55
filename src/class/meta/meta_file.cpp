// A metadata store kept in a file of its own.  Saving never writes into
// the file that holds the last saved store: the new stream goes to a file
// beside it and takes the old one's name in one step once it is wholly on
// disk, so that a crash, a full disk or a failing device at any moment
// leaves either the old or the new store under the name.  The copy of the
// previous file that a save may keep is put in place the same way.  A store
// that met damage in its own values is never saved: it would replace the
// file it came from with less than it held.
#include <string>

#include "bf/bf.h"
#include "meta/meta_local.h"
#include "port/port_file.h"

namespace {

constexpr int32_t kBufferBytes = 4096;

void SaveFailed(AP *ap, const std::string &path) {
  RegistErr_AP(ap, 20604, "sSaveFile_META");
  SetParmS_AP(ap, "%1", path.c_str());
}

// Where a save by rename puts its file: the name, or the file a symbolic
// link at the name leads to.  A name that is there but is no regular file
// (a device, a pipe) is refused with a record before anything is written.
bool SaveTargetOf(AP *ap, const char *name, std::string *resolved, bool *exists) {
  const port::SaveTargetKind kind = port::SaveTarget(name, resolved);
  if (kind == port::SaveTargetKind::Failed) {
    SaveFailed(ap, name);
    return false;
  }
  if (kind == port::SaveTargetKind::Refused) {
    RegistErr_AP(ap, 20620, "sSaveFile_META");
    SetParmS_AP(ap, "%1", name);
    return false;
  }
  *exists = kind == port::SaveTargetKind::Regular;
  return true;
}

// The folder that holds a file, "." for a bare name.
std::string FolderOf(const std::string &path) {
  size_t slash = path.find_last_of("/\\");
  if (slash == std::string::npos) return ".";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// Replaces keep with a copy of file: the copy is written beside keep,
// forced to disk and renamed over it, so that keep holds a whole file at
// every moment, the earlier copy or the new one.
bool KeepCopy(const std::string &file, const std::string &keep) {
  const std::string temp = keep + ".temp";
  // A copy left by a save that never ended; it may even be read-only.
  port::RemoveFile(temp);
  if (port::CopyFile(file, temp) && port::SyncToDisk(temp) && port::RenameReplace(temp, keep)) return true;
  port::RemoveFile(temp);
  return false;
}

}  // namespace

int16_t sSaveFile_META(META *meta, const char *path, const char *keep) {
  AssertMeta(meta);
  Assert_SYS(path != nullptr && *path != 0);
  if (meta->damaged) {
    // What the store lost cannot be written back: the file keeps the last
    // whole store, and its copy stays as it is.
    RegistErr_AP(meta->ap, 29921, "sSaveFile_META");
    SetParmS_AP(meta->ap, "%1", path);
    return 1;
  }
  std::string target, kept;
  bool exists = false, keepExists = false;
  if (!SaveTargetOf(meta->ap, path, &target, &exists) || (keep && !SaveTargetOf(meta->ap, keep, &kept, &keepExists)))
    return 1;
  const std::string temp = target + ".temp";
  // A file left by a save that never ended holds nothing of value.
  port::RemoveFile(temp);
  IBF *bf = IBF::ipCreateFile(meta->ap, temp.c_str(), kWriteNew_BF);
  if (!bf) {
    // Opening may have made the file before it failed.
    port::RemoveFile(temp);
    SaveFailed(meta->ap, target);
    return 1;
  }
  bf->sInheritBuff(kBufferBytes);
  // The stream is complete on disk before it may replace anything: the
  // commit writes out the buffering layer and forces the file to disk
  // (sFlush alone would leave the file's data in the system's cache).  The
  // store's stream object is tied to the byte file it wrote through, which
  // goes now.
  bool written = sSerial_META(meta, bf) == 0 && bf->sCommit() == 0;
  if (!written) bf->SetCloseMode(1);
  bf->Destroy();
  if (!written) {
    port::RemoveFile(temp);
    SaveFailed(meta->ap, target);
    return 1;
  }
  if ((keep && exists && !KeepCopy(target, kept)) || !port::RenameReplace(temp, target)) {
    port::RemoveFile(temp);
    SaveFailed(meta->ap, target);
    return 1;
  }
  // The new names must survive a crash as well.
  port::SyncToDisk(FolderOf(target));
  return 0;
}

META *hLoadFile_META(AP *ap, const char *path) {
  Assert_SYS(ap != nullptr && path != nullptr);
  IBF *bf = IBF::ipCreateFile(ap, path, kReadOnly_BF);
  if (!bf) return nullptr;
  bf->sInheritBuff(kBufferBytes);
  META *meta = hCreatS_META(bf);
  bf->Destroy();
  return meta;
}
