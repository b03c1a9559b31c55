// Loading the two outside libraries the script engine may use: the .NET
// bridge "TDDotNetBridge.dll" and the atlas-processing library
// "zov_atlasproc.dll", and the grid-driver libraries of the program's own
// folder of binaries.  A library is loaded only when the file-name part of
// its path is one of these two names, or when its path names a file of the
// folder of binaries, and it is a regular file: nothing else is ever
// loaded, whatever a script, a file or a stream names.
#pragma once

namespace port {

// The loaded library (symbols bound at once, kept local), or null when the
// name is not allowed or the file cannot be loaded.
void *LoadAllowedLibrary(const char *path);
// Releases a library from LoadAllowedLibrary; nothing for null.
void FreeAllowedLibrary(void *library);
// Whether the file-name part of a path is one of the allowed names.
bool IsAllowedLibraryName(const char *path);

// A library named by an absolute path whose file, links resolved, is a
// regular file directly inside folder (links resolved too); null for any
// other path or when it cannot be loaded.  The caller frees it with
// FreeAllowedLibrary.
void *LoadLibraryInFolder(const char *path, const char *folder);

}  // namespace port
