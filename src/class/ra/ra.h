// ra: the text reader.  Reads a text on a byte file line by line and hands
// every line to the caller as UTF-8 text.
//
// A text that begins with the UTF-8 signature is read without it; a text
// with any other Unicode signature is refused (error 20107); a text without
// signature is read in the system's ANSI code page, each byte of 0x80 and
// above converted to UTF-8 on its own.  Lines end at LF, at a run of CRs or
// at a run of CRs and one LF; a Ctrl-Z byte ends the text.  While a reader
// lives it holds its byte file's lock word and reads through the file's top
// layer.
#pragma once
#include <cstdint>

#include "handle_tag.h"

struct AP;
struct RA;
class IBF;

constexpr uint32_t kTag_RA = MakeTag_SYS("RA  ");

// A reader on the named file (opened read-only, unbuffered, and owned by the
// reader), or null with the reason on the calling thread's error stack.
RA *hCreat_RA(AP *ap, const char *name);
// A reader on a byte file that stays the caller's, from the file's current
// position on; null when the text cannot be read or is refused.
RA *hCreatBF_RA(AP *ap, IBF *file);
// Unlocks the byte file (destroying it when the reader owns it) and frees
// the reader.
void Destr_RA(RA *reader);
// The next line, its line end removed, into the buffer (a longer line is
// cut to size - 1 bytes and the rest of it skipped): 0; 1 at the end of the
// text (the buffer then holds the empty text); 2 when the file gives fewer
// bytes than it held when the reader was made.
int16_t sGets_RA(RA *reader, char *buffer, int32_t size);
// The number of lines, building the line index first (which moves the
// reader to line 0); -1 when that fails or is stopped.
int32_t Len_RA(RA *reader);
// Moves the reader so that the next line read is line number line (0 the
// first): 0, or 1 (error 20106 when the line does not exist).
int16_t Lnset_RA(RA *reader, int32_t line);
// The number of the next line handed out.
int32_t Lnget_RA(RA *reader);
// Reads on from the current line to the first line whose first word (after
// blanks and tabs, ended by a blank, a tab, ":" or "=") equals the key:
// byte for byte when caseSensitive is not 0, ignoring ASCII case when it is
// 0.  0 with that line in the buffer and the reader on the next line; 1
// when the text ends (or a read fails) first.
int16_t sSrch_RA(RA *reader, int16_t caseSensitive, const char *key, char *buffer, int32_t size);
// How far the reader has come through the text, 0 to 100 (100 for an empty
// text).
int16_t sPercent_RA(RA *reader);
const char *szFile_RA(RA *reader);
AP *hGethAP_RA(RA *reader);

// Where the reader stands: the byte offset in the file of the next line and
// that line's number.  sSeek_RA puts a reader of the same, unchanged file
// back there: 0, or 1 when the file cannot be moved there, 2 when it gives
// fewer bytes than it held.
void Tell_RA(RA *reader, int64_t *position, int32_t *line);
int16_t sSeek_RA(RA *reader, int64_t position, int32_t line);

// The name of the Unicode signature that the first bytes of a text carry
// ("UTF-8", "UTF-16LE", ...) and its length, or null and length 0 when the
// text has none.  length may be null.
const char *pcGetUnicodeSignature(const uint8_t *bytes, int32_t count, int32_t *length);
