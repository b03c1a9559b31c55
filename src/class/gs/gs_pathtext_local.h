// Internal to the gs module: the text helpers the file-name services share.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

#include "gs/gs.h"

namespace gs_path {

// Position of the drive's ":" (text before it holds no separator), or npos.
inline size_t DriveColon(const char *text) {
  for (size_t i = 0; text[i]; ++i) {
    if (text[i] == ':') return i;
    if (bIsSeparator_GS(text[i])) break;
  }
  return std::string::npos;
}

// Bounded copy of a standard string.
inline void Copy(char *output, const std::string &text, int32_t size) { strcpy_GS(output, text.c_str(), size); }

// A name held in a working buffer of the given size (cut like a bounded
// copy into it).
inline std::string Bounded(const char *text, size_t size) {
  size_t n = std::strlen(text);
  return std::string(text, n < size ? n : size - 1);
}

// White space off both ends.
inline std::string Trim(std::string text) {
  TrimSpaceEx_GS(text.data(), 3);
  text.resize(std::strlen(text.c_str()));
  return text;
}

// The folder of a kind (sGetPath_GS), empty when there is none.
inline std::string PlatformFolder(int16_t kind) {
  char folder[1040];
  return sGetPath_GS(kind, folder, static_cast<int32_t>(sizeof folder)) == 0 ? std::string(folder) : std::string();
}

// Stand-in for bIsInStorage_AP with the shared application object: there
// is no application object yet, so no name lies in a storage.
inline bool InStorage(const char *) { return false; }

}  // namespace gs_path
