// xiua: the program's exported Unicode helpers.
//
// UTF-8, UTF-16 and UTF-32 conversions, ASCII-only conversions, UTF-8
// character operations and a mutex wrapper.  The program exports the 28
// functions with the prefixes xiu8_, xiua_, xiux_ and xmtx_ under exactly
// those names, and the platform uses them itself.
//
// The helpers report through a status word of the calling thread (read it
// with xiua_CurrentStatus), never through the platform's error stack, and
// open no trace frames.  Each thread owns a block with that status word, two
// growable conversion buffers and the save position of xiu8_strtok; the
// block is made on the thread's first call and freed by xiua_TermThread,
// which the thread detach of the sys module runs.
//
// Lengths: a source length of -1 (any negative value for the UTF
// converters) means the source runs to its terminator.  Sizes of
// destinations count bytes for UTF-8 and units for UTF-16 and UTF-32.
#pragma once
#include <array>
#include <cstdint>

#define XIUA_EXPORT __attribute__((visibility("default")))

// ---------------------------------------------------------------- status words
constexpr int32_t kOk_XIUA = 0;
constexpr int32_t kNoThreadSlot_XIUA = 5;      // thread-local storage unavailable
constexpr int32_t kNoMemory_XIUA = 7;          // out of memory
constexpr int32_t kNotACharacter_XIUA = 10;    // a searched text or set holds a byte that starts no character
constexpr int32_t kIllegalSequence_XIUA = 12;  // illegal UTF-8 sequence
constexpr int32_t kTooSmall_XIUA = 15;         // destination too small
constexpr int32_t kNoTerminator_XIUA = -124;   // complete, but no room for the terminator (a warning)

// ---------------------------------------------------------------- UTF-8 lead bytes
// Length of the sequence a byte starts: 1 for 0x00-0x7F, 0 for a
// continuation byte 0x80-0xBF, 2 for 0xC0-0xDF, 3 for 0xE0-0xEF, 4 for
// 0xF0-0xF4, -1 for 0xF5-0xFF (never in UTF-8).
inline constexpr std::array<int8_t, 256> kUTF8Lead_XIUA = [] {
  std::array<int8_t, 256> t{};
  for (int b = 0; b < 256; ++b) {
    t[b] = b < 0x80 ? 1 : b < 0xC0 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : -1;
  }
  return t;
}();

// ---------------------------------------------------------------- thread block
// A growable conversion buffer.  A buffer of more than 8192 bytes keeps the
// smaller one it replaced aside and gives way to it again as soon as a
// request fits it.
struct XIUA_BUFFER {
  void *current;
  void *kept;            // the smaller buffer set aside, or null
  int32_t capacity;      // bytes of current
  int32_t keptCapacity;  // bytes of kept
};

struct XIUA_THREAD {
  XIUA_BUFFER utf16;
  XIUA_BUFFER utf8;
  char *strtokSave;  // save position of xiu8_strtok
  int32_t status;
};

// A mutex handle is a variable of the caller's, null until first use, that
// then points to a critical section.  A null handle pointer stands for the
// library's global mutex.
struct XMTX_SECTION;
using XMTX = XMTX_SECTION *;

