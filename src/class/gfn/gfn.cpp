// Stroke-font sets: creation, selection and the ".gfn" font files.
//
// A font file is text.  Tokens are separated by runs of blanks, commas and
// tabs; a "/" outside double quotes starts a comment; lines are cut at
// their comments, trimmed, and skipped when empty.  Line 1 is the header: X
// and Y (file units per em), P (pen-up code), E (end code), N (point
// buffer size), F (1: proportional) and optionally M (highest code; absent
// or 0: found by a first pass); its description is the text after the
// first "/".  Every later line starts with a code K: K >= 0 defines
// character K by pairs x y up to E E (continued on the next lines as
// needed), where P P lifts the pen, P-1 P-1 is the second marker and
// -(P-1) -(P-1) announces an offset pair by which the points of the
// current segment are copied; K < 0 is a scale line X Y [Ox Oy].  Only the
// first definition of a code counts.
#include "gfn/gfn.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "ap/ap.h"
#include "gs/gs_compare.h"
#include "gs/gs_convert.h"
#include "gs/gs_filename.h"
#include "gs/gs_number.h"
#include "gs/gs_platform.h"
#include "gs/gs_string.h"
#include "gs/gs_token.h"
#include "gs/gs_trim.h"
#include "mp/mp.h"
#include "mps/mps.h"
#include "ra/ra.h"
#include "sr/sr.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

constexpr int32_t kLineSize = 255;
constexpr int32_t kNameSize = 1040;
constexpr int16_t kFontsFolder = 6;
constexpr const char *kDelimiters = " ,\t";

void CheckGFN(const GFN *gfn) { AssertTag_SYS(gfn, kTag_GFN); }

// The lines of a font file as token cursors.
struct Lines {
  RA *reader;
  char text[kLineSize];
  char *cursor = text;

  // The next line that holds something once cut at its comment and
  // trimmed: 0, 1 at the end of the file, 2 on a read error.
  int16_t Next() {
    for (;;) {
      const int16_t status = sGets_RA(reader, text, kLineSize);
      if (status != 0) return status;
      pcStripString_GS(text, '/');
      TrimSpaceEx_GS(text, 3);
      cursor = text;
      if (text[0]) return 0;
    }
  }
  static bool IsDelimiter(char c) { return c == ' ' || c == ',' || c == '\t'; }
  // Whether the current line holds another token.
  bool More() {
    while (IsDelimiter(*cursor)) ++cursor;
    return *cursor != '\0';
  }
  // The next token of the current line; empty when it is used up.
  char *Token() { return pcNextToken_GS(&cursor, kDelimiters); }
  bool Integer(int32_t *value) {
    // Point lists are nearly all short plain whole numbers: a sign and up to
    // nine digits, which read as sAtol_GS reads them, are taken where they
    // stand.  Any other token goes through the general rules.
    char *c = cursor;
    while (IsDelimiter(*c)) ++c;
    const bool negative = *c == '-';
    char *const digits = c + (*c == '-' || *c == '+' ? 1 : 0);
    int32_t v = 0;
    char *d = digits;
    for (; d - digits < 9 && static_cast<unsigned>(*d - '0') <= 9; ++d) v = v * 10 + (*d - '0');
    if (d > digits && (*d == '\0' || IsDelimiter(*d))) {
      *value = negative ? -v : v;
      cursor = *d ? d + 1 : d;
      return true;
    }
    const char *token = Token();
    return *token && sAtol_GS(token, value) == 0;
  }
  bool Real(double *value) {
    const char *token = Token();
    return *token && sAtod_GS(token, value) == 0;
  }
};

// The codes of a file's header.
struct Codes {
  int32_t penUp;   // P
  int32_t second;  // P - 1
  int32_t copy;    // -(P - 1)
  int32_t end;     // E
  int32_t limit;   // a list that reaches this many points is an error
};

struct FilePoint {
  int32_t x;
  int32_t y;
};

