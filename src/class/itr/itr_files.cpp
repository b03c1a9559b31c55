// Colour transforms from files: the dispatcher by extension, the colour
// table and zone file reader and the look-up table reader.
#include "itr/itr_files.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "agg/agg.h"
#include "ap/ap.h"
#include "bf/bf.h"
#include "col/col.h"
#include "gs/gs.h"
#include "itr/itr_local.h"
#include "lay/lay.h"
#include "ra/ra.h"
#include "trace.h"

using itr_detail::Verify;

namespace {

constexpr int32_t kLineSize = 1040;
constexpr int32_t kMaxTokens = 5;
// A table or zone file has fewer lines than this.
constexpr int32_t kMaxLines = 32767;
constexpr const char *kSeparators = " \t,";

// The tokens of a line (split in place), at most five.
struct Tokens {
  char *token[kMaxTokens] = {};
  int32_t count = 0;
};

Tokens Split(char *text) {
  Tokens tokens;
  char *cursor = text;
  while (tokens.count < kMaxTokens) {
    char *token = pcNextToken_GS(&cursor, kSeparators);
    if (!token || !*token) break;
    tokens.token[tokens.count++] = token;
  }
  return tokens;
}

// The file named, or found by its name among the installation's tables:
// 0 with the full name, 1 with error 25322.
int16_t Find(AP *ap, const char *name, const char *function, char *found) {
  if (sFindG_GS(name, "", kFindGivenFirst_GS, 5, 0, found, kNameSize_ITR) == 0) return 0;
  RegistErr_AP(ap, 25322, function);
  SetParmS_AP(ap, "%1", name);
  return 1;
}

// The given name, else the file the setting names, else the built-in name.
void DefaultName(AP *ap, const char *name, const char *setting, const char *builtIn, char *chosen) {
  chosen[0] = 0;
  if (name) {
    strcpy_GS(chosen, name, kNameSize_ITR);
    return;
  }
  if (sGetParm_AP(ap, setting, chosen, kNameSize_ITR) != 0) chosen[0] = 0;
  TrimSpaceEx_GS(chosen, 3);
  if (!chosen[0]) strcpy_GS(chosen, builtIn, kNameSize_ITR);
}

// A text file read line by line, with the messages that name it.
struct Lines {
  Lines(AP *a, RA *r, const char *file, const char *loader) : ap(a), reader(r), name(file), function(loader) {}
  AP *ap;
  RA *reader;
  const char *name;      // the file, for the messages
  const char *function;  // the loader, for the messages
  char line[kLineSize] = {};
  int32_t number = 0;  // of the line last read, from 1

