// Tokenizers, comma splitters, CSV lines and text stripping.
#include <cstring>

#include "gs/gs.h"
#include "sys/sys.h"
#include "xiua/xiua.h"

namespace {

// Character classes and states of the tokenizer's machine.
enum Class : uint8_t { kOrdinary, kWhite, kSeparator, kEscape, kQuote, kDoubledQuote };
enum Action : uint8_t { kSkip, kCopy, kEnd, kAgain, kCut };
struct Step {
  uint8_t state;
  Action action;
};

// Next state and action by state (0 to 8) and class (0 to 5): 0 start, 1 in
// a token, 2 after an escape, 3 in a quoted part, 4 after an escape in a
// quoted part, 5 after a separator, 6 after white space, 7 after a doubling
// quote outside and 8 inside a quoted part.
constexpr Step kMachine[9][6] = {
    {{1, kAgain}, {0, kSkip}, {1, kAgain}, {1, kAgain}, {1, kAgain}, {1, kAgain}},
    {{1, kCopy}, {6, kSkip}, {5, kEnd}, {2, kCopy}, {3, kSkip}, {7, kSkip}},
    {{1, kCopy}, {1, kCopy}, {1, kCopy}, {1, kCopy}, {1, kCopy}, {1, kCopy}},
    {{3, kCopy}, {3, kCopy}, {3, kCopy}, {4, kCopy}, {1, kSkip}, {8, kSkip}},
    {{3, kCopy}, {3, kCopy}, {3, kCopy}, {3, kCopy}, {3, kCopy}, {3, kCopy}},
    {{1, kAgain}, {5, kSkip}, {5, kEnd}, {1, kAgain}, {1, kAgain}, {1, kAgain}},
    {{1, kCut}, {6, kSkip}, {5, kEnd}, {1, kCut}, {1, kCut}, {1, kCut}},
    {{3, kAgain}, {3, kAgain}, {3, kAgain}, {3, kAgain}, {3, kAgain}, {1, kCopy}},
    {{1, kAgain}, {1, kAgain}, {1, kAgain}, {1, kAgain}, {1, kAgain}, {3, kCopy}},
};

void Classify(uint8_t classes[256], const char *set, Class c) {
  for (const char *p = set ? set : ""; *p; ++p) classes[static_cast<unsigned char>(*p)] = c;
}

// Splits at commas outside double quotes into at most capacity fields.
int16_t SplitAtCommas(char *text, char **fields, int16_t capacity) {
  fields[0] = text;
  int16_t count = 1;
  bool quoted = false;
  for (char *p = text; *p; ++p) {
    if (*p == '"') {
      quoted = !quoted;
    } else if (*p == ',' && !quoted) {
      *p = 0;
      if (count == capacity) break;
      fields[count++] = p + 1;
    }
  }
  return count;
}

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

}  // namespace

int16_t sTokenize_GS(char *text, char **tokens, int16_t capacity, const char *whiteSpace,
                     const char *separators, const char *escapes, const char *quotes) {
  TRACE_FRAME();
  Assert_SYS(text != nullptr && tokens != nullptr);
  if (capacity < 1) return 0;
  uint8_t classes[256] = {};
  Classify(classes, whiteSpace, kWhite);
  Classify(classes, separators, kSeparator);
  Classify(classes, escapes, kEscape);
  for (const char *p = quotes ? quotes : ""; *p; ++p) {
    auto c = static_cast<unsigned char>(*p);
    classes[c] = std::strchr(p + 1, *p) || (p > quotes && std::memchr(quotes, *p, p - quotes))
                     ? kDoubledQuote
                     : kQuote;
  }
  // The output never overtakes the input: every written byte was read
  // first, and a cut follows at least one skipped white-space byte.
  char *out = text;
  tokens[0] = out;
  int16_t count = 0;
  uint8_t state = 0;
  for (const char *in = text; *in;) {
    if (state == 1) {
      // Inside a token a run of ordinary characters is copied as it
      // stands, each being the machine's copy step; where nothing was
      // dropped yet the output is the input and nothing moves.
      const char *run = in;
      while (*run && classes[static_cast<unsigned char>(*run)] == kOrdinary) ++run;
      if (out != in) std::memmove(out, in, static_cast<size_t>(run - in));
      out += run - in;
      in = run;
      if (!*in) break;
    }
    const Step step = kMachine[state][classes[static_cast<unsigned char>(*in)]];
    state = step.state;
    switch (step.action) {
      case kSkip: ++in; break;
      case kCopy: *out++ = *in++; break;
      case kAgain: break;
      case kEnd:
      case kCut:
        *out++ = 0;
        if (step.action == kEnd) ++in;
        if (++count == capacity) return capacity;
        tokens[count] = out;
        break;
    }
  }
  *out = 0;
  return static_cast<int16_t>(count + 1);
}

int16_t StrToken_GS_OBSOLETE(char *text, const char *separators, char **tokens,
                             int16_t capacity) {
  TRACE_FRAME();
  Assert_SYS(text != nullptr && separators != nullptr && tokens != nullptr);
  Assert_SYS(capacity >= 1);
  char *save = nullptr;
  int16_t count = 0;
  // One token more than stored is looked for, so that the last one stored
  // is terminated too.
  for (char *token = xiu8_strtok_r(text, separators, &save); token;
       token = xiu8_strtok_r(nullptr, separators, &save)) {
    if (count >= capacity) break;
    tokens[count++] = token;
  }
  return count;
}