// Reads one character's point list, from the rest of the current line on,
// into points: 0 with its count (end pair included), 1 when the file ends
// before the end pair, a token is no integer, x has no y, or the list
// reaches the limit.
int16_t sReadCharGFN(Lines *lines, const Codes &codes, FilePoint *points, int32_t *count) {
  int32_t n = 0, segmentStart = 0, segmentEnd = -1;
  bool relative = false, restart = false;
  for (;;) {
    // The list goes on on the next line when this one is used up; x and y
    // stand on one line.
    while (!lines->More())
      if (lines->Next() != 0) return 1;
    int32_t x = 0, y = 0;
    if (!lines->Integer(&x) || !lines->Integer(&y)) return 1;
    if (relative) {
      if (segmentEnd < 0) segmentEnd = n;
      for (int32_t i = segmentStart; i < segmentEnd; ++i) {
        const FilePoint p = points[i];
        const bool marker = p.x == p.y && (p.x == codes.penUp || p.x == codes.second || p.x == codes.copy);
        if (marker) {
          points[n++] = p;
        } else {
          // A copy moved outside the 32-bit range is no point of a glyph.
          const int64_t cx = int64_t{p.x} + x, cy = int64_t{p.y} + y;
          if (cx != static_cast<int32_t>(cx) || cy != static_cast<int32_t>(cy)) return 1;
          points[n++] = FilePoint{static_cast<int32_t>(cx), static_cast<int32_t>(cy)};
        }
        if (n >= codes.limit) return 1;
      }
      relative = false;
      restart = true;
      continue;
    }
    if (x == codes.copy && y == codes.copy) {
      relative = true;
      continue;
    }
    if (restart) {
      segmentStart = n;
      segmentEnd = -1;
      restart = false;
    }
    points[n++] = FilePoint{x, y};
    if (n >= codes.limit) return 1;
    if (x == codes.end && y == codes.end) {
      *count = n;
      return 0;
    }
  }
}

}  // namespace

GFN *hCreatGFN(AP *ap) {
  TRACE_FRAME();
  Assert_SYS(ap != nullptr);
  MP *mp = hGethMP_AP(ap);
  auto *gfn = static_cast<GFN *>(IAlloc_MP(mp, sizeof(GFN), "hCreatGFN", __FILE__, __LINE__, 0));
  if (!gfn) return nullptr;
  std::memset(gfn, 0, sizeof *gfn);
  gfn->tag = kTag_GFN;
  gfn->ap = ap;
  gfn->mp = mp;
  std::strcpy(gfn->placeholder.name, "None");
  std::strcpy(gfn->placeholder.description, "None");
  if (!(gfn->mps = hCreat_MPS(mp, 0))) {
    gfn->tag = 0;
    Free_MP(mp, gfn);
    return nullptr;
  }
  return gfn;
}

GFN *hCreat_GFN(AP *ap) {
  TRACE_FRAME();
  GFN *gfn = hCreatGFN(ap);
  if (!gfn) return nullptr;
  char name[128];
  if (sGetParm_AP(ap, "DRAVIK.DEFAULT_GFN_FONT", name, sizeof name) != 0) {
    Destr_GFN(gfn);
    return nullptr;
  }
  if (!name[0]) std::strcpy(name, "sr");
  if (sSelect_GFN(gfn, name) != 0) {
    Destr_GFN(gfn);
    return nullptr;
  }
  return gfn;
}

void Destr_GFN(GFN *gfn) {
  TRACE_FRAME();
  CheckGFN(gfn);
  if (gfn->stream) Destr_SR(gfn->stream);
  Destr_MPS(gfn->mps);
  if (gfn->streamBytes) Free_MP(gfn->mp, gfn->streamBytes);
  if (gfn->streamFonts) Free_MP(gfn->mp, gfn->streamFonts);
  gfn->tag = 0;
  Free_MP(gfn->mp, gfn);
}

