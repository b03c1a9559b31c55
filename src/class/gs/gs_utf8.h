// Platform text made valid UTF-8 (part of the gs module's interface, kept
// out of gs.h: only the writers of UTF-8 forms need it).
#pragma once
#include <string>

// The text as valid UTF-8: its UTF-8 sequences as they stand, and each byte
// that begins no valid sequence (text of the ANSI code page that was never
// converted) read as a character of the ANSI code page.  Writers of UTF-8
// forms pass text through it, so that what they write is UTF-8 whatever a
// caller handed them.  Null gives the empty text.
std::string sValidUTF8_GS(const char *text);
