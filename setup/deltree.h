// Deleting a folder tree: the download folder after each component.
#pragma once
#include <string>

// Deletes the folder and everything in it; true on success.  Read-only files
// go as well; symbolic links are deleted as links, never followed, so
// nothing outside the folder is touched.  False, with nothing deleted, when
// the folder does not exist; false when an entry cannot be deleted, which
// stops the deletion there.
bool DeleteDirectoryTree(const std::u16string &folder);
