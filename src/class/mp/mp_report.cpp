// Damaged-block messages and the list of live blocks (leak report).
#include <memory>
#include <new>

#include "gs/gs.h"
#include "ap/ap_layers.h"
#include "mp/mp_local.h"

namespace {

// Room for one damaged-block message, passed to BlockMessageMP as the bound of each strcat_GS.
constexpr int32_t kMessageSize = 1040;
constexpr int32_t kHeaderTextSize = 2048;
constexpr int32_t kRowTextSize = 16000;
constexpr int32_t kRowSize = 1024;
// FormatLong prints in a field of size - 1 characters, so callers pass kAddressWidth + 1 for a
// six-character address; an address Long of 1234567 has seven digits and shows as the overflow
// mark.
constexpr int32_t kAddressWidth = 6;

// Carried through the tracker's Enum to sAddResourceMP: rows go to the writer when there is one,
// else onto the text in rows, else nowhere.
struct DumpContextMP {
  WA *writer;
  char *rows;  // kRowTextSize bytes, used without a writer
};

// A Long as the value formatter prints it in a field of size - 1
// characters: "*" for the dummy, the overflow mark for a wider text.
void FormatLong(char *out, int32_t size, int32_t value) {
  sFormatStr_GS(out, size, &value, kLong_GS, kFormatPlain_GS, 0);
}

}  // namespace

// Blocks are reported by address as a Long: on this system that is the low
// 32 bits of the address.
int32_t AddressLongMP(const void *pointer) {
  // The casts keep only the low 32 bits and may yield a negative Long: a pointer whose low word is
  // 0x12345678 is reported as 305419896.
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
  FormatLong(address, kAddressWidth + 1, AddressLongMP(pointer));
  out[0] = '\0';
  strcat_GS(out, text, outSize);
  strcat_GS(out, " [", outSize);
  strcat_GS(out, address, outSize);
  strcat_GS(out, "] in ", outSize);
  strcat_GS(out, function, outSize);
  strcat_GS(out, ".", outSize);
}

void BlockAbortMP(const char *text, const char *function, const void *pointer) {
  TRACE_FRAME();
  char message[kMessageSize];
  BlockMessageMP(message, kMessageSize, text, function, pointer);
  FatalError_SYS(0, message);
}

// Called once per tracker entry with the block's start as value; builds one report row from the
// caller chain and the block's header words (size, latest heap slot, allocation number), and
// returns 0 for every entry.
int16_t sAddResourceMP(void *context, void *value, void *, const char *function, const char *file,
                       int32_t line, int32_t count, const char *const *names, const int32_t *lines) {
  auto *dump = static_cast<DumpContextMP *>(context);
  void *data = DataOfMP(value);
  const BlockWordsMP *header = HeaderMP(data);
  char chain[kRowSize];
  chain[0] = '\0';
  for (int32_t i = 0; i < count; ++i) {
    // Names that are null or empty are left out of the chain, and commas join only the names that
    // are kept.
    if (!names[i] || !names[i][0]) continue;
    char caller[128];
    snprintf_GS(caller, sizeof caller, "%s(%ld)", names[i], lines[i]);
    if (chain[0]) strcat_GS(chain, ",", sizeof chain);
    strcat_GS(chain, caller, sizeof chain);
  }
  char row[kRowSize];
  snprintf_GS(row, sizeof row, "{%s}\t%s \t%s \tLine: %ld [", chain, file, function, line);
  char number[32];
  FormatLong(number, kAddressWidth + 1, AddressLongMP(data));
  strcat_GS(row, number, sizeof row);
  strcat_GS(row, "] size ", sizeof row);
  FormatLong(number, sizeof number, header->size);
  strcat_GS(row, number, sizeof row);
  strcat_GS(row, " thread ", sizeof row);
  FormatLong(number, sizeof number, header->latest);
  strcat_GS(row, number, sizeof row);
  strcat_GS(row, " alloc# ", sizeof row);
  FormatLong(number, sizeof number, header->number);
  strcat_GS(row, number, sizeof row);
  // When the rows buffer could not be allocated and there is no writer, the row is dropped.
  if (dump->writer) {
    pStorageHooks_AP()->putslf(dump->writer, row);
  } else if (dump->rows) {
    strcat_GS(dump->rows, row, kRowTextSize);
    strcat_GS(dump->rows, "\n", kRowTextSize);
  }
  return 0;
}

// Without a file name, the header and rows are collected as text and raised as a fatal Memory Leak
// report; with one, lines go to a writer of the storage hooks and no report is raised.
void Dump_MP(MP *pool, const char *fileName) {
  TRACE_FRAME();
  AssertPoolMP(pool);
  // A dump to a file is written by a text writer of the byte-file library;
  // without that library there is nothing to write it with.
  const StorageHooks_AP *storage = pStorageHooks_AP();
  WA *writer = nullptr;
  if (fileName) {
    writer = storage ? storage->createWriter(pool->ap, fileName) : nullptr;
    // With no storage hooks or no writer, the dump writes nothing and returns quietly.
    if (!writer) return;
  }
  char number[32];
  char sizeLine[96];
  char countLine[96];
  FormatLong(number, sizeof number, pool->sizeSetting);
  snprintf_GS(sizeLine, sizeof sizeLine, "MP Object Size  : %s", number);
  FormatLong(number, sizeof number, pool->tracker->lCount());
  snprintf_GS(countLine, sizeof countLine, "MP Current Objects : %s", number);
  std::unique_ptr<char[]> rows;
  char header[kHeaderTextSize];
  header[0] = '\0';
  if (writer) {
    storage->putslf(writer, sizeLine);
    storage->putslf(writer, countLine);
  } else {
    strcat_GS(header, sizeLine, kHeaderTextSize);
    strcat_GS(header, "\n", kHeaderTextSize);
    strcat_GS(header, countLine, kHeaderTextSize);
    strcat_GS(header, "\n", kHeaderTextSize);
    // If this buffer cannot be allocated, the report still goes out, with empty rows.
    rows.reset(new (std::nothrow) char[kRowTextSize]);
    if (rows) rows[0] = '\0';
  }
  DumpContextMP context{writer, rows.get()};
  pool->tracker->Enum(&context, sAddResourceMP);
  if (!fileName)
    WriteAbortReport_SYS("Memory Leak", "The MP Object was destroyed while not empty.",
                         rows ? rows.get() : "",
                         header, kReportFatal_SYS, nullptr);
  if (writer) storage->destroyWriter(writer);
}
