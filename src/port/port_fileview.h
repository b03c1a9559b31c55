// Portability layer: read-only views of files mapped into memory.
//
// A view shows the first bytes of a regular file as they are in the
// system's file cache: no read call and no copy per access.  Its pages are
// read in when the view is made, so that using it costs no page faults
// later.  A view stays valid when the file is renamed or removed (the data
// lives until the view is dropped); a file cut shorter under a view by
// another program would make the cut-off part fault with SIGBUS when it is
// touched, so holders compare the file's identity before each use (an
// identity taken by name, as FileIdentityOf gives it) and drop a view whose
// file changed.  Failures are plain results; errno is not part of the
// interface.
#pragma once
#include <cstdint>
#include <string>

namespace port {

// One state of one file: the file itself (device and inode), its length
// and the time of its last write (nanoseconds since 1970 UTC).
struct FileIdentity {
  uint64_t device;
  uint64_t inode;
  int64_t size;
  int64_t writeTimeNs;
  bool operator==(const FileIdentity &) const = default;
};

// A view: bytes (null when there is none) of size bytes from the start of
// the file, and the file's identity when it was mapped.  All zeros is no
// view.
struct FileView {
  const unsigned char *bytes;
  int64_t size;
  FileIdentity identity;
};

// The identity of the regular file a name gives, following symbolic links;
// false (identity unchanged) when the name gives no regular file.
bool FileIdentityOf(const std::string &name, FileIdentity *identity);

// Maps the first bytes bytes (at least 1) of the regular file name,
// read-only, and reads its pages in.  False (*view all zeros) when the file
// cannot be opened, is no regular file, holds fewer than bytes bytes, or
// its pages cannot be read (it was cut shorter meanwhile, or a read
// failed).
bool MapFileView(const std::string &name, int64_t bytes, FileView *view);

// Drops the view (nothing for all zeros) and sets it to all zeros.
void UnmapFileView(FileView *view);

}  // namespace port
