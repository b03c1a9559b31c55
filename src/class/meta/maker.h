// The maker record: two texts, a small number and a set of INI lines that
// travel with a key/value registry and tell how its object was made.  The
// registry keeps at most one, owns it, copies it with itself and writes it
// inside its own stream.  What the texts and the number mean is the
// business of the code that makes records; this module only stores,
// copies and carries them.
//
// Stream "MAKER", one block: XDR int32 0xFFCC1A00, "MAKE", version (1
// written; 0 or 1 read), the first text's length with its zero and its
// bytes, the number (int16), for version 1 the second text likewise, then
// the INI lines as text and the byte 0x1A.  A record stored without the
// stream around it reads too.
#pragma once
#include <cstdint>

#include "handle_tag.h"

struct AP;
struct MP;
struct INI;
struct SR;
class IBF;

constexpr uint32_t kTag_MAKER = 0x454B414D;  // "MAKE"
constexpr int16_t kMinNumber_MAKER = -1;
constexpr int16_t kMaxNumber_MAKER = 100;

struct MAKER {
  AP *ap;
  MP *pool;
  INI *lines;
  SR *stream;  // read from or last written to; keeps newer writers' data
  char *first;
  char *second;
  int16_t number;
  uint32_t tag;
};

// A record with copies of the texts and no lines; null when memory is
// short.  A missing application object or text, or a number outside
// -1..100, is a fatal assertion.
MAKER *hCreatMAKER(AP *ap, const char *first, const char *second, int16_t number);
// The same with the lines of source's groups named in groups (blanks,
// semicolons, commas, double quotes or line ends between the names; ""
// takes every line).
MAKER *hCreat_MAKER(AP *ap, const char *first, const char *second, int16_t number, const char *groups,
                    INI *source);
// A new record equal to maker, every line included; the kept stream is not
// carried over.  Null when memory is short.
MAKER *hDup_MAKER(MAKER *maker);
// Makes target equal to source (its kept stream a copy of source's).  0;
// 1 at the first failure, when target may have lost its texts and must be
// destroyed, not written.  A record copied onto itself answers 0.
int16_t sCopy_MAKER(MAKER *target, MAKER *source);
// Writes the record at the byte file's position (version 1).  0; 1 with the
// layer's record, the byte file back where it was and the stream's open
// states cleared.
int16_t sSerial_MAKER(MAKER *maker, IBF *file);
// Reads a record at the byte file's position, framed or bare.  Null with
// error 26500 ("Invalid Maker Object Header.") for a header, length,
// number, text or end mark that does not hold, or the layer's record; the
// byte file is then back where it was.
MAKER *hCreatS_MAKER(IBF *file);
void Destr_MAKER(MAKER *maker);