  // The next line: 0, 1 at the end of the text, 2 when the file shrank
  // while it was read (with an error record).
  int16_t Next() {
    const int16_t got = sGets_RA(reader, line, kLineSize);
    if (got == 0) ++number;
    if (got == 2) Unreadable();
    return got;
  }
  int16_t Unreadable() {
    RegistErr_AP(ap, 10000, function);
    SetParmS_AP(ap, "%1", function);
    char reason[kNameSize_ITR + 32];
    snprintf_GS(reason, sizeof reason, "\"%s\" could not be read whole", name);
    SetParmS_AP(ap, "%2", reason);
    return 1;
  }
  int16_t Refuse(int16_t error) {
    RegistErr_AP(ap, error, function);
    SetParmS_AP(ap, "%1", name);
    return 1;
  }
  // Error 25324 at the line last read.
  int16_t Bad() {
    Refuse(25324);
    char text[16];
    snprintf_GS(text, sizeof text, "%d", static_cast<int>(number));
    SetParmS_AP(ap, "%2", text);
    return 1;
  }
};

// The colour model a header's colour word names (0 CMYK, 1 HSV, 2 RGB, 3
// CMY), or -1.
int16_t ModelOf(const char *word) {
  switch (std::tolower(static_cast<unsigned char>(word[0]))) {
    case 'r':
      return kRGB_COL;
    case 'h':
      return kHSV_COL;
    case 'c':
      return kCMY_COL;
    case 'b':
    case 'k':
      return kCMYK_COL;
    default:
      return -1;
  }
}

uint8_t ClampByte(int32_t value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

// Loads the given name (or the setting's, or the built-in one) found among
// the installation's tables, through a reader made and always destroyed
// here.
int16_t LoadNamed(ITR *itr, const char *name, const char *setting, const char *builtIn, const char *function,
                  int16_t (*load)(ITR *, RA *, const char *)) {
  char chosen[kNameSize_ITR];
  char found[kNameSize_ITR];
  DefaultName(itr->ap, name, setting, builtIn, chosen);
  if (Find(itr->ap, chosen, function, found) != 0) return 1;
  RA *reader = hCreat_RA(itr->ap, found);
  if (!reader) return 1;
  const int16_t status = load(itr, reader, found);
  Destr_RA(reader);
  return status;
}

}  // namespace

int16_t sLoadTextRA_ITR(ITR *itr, RA *reader, const char *name) {
  TRACE_FRAME();
  Verify(itr);
  Assert_SYS(reader != nullptr && name != nullptr);
  Lines in{itr->ap, reader, name, "sLoadA_ITR"};
  char *line = in.line;
  const int32_t lines = Len_RA(reader);
  if (lines < 0) return in.Unreadable();
  if (lines >= kMaxLines) return in.Refuse(25326);

  // The header: the first line that starts with "{" once trimmed.
  Tokens header;
  for (;;) {
    const int16_t got = in.Next();
    if (got == 1) return in.Refuse(25323);
    if (got != 0) return 1;
    TrimSpaceEx_GS(line, 3);
    if (line[0] == '{') {
      header = Split(line + 1);
      break;
    }
  }
  if (header.count < 3) return in.Refuse(25323);
  const bool zoneFile = std::tolower(static_cast<unsigned char>(header.token[0][0])) == 'z';
  const int16_t fileModel = ModelOf(header.token[zoneFile ? 1 : 0]);
  if (fileModel < 0) return in.Refuse(25323);
  const int32_t components = fileModel == kCMYK_COL ? 4 : 3;

  itr->model = zoneFile ? kExplicit_ITR : kColorsOnly_ITR;
  // A transform without a model (or with none it could convert into, as a
  // damaged stream may leave) takes the file's.
  if (itr->colorModel < kHSV_COL || itr->colorModel > kCMY_COL)
    itr->colorModel = fileModel == kCMYK_COL ? kCMY_COL : fileModel;
  const int32_t estimate = lines - in.number;
  if (estimate < 1) return in.Refuse(25333);
  if (sSetSize_ITR(itr, static_cast<int16_t>(std::min<int32_t>(estimate, kMaxZones_ITR))) != 0) return 1;
  const int32_t capacity = itr->zones;
  itr->levels[0] = GS_R8MN;

  int32_t zones = 0;
  double previous = GS_R8MN;
  while (zones < capacity) {
    const int16_t got = in.Next();
    if (got == 1) break;
    if (got != 0) return 1;
    if (line[0] == '/') continue;
    const Tokens tokens = Split(line);
    if (tokens.count == 0) continue;
    if (tokens.count < components + (zoneFile ? 1 : 0)) return in.Bad();
    int32_t next = 0;
    double value = 0;
    if (zoneFile && sAtod_GS(tokens.token[next++], &value) != 0) return in.Bad();
    int32_t read[4];
    for (int32_t c = 0; c < components; ++c)
      if (sAtol_GS(tokens.token[next + c], &read[c]) != 0) return in.Bad();
    // Zone limits must rise; a line that does not is passed over.
    if (zoneFile && !(value > previous)) continue;
    COL colour{};
    colour.model = fileModel;
    if (fileModel == kCMYK_COL) {
      colour.colour[3] = ClampByte(read[0]);
      for (int32_t c = 0; c < 3; ++c) colour.colour[c] = ClampByte(read[c + 1]);
    } else {
      for (int32_t c = 0; c < 3; ++c) colour.colour[c] = ClampByte(read[c]);
    }
    if (colour.model != itr->colorModel) sConvertTypeCOL(&colour, static_cast<uint16_t>(itr->colorModel));
    itr->colors[zones] = colour.colour[0] | static_cast<uint32_t>(colour.colour[1]) << 8 |
                         static_cast<uint32_t>(colour.colour[2]) << 16 | 0x01000000u;
    if (zoneFile) {
      itr->levels[zones + 1] = value;
      previous = value;
    } else {
      itr->levels[zones + 1] = GS_R8MX;
    }
    ++zones;
  }
  // Only comments and blank lines after the header: no transform to make.
  if (zones == 0) return in.Refuse(25333);
  if (sSetSize_ITR(itr, static_cast<int16_t>(zones)) != 0) return 1;
  itr->levels[zones] = GS_R8MX;
  SetBright_ITR(itr, 0.0);
  strcpy_GS(itr->name, name, kNameSize_ITR);
  return 0;
}

int16_t sLoadLUTRA_ITR(ITR *itr, RA *reader, const char *name) {
  TRACE_FRAME();
  Verify(itr);
  Assert_SYS(reader != nullptr && name != nullptr);
  Lines in{itr->ap, reader, name, "sLoadLUT_ITR"};
  char *line = in.line;
  int32_t entries = 0;
  for (;;) {
    const int16_t got = in.Next();
    if (got == 1) return in.Refuse(25323);
    if (got != 0) return 1;
    if (line[0] == '/') continue;
    const Tokens tokens = Split(line);
    if (tokens.count < 3 || stricmp_SYS(tokens.token[0], "NRENTRIES") != 0) continue;
    if (sAtol_GS(tokens.token[2], &entries) != 0 || entries < 1) return in.Bad();
    break;
  }
  // A table holds at most 255 entries; larger counts are cut.
  entries = std::min<int32_t>(entries, kMaxZones_ITR);
  itr->model = kColorsOnly_ITR;
  itr->colorModel = kRGB_COL;
  if (sSetSize_ITR(itr, static_cast<int16_t>(entries)) != 0) return 1;
  itr->levels[0] = GS_R8MN;
  std::fill(itr->levels + 1, itr->levels + entries + 1, GS_R8MX);

  for (;;) {
    const int16_t got = in.Next();
    if (got == 1) break;
    if (got != 0) return 1;
    if (line[0] == '/') continue;
    const Tokens tokens = Split(line);
    if (tokens.count > 0 && tokens.token[0][0] == '}') break;
    if (tokens.count < 4) continue;
    int32_t index = 0;
    if (sAtol_GS(tokens.token[0], &index) != 0) continue;
    if (index < 0) return in.Bad();
    if (index >= entries) continue;
    uint32_t colour = 0x01000000u;
    for (int32_t c = 0; c < 3; ++c) {
      int32_t component = 0;
      if (sAtol_GS(tokens.token[c + 1], &component) != 0) return in.Bad();
      colour |= static_cast<uint32_t>(ClampByte(component / 256)) << (8 * c);
    }
    itr->colors[index] = colour;
  }
  SetBright_ITR(itr, 0.0);
  return 0;
}

int16_t sLoadA_ITR(ITR *itr, const char *name) {
  TRACE_FRAME();
  Verify(itr);
  if (name && fCheckExt_GS(name, "lut")) return sLoadLUT_ITR(itr, name);
  return LoadNamed(itr, name, "DRAVIK.DEFAULT_COLOUR", "color.tbl", "sLoadA_ITR", sLoadTextRA_ITR);
}

int16_t sLoadLUT_ITR(ITR *itr, const char *name) {
  TRACE_FRAME();
  Verify(itr);
  return LoadNamed(itr, name, "DRAVIK.DEFAULT_ERM_LUT", "rgb.lut", "sLoadLUT_ITR", sLoadLUTRA_ITR);
}

int16_t sLoadSF_ITR(ITR *itr, const char *name) {
  TRACE_FRAME();
  Verify(itr);
  Assert_SYS(name != nullptr);
  if (fCheckExt_GS(name, "itr")) {
    IBF *file = IBF::ipCreateFile(itr->ap, name, kReadOnly_BF);
    if (!file) return 1;
    const int16_t status = file->sInheritBuff(4096) != 0 ? 1 : sLoadBF_ITR(itr, file, "");
    file->Destroy();
    return status;
  }
  if (fCheckExt_GS(name, "agg")) return sLoadAGG_ITR(itr, name, 0);
  return sLoadA_ITR(itr, name);
}

int16_t sLoadAGG_ITR(ITR *itr, const char *name, int16_t layer) {
  TRACE_FRAME();
  Verify(itr);
  Assert_SYS(name != nullptr);
  IBF *file = IBF::ipCreateFile(itr->ap, name, kReadOnly_BF);
  if (!file) return 1;
  int16_t status = 1;
  AGG *agg = file->sInheritBuff(4096) != 0 ? nullptr : hCreatS_AGG(itr->ap, file, "");
  if (agg) {
    LAY *lay = hGetLayer_AGG(agg, layer);
    if (lay) {
      status = sCopy_ITR(itr, hGetITR_LAY(lay));
    } else {
      RegistErr_AP(itr->ap, 25329, "sLoadAGG_ITR");
      SetParmS_AP(itr->ap, "%1", name);
      SetParmL_AP(itr->ap, "%2", layer);
    }
    Destr_AGG(agg);
  }
  file->Destroy();
  return status;
}