int16_t sSelect_GFN(GFN *gfn, const char *name) {
  TRACE_FRAME();
  CheckGFN(gfn);
  Assert_SYS(name != nullptr);
  char buffer[kNameSize];
  strcpy_GS(buffer, name, kNameSize);
  FILEPARTS_GS parts;
  FileParts_GS(buffer, &parts);
  const char *base = parts.name;
  if (gfn->current && stricmp_SYS(gfn->current->name, base) == 0) return 0;
  for (GFN_FONT *font : gfn->slots) {
    if (font && stricmp_SYS(font->name, base) == 0) {
      gfn->current = font;
      return 0;
    }
  }
  const std::string file = std::string(base) + ".gfn";
  char found[kNameSize];
  if (sFindG_GS(file.c_str(), "", kFindGivenFirst_GS, kFontsFolder, 0, found, kNameSize) != 0) {
    for (GFN_FONT *font : gfn->slots) {
      if (font) {
        gfn->current = font;
        return 0;
      }
    }
    strcpy_GS(gfn->placeholder.name, base, sizeof gfn->placeholder.name);
    gfn->current = &gfn->placeholder;
    return 0;
  }
  int32_t slot = -1;
  if (sLoadGFN(gfn, base, found, &slot) != 0) return 1;
  gfn->current = gfn->slots[slot];
  return 0;
}