extern "C" {

// ---------------------------------------------------------------- library and threads
// The calling thread's status word.
XIUA_EXPORT int32_t *xiua_CurrentStatus(void);
// Starts the library and the calling thread's block: 0, 5 or 7.
XIUA_EXPORT int32_t xiua_Init(void);
XIUA_EXPORT int32_t xiua_InitThread(void);
// Ends the library with the process (after xiua_TermThread for the caller);
// a later xiua_Init starts it afresh.
XIUA_EXPORT void xiua_Term(void);
// Frees the calling thread's block and its buffers.
XIUA_EXPORT void xiua_TermThread(void);
XIUA_EXPORT XIUA_THREAD *xiux_getCurrentThread(void);

// ---------------------------------------------------------------- UTF conversions
// Statuses: 15 when the destination is full before the source ends (what
// fits is converted, no terminator), 12 for an illegal UTF-8 sequence,
// -124 when the text fits exactly but its terminator does not.  Sequences
// that are not well-formed UTF-8 (overlong forms, surrogates, values above
// U+10FFFF) are illegal.  A zero in a source with an explicit length is
// converted like any other character.
//
// UTF-16 or UTF-32 to UTF-8: bytes written (terminator excluded); the UTF-16
// form gives 0 on failure.  An unpaired surrogate is written as the
// three-byte form of its own value.
XIUA_EXPORT int32_t xiua_UTF16toUTF8(char *destination, int32_t size, const char16_t *source,
                                     int32_t length);
XIUA_EXPORT int32_t xiua_UTF32toUTF8(char *destination, int32_t size, const char32_t *source,
                                     int32_t length);
// UTF-8 to UTF-16 or UTF-32: characters converted (a surrogate pair is one);
// the UTF-16 forms give 0 on failure.  A character limit above 0 stops the
// conversion after that many characters.
XIUA_EXPORT int32_t xiua_UTF8toUTF16(char16_t *destination, int32_t size, const char *source,
                                     int32_t length);
XIUA_EXPORT int32_t xiua_UTF8toUTF16Ex(char16_t *destination, int32_t size, const char *source,
                                       int32_t limit, int32_t length);
XIUA_EXPORT int32_t xiua_UTF8toUTF32(char32_t *destination, int32_t size, const char *source,
                                     int32_t length);
XIUA_EXPORT int32_t xiua_UTF8toUTF32Ex(char32_t *destination, int32_t size, const char *source,
                                       int32_t limit, int32_t length);

// ---------------------------------------------------------------- ASCII only
// Bytes and units above 0x7F become blanks.  The N forms copy at most n - 1
// characters, always terminate, and return the count copied, or n when the
// source was cut; with n below 1 they write nothing and return 0.
XIUA_EXPORT int32_t xiux_strToUChars(char16_t *destination, const char *source);
XIUA_EXPORT int32_t xiux_strToNUChars(char16_t *destination, const char *source, int32_t n);
XIUA_EXPORT int32_t xiux_UCharsToNstr(char *destination, const char16_t *source, int32_t n);

// ---------------------------------------------------------------- UTF-8 characters
// Status 12 for a byte that starts no character, 10 when a searched text or
// a set holds one.
XIUA_EXPORT int32_t xiu8_CharCnt(const char *text, int32_t maximum);
XIUA_EXPORT const char *xiu8_CharNext(const char *p);
XIUA_EXPORT int32_t xiu8_FixStr(char *text);
XIUA_EXPORT int32_t xiu8_ValidateStr(const char *text);
XIUA_EXPORT const char *xiu8_strchrEx(const char *text, const char *character);
XIUA_EXPORT const char *xiu8_strpbrk(const char *text, const char *set);
XIUA_EXPORT int32_t xiu8_strspn(const char *text, const char *set);
XIUA_EXPORT char *xiu8_strtok(char *text, const char *delimiters);
XIUA_EXPORT char *xiu8_strtok_r(char *text, const char *delimiters, char **save);

// ---------------------------------------------------------------- mutex wrapper
// A handle is made on first use; make it before threads share it.
XIUA_EXPORT void xmtx_init(XMTX *handle);
XIUA_EXPORT void xmtx_lock(XMTX *handle);
XIUA_EXPORT void xmtx_unlock(XMTX *handle);
XIUA_EXPORT void xmtx_term(XMTX *handle);

}  // extern "C"

// ---------------------------------------------------------------- thread buffers
// Conversions into the calling thread's buffers, for the platform.  Each
// returns that buffer, valid until the thread's next conversion into the same
// buffer, and its length in units (bytes for UTF-8).  With a length of -1 the
// result ends at its terminator; with an explicit length every unit is
// converted, zeros included, and a terminator follows them.  Failure gives
// the empty text and length 0; a buffer that cannot grow sets status 7.
char16_t *xiua_CPtoUTF16Thread(const char *source, int32_t length, uint32_t codePage,
                               int32_t *resultLength);
char16_t *xiua_ACPtoUTF16Thread(const char *source, int32_t length, int32_t *resultLength);
char *xiua_UTF16toUTF8Thread(const char16_t *source, int32_t length, int32_t *resultLength);
char16_t *xiua_UTF8toUTF16Thread(const char *source, int32_t length, int32_t *resultLength);

// As xiua_UTF8toUTF16 (statuses alike), and gives the units written.
int32_t lUTF8toUTF16UnitsXIUA(char16_t *destination, int32_t size, const char *source, int32_t length,
                              int32_t *units);
