// ra: the text reader.  Reads a text file line by line and hands every
// line to the caller as UTF-8 text.
//
// A text that begins with the UTF-8 signature is read without it; a text
// with any other Unicode signature is refused (error 20107); a text without
// signature is read in the system's ANSI code page, each byte of 0x80 and
// above converted to UTF-8 on its own.  Lines end at LF, at a run of CRs or
// at a run of CRs and one LF; a Ctrl-Z byte ends the text.
#pragma once
#include <cstdint>

struct AP;
struct RA;

constexpr uint32_t kTagRA = 0x20204152;  // "RA  "

// A reader on the named file, or null (with the reason on the calling
// thread's error stack).  A null object or name is a fatal assertion.
RA *hCreat_RA(AP *ap, const char *name);
// Closes the file and frees the reader.
void Destr_RA(RA *reader);
// The next line, its line end removed, into the buffer (a longer line is
// cut to size - 1 bytes and the rest of it skipped): 0; 1 at the end of the
// text (the buffer then holds the empty text); 2 when the file gives fewer
// bytes than it held when the reader was made.
int16_t sGets_RA(RA *reader, char *buffer, int32_t size);
// Reads on from the current line to the first line whose first word (after
// blanks and tabs, ended by a blank, a tab, ":" or "=") equals the key:
// byte for byte when caseSensitive is not 0, ignoring ASCII case when it is
// 0.  0 with that line in the buffer and the reader on the next line; 1
// when the text ends (or a read fails) first.
int16_t sSrch_RA(RA *reader, int16_t caseSensitive, const char *key, char *buffer, int32_t size);

// Where the reader stands: the byte offset in the file of the next line and
// that line's number.  sSeek_RA puts a reader of the same, unchanged file
// back there: 0, or the result of the read that loads the block (1 when the
// file fails, 2 when it gives fewer bytes than it held).
void Tell_RA(RA *reader, int64_t *position, int32_t *line);
int16_t sSeek_RA(RA *reader, int64_t position, int32_t line);

// The name of the Unicode signature that the first bytes of a text carry
// ("UTF-8", "UTF-16LE", ...) and its length, or null and length 0 when the
// text has none.  length may be null.
const char *pcGetUnicodeSignature(const uint8_t *bytes, int32_t count, int32_t *length);