int16_t sCommaTok2_GS(char *text, char **fields, int16_t capacity) {
  TRACE_FRAME();
  Assert_SYS(text != nullptr && fields != nullptr);
  Assert_SYS(capacity >= 1);
  int16_t count = SplitAtCommas(text, fields, capacity);
  for (int16_t i = 0; i < count; ++i) {
    char *f = fields[i];
    size_t n = std::strlen(f);
    if (n >= 2 && f[0] == '"' && f[n - 1] == '"') {
      f[n - 1] = 0;
      fields[i] = f + 1;
    } else if (n == 1 && f[0] == '"') {
      f[0] = 0;  // a lone quote is an empty field
    }
  }
  return count;
}

void CommaString_GS(char *text, char **fields, int16_t capacity) {
  TRACE_FRAME();
  Assert_SYS(text != nullptr && fields != nullptr);
  Assert_SYS(capacity >= 1);
  for (int16_t i = 0; i < capacity; ++i) fields[i] = nullptr;
  int16_t count = SplitAtCommas(text, fields, capacity);
  for (int16_t i = 0; i < count; ++i) {
    char *f = fields[i];
    while (IsBlankOrTab(*f)) ++f;
    size_t n = std::strlen(f);
    while (n > 0 && IsBlankOrTab(f[n - 1])) f[--n] = 0;
    if (n == 2 && f[0] == '"' && f[1] == '"') {
      f[0] = 0;
      fields[i] = f;
      continue;
    }
    char *out = f;
    for (const char *p = f; *p; ++p)
      if (*p != '"') *out++ = *p;
    *out = 0;
    fields[i] = *f ? f : nullptr;
  }
}

void AddStrCSV_GS(char *line, const char *field, int16_t size) {
  TRACE_FRAME();
  Assert_SYS(line != nullptr && field != nullptr);
  if (std::strpbrk(field, " ,\"")) {
    char quoted[1024];
    size_t n = 0;
    for (const char *p = field; *p && n < sizeof quoted - 1; ++p) {
      if (*p == '"') {
        if (n + 2 > sizeof quoted - 1) break;
        quoted[n++] = '"';
      }
      quoted[n++] = *p;
    }
    quoted[n] = 0;
    strcat_GS(line, "\"", size);
    strcat_GS(line, quoted, size);
    strcat_GS(line, "\"", size);
  } else {
    strcat_GS(line, field, size);
  }
  strcat_GS(line, ",", size);
}

void DropTrailingComma_GS(char *text) {
  TRACE_FRAME();
  Assert_SYS(text != nullptr);
  size_t n = std::strlen(text);
  if (n > 0 && text[n - 1] == ',') text[n - 1] = 0;
}

char *pcStripString_GS(char *text, char delimiter) {
  TRACE_FRAME();
  Assert_SYS(text != nullptr);
  // The scan leaps to the next byte that matters: outside quotes a quote or
  // the delimiter, inside them a quote or a backslash.
  const char outside[3] = {'"', delimiter, 0};
  bool quoted = false;
  char *p = text;
  for (;;) {
    p += std::strcspn(p, quoted ? "\"\\" : outside);
    if (!*p) return p;
    if (*p == '"') {
      quoted = !quoted;
      ++p;
    } else if (quoted) {
      p += p[1] ? 2 : 1;  // a backslash keeps the byte after it
    } else {
      *p = 0;
      return p + 1;
    }
  }
}

void RemoveSpace_GS(char *text) {
  TRACE_FRAME();
  Assert_SYS(text != nullptr);
  bool quoted = false;
  char *out = text;
  for (const char *p = text; *p; ++p) {
    if (*p == '\\' && p[1] == '"') {
      *out++ = '"';
      ++p;
    } else if (*p == '"') {
      quoted = !quoted;
    } else if (quoted || (*p != ' ' && *p != '\t' && *p != '\n')) {
      *out++ = *p;
    }
  }
  *out = 0;
}

void RemoveChars_GS(char *text, const char *set) {
  TRACE_FRAME();
  Assert_SYS(text != nullptr && set != nullptr);
  bool quoted = false;
  char *out = text;
  for (const char *p = text; *p; ++p) {
    auto c = static_cast<unsigned char>(*p);
    if (c == '"') {
      quoted = !quoted;
      *out++ = *p;
    } else if (quoted) {
      *out++ = *p;
      if (c == '\\' && p[1]) *out++ = *++p;
    } else if (c >= 0x80 || !std::strchr(set, *p)) {
      *out++ = *p;
    }
  }
  *out = 0;
}

void MakeStringAlpha_GS(char *text) {
  TRACE_FRAME();
  Assert_SYS(text != nullptr);
  for (char *p = text; *p; ++p) {
    auto c = static_cast<unsigned char>(*p);
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (c < 0x80 && !alnum) *p = '_';
  }
}
