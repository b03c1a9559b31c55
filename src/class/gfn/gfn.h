// gfn: the stroke fonts of a map.  Each font comes from a ".gfn" text file
// of the platform's "fonts" folder and is held as glyphs of 16-bit point
// lists in 2048 units per em; a set holds up to 256 fonts, one of which is
// current, and is kept in the map as the serial stream "GFN" so that a map
// carries the glyphs of its fonts.  Decorated font names ("Arial(TT,BOLD)",
// "sr(GFN,MEDIUM)") are built and taken apart here too.
//
// Statuses are 0 for success and 1 for failure; a null or wrongly tagged
// handle is a fatal assertion.  A set belongs to one thread at a time.
#pragma once
#include <cstdint>

#include "handle_tag.h"

class IBF;
struct AP;
struct MP;
struct MPS;
struct RA;
struct SR;

constexpr uint32_t kTag_GFN = MakeTag_SYS("GFN ");

constexpr int32_t kSlots_GFN = 256;
// Glyph units per em.
constexpr int32_t kUnits_GFN = 2048;
// The highest character code, and the most points a glyph may hold (end
// pair included).
constexpr int32_t kMaxCode_GFN = 32765;
constexpr int32_t kMaxPoints_GFN = 32766;

// Marker points of a glyph: pen up, the second marker, the end.
constexpr int16_t kPenUp_GFN = static_cast<int16_t>(0xDDDD);
constexpr int16_t kSecond_GFN = static_cast<int16_t>(0xEEEE);
constexpr int16_t kEnd_GFN = static_cast<int16_t>(0xFFFF);

struct GFN_POINT {
  int16_t x;
  int16_t y;
};

// One character: metrics in glyph units and its point list (none when
// count is 0).  A code no character line defines keeps 2048 in all four
// metrics.
struct GFN_CHAR {
  int16_t advance;
  int16_t left;
  int16_t ascent;
  int16_t descent;
  int16_t count;
  int16_t filler;
  GFN_POINT *points;
};

struct GFN_FONT {
  char name[32];         // the file's base name, lower case
  char description[32];  // the header's description and " (" name ")"
  int16_t chars;         // highest code + 1
  GFN_CHAR *table;
};

struct GFN {
  uint32_t tag;
  AP *ap;
  MP *mp;
  SR *stream;  // the stream last read or written, which keeps newer writers' data
  MPS *mps;    // owns the font records, character tables and point lists of loaded files
  // A set read from a stream: the stream's bytes, in which its fonts' point
  // lists lie, and its font records followed by their character tables.
  void *streamBytes;
  GFN_FONT *streamFonts;
  GFN_FONT *slots[kSlots_GFN];
  GFN_FONT *current;        // a slot's font, the placeholder, or null
  GFN_FONT placeholder;     // current when a requested font is found nowhere
};

// An empty set (no font, none current), or null.
GFN *hCreatGFN(AP *ap);
// A set with the font of "DRAVIK.DEFAULT_GFN_FONT" ("sr" when empty)
// selected, or null.
GFN *hCreat_GFN(AP *ap);
// A set read from the "GFN" stream (or its bare form) at the byte file's
// position, no font current; null with the byte file back where it was.
GFN *hCreatS_GFN(IBF *bf);
int16_t sSerial_GFN(GFN *gfn, IBF *bf);
void Destr_GFN(GFN *gfn);

// Makes the font of the name's base file name current: a loaded one, else
// the ".gfn" file found in the "fonts" folder, else the first loaded font
// or the placeholder named after it.  1 only when a found file cannot be
// read.
int16_t sSelect_GFN(GFN *gfn, const char *name);
// Loads the ".gfn" file at path as the font name into the first empty
// slot, given through slot: 0, or 1 (error 25550 for a file that is no
// stroke font or exceeds the limits).
int16_t sLoadGFN(GFN *gfn, const char *name, const char *path, int32_t *slot);

// Decorated font names.  Kind 1 is a stroke font, 0 TrueType; weight 0
// ultra light .. 5 extra extra bold; italic 0 or 1; the character set a
// Windows character-set number.
void BuildFontName_GFN(const char *face, int16_t kind, int16_t weight, int16_t italic, char *out, int32_t size);
void UnBuildFontName2_GFN(AP *ap, const char *name, int16_t *kind, int16_t *weight, int16_t *italic,
                          int32_t *charset, char *face, int32_t faceSize, int16_t reset);
// The number of a character-set name ("Western" 0, "Russian" 204, ...); 1
// for an empty or unknown name.
int32_t lCharSetGFN(const char *name);
