// Damaged-block messages and the list of live blocks (leak report).
#include <memory>
#include <new>

#include "gs/gs.h"
#include "mp/mp_local.h"
#include "wa/wa.h"

namespace {

constexpr int32_t kMessageSize = 1040;
constexpr int32_t kHeaderTextSize = 2048;
constexpr int32_t kRowTextSize = 16000;
constexpr int32_t kRowSize = 1024;
constexpr int32_t kAddressWidth = 6;
constexpr int32_t kLongDummy = -2147483647;

struct DumpContextMP {
  WA *writer;
  char *rows;  // kRowTextSize bytes, used without a writer
};

}  // namespace

// The value formatter prints a Long as "%li" ("*" for the Long dummy) and
// puts a text longer than the field's width as the overflow mark.  The value
// formatter is not built yet; this gives the same text through snprintf_GS.
void FormatLongMP(char *out, int32_t size, int32_t value, int32_t width) {
  char text[32];
  if (value == kLongDummy)
    snprintf_GS(text, sizeof text, "*");
  else
    snprintf_GS(text, sizeof text, "%li", value);
  if (width > 0 && static_cast<int32_t>(std::strlen(text)) > width)
    snprintf_GS(text, sizeof text, width == 1 ? "*" : "**");
  snprintf_GS(out, size, "%s", text);
}

void AppendMP(char *out, int32_t size, const char *text) { strcat_GS(out, text, size); }

// Blocks are reported by address as a Long: on this system that is the low
// 32 bits of the address.
int32_t AddressLongMP(const void *pointer) {
  return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer)));
}

void BlockMessageMP(char *out, int32_t outSize, const char *text, const char *function,
                    const void *pointer) {
  TRACE_FRAME();
  Assert_SYS(outSize > 0);
  Assert_SYS(out != nullptr);
  Assert_SYS(text != nullptr);
  Assert_SYS(function != nullptr);
  char address[16];
  FormatLongMP(address, sizeof address, AddressLongMP(pointer), kAddressWidth);
  out[0] = '\0';
  AppendMP(out, outSize, text);
  AppendMP(out, outSize, " [");
  AppendMP(out, outSize, address);
  AppendMP(out, outSize, "] in ");
  AppendMP(out, outSize, function);
  AppendMP(out, outSize, ".");
}

void BlockAbortMP(const char *text, const char *function, const void *pointer) {
  TRACE_FRAME();
  char message[kMessageSize];
  BlockMessageMP(message, kMessageSize, text, function, pointer);
  FatalError_SYS(0, message);
}

int16_t sAddResourceMP(void *context, void *value, void *, const char *function, const char *file,
                       int32_t line, int32_t count, const char *const *names, const int32_t *lines) {
  auto *dump = static_cast<DumpContextMP *>(context);
  void *data = DataOfMP(value);
  const BlockWordsMP *header = HeaderMP(data);
  char chain[kRowSize];
  chain[0] = '\0';
  for (int32_t i = 0; i < count; ++i) {
    if (!names[i] || !names[i][0]) continue;
    char caller[128];
    snprintf_GS(caller, sizeof caller, "%s(%ld)", names[i], lines[i]);
    if (chain[0]) AppendMP(chain, sizeof chain, ",");
    AppendMP(chain, sizeof chain, caller);
  }
  char row[kRowSize];
  snprintf_GS(row, sizeof row, "{%s}\t%s \t%s \tLine: %ld [", chain, file, function, line);
  char number[32];
  FormatLongMP(number, sizeof number, AddressLongMP(data), kAddressWidth);
  AppendMP(row, sizeof row, number);
  AppendMP(row, sizeof row, "] size ");
  FormatLongMP(number, sizeof number, header->size, 0);
  AppendMP(row, sizeof row, number);
  AppendMP(row, sizeof row, " thread ");
  FormatLongMP(number, sizeof number, header->latest, 0);
  AppendMP(row, sizeof row, number);
  AppendMP(row, sizeof row, " alloc# ");
  FormatLongMP(number, sizeof number, header->number, 0);
  AppendMP(row, sizeof row, number);
  if (dump->writer) {
    Putslf_WA(dump->writer, row);
  } else if (dump->rows) {
    AppendMP(dump->rows, kRowTextSize, row);
    AppendMP(dump->rows, kRowTextSize, "\n");
  }
  return 0;
}

void Dump_MP(MP *pool, const char *fileName) {
  TRACE_FRAME();
  AssertPoolMP(pool);
  WA *writer = nullptr;
  if (fileName) {
    writer = hCreat_WA(pool->ap, fileName, 0, 0);
    if (!writer) return;
  }
  char number[32];
  char sizeLine[96];
  char countLine[96];
  FormatLongMP(number, sizeof number, pool->sizeSetting, 0);
  snprintf_GS(sizeLine, sizeof sizeLine, "MP Object Size  : %s", number);
  FormatLongMP(number, sizeof number, pool->tracker->lCount(), 0);
  snprintf_GS(countLine, sizeof countLine, "MP Current Objects : %s", number);
  std::unique_ptr<char[]> rows;
  char header[kHeaderTextSize];
  header[0] = '\0';
  if (writer) {
    Putslf_WA(writer, sizeLine);
    Putslf_WA(writer, countLine);
  } else {
    AppendMP(header, kHeaderTextSize, sizeLine);
    AppendMP(header, kHeaderTextSize, "\n");
    AppendMP(header, kHeaderTextSize, countLine);
    AppendMP(header, kHeaderTextSize, "\n");
    rows.reset(new (std::nothrow) char[kRowTextSize]);
    if (rows) rows[0] = '\0';
  }
  DumpContextMP context{writer, rows.get()};
  pool->tracker->Enum(&context, sAddResourceMP);
  if (!fileName)
    WriteAbortReport_SYS("Memory Leak", "The MP Object was destroyed while not empty.",
                         rows ? rows.get() : "",
                         header, kReportFatal_SYS, nullptr);
  Destr_WA(writer);
}
