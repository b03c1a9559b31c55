// wa: the text writer.  Writes UTF-8 text into a byte file through a buffer
// of 4096 bytes; the encoding decides what reaches the file:
//   0  the text in the system's ANSI code page
//   1  the UTF-8 bytes as they are
//   2  the UTF-8 bytes behind the signature EF BB BF, written first
//   3  the UTF-8 bytes as they are (a file that has its signature already)
//   4  the text in UTF-16 little-endian
// Line ends are CR LF.  While a writer lives it holds its byte file's lock
// word and writes through the file's top layer.  Statuses are 0 for
// success, 1 for failure; a failed write keeps the buffer for the next try.
#pragma once
#include <cstdint>

#include "handle_tag.h"

struct AP;
struct WA;
class IBF;

constexpr uint32_t kTag_WA = MakeTag_SYS("WA  ");

// A writer on a file that it owns: mode 0 writes the file anew, mode 1
// appends to it.  Appending with encoding 0 or 2 to a file that exists
// follows the file's own signature (none: encoding 0; UTF-8: encoding 3;
// any other: error 20107 and null, the file left unchanged).  The names
// "stdout" and "stderr" give writers on the consoles.
WA *hCreat_WA(AP *ap, const char *name, int16_t mode, int16_t encoding);
// A writer on a byte file that stays the caller's.
WA *hCreatBF_WA(AP *ap, IBF *file, int16_t encoding);
// Writes what the buffer holds, unlocks the byte file (destroying it when
// the writer owns it) and frees the writer.  Does not commit.
void Destr_WA(WA *writer);
int16_t Putb_WA(WA *writer, const void *bytes, int32_t count);
int16_t Puts_WA(WA *writer, const char *text);
int16_t Putlf_WA(WA *writer);
int16_t Putslf_WA(WA *writer, const char *text);
int16_t Putlfs_WA(WA *writer, const char *text);
// Writes what the buffer holds and commits the byte file's top layer.
int16_t sFlush_WA(WA *writer);
// Writes the text with the five XML special characters as entities.
void PutXMLSafeString_WA(WA *writer, const char *text);
const char *pcNameWA(WA *writer);
