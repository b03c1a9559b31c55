// Internal to the gs module: the text helpers the file-name services share.
//
// Stand-ins, each marked, for services of other groups that are not part of
// the module yet; they will give way to those services.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

namespace gs_path {

inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The separator a name uses: "/" for a name written with "/" only.
inline char SeparatorOf(const std::string &text) {
  bool slash = text.find('/') != std::string::npos;
  bool backslash = text.find('\\') != std::string::npos;
  return slash && !backslash ? '/' : '\\';
}

// Position of the drive's ":" (text before it holds no separator), or npos.
inline size_t DriveColon(const char *text) {
  for (size_t i = 0; text[i]; ++i) {
    if (text[i] == ':') return i;
    if (IsSeparator(text[i])) break;
  }
  return std::string::npos;
}

// Stand-in for strcpy_GS: bounded copy, cut at size - 1 bytes.
inline void Copy(char *output, const std::string &text, int32_t size) {
  if (size <= 0) return;
  size_t n = text.size();
  if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
  std::memmove(output, text.data(), n);
  output[n] = 0;
}

// A name held in a working buffer of the given size (cut like a bounded
// copy into it).
inline std::string Bounded(const char *text, size_t size) {
  size_t n = std::strlen(text);
  return std::string(text, n < size ? n : size - 1);
}

inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Stand-in for stricmp_SYS: equality without regard to ASCII case.
inline bool SameText(const char *a, const char *b) {
  while (*a && Lower(*a) == Lower(*b)) ++a, ++b;
  return Lower(*a) == Lower(*b);
}
inline bool SamePrefix(const char *a, const char *b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
    if (!a[i]) return true;
  }
  return true;
}

// Stand-in for TrimSpaceEx_GS mode 3: white space off both ends.
inline std::string Trim(const std::string &text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  size_t b = 0, e = text.size();
  while (b < e && space(text[b])) ++b;
  while (e > b && space(text[e - 1])) --e;
  return text.substr(b, e - b);
}

// Stand-in for filecat_GS: appends a name after one separator.
inline void FileCat(std::string &path, const std::string &name) {
  if (!path.empty() && path.back() != ':' && !IsSeparator(path.back())) path += SeparatorOf(path);
  path += name;
}

// Stand-ins for the UTF-8 / UTF-16 converting copies.
std::u16string ToUtf16(const std::string &text);
std::string ToUtf8(const std::u16string &text);

// Stand-in for sGetPath_GS: kind 0 the work folder, kind 1 the installation
// folder, ending in a separator; false when there is none.
bool PlatformFolder(int kind, std::string *folder);

// Stand-in for bIsInStorage_AP with the shared application object: there
// is no application object yet, so no name lies in a storage.
inline bool InStorage(const char *) { return false; }

}  // namespace gs_path
