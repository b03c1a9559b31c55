// Decorated font names: a face followed by an optional qualifier list in
// parentheses, such as "Arial(TT,BOLD,ITALIC)" or "sr(GFN,MEDIUM)".
// Qualifiers are "GFN" (stroke font), "TT" (TrueType), a weight, anything
// starting with "ITALIC", and "_" with a character-set name; case is
// ignored and other qualifiers mean nothing.  Style words inside a face
// (" Bold", " Italic", ...) are taken out of it.
#include <string>

#include "gfn/gfn.h"
#include "gs/gs_compare.h"
#include "gs/gs_filename.h"
#include "gs/gs_number.h"
#include "gs/gs_platform.h"
#include "gs/gs_string.h"
#include "gs/gs_trim.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

constexpr int32_t kMaxQualifiers = 16;

struct Weight {
  const char *name;
  int16_t weight;
};
constexpr Weight kWeights[] = {{"ULTRA_LIGHT", 0}, {"ULTRALIGHT", 0}, {"LIGHT", 1}, {"NORMAL", 2},
                               {"MEDIUM", 2},      {"BOLD", 3},       {"XBOLD", 4}, {"XXBOLD", 5}};
// The weights as they are written, 0 to 5.
constexpr const char *kWeightNames[] = {",ULTRA_LIGHT", ",LIGHT", ",MEDIUM", ",BOLD", ",XBOLD", ",XXBOLD"};

struct CharSet {
  const char *name;
  int32_t number;
};
constexpr CharSet kCharSets[] = {
    {"Western", 0},    {"EastEurope", 238}, {"Baltic", 186}, {"Russian", 204}, {"Arabic", 178},
    {"Chinese", 136},  {"Greek", 161},      {"Hangeul", 129}, {"Hebrew", 177}, {"Johab", 130},
    {"Thai", 222},     {"Turkish", 162},    {"Vietnamese", 163}, {"Symbol", 2}, {"Gb2312", 134},
    {"Mac", 77},       {"OEM", 255},        {"Shiftjis", 128},
};

// Whether a stroke-font file for the face exists: the face as a file, or
// its base name with ".gfn" in the installation's "fonts" folder.  The
// face itself is left as it is.
bool StrokeFontFile(const char *face) {
  if (*face && sFileExist_SYS(face)) return true;
  char folder[1040];
  if (sGetPath_GS(kPathInstall_GS, folder, sizeof folder) != 0) return false;
  char copy[1040];
  strcpy_GS(copy, face, sizeof copy);
  FILEPARTS_GS parts;
  FileParts_GS(copy, &parts);
  const std::string file = std::string(folder) + "fonts" + cSeparatorOf_GS(folder) + parts.name + ".gfn";
  return sFileExist_SYS(file.c_str()) != 0;
}

}  // namespace

int32_t lCharSetGFN(const char *name) {
  Assert_SYS(name != nullptr);
  for (const CharSet &c : kCharSets)
    if (stricmp_SYS(c.name, name) == 0) return c.number;
  return 1;
}

void BuildFontName_GFN(const char *face, int16_t kind, int16_t weight, int16_t italic, char *out, int32_t size) {
  TRACE_FRAME();
  Assert_SYS(face != nullptr && out != nullptr && size > 0);
  strcpy_GS(out, face, size);
  pcQualifiers_GS(out);
  strcat_GS(out, kind ? "(GFN" : "(TT", size);
  strcat_GS(out, weight >= 0 && weight <= 5 ? kWeightNames[weight] : ",MEDIUM", size);
  if (italic) strcat_GS(out, ",ITALIC", size);
  strcat_GS(out, ")", size);
}

void UnBuildFontName2_GFN(AP *, const char *name, int16_t *kind, int16_t *weight, int16_t *italic,
                          int32_t *charset, char *face, int32_t faceSize, int16_t reset) {
  TRACE_FRAME();
  Assert_SYS(name != nullptr && kind != nullptr && weight != nullptr && italic != nullptr && charset != nullptr &&
             face != nullptr && faceSize > 0);
  strcpy_GS(face, name, faceSize);
  TrimSpaceEx_GS(face, 3);
  bool kindGiven = false;
  bool setCharset = reset != 0 || *charset == 1;
  if (reset) {
    *weight = 2;
    *italic = 0;
  }
  // The qualifier list: between the last ")" and the "(" before it; a name
  // without ")" has one only when it begins with "(".
  char *qualifiers = nullptr;
  char *close = nullptr;
  for (char *p = face; *p; ++p)
    if (*p == ')') close = p;
  if (close) {
    *close = '\0';
    for (char *p = close; p >= face; --p) {
      if (*p == '(') {
        *p = '\0';
        qualifiers = p + 1;
        break;
      }
    }
  } else if (face[0] == '(') {
    face[0] = '\0';
    qualifiers = face + 1;
  }
  std::string charsetName;
  bool charsetGiven = false;
  char *cursor = qualifiers;
  for (int32_t n = 0; cursor && n < kMaxQualifiers; ++n) {
    const char *q = pcNextToken_GS(&cursor, " ,\t;()");
    if (!*q) break;
    if (q[0] == '_') {
      charsetName = q + 1;
      charsetGiven = true;
    } else if (stricmp_SYS(q, "GFN") == 0) {
      *kind = 1;
      kindGiven = true;
    } else if (stricmp_SYS(q, "TT") == 0) {
      *kind = 0;
      kindGiven = true;
    } else if (strnicmp_SYS(q, "ITALIC", 6) == 0) {
      *italic = 1;
    } else {
      for (const Weight &w : kWeights)
        if (stricmp_SYS(q, w.name) == 0) *weight = w.weight;
    }
  }
  TrimSpaceEx_GS(face, 3);
  if (reset && !kindGiven) *kind = StrokeFontFile(face) ? 1 : 0;
  if (setCharset || charsetGiven) {
    const int32_t number = lCharSetGFN(charsetName.c_str());
    *charset = number == 1 ? 0 : number;
  }
  // Style words are taken out of the face wherever they stand.
  const struct {
    const char *word;
    int16_t *flag;
    int16_t value;
  } styles[] = {{" Regular", nullptr, 0}, {" Underline", nullptr, 0}, {" Strikeout", nullptr, 0},
                {" Italic", italic, 1},   {" Bold", weight, 3}};
  for (const auto &s : styles) {
    if (!stristr_GS(face, s.word)) continue;
    strirpl_GS(face, faceSize, s.word, "");
    if (s.flag) *s.flag = s.value;
  }
}
