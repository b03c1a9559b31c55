// The debug listing of a running script for the abnormal-exit report: the
// instruction, the library call with its arguments, the named variables.
// It runs while the report is written, so it allocates nothing and reads
// the data segment only inside its size.
#include <cstring>

#include "gs/gs.h"
#include "gx/gx.h"

namespace {

constexpr int32_t kLineBuffer = 2048;
constexpr int32_t kValueBuffer = 1024;
constexpr int32_t kArgNameBuffer = 256;
// Room for any value of a call argument, the longest "%f" included
// (1e308 prints 316 characters).
constexpr int32_t kArgValueBuffer = 512;
constexpr int32_t kMaxQuoted = 1021;

char g_line[kLineBuffer];
char g_value[kValueBuffer];
char g_argName[kArgNameBuffer];
char g_argValue[kArgValueBuffer];
char g_call[kLineBuffer];

// Appends a piece when it fits; dropped whole otherwise.
void Append(const char *piece, int32_t length, char **cursor, int32_t *remaining) {
  if (length < 0 || length > *remaining) return;
  std::memcpy(*cursor, piece, static_cast<size_t>(length));
  *cursor += length;
  *remaining -= length;
}
void Append(const char *piece, char **cursor, int32_t *remaining) {
  Append(piece, static_cast<int32_t>(std::strlen(piece)), cursor, remaining);
}

// Copies at most size - 1 bytes of text and terminates; the length.
int32_t CopyCut(char *out, int32_t size, const char *text, size_t length) {
  if (length > static_cast<size_t>(size - 1)) length = static_cast<size_t>(size - 1);
  std::memcpy(out, text, length);
  out[length] = 0;
  return static_cast<int32_t>(length);
}

bool Inside(const GX *gx, int64_t offset, int64_t width) {
  return offset >= 0 && offset + width <= gx->lDataSize;
}

int32_t Int(const GX *gx, int64_t offset) {
  int32_t value;
  std::memcpy(&value, gx->pData + offset, 4);
  return value;
}

// The data offset a word names: its low 30 bits, or with bit 30 set the
// offset stored there; -1 when that lies outside the data.
int64_t Resolve(const GX *gx, int32_t word) {
  const int64_t offset = word & 0x3FFFFFFF;
  if ((word & 0x40000000) == 0) return offset;
  if (!Inside(gx, offset, 4)) return -1;
  return Int(gx, offset);
}

// Formats the value of a kind at offset into out; quoted texts keep at
// most maxText characters.  An empty text for an open kind or a value
// that does not lie in the data.
void FormatValue(const GX *gx, int32_t kind, int64_t offset, char *out, int32_t size, int32_t maxText) {
  out[0] = 0;
  switch (kind) {
    case 0:
      if (Inside(gx, offset, 4)) snprintfNoTraceGS(out, size, "%ld", Int(gx, offset));
      break;
    case 1:
      if (Inside(gx, offset, 8)) {
        double value;
        std::memcpy(&value, gx->pData + offset, 8);
        snprintfNoTraceGS(out, size, "%f", value);
      }
      break;
    case 2:
      if (Inside(gx, offset, 0) && offset < gx->lDataSize) {
        const char *text = reinterpret_cast<const char *>(gx->pData + offset);
        const void *end = std::memchr(text, 0, static_cast<size_t>(gx->lDataSize - offset));
        size_t length = end ? static_cast<size_t>(static_cast<const char *>(end) - text)
                            : static_cast<size_t>(gx->lDataSize - offset);
        if (length > static_cast<size_t>(maxText)) length = static_cast<size_t>(maxText);
        if (length > static_cast<size_t>(size - 3)) length = static_cast<size_t>(size - 3);
        out[0] = '"';
        std::memcpy(out + 1, text, length);
        out[length + 1] = '"';
        out[length + 2] = 0;
      }
      break;
    case 3:
      if (Inside(gx, offset, 4)) snprintfNoTraceGS(out, size, "[%ld]", Int(gx, offset));
      break;
    default: break;
  }
}

}  // namespace

