/*
 * File helpers that take UTF-16 Windows-style paths and convert them with SystemPath. They report
 * trouble as false, never by throwing: filesystem errors come back through error_code, and an
 * empty path is always false.
 */
#include "setup_files.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "setup_text.h"

namespace setup {

// Converts to UTF-8 and turns each backslash into a slash; for example, "C:\a\b.txt" becomes
// "C:/a/b.txt".
std::string SystemPath(const std::u16string &path) {
  std::string system = Utf16ToUtf8(path);
  for (char &c : system) {
    if (c == '\\') c = '/';
  }
  return system;
}

bool FileExists(const std::u16string &path) {
  const std::string system = SystemPath(path);
  std::error_code error;
  // A directory counts as missing, and existence is judged by opening the file, so a file that
  // cannot be read counts as missing too.
  if (system.empty() || std::filesystem::is_directory(system, error)) return false;
  std::ifstream file(system, std::ios::binary);
  return file.is_open();
}

bool FileLargerThan(const std::u16string &path, size_t maxBytes) {
  const std::string system = SystemPath(path);
  std::error_code error;
  if (system.empty() || !std::filesystem::is_regular_file(system, error)) return false;
  const auto size = std::filesystem::file_size(system, error);
  // Any error while reading the size answers false.
  return !error && size > maxBytes;
}

// Every false return leaves bytes empty.
bool ReadWholeFile(const std::u16string &path, std::string &bytes, size_t maxBytes) {
  bytes.clear();
  const std::string system = SystemPath(path);
  std::error_code error;
  if (system.empty() || std::filesystem::is_directory(system, error)) return false;
  std::ifstream file(system, std::ios::binary);
  if (!file.is_open()) return false;
  char chunk[65536];
  // The loop ends once a read falls short at end of file, after that last partial chunk has been
  // appended.
  while (file) {
    file.read(chunk, sizeof chunk);
    const auto got = static_cast<size_t>(file.gcount());
    // Comparing against the room left cannot overflow, because bytes.size() never exceeds
    // maxBytes. With maxBytes 100000, a first chunk of 65536 leaves 34464; a second full chunk
    // then fails, but a 4464-byte tail fits.
    if (got > maxBytes - bytes.size()) {
      bytes.clear();
      return false;
    }
    bytes.append(chunk, got);
  }
  // bad() separates a real read error from the normal end-of-file stop.
  if (file.bad()) {
    bytes.clear();
    return false;
  }
  return true;
}

std::u16string CombinePath(const std::u16string &folder, const std::u16string &name) {
  std::u16string path = folder;
  // A separator is added only when one is missing; for example, "C:\x" and "y" give "C:\x\y". An
  // empty folder yields the name alone.
  if (!path.empty() && path.back() != u'\\' && path.back() != u'/') path.push_back(u'\\');
  return path + name;
}

}  // namespace setup
