// Portability layer: deleting a folder with everything in it.
#pragma once
#include <string>

namespace port {

// Deletes the folder (a platform name, "\" or "/") and everything below it.
// Symbolic links are never followed: a link inside is deleted as a link and
// its target stays, and a name that is itself a link is refused.  Nothing
// outside the folder is touched, even when entries are renamed meanwhile.
// Folders without the owner's write permission are made writable first, as
// a read-only attribute does not stop a deletion on the system the callers
// were written for.  The deletion stops at the first entry that cannot be
// deleted, leaving the rest.  False when the folder cannot be read (it does
// not exist, or it is not a folder), when something in it could not be
// deleted, or for the root folder.
bool DeleteTree(const std::string &folder);

}  // namespace port
