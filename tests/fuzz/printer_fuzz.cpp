// The printer set-up reader on any bytes, wrapped in the "PRINTER" stream
// or bare, on a print system whose every destination opens (so that what
// is read stays as read): a refused input leaves the byte file where it
// was; a selection that reads is written again and reads back with blocks
// of the same sizes and bytes, and its copy writes the same body.
#include <cstdlib>
#include <cstring>
#include <string>

#include "ap/ap.h"
#include "bf/bf.h"
#include "fuzz_support.h"
#include "printer/printer.h"

namespace {

bool Default(PrinterQueue_PRINTER *queue) {
  queue->name = "Default";
  queue->media = "iso_a4_210x297mm";
  queue->width = 21000;
  queue->length = 29700;
  return true;
}
bool Opens(const char *) { return true; }
constexpr PrinterSystem_PRINTER kSystem = {&Default, &Opens, nullptr};  // no page set-up here

IBF *MemoryFile() {
  IBF *file = IBF::ipCreateMP(nullptr, kFull_BF);
  if (!file) std::abort();
  file->SetCloseMode(1);  // the memory goes with the file
  return file;
}

bool Same(const PRINTER *a, const PRINTER *b) {
  return a->devModeSize == b->devModeSize && a->devNamesSize == b->devNamesSize &&
         std::memcmp(a->devMode, b->devMode, static_cast<size_t>(a->devModeSize)) == 0 &&
         std::memcmp(a->devNames, b->devNames, static_cast<size_t>(a->devNamesSize)) == 0;
}

// The selection's body (its stream without the stream's and block's
// headers, whose stamps are the writer's).
std::string Body(PRINTER *printer) {
  IBF *out = MemoryFile();
  if (sSerial_PRINTER(printer, out) != 0) std::abort();
  std::string bytes(static_cast<size_t>(out->xTell()), '\0');
  out->xSeek(static_cast<int64_t>(0), 0);
  if (!bytes.empty() && out->sRead(bytes.data(), static_cast<int32_t>(bytes.size())) != 0) std::abort();
  out->Destroy();
  return bytes.size() > 64 ? bytes.substr(64) : bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 17)) return 0;
  SetPrinterSystem_PRINTER(&kSystem);
  AP *ap = fuzz::SharedAp();
  IBF *file = MemoryFile();
  if (size > 0 && file->sWrite(data, static_cast<int32_t>(size)) != 0) std::abort();
  file->xSeek(static_cast<int64_t>(0), 0);
  PRINTER *printer = hCreatS_PRINTER(file);
  if (!printer) {
    if (file->xTell() != 0) std::abort();
  } else {
    // Every block read ends in a zero byte.
    if (printer->devMode[printer->devModeSize - 1] != 0 || printer->devNames[printer->devNamesSize - 1] != 0)
      std::abort();
    IBF *in = MemoryFile();
    if (sSerial_PRINTER(printer, in) != 0) std::abort();
    in->xSeek(static_cast<int64_t>(0), 0);
    PRINTER *again = hCreatS_PRINTER(in);
    if (!again || !Same(again, printer)) std::abort();
    PRINTER *copy = hCreat_PRINTER(ap);
    if (!copy || sCopy_PRINTER(copy, printer) != 0 || !Same(copy, printer) || Body(copy) != Body(printer))
      std::abort();
    Destr_PRINTER(copy);
    Destr_PRINTER(again);
    in->Destroy();
  }
  if (printer) Destr_PRINTER(printer);
  ClearErr_AP(ap);
  file->Destroy();
  return 0;
}
