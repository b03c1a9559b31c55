// File names: qualifiers, parts, extensions and the absolute-name test.
#include <cstring>
#include <string>

#include "gs/gs.h"
#include "gs/gs_pathtext_local.h"
#include "sys/sys.h"

using namespace gs_path;

namespace {

// Callers copy a name through Bounded into a string of this size before splitting it in place, so
// the caller's text stays whole.
constexpr size_t kNameBuffer = 1040;     // working copy of a name
// The rebuilt name is cut below this length before it is copied to the caller's output.
constexpr size_t kCombineBuffer = 32764;  // a rebuilt full name

char *LastSeparator(char *text) {
  char *last = nullptr;
  for (char *p = text; *p; ++p)
    if (bIsSeparator_GS(*p)) last = p;
  return last;
}

}  // namespace

// Example: "data.gdb(opt)" becomes "data.gdb" and the result points at "opt"; the last "(" is the
// one taken.
char *pcQualifiers_GS(char *name) {
  TRACE_FRAME();
  Assert_SYS(name != nullptr);
  size_t length = std::strlen(name);
  char *end = name + length;
  char *open = std::strrchr(name, '(');
  if (!open) return end;
  if (length > 0 && name[length - 1] == ')') {
    name[length - 1] = 0;
    *open = 0;
    return open + 1;
  }
  // Without a closing ")", only a tail that cannot be a file or folder name.
  for (char *p = open; *p; ++p)
    if (*p == '.' || bIsSeparator_GS(*p)) return end;
  *open = 0;
  return open + 1;
}

void FileParts_GS(char *name, FILEPARTS_GS *parts) {
  TRACE_FRAME();
  Assert_SYS(name != nullptr && parts != nullptr);
  char *end = name + std::strlen(name);
  // Qualifiers are cut first so that a dot or separator inside them is not taken for the extension
  // or a folder.
  parts->qualifiers = pcQualifiers_GS(name);
  char *rest = name;
  size_t colon = DriveColon(name);
  if (colon != std::string::npos) {
    name[colon] = 0;
    parts->drive = name;
    rest = name + colon + 1;
  } else {
    parts->drive = end;
  }
  char *file = rest;
  if (char *separator = LastSeparator(rest)) {
    *separator = 0;
    parts->folder = rest;
    file = separator + 1;
  } else {
    parts->folder = end;
  }
  // Example: "C:\dir\file.txt(q)" gives drive "C", folder "\dir", name "file", extension "txt" and
  // qualifiers "q".
  parts->name = file;
  if (char *dot = std::strrchr(file, '.')) {
    *dot = 0;
    parts->extension = dot + 1;
  } else {
    parts->extension = end;
  }
}

void FileCombineParts_GS(const FILEPARTS_GS *parts, char *output, int32_t size) {
  TRACE_FRAME();
  Assert_SYS(parts != nullptr && output != nullptr && size >= 1);
  std::string text;
  std::string folder = parts->folder ? parts->folder : "";
  if (parts->drive && *parts->drive) {
    text += parts->drive;
    text += ':';
    // A drive with no folder gets the root separator, so drive "C" and name "x" give "C:\x".
    if (folder.empty()) text += '\\';
  }
  if (!folder.empty()) {
    text += folder;
    // The separator added is the folder's own kind, so folder "a/b" gives "a/b/name".
    if (!bIsSeparator_GS(folder.back())) text += cSeparatorOf_GS(folder);
  }
  if (parts->name) text += parts->name;
  if (parts->extension && *parts->extension) {
    text += '.';
    text += parts->extension;
  }
  if (parts->qualifiers && *parts->qualifiers) {
    text += '(';
    text += parts->qualifiers;
    text += ')';
  }
  if (text.size() >= kCombineBuffer) text.resize(kCombineBuffer - 1);
  Copy(output, text, size);
}

const char *pcFileName_GS(const char *path) {
  TRACE_FRAME();
  Assert_SYS(path != nullptr);
  size_t colon = DriveColon(path);
  const char *start = colon == std::string::npos ? path : path + colon + 1;
  const char *file = start;
  for (const char *p = start; *p; ++p)
    if (bIsSeparator_GS(*p)) file = p + 1;
  return file;
}

// The returned pointer points into the caller's buffer, so it can be written through.
char *pcFileName_GS(char *path) {
  return const_cast<char *>(pcFileName_GS(static_cast<const char *>(path)));
}

void PathFile_GS(const char *reference, char *file, int32_t size) {
  TRACE_FRAME();
  Assert_SYS(reference != nullptr && file != nullptr && size >= 1);
  const char *name = file;
  for (const char *p = file; *p; ++p)
    if (bIsSeparator_GS(*p)) name = p + 1;
  while (*name == ' ' || *name == '\t') ++name;
  std::string folder(reference);
  size_t last = folder.find_last_of("\\/");
  folder = last == std::string::npos ? std::string() : folder.substr(0, last + 1);
  // Example: reference "C:\a\b.txt" and file "x\y.dat" give "C:\a\y.dat"; blanks before the file
  // name are skipped.
  std::string result = Trim(Trim(folder) + name);
  Copy(file, result, size);
}

int16_t sFileExt_GS(const char *name, const char *extension, char *output, int32_t size, int16_t mode) {
  TRACE_FRAME();
  Assert_SYS(name != nullptr && extension != nullptr && output != nullptr && size >= 1);
  std::string copy = Bounded(name, kNameBuffer);
  FILEPARTS_GS parts;
  FileParts_GS(copy.data(), &parts);
  // A leading dot is dropped, so ".gdb" and "gdb" ask for the same extension.
  std::string wanted = extension[0] == '.' ? extension + 1 : extension;
  // Example: "map" with mode 0 gives "map.gdb"; "map.txt" stays unless mode is 1, which gives
  // "map.gdb". The wanted string outlives the combine call below, which reads through this
  // pointer.
  if (!wanted.empty() && (mode == 1 || *parts.extension == 0)) parts.extension = wanted.data();
  FileCombineParts_GS(&parts, output, size);
  return 0;
}

int16_t fCheckExt_GS(const char *name, const char *extension) {
  TRACE_FRAME();
  Assert_SYS(name != nullptr && extension != nullptr);
  std::string copy = Bounded(name, kNameBuffer);
  FILEPARTS_GS parts;
  FileParts_GS(copy.data(), &parts);
  // The lengths are compared first, so only a case-insensitive match of the whole extension gives
  // 1; qualifiers are not part of it.
  if (std::strlen(parts.extension) != std::strlen(extension)) return 0;
  return stricmp_SYS(parts.extension, extension) == 0 ? 1 : 0;
}

int16_t bIsFileAbsolute_GS(const char *name) {
  TRACE_FRAME();
  Assert_SYS(name != nullptr);
  std::string copy = Bounded(name, kNameBuffer);
  FILEPARTS_GS parts;
  FileParts_GS(copy.data(), &parts);
  // A name is absolute when it has a drive or its folder part starts with a separator.
  return (*parts.drive || bIsSeparator_GS(*parts.folder)) ? 1 : 0;
}
