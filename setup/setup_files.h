// File access of the setup program.  Its paths are UTF-16 texts that may use
// either "\" or "/" as separator; both become "/" for the operating system.
#pragma once
#include <cstddef>
#include <string>

namespace setup {

// The largest file the setup program reads whole (a configuration file).
constexpr size_t kMaxWholeFileBytes = 16u << 20;

// The path as the operating system takes it: UTF-8 with "/" separators.
// The folder, a backslash unless the folder is empty or ends with a
// separator, then the name.
std::u16string CombinePath(const std::u16string &folder, const std::u16string &name);
std::string SystemPath(const std::u16string &path);

// True when the file opens for reading (folders do not count).
bool FileExists(const std::u16string &path);

// True when the file exists and holds more than maxBytes.
bool FileLargerThan(const std::u16string &path, size_t maxBytes);

// Reads the whole file.  False when it cannot be opened or read, or when it
// is larger than maxBytes.
bool ReadWholeFile(const std::u16string &path, std::string &bytes,
                   size_t maxBytes = kMaxWholeFileBytes);

}  // namespace setup
