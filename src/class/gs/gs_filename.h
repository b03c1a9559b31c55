// File names and path forms (part of gs.h).
//
// Platform file names may end in a qualifier part "(...)" (options of the
// data set, not of the file) and may carry "|" followed by a sub-item.  Both
// "\" and "/" separate folders; a drive is the text before the first ":"
// when that text holds no separator.  Names that the functions build use the
// separator the name itself uses: "/" for a name written with "/" only, "\"
// otherwise.
#pragma once
#include <string_view>
#include <cstdint>
#include <string>

// "\" and "/" both separate the parts of a platform name.
inline bool bIsSeparator_GS(char c) { return c == '\\' || c == '/'; }
// The separator to add to a name: "/" for a name written with "/" only,
// "\" otherwise.
inline char cSeparatorOf_GS(std::string_view text) {
  bool slash = text.find('/') != std::string_view::npos;
  bool backslash = text.find('\\') != std::string_view::npos;
  return slash && !backslash ? '/' : '\\';
}

// ---------------------------------------------------------------- file names
// Parts of a name split in place: each points into the split buffer or to
// the empty text at its end.  Drive without ":", folder without its trailing
// separator, extension without its dot, qualifiers without parentheses.
struct FILEPARTS_GS {
  char *drive;
  char *folder;
  char *name;
  char *extension;
  char *qualifiers;
};

// Cuts the qualifier part off the name and returns the qualifier text (the
// empty text at the name's end when there is none).
char *pcQualifiers_GS(char *name);
void FileParts_GS(char *name, FILEPARTS_GS *parts);
void FileCombineParts_GS(const FILEPARTS_GS *parts, char *output, int32_t size);
// The file-name part (after the drive and the last separator); qualifiers
// stay attached.
const char *pcFileName_GS(const char *path);
char *pcFileName_GS(char *path);
// Puts the file name of file into the folder of reference, in file's buffer.
void PathFile_GS(const char *reference, char *file, int32_t size);
// Mode 1 replaces the extension, any other mode adds it to a name without
// one.  Always 0.
int16_t sFileExt_GS(const char *name, const char *extension, char *output, int32_t size, int16_t mode);
int16_t fCheckExt_GS(const char *name, const char *extension);
int16_t bIsFileAbsolute_GS(const char *name);

// ---------------------------------------------------------------- path forms
void GetAbsoluteName_GS(const char *name, char *output, int32_t size);
// A name beginning with "." resolved against the folder of a reference file.
void GetFullPathNameToFile_GS(const char *name, const char *reference, char *output, int32_t size);
// The name relative to a base folder (trailing separator) or to the folder
// of a base file.  Option 1 starts names inside the base folder with ".\".
void GetRelPathNameWide_GS(const char *name, const char *base, char *output, int32_t size, int16_t option);
void GetRelPathNameToFile_GS(const char *name, const char *reference, char *output, int32_t size);
void GetLocalName_GS(const char *name, char *output, int32_t size);
void GetRelLocalName_GS(const char *name, char *output, int32_t size);
std::u16string GetRelLocalName_GS(const std::u16string &name);
void GetZovName_GS(const char *name, const char *subfolder, char *output, int32_t size);
// Each absolute name of a "|"-joined parameter made relative to the work
// folder.
void GetLocalParameterName_GS(const std::u16string &parameter, std::u16string &output);
