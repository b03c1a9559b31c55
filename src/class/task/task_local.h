// Helpers shared by the task readers: every length read from a record is
// checked before anything is allocated or read for it.
#pragma once
#include <cstdint>

class IBF;
struct AP;

namespace task_detail {

// The bytes from the file's position to the end of its data, or -1 when
// the file cannot tell: a stream (a response body) can't, whatever a seek
// to its end answers.
int64_t BytesLeft(IBF *file);

// A stored text of length bytes (its terminating zero counted): at least 1,
// at most the cap, no more than the bytes the file still holds when it can
// tell.
bool TextLengthFits(IBF *file, int32_t length, int32_t cap);
// Reads length bytes into text (a buffer of at least length bytes); true
// only when they were read and the last of them is the zero.
bool ReadStoredText(IBF *file, char *text, int32_t length);
// Error 26000 "Invalid %1 Header." for the function with the object name.
void RefuseHeader(AP *ap, const char *function, const char *object);

}  // namespace task_detail