void DumpInstr_GX(const GXINSTRREC *instr, char **cursor, int32_t *remaining) {
  if (!instr || !instr->file || !cursor || !remaining) return;
  snprintfNoTraceGS(g_line, kLineBuffer, "%s(line=%hu opcode=%hd)\n", instr->file, instr->line, instr->opcode);
  Append(g_line, cursor, remaining);
}

int32_t lFindVariable_GX(const GXCALLREC *call, int32_t word, char *name) {
  name[0] = 0;
  if (!call || !call->gx) return -1;
  const GX *gx = call->gx;
  const int32_t offset = word & 0x3FFFFFFF;
  for (int32_t i = 0; i < gx->lStatics; ++i)
    if (gx->pStatics[i].offset == offset) return gx->pStatics[i].type;
  for (int32_t i = 0; i < gx->lSymbols; ++i) {
    if (gx->pSymbols[i].offset != offset) continue;
    const char *symbol = gx->pSymbols[i].name ? gx->pSymbols[i].name : "";
    CopyCut(name, kArgNameBuffer, symbol, std::strlen(symbol));
    return gx->pSymbols[i].type;
  }
  return -1;
}

void DumpCall_GX(const GXCALLREC *call, char **cursor, int32_t *remaining) {
  if (!cursor || !remaining) return;
  Append(" Function = ", cursor, remaining);
  if (!call || !call->function) {
    Append("(none)", cursor, remaining);
    return;
  }
  int32_t length = CopyCut(g_call, kLineBuffer - 1, call->function, std::strlen(call->function));
  g_call[length++] = '(';
  Append(g_call, length, cursor, remaining);
  for (int32_t i = 0; call->gx && call->args && i < call->count; ++i) {
    const int64_t offset = Resolve(call->gx, call->args[i]);
    if (offset < 0 || offset > 0x3FFFFFFF) continue;
    const int32_t type = lFindVariable_GX(call, static_cast<int32_t>(offset), g_argName);
    if (type == -1) continue;
    FormatValue(call->gx, type & 7, offset, g_argValue, kArgValueBuffer, kArgValueBuffer);
    length = 0;
    if (i != 0) g_call[length++] = ',';
    if (g_argName[0]) {
      length += CopyCut(g_call + length, kLineBuffer - length, g_argName, std::strlen(g_argName));
      g_call[length++] = '=';
    }
    length += CopyCut(g_call + length, kLineBuffer - length, g_argValue, std::strlen(g_argValue));
    Append(g_call, length, cursor, remaining);
  }
  Append(")", cursor, remaining);
}

void DumpVars_GX(GX *gx, char **cursor, int32_t *remaining) {
  if (!gx || !cursor || !remaining) return;
  Append("\n", cursor, remaining);
  Append(" Variables = ", cursor, remaining);
  Append("\n", cursor, remaining);
  for (int32_t i = 0; i < gx->lSymbols; ++i) {
    const GXFSYMBOL &symbol = gx->pSymbols[i];
    const int64_t offset = Resolve(gx, symbol.offset);
    if (offset < 0) g_value[0] = 0;
    else FormatValue(gx, symbol.type & 7, offset, g_value, kValueBuffer, kMaxQuoted);
    const char *name = symbol.name ? symbol.name : "";
    const size_t nameLength = std::strlen(name);
    const size_t valueLength = std::strlen(g_value);
    int32_t length;
    if (nameLength + valueLength + 9 < static_cast<size_t>(kLineBuffer)) {
      length = snprintfNoTraceGS(g_line, kLineBuffer, "     %s = %s\n", name, g_value);
    } else {
      // Too long for one line: cut to the buffer, without a line end.
      length = CopyCut(g_line, kLineBuffer, "     ", 5);
      length += CopyCut(g_line + length, kLineBuffer - length, name, nameLength);
      length += CopyCut(g_line + length, kLineBuffer - length, " = ", 3);
      length += CopyCut(g_line + length, kLineBuffer - length, g_value, valueLength);
    }
    Append(g_line, length, cursor, remaining);
  }
}
