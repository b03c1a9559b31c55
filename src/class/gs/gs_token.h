// Tokens, CSV fields, comma strings and stripping (part of gs.h).
#pragma once
#include <cstdint>

// ---------------------------------------------------------------- tokens and fields
// Every splitter works in place on a writable UTF-8 text: it writes zero
// bytes to end its tokens and fills the caller's array with pointers into
// the text.  None allocates.

// Splits text by four character sets: white space (skipped between tokens),
// separators (each one ends a token, so two in a row make an empty token),
// escapes (kept, the next character taken literally) and quotes (dropped
// around a quoted part; a character listed twice in the set is a quote in
// which a doubled quote stands for one literal quote).  Tokens are compacted
// in place.  Returns the number of tokens, at most capacity; an empty text
// gives one empty token.  Null sets count as empty.
int16_t sTokenize_GS(char *text, char **tokens, int16_t capacity, const char *whiteSpace,
                     const char *separators, const char *escapes, const char *quotes);
// Splits at any of a set of UTF-8 separator characters; runs of separators
// count as one and no token is empty.  Returns the number of tokens stored.
int16_t StrToken_GS_OBSOLETE(char *text, const char *separators, char **tokens,
                             int16_t capacity);
// Splits at commas outside double quotes into at most capacity fields (the
// text is cut at the comma that would start one more); a field enclosed in
// double quotes loses them.  Returns the number of fields.
int16_t sCommaTok2_GS(char *text, char **fields, int16_t capacity);
// Splits as sCommaTok2_GS into capacity entries, trimmed of blanks and tabs
// and freed of double quotes: a missing or blank field is null, a field of
// just two double quotes is the empty string.
void CommaString_GS(char *text, char **fields, int16_t capacity);
// Appends a field and a comma to a CSV line of size bytes, enclosing the
// field in double quotes (its own ones doubled) when it holds a blank, a
// comma or a double quote.  A full line is cut, never overrun.
void AddStrCSV_GS(char *line, const char *field, int16_t size);
// Deletes one final comma.
void DropTrailingComma_GS(char *text);
// Ends the text at its first delimiter outside double quotes and returns the
// rest after it (the terminator when there is none).  Inside quotes a
// backslash takes the next character literally.
char *pcStripString_GS(char *text, char delimiter);
// Drops blanks, tabs and line feeds outside double quotes and every double
// quote; a backslash before a double quote makes it a plain character.
void RemoveSpace_GS(char *text);
// Drops every ASCII character of the set outside double-quoted parts.
void RemoveChars_GS(char *text, const char *set);
// Turns every ASCII character that is not a letter or digit into '_'.
void MakeStringAlpha_GS(char *text);
