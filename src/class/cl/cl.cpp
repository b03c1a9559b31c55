// The command-line object: one text in a fixed buffer, split in place.
#include "cl/cl.h"

#include <cstring>

#include "ap/ap.h"
#include "gs/gs.h"
#include "mp/mp.h"
#include "sys/sys.h"
#include "trace.h"

namespace {

constexpr int16_t kDefaultSize = 256;
constexpr int32_t kRebuiltLine = 256;

void AssertCL(const CL *cl) { AssertTag_SYS(cl, kTag_CL); }

// The buffer's text fits its capacity.
void AssertText(const CL *cl) {
  AssertCL(cl);
  Assert_SYS(cl->capacity > 0);
  // The buffer has capacity + 1 bytes, so a terminator must appear within them.
  Assert_SYS(std::memchr(cl->buffer, 0, static_cast<size_t>(cl->capacity) + 1) != nullptr);
}

}  // namespace

CL *hCreat_CL(AP *ap, int16_t size, int16_t limit) {
  TRACE_FRAME();
  AssertAP_AP(ap);
  if (size <= 0) size = kDefaultSize;
  MP *mp = hGethMP_AP(ap);
  auto *cl = static_cast<CL *>(IAlloc_MP(mp, sizeof(CL), "hCreat_CL", __FILE__, __LINE__, 0));
  if (!cl) return nullptr;
  std::memset(cl, 0, sizeof(CL));
  cl->buffer = static_cast<char *>(IAlloc_MP(mp, size, "hCreat_CL", __FILE__, __LINE__, 0));
  if (cl->buffer && limit > 0) {
    // A limit of 0 or less allocates no places, and sTokenizeCL asserts against being called then.
    size_t places = static_cast<size_t>(limit) + 1;
    cl->tokens = static_cast<char **>(
        IAlloc_MP(mp, static_cast<int32_t>(places * sizeof(char *)), "hCreat_CL", __FILE__, __LINE__, 0));
  }
  if (!cl->buffer || (limit > 0 && !cl->tokens)) {
    if (cl->buffer) Free_MP(mp, cl->buffer);
    Free_MP(mp, cl);
    return nullptr;
  }
  cl->ap = ap;
  cl->buffer[0] = 0;
  cl->limit = limit;
  cl->count = 0;
  // One byte is kept for the terminator: size 256 gives a capacity of 255 characters.
  cl->capacity = static_cast<uint16_t>(size - 1);
  cl->tag = kTag_CL;
  return cl;
}

void Destr_CL(CL *cl) {
  TRACE_FRAME();
  AssertText(cl);
  MP *mp = hGethMP_AP(cl->ap);
  if (cl->tokens) Free_MP(mp, cl->tokens);
  Free_MP(mp, cl->buffer);
  cl->tag = 0;
  Free_MP(mp, cl);
}

int16_t sTokenizeCL(CL *cl, const char *separators) {
  TRACE_FRAME();
  AssertCL(cl);
  Assert_SYS(separators != nullptr);
  Assert_SYS(cl->limit >= 1 && cl->tokens != nullptr);
  // One place more than the limit shows that there were too many tokens.
  int32_t places = static_cast<int32_t>(cl->limit) + 1;
  // The place count is capped to the int16 parameter's range.
  int16_t found = StrToken_GS_OBSOLETE(cl->buffer, separators, cl->tokens,
                                       static_cast<int16_t>(places > INT16_MAX ? INT16_MAX : places));
  // count never exceeds the limit even when one more token was found; the returned value still
  // reports it, which sString_CL tests. With limit 3, "a b c d" gives 4 found and count 3.
  cl->count = found < cl->limit ? found : cl->limit;
  return found;
}

int16_t sString_CL(CL *cl, const char *text, const char *separators) {
  TRACE_FRAME();
  AssertText(cl);
  Assert_SYS(text != nullptr && separators != nullptr);
  // A text over the capacity is cut to its first capacity bytes, and count stays as it was.
  if (std::strlen(text) > cl->capacity) {
    RegistErr_AP(cl->ap, 21300, "sString_CL");
    SetParmS_AP(cl->ap, "%1", text);
    std::memcpy(cl->buffer, text, cl->capacity);
    cl->buffer[cl->capacity] = 0;
    return 1;
  }
  std::strcpy(cl->buffer, text);
  // The error text is rebuilt from the tokens kept, each preceded by a space.
  if (sTokenizeCL(cl, separators) > cl->limit) {
    char line[kRebuiltLine];
    GetCmd_CL(cl, " ", line, sizeof line);
    RegistErr_AP(cl->ap, 21301, "sString_CL");
    SetParmS_AP(cl->ap, "%1", line);
    return 1;
  }
  return 0;
}

int16_t sGetToken_CL(CL *cl, int16_t index, char *output, int32_t size) {
  TRACE_FRAME();
  AssertCL(cl);
  Assert_SYS(output != nullptr);
  // The output is emptied first, so it is defined even when the index is rejected.
  if (size > 0) output[0] = 0;
  if (index < 0 || index >= cl->count) return 1;
  // A token longer than the output is cut, never written past it.
  if (size > 0) strcpy_GS(output, cl->tokens[index], size);
  return 0;
}

void GetCmd_CL(CL *cl, const char *separator, char *output, int32_t size) {
  TRACE_FRAME();
  AssertText(cl);
  Assert_SYS(separator != nullptr && output != nullptr && size > 0);
  // Each token is appended after the separator, so the result begins with it: tokens "a" and "b"
  // with " " give " a b".
  output[0] = 0;
  for (int16_t i = 0; i < cl->count; ++i) {
    strcat_GS(output, separator, size);
    strcat_GS(output, cl->tokens[i], size);
  }
}
