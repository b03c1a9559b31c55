// ini: values addressed by section, key and element number (0 for a plain
// value, 0, 1, 2 ... for the elements of an array), with a line-oriented
// text form.  Section and key names are kept in upper case; values are kept
// unchanged.  Every distinct text is stored once, reference-counted, in a
// word dictionary; each value is a record of four words.  An INI has no
// lock: its owner serialises access.
//
// Text form, one value a line:  SECTION.KEY="value"  or, for element n > 0,
// SECTION.KEY[n]="value".  Reading also takes section lines ([name]) that
// set the section of the names without one, cuts comments at a "/" outside
// double quotes and ignores what it cannot use.
#pragma once
#include <cstdint>

struct AP;
struct INI;
struct RA;
struct WA;
struct VV;
struct VVV;

constexpr uint32_t kTag_INI = 0x494C4920;

// One value: the dictionary's numbers of its upper-case section and key
// names and of its value text; a section word of -1 marks a free record.
struct INIRECORD {
  int32_t section;
  int32_t key;
  int32_t element;
  int32_t value;
};
static_assert(sizeof(INIRECORD) == 16);

INI *hCreat_INI(AP *ap);
void Destr_INI(INI *ini);
void Clear_INI(INI *ini);
int32_t lRecords_INI(INI *ini);
// The value of an element, or null when it has none.
const char *szGetString_INI(INI *ini, const char *section, const char *key, int32_t element);

// Sets one element (element >= 0): 0, or 1 when memory runs out or when a
// new value would pass the 32767 records an INI holds (error 26602); the
// INI keeps its previous values either way.
int16_t sSetStringNum_INI(INI *ini, const char *section, const char *key, int32_t element, const char *value);
// The key may carry an element number in brackets (Name[2]) or an asterisk
// for a whole list (Name[*] with the value a, b, c sets elements 0, 1, 2;
// at most 32).  A missing "]" gives error 26600, an element that is not a
// number of 0 or more error 26601; both return 1.
int16_t sSetString_INI(INI *ini, const char *section, const char *key, const char *value);

// A section list names sections separated by blanks, ";", ",", double
// quotes or line feeds (at most 20, in 254 bytes); the empty list means all.
// Writes the records of the listed sections (all records without a list:
// the result is then the number of records, free ones included; with a
// list the number of lines written, which a list naming a section twice
// makes more than the records).
int32_t sWriteWA_INI(INI *ini, WA *writer, const char *sections);
// Reads lines until the reader stops; the number of values handed on, a
// count of lines that may pass the records an INI holds (values beyond
// them are refused with 26602 and still counted).
int32_t sReadRA_INI(INI *ini, RA *reader, const char *sections);
// Copies the source's records of the listed sections (names compared as
// stored, in upper case) into the destination.
int16_t sAppend_INI(INI *destination, INI *source, const char *sections);
int16_t sCopy_INI(INI *destination, INI *source);

// The dictionary's renumbering, applied to every record.
int16_t CompactCallbackINI(void *ini, VV *oldNumbers, VVV *oldCursor, VV *newNumbers, VVV *newCursor);
void RemapRecordsINI(INI *ini, VV *oldNumbers, VV *newNumbers);