int16_t sLoadGFN(GFN *gfn, const char *name, const char *path, int32_t *slot) {
  TRACE_FRAME();
  CheckGFN(gfn);
  Assert_SYS(name != nullptr && path != nullptr && slot != nullptr);
  *slot = -1;
  RA *reader = hCreat_RA(gfn->ap, path);
  if (!reader) return 1;
  Lines lines{reader, {}};
  auto failed = [&]() -> int16_t {
    RegistErr_AP(gfn->ap, 25550, "sLoadGFN");
    SetParmS_AP(gfn->ap, "%1", path);
    SetParmL_AP(gfn->ap, "%2", Lnget_RA(reader));
    Destr_RA(reader);
    return 1;
  };
  const int32_t lineCount = Len_RA(reader);
  // A 257th font has no slot.
  int32_t empty = 0;
  while (empty < kSlots_GFN && gfn->slots[empty]) ++empty;
  if (empty == kSlots_GFN || lineCount < 1) return failed();

  // The header: its description from the raw line, then its tokens.
  if (sGets_RA(reader, lines.text, kLineSize) != 0) return failed();
  std::string description = "Unknown";
  if (const char *slash = std::strchr(lines.text, '/')) {
    char rest[kLineSize];
    strcpy_GS(rest, slash + 1, kLineSize);
    TrimSpaceEx_GS(rest, 3);
    description = rest;
  }
  pcStripString_GS(lines.text, '/');
  TrimSpaceEx_GS(lines.text, 3);
  lines.cursor = lines.text;
  double scaleX = 0, scaleY = 0;
  int32_t penUp = 0, end = 0, size = 0, proportional = 0, highest = 0;
  if (!lines.Real(&scaleX) || !lines.Real(&scaleY) || !lines.Integer(&penUp) || !lines.Integer(&end) ||
      !lines.Integer(&size) || !lines.Integer(&proportional) || !(scaleX > 0) || !(scaleY > 0) || size <= 2)
    return failed();
  const char *m = lines.Token();
  if (*m && sAtol_GS(m, &highest) != 0) return failed();
  if (highest < 0 || highest > kMaxCode_GFN) return failed();
  // P - 1 and -(P - 1) in 32 bits: a pen-up code at the end of the range
  // has no neighbours.
  if (penUp <= -0x7FFFFFFF) return failed();
  const Codes codes{penUp, penUp - 1, -(penUp - 1), end, std::min(size, kMaxPoints_GFN + 1)};
  std::vector<FilePoint> points(static_cast<size_t>(codes.limit));

  // Without M a first pass finds the highest code.
  if (highest == 0) {
    if (lineCount > 1 && Lnset_RA(reader, 1) != 0) return failed();
    int16_t got = 1;
    while (lineCount > 1 && (got = lines.Next()) == 0) {
      int32_t code = 0, count = 0;
      if (!lines.Integer(&code)) return failed();
      if (code < 0) continue;
      if (sReadCharGFN(&lines, codes, points.data(), &count) != 0 || code > kMaxCode_GFN) return failed();
      highest = std::max(highest, code);
    }
    if (got == 2 || highest == 0) return failed();
  }

  const int32_t chars = highest + 1;
  auto *font = static_cast<GFN_FONT *>(pAlloc_MPS(gfn->mps, sizeof(GFN_FONT)));
  auto *table = font ? static_cast<GFN_CHAR *>(pAlloc_MPS(gfn->mps, chars * static_cast<int32_t>(sizeof(GFN_CHAR))))
                     : nullptr;
  if (!table) {
    Destr_RA(reader);
    return 1;
  }
  std::memset(font, 0, sizeof *font);
  for (int32_t c = 0; c < chars; ++c) table[c] = GFN_CHAR{kUnits_GFN, kUnits_GFN, kUnits_GFN, kUnits_GFN, 0, 0, nullptr};
  strcpy_GS(font->name, name, sizeof font->name);
  for (char *p = font->name; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  strcpy_GS(font->description, (description + " (" + font->name + ")").c_str(), sizeof font->description);
  font->chars = static_cast<int16_t>(chars);
  font->table = table;

  int16_t originX = 0, originY = 0;
  if (lineCount > 1 && Lnset_RA(reader, 1) != 0) return failed();
  int16_t got = 1;
  while (lineCount > 1 && (got = lines.Next()) == 0) {
    int32_t code = 0, count = 0;
    if (!lines.Integer(&code)) return failed();
    if (code < 0) {
      // A scale line: a factor of 0 would divide by 0.
      if (!lines.Real(&scaleX) || !lines.Real(&scaleY) || scaleX == 0 || scaleY == 0) return failed();
      int32_t ox = 0, oy = 0;
      const bool both = lines.Integer(&ox) && lines.Integer(&oy);
      originX = both ? static_cast<int16_t>(ox) : 0;
      originY = both ? static_cast<int16_t>(oy) : 0;
      continue;
    }
    if (sReadCharGFN(&lines, codes, points.data(), &count) != 0 || code >= chars) return failed();
    GFN_CHAR &ch = table[code];
    if (ch.count != 0) continue;  // the first definition counts
    auto *glyph = static_cast<GFN_POINT *>(pAlloc_MPS(gfn->mps, count * static_cast<int32_t>(sizeof(GFN_POINT))));
    if (!glyph) {
      Destr_RA(reader);
      return 1;
    }
    int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int32_t i = 0; i + 1 < count; ++i) {
      const FilePoint p = points[i];
      if (p.x == p.y && p.x == codes.penUp) {
        glyph[i] = GFN_POINT{kPenUp_GFN, kPenUp_GFN};
      } else if (p.x == p.y && p.x == codes.second) {
        glyph[i] = GFN_POINT{kSecond_GFN, kSecond_GFN};
      } else {
        const auto x = static_cast<int16_t>(lDoubletoLong_GS((static_cast<double>(p.x) - originX) / scaleX * kUnits_GFN));
        const auto y = static_cast<int16_t>(lDoubletoLong_GS((static_cast<double>(p.y) - originY) / scaleY * kUnits_GFN));
        glyph[i] = GFN_POINT{x, y};
        minX = std::min<int32_t>(minX, x), maxX = std::max<int32_t>(maxX, x);
        minY = std::min<int32_t>(minY, y), maxY = std::max<int32_t>(maxY, y);
      }
    }
    glyph[count - 1] = GFN_POINT{kEnd_GFN, kEnd_GFN};
    ch.left = static_cast<int16_t>(-minX);
    ch.ascent = static_cast<int16_t>(maxY);
    ch.descent = static_cast<int16_t>(-minY);
    ch.advance = static_cast<int16_t>(proportional == 1 ? maxX : kUnits_GFN);
    ch.count = static_cast<int16_t>(count);
    ch.points = glyph;
  }
  if (got == 2) return failed();
  Destr_RA(reader);
  gfn->slots[empty] = font;
  *slot = empty;
  return 0;
}
